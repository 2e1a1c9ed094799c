/*
 * Stands in for the desktop's notification service and keeps what it is sent for a test to
 * inspect. The constructor exports this object's slots and claims the service name; after that,
 * D-Bus calls arrive as slot calls, and Notify appends to the list. The destructor gives up the
 * name, the object and the connection.
 */
#include "notificationrecorder.h"

#include <QDBusConnectionInterface>

namespace {
const QString serviceC = QStringLiteral("org.freedesktop.Notifications");
}

NotificationRecorder::NotificationRecorder(const QStringList &capabilities)
    : _connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("notification-recorder")))
    , _capabilities(capabilities)
{
    // The object is exported before the name is claimed, so whoever sees the name also finds the
    // object. The first failing step skips the rest.
    _registered = _connection.isConnected()
        && _connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                      QDBusConnection::ExportAllSlots)
        && _connection.registerService(serviceC);
}

NotificationRecorder::~NotificationRecorder()
{
    _connection.unregisterService(serviceC);
    _connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-recorder"));
}

QStringList NotificationRecorder::GetCapabilities()
{
    return _capabilities;
}

uint NotificationRecorder::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                  const QString &summary, const QString &body,
                                  const QStringList &actions, const QVariantMap &hints,
                                  int expireTimeout)
{
    Q_UNUSED(replacesId)
    Q_UNUSED(appIcon)
    Q_UNUSED(actions)
    notices.append({appName, summary, body, hints, expireTimeout});
    // Ids count up from 1, since the notification protocol does not allow 0.
    return _nextId++;
}

void NotificationRecorder::CloseNotification(uint id)
{
    Q_UNUSED(id)
}

QString NotificationRecorder::GetServerInformation(QString &vendor, QString &version,
                                                   QString &specVersion)
{
    vendor = QStringLiteral("tavrel-test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recorder");
}
