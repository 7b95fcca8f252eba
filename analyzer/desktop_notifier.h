// Colony events told on the desktop: a notification through the freedesktop
// notification service (org.freedesktop.Notifications, Notify) on the
// session bus. The call never waits: where there is no bus or no service,
// Unavailable says so, and the caller shows the text another way.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace p1 {

class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    // Sends it; Delivered or Unavailable follows, from the event loop.
    void Notify(const QString& summary, const QString& body);

  signals:
    void Delivered(uint id);
    void Unavailable(const QString& summary, const QString& body, const QString& why);

  private:
    QDBusConnection bus_;
};

} // namespace p1
