#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

// The vocabulary of the Cloud Files stand-in (cloudfiles.h): the states, flags and records
// that pass between a sync-root provider and the system. The numbers of the pin and in-sync
// states and of the attribute bits are the ones providers store and compare; the rest are
// ours.
namespace ZAV::Platform {

// Status of a call: 0, an errno value, or one of these.
enum CloudFilesError : qint32 {
    CloudNotUnderSyncRoot = 0x10001,
    CloudNotAPlaceholder,
    CloudAlreadyPlaceholder,
    CloudSyncRootNested,
    CloudSyncRootNotRegistered,
    CloudSyncRootAlreadyRegistered,
    CloudProviderNotConnected,
    CloudProviderAlreadyConnected,
    CloudTransferUnknown,
    CloudTransferMisaligned,
    CloudTransferOutOfRange,
    CloudTransferTimedOut,
    CloudFileNotHydrated,
    CloudFetchUnsuccessful,
    CloudFetchRefused,
    CloudFetchServerUnreachable,
};

// The completion status a provider passes with a failed transfer.
constexpr qint32 cloudStatusUnsuccessful = qint32(0xC0000001);
// ... and the one it passes when it could not reach its server for the content.
constexpr qint32 cloudStatusNetworkUnavailable = qint32(0xC000CF07);

enum class CloudPinState : quint32 {
    Unspecified = 0,
    Pinned = 1,
    Unpinned = 2,
    Excluded = 3,
    Inherit = 4,
};

enum class CloudInSyncState : quint32 {
    NotInSync = 0,
    InSync = 1,
};

// How a pin state applies to a folder's contents.
enum class CloudSetPinFlag : quint32 {
    None = 0, // the item only
    Recurse = 1, // the item and everything below it
    RecurseOnly = 2, // only what is below it
};

// Placeholder creation.
enum CloudCreateFlag : quint32 {
    CloudCreateNone = 0,
    CloudCreateDisableOnDemandPopulation = 1,
    CloudCreateMarkInSync = 2,
};

// Conversion of an existing file.
enum CloudConvertFlag : quint32 {
    CloudConvertNone = 0,
    CloudConvertMarkInSync = 1,
    CloudConvertDehydrate = 2,
};

// Update of a placeholder.
enum CloudUpdateFlag : quint32 {
    CloudUpdateNone = 0,
    CloudUpdateMarkInSync = 1,
    CloudUpdateDehydrate = 2,
};

enum CloudRegisterFlag : quint32 {
    CloudRegisterNone = 0,
    CloudRegisterUpdate = 1,
};

enum CloudConnectFlag : quint32 {
    CloudConnectNone = 0,
    CloudConnectRequireProcessInfo = 2,
    CloudConnectRequireFullFilePath = 4,
};

// The attribute word of a file as the file API reports it, and the tag of placeholders.
enum CloudFileAttribute : quint32 {
    CloudAttributeDirectory = 0x10,
    CloudAttributeNormal = 0x80,
    CloudAttributeSparse = 0x200,
    CloudAttributeReparsePoint = 0x400,
    CloudAttributePinned = 0x80000,
    CloudAttributeUnpinned = 0x100000,
};
constexpr quint32 cloudInvalidAttributes = 0xFFFFFFFF;
// Every placeholder carries this reparse tag; bits 12 to 15 distinguish its variants.
constexpr quint32 cloudReparseTag = 0x9000001A;
constexpr quint32 cloudReparseTagVariantMask = 0xF000;

struct CloudSyncPolicies
{
    quint32 hydration = 0;
    quint32 hydrationModifier = 0;
    quint32 population = 0;
    quint32 populationModifier = 0;
    quint32 inSync = 0;
    quint32 hardLinks = 0;
    quint32 placeholderManagement = 0;
};

struct CloudSyncRootRegistration
{
    QString providerName;
    QString providerVersion;
    QByteArray syncRootIdentity;
    QByteArray fileIdentity;
    QUuid providerId;
};

// Times are file times: 100-nanosecond intervals since 1601-01-01 UTC.
struct CloudFsMetadata
{
    qint64 creationTime = 0;
    qint64 lastAccessTime = 0;
    qint64 lastWriteTime = 0;
    qint64 changeTime = 0;
    // 0 leaves the attributes as they are on an update.
    quint32 attributes = 0;
    qint64 fileSize = 0;
};

struct CloudPlaceholderCreateInfo
{
    // One path component below the parent folder given with the call.
    QString relativeFileName;
    CloudFsMetadata metadata;
    QByteArray fileIdentity;
    quint32 flags = CloudCreateNone;
    // Set by the call: 0 or the status of this entry.
    qint32 result = 0;
};

// What the system keeps of a placeholder.
struct CloudPlaceholderInfo
{
    CloudPinState pinState = CloudPinState::Unspecified;
    CloudInSyncState inSyncState = CloudInSyncState::NotInSync;
    // The file's index on its volume.
    qint64 fileId = 0;
    QByteArray fileIdentity;
};

struct CloudFileRange
{
    qint64 offset = 0;
    qint64 length = 0;
};

using CloudConnectionKey = qint64;
using CloudTransferKey = qint64;

enum class CloudCallbackType : quint32 {
    FetchData = 0,
    ValidateData = 1,
    CancelFetchData = 2,
    FetchPlaceholders = 3,
    CancelFetchPlaceholders = 4,
    NotifyFileOpenCompletion = 5,
    NotifyFileCloseCompletion = 6,
    // Ends a callback table.
    None = 0xffffffff,
};

// Who asked for the file's content.
struct CloudProcessInfo
{
    quint32 processId = 0;
    // The program's file path.
    QString imagePath;
    QString applicationId;
};

struct CloudCallbackInfo
{
    CloudConnectionKey connectionKey = 0;
    // What the provider gave when it connected.
    void *callbackContext = nullptr;
    // The volume part of the path (empty here: paths are whole) and the rest of it.
    QString volumeDosName;
    QString normalizedPath;
    CloudTransferKey transferKey = 0;
    qint64 fileSize = 0;
    QByteArray fileIdentity;
    CloudProcessInfo processInfo;
};

struct CloudCallbackParameters
{
    // Fetch requests: the range the requester needs.
    qint64 requiredFileOffset = 0;
    qint64 requiredLength = 0;
};

using CloudCallbackFunction
    = void (*)(const CloudCallbackInfo *info, const CloudCallbackParameters *parameters);

struct CloudCallbackRegistration
{
    CloudCallbackType type = CloudCallbackType::None;
    CloudCallbackFunction function = nullptr;
};

} // namespace ZAV::Platform
