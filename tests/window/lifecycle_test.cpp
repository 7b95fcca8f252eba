// Start-up, the settings file both ways, the settings bars, the activity
// switches and the COM port selection.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include "numerics/fourier.h"
#include "support/case_names.h"
#include "support/ordinary_user.h"
#include "window_fixture.h"

namespace window_test {
namespace {

const QByteArray kDefaultFile("1\r\n1\r\n1\r\n3\r\n1\r\n10000\r\n");

// The effective user decides, because root passes file permission checks and would read a file
// whose permission bits are all cleared.
bool IsRoot() {
    return ::geteuid() == 0;
}

TEST_F(WindowTest, StartsWithoutSettingsFileOnDefaultsAndWritesThemOnClose) {
    Create();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->ScrollBar1->Position(), 1);
    // Both gain-like settings sit on their bars at 50 steps per unit, so the default 1.0 gives
    // position 50.
    EXPECT_EQ(form->ScrollBar2->Position(), 50);
    EXPECT_EQ(form->ScrollBar3->Position(), 50);
    // This bar runs backwards: its position is 10 minus SampleDelay, so the default delay of 3
    // gives 7.
    EXPECT_EQ(form->ScrollBar4->Position(), 7);
    EXPECT_EQ(form->ScrollBar5->Position(), 1);
    EXPECT_EQ(form->ScrollBar6->Position(), 1);
    EXPECT_EQ(form->Edit2->Text(), "1 s");
    EXPECT_EQ(form->Edit4->Text(), "1 ms");
    EXPECT_EQ(p1::RecordSeconds, 1);
    EXPECT_EQ(p1::InputSensitivity, 1.0);
    EXPECT_EQ(p1::OutputGain, 1.0);
    EXPECT_EQ(p1::SampleDelay, 3);
    EXPECT_EQ(p1::SmoothWidth, 1);
    EXPECT_EQ(p1::HzPerBin, 1.0);
    EXPECT_EQ(p1::ComPort, 1);
    EXPECT_EQ(p1::WaveScale, 60.0);
    EXPECT_EQ(p1::PeakBin, 0);
    EXPECT_EQ(p1::WaveBoxWidth, 505);
    EXPECT_EQ(p1::WaveBoxHeight, 289);
    EXPECT_EQ(p1::SpectrumImageWidth, 505);
    EXPECT_EQ(p1::SpectrumImageHeight, 241);
    // The expected path is made canonical, so a test directory reached through a symbolic link
    // still compares equal.
    EXPECT_EQ(p1::AppDir, QDir(QString::fromStdString(Dir())).canonicalPath().toStdString());
    EXPECT_FALSE(p1::BackgroundsPainted); // the first tick paints them on the visible window
    EXPECT_EQ(Fourier::FftN, 2048);

    // After start-up only the first timer runs; the other two wait for their buttons, as
    // ButtonsSwitchTheActivities shows.
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 10);
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_EQ(form->Timer2->Interval(), 1000);
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_EQ(form->Timer3->Interval(), 1000);

    // The log is compared whole, so a second open or a changed order fails as well as a missing
    // call.
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"open COM1", "TXD 1"}));
    EXPECT_EQ(com2->opens, 0);

    // The backgrounds were painted at start-up, each with a black border.
    const QImage& wave = form->PaintBox1->Picture();
    EXPECT_EQ(wave.pixel(0, 0), ui::clBlack);
    EXPECT_EQ(wave.pixel(504, 288), ui::clBlack);
    EXPECT_EQ(wave.pixel(1, 1), ui::clGreen);
    EXPECT_EQ(wave.pixel(503, 287), ui::clGreen);
    const QImage& spectrum = form->Image1->Picture();
    // A wrong size ends the test here, since the pixel reads below make sense only inside a
    // picture of 505 by 241.
    ASSERT_EQ(spectrum.size(), QSize(505, 241));
    EXPECT_EQ(spectrum.pixel(504, 240), ui::clBlack);
    EXPECT_EQ(spectrum.pixel(250, 120), ui::clWhite);
    EXPECT_EQ(form->WaveCanvas->Brush.Color, ui::clGreen);
    EXPECT_EQ(form->SpectrumCanvas->Brush.Color, ui::clWhite);

    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadSettingsBytes(), kDefaultFile);
    // The directory listing shows that saving leaves no helper file beside the settings file.
    EXPECT_EQ(DirEntries(), QStringList{QStringLiteral("nastav.cfg")});
}

