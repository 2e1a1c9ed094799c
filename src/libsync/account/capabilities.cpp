/*
 * Answers questions about what the server supports by reading a nested map of variants handed over
 * at construction. The answers are worked out at call time by following dotted key paths, so
 * nothing has to be loaded or refreshed first. A missing or oddly shaped entry becomes an invalid
 * variant, which converts to false, 0 or an empty value; where absence has to mean something else,
 * the method tests for the key before reading it. A few answers can be overridden by environment
 * variables. Direct editors are kept apart from the map: they are registered one by one and
 * searched in that order.
 */
#include "account/capabilities.h"

#include "account/directeditor.h"
#include "config/configfile.h"

#include <QLoggingCategory>
#include <QMimeType>
#include <QVersionNumber>

namespace ZAV {

// The default threshold is info, so debug messages of this category stay silent unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcServerCapabilities, "brennicdrive.sync.server.capabilities", QtInfoMsg)

namespace {

// The value at a path of keys joined by '.', below the given map; invalid when any step is
// missing or not an object.
QVariant valueAt(const QVariantMap &root, QStringView path)
{
    // Wrapping the root in a variant lets the loop treat it like any deeper level. For
    // "files.locking" the first round looks up "files" in the root, the second looks up "locking"
    // in what was found.
    QVariant current = QVariant::fromValue(root);
    for (const QStringView key : path.split(QLatin1Char('.'))) {
        // A variant that holds no map converts to an empty one, so a path leading through a string
        // or number ends in the not-found return below. The map also needs its own variable: the
        // iterator points into it and is still read when current is overwritten.
        const QVariantMap map = current.toMap();
        const auto it = map.constFind(key.toString());
        if (it == map.constEnd())
            return QVariant();
        current = *it;
    }
    return current;
}

// Tells a key that is present with a false or empty value from one that is missing. After
// conversion with toBool() or toString() the two look the same, so methods whose default is not
// false or empty ask here first.
bool containsPath(const QVariantMap &root, QStringView path)
{
    const qsizetype lastDot = path.lastIndexOf(QLatin1Char('.'));
    // For "files_sharing.public" the last dot is at 13, so the parent is the map under
    // "files_sharing" and the key is "public". Without a dot lastDot is -1: the parent is the
    // root, and mid(0) below yields the whole path.
    const QVariantMap parent = lastDot < 0 ? root : valueAt(root, path.left(lastDot)).toMap();
    return parent.contains(path.mid(lastDot + 1).toString());
}

// Version texts of the server are compared as bytes: "1.1", "2" and "10" count as at least
// "1.0", while "0.9", "1" and "" do not.
bool isAtLeastOnePointZero(const QVariant &value)
{
    // A missing entry arrives as an invalid variant and becomes an empty byte array, so features
    // tested this way are off unless the server announces them.
    return value.toByteArray() >= QByteArrayLiteral("1.0");
}

} // namespace

Capabilities::Capabilities(const QVariantMap &capabilities)
    : _capabilities(capabilities)
{ }

QVariantMap Capabilities::map(const QString &key) const
{
    // Looks up one top-level key and does not split it at dots. A missing key gives an empty map.
    return _capabilities.value(key).toMap();
}

bool Capabilities::isValid() const
{
    return !_capabilities.isEmpty();
}

// --- uploads --------------------------------------------------------------------------------

bool Capabilities::chunkingNg() const
{
    // Read once, at the first call; changing the variable later has no effect in the running
    // process. Values other than "0" and "1" leave the decision to the server.
    static const QByteArray chunkingNgEnv = qgetenv("TESSEL_CHUNKING_NG");
    if (chunkingNgEnv == "0")
        return false;
    if (chunkingNgEnv == "1")
        return true;
    return isAtLeastOnePointZero(valueAt(_capabilities, u"dav.chunking"));
}

bool Capabilities::chunkingParallelUploadDisabled() const
{
    // The flag is a negative one: a server that does not mention it leaves parallel chunk uploads
    // enabled.
    return valueAt(_capabilities, u"dav.chunkingParallelUploadDisabled").toBool();
}

bool Capabilities::bulkUpload() const
{
    return isAtLeastOnePointZero(valueAt(_capabilities, u"dav.bulkupload"));
}

QList<int> Capabilities::httpErrorCodesThatResetFailingChunkedUploads() const
{
    QList<int> list;
    const QVariantList codes
        = valueAt(_capabilities, u"dav.httpErrorCodesThatResetFailingChunkedUploads").toList();
    // An entry that is not a number is kept as 0 rather than dropped, and a missing key gives an
    // empty list.
    for (const QVariant &code : codes)
        list.append(code.toInt());
    return list;
}

bool Capabilities::uploadConflictFiles() const
{
    static const QByteArray envValue = qgetenv("TESSEL_UPLOAD_CONFLICT_FILES");
    // An empty variable counts as unset and leaves the decision to the server. A set one is read
    // as a number, so "1" gives true, while "0" and a word such as "yes" both give false. These
    // statics depend on envValue and must stay below it.
    static const bool envIsSet = !envValue.isEmpty();
    static const int envInt = envValue.toInt();
    if (envIsSet)
        return envInt != 0;
    return _capabilities.value(QStringLiteral("uploadConflictFiles")).toBool();
}

// --- file names -----------------------------------------------------------------------------

QString Capabilities::invalidFilenameRegex() const
{
    return valueAt(_capabilities, u"dav.invalidFilenameRegex").toString();
}

QStringList Capabilities::blacklistedFiles() const
{
    return valueAt(_capabilities, u"files.blacklisted_files").toStringList();
}

QStringList Capabilities::forbiddenFilenames() const
{
    return valueAt(_capabilities, u"files.forbidden_filenames").toStringList();
}

QStringList Capabilities::forbiddenFilenameBasenames() const
{
    return valueAt(_capabilities, u"files.forbidden_filename_basenames").toStringList();
}

QStringList Capabilities::forbiddenFilenameCharacters() const
{
    return valueAt(_capabilities, u"files.forbidden_filename_characters").toStringList();
}

QStringList Capabilities::forbiddenFilenameExtensions() const
{
    return valueAt(_capabilities, u"files.forbidden_filename_extensions").toStringList();
}

// --- locking and links ----------------------------------------------------------------------

bool Capabilities::filesLockAvailable() const
{
    return isAtLeastOnePointZero(valueAt(_capabilities, u"files.locking"));
}

bool Capabilities::filesLockTypeAvailable() const
{
    return isAtLeastOnePointZero(valueAt(_capabilities, u"files.api-feature-lock-type"));
}

bool Capabilities::privateLinkPropertyAvailable() const
{
    return valueAt(_capabilities, u"files.privateLinks").toBool();
}

// --- sharing --------------------------------------------------------------------------------

bool Capabilities::shareAPI() const
{
    // Servers from before the switch existed always had sharing.
    if (!containsPath(_capabilities, u"files_sharing.api_enabled"))
        return true;
    // Reached only when the key exists, so a value of false, or one that does not convert to true,
    // switches sharing off.
    return valueAt(_capabilities, u"files_sharing.api_enabled").toBool();
}

int Capabilities::shareDefaultPermissions() const
{
    return valueAt(_capabilities, u"files_sharing.default_permissions").toInt();
}

bool Capabilities::shareResharing() const
{
    return valueAt(_capabilities, u"files_sharing.resharing").toBool();
}

bool Capabilities::sharePublicLink() const
{
    if (!containsPath(_capabilities, u"files_sharing.public"))
        return true;
    // Once the server sends a public section, both switches must be on. An empty section gives
    // false, because "enabled" is then missing, whereas no section at all took the default above.
    return shareAPI() && valueAt(_capabilities, u"files_sharing.public.enabled").toBool();
}

bool Capabilities::sharePublicLinkAllowUpload() const
{
    return valueAt(_capabilities, u"files_sharing.public.upload").toBool();
}

bool Capabilities::sharePublicLinkSupportsUploadOnly() const
{
    return valueAt(_capabilities, u"files_sharing.public.supports_upload_only").toBool();
}

bool Capabilities::sharePublicLinkAskOptionalPassword() const
{
    return valueAt(_capabilities, u"files_sharing.public.password.askForOptionalPassword").toBool();
}

bool Capabilities::sharePublicLinkEnforcePassword() const
{
    return valueAt(_capabilities, u"files_sharing.public.password.enforced").toBool();
}

bool Capabilities::sharePublicLinkEnforceExpireDate() const
{
    return valueAt(_capabilities, u"files_sharing.public.expire_date.enforced").toBool();
}

int Capabilities::sharePublicLinkExpireDateDays() const
{
    // 0 also stands for a missing entry, and the enforced flag is not consulted here; callers have
    // to combine the two themselves.
    return valueAt(_capabilities, u"files_sharing.public.expire_date.days").toInt();
}

bool Capabilities::shareInternalEnforceExpireDate() const
{
    // The limits for internal and remote shares are stored inside the public section too. A server
    // that omits this section therefore reports them as not enforced, with 0 days.
    return valueAt(_capabilities, u"files_sharing.public.expire_date_internal.enforced").toBool();
}

int Capabilities::shareInternalExpireDateDays() const
{
    return valueAt(_capabilities, u"files_sharing.public.expire_date_internal.days").toInt();
}

bool Capabilities::shareRemoteEnforceExpireDate() const
{
    return valueAt(_capabilities, u"files_sharing.public.expire_date_remote.enforced").toBool();
}

int Capabilities::shareRemoteExpireDateDays() const
{
    return valueAt(_capabilities, u"files_sharing.public.expire_date_remote.days").toInt();
}

bool Capabilities::sharePublicLinkMultiple() const
{
    return valueAt(_capabilities, u"files_sharing.public.multiple").toBool();
}

bool Capabilities::shareEmailPasswordEnabled() const
{
    return valueAt(_capabilities, u"files_sharing.sharebymail.password.enabled").toBool();
}

bool Capabilities::shareEmailPasswordEnforced() const
{
    return valueAt(_capabilities, u"files_sharing.sharebymail.password.enforced").toBool();
}

// --- end-to-end encryption ------------------------------------------------------------------

bool Capabilities::clientSideEncryptionAvailable() const
{
    // Walks the section by hand instead of using valueAt, because a missing "enabled" and a
    // missing "api-version" need different defaults.
    const auto it = _capabilities.constFind(QStringLiteral("end-to-end-encryption"));
    if (it == _capabilities.constEnd())
        return false;
    const QVariantMap e2e = it->toMap();
    if (!e2e.value(QStringLiteral("enabled"), false).toBool())
        return false;

    // An enabled section without a version is taken as "1.0". Only the first two parts are
    // examined below, so "1.2.3" is judged as 1.2.
    const QByteArray version
        = e2e.value(QStringLiteral("api-version"), QStringLiteral("1.0")).toByteArray();
    const QList<QByteArray> parts = version.split('.');

    bool ok = false;
    // An empty version text splits into one empty part, which fails to parse and leaves ok false.
    const int major = parts.isEmpty() ? 0 : parts.at(0).toInt(&ok);
    if (!ok) {
        qCWarning(lcServerCapabilities)
            << "Didn't understand version scheme (major), E2EE disabled" << version;
        return false;
    }
    // Without this reset the success of the major part would carry over when there is no minor
    // part. As it is, "1.0" passes while a bare "1" is refused.
    ok = false;
    const int minor = parts.size() < 2 ? 0 : parts.at(1).toInt(&ok);
    if (!ok) {
        qCWarning(lcServerCapabilities)
            << "Didn't understand version scheme (minor), E2EE disabled" << version;
        return false;
    }
    // Sets a lower bound only: "0.9" is refused for its major part 0, while "2.0" is accepted.
    if (major < 1 || minor < 0) {
        qCInfo(lcServerCapabilities) << "Incompatible E2EE API version:" << version;
        return false;
    }
    return true;
}

double Capabilities::clientSideEncryptionVersion() const
{
    // A missing section yields 1.0 and a disabled one 0.0, so the number alone does not tell
    // whether encryption can be used; clientSideEncryptionAvailable() does.
    const auto it = _capabilities.constFind(QStringLiteral("end-to-end-encryption"));
    if (it == _capabilities.constEnd())
        return 1.0;
    const QVariantMap e2e = it->toMap();
    if (!e2e.value(QStringLiteral("enabled"), false).toBool())
        return 0.0;
    return e2e.value(QStringLiteral("api-version"), QStringLiteral("1.0")).toDouble();
}

// --- push, notifications, activities, user status -------------------------------------------

PushNotificationTypes Capabilities::availablePushNotifications() const
{
    // Starts with no flags and adds one for each name it knows; other names are ignored. An
    // announced list of "files" and "activities" gives those two flags combined.
    PushNotificationTypes types;
    if (!_capabilities.contains(QStringLiteral("notify_push")))
        return types;

    const QStringList announced = valueAt(_capabilities, u"notify_push.type").toStringList();
    if (announced.contains(QStringLiteral("files")))
        types |= PushNotificationType::Files;
    if (announced.contains(QStringLiteral("activities")))
        types |= PushNotificationType::Activities;
    if (announced.contains(QStringLiteral("notifications")))
        types |= PushNotificationType::Notifications;
    return types;
}

QUrl Capabilities::pushNotificationsWebSocketUrl() const
{
    return QUrl(valueAt(_capabilities, u"notify_push.endpoints.websocket").toString());
}

bool Capabilities::notificationsAvailable() const
{
    // The presence of the "ocs-endpoints" key decides, whatever its value is.
    return _capabilities.contains(QStringLiteral("notifications"))
        && map(QStringLiteral("notifications")).contains(QStringLiteral("ocs-endpoints"));
}

bool Capabilities::hasActivities() const
{
    return _capabilities.contains(QStringLiteral("activity"));
}

bool Capabilities::userStatus() const
{
    if (!_capabilities.contains(QStringLiteral("user_status")))
        return false;
    return valueAt(_capabilities, u"user_status.enabled").toBool();
}

bool Capabilities::userStatusSupportsEmoji() const
{
    // Emoji support counts only while user status itself is enabled, even if the server announces
    // it separately.
    if (!userStatus())
        return false;
    return valueAt(_capabilities, u"user_status.supports_emoji").toBool();
}

// --- theming and support --------------------------------------------------------------------

QVariantMap Capabilities::serverThemingMap() const
{
    return map(QStringLiteral("theming"));
}

QColor Capabilities::serverColor() const
{
    const QVariantMap theming = serverThemingMap();
    const auto it = theming.constFind(QStringLiteral("color"));
    if (it == theming.constEnd())
        return QColor();
    // A text that is no colour gives an invalid QColor, just like a missing entry, so one
    // isValid() check covers both cases.
    return QColor::fromString(it->toString());
}

QColor Capabilities::serverTextColor() const
{
    const QVariantMap theming = serverThemingMap();
    const auto it = theming.constFind(QStringLiteral("color-text"));
    if (it == theming.constEnd())
        return QColor();
    return QColor::fromString(it->toString());
}

bool Capabilities::serverHasValidSubscription() const
{
    return valueAt(_capabilities, u"support.hasValidSubscription").toBool();
}

QString Capabilities::desktopEnterpriseChannel() const
{
    // The configured default applies only when the key is missing. A key with an empty text is
    // returned as that empty text.
    if (!containsPath(_capabilities, u"support.desktopEnterpriseChannel"))
        return ConfigFile().defaultUpdateChannel();
    return valueAt(_capabilities, u"support.desktopEnterpriseChannel").toString();
}

// --- apps -----------------------------------------------------------------------------------

bool Capabilities::groupFoldersAvailable() const
{
    return valueAt(_capabilities, u"groupfolders.hasGroupFolders").toBool();
}

bool Capabilities::isClientStatusReportingEnabled() const
{
    if (!containsPath(_capabilities, u"security_guard.diagnostics"))
        return false;
    return valueAt(_capabilities, u"security_guard.diagnostics").toBool();
}

bool Capabilities::ncAssistantEnabled() const
{
    if (!_capabilities.contains(QStringLiteral("assistant"))
        || !valueAt(_capabilities, u"assistant.enabled").toBool()) {
        return false;
    }

    // An unparsable text gives the null version, which is older than any other.
    const QVersionNumber version
        = QVersionNumber::fromString(valueAt(_capabilities, u"assistant.version").toString());
    // Compares number by number, not as text: 1.0.10 is newer than 1.0.9, while "1.0" is older. A
    // suffix is ignored by the parser, so "1.0.9-beta" passes.
    if (version >= QVersionNumber(1, 0, 9))
        return true;

    qCInfo(lcServerCapabilities)
        << "The HX Assistant app only provides a direct link starting at 1.0.9.";
    return false;
}

// --- checksums ------------------------------------------------------------------------------

QList<QByteArray> Capabilities::supportedChecksumTypes() const
{
    QList<QByteArray> list;
    const QVariantList types = valueAt(_capabilities, u"checksums.supportedTypes").toList();
    for (const QVariant &type : types)
        list.append(type.toByteArray());
    return list;
}

QByteArray Capabilities::preferredUploadChecksumType() const
{
    // Later sources replace earlier ones: the built-in default, then the server's preference, then
    // the environment. A server key with an empty text still replaces the default, which is how
    // the result can become empty.
    QString type = QStringLiteral("SHA1");
    if (containsPath(_capabilities, u"checksums.preferredUploadType"))
        type = valueAt(_capabilities, u"checksums.preferredUploadType").toString();
    // Read at every call, unlike the other overrides.
    if (qEnvironmentVariableIsSet("TESSEL_CONTENT_CHECKSUM_TYPE"))
        type = qEnvironmentVariable("TESSEL_CONTENT_CHECKSUM_TYPE");
    return type.toUtf8();
}

QByteArray Capabilities::uploadChecksumType() const
{
    // Because the preference falls back to "SHA1", the supported list matters only when the
    // preference was explicitly set to an empty text. With an empty preference and supported types
    // "MD5" and "SHA1", the result is "MD5"; with no supported types either, it is empty.
    const QByteArray preferred = preferredUploadChecksumType();
    if (!preferred.isEmpty())
        return preferred;
    const QList<QByteArray> supported = supportedChecksumTypes();
    if (!supported.isEmpty())
        return supported.first();
    return QByteArray();
}

// --- direct editing -------------------------------------------------------------------------

void Capabilities::addDirectEditor(DirectEditor *directEditor)
{
    // Null is dropped here because the searches below call each editor without checking it.
    // Duplicates are not filtered.
    if (directEditor)
        _directEditors.append(directEditor);
}

DirectEditor *Capabilities::getDirectEditorForMimetype(const QMimeType &mimeType) const
{
    // The first registered match wins, so the order of registration sets the priority between
    // editors for the same type.
    for (DirectEditor *editor : _directEditors) {
        if (editor->hasMimetype(mimeType))
            return editor;
    }
    return nullptr;
}

DirectEditor *Capabilities::getDirectEditorForOptionalMimetype(const QMimeType &mimeType) const
{
    // Runs over the same list but asks for optional types, so a caller can tell a regular match
    // from an optional one. It does not fall back to the regular types.
    for (DirectEditor *editor : _directEditors) {
        if (editor->hasOptionalMimetype(mimeType))
            return editor;
    }
    return nullptr;
}

} // namespace ZAV
