/*
 * Works out where the tray's windows and notices go and moves them there. The compute functions
 * are plain arithmetic on a ScreenFacts value, while currentScreenFacts and taskbarEdge fill that
 * value from the live desktop. A position is built in two steps: a reference point at the panel's
 * edge within the available area, then a rectangle extended from it and pushed back onto the full
 * screen. The functions that move windows do nothing when placesWindows says no;
 * fitIntoAvailableArea does not ask it.
 */
#include "tray/trayplacement.h"

#include "config/configfile.h"
#include "platform/taskbar.h"
#include "utilitysystem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <optional>

namespace ZAV {

// The placement is the tray host's concern and logs with it.
Q_LOGGING_CATEGORY(lcTrayPlacement, "brennicdrive.gui.systray", QtInfoMsg)

namespace {

constexpr int trayWindowMargin = 4;
constexpr int notificationSpacing = 20;

const char stuckRects3Key[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StuckRects3";
const char stuckRects2Key[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StuckRects2";

// The edge and tray icon centre a notice position stands for; Default keeps the real ones.
void overrideForPosition(TrayPlacement::NotificationPosition position, const QRect &area,
                         TrayPlacement::TaskBarPosition *edge, QPoint *trayIconCenter)
{
    switch (position) {
    case TrayPlacement::Default:
        return;
    case TrayPlacement::TopLeft:
        *edge = TrayPlacement::Top;
        *trayIconCenter = QPoint(0, 0);
        return;
    case TrayPlacement::TopRight:
        *edge = TrayPlacement::Top;
        *trayIconCenter = QPoint(area.width(), 0);
        return;
    case TrayPlacement::BottomLeft:
        *edge = TrayPlacement::Bottom;
        *trayIconCenter = QPoint(0, area.height());
        return;
    case TrayPlacement::BottomRight:
        *edge = TrayPlacement::Bottom;
        *trayIconCenter = QPoint(area.width(), area.height());
        return;
    }
}

// The side of the screen that the panel's strip takes off; nothing without a strip.
std::optional<TrayPlacement::TaskBarPosition> panelSide(const QRect &screen, const QRect &available)
{
    // QRect's bottom and right are the last pixels inside, so touching rectangles differ by one.
    // With an available area of rows 0 to 1039, a strip that starts at row 1040 is a bottom panel.
    // A strip that touches no side of the area gives no answer, and the caller goes on to its next
    // source.
    const QRect strip = Platform::taskbarGeometry(screen, available);
    if (strip.isNull())
        return std::nullopt;
    if (strip.top() == available.bottom() + 1)
        return TrayPlacement::Bottom;
    if (strip.bottom() == available.top() - 1)
        return TrayPlacement::Top;
    if (strip.right() == available.left() - 1)
        return TrayPlacement::Left;
    if (strip.left() == available.right() + 1)
        return TrayPlacement::Right;
    return std::nullopt;
}

TrayPlacement::TaskBarPosition nearestEdge(const QRect &screen, const QPoint &point)
{
    // The winning index is cast straight to TaskBarPosition, so this order must match the
    // enumerators' values. On a 1920x1080 screen the point (1900, 1070) gives 9, 1900, 1070 and
    // 19, so index 0, Bottom, wins.
    const int distances[] = {
        screen.bottom() - point.y(), // Bottom
        point.x() - screen.left(), // Left
        point.y() - screen.top(), // Top
        screen.right() - point.x(), // Right
    };
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        // Strictly smaller, so on a tie the earlier entry stays.
        if (distances[i] < distances[best])
            best = i;
    }
    return TrayPlacement::TaskBarPosition(best);
}

} // namespace

// Puts the anchor just inside the available area at the panel's edge, level with the tray icon
// along that edge. With a bottom panel, an area ending at row 1039 and an icon at (1800, 1060), it
// is (1800, 1035).
QPoint TrayPlacement::computeWindowReferencePoint(const ScreenFacts &facts)
{
    const QRect &area = facts.availableGeometry;
    const QPoint &centre = facts.trayIconCenter;
    qCDebug(lcTrayPlacement) << "screenRect:" << area;
    qCDebug(lcTrayPlacement) << "taskbarScreenEdge:" << facts.taskbarEdge;
    qCDebug(lcTrayPlacement) << "trayIconCenter:" << centre;
    switch (facts.taskbarEdge) {
    case Left:
        return {area.left() + trayWindowMargin, centre.y()};
    case Top:
        return {centre.x(), area.top() + trayWindowMargin};
    case Right:
        return {area.right() - trayWindowMargin, centre.y()};
    case Bottom:
    default:
        return {centre.x(), area.bottom() - trayWindowMargin};
    }
}

// Opens the window away from the panel, centred on the icon for a top or bottom panel. Continuing
// with the anchor (1800, 1035), a 400x600 window starts at (1600, 435) and reaches x 2000. On a
// 1920 pixel wide screen it is then moved 85 to the left, to (1515, 435).
QPoint TrayPlacement::computeWindowPosition(const ScreenFacts &facts, int width, int height)
{
    const QPoint anchor = computeWindowReferencePoint(facts);
    QPoint topLeft;
    switch (facts.taskbarEdge) {
    case Left:
        topLeft = anchor;
        break;
    case Top:
        topLeft = {anchor.x() - width / 2, anchor.y()};
        break;
    case Right:
        topLeft = {anchor.x() - width, anchor.y()};
        break;
    case Bottom:
    default:
        topLeft = {anchor.x() - width / 2, anchor.y() - height};
        break;
    }
    // A QRect made from two corners includes both, so this one is a pixel larger each way than the
    // window. It serves only for fitting; the caller gets just the top left corner.
    const QPoint bottomRight = topLeft + QPoint(width, height);
    qCDebug(lcTrayPlacement) << "windowRect (reference)" << QRect(topLeft, bottomRight);
    const QRect fitted = fitRectOnScreen(facts.geometry, trayWindowMargin, topLeft, bottomRight);
    qCDebug(lcTrayPlacement) << "windowRect (adjusted)" << fitted;
    return fitted.topLeft();
}

// Moves the rectangle without resizing it. The margin applies only to a side that sticks out: one
// that ends exactly on the screen's edge stays where it is. If both opposite sides stick out, the
// left or top one decides, so the window's start remains in view.
QRect TrayPlacement::fitRectOnScreen(const QRect &screen, int margin, const QPoint &topLeft,
                                     const QPoint &bottomRight)
{
    const QRect rect(topLeft, bottomRight);
    int dx = 0;
    if (rect.left() < screen.left())
        dx = margin + screen.left() - rect.left();
    else if (rect.right() > screen.right())
        dx = screen.right() - margin - rect.right();
    int dy = 0;
    if (rect.top() < screen.top())
        dy = margin + screen.top() - rect.top();
    else if (rect.bottom() > screen.bottom())
        dy = screen.bottom() - margin - rect.bottom();
    return rect.translated(dx, dy);
}

// Picks the corner of the available area nearest the icon along the panel's edge, then steps
// inwards by the spacing. With a bottom panel, an area of 1920x1040 at the origin, the icon at
// (1800, 1060) and spacing 20, the result is (1899, 1019).
QPoint TrayPlacement::computeNotificationReferencePoint(const ScreenFacts &facts, int spacing,
                                                        NotificationPosition position)
{
    const QRect &area = facts.availableGeometry;
    TaskBarPosition edge = facts.taskbarEdge;
    QPoint centre = facts.trayIconCenter;
    overrideForPosition(position, area, &edge, &centre);
    qCDebug(lcTrayPlacement) << "screenRect:" << area;
    qCDebug(lcTrayPlacement) << "taskbarScreenEdge:" << edge;
    qCDebug(lcTrayPlacement) << "trayIconCenter:" << centre;

    const bool leftHalf = centre.x() < area.center().x();
    const bool upperHalf = centre.y() < area.center().y();
    switch (edge) {
    case Top:
        return {leftHalf ? area.left() + spacing : area.right() - spacing, area.top() + spacing};
    case Left:
        return {area.left() + spacing, upperHalf ? area.top() + spacing : area.bottom() - spacing};
    case Right:
        return {area.right() - spacing, upperHalf ? area.top() + spacing : area.bottom() - spacing};
    case Bottom:
    default:
        return {leftHalf ? area.left() + spacing : area.right() - spacing, area.bottom() - spacing};
    }
}

// The reference point becomes the notice's own corner nearest that screen corner, so the notice
// grows towards the middle. From (1899, 1019), a 300x100 notice starts at (1599, 919).
QPoint TrayPlacement::computeNotificationPosition(const ScreenFacts &facts, int width, int height,
                                                  int spacing, NotificationPosition position)
{
    const QPoint reference = computeNotificationReferencePoint(facts, spacing, position);
    qCDebug(lcTrayPlacement) << "referencePoint" << reference;

    // The side the notice extends to is decided on the whole screen.
    const QRect &screen = facts.geometry;
    TaskBarPosition edge = facts.taskbarEdge;
    QPoint centre = facts.trayIconCenter;
    overrideForPosition(position, screen, &edge, &centre);
    const bool leftHalf = centre.x() < screen.center().x();
    const bool upperHalf = centre.y() < screen.center().y();

    QPoint topLeft;
    switch (edge) {
    case Top:
        topLeft = leftHalf ? reference : reference - QPoint(width, 0);
        break;
    case Left:
        topLeft = upperHalf ? reference : reference - QPoint(0, height);
        break;
    case Right:
        topLeft = upperHalf ? reference - QPoint(width, 0) : reference - QPoint(width, height);
        break;
    case Bottom:
    default:
        topLeft = leftHalf ? reference - QPoint(0, height) : reference - QPoint(width, height);
        break;
    }
    const QPoint bottomRight = topLeft + QPoint(width, height);
    qCDebug(lcTrayPlacement) << "windowRect (reference)" << QRect(topLeft, bottomRight);
    const QRect fitted = fitRectOnScreen(screen, spacing, topLeft, bottomRight);
    qCDebug(lcTrayPlacement) << "windowRect (adjusted)" << fitted;
    return fitted.topLeft();
}

QScreen *TrayPlacement::currentScreen()
{
    // There may be no screen under the cursor, for instance in a gap between monitors of different
    // sizes.
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

// Sources are tried in order: the registry, the strip that a panel reserves, the edge nearest the
// tray icon, and finally Bottom. An existing registry key settles the matter, and the later
// sources are not asked.
TrayPlacement::TaskBarPosition TrayPlacement::taskbarEdge(const QRect &screenGeometry,
                                                          const QRect &availableGeometry,
                                                          const QRect &trayIconGeometry)
{
    const Platform::RegistryKey user(Platform::RegistryScope::CurrentUser);
    const QString key = Utility::registryKeyExists(user, QLatin1String(stuckRects3Key))
        ? QLatin1String(stuckRects3Key)
        : QLatin1String(stuckRects2Key);
    if (Utility::registryKeyExists(user, key)) {
        switch (Utility::registryGetKeyValue(user, key, QStringLiteral("Settings")).toInt()) {
        case 0:
            return Left;
        case 1:
            return Top;
        case 2:
            return Right;
        default:
            return Bottom;
        }
    }
    // The desktop's panels reserve their strip of the screen.
    if (const auto side = panelSide(screenGeometry, availableGeometry))
        return *side;
    if (trayIconGeometry.isValid())
        return nearestEdge(screenGeometry, trayIconGeometry.center());
    return Bottom;
}

TrayPlacement::ScreenFacts TrayPlacement::currentScreenFacts(const QRect &trayIconGeometry)
{
    ScreenFacts facts;
    // Without any screen the rectangles keep their defaults.
    if (const QScreen *screen = currentScreen()) {
        facts.geometry = screen->geometry();
        facts.availableGeometry = screen->availableGeometry();
    }
    // The cursor stands in for a missing icon as the centre only. The edge below is worked out
    // from the icon geometry as given, so the cursor's place never decides which side the panel is
    // on.
    facts.trayIconCenter = trayIconGeometry.isValid() ? trayIconGeometry.center() : QCursor::pos();
    facts.taskbarEdge = taskbarEdge(facts.geometry, facts.availableGeometry, trayIconGeometry);
    return facts;
}

bool TrayPlacement::placesWindows()
{
    // Without a tray there is nothing to sit beside, and a main dialog set to act as a normal
    // window is left where it is. The setting is read anew on each call.
    return QSystemTrayIcon::isSystemTrayAvailable() && !ConfigFile().showMainDialogAsNormalWindow();
}

void TrayPlacement::positionWindowAtTray(QQuickWindow *window, const QRect &trayIconGeometry)
{
    if (!window || !placesWindows())
        return;
    window->setScreen(currentScreen());
    const ScreenFacts facts = currentScreenFacts(trayIconGeometry);
    window->setPosition(computeWindowPosition(facts, window->width(), window->height()));
}

void TrayPlacement::positionWindowAtScreenCenter(QQuickWindow *window)
{
    if (!window || !placesWindows())
        return;
    QScreen *screen = currentScreen();
    window->setScreen(screen);
    if (!screen)
        return;
    // This is the window without its frame, so it is the content that gets centred. In an area of
    // 1920x1040 at the origin, a 400x600 window goes to (759, 219).
    const QRect frame = window->geometry();
    window->setPosition(screen->availableGeometry().center()
                        - QPoint(frame.width() / 2, frame.height() / 2));
}

namespace {

// Shrinks the window until it fits the available area together with its frame, then moves a
// visible one fully inside. It never enlarges a window.
void fitFrameIntoAvailableArea(QWindow *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = window->frameMargins();
    const QSize room = area.size().shrunkBy(frame);
    // A frame larger than the area leaves a negative size, to which nothing can be fitted.
    if (!room.isValid())
        return;
    // Lowered before the resize, so that the minimum doesn't stand in the way of the smaller size.
    // In a 1280x720 area with a 30 pixel title bar, the room is 1280x690 and a 1000x800 window
    // becomes 1000x690.
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    const QSize size = window->size().boundedTo(room);
    if (size != window->size())
        window->resize(size);
    if (!window->isVisible())
        return;
    const QSize outer = size.grownBy(frame);
    const QPoint at = window->framePosition();
    // std::clamp needs its lower bound not to exceed the upper one. That holds because the size
    // was bounded by the room above, so the outer size can't exceed the area. A 1000 wide window
    // at x 400 in a 1280 wide area moves to 280.
    const QPoint inside(std::clamp(at.x(), area.left(), area.right() + 1 - outer.width()),
                        std::clamp(at.y(), area.top(), area.bottom() + 1 - outer.height()));
    if (inside != at)
        window->setFramePosition(inside);
}

} // namespace

void TrayPlacement::fitIntoAvailableArea(QQuickWindow *window)
{
    if (!window)
        return;
    // This pass limits the size before the first showing, when the frame's margins may still be
    // unknown. The pass after the first frame repeats the work with the real margins and can also
    // correct the position.
    fitFrameIntoAvailableArea(window);
    // The first frame is drawn once the window is mapped, framed and placed.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] { fitFrameIntoAvailableArea(window); }, Qt::SingleShotConnection);
}

// Chooses among three places: beside the tray icon if its geometry is known, the top right corner
// on GNOME, and the screen's centre otherwise.
void TrayPlacement::positionNotificationWindow(QQuickWindow *window, const QRect &trayIconGeometry)
{
    if (!window || !placesWindows())
        return;
    window->setScreen(currentScreen());
    if (trayIconGeometry.isValid()) {
        const ScreenFacts facts = currentScreenFacts(trayIconGeometry);
        window->setPosition(computeNotificationPosition(facts, window->width(), window->height(),
                                                        notificationSpacing, Default));
        return;
    }
    // The variable may hold a list such as "ubuntu:GNOME", hence the search within it. Spacing 0
    // puts the notice flush in the corner: with an area of 1920 pixels that starts at row 32, a
    // 300 wide notice goes to (1619, 32).
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"))) {
        const ScreenFacts facts = currentScreenFacts(trayIconGeometry);
        window->setPosition(
            computeNotificationPosition(facts, window->width(), window->height(), 0, TopRight));
        return;
    }
    positionWindowAtScreenCenter(window);
}

} // namespace ZAV
