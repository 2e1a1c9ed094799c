// The folders below a row, listed from the server one level at a time as the row is
// expanded: the fetching and error rows, the check state each listed folder takes from the
// journal's block list, and the new big folders still waiting for the user.
#include "settings/folderstatusmodel.h"

#include "account/account.h"
#include "asserts.h"
#include "encryption/clientsideencryption.h"
#include "folders/folder.h"
#include "network/webdavjobs.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QTimer>

#include <set>

namespace ZAV {

namespace {

const char parentIndexProperty[] = "tl_parentIndex";
const char permissionMapProperty[] = "tl_permissionMap";
const char encryptionMapProperty[] = "hx_encryptionMap";

QString lastSegment(const QString &path)
{
    return path.split(QLatin1Char('/')).last();
}

QModelIndex parentIndexOf(const QObject *job)
{
    return qvariant_cast<QPersistentModelIndex>(job->property(parentIndexProperty));
}

// The block list (read only where the folder is partly checked: elsewhere it decides nothing
// below) and the undecided list; false when the journal cannot tell.
bool readSelectiveSyncLists(SyncJournalDb *journal, bool withBlockList, QStringList *blockList,
                            QStringList *undecidedList)
{
    bool ok1 = true;
    bool ok2 = true;
    if (withBlockList)
        *blockList = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok1);
    *undecidedList = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, &ok2);
    return ok1 && ok2;
}

// Removes every entry of the set from the list; true when the list changed.
bool removeEach(QStringList &list, const std::set<QString> &entries)
{
    bool changed = false;
    for (const QString &entry : entries)
        changed |= list.removeAll(entry) > 0;
    return changed;
}

// The undecided entries below a folder (relative path ending in '/', "/" for the folder's
// root); the folder's own entry is no child of it, and must not count as gone from the server
// because the folder itself was opened.
std::set<QString> undecidedBelow(const QString &folderPath, const QStringList &undecidedList)
{
    std::set<QString> below;
    for (const QString &entry : undecidedList) {
        if (folderPath == QLatin1String("/")
            || (entry.startsWith(folderPath) && entry != folderPath))
            below.insert(entry);
    }
    return below;
}

enum class Undecided { None, Itself, Below };

// Whether a listed folder (relative path ending in '/') is undecided itself or holds undecided
// folders; the entries it accounts for leave the set, so that what stays is gone.
Undecided takeUndecided(std::set<QString> &undecided, const QString &relativePath)
{
    const auto it = undecided.lower_bound(relativePath);
    if (it == undecided.end())
        return Undecided::None;
    if (*it == relativePath) {
        undecided.erase(it);
        return Undecided::Itself;
    }
    if (!it->startsWith(relativePath))
        return Undecided::None;
    QString after = relativePath;
    after.back() = QChar(after.back().unicode() + 1);
    undecided.erase(it, undecided.lower_bound(after));
    return Undecided::Below;
}

} // namespace

bool FolderStatusModel::canFetchMore(const QModelIndex &parent) const
{
    if (!_accountState || _accountState->state() != AccountState::Connected)
        return false;
    const SubFolderInfo *info = nodeForIndex(parent);
    // An error row stays until the row is reloaded.
    return info && !info->_listed && !info->_fetchingJob && !info->_showsError;
}

void FolderStatusModel::fetchMore(const QModelIndex &parent)
{
    SubFolderInfo *info = nodeForIndex(parent);
    if (!info || info->_listed || info->_fetchingJob || !_accountState)
        return;
    info->clearSubfolders(this, parent);

    QString path = info->_folder->remotePathTrailingSlash();
    const QString relative = info->_encrypted && !info->_mangledPath.isEmpty()
        ? info->_mangledPath
        : info->_relativePath;
    if (relative != QLatin1String("/"))
        path += relative;

    auto *job = new LsColJob(_accountState->account(), path);
    info->_fetchingJob = job;
    job->setProperties({
        QByteArrayLiteral("resourcetype"),
        WebDav::tlProperty("size"),
        WebDav::tlProperty("permissions"),
        WebDav::hxProperty("is-mount-root"),
        WebDav::tlProperty("fileid"),
        WebDav::hxProperty("is-encrypted"),
    });
    job->setTimeout(listingTimeoutMs);
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &FolderStatusModel::slotUpdateDirectories);
    connect(job, &LsColJob::finishedWithError, this,
            &FolderStatusModel::slotLscolFinishedWithError);
    connect(job, &LsColJob::directoryListingIterated, this,
            &FolderStatusModel::slotGatherPermissions);
    connect(job, &LsColJob::directoryListingIterated, this,
            &FolderStatusModel::slotGatherEncryptionStatus);
    job->start();

    const QPersistentModelIndex persistentIndex(parent);
    job->setProperty(parentIndexProperty, QVariant::fromValue(persistentIndex));

    auto started = std::find_if(_fetchStarts.begin(), _fetchStarts.end(),
                                [&](const auto &entry) { return entry.first == persistentIndex; });
    if (started == _fetchStarts.end()) {
        _fetchStarts.emplace_back(persistentIndex, QElapsedTimer());
        started = std::prev(_fetchStarts.end());
    }
    started->second.start();
    QTimer::singleShot(fetchLabelCheckMs, this, &FolderStatusModel::slotShowFetchProgress);
}

