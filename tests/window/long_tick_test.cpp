// A click that arrives while a long tick runs is handled when that tick has
// ended, before the same activity ticks again.
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/queued_input.h"
#include "window_fixture.h"

namespace window_test {
namespace {

enum class Activity { LevelMeter, Live, Recording };

struct LongTickCase {
    const char* name;
    Activity slow;       // whose first tick lasts 1.5 s
    const char* clicked; // caption of the button clicked during it
    bool tickAgain;      // whether the slow activity still runs after the click
};

void PrintTo(const LongTickCase& c, std::ostream* os) {
    *os << c.name;
}

class LongTick : public WindowTest, public ::testing::WithParamInterface<LongTickCase> {
  protected:
    // What happened, in order: "T1", "T2", "T3" for the ticks, a button's
    // caption for its click.
    std::vector<std::string> log;

    ui::TTimer* TimerOf(Activity a) const {
        return a == Activity::LevelMeter ? form->Timer1
               : a == Activity::Live     ? form->Timer2
                                         : form->Timer3;
    }
    static std::string TickName(Activity a) {
        return a == Activity::LevelMeter ? "T1" : a == Activity::Live ? "T2" : "T3";
    }
    ui::TButton* ButtonCaptioned(const QString& caption) const {
        for (ui::TButton* b : form->findChildren<ui::TButton*>())
            if (b->text() == caption) return b;
        return nullptr;
    }
};

TEST_P(LongTick, ClickDuringItIsHandledBeforeTheNextTick) {
    const LongTickCase& c = GetParam();
    Create();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ui::TButton* clicked = ButtonCaptioned(QString::fromUtf8(c.clicked));
    ASSERT_NE(clicked, nullptr);

    // Every tick and every click goes into the log.
    for (Activity a : {Activity::LevelMeter, Activity::Live, Activity::Recording}) {
        ui::TTimer* t = TimerOf(a);
        t->OnTimer = [this, a, run = t->OnTimer] {
            log.push_back(TickName(a));
            run();
        };
    }
    for (ui::TButton* b : form->findChildren<ui::TButton*>())
        b->OnClick = [this, b, run = b->OnClick] {
            log.push_back(b->text().toStdString());
            run();
        };

    // The slow activity is switched on first; its first sample then takes
    // 1.5 s, and the click arrives while it waits.
    if (c.slow == Activity::Live) form->Button3->Click();
    if (c.slow == Activity::Recording) form->Button1->Click();
    log.clear();
    ui::TTimer* slowTimer = TimerOf(c.slow);
    bool slowed = false;
    script.clear();
    acquisition::SetEndpoint(
        1, com1 = std::make_shared<testing_support::ScriptedLine>([&]() -> std::uint8_t {
               if (!slowed && slowTimer->Enabled()) {
                   slowed = true;
                   testing_support::QueueClick(clicked);
                   QThread::msleep(1500);
               }
               return 128;
           }));
    form->PortReopen();

    // Run until the click and, after it, long enough for every timer to be due.
    QEventLoop loop;
    QTimer poll;
    int afterClick = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (std::find(log.begin(), log.end(), c.clicked) != log.end() && ++afterClick > 60)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();

    const std::string tick = TickName(c.slow);
    const auto first = std::find(log.begin(), log.end(), tick);
    ASSERT_NE(first, log.end()) << "the slow tick never ran";
    const auto click = std::find(first, log.end(), c.clicked);
    ASSERT_NE(click, log.end()) << "the click was not handled";
    const auto again = std::find(first + 1, log.end(), tick);
    std::string order;
    for (const auto& e : log)
        order += e + " ";
    EXPECT_LT(click - log.begin(), again - log.begin()) << order;
    EXPECT_EQ(again != log.end(), c.tickAgain) << order;
    EXPECT_EQ(slowTimer->Enabled(), c.tickAgain);
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongTick,
    ::testing::Values(
        LongTickCase{"RecordingStopped", Activity::Recording, "Stop záznam", false},
        // START during a recording: the recording goes on, the live spectrum joins it.
        LongTickCase{"RecordingJoinedByLiveSpectrum", Activity::Recording, "START", true},
        // KONEC writes the settings and closes the window; no tick follows it,
        // so the program ends at once.
        LongTickCase{"RecordingWhenClosing", Activity::Recording, "KONEC", false},
        LongTickCase{"LiveSpectrumStopped", Activity::Live, "Stop záznam", false},
        LongTickCase{"LiveSpectrumReplacedByRecording", Activity::Live, "Záznam", false},
        LongTickCase{"LevelMeterReplacedByLiveSpectrum", Activity::LevelMeter, "START", false}),
    [](const ::testing::TestParamInfo<LongTickCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace window_test
