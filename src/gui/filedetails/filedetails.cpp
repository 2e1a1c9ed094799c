#include "filedetails/filedetails.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "accounts/accountstate.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <climits>
#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFileDetails, "brennicdrive.gui.filedetails", QtInfoMsg)

FileDetails::FileDetails(QObject *parent)
    : QObject(parent)
{
    _lockExpireTimer.setInterval(lockExpiryRefreshMs);
    _lockExpireTimer.setSingleShot(false);
    connect(&_lockExpireTimer, &QTimer::timeout, this, &FileDetails::updateLockExpireString);
    _ageTextTimer.setSingleShot(true);
    connect(&_ageTextTimer, &QTimer::timeout, this, &FileDetails::slotAgeTextChanged);
    connect(this, &FileDetails::fileChanged, this, &FileDetails::scheduleAgeTextRefresh);
    // Only the watched file's own changes: a folder's details are not refreshed by changes
    // inside it.
    connect(&_fileWatcher, &QFileSystemWatcher::fileChanged, this,
            &FileDetails::refreshFileDetails);
}

FileDetails::~FileDetails() = default;

void FileDetails::setLocalPath(const QString &localPath)
{
    if (localPath.isEmpty())
        return;

    if (!_localPath.isEmpty())
        _fileWatcher.removePath(_localPath);
    _localPath = localPath;
    _fileInfo = QFileInfo(_localPath);
    _fileWatcher.addPath(_localPath);
    emit localPathChanged();
    emit isFolderChanged();

    FolderMan *folderMan = FolderMan::instance();
    _folder = folderMan ? folderMan->folderForPath(_localPath) : nullptr;
    if (!_folder) {
        qCWarning(lcFileDetails) << "No folder found for path:" << _localPath
                                 << "will not load file details.";
        return;
    }

    // The folder was found for the clean form of the path; it is cut from that form too.
    _relativePath = QDir::cleanPath(_localPath).mid(_folder->cleanPath().size() + 1);
    // A fresh record: a miss clears only the path, and the earlier file's lock would stay.
    _fileRecord = SyncJournalFileRecord();
    if (!_folder->journalDb()->getFileRecord(_relativePath, &_fileRecord)) {
        qCWarning(lcFileDetails) << "Invalid file record for path:" << _localPath
                                 << "will not load file details.";
    }

    _filelockState = _fileRecord._lockstate;
    updateLockExpireString();

    AccountState *accountState = _folder->accountState();
    if (!accountState) {
        qCWarning(lcFileDetails) << "No account state found for path:" << _localPath
                                 << "will not correctly load file details.";
        return;
    }
    const AccountPtr account = accountState->account();
    if (!account) {
        qCWarning(lcFileDetails) << "No account found for path:" << _localPath
                                 << "will not correctly load file details.";
        return;
    }

    _sharingAvailable = account->capabilities().shareAPI();
    updateFileTagModel();
    emit fileChanged();
}

void FileDetails::refreshFileDetails()
{
    _fileInfo.refresh();
    emit fileChanged();
}

void FileDetails::updateLockExpireString()
{
    const SyncJournalFileLockInfo &lock = _filelockState;
    if (!lock._locked) {
        _lockExpireTimer.stop();
        _lockExpireString.clear();
    } else {
        // The copy of the lock is counted down; the journal is read again only with a new path.
        if (!_lockExpireTimer.isActive())
            _lockExpireTimer.start();
        const qint64 remaining
            = lock._lockTime + lock._lockTimeout - QDateTime::currentSecsSinceEpoch();
        const int minutes = remaining > 0 ? int(remaining / 60) : 0;
        //: remaining time before lock expires
        _lockExpireString = tr("Locked by %1 - Expires in %2 minute(s)", "", minutes)
                                .arg(lock._lockOwnerDisplayName)
                                .arg(minutes);
    }
    emit lockExpireStringChanged();
}

