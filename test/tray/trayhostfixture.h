#pragma once

#include "trayqmlfixture.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// What the call notice and the conflicts dialog need of the program around them, in a test: the
// native types they create registered in the program's QML module and a stand-in of the tray
// host singleton that records what its windows ask; and the finding and clicking of items that
// the tests of the tray's QML share.
namespace TrayHostFixture {

// The calls QML makes on the tray host; destroyDialog really destroys the window, as the host's.
class Systray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool useNormalWindow MEMBER useNormalWindow CONSTANT)

public:
    static Systray *instance();

    bool useNormalWindow = false;
    QStringList sharedPaths;
    int forcedInits = 0;
    int positionedNotices = 0;
    int destroyedDialogs = 0;

public slots:
    void forceWindowInit(QQuickWindow *window);
    void positionNotificationWindow(QQuickWindow *window);
    void destroyDialog(QQuickWindow *window);
    void presentShareViewInTray(const QString &localPath) { sharedPaths.append(localPath); }
};

// Registers the module's types once per process (with those of TrayQmlFixture).
void registerTypes();

// Every item of that object name at or below the root (delegates included), in the order found;
// the first of them that the check accepts.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &objectName);
QQuickItem *findItem(QQuickItem *root, const QString &objectName,
                     const std::function<bool(QQuickItem *)> &accept = {});

// A window of the test's own showing the QML file (a page that the program puts into a drawer
// of the tray window) with the initial properties, the page filling it; not shown yet. The
// page is the window's property "page". Null (with a warning) when it does not load; the
// window belongs to the engine.
QQuickWindow *pageWindow(QQmlEngine *engine, const QUrl &page, const QVariantMap &properties,
                         const QSize &size);

// A person's click in the middle of the item, the pointer moved there first, once the window
// has laid its items out; the click goes where the item is after the move.
void click(QQuickItem *target);

} // namespace TrayHostFixture