void FolderStatusModel::slotShowFetchProgress()
{
    for (auto it = _fetchStarts.begin(); it != _fetchStarts.end();) {
        if (it->second.elapsed() <= fetchLabelAfterMs) {
            ++it;
            continue;
        }
        const QModelIndex index = it->first;
        SubFolderInfo *info = nodeForIndex(index);
        if (info && info->_fetchingJob) {
            const bool add = !info->hasLabel();
            if (add)
                beginInsertRows(index, 0, 0);
            info->_showsFetchLabel = true;
            if (add)
                endInsertRows();
        }
        it = _fetchStarts.erase(it);
    }
}

void FolderStatusModel::gatherProperty(const char *mapProperty, const QString &propertyName,
                                       const QString &href,
                                       const QMap<QString, QString> &properties)
{
    const auto value = properties.constFind(propertyName);
    if (value == properties.constEnd())
        return;
    QObject *job = sender();
    if (!ASSERT(job))
        return;
    QVariantMap map = job->property(mapProperty).toMap();
    // Taken off the job while it grows, so that the map is not copied for every entry.
    job->setProperty(mapProperty, QVariant());
    ASSERT(!href.endsWith(QLatin1Char('/')),
           "LsColXMLParser::parse should remove the trailing slash before calling us.");
    map.insert(href, *value);
    job->setProperty(mapProperty, map);
}

void FolderStatusModel::slotGatherPermissions(const QString &name,
                                              const QMap<QString, QString> &properties)
{
    gatherProperty(permissionMapProperty, QStringLiteral("permissions"), name, properties);
}

void FolderStatusModel::slotGatherEncryptionStatus(const QString &href,
                                                   const QMap<QString, QString> &properties)
{
    gatherProperty(encryptionMapProperty, QStringLiteral("is-encrypted"), href, properties);
}

Qt::CheckState FolderStatusModel::checkStateBelow(const SubFolderInfo &parentInfo,
                                                  const QString &relativePath,
                                                  const QStringList &blockList)
{
    switch (parentInfo._checkState) {
    case Qt::Unchecked:
        return Qt::Unchecked;
    case Qt::Checked:
        return Qt::Checked;
    case Qt::PartiallyChecked:
        break;
    }
    Qt::CheckState state = Qt::Checked;
    for (const QString &entry : blockList) {
        if (entry == relativePath || entry == QLatin1String("/"))
            return Qt::Unchecked;
        if (entry.startsWith(relativePath))
            state = Qt::PartiallyChecked;
    }
    return state;
}

FolderStatusModel::SubFolderInfo
FolderStatusModel::makeSubfolder(LsColJob *job, const SubFolderInfo &parentInfo,
                                 const QString &path, const QString &pathToRemove, int row) const
{
    const QVariantMap permissionMap = job->property(permissionMapProperty).toMap();
    const QVariantMap encryptionMap = job->property(encryptionMapProperty).toMap();
    const QString relativePath = path.mid(pathToRemove.size());

    SubFolderInfo newInfo;
    newInfo._folder = parentInfo._folder;
    newInfo.pathIdx = parentInfo.pathIdx;
    newInfo.pathIdx.append(row);
    newInfo._checkState = Qt::Checked;

    const QString key = Utility::noTrailingSlashPath(path);
    newInfo._external = permissionMap.value(key).toString().contains(QLatin1Char('M'));
    newInfo._encrypted = encryptionMap.value(key).toString() == QLatin1String("1");
    newInfo._relativePath = relativePath;

    const ClientSideEncryption *e2e = _accountState->account()->e2e();
    newInfo._cannotDecrypt
        = newInfo._encrypted && e2e && !e2e->publicKey().isNull() && e2e->privateKey().isNull();

    const QString mangledKey = Utility::noTrailingSlashPath(relativePath);
    SyncJournalFileRecord record;
    if (!parentInfo._folder->journalDb()->getFileRecordByE2eMangledName(mangledKey, &record)) {
        qCWarning(lcFolderStatus) << "Could not get file record by E2E Mangled Name from local DB"
                                  << mangledKey;
    }
    if (record.isValid()) {
        newInfo._displayName = lastSegment(Utility::noTrailingSlashPath(record.path()));
        if (record.isE2eEncrypted() && !record.e2eMangledName().isEmpty()) {
            newInfo._mangledPath = relativePath;
            newInfo._relativePath = record.path();
        }
        newInfo._relativePath = Utility::trailingSlashPath(newInfo._relativePath);
    } else {
        newInfo._displayName = lastSegment(Utility::noTrailingSlashPath(relativePath));
    }

    const auto extra = job->folderInfos.constFind(path);
    if (extra != job->folderInfos.constEnd()) {
        newInfo._fileId = extra->fileId;
        newInfo._size = extra->size;
    }
    return newInfo;
}

