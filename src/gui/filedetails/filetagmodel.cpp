/*
 * Fetches a file's tags with a PROPFIND and shows them as list rows. A new path, a new account or
 * resetForNewFile empties the list and then starts a PropfindJob, whose answer refills _tags
 * inside a model reset. _tags holds the whole list, while _maxTags limits only what rowCount
 * reports, so a new limit needs no new request.
 */
#include "filedetails/filetagmodel.h"

#include "network/webdavjobs.h"
#include "webdavnamespaces.h"

#include <QLoggingCategory>

namespace ZAV {

// With the threshold at info, the qCDebug lines of this category stay silent until a logging rule
// turns them on.
Q_LOGGING_CATEGORY(lcFileTagModel, "brennicdrive.gui.filetagmodel", QtInfoMsg)

FileTagModel::FileTagModel(const QString &serverRelativePath, const AccountPtr &account,
                           QObject *parent)
    : QAbstractListModel(parent)
    , _serverRelativePath(serverRelativePath)
    , _account(account)
{
    fetchFileTags();
}

FileTagModel::~FileTagModel() = default;

int FileTagModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With 5 tags and a _maxTags of 3 there are 3 rows; with a _maxTags of 0 or less there are 5.
    const int total = int(_tags.size());
    return _maxTags > 0 ? std::min(total, _maxTags) : total;
}

QVariant FileTagModel::data(const QModelIndex &index, int role) const
{
    // checkIndex measures the row against rowCount, which is at most _tags.size(), so at() stays
    // in range and a tag beyond the limit is refused.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != Qt::DisplayRole)
        return {};
    return _tags.at(index.row());
}

void FileTagModel::clearTags()
{
    beginResetModel();
    _tags.clear();
    emit totalTagsChanged();
    endResetModel();
}

void FileTagModel::setServerRelativePath(const QString &serverRelativePath)
{
    if (serverRelativePath == _serverRelativePath)
        return;
    _serverRelativePath = serverRelativePath;
    emit serverRelativePathChanged();
    // The previous file's tags must go before the fetch, because an empty or failed answer leaves
    // _tags untouched.
    clearTags();
    fetchFileTags();
}

void FileTagModel::setAccount(const AccountPtr &account)
{
    if (account == _account)
        return;
    _account = account;
    emit accountChanged();
    clearTags();
    fetchFileTags();
}

void FileTagModel::resetForNewFile()
{
    clearTags();
    fetchFileTags();
}

void FileTagModel::setMaxTags(int maxTags)
{
    if (maxTags == _maxTags)
        return;
    // Limits of 0 or less come here too while there are tags: with 5 tags, going from 3 to 0
    // brings back all 5 rows. A reset covers both growing and shrinking.
    if (maxTags < _tags.size()) {
        beginResetModel();
        _maxTags = maxTags;
        endResetModel();
    } else {
        // More rows may show now (they were counted in totalTags all along).
        const int before = rowCount();
        const int total = int(_tags.size());
        const int after = maxTags > 0 ? std::min(total, maxTags) : total;
        // With 5 tags, going from 3 to 8 inserts rows 3 to 4. Without new rows the range would end
        // before it starts, so nothing is announced.
        if (after > before)
            beginInsertRows(QModelIndex(), before, after - 1);
        // rowCount reads this field, so it changes between the begin and end calls and views see
        // the old count before and the new one after.
        _maxTags = maxTags;
        if (after > before)
            endInsertRows();
    }
    emit maxTagsChanged();
    updateOverflowTagsString();
}

void FileTagModel::updateOverflowTagsString()
{
    if (_tags.size() > _maxTags)
        _overflowTagsString = _tags.mid(std::max(_maxTags, 0)).join(QStringLiteral(", "));
    else
        _overflowTagsString.clear();
    qDebug() << "Overflow tags string:" << _overflowTagsString;
    emit overflowTagsStringChanged();
}

void FileTagModel::fetchFileTags()
{
    // A reply to an earlier fetch names another file or account: only the latest one counts.
    for (auto *job : findChildren<PropfindJob *>(QString(), Qt::FindDirectChildrenOnly))
        job->disconnect(this);

    // This check follows the disconnecting above, so clearing the path or the account also
    // discards an answer still on its way.
    if (!_account || _serverRelativePath.isEmpty()) {
        qCDebug(lcFileTagModel)
            << "Cannot fetch filetags as account is null, or server relative path is empty";
        return;
    }
    qCDebug(lcFileTagModel) << "Starting fetch of filetags for file at:" << _serverRelativePath;
    // The model is the job's parent, which is how the next fetch finds the job through
    // findChildren.
    auto *job = new PropfindJob(_account, _serverRelativePath, this);
    job->setProperties({WebDav::tlProperty("tags"), WebDav::tlProperty("system-tags")});
    connect(job, &PropfindJob::result, this, &FileTagModel::processFileTagRequestFinished);
    connect(job, &PropfindJob::finishedWithError, this,
            &FileTagModel::processFileTagRequestFinishedWithError);
    job->start();
}

void FileTagModel::processFileTagRequestFinished(const QVariantMap &result)
{
    if (result.isEmpty()) {
        qCDebug(lcFileTagModel)
            << "File tag fetch request finished successfully, but received empty results..."
            << _serverRelativePath;
        return;
    }
    qCDebug(lcFileTagModel) << "File tag fetch request finished successfully, processing results..."
                            << _serverRelativePath;
    beginResetModel();
    _tags = result.value(QStringLiteral("tags")).toStringList();
    const QVariantList systemTags = result.value(QStringLiteral("system-tags")).toList();
    // A system tag is a map with its name under "tag", unlike the plain strings of the first list.
    for (const QVariant &systemTag : systemTags)
        _tags.append(systemTag.toMap().value(QStringLiteral("tag")).toString());
    emit totalTagsChanged();
    updateOverflowTagsString();
    endResetModel();
}

void FileTagModel::processFileTagRequestFinishedWithError()
{
    qCWarning(lcFileTagModel) << "File tag fetch request job ended with error.";
}

} // namespace ZAV
