#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace ZAV {

// Start-up's wait for the system tray. A panel that starts with the session may come up after
// the program: the program looks again a second later, and on the Xfce desktop for up to 30
// seconds, then tells the user. The wait runs on the event loop, so the program answers a
// second start meanwhile, and it always ends.
class SystemTrayWait : public QObject
{
    Q_OBJECT
public:
    static constexpr int XfceChecks = 30;

    explicit SystemTrayWait(QObject *parent = nullptr);

    // How the tray is looked for (the toolkit's answer by default) and how long apart.
    void setTrayProbe(std::function<bool()> probe);
    void setInterval(std::chrono::milliseconds interval);

    // False when there is nothing to wait for: the tray is there, or the "appmenu-qt5"
    // platform theme provides the menus. Otherwise the wait has begun.
    bool start();
    bool isTrayAvailable() const;

    // XDG_CURRENT_DESKTOP in lower case, or DESKTOP_SESSION when that is empty.
    static QString desktopName();

signals:
    // The wait is over; whether a tray turned up.
    void finished(bool trayAvailable);

private:
    void check();
    void giveUp();

    std::function<bool()> _probe;
    std::chrono::milliseconds _interval = std::chrono::seconds(1);
    QTimer *_timer;
    int _checks = 0;
    bool _xfce = false;
};

} // namespace ZAV
