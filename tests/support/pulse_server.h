// A PulseAudio daemon of the test's own: its own runtime folder, home and
// socket in a temporary folder, never the system's or the user's server, with
// a pipe source that the test feeds with sound in real time. Qt Multimedia in
// this process, and programs started with Environment(), hear that source as
// the default input. Qt only (no test framework), so every kind of test can use it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class PulseServer {
  public:
    static constexpr int kRate = 48000;

    // Starts the daemon and waits until it answers; Ok() says whether it did.
    // Also points this process's sound clients at it (before Qt Multimedia
    // first asks for a device).
    PulseServer() {
        // The feeder writes into a pipe whose reader, the daemon, may go away.
        std::signal(SIGPIPE, SIG_IGN);
        if (!dir_.isValid()) {
            fault(QStringLiteral("no temporary folder"));
            return;
        }
        const QString d = dir_.path();
        QDir().mkpath(d + QStringLiteral("/run"));
        QDir().mkpath(d + QStringLiteral("/home"));
        QFile::setPermissions(d + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = d + QStringLiteral("/native");
        fifo_ = d + QStringLiteral("/microphone");
        QFile config(d + QStringLiteral("/server.pa"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 "
                                    "auth-anonymous=1\n"
                                    "load-module module-pipe-source source_name=testmic "
                                    "file=%2 format=s16le rate=%3 channels=1 "
                                    "source_properties=device.description=Test-microphone\n"
                                    "load-module module-null-sink sink_name=silent\n"
                                    "set-default-source testmic\n")
                         .arg(socket_, fifo_)
                         .arg(kRate)
                         .toUtf8());
        config.close();
        QFile client(d + QStringLiteral("/client.conf"));
        client.open(QIODevice::WriteOnly);
        client.write("autospawn = no\n");
        client.close();

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), d + QStringLiteral("/run"));
        env_.insert(QStringLiteral("HOME"), d + QStringLiteral("/home"));
        env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket_);
        env_.insert(QStringLiteral("PULSE_CLIENTCONFIG"), d + QStringLiteral("/client.conf"));
        env_.insert(QStringLiteral("PULSE_RUNTIME_PATH"), d + QStringLiteral("/run/pulse"));
        env_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            fault(QStringLiteral("pulseaudio is not installed"));
            return;
        }
        // A daemon that ends at once (seen now and then on a loaded machine)
        // is started again, twice at most.
        for (int attempt = 0; attempt < 3 && !QFile::exists(socket_); ++attempt) {
            daemon_.setProcessEnvironment(env_);
            daemon_.setProcessChannelMode(QProcess::MergedChannels);
            // As root (CI) the daemon warns that it is meant for a user and
            // runs all the same; -n keeps it from loading the system's configuration.
            daemon_.start(program,
                          {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                           QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                           QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                           d + QStringLiteral("/server.pa")});
            if (!daemon_.waitForStarted(5000)) continue;
            QElapsedTimer t;
            t.start();
            while (!(QFile::exists(socket_) && QFile::exists(fifo_)) && t.elapsed() < 10000 &&
                   daemon_.state() == QProcess::Running)
                QThread::msleep(20);
            if (daemon_.state() != QProcess::Running) {
                daemon_.waitForFinished(1000);
                log_ += QString::fromLocal8Bit(daemon_.readAll()) +
                        QStringLiteral(" (exit %1)\n").arg(daemon_.exitCode());
                QFile::remove(socket_);
            }
        }
        if (!QFile::exists(socket_) || !QFile::exists(fifo_) ||
            daemon_.state() != QProcess::Running) {
            fault(QStringLiteral("pulseaudio does not come up: ") + log_ +
                  QString::fromLocal8Bit(daemon_.readAll()));
            return;
        }
        for (const QString& key :
             {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("PULSE_SERVER"),
              QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("PULSE_RUNTIME_PATH")})
            qputenv(key.toLocal8Bit().constData(), env_.value(key).toLocal8Bit());
        ok_ = true;
        feeder_ = std::thread([this] { feed(); });
    }

    ~PulseServer() {
        running_ = false;
        if (feeder_.joinable()) feeder_.join();
        Stop();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Ok() const { return ok_; }
    QString Error() const { return error_; }
    // For programs the test starts: they reach this server only.
    QProcessEnvironment Environment() const { return env_; }

    // What the microphone hears from now on: x(t) in -1..1, t in seconds.
    void Play(std::function<double(double)> signal) {
        std::lock_guard<std::mutex> guard(lock_);
        signal_ = std::move(signal);
    }
    void PlayTone(double hz, double amplitude = 0.5) {
        Play([hz, amplitude](double t) { return amplitude * std::sin(2.0 * M_PI * hz * t); });
    }

    // While paused nothing is written into the pipe: the microphone delivers
    // no sound at all (not silence), as an input whose device stalls.
    void Pause(bool paused) { paused_ = paused; }

    // Ends the daemon, as a sound server that goes away mid-run.
    void Stop() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(3000)) {
                daemon_.kill();
                daemon_.waitForFinished(3000);
            }
        }
    }

  private:
    void fault(const QString& why) { error_ = why; }

    // Writes the sound into the pipe in real time, 10 ms at a time.
    void feed() {
        const int fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return;
        const int block = kRate / 100;
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(block));
        std::int64_t n = 0;
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            if (paused_) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (int i = 0; i < block; ++i, ++n) {
                    const double x = signal_ ? signal_(static_cast<double>(n) / kRate) : 0.0;
                    pcm[static_cast<std::size_t>(i)] =
                        static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
                }
            }
            const char* p = reinterpret_cast<const char*>(pcm.data());
            std::size_t left = pcm.size() * sizeof(std::int16_t);
            while (left > 0 && running_) {
                const ssize_t w = ::write(fd, p, left);
                if (w > 0) {
                    p += w;
                    left -= static_cast<std::size_t>(w);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    QTemporaryDir dir_;
    QString socket_, fifo_, error_, log_;
    QProcessEnvironment env_;
    QProcess daemon_;
    bool ok_ = false;
    std::atomic<bool> running_{true};
    std::atomic<bool> paused_{false};
    std::mutex lock_;
    std::function<double(double)> signal_;
    std::thread feeder_;
};

} // namespace testing_support
