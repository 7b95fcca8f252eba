// The curve window: its layout, loading pictures of every kind we read, what
// a failed load leaves, hiding on close, and its pop-up menu.
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QImageWriter>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <cstdlib>

#include "picture_fixture.h"

namespace pictures_test {
namespace {

// Many colours, so any shift or colour loss shows.
QImage Pattern(int width, int height) {
    // Both factors are odd, so red repeats only after 256 columns and green after 256 rows, while
    // blue depends on both. Pixel (20, 10), for instance, is red 220, green 50 and blue 200.
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 11) & 255, (y * 5) & 255, (x * y) & 255));
    return img;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    // A failed ASSERT leaves this helper but not the test that called it; the failure is still
    // recorded. The file is closed when f goes out of scope, so it is complete before the window
    // reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void WriteImage(const QString& path, const QImage& image, const char* format) {
    // The format is passed explicitly, so the contents do not depend on how the file name is
    // spelled.
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// A 1 x 1 GIF whose one pixel is colour 0 of its palette, pure red.
const QByteArray kRedGif = QByteArray::fromHex("474946383761010001008000"
                                               "00ff0000000000"
                                               "2c000000000100010000"
                                               "0202440100"
                                               "3b");

TEST_F(PictureTest, NewCurveWindowLayout) {
    // The answer has to be in place before the button handler runs and asks for a file. No such
    // file is written, since the checks here come before any load.
    Answer(Path("a.bmp"));
    form->Button5Click();
    ASSERT_EQ(Curves().size(), 1);
    Unit2::TForm2* w = Curves().front();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Křivka"));
    EXPECT_EQ(w->size(), QSize(505, 241));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()); // no resizing
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->palette().color(QPalette::Window).rgb(), ui::clBtnFace());
    EXPECT_EQ(w->Image1->geometry(), QRect(0, 0, 505, 241));
    EXPECT_TRUE(AllPixels(w->Image1->Picture(), QRect(0, 0, 505, 241), ui::clBtnFace()));
    // The timer is what starts the load later, so it must already be running when the handler
    // returns.
    EXPECT_TRUE(w->Timer1->Enabled());
    EXPECT_EQ(w->Timer1->Interval(), 1);
    ASSERT_EQ(w->PopupMenu1->actions(), (QList<QAction*>{w->Nastkivku1, w->Tisk1}));
    EXPECT_EQ(w->Nastkivku1->text(), QString::fromUtf8("Načíst křivku"));
    EXPECT_EQ(w->Tisk1->text(), QString::fromUtf8("Tisk"));

    // The right mouse button on the picture opens the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                            w->Image1->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(w->Image1, &click);
    EXPECT_TRUE(w->PopupMenu1->isVisible());
    // Closes the menu so that an open pop-up does not hold the input of later tests.
    w->PopupMenu1->hide();
}

TEST_F(PictureTest, FirstTimerTickLoadsThePicture) {
    WriteImage(Path("a.bmp"), Pattern(505, 241), "bmp");
    Answer(Path("a.bmp"));
    form->Button5Click();
    Unit2::TForm2* w = Curves().back();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Křivka")); // nothing loaded inside the handler
    // Runs the event loop until the timer has switched itself off, which is the sign that the
    // single load attempt is over.
    ASSERT_TRUE(ProcessUntil([w] { return !w->Timer1->Enabled(); }));
    EXPECT_EQ(w->windowTitle(), QDir::toNativeSeparators(Path("a.bmp")));
    EXPECT_EQ(Rgb32(w->Picture()), Pattern(505, 241));
    EXPECT_TRUE(errors.empty());
}

