// Colony events on the desktop: a notification reaches the freedesktop
// notification service over D-Bus, as it sends it; without a service the
// caller is told, and nothing waits. On a session bus of the test's own
// (dbus-daemon) with a notification service the test registers there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <chrono>

#include "analyzer/desktop_notifier.h"
#include "monitor/process.h"

using namespace std::chrono_literals;

namespace {

// The service's side: records every call.
class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Declared in a different order from Notify's parameters: the four strings come first, then
    // the two numbers. The braces in push_back follow this order, so moving a field here means
    // moving it there too.
    struct Call {
        QString app, icon, summary, body;
        uint replaces = 0;
        int timeout = 0;
    };
    std::vector<Call> calls;

  public slots:
    // QtDBus derives the D-Bus signature from these parameter types, so the unnamed actions and
    // hints must stay, though nothing records them; without them an incoming call would not match
    // the slot.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int timeout) {
        calls.push_back({app, icon, summary, body, replaces, timeout});
        // Taken after the push, so the first call is answered with 1 and no call with 0, which is
        // not a valid notification id.
        return static_cast<uint>(calls.size());
    }
};

// A session bus of the test's own, ended with it.
struct Bus {
    // With --nofork the daemon stays the direct child, so Process's destructor ends the bus
    // itself; --print-address=1 puts the address on the stdout that Process reads.
    monitor_test::Process daemon{
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}};
    QString address;
    // Waits for the whole line, since a read may bring only part of the address. If the daemon
    // exits without printing, ReadUntil returns early and the address stays empty, which the tests
    // assert against.
    Bus() {
        daemon.ReadUntil([](const std::string& out,
                            const std::string&) { return out.find('\n') != std::string::npos; },
                         30s);
        address = QString::fromStdString(daemon.out.substr(0, daemon.out.find('\n')));
    }
};

// One application serves all tests in the process. QCoreApplication keeps references to argc and
// argv, so these are static as well.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "desktop_notifier_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Service and client live in this one thread, so processing events here moves both sides of a
// call. The condition is tested once more at the end, so a result from the last pass still counts.
template <class Done> bool WaitFor(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(DesktopNotifier, TheServiceGetsTheEventsSummaryAndText) {
    App();
    Bus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << bus.daemon.err;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("service"));
    ASSERT_TRUE(service.isConnected());
    Recorder recorder;
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // A second connection under its own name; reusing "service" would return the existing
    // connection.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("client"));
    p1::DesktopNotifier notifier(client);
    std::vector<uint> delivered;
    int unavailable = 0;
    QObject::connect(&notifier, &p1::DesktopNotifier::Delivered,
                     [&](uint id) { delivered.push_back(id); });
    QObject::connect(&notifier, &p1::DesktopNotifier::Unavailable,
                     [&](const QString&, const QString&, const QString&) { ++unavailable; });
    notifier.Notify(QStringLiteral("Včelstvo 7: příprava rojení"),
                    QStringLiteral("warble 225–285 Hz 6.1 dB above <b>usual</b>"));
    ASSERT_TRUE(WaitFor([&] { return !delivered.empty(); }));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].app, QStringLiteral("hive-analyzer"));
    EXPECT_EQ(recorder.calls[0].summary, QStringLiteral("Včelstvo 7: příprava rojení"));
    EXPECT_EQ(recorder.calls[0].body,
              QStringLiteral("warble 225–285 Hz 6.1 dB above <b>usual</b>"));
    // 0 replaces no earlier notification, and a timeout of -1 leaves the expiry to the service.
    EXPECT_EQ(recorder.calls[0].replaces, 0u);
    EXPECT_EQ(recorder.calls[0].timeout, -1);
    // The id from Recorder's reply: one call stored, so 1.
    EXPECT_EQ(delivered[0], 1u);
    EXPECT_EQ(unavailable, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

TEST(DesktopNotifier, WithoutAServiceTheCallerIsToldAndNothingWaits) {
    App();
    Bus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << bus.daemon.err;
    // The bus works, but this test registers no notification service on it.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("alone"));
    p1::DesktopNotifier notifier(client);
    QString told;
    QObject::connect(
        &notifier, &p1::DesktopNotifier::Unavailable,
        [&](const QString& summary, const QString&, const QString&) { told = summary; });
    QElapsedTimer t;
    t.start();
    notifier.Notify(QStringLiteral("Včelstvo 7: ticho"), QStringLiteral("quiet"));
    EXPECT_LT(t.elapsed(), 1000); // the call itself returns at once
    ASSERT_TRUE(WaitFor([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringLiteral("Včelstvo 7: ticho"));
    QDBusConnection::disconnectFromBus(QStringLiteral("alone"));

    // No bus at all: told the same way.
    p1::DesktopNotifier nowhere(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"));
    QString none;
    QObject::connect(
        &nowhere, &p1::DesktopNotifier::Unavailable,
        [&](const QString& summary, const QString&, const QString&) { none = summary; });
    // Connected beforehand because the signal may come during this call; WaitFor tests its
    // condition before processing events, so that case passes too.
    nowhere.Notify(QStringLiteral("x"), QStringLiteral("y"));
    ASSERT_TRUE(WaitFor([&] { return !none.isEmpty(); }));
}

} // namespace

#include "desktop_notifier_test.moc"
