/*
 * Sends a notice over D-Bus to the desktop's notification service and falls back to the tray
 * icon's balloon. notify picks the path: no service means the balloon, known capabilities mean
 * send at once, and otherwise the notice joins _waiting while askCapabilities runs. The answer
 * fills _capabilities and sends what waited. A notice the service fails to take ends in the
 * balloon as well.
 */
#include "desktop/desktopnotifier.h"

#include "config/theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace ZAV {

Q_LOGGING_CATEGORY(lcDesktopNotifier, "brennicdrive.gui.desktopnotifier", QtInfoMsg)

namespace {
const QString serviceC = QStringLiteral("org.freedesktop.Notifications");
const QString pathC = QStringLiteral("/org/freedesktop/Notifications");

// A service the bus could start on demand but that is not running yet counts as absent; a failed
// query reads as false.
bool serviceRegistered()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(serviceC).value();
}
} // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *trayIcon, QObject *parent)
    : QObject(parent)
    , _trayIcon(trayIcon)
{ }

// With body-markup, "R&D.txt" goes out as "R&amp;D.txt"; without it the service would show the
// entity literally, so the text stays raw.
QString DesktopNotifier::bodyFor(const QString &message, const QStringList &capabilities)
{
    // A file name with "<" or "&" is text, never markup of the service.
    if (capabilities.contains(QStringLiteral("body-markup")))
        return message.toHtmlEscaped();
    return message;
}

uchar DesktopNotifier::urgencyFor(QSystemTrayIcon::MessageIcon icon)
{
    return icon == QSystemTrayIcon::Critical ? 2 : 1;
}

void DesktopNotifier::notify(const QString &title, const QString &message,
                             QSystemTrayIcon::MessageIcon icon, int timeoutMs)
{
    const Notice notice{title, message, icon, timeoutMs};
    if (!serviceRegistered()) {
        qCDebug(lcDesktopNotifier) << "No notification service, the tray icon shows" << title;
        if (_trayIcon)
            _trayIcon->showMessage(title, message, icon, timeoutMs);
        return;
    }
    if (_capabilities) {
        send(notice);
        return;
    }
    _waiting.append(notice);
    askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    // One question serves all the notices that queue up while it is out.
    if (_asking)
        return;
    _asking = true;
    const auto call = QDBusMessage::createMethodCall(serviceC, pathC, serviceC,
                                                     QStringLiteral("GetCapabilities"));
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                QDBusPendingReply<QStringList> reply = *finished;
                // An error, or no answer within 5000 ms, counts as an empty list. That still gives
                // _capabilities a value, so the question is not repeated. It must be set before
                // the loop, as send reads it.
                _capabilities = reply.isError() ? QStringList() : reply.value();
                _asking = false;
                const auto waiting = std::exchange(_waiting, {});
                for (const Notice &notice : waiting)
                    send(notice);
            });
}

void DesktopNotifier::send(const Notice &notice)
{
    auto call = QDBusMessage::createMethodCall(serviceC, pathC, serviceC, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification wants a byte here, which QtDBus makes of uchar; an int would
    // go out as another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyFor(notice.icon)));
    // Order and types follow the Notify signature; the uint 0 asks for a new notice rather than
    // the replacement of an earlier one.
    call << Theme::instance()->appNameGUI() << uint(0) << QString() << notice.title
         << bodyFor(notice.message, _capabilities.value_or(QStringList())) << QStringList() << hints
         << notice.timeoutMs;
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                if (!finished->isError())
                    return;
                // The service went away or refused: the notice is not lost.
                qCWarning(lcDesktopNotifier)
                    << "Notification service failed:" << finished->error().message();
                if (_trayIcon)
                    _trayIcon->showMessage(notice.title, notice.message, notice.icon,
                                           notice.timeoutMs);
            });
}

} // namespace ZAV
