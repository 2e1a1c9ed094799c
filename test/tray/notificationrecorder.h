#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service of the test's own private D-Bus session: it takes the name
// org.freedesktop.Notifications on a connection of its own and records every notice.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeoutMs = 0;
    };

    explicit NotificationRecorder(const QStringList &capabilities = {QStringLiteral("body")});
    ~NotificationRecorder() override;

    // False when the name could not be taken.
    bool isRegistered() const { return _registered; }

    QList<Notice> notices;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QDBusConnection _connection;
    QStringList _capabilities;
    bool _registered = false;
    uint _nextId = 1;
};
