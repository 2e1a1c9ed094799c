#pragma once

#include "cfapilib.h"

#include "platform/cloudfiles.h"
#include "result.h"
#include "syncenums.h"
#include "vfs.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

namespace ZAV {

class VfsCfApi;

// The Cloud Files backend's only way to the platform: sync-root registration and connection,
// placeholders and pin states, and the callbacks that deliver file content. Nothing here
// throws; every platform failure becomes a Result whose error is the platform's text.
namespace CfApiWrapper {

// Owns a platform object through a plain deleter function. Moves, never copies.
template<typename T>
class OwnedPointer
{
public:
    using Deleter = void (*)(T *);

    OwnedPointer()
        : _data(nullptr)
        , _deleter(&noDelete)
    { }
    OwnedPointer(T *data, Deleter deleter)
        : _data(data)
        , _deleter(deleter)
    { }
    OwnedPointer(OwnedPointer &&other) noexcept
        : _data(std::exchange(other._data, nullptr))
        , _deleter(other._deleter)
    { }
    OwnedPointer &operator=(OwnedPointer &&other) noexcept
    {
        if (this != &other) {
            release();
            _data = std::exchange(other._data, nullptr);
            _deleter = other._deleter;
        }
        return *this;
    }
    OwnedPointer(const OwnedPointer &) = delete;
    OwnedPointer &operator=(const OwnedPointer &) = delete;
    ~OwnedPointer() { release(); }

    T *get() const { return _data; }
    explicit operator bool() const { return _data != nullptr; }

private:
    static void noDelete(T *) { }
    void release()
    {
        if (_data)
            _deleter(_data);
        _data = nullptr;
    }

    T *_data;
    Deleter _deleter;
};

// The key of a sync root's connection; a new key is allocated with the object.
class CFAPI_EXPORT ConnectionKey : public OwnedPointer<Platform::CloudConnectionKey>
{
public:
    ConnectionKey();
};

// An open file or folder for the placeholder calls.
class CFAPI_EXPORT FileHandle : public OwnedPointer<Platform::CloudFileHandle>
{
public:
    FileHandle() = default;
    FileHandle(Platform::CloudFileHandle *handle, Deleter deleter)
        : OwnedPointer(handle, deleter)
    { }
};

// What the platform keeps of a placeholder.
class CFAPI_EXPORT PlaceHolderInfo : public OwnedPointer<Platform::CloudPlaceholderInfo>
{
public:
    PlaceHolderInfo() = default;
    PlaceHolderInfo(Platform::CloudPlaceholderInfo *info, Deleter deleter)
        : OwnedPointer(info, deleter)
    { }

    Platform::CloudPlaceholderInfo *operator->() const { return get(); }
    // Empty without information.
    Optional<PinState> pinState() const;
};

enum SetPinRecurseMode {
    NoRecurse = 0,
    Recurse = 1,
    ChildrenOnly = 2,
};

// ---- sync roots (main thread)
CFAPI_EXPORT Result<void, QString>
registerSyncRoot(const QString &path, const QString &providerName, const QString &providerVersion,
                 const QString &folderAlias, const QString &navigationPaneClsid,
                 const QString &displayName, const QString &accountDisplayName);
CFAPI_EXPORT Result<void, QString> unregisterSyncRoot(const QString &path,
                                                      const QString &providerName,
                                                      const QString &accountDisplayName);
CFAPI_EXPORT bool isAnySyncRoot(const QString &providerName, const QString &accountDisplayName);
CFAPI_EXPORT Result<ConnectionKey, QString> connectSyncRoot(const QString &path, VfsCfApi *context);
CFAPI_EXPORT Result<void, QString> disconnectSyncRoot(ConnectionKey &&key);
// The backend is going away: callbacks that still run for it end with a failure instead of
// waiting for it, and no further call reaches it.
CFAPI_EXPORT void forgetContext(VfsCfApi *context);
// Called on a fetch callback's thread between its connection to the job's data server and the
// one to its cancellation server (named as given), as the time a thread held back by load
// takes there; an empty function (the default) calls nothing.
CFAPI_EXPORT void setBeforeCancellationConnectForTesting(std::function<void(const QString &)> hook);

// The registry key below which the sync roots of every provider are listed.
CFAPI_EXPORT extern const char syncRootManagerKey[];

// ---- placeholders
CFAPI_EXPORT FileHandle handleForPath(const QString &path);
PlaceHolderInfo findPlaceholderInfo(const QString &path);
CFAPI_EXPORT bool isSparseFile(const QString &path);
CFAPI_EXPORT bool isPlaceHolderInSync(const QString &path);

CFAPI_EXPORT Result<Vfs::ConvertToPlaceholderResult, QString>
setPinState(const QString &path, PinState state, SetPinRecurseMode mode);
CFAPI_EXPORT Result<void, QString> createPlaceholderInfo(const QString &path, qint64 modtime,
                                                         qint64 size, const QByteArray &fileId);
CFAPI_EXPORT Result<Vfs::ConvertToPlaceholderResult, QString>
convertToPlaceholder(const QString &path, qint64 modtime, qint64 size, const QByteArray &fileId,
                     const QString &replacesPath);
CFAPI_EXPORT Result<Vfs::ConvertToPlaceholderResult, QString>
updatePlaceholderInfo(const QString &path, qint64 modtime, qint64 size, const QByteArray &fileId,
                      const QString &replacesPath = QString());
CFAPI_EXPORT Result<Vfs::ConvertToPlaceholderResult, QString>
updatePlaceholderMarkInSync(const QString &path, const QByteArray &fileId,
                            const QString &replacesPath = QString());
CFAPI_EXPORT Result<Vfs::ConvertToPlaceholderResult, QString>
dehydratePlaceholder(const QString &path, qint64 modtime, qint64 size, const QByteArray &fileId);
// Makes the placeholder a plain file with what it holds now.
CFAPI_EXPORT Result<void, QString> revertPlaceholder(const QString &path);

// The platform's pin states and ours, both ways.
CFAPI_EXPORT Platform::CloudPinState cloudPinStateFor(PinState state);
CFAPI_EXPORT PinState pinStateFor(Platform::CloudPinState state);

// The error text of a failed placeholder call for the path: the message, explained for paths
// with a component that starts with '#'.
CFAPI_EXPORT QString createErrorMessageForPlaceholderUpdateAndCreate(const QString &path,
                                                                     const QString &message);

} // namespace CfApiWrapper
} // namespace ZAV