// Every kind we read, drawn at its own size from the top-left corner; a
// picture smaller than the window leaves the window colour around it.
TEST_F(PictureTest, LoadsEveryPictureKind) {
    const QImage pattern = Pattern(40, 30);
    QImage flat(40, 30, QImage::Format_RGB32);
    // A single flat colour keeps JPEG losses small and even, so a tolerance of 6 per channel is
    // enough.
    flat.fill(qRgb(200, 40, 90));
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(ui::clRed);
    WriteImage(Path("p.bmp"), pattern, "bmp");
    WriteImage(Path("p.png"), pattern, "png");
    WriteImage(Path("p.ico"), pattern, "ico");
    WriteImage(Path("p.jpg"), flat, "jpeg");
    WriteImage(Path("p.jpeg"), flat, "jpeg");
    // The GIF is written from fixed bytes because Qt's GIF plugin reads the format but does not
    // write it.
    WriteBytes(Path("p.gif"), kRedGif);
    // An extension in capitals must select the same kind of picture as one in small letters.
    WriteImage(Path("UPPER.BMP"), pattern, "bmp");

    struct Case {
        const char* name;
        QImage expected;
        int tolerance; // per channel, for the lossy JPEG
    };
    const Case cases[] = {
        {"p.bmp", pattern, 0}, {"p.png", pattern, 0}, {"p.ico", pattern, 0},     {"p.jpg", flat, 6},
        {"p.jpeg", flat, 6},   {"p.gif", red, 0},     {"UPPER.BMP", pattern, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error list is shared by all cases, so it is emptied before each; otherwise one
        // failure would repeat in those after it.
        errors.clear();
        Unit2::TForm2* w = OpenCurve(Path(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(w->windowTitle(), QDir::toNativeSeparators(Path(c.name)));
        EXPECT_FALSE(w->Timer1->Enabled());
        EXPECT_EQ(w->Picture().size(), c.expected.size());
        const QImage shown = w->Image1->Picture();
        // Only the largest channel difference is kept, so a wrong picture gives one failure and
        // not one for each of its 1200 pixels.
        int worst = 0;
        for (int y = 0; y < c.expected.height(); ++y)
            for (int x = 0; x < c.expected.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = c.expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, c.tolerance);
        // The area around the picture is covered by two rectangles that do not overlap: the strip
        // to its right at full height, and the part below it. For 40 x 30 these are 465 x 241 and
        // 40 x 211.
        const int w0 = c.expected.width(), h0 = c.expected.height();
        EXPECT_TRUE(AllPixels(shown, QRect(w0, 0, 505 - w0, 241), ui::clBtnFace()));
        EXPECT_TRUE(AllPixels(shown, QRect(0, h0, w0, 241 - h0), ui::clBtnFace()));
    }
}

TEST_F(PictureTest, LargerPictureShowsItsTopLeftCorner) {
    const QImage big = Pattern(600, 300);
    WriteImage(Path("big.bmp"), big, "bmp");
    Unit2::TForm2* w = OpenCurve(Path("big.bmp"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Rgb32(w->Picture()), big); // kept whole in memory
    // The display is a crop at the original scale, so a picture shrunk to fit the window would
    // fail.
    EXPECT_EQ(w->Image1->Picture(), big.copy(0, 0, 505, 241));
    EXPECT_EQ(w->size(), QSize(505, 241));
}

// Whatever cannot be read leaves the window open, empty and captioned
// "Křivka", with one error naming the file.
TEST_F(PictureTest, UnreadablePictureLeavesAnEmptyWindow) {
    QByteArray bmp;
    {
        // Builds a valid bitmap in memory. It is later stored under names without a picture
        // extension, so those cases fail because of the name and not the contents.
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        Pattern(20, 20).save(&buffer, "BMP");
    }
    // The file starts with the two letters of a bitmap and goes on with filler, so the kind is
    // accepted and the decoding fails.
    WriteBytes(Path("damaged.bmp"), "BM" + QByteArray(300, '\x5a'));
    WriteBytes(Path("empty.png"), QByteArray());
    WriteBytes(Path("curve.wmf"), QByteArray::fromHex("d7cdc69a0000"));
    WriteBytes(Path("curve.emf"), QByteArray::fromHex("0100000058000000"));
    WriteBytes(Path("notes.txt"), bmp);
    WriteBytes(Path("noextension"), bmp);
    // Some Qt installations come with a metafile reader. There the two metafile cases would not be
    // refused as an unsupported kind, so they are skipped.
    const bool metafiles = QImageReader::supportedImageFormats().contains("wmf");

    struct Case {
        const char* name;
        const char* message;
    };
    // No file called removed.bmp is written, so that case stands for one that is gone by the time
    // it is read. It must report the same message as a damaged one.
    const Case cases[] = {
        {"damaged.bmp", "nelze přečíst"},
        {"empty.png", "nelze přečíst"},
        {"removed.bmp", "nelze přečíst"},
        {"curve.wmf", "Nepodporovaný druh obrázku"},
        {"curve.emf", "Nepodporovaný druh obrázku"},
        {"notes.txt", "Nepodporovaný druh obrázku"},
        {"noextension", "Nepodporovaný druh obrázku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (metafiles && QString(c.name).startsWith("curve.")) continue; // a reader exists here
        errors.clear();
        Unit2::TForm2* w = OpenCurve(Path(c.name));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(QDir::toNativeSeparators(Path(c.name)).toStdString()),
                  std::string::npos)
            << errors[0];
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Křivka"));
        EXPECT_TRUE(w->Picture().isNull());
        EXPECT_TRUE(AllPixels(w->Image1->Picture(), QRect(0, 0, 505, 241), ui::clBtnFace()));
        // The timer must be off after a failure too, or each further tick would try the same file
        // and report again.
        EXPECT_FALSE(w->Timer1->Enabled());
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(PictureTest, ClosingACurveWindowOnlyHidesIt) {
    WriteImage(Path("a.bmp"), Pattern(505, 241), "bmp");
    // A QPointer turns null when its object is destroyed, which tells a hidden window from a
    // deleted one.
    QPointer<Unit2::TForm2> w = OpenCurve(Path("a.bmp"));
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->close());
    // Delivers any pending deferred deletion right away. Without this step a window that deletes
    // itself on closing could still look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(Curves().size(), 1);
    // The loaded picture must outlive the closing as well, and not only the window object.
    EXPECT_EQ(Rgb32(w->Picture()), Pattern(505, 241));
}

// "Načíst křivku" in a curve window is the analyser's button: a new window
// owned by the analyser when confirmed, the port reopened in any case, this
// window unchanged.
TEST_F(PictureTest, CurveWindowMenuOpensFurtherPictures) {
    WriteImage(Path("a.bmp"), Pattern(505, 241), "bmp");
    WriteImage(Path("b.bmp"), Pattern(300, 200), "bmp");
    Unit2::TForm2* a = OpenCurve(Path("a.bmp"));
    ASSERT_NE(a, nullptr);
    const QImage shownA = a->Image1->Picture();

    // An empty answer stands for a cancelled dialog. It comes first, so the new window from the
    // confirmed round is the last in the list afterwards.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional(Path("b.bmp"))}) {
        SCOPED_TRACE(answer ? "confirmed" : "cancelled");
        const auto before = Curves().size();
        // The call log is emptied before each round, so the closing and reopening of the port must
        // happen again after a cancelled dialog as well.
        com1->calls.clear();
        Answer(answer);
        a->Nastkivku1->trigger();
        EXPECT_EQ(Curves().size(), before + (answer ? 1 : 0));
        EXPECT_EQ(com1->calls, (std::vector<std::string>{"close", "open COM1", "TXD 1"}));
        // The new window must not be a child of this one, or it would be destroyed together with
        // it.
        EXPECT_TRUE(a->findChildren<Unit2::TForm2*>().isEmpty());
        EXPECT_EQ(a->windowTitle(), QDir::toNativeSeparators(Path("a.bmp")));
        EXPECT_EQ(a->Image1->Picture(), shownA);
    }
    Unit2::TForm2* b = Curves().back();
    // Calls the timer handler directly, so the load of b.bmp is finished before the title is
    // checked and no tick has to be awaited.
    ui::RunHandler([b] { b->Timer1Timer(); });
    EXPECT_EQ(b->windowTitle(), QDir::toNativeSeparators(Path("b.bmp")));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace pictures_test