void FolderStatusModel::slotUpdateDirectories(const QStringList &list)
{
    auto *job = qobject_cast<LsColJob *>(sender());
    if (!ASSERT(job))
        return;
    const QModelIndex parentIndex = parentIndexOf(job);
    SubFolderInfo *parentInfo = nodeForIndex(parentIndex);
    if (!parentInfo)
        return;
    ASSERT(parentInfo->_fetchingJob == job);
    ASSERT(parentInfo->_subs.isEmpty());

    if (parentInfo->hasLabel()) {
        beginRemoveRows(parentIndex, 0, 0);
        parentInfo->_showsError = false;
        parentInfo->_showsFetchLabel = false;
        endRemoveRows();
    }
    parentInfo->_lastError.clear();
    parentInfo->_fetchingJob.clear();
    parentInfo->_listed = true;

    const QString pathToRemove
        = Utility::trailingSlashPath(parentInfo->_folder->remoteUrl().path(QUrl::FullyDecoded));

    SyncJournalDb *journal = parentInfo->_folder->journalDb();
    QStringList blockList;
    QStringList undecidedList;
    if (!readSelectiveSyncLists(journal, parentInfo->_checkState == Qt::PartiallyChecked,
                                &blockList, &undecidedList)) {
        qCWarning(lcFolderStatus) << "Could not retrieve selective sync info from journal";
        return;
    }

    std::set<QString> undecidedSet = undecidedBelow(parentInfo->_relativePath, undecidedList);

    QStringList subfolders = list.mid(1);
    Utility::sortFilenames(subfolders);

    QVector<SubFolderInfo> newSubs;
    newSubs.reserve(subfolders.size());
    QVector<int> undecidedIndexes;
    for (const QString &path : std::as_const(subfolders)) {
        const QString relativePath = path.mid(pathToRemove.size());
        if (parentInfo->_folder->isFileExcludedRelative(relativePath))
            continue;

        SubFolderInfo newInfo
            = makeSubfolder(job, *parentInfo, path, pathToRemove, int(newSubs.size()));
        if (relativePath.isEmpty())
            continue;
        newInfo._checkState = checkStateBelow(*parentInfo, relativePath, blockList);

        const Undecided undecided = takeUndecided(undecidedSet, relativePath);
        if (undecided == Undecided::Itself)
            newInfo._undecided = true;
        else if (undecided == Undecided::Below) // a new big folder further down: the row opens
            undecidedIndexes.append(newInfo.pathIdx.last());
        newSubs.append(newInfo);
    }

    if (!newSubs.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(newSubs.size()) - 1);
        parentInfo->_subs = std::move(newSubs);
        endInsertRows();
    }

    for (const int row : std::as_const(undecidedIndexes))
        emit suggestExpand(index(row, 0, parentIndex));

    // What is left no longer exists on the server.
    if (removeEach(undecidedList, undecidedSet)) {
        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, undecidedList);
        emit dirtyChanged();
    }
}

void FolderStatusModel::slotLscolFinishedWithError(QNetworkReply *r)
{
    auto *job = qobject_cast<LsColJob *>(sender());
    if (!ASSERT(job))
        return;
    const QModelIndex parentIndex = parentIndexOf(job);
    if (!parentIndex.isValid())
        return;
    SubFolderInfo *parentInfo = nodeForIndex(parentIndex);
    if (!parentInfo)
        return;

    // A listing the server answered but that was no listing has no error of its own.
    const QString error
        = r && r->error() != QNetworkReply::NoError ? r->errorString() : job->errorString();
    qCDebug(lcFolderStatus) << error;
    parentInfo->_lastError = error;
    parentInfo->clearSubfolders(this, parentIndex);
    if (r && r->error() == QNetworkReply::ContentNotFoundError) {
        // Gone on the server: no children and no error.
        parentInfo->_listed = true;
        return;
    }
    ASSERT(!parentInfo->hasLabel());
    beginInsertRows(parentIndex, 0, 0);
    parentInfo->_showsError = true;
    endInsertRows();
}

void FolderStatusModel::SubFolderInfo::clearSubfolders(FolderStatusModel *model,
                                                       const QModelIndex &index)
{
    if (_fetchingJob) {
        QObject::disconnect(_fetchingJob, nullptr, model, nullptr);
        _fetchingJob->deleteLater();
        _fetchingJob.clear();
    }
    if (hasLabel()) {
        model->beginRemoveRows(index, 0, 0);
        _showsError = false;
        _showsFetchLabel = false;
        model->endRemoveRows();
    } else if (!_subs.isEmpty()) {
        model->beginRemoveRows(index, 0, int(_subs.size()) - 1);
        _subs.clear();
        model->endRemoveRows();
    }
    // Last: a view that asks for more rows while the old ones go must not start a listing
    // in the middle of their removal.
    _listed = false;
}

void FolderStatusModel::e2eInitializationFinished(bool isNewMnemonicGenerated)
{
    Q_UNUSED(isNewMnemonicGenerated)
    for (int row = 0; row < _folders.size(); ++row) {
        const QModelIndex rootIndex = index(row);
        _folders[row].clearSubfolders(this, rootIndex);
        fetchMore(rootIndex);
    }
}

} // namespace ZAV
