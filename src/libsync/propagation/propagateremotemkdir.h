#pragma once

#include "tavrelsynclib.h"

#include "network/abstractnetworkjob.h"
#include "propagation/propagateitemjob.h"

#include <QLoggingCategory>
#include <QPointer>

namespace ZAV {

class PropagateUploadEncrypted;

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateRemoteMkdir)

    // Creates a folder on the server that is new locally, reads its file id, permissions and
    // sharing state, and records it in the journal without an ETag: the folder counts as
    // synchronised only once everything inside it is. For a file that became a folder the file
    // is deleted on the server first.
    class TAVRELSYNC_EXPORT PropagateRemoteMkdir : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateRemoteMkdir(TesselPropagator *propagator, const SyncFileItemPtr &item);

    void start() override;
    bool isLikelyFinishedQuickly() override { return true; }

    // A DELETE of the item's path goes first (a type change).
    void setDeleteExisting(bool enabled) { _deleteExisting = enabled; }

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void slotFileInTheWayDeleted(QNetworkReply *reply);
    void slotMkdir();
    void slotStartMkcolJob();
    void slotStartEncryptedMkcolJob(const QString &path, const QString &filename, quint64 size);
    void slotMkcolJobFinished();
    void
    slotEncryptFolderFinished(int status,
                              ZAV::EncryptionStatusEnums::ItemEncryptionStatus encryptionStatus);
    void success();

private:
    void finalizeMkColJob(QNetworkReply::NetworkError err, const QString &jobHttpReasonPhraseString,
                          const QString &jobPath, const QString &jobErrorString,
                          const QByteArray &errorBody);
    void slotPropfindResult(const QVariantMap &result, const QString &jobPath);
    // Reports the failure once the encrypted parent, when this job locked it, is unlocked.
    void failAfterUnlock(SyncFileItem::Status status, const QString &message);

    QPointer<AbstractNetworkJob> _job;
    bool _deleteExisting = false;
    // A file stood in the way: the MKCOL may only create, never take what it finds for the folder.
    bool _onlyWhereNothingStands = false;
    PropagateUploadEncrypted *_uploadEncryptedHelper = nullptr;
};

} // namespace ZAV