// One row gives the bytes of the file and the state expected after reading it. Bars and settings
// are listed apart because they can differ: a bar rounds and clamps, while the setting keeps the
// value read unless the bar's move runs a handler that overwrites it. Sensitivity 1.004 gives
// 50.2, so the bar stays at 50 and the setting stays 1.004.
struct SettingsCase {
    const char* name;
    QByteArray file;
    // Positions after rounding and clamping. In the "all set" row they are 4, then 0.5 x 50 = 25,
    // 1.24 x 50 = 62, 10 - 9 = 1, and 6.
    int bars[5]; // ScrollBar1..5
    std::int32_t recordSeconds;
    // Compared exactly. When the bar moves, its handler replaces the value read by position / 50:
    // 0.25 puts the bar at 12 and so becomes 0.24, and 0.75 puts it at 38 and becomes 0.76.
    double inputSensitivity, outputGain;
    // A delay of 15 asks for position 10 - 15 = -5; the bar stops at 0 and its handler then sets
    // the delay to 10 - 0 = 10. SmoothWidth has no such handler, so a 0 in the file stays 0
    // although the bar stops at 1.
    std::int32_t sampleDelay, smoothWidth;
    // The sixth line is an integer in ten-thousandths: 13514 gives 1.3514. A real such as 1E4 is
    // refused there and the default 1.0 is used.
    double hzPerBin;
    // Messages in the order of the lines that caused them; an empty list means that none may
    // appear.
    std::vector<std::string> errors;
    // Without a value the row skips the closing step and checks the reading alone.
    std::optional<QByteArray> written; // by closing at once
    // Null leaves the edit field unchecked, here and in the next member.
    const char* edit2 = nullptr;
    const char* edit4 = nullptr;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// WindowTest already brings in testing::Test, so the parameter comes from the bare interface;
// TestWithParam would add a second Test base.
class SettingsFile : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

// The file has to exist before Create, which reads it. All checks on the reading come before
// FormClose, so that the written file is judged against a state already known to be right.
TEST_P(SettingsFile, ReadMovesBarsAndClosingWritesBack) {
    const SettingsCase& c = GetParam();
    WriteSettings(c.file);
    Create();
    EXPECT_EQ(errors, c.errors);
    for (int b = 0; b < 5; ++b) {
        ui::TScrollBar* bars[] = {form->ScrollBar1, form->ScrollBar2, form->ScrollBar3,
                                  form->ScrollBar4, form->ScrollBar5};
        EXPECT_EQ(bars[b]->Position(), c.bars[b]) << "ScrollBar" << b + 1;
    }
    EXPECT_EQ(p1::RecordSeconds, c.recordSeconds);
    EXPECT_EQ(p1::InputSensitivity, c.inputSensitivity);
    EXPECT_EQ(p1::OutputGain, c.outputGain);
    EXPECT_EQ(p1::SampleDelay, c.sampleDelay);
    EXPECT_EQ(p1::SmoothWidth, c.smoothWidth);
    EXPECT_EQ(p1::HzPerBin, c.hzPerBin);
    // No line of the settings file holds the port, so every row ends on the start-up choice.
    EXPECT_EQ(p1::ComPort, 1);
    if (c.edit2) {
        EXPECT_EQ(form->Edit2->Text(), c.edit2);
    }
    if (c.edit4) {
        EXPECT_EQ(form->Edit4->Text(), c.edit4);
    }
    if (c.written) {
        errors.clear();
        // Called directly, without closing the window, so the row tests only what gets written.
        form->FormClose();
        EXPECT_EQ(ReadSettingsBytes(), *c.written);
    }
}

// Kept as a constant because the row needs it twice: as the file and, quoted whole, in the
// message. Only CR LF ends a line, so all six numbers form one text that is no integer, and the
// five lines then missing take their defaults.
const std::string kLfOnly = "1\n1\n1\n3\n1\n10000\n";

// Rows with fewer than six lines rely on the defaults for the rest. Leading spaces and a plus sign
// are accepted, but a trailing space is not: "  +5" reads as 5 while "4 " is an error. In the
// extremes row 10 - (-2147483648) does not fit 32 bits, yet the bar must still end at 10 and the
// delay at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(
        SettingsCase{"defaults",
                     kDefaultFile,
                     {1, 50, 50, 7, 1},
                     1,
                     1.0,
                     1.0,
                     3,
                     1,
                     1.0,
                     {},
                     kDefaultFile,
                     "1 s",
                     "1 ms"},
        SettingsCase{"all set",
                     "4\r\n0.5\r\n1.24\r\n9\r\n6\r\n13514\r\n",
                     {4, 25, 62, 1, 6},
                     4,
                     0.5,
                     1.24,
                     9,
                     6,
                     1.3514,
                     {},
                     QByteArray("4\r\n0.5\r\n1.24\r\n9\r\n6\r\n13514\r\n"),
                     "4 s",
                     "6 ms"},
        SettingsCase{"fewer lines",
                     "2\r\n0.5\r\n",
                     {2, 25, 50, 7, 1},
                     2,
                     0.5,
                     1.0,
                     3,
                     1,
                     1.0,
                     {},
                     QByteArray("2\r\n0.5\r\n1\r\n3\r\n1\r\n10000\r\n")},
        SettingsCase{"no line end at all", "3", {3, 50, 50, 7, 1}, 3, 1.0, 1.0, 3, 1, 1.0, {}, {}},
        // Line 4 holding 7: the bar stays at 3, no handler runs.
        SettingsCase{"empty lines",
                     "\r\n\r\n\r\n7\r\n\r\n\r\n",
                     {1, 50, 50, 3, 1},
                     1,
                     1.0,
                     1.0,
                     7,
                     1,
                     1.0,
                     {},
                     QByteArray("1\r\n1\r\n1\r\n7\r\n1\r\n10000\r\n")},
        SettingsCase{"sample delay 15 clamps",
                     "1\r\n1\r\n1\r\n15\r\n1\r\n10000\r\n",
                     {1, 50, 50, 0, 1},
                     1,
                     1.0,
                     1.0,
                     10,
                     1,
                     1.0,
                     {},
                     {}},
        // RecordSeconds keeps the value read until the first recording tick;
        // the file gets the bar's position.
        SettingsCase{"record length 25",
                     "25\r\n",
                     {10, 50, 50, 7, 1},
                     25,
                     1.0,
                     1.0,
                     3,
                     1,
                     1.0,
                     {},
                     QByteArray("10\r\n1\r\n1\r\n3\r\n1\r\n10000\r\n"),
                     "10 s"},
        SettingsCase{"smoothing 0",
                     "1\r\n1\r\n1\r\n3\r\n0\r\n10000\r\n",
                     {1, 50, 50, 7, 1},
                     1,
                     1.0,
                     1.0,
                     3,
                     0,
                     1.0,
                     {},
                     QByteArray("1\r\n1\r\n1\r\n3\r\n0\r\n10000\r\n"),
                     nullptr,
                     "1 ms"},
        SettingsCase{"sensitivity 1.004",
                     "1\r\n1.004\r\n",
                     {1, 50, 50, 7, 1},
                     1,
                     1.004,
                     1.0,
                     3,
                     1,
                     1.0,
                     {},
                     QByteArray("1\r\n1.004\r\n1\r\n3\r\n1\r\n10000\r\n")},
        // 0.25 x 50 = 12.5 and 0.75 x 50 = 37.5 are exact ties.
        SettingsCase{"ties to even on the bars",
                     "1\r\n0.25\r\n0.75\r\n",
                     {1, 12, 38, 7, 1},
                     1,
                     0.24,
                     0.76,
                     3,
                     1,
                     1.0,
                     {},
                     {}},
        SettingsCase{"signs and leading spaces",
                     "  +5\r\n-1\r\n\r\n -2\r\n",
                     {5, 0, 50, 10, 1},
                     5,
                     0.0,
                     1.0,
                     0,
                     1,
                     1.0,
                     {},
                     {}},
        // Extremes are clamped to the bars without overflowing.
        SettingsCase{
            "extremes",
            "2147483647\r\n1E300\r\n-1E300\r\n-2147483648\r\n-2147483648\r\n-2147483648\r\n",
            {10, 100, 1, 10, 1},
            2147483647,
            2.0,
            0.02,
            0,
            -2147483647 - 1,
            -214748.3648,
            {},
            {}},
        SettingsCase{"LF alone is one line",
                     QByteArray::fromStdString(kLfOnly),
                     {1, 50, 50, 7, 1},
                     1,
                     1.0,
                     1.0,
                     3,
                     1,
                     1.0,
                     {"'" + kLfOnly + "' is not a valid integer value"},
                     kDefaultFile},
        SettingsCase{"Ctrl-Z ends the file",
                     QByteArray("5\r\n0.5\x1a\r\n2\r\n7\r\n"),
                     {5, 25, 50, 7, 1},
                     5,
                     0.5,
                     1.0,
                     3,
                     1,
                     1.0,
                     {},
                     {}},
        // A bad line takes its default; the lines after it still apply.
        SettingsCase{"bad lines",
                     "3\r\nabc\r\n0.4\r\nx\r\n4 \r\n20000\r\n",
                     {3, 50, 20, 7, 1},
                     3,
                     1.0,
                     0.4,
                     3,
                     1,
                     2.0,
                     {"'abc' is not a valid floating point value",
                      "'x' is not a valid integer value", "'4 ' is not a valid integer value"},
                     QByteArray("3\r\n1\r\n0.4\r\n3\r\n1\r\n20000\r\n")},
        SettingsCase{"real on an integer line",
                     "2.5\r\n1\r\n1\r\n3\r\n1\r\n1E4\r\n",
                     {1, 50, 50, 7, 1},
                     1,
                     1.0,
                     1.0,
                     3,
                     1,
                     1.0,
                     {"'2.5' is not a valid integer value", "'1E4' is not a valid integer value"},
                     {}},
        SettingsCase{"too large for a double",
                     "1\r\n1\r\n1E400\r\n",
                     {1, 50, 50, 7, 1},
                     1,
                     1.0,
                     1.0,
                     3,
                     1,
                     1.0,
                     {"Floating point overflow"},
                     {}}),
    testing_support::CaseName{});

