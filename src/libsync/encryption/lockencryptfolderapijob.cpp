/*
 * Obtains the server's lock on an encrypted folder. start() first looks in the journal for a token
 * left from an earlier lock; if there is one, it is decrypted and handed to an unlock job, whose
 * end calls start() again. With no token stored, the lock request is sent, and finished() reads
 * the new token from the reply, stores it encrypted in the journal and emits it. The journal entry
 * thus decides which way each pass through start() goes.
 */
#include "encryption/lockencryptfolderapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"
#include "encryption/encryptionhelper.h"
#include "encryption/unlockencryptfolderapijob.h"
#include "syncjournaldb.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ZAV {

LockEncryptFolderApiJob::LockEncryptFolderApiJob(const AccountPtr &account,
                                                 const QByteArray &fileId, SyncJournalDb *journalDb,
                                                 const QSslKey &publicKey, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("lock/") + QString::fromUtf8(fileId), parent)
    , _fileId(fileId)
    , _journalDb(journalDb)
    , _publicKey(publicKey)
{ }

void LockEncryptFolderApiJob::start()
{
    // Without a journal, or once it has been destroyed, this reads as no stored token and the lock
    // is requested directly.
    const QByteArray storedToken
        = _journalDb ? _journalDb->e2EeLockedFolder(_fileId) : QByteArray();
    if (storedToken.isEmpty()) {
        sendLockRequest();
        return;
    }
    // Reaching this with a token still stored means the unlock ran but did not clear the entry.
    if (_liftTried) {
        qCWarning(lcCseJob) << "error locking file" << path()
                            << "the previous lock could not be lifted" << 0;
        emit error(_fileId, 0,
                   tr("The folder is still locked by an earlier sync, and that lock could not be "
                      "lifted."));
        // No lock request goes out on this path, so finished() will not run; the job reports the
        // error and deletes itself here.
        deleteLater();
        return;
    }
    liftPreviousLock(storedToken);
}

void LockEncryptFolderApiJob::liftPreviousLock(const QByteArray &storedToken)
{
    // Set before the unlock starts, since its end leads straight back into start().
    _liftTried = true;
    qCInfo(lcCseJob) << "There is a locked folder" << _fileId
                     << " but we need to first lift the previous lock";
    // Reverses what finished() does when storing: first base64, then the private key that belongs
    // to the public key used there.
    const QByteArray token = EncryptionHelper::decryptStringAsymmetric(
        account()->e2e()->privateKey(), QByteArray::fromBase64(storedToken));
    auto *unlockJob = new UnlockEncryptFolderApiJob(account(), _fileId, token, _journalDb, this);
    unlockJob->setShouldRollbackMetadataChanges(true);
    // Connected for whatever outcome the unlock has; start() judges it by reading the journal
    // again.
    connect(unlockJob, &UnlockEncryptFolderApiJob::done, this, &LockEncryptFolderApiJob::start);
    unlockJob->start();
}

void LockEncryptFolderApiJob::sendLockRequest()
{
    QNetworkRequest request = E2eeApi::ocsRequest();
    if (E2eeApi::isVersion2(account()) && _counter > 0)
        request.setRawHeader("X-HX-E2EE-COUNTER", QByteArray::number(_counter));
    const QUrl url = E2eeApi::jsonUrl(account(), path());
    qCInfo(lcCseJob) << "locking the folder with id" << _fileId << "as encrypted";
    // An empty body of its own: a POST without one would carry the query as its body.
    sendRequest("POST", url, request, QByteArray());
    AbstractNetworkJob::start();
}

bool LockEncryptFolderApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any status but 200 is a failure, and nothing is written to the journal.
    if (status != 200) {
        qCInfo(lcCseJob) << "error locking file" << path() << errorString() << status;
        emit error(_fileId, status, errorString());
        return true;
    }

    const auto json = QJsonDocument::fromJson(reply()->readAll());
    const QByteArray token = json.object()
                                 .value(QStringLiteral("ocs"))
                                 .toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("e2e-token"))
                                 .toString()
                                 .toUtf8();
    if (token.isEmpty()) {
        // Without a token the folder can be neither changed nor unlocked: not a lock at all.
        qCWarning(lcCseJob) << "error locking file" << path() << "no token in the reply" << status;
        emit error(_fileId, -1, tr("The server locked the folder but handed out no lock token."));
        return true;
    }

    // Stored before success is emitted, so receivers already find the token in the journal. If it
    // cannot be encrypted, the lock still counts and the token travels only in the signal.
    if (!_publicKey.isNull() && _journalDb) {
        const QByteArray encrypted = EncryptionHelper::encryptStringAsymmetric(_publicKey, token);
        if (encrypted.isEmpty())
            qCWarning(lcCseJob) << "Could not keep the lock token of" << _fileId;
        else
            _journalDb->setE2EeLockedFolder(_fileId, encrypted.toBase64());
    }
    qCInfo(lcCseJob) << "got the folder lock for" << _fileId;
    emit success(_fileId, token);
    return true;
}

} // namespace ZAV
