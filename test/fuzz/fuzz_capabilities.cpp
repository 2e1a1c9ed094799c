// The server's capabilities: the object of the OCS answer (or the whole answer), read through
// every question the client asks of it.
#include "fuzzsupport.h"

#include "account/capabilities.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

namespace {

// Finds the object that holds the capabilities and turns it into the map that Capabilities is
// built from. Both shapes of input lead to the same map:
// {"ocs":{"data":{"capabilities":{"files":{}}}}} and a bare {"files":{}} each give a map with the
// one key "files".
QVariantMap capabilitiesOf(const QJsonObject &object)
{
    // A level that is absent or of another type reads as an empty object, so the chain needs no
    // checks of its own and ends in an undefined value.
    const QJsonValue inAnswer = object.value(QLatin1String("ocs"))
                                    .toObject()
                                    .value(QLatin1String("data"))
                                    .toObject()
                                    .value(QLatin1String("capabilities"));
    // The type decides, not the content: "capabilities":{} gives an empty map, while
    // "capabilities":5 falls back to the whole document.
    return (inAnswer.isObject() ? inAnswer.toObject() : object).toVariantMap();
}

} // namespace

// The answers are thrown away and nothing is compared, so an input counts as a failure only when
// parsing or one of the getters crashes or trips a check built into the program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);
    // Bytes that are not JSON, or JSON whose top level is an array, give an empty object here; the
    // getters then run on an empty map, which covers their defaults.
    const Capabilities c(capabilitiesOf(QJsonDocument::fromJson(body).object()));

    (void)c.isValid();
    (void)c.chunkingNg();
    (void)c.chunkingParallelUploadDisabled();
    (void)c.bulkUpload();
    (void)c.httpErrorCodesThatResetFailingChunkedUploads();
    (void)c.uploadConflictFiles();
    (void)c.invalidFilenameRegex();
    (void)c.blacklistedFiles();
    (void)c.forbiddenFilenames();
    (void)c.forbiddenFilenameBasenames();
    (void)c.forbiddenFilenameCharacters();
    (void)c.forbiddenFilenameExtensions();
    (void)c.filesLockAvailable();
    (void)c.filesLockTypeAvailable();
    (void)c.privateLinkPropertyAvailable();
    (void)c.shareAPI();
    (void)c.shareDefaultPermissions();
    (void)c.shareResharing();
    (void)c.sharePublicLink();
    (void)c.sharePublicLinkAllowUpload();
    (void)c.sharePublicLinkSupportsUploadOnly();
    (void)c.sharePublicLinkAskOptionalPassword();
    (void)c.sharePublicLinkEnforcePassword();
    (void)c.sharePublicLinkEnforceExpireDate();
    (void)c.sharePublicLinkExpireDateDays();
    (void)c.shareInternalEnforceExpireDate();
    (void)c.shareInternalExpireDateDays();
    (void)c.shareRemoteEnforceExpireDate();
    (void)c.shareRemoteExpireDateDays();
    (void)c.sharePublicLinkMultiple();
    (void)c.shareEmailPasswordEnabled();
    (void)c.shareEmailPasswordEnforced();
    (void)c.clientSideEncryptionAvailable();
    (void)c.clientSideEncryptionVersion();
    (void)c.availablePushNotifications();
    (void)c.pushNotificationsWebSocketUrl();
    (void)c.notificationsAvailable();
    (void)c.hasActivities();
    (void)c.userStatus();
    (void)c.userStatusSupportsEmoji();
    (void)c.serverColor();
    (void)c.serverTextColor();
    (void)c.serverHasValidSubscription();
    (void)c.desktopEnterpriseChannel();
    (void)c.groupFoldersAvailable();
    (void)c.isClientStatusReportingEnabled();
    (void)c.ncAssistantEnabled();
    (void)c.supportedChecksumTypes();
    (void)c.preferredUploadChecksumType();
    (void)c.uploadChecksumType();
    return 0;
}
