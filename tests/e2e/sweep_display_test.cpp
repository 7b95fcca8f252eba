// The sweep's pushes on a real X server: a capture hands its columns to the
// server without ever waiting for it, even when the server is busy (here:
// stopped) for the whole frame. The server may still be reading what the last
// frame showed; that wait belongs before the first sample, not inside the frame.
#include <QApplication>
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
