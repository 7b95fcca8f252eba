/*
 * Builds the main window from components at fixed pixel positions, ties them to the handlers and
 * decides how the window starts and closes. The constructor's order matters: the components must
 * exist before they are wired, and they are wired before FormCreate runs. On closing, the settings
 * are saved first; only when that succeeds, or the user gives them up, do the timers stop and the
 * other windows close.
 */
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "analyzer/form1.h"
#include "analyzer/journal_window_access.h"
#include "analyzer/window_journal.h"
#include "journaling/settings.h"

#include <exception>
#include <string>

namespace p1 {

namespace {

// Sized in pixels rather than points, so the text keeps its proportion to the fixed pixel layout
// whatever the screen's DPI.
QFont makeFont(const QString& face, int pixels, bool bold) {
    QFont f(ui::FontFamilyFor(face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Widget kinds draw their text with different palette roles, so all three are set and one helper
// serves labels, edits and radio buttons. Starting from the widget's own palette keeps its other
// colours.
void setTextColour(QWidget* w, QRgb colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgb(colour));
    pal.setColor(QPalette::Text, QColor::fromRgb(colour));
    pal.setColor(QPalette::ButtonText, QColor::fromRgb(colour));
    w->setPalette(pal);
}

// The window's journal tells a failure in a box once the handler under way
// has finished, so no box interrupts a line sequence; the window goes on
// without the journal meanwhile.
WindowJournal::Reporter JournalBox() {
    // The caption is translated here, while the window is being constructed, and kept by value
    // because the reporter outlives this call. A translator installed later does not change it.
    return [caption = QCoreApplication::translate("WindowJournal", "Deník včelstev")](
               const std::string& message) {
        ui::ShowMessageLater(caption, QString::fromStdString(message), ui::Box::Warning);
    };
}

// Returns the pointer with its concrete type, so a component can be created, placed and assigned
// in one expression.
template <class W> W* place(W* w, int x, int y, int width, int height) {
    w->setGeometry(x, y, width, height);
    return w;
}

} // namespace

// The journal is made in the initialiser list, so it exists before any handler can ask for it. An
// empty `journalFailures` selects the message box.
TForm1::TForm1(std::function<void(const std::string&)> journalFailures, QWidget* parent)
    : QWidget(parent), journal_(std::make_unique<WindowJournal>(
                           journalFailures ? std::move(journalFailures) : JournalBox())) {
    // Set before anything else in the body, so code reached from FormCreate already finds the
    // window through the global pointer.
    Form1 = this;
    buildLayout();
    wireHandlers();
    ui::RunHandler([this] { FormCreate(); });
    // Needs Image1, so it has to come after buildLayout.
    InstallJournalWindowAccess(this);
    // Centred on the screen it will be shown on.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Clears the global only if it still points here: a window constructed later has taken it over,
// and must not lose it when this one goes.
TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildLayout() {
    setWindowTitle(tr("Spektrální analyzér"));
    // A fixed dialog frame: title and close button, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Encloses the fixed positions below: the right column ends at 528 + 129 = 657, and Image1 and
    // the last button both end at 545 (304 + 241 and 520 + 25). A component moved or enlarged past
    // 668 by 555 would be cut off, since the user cannot resize the window.
    setFixedSize(668, 555);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(ui::clMaroon));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(makeFont(ui::kMsSansSerif, 11, false));

    const QFont buttonFont = makeFont(ui::kArial, 16, true);
    const QFont labelFont = makeFont(ui::kArial, 16, true);
    auto button = [&](const QString& caption, int x, int y) {
        auto* b = place(new ui::TButton(caption, this), x, y, 129, 25);
        b->setFont(buttonFont);
        return b;
    };
    auto label = [&](const QString& caption, int x, int y, int w) {
        auto* l = place(new ui::TLabel(caption, this), x, y, w, 19);
        l->setFont(labelFont);
        setTextColour(l, ui::clYellow);
        return l;
    };
    auto edit = [&](const QString& text, int x, int y, int w, int h, bool bold) {
        auto* e = place(new ui::TEdit(text, this), x, y, w, h);
        e->setFont(makeFont(ui::kArial, 16, bold));
        return e;
    };
    // The range goes in before the start position, so that the start is judged against its final
    // limits. Both come from the journaling constants, so a change there changes the window's bars
    // too. No OnChange is attached yet, so placing a bar here runs no handler of the form.
    auto bar = [&](int x, int y, int w, const journaling::SettingsBar& range) {
        auto* s = place(new ui::TScrollBar(this), x, y, w, 17);
        s->SetRange(range.min, range.max);
        s->SetPosition(range.start);
        return s;
    };
    auto radio = [&](const QString& caption, int x, int y, int w) {
        auto* r = place(new ui::TRadioButton(caption, this), x, y, w, 17);
        r->setFont(makeFont(ui::kMsSansSerif, 11, true));
        setTextColour(r, ui::clYellow);
        return r;
    };

    // Declaration order of the components; positions from the window design.
    Button1 = button(tr("Záznam"), 528, 35);
    Edit1 = edit(tr("Maximum:"), 528, 158, 129, 27, true);
    Button2 = button(tr("Kalibrace 50Hz"), 528, 495);
    ScrollBar1 = bar(528, 325, 81, journaling::kRecordBar);
    Label1 = label(tr("Délka záznamu "), 528, 305, 121);
    Edit2 = edit(QStringLiteral("1 s"), 616, 323, 40, 26, false);
    Timer1 = new ui::TTimer(this);
    // The size is given twice, to the component and to its geometry. Here and for Image1 and
    // PaintBox1 the two pairs agree and should be changed together.
    PaintBox3 = place(new ui::TPaintBox(129, 9, ui::clMaroon, this), 528, 90, 129, 9);
    Button3 = button(tr("START"), 528, 10);
    Button4 = button(tr("Stop záznam"), 528, 60);
    Timer2 = new ui::TTimer(this);
    ScrollBar2 = bar(528, 415, 129, journaling::kSensitivityBar);
    Label2 = label(tr("Citlivost vstupu"), 528, 395, 119);
    ScrollBar3 = bar(528, 455, 129, journaling::kGainBar);
    Label3 = label(tr("Zesílení výstupu"), 528, 435, 124);
    ScrollBar4 = bar(528, 285, 129, journaling::kDelayBar);
    Label4 = label(tr("Šířka spektra"), 528, 265, 100);
    Timer3 = new ui::TTimer(this);
    Image1 = place(new ui::TImage(505, 241, ui::clWhite, this), 8, 304, 505, 241);
    Button7 = button(tr("Uložit křivku"), 528, 105);
    SavePictureDialog1 = new ui::TSavePictureDialog(this);
    SavePictureDialog1->DefaultExt = QStringLiteral("bmp");
    Button5 = button(tr("Načíst křivku"), 528, 130);
    OpenPictureDialog1 = new ui::TOpenPictureDialog(this);
    PaintBox1 = place(new ui::TPaintBox(505, 289, ui::clMaroon, this), 8, 8, 505, 289);
    Button6 = button(tr("KONEC"), 528, 520);
    ScrollBar5 = bar(528, 370, 70, journaling::kSmoothBar);
    Label5 = label(tr("Šířka vyhlazení"), 528, 350, 116);
    Edit4 = edit(QStringLiteral("1 ms"), 605, 368, 50, 26, false);
    Label6 = label(tr("Včelstvo"), 528, 188, 66);
    ScrollBar6 = bar(528, 210, 81, journaling::kColonyBar);
    Edit3 = edit(QStringLiteral("1"), 616, 204, 40, 27, true);
    // Overrides the default text colour for the colony number alone; the other edits keep theirs.
    setTextColour(Edit3, ui::clRed);
    Button8 = button(tr("Uložit záznam"), 528, 235);
    RadioButton1 = radio(tr("COM 1"), 528, 475, 57);
    RadioButton2 = radio(tr("COM 2"), 600, 475, 65);
    // Chosen before the handlers are wired, so the default selection does not run
    // RadioButton1Click.
    RadioButton1->setChecked(true);

    // Periods in milliseconds: the level meter may tick 100 times a second, the live spectrum and
    // the recording once a second. This only sets the pace and enables nothing.
    Timer1->SetInterval(10);
    Timer2->SetInterval(1000);
    Timer3->SetInterval(1000);
}

// Runs once, after buildLayout, because it dereferences every component named here. The lambdas
// hold a bare `this`, which is sound because the components are children of the form and are
// destroyed with it.
void TForm1::wireHandlers() {
    Button1->OnClick = [this] { Button1Click(); };
    Button2->OnClick = [this] { Button2Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    Button4->OnClick = [this] { Button4Click(); };
    Button5->OnClick = [this] { Button5Click(); };
    Button6->OnClick = [this] { Button6Click(); };
    Button7->OnClick = [this] { Button7Click(); };
    Button8->OnClick = [this] { Button8Click(); };
    ScrollBar1->OnChange = [this] { ScrollBar1Change(); };
    ScrollBar2->OnChange = [this] { ScrollBar2Change(); };
    ScrollBar3->OnChange = [this] { ScrollBar3Change(); };
    ScrollBar4->OnChange = [this] { ScrollBar4Change(); };
    ScrollBar5->OnChange = [this] { ScrollBar5Change(); };
    ScrollBar6->OnChange = [this] { ScrollBar6Change(); };
    RadioButton1->OnClick = [this] { RadioButton1Click(); };
    RadioButton2->OnClick = [this] { RadioButton2Click(); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2->OnTimer = [this] { Timer2Timer(); };
    Timer3->OnTimer = [this] { Timer3Timer(); };
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Starts as true and is cleared only when FormClose returns, so every kind of exception counts
    // as a failure.
    bool failed = true;
    // Stands for exceptions not derived from std::exception, which carry no text to show.
    std::string why = QCoreApplication::translate("ui", "Neznámá chyba").toStdString();
    try {
        FormClose();
        failed = false;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    if (failed) {
        // Never trapped: the user may close without saving. "Ne", the
        // default, keeps the window open so that closing can be tried again.
        const QString question =
            tr("Nastavení nelze uložit do souboru %1:\n%2\n\nZavřít program bez uložení "
               "nastavení?")
                .arg(QDir::toNativeSeparators(QString::fromStdString(SettingsPath())),
                     QString::fromStdString(why));
        // Returning here leaves the timers and the other windows as they are, so the analyser
        // stays usable after a refused close.
        if (!ui::AskYesNo(question)) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // No tick may start once the window has gone: the program would linger
    // for a whole capture before it ends.
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
    // The curve windows it owns end with it, and so does the journal window,
    // a window of its own that would otherwise keep the program running.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->isVisible()) w->close();
    CloseJournalWindow();
}

// The static is filled at the first call and keeps that text for the rest of the run. A call made
// before the translator is installed would therefore fix the untranslated title. SpectrumTitle
// works the same way.
const QString& WaveTitle() {
    static const QString title = TForm1::tr("Zvukový záznam");
    return title;
}

const QString& SpectrumTitle() {
    static const QString title = TForm1::tr("Frekvenční spektrum ");
    return title;
}

} // namespace p1
