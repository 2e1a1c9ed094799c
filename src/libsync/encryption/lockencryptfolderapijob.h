#pragma once

#include "network/abstractnetworkjob.h"

#include <QPointer>
#include <QSslKey>

namespace ZAV {

class SyncJournalDb;

// Locks an encrypted folder for a change of its metadata. The token the server hands out is
// kept in the journal, encrypted to the user's own public key, until the folder is unlocked,
// so that a lock an interrupted run left behind can be lifted first.
class TAVRELSYNC_EXPORT LockEncryptFolderApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    LockEncryptFolderApiJob(const AccountPtr &account, const QByteArray &fileId,
                            SyncJournalDb *journalDb, const QSslKey &publicKey,
                            QObject *parent = nullptr);

    // The metadata counter about to be written; sent to version-2 servers when not 0.
    void setCounter(quint64 counter) { _counter = counter; }

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    void success(const QByteArray &fileId, const QByteArray &token);
    void error(const QByteArray &fileId, int httpErrorCode, const QString &errorMessage);

private:
    void liftPreviousLock(const QByteArray &storedToken);
    void sendLockRequest();

    QByteArray _fileId;
    QPointer<SyncJournalDb> _journalDb;
    QSslKey _publicKey;
    quint64 _counter = 0;
    // A leftover lock is lifted once per job: an unlock that gets no answer keeps the token,
    // and trying again at once would go round for as long as the server stays silent.
    bool _liftTried = false;
};

} // namespace ZAV
