/*
 * Makes the user-status types known to QML and to the meta-type system; it has to run before QML
 * that uses these types is loaded.
 */
#include "userstatus/userstatusqmltypes.h"

#include "base/qmlmodule.h"
#include "ocs/userstatus.h"
#include "userstatus/emoji.h"
#include "userstatus/emojimodel.h"
#include "userstatus/userstatusselectormodel.h"

#include <QtQml>

namespace ZAV {

void registerUserStatusQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<EmojiModel>(uri, versionMajor, versionMinor, "EmojiModel");
    qmlRegisterType<UserStatusSelectorModel>(uri, versionMajor, versionMinor,
                                             "UserStatusSelectorModel");
    // Only the enum names are exposed; QML that tries to create a UserStatus gets this text as the
    // error.
    qmlRegisterUncreatableMetaObject(UserStatus::staticMetaObject, uri, versionMajor, versionMinor,
                                     "UserStatus", QStringLiteral("Access to Status enum"));
    qRegisterMetaType<UserStatus>();
    qRegisterMetaType<QList<UserStatus>>();
    qRegisterMetaType<Emoji>();
}

} // namespace ZAV
