#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcShellExtensionUtils)

// The wire format between the desktop program and the file manager's handlers of custom
// states and thumbnails: one JSON object each way per connection, each carrying the
// protocol's version.
namespace VfsShellExtensions::Protocol {

inline constexpr char version[] = "2.0";
inline constexpr char versionKey[] = "version";
inline constexpr char thumbnailProviderRequestKey[] = "thumbnailProviderRequest";
inline constexpr char customStateProviderRequestKey[] = "customStateProviderRequest";
inline constexpr char filePathKey[] = "filePath";
inline constexpr char fileSizeKey[] = "fileSize";
inline constexpr char customStateDataKey[] = "customStateData";
inline constexpr char customStateStatesKey[] = "states";
inline constexpr char thumbnailDataKey[] = "thumbnailData";

// The server's name for the application word: the word and ":VfsShellExtensionsServer".
QString serverName(const QString &appName);
// For the fixed application word "Tavrel", whatever the display name.
QString defaultServerName();

// The message with the protocol version set, as compact JSON.
QByteArray encodeMessage(const QVariantMap &message);
// Whether the message carries this protocol's version; logs a warning when not.
bool validateProtocolVersion(const QVariantMap &message);

} // namespace VfsShellExtensions::Protocol

} // namespace ZAV
