#include "ocs/lockfilejobs.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "filesystembase.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QXmlStreamReader>

namespace ZAV {

Q_LOGGING_CATEGORY(lcLockFileJob, "brennicdrive.sync.networkjob.lockfile", QtInfoMsg)

LockFileJob::LockFileJob(const AccountPtr account, SyncJournalDb *const journal,
                         const QString &path, const QString &remoteSyncPathWithTrailingSlash,
                         const QString &localSyncPath, const QString &etag,
                         const SyncFileItem::LockStatus requestedLockState,
                         const SyncFileItem::LockOwnerType lockOwnerType, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
    , _journal(journal)
    , _requestedLockState(requestedLockState)
    , _requestedLockOwnerType(lockOwnerType)
    , _remoteSyncPathWithTrailingSlash(remoteSyncPathWithTrailingSlash)
    , _localSyncPath(localSyncPath)
    , _existingEtag(etag)
{
    if (!_localSyncPath.endsWith(QLatin1Char('/')))
        _localSyncPath.append(QLatin1Char('/'));
}

void LockFileJob::start()
{
    qCInfo(lcLockFileJob) << "start with path:" << path() << "lock state:" << _requestedLockState
                          << "lock owner type:" << _requestedLockOwnerType;

    QNetworkRequest request;
    request.setRawHeader(QByteArrayLiteral("X-User-Lock"), QByteArrayLiteral("1"));
    if (_account->capabilities().filesLockTypeAvailable()) {
        switch (_requestedLockOwnerType) {
        case SyncFileItem::LockOwnerType::UserLock:
            request.setRawHeader(QByteArrayLiteral("X-User-Lock-Type"), QByteArrayLiteral("0"));
            break;
        case SyncFileItem::LockOwnerType::AppLock:
            break;
        case SyncFileItem::LockOwnerType::TokenLock:
            request.setRawHeader(QByteArrayLiteral("X-User-Lock-Type"), QByteArrayLiteral("2"));
            break;
        }
    }

    QByteArray verb;
    switch (_requestedLockState) {
    case SyncFileItem::LockStatus::UnlockedItem:
        verb = QByteArrayLiteral("UNLOCK");
        break;
    case SyncFileItem::LockStatus::LockedItem:
        verb = QByteArrayLiteral("LOCK");
        request.setRawHeader(QByteArrayLiteral("If-Match"), '"' + _existingEtag.toLatin1() + '"');
        break;
    }
    sendRequest(verb, makeDavUrl(path()), request);

    AbstractNetworkJob::start();
}

bool LockFileJob::finished()
{
    if (reply()->error() == QNetworkReply::NoError) {
        qCInfo(lcLockFileJob) << "success" << path() << _requestedLockState
                              << _requestedLockOwnerType;
        handleReply();
        emit finishedWithoutError();
        return true;
    }

    qCInfo(lcLockFileJob) << "finished with error" << reply()->error() << reply()->errorString()
                          << _requestedLockState << _requestedLockOwnerType << _existingEtag;
    const int httpErrorCode = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (httpErrorCode == 423) {
        const auto record = handleReply();
        if (record._lockstate._lockOwnerType == SyncFileItem::LockOwnerType::UserLock)
            emit finishedWithError(httpErrorCode, {}, record._lockstate._lockOwnerDisplayName);
        else
            emit finishedWithError(httpErrorCode, {}, record._lockstate._lockEditorApp);
    } else if (httpErrorCode == 412) {
        const auto record = handleReply();
        if (_requestedLockState == SyncFileItem::LockStatus::LockedItem
            || record._lockstate._locked)
            emit finishedWithError(httpErrorCode, reply()->errorString(), {});
        else
            // Unlocking a file that is not locked leaves it as asked.
            emit finishedWithoutError();
    } else {
        emit finishedWithError(httpErrorCode, reply()->errorString(), {});
    }
    return true;
}

void LockFileJob::setFileRecordLocked(SyncJournalFileRecord &record) const
{
    record._lockstate._locked = (_lockStatus == SyncFileItem::LockStatus::LockedItem);
    record._lockstate._lockOwnerType = _lockOwnerType;
    record._lockstate._lockOwnerDisplayName = _userDisplayName;
    record._lockstate._lockOwnerId = _userId;
    record._lockstate._lockEditorApp = _editorName;
    record._lockstate._lockTime = _lockTime;
    record._lockstate._lockTimeout = _lockTimeout;
    record._lockstate._lockToken = _lockToken;
    if (!_etag.isEmpty())
        record._etag = _etag;
}

void LockFileJob::resetState()
{
    _lockStatus = SyncFileItem::LockStatus::UnlockedItem;
    _lockOwnerType = SyncFileItem::LockOwnerType::UserLock;
    _userDisplayName.clear();
    _editorName.clear();
    _userId.clear();
    _lockTime = 0;
    _lockTimeout = 0;
    _lockToken.clear();
}

SyncJournalFileRecord LockFileJob::handleReply()
{
    const QByteArray body = reply()->readAll();
    QXmlStreamReader reader(body);
    resetState();
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            decodeStartElement(reader.name().toString(), reader);
    }

    SyncJournalFileRecord record;
    // Only a lock with its owner and time, and the name to show for it, is worth recording.
    const bool locked = _lockStatus == SyncFileItem::LockStatus::LockedItem;
    if (locked
        && (_userId.isEmpty() || _lockTime <= 0
            || (_lockOwnerType == SyncFileItem::LockOwnerType::UserLock
                && _userDisplayName.isEmpty())
            || (_lockOwnerType == SyncFileItem::LockOwnerType::AppLock && _editorName.isEmpty()))) {
        qCInfo(lcLockFileJob) << "incomplete lock description in the reply for" << path();
        return record;
    }

    if (!path().startsWith(_remoteSyncPathWithTrailingSlash))
        qCWarning(lcLockFileJob) << path() << "does not begin with the folder's server path"
                                 << _remoteSyncPathWithTrailingSlash;
    const QString relativePath = path().mid(_remoteSyncPathWithTrailingSlash.size());
    if (!_journal->getFileRecord(relativePath, &record) || !record.isValid())
        return SyncJournalFileRecord();

    setFileRecordLocked(record);
    if (locked
        && (_lockOwnerType == SyncFileItem::LockOwnerType::AppLock
            || _userId != account()->davUser()))
        FileSystem::setFileReadOnly(_localSyncPath + relativePath, true);

    const auto result = _journal->setFileRecord(record);
    if (!result)
        qCWarning(lcLockFileJob) << "Error when setting the file record to the database"
                                 << record._path << result.error();
    _journal->commit(QStringLiteral("lock file job"));
    return record;
}

void LockFileJob::decodeStartElement(const QString &name, QXmlStreamReader &reader)
{
    if (name == QLatin1String("lock")) {
        const QString valueText = reader.readElementText();
        bool isValid = false;
        const int value = valueText.toInt(&isValid);
        if (!valueText.isEmpty() && isValid)
            _lockStatus = value;
    } else if (name == QLatin1String("lock-owner-type")) {
        bool isValid = false;
        const int value = reader.readElementText().toInt(&isValid);
        _lockOwnerType = isValid ? value : 0;
    } else if (name == QLatin1String("lock-owner-displayname")) {
        _userDisplayName = reader.readElementText();
    } else if (name == QLatin1String("lock-owner")) {
        _userId = reader.readElementText();
    } else if (name == QLatin1String("lock-time")) {
        bool isValid = false;
        const qint64 value = reader.readElementText().toLongLong(&isValid);
        if (isValid)
            _lockTime = value;
    } else if (name == QLatin1String("lock-timeout")) {
        bool isValid = false;
        const qint64 value = reader.readElementText().toLongLong(&isValid);
        if (isValid)
            _lockTimeout = value;
    } else if (name == QLatin1String("lock-owner-editor")) {
        _editorName = reader.readElementText();
    } else if (name == QLatin1String("getetag")) {
        // The journal keeps ETags bare; a quoted one would never match the server's again.
        _etag = Utility::normalizeEtag(reader.readElementText().toUtf8());
    } else if (name == QLatin1String("lock-token")) {
        _lockToken = reader.readElementText();
    }
}

} // namespace ZAV
