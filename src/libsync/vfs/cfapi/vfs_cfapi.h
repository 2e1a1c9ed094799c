#pragma once

#include "cfapilib.h"

#include "cfapiwrapper.h"
#include "vfs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace ZAV {

class HydrationJob;
class SyncJournalFileRecord;

// The Cloud Files backend of one folder: the folder is a sync root of the platform, its
// placeholders carry their pin and in-sync states themselves, and programs that open a
// dehydrated placeholder have it downloaded on demand by a hydration job.
class CFAPI_EXPORT VfsCfApi : public Vfs
{
    Q_OBJECT

public:
    explicit VfsCfApi(QObject *parent = nullptr);
    ~VfsCfApi() override;

    Mode mode() override { return WindowsCfApi; }
    QString fileSuffix() override { return {}; }

    void stop() override;
    void unregisterFolder() override;

    bool socketApiPinStateActionsShown() const override { return true; }
    bool isHydrating() const override;

    Result<void, QString> updateMetadata(const QString &filePath, qint64 modtime, qint64 size,
                                         const QByteArray &fileId) override;
    Result<ConvertToPlaceholderResult, QString>
    updatePlaceholderMarkInSync(const QString &filePath, const QByteArray &fileId) override;
    bool isPlaceHolderInSync(const QString &filePath) const override;

    Result<void, QString> createPlaceholder(const SyncFileItem &item) override;
    Result<void, QString> dehydratePlaceholder(const SyncFileItem &item) override;
    bool needsMetadataUpdate(const SyncFileItem &) override { return false; }
    Result<ConvertToPlaceholderResult, QString>
    convertToPlaceholder(const QString &filename, const SyncFileItem &item,
                         const QString &replacesFile, UpdateMetadataTypes updateType) override;
    bool isDehydratedPlaceholder(const QString &filePath) override;
    // Dehydrated and still shut: nothing could have written into it.
    bool holdsPlaceholderContent(const QString &filePath) override;
    // A copy of a dehydrated placeholder carries none of its marks, only its zeros: a file of
    // nothing but zeros with the size of a placeholder of this folder is taken for one.
    bool holdsCopiedPlaceholderContent(const QString &filePath) override;
    Result<void, QString> revertPlaceholder(const QString &filePath) override;
    bool statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *findData) override;

    bool setPinState(const QString &folderPath, PinState state) override;
    Optional<PinState> pinState(const QString &folderPath) override;
    AvailabilityResult availability(const QString &folderPath,
                                    AvailabilityRecursivity recursiveCheck) override;

    // Called from the platform's callback threads through queued calls: the first two post and
    // return, the last one answers once it has run on this object's thread.
    Q_INVOKABLE void cancelHydration(const QString &requestId, const QString &path);
    Q_INVOKABLE int finalizeHydrationJob(const QString &requestId);
    // The callback gave up on the request: its job, running or ended, records no content.
    Q_INVOKABLE void abandonHydration(const QString &requestId);
    // The request's job failed because the server could not be reached.
    bool isHydrationServerUnreachable(const QString &requestId) const;

    // The running jobs, oldest first.
    QList<HydrationJob *> hydrationJobs() const { return _hydrationJobs; }

public slots:
    void requestHydration(const QString &requestId, const QString &path);
    void fileStatusChanged(const QString &systemFileName, ZAV::SyncFileStatus fileStatus) override;

signals:
    void hydrationRequestReady(const QString &requestId);
    void hydrationRequestFailed(const QString &requestId);
    void hydrationRequestFinished(const QString &requestId);

protected:
    void startImpl(const VfsSetupParams &params) override;

private:
    Optional<PinState> pinStateLocal(const QString &localPath) const;
    void takePinStatesFromJournal(const VfsSetupParams &params);
    void takeJournalPinState(const QString &localPath);
    void scheduleHydrationJob(const QString &requestId, const QString &folderPath,
                              const SyncJournalFileRecord &record);
    void onHydrationJobFinished(HydrationJob *job);
    HydrationJob *findHydrationJob(const QString &requestId) const;

    struct AvailabilityWalk
    {
        Optional<PinState> pinState;
        bool hasHydrated = false;
        bool hasDehydrated = false;
    };
    AvailabilityWalk walkAvailability(const QString &folderPath,
                                      const Optional<PinState> &basePinState);

    QList<HydrationJob *> _hydrationJobs;
    CfApiWrapper::ConnectionKey _connectionKey;
};

namespace cfapi {

// Registers the thumbnail and custom-state shell handlers for the current user; false when the
// handler library is missing or a value could not be written.
CFAPI_EXPORT bool registerShellExtension();
// Removes that registration again; failures are ignored.
CFAPI_EXPORT void unregisterShellExtensions();

} // namespace cfapi

} // namespace ZAV