// A message box runs the event loop, and the level meter is already ticking
// then; the messages must come after the bars have been moved, or a tick in
// the box takes InputSensitivity from a bar still at its designed position.
TEST_F(WindowTest, SettingsMessagesComeAfterTheBarsHaveMoved) {
    WriteSettings("1\r\n0.5\r\nabc\r\n3\r\n1\r\n10000\r\n");
    // The bar's position is taken at the moment the message appears, since looking at it after
    // Create could not show the order of the two.
    struct Shown {
        std::string message;
        int sensitivityBar;
    };
    std::vector<Shown> shown;
    // Replace hands back the collector that was installed, which is kept so that it can be
    // restored; meanwhile messages go to shown and not to errors.
    std::function<void(const std::string&)> collect =
        ui::seams::ErrorBox.Replace([&](const std::string& m) {
            // If the form pointer is still null, -1 is stored, which can never match the 25
            // expected below.
            shown.push_back({m, p1::Form1 ? p1::Form1->ScrollBar2->Position() : -1});
            // The wait runs the event loop, so the 10 ms meter timer gets several ticks while the
            // message is up.
            QTest::qWait(100); // as long as a user takes to read the box
        });
    Create();
    // Restored before the first ASSERT, because that may leave the test early and the replacement
    // refers to the local shown.
    ui::seams::ErrorBox.Replace(std::move(collect));

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "'abc' is not a valid floating point value");
    // 0.5 x 50 = 25: the bar had already moved when the message about the third line came.
    EXPECT_EQ(shown[0].sensitivityBar, 25);
    EXPECT_EQ(form->ScrollBar2->Position(), 25);
    EXPECT_EQ(p1::InputSensitivity, 0.5);
    EXPECT_EQ(p1::OutputGain, 1.0);
    EXPECT_EQ(p1::SampleDelay, 3);
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ReadSettingsBytes(), QByteArray("1\r\n0.5\r\n1\r\n3\r\n1\r\n10000\r\n"));
}

