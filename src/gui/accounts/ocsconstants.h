#pragma once

#include <QString>

namespace ZAV {

// The share ids of the share list's rows that the client makes itself; the server never uses
// them.
inline const QString internalLinkShareId = QStringLiteral("__internalLinkShareId__");
inline const QString placeholderLinkShareId = QStringLiteral("__placeholderLinkShareId__");
inline const QString secureFileDropPlaceholderLinkShareId
    = QStringLiteral("__secureFileDropPlaceholderLinkShareId__");

// Server paths of the OCS API, relative to the account's server URL.
inline const QString sharesPath = QStringLiteral("ocs/v2.php/apps/files_sharing/api/v1/shares");
inline const QString notificationsPath
    = QStringLiteral("ocs/v2.php/apps/notifications/api/v2/notifications");

} // namespace ZAV
