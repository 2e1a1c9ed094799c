#include "trayhostfixture.h"

#include "callstatechecker.h"
#include "qmlmodule.h"
#include "sortedactivitylistmodel.h"
#include "syncconflictsmodel.h"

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
    window->destroy();
    window->deleteLater();
}

void registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    TrayQmlFixture::registerTypes();
    using namespace ZAV::QmlModule;
    qmlRegisterType<ZAV::SortedActivityListModel>(uri, versionMajor, versionMinor,
                                                  "SortedActivityListModel");
    qmlRegisterType<ZAV::CallStateChecker>(uri, versionMajor, versionMinor, "CallStateChecker");
    qmlRegisterType<ZAV::SyncConflictsModel>(uri, versionMajor, versionMinor, "SyncConflictsModel");
    qmlRegisterUncreatableType<QAbstractItemModel>(uri, versionMajor, versionMinor,
                                                   "QAbstractItemModel",
                                                   QStringLiteral("QAbstractItemModel"));
    qmlRegisterAnonymousType<ZAV::AccountState>(uri, versionMajor);
    qRegisterMetaType<ZAV::ActivityList>("ActivityList");
    qmlRegisterSingletonType<Systray>(
        uri, versionMajor, versionMinor, "Systray", [](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *systray = Systray::instance();
            QJSEngine::setObjectOwnership(systray, QJSEngine::CppOwnership);
            return systray;
        });
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> found;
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

void click(QQuickItem *target)
{
    QVERIFY(target);
    QVERIFY(QQuickTest::qWaitForPolish(target->window()));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseMove(target->window(), centre.toPoint());
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, centre.toPoint());
}

} // namespace TrayHostFixture