TEST_F(WindowTest, UnreadableSettingsFileShowsItsMessageAndTakesAllDefaults) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
        // Set where the failure depends on permission bits, which do not hold root back.
        bool needsNonRoot;
    };
    const std::vector<Case> cases = {
        {"no read permission",
         [this] {
             // Each line differs from its default, so a value that slipped through would show; a
             // delay of 9, for instance, would put ScrollBar4 at 1, not 7.
             WriteSettings("4\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n");
             QFile::setPermissions(SettingsPath(), QFileDevice::Permissions{});
         },
         "File access denied", true},
        // Opens, but the first read fails.
        {"read error",
         [this] { ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), SettingsPath())); },
         "I/O error 5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && IsRoot()) continue; // root reads it all the same
        // The path must be free, because QFile::link does not replace an existing file.
        QFile::remove(SettingsPath());
        // An ASSERT inside make leaves only that lambda; the failure is recorded and the round
        // goes on.
        c.make();
        p1::ResetState();
        errors.clear();
        Create();
        EXPECT_EQ(errors, std::vector<std::string>{c.message});
        EXPECT_EQ(form->ScrollBar4->Position(), 7); // the bars are moved all the same
        EXPECT_EQ(p1::SampleDelay, 3);
        EXPECT_EQ(p1::OutputGain, 1.0);
        EXPECT_EQ(p1::InputSensitivity, 1.0);
        EXPECT_EQ(p1::RecordSeconds, 1);
        EXPECT_EQ(p1::SmoothWidth, 1);
        EXPECT_EQ(p1::HzPerBin, 1.0);
        EXPECT_TRUE(form->Timer1->Enabled());
        form.reset();
        QFile::remove(SettingsPath());
    }
}

