#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QColor>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class QMimeType;

namespace ZAV {

class DirectEditor;

// The kinds of change the server's push service announces.
enum class PushNotificationType {
    Files = 1,
    Activities = 2,
    Notifications = 4,
};
Q_DECLARE_FLAGS(PushNotificationTypes, PushNotificationType)
Q_DECLARE_OPERATORS_FOR_FLAGS(PushNotificationTypes)

// What the server says it supports: the capabilities object of its OCS answer, with one
// question per accessor. Missing or malformed values fall back to defaults; nothing here
// fails. A value is cheap to copy, and copies share the map and the editors.
class TAVRELSYNC_EXPORT Capabilities
{
public:
    explicit Capabilities(const QVariantMap &capabilities = QVariantMap());

    bool isValid() const;

    // Uploads.
    bool chunkingNg() const;
    bool chunkingParallelUploadDisabled() const;
    bool bulkUpload() const;
    QList<int> httpErrorCodesThatResetFailingChunkedUploads() const;
    bool uploadConflictFiles() const;

    // File names the server refuses.
    QString invalidFilenameRegex() const;
    QStringList blacklistedFiles() const;
    QStringList forbiddenFilenames() const;
    QStringList forbiddenFilenameBasenames() const;
    QStringList forbiddenFilenameCharacters() const;
    QStringList forbiddenFilenameExtensions() const;

    // File locking and links.
    bool filesLockAvailable() const;
    bool filesLockTypeAvailable() const;
    bool privateLinkPropertyAvailable() const;

    // Sharing.
    bool shareAPI() const;
    int shareDefaultPermissions() const;
    bool shareResharing() const;
    bool sharePublicLink() const;
    bool sharePublicLinkAllowUpload() const;
    bool sharePublicLinkSupportsUploadOnly() const;
    bool sharePublicLinkAskOptionalPassword() const;
    bool sharePublicLinkEnforcePassword() const;
    bool sharePublicLinkEnforceExpireDate() const;
    int sharePublicLinkExpireDateDays() const;
    bool shareInternalEnforceExpireDate() const;
    int shareInternalExpireDateDays() const;
    bool shareRemoteEnforceExpireDate() const;
    int shareRemoteExpireDateDays() const;
    bool sharePublicLinkMultiple() const;
    bool shareEmailPasswordEnabled() const;
    bool shareEmailPasswordEnforced() const;

    // End-to-end encryption.
    bool clientSideEncryptionAvailable() const;
    double clientSideEncryptionVersion() const;

    // Push, notifications, activities, user status.
    PushNotificationTypes availablePushNotifications() const;
    QUrl pushNotificationsWebSocketUrl() const;
    bool notificationsAvailable() const;
    bool hasActivities() const;
    bool userStatus() const;
    bool userStatusSupportsEmoji() const;

    // Server theming and support.
    QColor serverColor() const;
    QColor serverTextColor() const;
    bool serverHasValidSubscription() const;
    QString desktopEnterpriseChannel() const;

    // Apps on the server.
    bool groupFoldersAvailable() const;
    bool isClientStatusReportingEnabled() const;
    bool ncAssistantEnabled() const;

    // Checksums.
    QList<QByteArray> supportedChecksumTypes() const;
    QByteArray preferredUploadChecksumType() const;
    QByteArray uploadChecksumType() const;

    // Direct editing. The editors are not owned: whoever made them keeps them alive.
    void addDirectEditor(DirectEditor *directEditor);
    DirectEditor *getDirectEditorForMimetype(const QMimeType &mimeType) const;
    DirectEditor *getDirectEditorForOptionalMimetype(const QMimeType &mimeType) const;

private:
    QVariantMap serverThemingMap() const;
    QVariantMap map(const QString &key) const;

    QVariantMap _capabilities;
    QList<DirectEditor *> _directEditors;
};

} // namespace ZAV
