/*
 * Builds and checks the versioned JSON messages exchanged with the shell extensions: encodeMessage
 * stamps outgoing ones with the version that validateProtocolVersion demands of incoming ones.
 */
#include "socketapi/shellextensionutils.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ZAV {

Q_LOGGING_CATEGORY(lcShellExtensionUtils, "brennicdrive.gui.shellextensionutils", QtInfoMsg)

namespace VfsShellExtensions::Protocol {

QString serverName(const QString &appName)
{
    return appName + QStringLiteral(":VfsShellExtensionsServer");
}

QString defaultServerName()
{
    return serverName(QStringLiteral("Tavrel"));
}

QByteArray encodeMessage(const QVariantMap &message)
{
    // Works on a copy, so the caller's map stays as it was; insert replaces a version the caller
    // had set.
    QVariantMap copy = message;
    copy.insert(QLatin1String(versionKey), QLatin1String(version));
    return QJsonDocument(QJsonObject::fromVariantMap(copy)).toJson(QJsonDocument::Compact);
}

bool validateProtocolVersion(const QVariantMap &message)
{
    const QVariant received = message.value(QLatin1String(versionKey));
    // The type counts too: the string "2.0" passes, while the number 2.0 or a missing key fails.
    const bool valid
        = received.typeId() == QMetaType::QString && received.toString() == QLatin1String(version);
    if (!valid)
        qCWarning(lcShellExtensionUtils)
            << "Invalid shell extensions IPC protocol: " << received << " vs " << version;
    return valid;
}

} // namespace VfsShellExtensions::Protocol

} // namespace ZAV
