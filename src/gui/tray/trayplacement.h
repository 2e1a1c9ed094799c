#pragma once

#include <QLoggingCategory>
#include <QMetaType>
#include <QPoint>
#include <QRect>

class QQuickWindow;
class QScreen;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcTrayPlacement)

// Where the tray's frameless windows go: the tray window next to the tray icon, on whichever
// edge of the screen the panel is, and call notices near the tray. The computations are pure
// over a ScreenFacts; the position* functions read the facts afresh (the screen under the
// cursor, its panel, the tray icon) and move the window.
class TrayPlacement
{
    Q_GADGET

public:
    enum TaskBarPosition { Bottom = 0, Left = 1, Top = 2, Right = 3 };
    Q_ENUM(TaskBarPosition)

    enum NotificationPosition {
        Default = 0,
        TopLeft = 1,
        TopRight = 2,
        BottomLeft = 3,
        BottomRight = 4,
    };
    Q_ENUM(NotificationPosition)

    // What one placement is computed from, in desktop coordinates.
    struct ScreenFacts
    {
        QRect geometry; // the whole screen
        QRect availableGeometry; // the screen without its panels
        QPoint trayIconCenter;
        TaskBarPosition taskbarEdge = Bottom;
    };

    // The anchor of the tray window on the panel's edge, at the tray icon.
    static QPoint computeWindowReferencePoint(const ScreenFacts &facts);
    // The tray window's top-left: its corner at the anchor, extending into the screen, then
    // pushed onto the screen.
    static QPoint computeWindowPosition(const ScreenFacts &facts, int width, int height);
    static QPoint computeNotificationReferencePoint(const ScreenFacts &facts, int spacing,
                                                    NotificationPosition position);
    static QPoint computeNotificationPosition(const ScreenFacts &facts, int width, int height,
                                              int spacing, NotificationPosition position);
    // The rectangle spanned by the corners, moved to lie on the screen with the margin where it
    // crossed an edge.
    static QRect fitRectOnScreen(const QRect &screenGeometry, int margin, const QPoint &topLeft,
                                 const QPoint &bottomRight);

    // The screen under the mouse cursor, else the primary screen.
    static QScreen *currentScreen();
    // The panel's edge: the taskbar settings of the registry store when they exist, else the
    // side the panel takes off the screen's available area, else the screen edge nearest to
    // the tray icon, else Bottom.
    static TaskBarPosition taskbarEdge(const QRect &screenGeometry, const QRect &availableGeometry,
                                       const QRect &trayIconGeometry);
    // The facts of the current screen; the tray icon's centre is the cursor's position when
    // the icon's geometry is not known.
    static ScreenFacts currentScreenFacts(const QRect &trayIconGeometry);

    // Whether the tray's windows are placed at all: there is a system tray, and the tray window
    // is not configured to be an ordinary window.
    static bool placesWindows();

    static void positionWindowAtTray(QQuickWindow *window, const QRect &trayIconGeometry);
    static void positionWindowAtScreenCenter(QQuickWindow *window);
    static void positionNotificationWindow(QQuickWindow *window, const QRect &trayIconGeometry);

    // A dialog of the tray, its frame included, inside the free area of its screen (without the
    // panels): its size and minimum size shrunk where they do not fit, moved in where it sticks
    // out. Done again once the window manager has framed it, whose frame is known only then.
    static void fitIntoAvailableArea(QQuickWindow *window);
};

} // namespace ZAV
