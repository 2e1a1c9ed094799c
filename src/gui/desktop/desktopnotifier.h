#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <optional>

namespace ZAV {

// Desktop notices through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Where the bus has no such service, the tray icon's own balloon shows them.
// Calls never block: the service's capabilities are asked once, and notices wait for that
// answer.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QSystemTrayIcon *trayIcon, QObject *parent = nullptr);

    void notify(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                int timeoutMs);

    // The body as the service gets it: escaped where it reads markup, else as it is.
    static QString bodyFor(const QString &message, const QStringList &capabilities);
    // The urgency hint: 2 (critical) for the critical icon, 1 (normal) otherwise.
    static uchar urgencyFor(QSystemTrayIcon::MessageIcon icon);

private:
    struct Notice
    {
        QString title;
        QString message;
        QSystemTrayIcon::MessageIcon icon;
        int timeoutMs;
    };

    void askCapabilities();
    void send(const Notice &notice);

    QSystemTrayIcon *_trayIcon;
    std::optional<QStringList> _capabilities;
    bool _asking = false;
    QList<Notice> _waiting;
};

} // namespace ZAV
