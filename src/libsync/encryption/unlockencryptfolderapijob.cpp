/*
 * Releases a folder's lock with a DELETE request and clears the journal's note of that lock once
 * an answer has come. start() reads the token and the roll-back flag while it builds the request,
 * so the flag has to be set before it. finished() then judges the reply and emits done, followed
 * by success or error.
 */
#include "encryption/unlockencryptfolderapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"
#include "syncjournaldb.h"
#include "utility.h"

namespace ZAV {

UnlockEncryptFolderApiJob::UnlockEncryptFolderApiJob(const AccountPtr &account,
                                                     const QByteArray &fileId,
                                                     const QByteArray &token,
                                                     SyncJournalDb *journalDb, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("lock/") + QString::fromUtf8(fileId), parent)
    , _fileId(fileId)
    , _token(token)
    , _journalDb(journalDb)
{ }

void UnlockEncryptFolderApiJob::setShouldRollbackMetadataChanges(bool shouldRollbackMetadataChanges)
{
    _shouldRollbackMetadataChanges = shouldRollbackMetadataChanges;
}

void UnlockEncryptFolderApiJob::start()
{
    QNetworkRequest request = E2eeApi::ocsRequest();
    request.setRawHeader("e2e-token", _token);
    QUrlQuery query;
    if (_shouldRollbackMetadataChanges)
        query.addQueryItem(QStringLiteral("abort"), QStringLiteral("true"));
    const QUrl url = Utility::concatUrlPath(account()->url(), path(), query);
    qCInfo(lcCseJob) << "unlocking the folder with id" << _fileId << "as encrypted";
    sendRequest("DELETE", url, request);
    AbstractNetworkJob::start();
}

bool UnlockEncryptFolderApiJob::finished()
{
    // Without an HTTP answer, as after a refused connection, the attribute is an invalid QVariant
    // and toInt() turns it into 0.
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without any HTTP answer the server may still hold the lock: keep the token, so that
    // the next lock of the folder lifts it.
    if (status != 0 && _journalDb)
        _journalDb->deleteE2EeLockedFolder(_fileId);

    // Only 200 counts as unlocked. A 404 or a 500 has already removed the journal entry above and
    // still ends in error().
    if (status != 200) {
        qCInfo(lcCseJob) << "error unlocking file" << path() << errorString() << status;
        qCInfo(lcCseJob) << "Full Error Log" << reply()->readAll();
        emit done();
        emit error(_fileId, status, errorString());
        return true;
    }
    qCInfo(lcCseJob) << "Folder id" << _fileId << "successfully unlocked";
    emit done();
    emit success(_fileId);
    return true;
}

} // namespace ZAV
