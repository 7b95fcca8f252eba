// The window's recordings and the colony events: a recording the window
// journals for a colony whose recent history shows an event under way that
// the journal does not hold yet starts it, and the desktop is told through
// the freedesktop notification service: on a session bus of the test's own
// (dbus-daemon) with a service the test registers there.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>

#include "analyzer/window_journal.h"
#include "journal/journal.h"
#include "monitor/process.h"
#include "recording/recording_fixture.h"
#include "support/queenless_history.h"

using namespace std::chrono_literals;

namespace {

class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    std::vector<std::pair<QString, QString>> calls; // summary, body

  public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        calls.emplace_back(summary, body);
        return static_cast<uint>(calls.size());
    }
};

std::function<cplx::TComplex(int)> Hump(int k) {
    return [k](int b) -> cplx::TComplex {
        if (b < 6 || b > 600) return {0.0L, 0.0L};
        return {static_cast<long double>(k * (b - 6) * (612 - b)) / 2000.0L, 0.0L};
    };
}

class WindowEvents : public recording_test::RecordingWindow {};

TEST_F(WindowEvents, AnEventARecordingStartsIsToldOnTheDesktop) {
    monitor_test::Process daemon(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.ReadUntil(
        [](const std::string& out, const std::string&) { return out.find('\n') != out.npos; },
        30s));
    const std::string address = daemon.out.substr(0, daemon.out.find('\n'));
    // The window's own connection is the session bus, made at its first use.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("service"));
    Recorder recorder;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // Colony 1 lost its queen two and a half days ago; its entries up to now.
    auto history = testing_support::QueenlessUpToNow(1);
    const std::string path = journal::DefaultLocation(p1::AppDir);
    journal::Journal::Open(path)->AppendAll(history.entries);

    PlaceFrames({Hump(1), Hump(2)});
    Record(2);
    ASSERT_TRUE(form->Journal().Wait(20s));
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (recorder.calls.empty() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The event under way first; the humps, nothing like the colony, are a disturbance.
    ASSERT_GE(recorder.calls.size(), 1u);
    ASSERT_LE(recorder.calls.size(), 2u);
    if (recorder.calls.size() == 2) {
        EXPECT_EQ(recorder.calls[1].first,
                  QStringLiteral("Včelstvo 1: začíná událost disturbance"));
    }
    EXPECT_EQ(recorder.calls[0].first, QStringLiteral("Včelstvo 1: začíná událost queenless"));
    journal::EventQuery q;
    q.kind = journal::EventKind::Queenless;
    const auto stored = journal::Journal::Open(path, journal::OpenMode::ReadOnly)->Events(q);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(recorder.calls[0].second, QString::fromStdString(stored[0].explanation));
    form->Journal().Finish(5s);
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

} // namespace

#include "event_notification_test.moc"
