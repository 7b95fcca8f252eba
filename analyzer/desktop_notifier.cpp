/*
 * Each notification becomes one asynchronous D-Bus call, and its outcome comes back as one of two
 * signals. The lambdas carry the summary and body along, so a failure returns the whole text and
 * nothing is stored between overlapping calls.
 */
#include "analyzer/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace p1 {

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        const QString why = bus_.lastError().message();
        // Deferred to the event loop, so a caller that connects only after Notify returns still
        // hears the signal.
        QTimer::singleShot(0, this,
                           [this, summary, body, why] { emit Unavailable(summary, body, why); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Order and C++ types form the D-Bus signature, so 0u must stay unsigned. 0 replaces no
    // earlier notification; -1 leaves the display time to the service.
    call << QStringLiteral("hive-analyzer") << 0u << QStringLiteral("hive-analyzer") << summary
         << body << QStringList() << QVariantMap() << -1;
    // A service that does not answer is given 10 s; the window never waits for it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10'000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError())
                    emit Unavailable(summary, body, reply.error().message());
                else
                    emit Delivered(reply.value());
                w->deleteLater();
            });
}

} // namespace p1
