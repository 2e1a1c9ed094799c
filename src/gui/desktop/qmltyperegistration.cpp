/*
 * Makes the program's C++ classes known to QML under one module name and version. Models and
 * helpers that QML creates itself are registered as plain types, others only so that QML can name
 * them or hold them, and process-wide objects as singletons. The singletons are looked up by
 * callbacks when an engine first uses them, so registering can come before the tray's hooks are
 * set.
 */
#include "desktop/qmltyperegistration.h"

#include "accounts/accountstate.h"
#include "base/qmlmodule.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "filedetails/filedetailsqmltypes.h"
#include "filedetails/shareqmltypes.h"
#include "tray/activity.h"
#include "tray/activitylistmodel.h"
#include "tray/callstatechecker.h"
#include "tray/sortedactivitylistmodel.h"
#include "tray/syncconflictsmodel.h"
#include "tray/syncstatussummary.h"
#include "tray/talknotificationdata.h"
#include "tray/unifiedsearchresultslistmodel.h"
#include "tray/userappsmodel.h"
#include "tray/usermodel.h"
#include "tray/wheelhandler.h"
#include "userstatus/userstatusqmltypes.h"

#include <QAbstractItemModel>
#include <QtQml>

namespace ZAV {

namespace {

// A process-wide object as a QML singleton: the engine uses it and never owns it.
template<typename T>
void registerSingleton(const char *name, std::function<QObject *()> object)
{
    using namespace QmlModule;
    // The callback runs once per engine, at the first use of the name. An engine deletes the
    // singletons it owns when it goes, so without CppOwnership the end of one engine would take
    // away an object that C++ code and other engines still use.
    qmlRegisterSingletonType<T>(
        uri, versionMajor, versionMinor, name, [object](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *instance = object();
            if (instance)
                QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
            return instance;
        });
}

} // namespace

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the registrations, so that a nested call returns as well.
    registered = true;
    using namespace QmlModule;

    qmlRegisterType<ActivityListModel>(uri, versionMajor, versionMinor, "ActivityListModel");
    qmlRegisterType<SortedActivityListModel>(uri, versionMajor, versionMinor,
                                             "SortedActivityListModel");
    qmlRegisterType<CallStateChecker>(uri, versionMajor, versionMinor, "CallStateChecker");
    qmlRegisterType<SyncConflictsModel>(uri, versionMajor, versionMinor, "SyncConflictsModel");
    // Without a QML name: QML can hold an AccountState in a property but cannot create one.
    qmlRegisterAnonymousType<AccountState>(uri, versionMajor);
    qmlRegisterType<SyncStatusSummary>(uri, versionMajor, versionMinor, "SyncStatusSummary");
    qmlRegisterType<WheelHandler>(uri, versionMajor, versionMinor, "WheelHandler");
    registerFileDetailsQmlTypes();
    registerUserStatusQmlTypes();

    // QML can name these types, for instance to reach their enums, but not create them; the last
    // string is the error it reports on such an attempt.
    qmlRegisterUncreatableType<QAbstractItemModel>(uri, versionMajor, versionMinor,
                                                   "QAbstractItemModel",
                                                   QStringLiteral("QAbstractItemModel"));
    qmlRegisterUncreatableMetaObject(Activity::staticMetaObject, uri, versionMajor, versionMinor,
                                     "Activity", QStringLiteral("Activity"));
    qmlRegisterUncreatableMetaObject(TalkNotificationData::staticMetaObject, uri, versionMajor,
                                     versionMinor, "TalkNotificationData",
                                     QStringLiteral("TalkNotificationData"));
    qmlRegisterUncreatableType<UnifiedSearchResultsListModel>(
        uri, versionMajor, versionMinor, "UnifiedSearchResultsListModel",
        QStringLiteral("UnifiedSearchResultsListModel"));

    // These names let the meta-object system find the types at run time, as queued signal
    // arguments and string-based connections need.
    qRegisterMetaType<ActivityListModel *>("ActivityListModel*");
    qRegisterMetaType<UnifiedSearchResultsListModel *>("UnifiedSearchResultsListModel*");
    qRegisterMetaType<ActivityList>("ActivityList");

    // The account list and the apps of the current user come through the tray's hooks, which
    // are read when QML first uses them; before any are plugged in, the program's own lists
    // serve (an engine never gets a null singleton, which it would refuse for good).
    registerSingleton<QObject>("UserModel", []() -> QObject * {
        QObject *model = Systray::instance()->userModelHooks().userModel;
        return model ? model : UserModel::instance();
    });
    registerSingleton<QObject>("UserAppsModel", []() -> QObject * {
        QObject *model = Systray::instance()->userModelHooks().userAppsModel;
        return model ? model : UserAppsModel::instance();
    });
    // Registered under their own classes, so QML also sees the enums these declare.
    registerSingleton<Theme>("Theme", [] { return Theme::instance(); });
    registerSingleton<Systray>("Systray", [] { return Systray::instance(); });

    registerShareQmlTypes();
}

} // namespace ZAV
