#include "userstatusqmltypes.h"

#include "emoji.h"
#include "emojimodel.h"
#include "ocs/userstatus.h"
#include "qmlmodule.h"
#include "userstatusselectormodel.h"

#include <QtQml>

namespace ZAV {

void registerUserStatusQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<EmojiModel>(uri, versionMajor, versionMinor, "EmojiModel");
    qmlRegisterType<UserStatusSelectorModel>(uri, versionMajor, versionMinor,
                                             "UserStatusSelectorModel");
    qmlRegisterUncreatableMetaObject(UserStatus::staticMetaObject, uri, versionMajor, versionMinor,
                                     "UserStatus", QStringLiteral("Access to Status enum"));
    qRegisterMetaType<UserStatus>();
    qRegisterMetaType<QList<UserStatus>>();
    qRegisterMetaType<Emoji>();
}

} // namespace ZAV
