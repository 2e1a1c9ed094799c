#include "filedetails/fileactivitylistmodel.h"

#include "accounts/accountstate.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "network/jsonapijob.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QDir>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFileActivityListModel, "brennicdrive.gui.fileactivitylistmodel", QtInfoMsg)

FileActivityListModel::FileActivityListModel(QObject *parent)
    : ActivityListModel(nullptr, parent)
{
    setDisplayActions(false);
    connect(this, &ActivityListModel::accountStateChanged, this, &FileActivityListModel::load);
}

FileActivityListModel::~FileActivityListModel() = default;

void FileActivityListModel::setLocalPath(const QString &localPath)
{
    if (localPath == _localPath)
        return;
    _localPath = localPath;
    emit localPathChanged();
    load();
}

void FileActivityListModel::forgetEarlierFile()
{
    if (_job)
        _job->disconnect(this);
    _job.clear();
    slotRemoveAccount();
}

void FileActivityListModel::load()
{
    if (!accountState() || _localPath.isEmpty())
        return;

    // Whatever the list held belongs to another file (or account): a new path replaces it,
    // also while the earlier file's request is still out.
    forgetEarlierFile();

    FolderMan *folderMan = FolderMan::instance();
    Folder *folder = folderMan ? folderMan->folderForPath(_localPath) : nullptr;
    if (!folder) {
        qCWarning(lcFileActivityListModel) << "Invalid folder for localPath:" << _localPath
                                           << "will not load activity list model.";
        _fileId = -1;
        setDoneFetching(true);
        return;
    }

    // The folder was found for the clean form of the path; it is cut from that form too.
    const QString relativePath = QDir::cleanPath(_localPath).mid(folder->cleanPath().size() + 1);
    SyncJournalFileRecord record;
    if (!folder->journalDb()->getFileRecord(relativePath, &record) || !record.isValid()) {
        qCWarning(lcFileActivityListModel) << "Invalid file record for path:" << _localPath
                                           << "will not load activity list model.";
        _fileId = -1;
        setDoneFetching(true);
        return;
    }
    _fileId = record.numericFileId().toInt();
    slotRefreshActivity();
}

bool FileActivityListModel::canFetchMore(const QModelIndex &) const
{
    return false;
}

void FileActivityListModel::fetchMore(const QModelIndex &) { }

void FileActivityListModel::startFetchJob()
{
    if (!accountState() || !accountState()->isConnected() || _fileId == -1 || currentlyFetching())
        return;
    setAndRefreshCurrentlyFetching(true);

    auto *job
        = new JsonApiJob(accountState()->account(),
                         QStringLiteral("ocs/v2.php/apps/activity/api/v2/activity/filter"), this);
    connect(job, &JsonApiJob::jsonReceived, this, &ActivityListModel::activitiesReceived);
    QUrlQuery params;
    // Newest first: the list stops after its age limit and its count, and must keep the
    // latest activities, not the file's oldest ones.
    params.addQueryItem(QStringLiteral("sort"), QStringLiteral("desc"));
    params.addQueryItem(QStringLiteral("object_type"), QStringLiteral("files"));
    params.addQueryItem(QStringLiteral("object_id"), QString::number(_fileId));
    job->addQueryParams(params);

    setDoneFetching(true);
    setHideOldActivities(true);
    _job = job;
    job->start();
}

} // namespace ZAV
