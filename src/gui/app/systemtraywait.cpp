/*
 * Waits for a system tray by asking a probe again after each interval. start() decides whether a
 * wait is needed, and check() then either restarts the single-shot timer or ends the wait with
 * finished(). The probe and the interval should be set before start(), which uses both.
 */
#include "app/systemtraywait.h"

#include "app/application.h"
#include "config/theme.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ZAV {

SystemTrayWait::SystemTrayWait(QObject *parent)
    : QObject(parent)
    , _probe([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , _timer(new QTimer(this))
{
    // Single shot, so another check happens only if check() asks for it, and nothing has to be
    // stopped once the wait is over.
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SystemTrayWait::check);
}

void SystemTrayWait::setTrayProbe(std::function<bool()> probe)
{
    _probe = std::move(probe);
}

void SystemTrayWait::setInterval(std::chrono::milliseconds interval)
{
    _interval = interval;
}

bool SystemTrayWait::isTrayAvailable() const
{
    return _probe();
}

QString SystemTrayWait::desktopName()
{
    QString name = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    if (name.isEmpty())
        name = qEnvironmentVariable("DESKTOP_SESSION").toLower();
    return name;
}

bool SystemTrayWait::start()
{
    // On a false return no timer runs and finished() is not emitted, so the caller must carry on
    // by itself. After true the signal comes from the event loop, never from within this call.
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("appmenu-qt5")
        || isTrayAvailable())
        return false;
    qCInfo(lcApplication) << "System tray is not available, waiting...";
    _xfce = desktopName() == QLatin1String("xfce");
    // Counting starts afresh, so a second wait gets its full number of checks.
    _checks = 0;
    _timer->start(_interval);
    return true;
}

void SystemTrayWait::check()
{
    ++_checks;
    if (isTrayAvailable()) {
        emit finished(true);
        return;
    }
    // With the default second between checks, Xfce is asked at 1, 2 and so on up to 30 seconds:
    // check 29 restarts the timer, check 30 does not. Other desktops get the single check after
    // one second.
    if (_xfce && _checks < XfceChecks) {
        _timer->start(_interval);
        return;
    }
    if (_xfce)
        giveUp();
    emit finished(false);
}

void SystemTrayWait::giveUp()
{
    qCWarning(lcApplication) << "System tray unavailable (xfce)";
    auto *box = new QMessageBox(
        QMessageBox::Critical, QCoreApplication::translate("main.cpp", "System Tray not available"),
        QCoreApplication::translate(
            "main.cpp",
            "%1 requires on a working system tray. If you are running XFCE, please follow "
            "<a href=\"http://docs.xfce.org/xfce/xfce4-panel/systray\">these instructions</a>. "
            "Otherwise, please install a system tray application such as \"trayer\" and try "
            "again.")
            .arg(Theme::instance()->appNameGUI()),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("systemTrayMissingBox"));
    // The box has no parent to delete it, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modal for the program, but the event loop goes on: the program still answers a second
    // start while the box waits for the user.
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
}

} // namespace ZAV