// A write that fails leaves the old file as it was and asks whether to close
// without saving: "Ne" keeps the window open, so closing can be tried again;
// "Ano" closes it and writes nothing.
TEST_F(WindowTest, FailedSettingsWriteAsksWhetherToCloseWithoutSaving) {
    const QByteArray old("4\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n");
    // fail is applied just before closing and heal straight after it, so start-up and the checks
    // run under normal conditions.
    struct Case {
        const char* name;
        std::function<void()> fail, heal;
        std::string reason;
    };
    // Declared outside the cases because one lambda fills it and another empties it; it holds a
    // value only while the window is being closed.
    std::optional<testing_support::AsOrdinaryUser> user;
    // The limits in force before the test, needed to undo the zero limit set below.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const QString dir = QString::fromStdString(Dir());
    const std::vector<Case> cases = {
        // Refused to its user (the folder may be written; the file not).
        {"write-protected file",
         [&] {
             testing_support::AsOrdinaryUser::Own(Dir());
             testing_support::AsOrdinaryUser::Own(SettingsPath().toStdString());
             QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner);
             user.emplace();
         },
         [&] {
             user.reset();
             QFile::setPermissions(SettingsPath(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         "File access denied"},
        // No file may grow: every write fails, whoever runs the test.
        {"file size limit",
         [&] {
             // Writing past the size limit raises SIGXFSZ, whose default action ends the process.
             // Once it is ignored, the write fails with EFBIG, which is 27 on Linux and appears in
             // the expected message.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit none = saved;
             // Only the soft limit drops to zero. A process without privileges may raise it again
             // up to the hard limit, which stays as it was.
             none.rlim_cur = 0;
             ::setrlimit(RLIMIT_FSIZE, &none);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &saved);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "I/O error 27"},
    };
    for (const auto& c : cases) {
        for (const bool closeWithoutSaving : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (closeWithoutSaving ? ", Ano" : ", Ne"));
            // Written afresh each round, because the retry after "Ne" has saved a different file.
            WriteSettings(old);
            p1::ResetState();
            Create();
            form->show();
            // Moves the bar from 4 to 8, so that a save would change the first line and could not
            // pass for the old file.
            form->ScrollBar1->SetPosition(8);
            errors.clear();
            questions.clear();
            answer = closeWithoutSaving;
            c.fail();
            const bool closed = form->close();
            // Undone before any expectation is checked: the size limit covers the whole process
            // and would also stop a failure message going to a log file.
            c.heal();
            EXPECT_EQ(closed, closeWithoutSaving);
            EXPECT_EQ(form->isVisible(), !closeWithoutSaving);
            const std::string path =
                QDir::toNativeSeparators(QString::fromStdString(p1::AppDir + "/nastav.cfg"))
                    .toStdString();
            // Comparing the whole list also proves that the question was asked exactly once.
            EXPECT_EQ(questions, std::vector<std::string>{"Nastavení nelze uložit do souboru " +
                                                          path + ":\n" + c.reason +
                                                          "\n\nZavřít program bez uložení "
                                                          "nastavení?"});
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(ReadSettingsBytes(), old);
            // A failed save must not leave a partly written file behind either.
            EXPECT_EQ(DirEntries(), QStringList{QStringLiteral("nastav.cfg")});

            if (!closeWithoutSaving) {
                // Closing can be tried again.
                questions.clear();
                // With the cause removed, the same window saves without a question, and the first
                // line now holds the bar's 8.
                EXPECT_TRUE(form->close());
                EXPECT_TRUE(questions.empty());
                EXPECT_EQ(ReadSettingsBytes(),
                          QByteArray("8\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n"));
            }
            form.reset();
        }
    }
}

// The real question box: "Ne" is the default button, so Enter keeps the
// window open; "Ano" closes it.
TEST_F(WindowTest, CloseWithoutSavingBoxDefaultsToNe) {
    const QByteArray old("4\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n");
    WriteSettings(old);
    Create();
    form->show();
    form->ScrollBar1->SetPosition(8);
    // An empty function takes the test's automatic answer out, so that the real message box opens;
    // the old function is kept for restoring.
    std::function<bool(const QString&)> answering = ui::seams::QuestionBox.Replace({});

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);

    // Answers the box from inside its own event loop.
    std::function<void(QMessageBox*)> act;
    // form->close() does not return while the modal box is open, so the answer has to come from a
    // timer that the box's own event loop serves. It looks every 5 ms until a message box is the
    // active modal widget.
    QTimer poller;
    poller.setInterval(5);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before acting, so that no further tick can answer the same box twice.
            poller.stop();
            act(box);
        }
    });
    // Has to be called before each close, since nothing else can answer the box once it is open.
    auto answerWith = [&](std::function<void(QMessageBox*)> a) {
        act = std::move(a);
        poller.start();
    };
    // Copied out while the box exists and checked only after the limit has been lifted.
    QString caption, text, defaultButton, escapeButton;
    answerWith([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        // Enter goes to the box and not to a named button, so the result depends on which button
        // is the default.
        QTest::keyClick(box, Qt::Key_Return);
    });
    const bool closedByEnter = form->close();
    answerWith([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Ano")) b->click();
    });
    // The size limit is still in force, so this second attempt fails to save as well and asks
    // again.
    const bool closedByAno = form->close();
    // Needed if no box appeared, in which case the timer would still be running.
    poller.stop();

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    // The seam outlives this test's locals, so the fixture's answer goes back before the results
    // are checked.
    ui::seams::QuestionBox.Replace(std::move(answering));

    EXPECT_FALSE(closedByEnter);
    EXPECT_EQ(caption, QStringLiteral("Spektrální analyzér"));
    EXPECT_TRUE(text.contains(QStringLiteral("nastav.cfg:\nI/O error 27\n"))) << text.toStdString();
    EXPECT_EQ(defaultButton, QStringLiteral("Ne"));
    // Escape therefore keeps the window open too, just as Enter does.
    EXPECT_EQ(escapeButton, QStringLiteral("Ne"));
    EXPECT_TRUE(closedByAno);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadSettingsBytes(), old);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, BarsRunTheirHandlerOnlyWhenThePositionChanges) {
    Create();
    struct Case {
        const char* name;
        ui::TScrollBar* bar;
        int set, expectPosition;
        // A function and not a value, because the setting has to be read after the bar has moved.
        std::function<double()> setting;
        double expect;
    };
    // The rows share one form and run in order. The handlers compute 37 / 50 = 0.74 and, for the
    // delay, 10 - 0 = 10. "gain clamps" finds the bar already at 1, so nothing runs and 0.02 stays
    // from the row before.
    const std::vector<Case> settings = {
        {"sensitivity", form->ScrollBar2, 37, 37, [] { return p1::InputSensitivity; }, 0.74},
        {"sensitivity clamps", form->ScrollBar2, 500, 100, [] { return p1::InputSensitivity; },
         2.0},
        {"gain", form->ScrollBar3, 1, 1, [] { return p1::OutputGain; }, 0.02},
        {"gain clamps", form->ScrollBar3, -4, 1, [] { return p1::OutputGain; }, 0.02},
        {"delay", form->ScrollBar4, 10, 10, [] { return double(p1::SampleDelay); }, 0},
        {"delay low", form->ScrollBar4, 0, 0, [] { return double(p1::SampleDelay); }, 10},
    };
    for (const auto& c : settings) {
        SCOPED_TRACE(c.name);
        c.bar->SetPosition(c.set);
        EXPECT_EQ(c.bar->Position(), c.expectPosition);
        EXPECT_EQ(c.setting(), c.expect);
    }
    form->ScrollBar1->SetPosition(10);
    EXPECT_EQ(form->Edit2->Text(), "10 s");
    form->ScrollBar5->SetPosition(20);
    EXPECT_EQ(form->Edit4->Text(), "20 ms");
    EXPECT_EQ(p1::RecordSeconds, 1); // copied only by the recording tick
    EXPECT_EQ(p1::SmoothWidth, 1);   // and the live-spectrum tick

    // Setting the same position again runs nothing.
    p1::InputSensitivity = 0.5;
    // The bar has been at 100 since the "sensitivity clamps" row, and 1000 is clamped to 100 as
    // well. Neither call changes the position, so the 0.5 set by hand survives; a handler run
    // would make it 2.0.
    form->ScrollBar2->SetPosition(100);
    form->ScrollBar2->SetPosition(1000);
    EXPECT_EQ(p1::InputSensitivity, 0.5);
    // A marker that the handler would overwrite with "10 s"; the bar already stands at 10.
    form->Edit2->SetText("x");
    form->ScrollBar1->SetPosition(10);
    EXPECT_EQ(form->Edit2->Text(), "x");
}

