// The program run as a child process, its output read as it comes, signals
// sent to it: what the command tests drive the real binary with.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace monitor_test {

class Process {
  public:
    // Starts `args` (args[0] the program); `fileSizeLimit` > 0 caps the size
    // of every file it writes, as a full disk would.
    explicit Process(std::vector<std::string> args, long fileSizeLimit = 0) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            if (fileSizeLimit > 0) {
                rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                             static_cast<rlim_t>(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            Wait(std::chrono::seconds(5));
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Signal(int sig) { ::kill(pid_, sig); }

    // Reads what is there, waiting at most `wait`.
    void Pump(std::chrono::milliseconds wait) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(wait.count()));
        char buf[4096];
        for (auto [fd, text] : {std::pair{out_, &out}, std::pair{err_, &err}}) {
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                text->append(buf, static_cast<std::size_t>(n));
        }
    }

    // Reads whatever comes for all of `span` (Pump returns at the first output).
    void PumpFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            Pump(std::chrono::milliseconds(20));
    }

    // Reads until `done(stdout, stderr)` holds or `timeout` passes.
    template <class Done> bool ReadUntil(Done done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done(out, err)) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(std::chrono::milliseconds(20));
            if (Exited()) {
                Pump(std::chrono::milliseconds(0));
                return done(out, err);
            }
        }
        return true;
    }

    bool Exited() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }

    // The exit status, or nullopt when it has not ended within `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!Exited()) {
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            Pump(std::chrono::milliseconds(10));
        }
        Pump(std::chrono::milliseconds(0));
        return status_;
    }

    std::string out, err;

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::optional<int> status_;
};

// A run to its end (at most `timeout`): its exit status (-1 when it did not
// exit) and all it printed.
struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Process p(argv);
    const auto status = p.Wait(timeout);
    EXPECT_TRUE(status.has_value());
    Outcome o;
    if (status && WIFEXITED(*status)) o.status = WEXITSTATUS(*status);
    o.out = p.out;
    o.err = p.err;
    return o;
}

inline std::size_t CountLines(const std::string& text, const std::string& containing) {
    std::size_t n = 0, start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, containing) == 0 ||
            text.substr(start, end - start).find(containing) != std::string::npos)
            ++n;
        start = end + 1;
    }
    return n;
}

} // namespace monitor_test
