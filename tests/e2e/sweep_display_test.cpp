// The sweep's pushes on a real X server: a capture hands its columns to the
// server without ever waiting for it, even when the server is busy (here:
// stopped) for the whole frame. The server may still be reading what the last
// frame showed; that wait belongs before the first sample, not inside the frame.
// A capture while the window cannot be seen (not yet shown on the screen,
// minimised, hidden, covered) is drawn all the same once it is seen.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/form_environment.h"
#include "support/scripted_line.h"

extern char** environ;

namespace {

pid_t xServer = -1;

// Xvfb on a display it picks itself; the display's name, or "" when it does
// not come up.
std::string StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string fd = std::to_string(fds[1]);
    const char* args[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "800x600x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed =
        posix_spawnp(&xServer, "Xvfb", &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    if (!failed) {
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
    } else {
        xServer = -1;
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

void StopXvfb() {
    if (xServer <= 0) return;
    kill(xServer, SIGCONT);
    kill(xServer, SIGTERM);
    waitpid(xServer, nullptr, 0);
    xServer = -1;
}

class SweepOnTheDisplay : public testing_support::FormTest {};

TEST_F(SweepOnTheDisplay, ACaptureNeverWaitsForTheServer) {
    ASSERT_GT(xServer, 0);
    // COM1 stops the server at the armed frame's first sample and lets it go
    // on at its last; a watchdog lets it go on after 5 s, and tells.
    std::atomic<bool> armed{false};
    int sample = 0;
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false, done = false;
    auto line = std::make_shared<testing_support::ScriptedLine>([&]() -> std::uint8_t {
        if (armed) {
            if (sample == 0) {
                kill(xServer, SIGSTOP);
                std::lock_guard<std::mutex> lock(m);
                stopped = true;
                cv.notify_all();
            }
            if (sample == 2047) kill(xServer, SIGCONT);
            ++sample;
        }
        return static_cast<std::uint8_t>(30 + (sample * 37) % 200);
    });
    acquisition::SetEndpoint(1, line);
    Create();
    form->Timer1->SetEnabled(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Timer1Timer(); // the backgrounds
    QTest::qWait(50);
    form->CaptureFrame(); // the server has the last frame's pushes to read
    QApplication::processEvents();

    std::atomic<bool> wokenByWatchdog{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stopped || done; });
        if (done) return;
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) {
            wokenByWatchdog = true;
            kill(xServer, SIGCONT);
        }
    });
    armed = true;
    form->CaptureFrame();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    }
    watchdog.join();
    kill(xServer, SIGCONT);
    EXPECT_EQ(sample, 2048);
    EXPECT_FALSE(wokenByWatchdog) << "the capture waited for the stopped server";
    QApplication::processEvents();
}

// Where the window is not on the screen, the pushes have nowhere to go; what
// the capture drew is shown once the window is.
class CaptureUnseen : public testing_support::FormTest {
  protected:
    enum class Unseen { NotYetExposed, Minimised, Hidden, Covered };

    void SetUp() override {
        FormTest::SetUp();
        // A waveform of its own for each frame, so a stale picture shows.
        line = std::make_shared<testing_support::ScriptedLine>([this]() -> std::uint8_t {
            ++sample;
            return static_cast<std::uint8_t>(40 + (sample * frameSeed) % 170);
        });
        acquisition::SetEndpoint(1, line);
    }

    // The wave box as the X server shows it, against what the box holds.
    bool ShownAsDrawn() {
        QWidget* box = form->PaintBox1;
        const QPoint at = box->mapTo(form.get(), QPoint(0, 0));
        const QImage shown =
            QGuiApplication::primaryScreen()
                ->grabWindow(form->winId(), at.x(), at.y(), box->width(), box->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage& drawn = form->PaintBox1->Picture();
        if (shown.size() != drawn.size()) return false;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if ((shown.pixel(x, y) & 0xffffff) != (drawn.pixel(x, y) & 0xffffff)) return false;
        return true;
    }

    std::shared_ptr<testing_support::ScriptedLine> line;
    int sample = 0;
    int frameSeed = 37;
};

TEST_F(CaptureUnseen, IsShownOnceTheWindowIs) {
    ASSERT_GT(xServer, 0);
    struct Case {
        const char* name;
        Unseen unseen;
        bool recording;
    };
    const Case cases[] = {
        {"not yet exposed, live", Unseen::NotYetExposed, false},
        {"not yet exposed, recording", Unseen::NotYetExposed, true},
        {"minimised, live", Unseen::Minimised, false},
        {"minimised, recording", Unseen::Minimised, true},
        {"hidden, live", Unseen::Hidden, false},
        {"hidden, recording", Unseen::Hidden, true},
        {"covered, live", Unseen::Covered, false},
        {"covered, recording", Unseen::Covered, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Create();
        form->Timer1->SetEnabled(false);
        std::unique_ptr<QWidget> cover;
        if (c.unseen == Unseen::NotYetExposed) {
            form->show(); // no event handled yet: nothing of it is on the screen
        } else {
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
            form->Timer2Timer(); // a frame on the screen first
            QTest::qWait(100);
            frameSeed += 22;
            if (c.unseen == Unseen::Minimised) {
                form->showMinimized();
            } else if (c.unseen == Unseen::Hidden) {
                form->hide();
            } else {
                cover = std::make_unique<QWidget>();
                cover->setGeometry(form->frameGeometry().adjusted(-20, -20, 20, 20));
                cover->setAutoFillBackground(true);
                cover->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(cover.get()));
                cover->raise();
            }
            QTest::qWait(300);
        }
        if (c.recording) {
            form->Button1Click();
            form->Timer3Timer();
        } else {
            form->Timer2Timer();
        }
        // Seen again.
        if (c.unseen == Unseen::Minimised) form->showNormal();
        if (c.unseen == Unseen::Hidden) form->show();
        cover.reset();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->Timer2->SetEnabled(false);
        form->Timer3->SetEnabled(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownAsDrawn(); }, 5000));
        form.reset();
        frameSeed += 22;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string display = StartXvfb();
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    int result = 1;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    StopXvfb();
    return result;
}
