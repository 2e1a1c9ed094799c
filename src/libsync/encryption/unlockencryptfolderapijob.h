#pragma once

#include "network/abstractnetworkjob.h"

#include <QPointer>

namespace ZAV {

class SyncJournalDb;

// Lifts an encrypted folder's lock; with the roll-back flag the server drops the metadata
// changes made under it. Any HTTP answer ends the lock for the journal.
class TAVRELSYNC_EXPORT UnlockEncryptFolderApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    UnlockEncryptFolderApiJob(const AccountPtr &account, const QByteArray &fileId,
                              const QByteArray &token, SyncJournalDb *journalDb,
                              QObject *parent = nullptr);

    bool shouldRollbackMetadataChanges() const { return _shouldRollbackMetadataChanges; }

public slots:
    void start() override;
    void setShouldRollbackMetadataChanges(bool shouldRollbackMetadataChanges);

protected:
    bool finished() override;

signals:
    void success(const QByteArray &fileId);
    void error(const QByteArray &fileId, int httpReturnCode, const QString &errorMessage);
    // Before success or error, in every case.
    void done();

private:
    QByteArray _fileId;
    QByteArray _token;
    QPointer<SyncJournalDb> _journalDb;
    bool _shouldRollbackMetadataChanges = false;
};

} // namespace ZAV
