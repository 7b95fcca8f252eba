// The window against its design table: positions, sizes, captions, fonts,
// colours, bar ranges, and the frame.
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace window_test {
namespace {

// One row of the design table. The geometry is x, y, width and height within the parent, and an
// empty textColour means the colour is not checked.
struct Placed {
    const char* name;
    QWidget* w;
    QRect geometry;
    const char* text; // caption or text; nullptr for none
    int fontPixels;
    bool bold;
    std::optional<QRgb> textColour;
};

// Reads the visible text through whichever base class offers it; radio buttons count as buttons.
// Paint boxes, images and scroll bars match none of the casts and give an empty string, which is
// what a nullptr text in the table is compared with.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Walks the whole table, so a component that is moved, renamed or restyled needs its row changed
// with it. The rows hold raw widget pointers and can be built only after Create.
TEST_F(WindowTest, ComponentsSitWhereTheDesignPutsThem) {
    Create();
    p1::TForm1& f = *form;
    const std::optional<QRgb> none;
    const std::vector<Placed> table = {
        {"PaintBox1", f.PaintBox1, {8, 8, 505, 289}, nullptr, 11, false, none},
        {"Image1", f.Image1, {8, 304, 505, 241}, nullptr, 11, false, none},
        {"Button3", f.Button3, {528, 10, 129, 25}, "START", 16, true, none},
        {"Button1", f.Button1, {528, 35, 129, 25}, "Záznam", 16, true, none},
        {"Button4", f.Button4, {528, 60, 129, 25}, "Stop záznam", 16, true, none},
        {"PaintBox3", f.PaintBox3, {528, 90, 129, 9}, nullptr, 11, false, none},
        {"Button7", f.Button7, {528, 105, 129, 25}, "Uložit křivku", 16, true, none},
        {"Button5", f.Button5, {528, 130, 129, 25}, "Načíst křivku", 16, true, none},
        {"Edit1", f.Edit1, {528, 158, 129, 27}, "Maximum:", 16, true, none},
        {"Label6", f.Label6, {528, 188, 66, 19}, "Včelstvo", 16, true, ui::clYellow},
        {"ScrollBar6", f.ScrollBar6, {528, 210, 81, 17}, nullptr, 11, false, none},
        {"Edit3", f.Edit3, {616, 204, 40, 27}, "1", 16, true, ui::clRed},
        {"Button8", f.Button8, {528, 235, 129, 25}, "Uložit záznam", 16, true, none},
        {"Label4", f.Label4, {528, 265, 100, 19}, "Šířka spektra", 16, true, ui::clYellow},
        {"ScrollBar4", f.ScrollBar4, {528, 285, 129, 17}, nullptr, 11, false, none},
        {"Label1", f.Label1, {528, 305, 121, 19}, "Délka záznamu ", 16, true, ui::clYellow},
        {"ScrollBar1", f.ScrollBar1, {528, 325, 81, 17}, nullptr, 11, false, none},
        {"Edit2", f.Edit2, {616, 323, 40, 26}, "1 s", 16, false, none},
        {"Label5", f.Label5, {528, 350, 116, 19}, "Šířka vyhlazení", 16, true, ui::clYellow},
        {"ScrollBar5", f.ScrollBar5, {528, 370, 70, 17}, nullptr, 11, false, none},
        {"Edit4", f.Edit4, {605, 368, 50, 26}, "1 ms", 16, false, none},
        {"Label2", f.Label2, {528, 395, 119, 19}, "Citlivost vstupu", 16, true, ui::clYellow},
        {"ScrollBar2", f.ScrollBar2, {528, 415, 129, 17}, nullptr, 11, false, none},
        {"Label3", f.Label3, {528, 435, 124, 19}, "Zesílení výstupu", 16, true, ui::clYellow},
        {"ScrollBar3", f.ScrollBar3, {528, 455, 129, 17}, nullptr, 11, false, none},
        {"RadioButton1", f.RadioButton1, {528, 475, 57, 17}, "COM 1", 11, true, ui::clYellow},
        {"RadioButton2", f.RadioButton2, {600, 475, 65, 17}, "COM 2", 11, true, ui::clYellow},
        {"Button2", f.Button2, {528, 495, 129, 25}, "Kalibrace 50Hz", 16, true, none},
        {"Button6", f.Button6, {528, 520, 129, 25}, "KONEC", 16, true, none},
    };
    for (const auto& c : table) {
        // Each row runs the same checks, so the name is what tells which component failed.
        SCOPED_TRACE(c.name);
        // A widget's geometry is relative to its parent, so the table's coordinates are window
        // positions only while each component is a direct child of the form.
        EXPECT_EQ(c.w->parentWidget(), form.get());
        EXPECT_EQ(c.w->geometry(), c.geometry);
        // The nullptr must become "" first, since a string cannot be compared with a null pointer.
        EXPECT_EQ(TextOf(c.w).toStdString(), c.text ? c.text : "");
        EXPECT_EQ(c.w->font().pixelSize(), c.fontPixels);
        EXPECT_EQ(c.w->font().bold(), c.bold);
        // QFontInfo reports the font actually resolved, not the one asked for, so this also fails
        // on a machine where Liberation Sans is not installed.
        EXPECT_EQ(QFontInfo(c.w->font()).family().toStdString(), "Liberation Sans");
        if (c.textColour) {
            // Line edits draw their text in the palette's Text role, while labels and radio
            // buttons use WindowText; the wrong role would read a colour that is not the one on
            // screen.
            const QPalette::ColorRole role =
                qobject_cast<QLineEdit*>(c.w) ? QPalette::Text : QPalette::WindowText;
            EXPECT_EQ(c.w->palette().color(role).rgb(), *c.textColour);
        }
    }
    EXPECT_TRUE(f.RadioButton1->isChecked());
    EXPECT_FALSE(f.RadioButton2->isChecked());
    EXPECT_EQ(f.SavePictureDialog1->DefaultExt.toStdString(), "bmp");
}

// The ranges bound what the user can choose, so ScrollBar2 and ScrollBar4 can reach 0 while the
// others start at 1. Qt's default page step is 10; here it must be 1, so that a click beside the
// slider moves as far as an arrow does.
TEST_F(WindowTest, ScrollBarsAreHorizontalWithStepOneAndTheirRanges) {
    Create();
    struct Bar {
        ui::TScrollBar* bar;
        int min, max;
    };
    for (const auto& [bar, min, max] : std::vector<Bar>{{form->ScrollBar1, 1, 10},
                                                        {form->ScrollBar2, 0, 100},
                                                        {form->ScrollBar3, 1, 100},
                                                        {form->ScrollBar4, 0, 10},
                                                        {form->ScrollBar5, 1, 20},
                                                        {form->ScrollBar6, 1, 200}}) {
        EXPECT_EQ(bar->orientation(), Qt::Horizontal);
        EXPECT_EQ(bar->minimum(), min);
        EXPECT_EQ(bar->maximum(), max);
        EXPECT_EQ(bar->singleStep(), 1);
        EXPECT_EQ(bar->pageStep(), 1);
    }
}

// Equal minimum and maximum sizes are what make the window fixed. The test checks the properties
// first and the drawn pixels last, because those need the window shown.
TEST_F(WindowTest, FixedMaroonWindowWithoutMinimiseOrMaximise) {
    Create();
    EXPECT_EQ(form->windowTitle().toStdString(), "Spektrální analyzér");
    EXPECT_EQ(form->size(), QSize(668, 555));
    EXPECT_EQ(form->minimumSize(), QSize(668, 555));
    EXPECT_EQ(form->maximumSize(), QSize(668, 555));
    EXPECT_TRUE(form->isWindow());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->palette().color(QPalette::Window).rgb(), ui::clMaroon);
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_FALSE(form->font().bold());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The centres may differ by one pixel because QRect::center rounds to whole pixels, so an even
    // and an odd width cannot share an exact middle. The available geometry leaves out panels and
    // taskbars.
    EXPECT_LE(std::abs(form->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(form->geometry().center().y() - screen.center().y()), 1);

    // Before anything is drawn the paint boxes show the window colour.
    form->show();
    // RGB32 makes each pixel opaque, so it compares equal to the colour constants. The coordinates
    // below are window positions as long as one logical pixel is one device pixel.
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // This point lies in the margin, as PaintBox1 starts at 8, 8. The next lies in the gap between
    // its right edge at 513 and the controls' column at 528.
    EXPECT_EQ(shot.pixel(4, 4), ui::clMaroon);
    EXPECT_EQ(shot.pixel(520, 300), ui::clMaroon);
    EXPECT_EQ(shot.pixel(8 + 100, 8 + 100), ui::clGreen); // painted at start-up, and kept
    // A point inside PaintBox3, the level meter's bar, which still shows the window colour because
    // no meter tick has drawn it.
    EXPECT_EQ(shot.pixel(528 + 60, 90 + 4), ui::clMaroon);
}

} // namespace
} // namespace window_test
