#include "taskbar.h"

#include <QGuiApplication>
#include <QScreen>

namespace ZAV::Platform {

QRect taskbarGeometry(const QRect &screen, const QRect &available)
{
    if (screen.isEmpty() || available.isEmpty() || available == screen
        || !screen.contains(available))
        return {};
    const QRect strips[] = {
        QRect(QPoint(screen.left(), available.bottom() + 1), screen.bottomRight()),
        QRect(screen.topLeft(), QPoint(screen.right(), available.top() - 1)),
        QRect(screen.topLeft(), QPoint(available.left() - 1, screen.bottom())),
        QRect(QPoint(available.right() + 1, screen.top()), screen.bottomRight()),
    };
    QRect best;
    for (const QRect &strip : strips) {
        if (strip.isValid()
            && qint64(strip.width()) * strip.height() > qint64(best.width()) * best.height())
            best = strip;
    }
    return best;
}

QRect taskbarGeometry()
{
    // Screens exist only for a GUI application; the console program has none.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return taskbarGeometry(screen->geometry(), screen->availableGeometry());
}

} // namespace ZAV::Platform