TEST_F(WindowTest, ButtonsSwitchTheActivities) {
    Create();
    struct Step {
        ui::TButton* button;
        // Expected states of Timer1, Timer2 and Timer3 after the click. In each step Timer1 runs
        // exactly when both others are off.
        bool t1, t2, t3;
    };
    // Each step starts from the state the one before left. START during a recording adds Timer2
    // and keeps Timer3; pressing the recording button then turns Timer2 off again. The last step
    // repeats the stop, which must change nothing.
    const std::vector<Step> steps = {
        {form->Button3, false, true, false}, // START
        {form->Button4, true, false, false}, // Stop záznam
        {form->Button1, false, false, true}, // Záznam
        {form->Button3, false, true, true},  // START during a recording
        {form->Button1, false, false, true}, {form->Button4, true, false, false},
        {form->Button4, true, false, false},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << " " << s.button->text().toStdString());
        s.button->Click();
        EXPECT_EQ(form->Timer1->Enabled(), s.t1);
        EXPECT_EQ(form->Timer2->Enabled(), s.t2);
        EXPECT_EQ(form->Timer3->Enabled(), s.t3);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, RadioButtonsOpenTheirPortOnlyWhenSelected) {
    Create();
    // Drops the start-up entries, so that only later calls are in the log.
    com1->calls.clear();
    form->RadioButton2->click();
    EXPECT_EQ(p1::ComPort, 2);
    EXPECT_EQ(com2->calls, (std::vector<std::string>{"open COM2", "TXD 1"}));
    EXPECT_FALSE(form->RadioButton1->isChecked());
    form->RadioButton2->click(); // already selected: nothing
    EXPECT_EQ(com2->opens, 1);

    form->PortReopen(); // later reopens follow the selection
    EXPECT_EQ(com2->opens, 2);
    // Clearing calls does not touch this count, so it still includes the open made at start-up.
    EXPECT_EQ(com1->opens, 1); // start-up only

    com1->calls.clear();
    form->RadioButton1->click();
    EXPECT_EQ(p1::ComPort, 1);
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"open COM1", "TXD 1"}));
    // Switching back must also release the port left behind; its last logged call is the close.
    EXPECT_EQ(com2->calls.back(), "close");
}

// An error leaving FormCreate is shown and the window is there all the same.
TEST_F(WindowTest, FailedStartUpStillGivesTheWindow) {
    QTemporaryDir gone;
    QDir::setCurrent(gone.path());
    // Linux lets a process remove its own current directory; looking up its path then fails, which
    // is the start-up error wanted here.
    ASSERT_TRUE(gone.remove()); // the current directory no longer exists
    Create();
    EXPECT_EQ(errors, std::vector<std::string>{"File not found"});
    EXPECT_EQ(p1::ComPort, 1); // the steps before AppDir ran
    EXPECT_EQ(p1::WaveBoxHeight, 289);
    EXPECT_EQ(com1->opens, 0); // the ones after it did not
    EXPECT_FALSE(form->Timer1->Enabled());
    form->show();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowTest, CloseButtonClosesThroughFormClose) {
    Create();
    form->show();
    // Position 62 is 62 / 50 = 1.24, the third line expected in the file, which proves that this
    // button saves and does not merely hide the window.
    form->ScrollBar3->SetPosition(62);
    form->Button6->Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadSettingsBytes(), QByteArray("1\r\n1\r\n1.24\r\n3\r\n1\r\n10000\r\n"));
}

} // namespace
} // namespace window_test