void FileDetails::updateFileTagModel()
{
    // A file the journal does not know has no server path: asking for the tags of the
    // folder's remote root instead would show the folder's tags as the file's. The folder's
    // own root has no record and is the remote root.
    QString serverPath;
    if (_fileRecord.isValid()) {
        serverPath = _folder->remotePathTrailingSlash() + _fileRecord.path();
        if (_fileRecord.isVirtualFile() && _folder->vfs().mode() == Vfs::WithSuffix) {
            const QString suffix = _folder->vfs().fileSuffix();
            if (!suffix.isEmpty() && serverPath.endsWith(suffix))
                serverPath.chop(suffix.size());
        }
    } else if (_relativePath.isEmpty()) {
        serverPath = _folder->remotePathTrailingSlash();
    }

    _fileTagModel = std::make_unique<FileTagModel>(serverPath, _folder->accountState()->account());
    QQmlEngine::setObjectOwnership(_fileTagModel.get(), QQmlEngine::CppOwnership);
    emit fileTagModelChanged();
}

QString FileDetails::sizeString() const
{
    return _locale.formattedDataSize(_fileInfo.size(), 2, QLocale::DataSizeIecFormat);
}

QString FileDetails::iconUrl() const
{
    return QStringLiteral("image://tray-image-provider/:/fileicon") + _localPath;
}

QString FileDetails::lastChangedString() const
{
    return ageText(_fileInfo.lastModified().secsTo(QDateTime::currentDateTime()));
}

qint64 FileDetails::msecsUntilAgeTextChanges(qint64 msecsAgo)
{
    // A time ahead of the clock is looked at again every second.
    if (msecsAgo < 0)
        return 1000;
    // The count of the band's unit goes up; the bands' limits are multiples of their units.
    const qint64 seconds = msecsAgo / 1000;
    qint64 unit = 31104000;
    for (const auto &[limit, bandUnit] : {std::pair<qint64, qint64>{60, 1},
                                          {3600, 60},
                                          {86400, 3600},
                                          {2592000, 86400},
                                          {31104000, 2592000}}) {
        if (seconds < limit) {
            unit = bandUnit;
            break;
        }
    }
    return (seconds / unit + 1) * unit * 1000 - msecsAgo;
}

void FileDetails::scheduleAgeTextRefresh()
{
    const QDateTime modified = _fileInfo.lastModified();
    if (!modified.isValid()) {
        _ageTextTimer.stop();
        return;
    }
    const qint64 wait = msecsUntilAgeTextChanges(modified.msecsTo(QDateTime::currentDateTime()));
    _ageTextTimer.start(int(std::min<qint64>(wait, INT_MAX)));
}

void FileDetails::slotAgeTextChanged()
{
    // The file itself is unchanged: its texts are read again, which reschedules the timer.
    emit fileChanged();
}

QString FileDetails::ageText(qint64 seconds)
{
    if (seconds < 60) {
        const int n = int(seconds);
        //: seconds elapsed since file last modified
        return tr("%1 second(s) ago", "", n).arg(n);
    }
    if (seconds < 3600) {
        const int n = int(seconds / 60);
        //: minutes elapsed since file last modified
        return tr("%1 minute(s) ago", "", n).arg(n);
    }
    if (seconds < 86400) {
        const int n = int(seconds / 3600);
        //: hours elapsed since file last modified
        return tr("%1 hour(s) ago", "", n).arg(n);
    }
    if (seconds < 2592000) {
        const int n = int(seconds / 86400);
        //: days elapsed since file last modified
        return tr("%1 day(s) ago", "", n).arg(n);
    }
    if (seconds < 31104000) {
        const int n = int(seconds / 2592000);
        //: months elapsed since file last modified
        return tr("%1 month(s) ago", "", n).arg(n);
    }
    const int n = int(seconds / 31104000);
    //: years elapsed since file last modified
    return tr("%1 year(s) ago", "", n).arg(n);
}

} // namespace ZAV
