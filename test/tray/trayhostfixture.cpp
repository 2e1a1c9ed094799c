/*
 * Gives tests the types and the counting tray host that the tray's QML asks for, and ways to load
 * a page, find items in it and click them. The engines of the process share one Systray object, so
 * its counters run on from one test to the next. registerTypes() has to run before an engine loads
 * QML that uses the module; after that, pageWindow() yields a window whose items findItem() can
 * pick out for click().
 */
#include "trayhostfixture.h"

#include "base/qmlmodule.h"
#include "testutils.h"
#include "tray/callstatechecker.h"
#include "tray/syncconflictsmodel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml>
#include <QtQuickTest/quicktest.h>

namespace TrayHostFixture {

Systray *Systray::instance()
{
    static Systray systray;
    return &systray;
}

void Systray::forceWindowInit(QQuickWindow *window)
{
    if (window)
        ++forcedInits;
}

void Systray::positionNotificationWindow(QQuickWindow *window)
{
    if (window)
        ++positionedNotices;
}

void Systray::destroyDialog(QQuickWindow *window)
{
    if (!window)
        return;
    ++destroyedDialogs;
    // destroy() gives up the native window at once, while the object itself goes when the event
    // loop gets to it, so a QML handler that made this call can still finish.
    window->destroy();
    window->deleteLater();
}

void registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // This also registers a singleton named Systray under the same module and version; it goes
    // first, the one below after it.
    TrayQmlFixture::registerTypes();
    using namespace ZAV::QmlModule;
    qmlRegisterType<ZAV::CallStateChecker>(uri, versionMajor, versionMinor, "CallStateChecker");
    qmlRegisterType<ZAV::SyncConflictsModel>(uri, versionMajor, versionMinor, "SyncConflictsModel");
    qmlRegisterUncreatableType<QAbstractItemModel>(uri, versionMajor, versionMinor,
                                                   "QAbstractItemModel",
                                                   QStringLiteral("QAbstractItemModel"));
    qRegisterMetaType<ZAV::ActivityList>("ActivityList");
    qmlRegisterSingletonType<Systray>(
        uri, versionMajor, versionMinor, "Systray", [](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *systray = Systray::instance();
            // The engine would otherwise own the object and delete it, but it is a static that
            // later engines use again.
            QJSEngine::setObjectOwnership(systray, QJSEngine::CppOwnership);
            return systray;
        });
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> found;
    // Breadth first: a root with children A and B, where A holds C, is visited as root, A, B, C.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *candidate = pending.takeFirst();
        if (candidate->objectName() == objectName)
            found.append(candidate);
        pending.append(candidate->childItems());
    }
    return found;
}

QQuickItem *findItem(QQuickItem *root, const QString &objectName,
                     const std::function<bool(QQuickItem *)> &accept)
{
    for (QQuickItem *candidate : itemsNamed(root, objectName)) {
        if (!accept || accept(candidate))
            return candidate;
    }
    return nullptr;
}

QQuickWindow *pageWindow(QQmlEngine *engine, const QUrl &page, const QVariantMap &properties,
                         const QSize &size)
{
    QQmlComponent component(engine);
    component.setData(R"qml(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    readonly property Item page: loader.item
    Loader {
        id: loader
        anchors.fill: parent
    }
    function load(url, properties) {
        loader.setSource(url, properties)
    }
}
)qml",
                      QUrl(QStringLiteral("qrc:/qml/src/gui/tray/TestPageWindow.qml")));
    QObject *object = component.create();
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qWarning() << component.errorString();
        delete object;
        return nullptr;
    }
    object->setParent(engine);
    window->resize(size);
    // The page goes in through setSource() so that its initial properties are there as it is
    // created; untyped QML parameters take QVariant arguments.
    QMetaObject::invokeMethod(window, "load", Q_ARG(QVariant, page),
                              Q_ARG(QVariant, QVariant(properties)));
    // A Loader is synchronous by default, so a null item here means a failed load, not a page
    // still on its way.
    if (!window->property("page").value<QObject *>()) {
        qWarning() << page << "did not load";
        delete window;
        return nullptr;
    }
    return window;
}

void click(QQuickItem *target)
{
    QVERIFY(target);
    QVERIFY(QQuickTest::qWaitForPolish(target->window(), TestUtils::roundTripWaitMs()));
    // Worked out anew at each use, as the item can move in between: an unscaled item of 100 x 40
    // at scene position (10, 20) gives (60, 40).
    const auto centre = [target] {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    };
    QTest::mouseMove(target->window(), centre());
    // The move lets events run, and what they bring (an answer, a row) may move the item:
    // once laid out again, the click goes where the item is then.
    QVERIFY(QQuickTest::qWaitForPolish(target->window(), TestUtils::roundTripWaitMs()));
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, centre());
}

} // namespace TrayHostFixture
