/*
 * Turns conflict activities into list rows holding texts, preview URLs, file paths and two ticks,
 * and settles the ticked ones. A new activity list rebuilds the rows inside one model reset, one
 * row per activity in the same order, so a row number addresses both lists afterwards. Sizes and
 * dates are read from disk at that moment and not refreshed later. Ticks arrive singly through
 * setData() or for all rows at once, and either way may change the two all-selected flags.
 * applySolution() works from the ticks and the stored paths and leaves the rows themselves
 * unchanged.
 */
#include "tray/syncconflictsmodel.h"

#include "filedialogs/conflictsolver.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace ZAV {

// Info messages are on by default, so the choices applySolution() logs appear without extra
// configuration.
Q_LOGGING_CATEGORY(lcSyncConflictsModel, "brennicdrive.syncconflictsmodel", QtInfoMsg)

namespace {

// A scoped enum does not convert to int by itself, while Qt's role parameters and hash keys are
// plain ints.
constexpr int roleValue(SyncConflictsModel::SyncConflictRoles role)
{
    return static_cast<int>(role);
}

} // namespace

SyncConflictsModel::SyncConflictsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int SyncConflictsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    if (parent.isValid())
        return 0;
    return int(_data.size());
}

QVariant SyncConflictsModel::data(const QModelIndex &index, int role) const
{
    // The bound is taken from the row records, since those are what is read below.
    if (!index.isValid() || index.parent().isValid() || index.row() < 0
        || index.row() >= _conflictData.size())
        return {};
    const ConflictInfo &row = _conflictData.at(index.row());
    // Roles outside the enum, Qt::DisplayRole among them, match no case and end at the invalid
    // QVariant below.
    switch (static_cast<SyncConflictRoles>(role)) {
    case SyncConflictRoles::ExistingFileName:
        return row.mExistingFileName;
    case SyncConflictRoles::ExistingSize:
        return row.mExistingSize;
    case SyncConflictRoles::ConflictSize:
        return row.mConflictSize;
    case SyncConflictRoles::ExistingDate:
        return row.mExistingDate;
    case SyncConflictRoles::ConflictDate:
        return row.mConflictDate;
    case SyncConflictRoles::ExistingSelected:
        return row.mExistingSelected;
    case SyncConflictRoles::ConflictSelected:
        return row.mConflictSelected;
    case SyncConflictRoles::ExistingPreviewUrl:
        return row.mExistingPreviewUrl;
    case SyncConflictRoles::ConflictPreviewUrl:
        return row.mConflictPreviewUrl;
    }
    return {};
}

bool SyncConflictsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // isValid() already rules out negative rows, so the upper bound is what remains to be tested
    // before the setters index the list unchecked.
    if (!index.isValid() || index.parent().isValid() || index.row() >= _conflictData.size())
        return false;
    // The two ticks are the only writable roles. Writing a tick its present value still returns
    // true and emits dataChanged.
    if (role == roleValue(SyncConflictRoles::ExistingSelected)) {
        setExistingSelected(value.toBool(), index, role);
        return true;
    }
    if (role == roleValue(SyncConflictRoles::ConflictSelected)) {
        setConflictingSelected(value.toBool(), index, role);
        return true;
    }
    return false;
}

Qt::ItemFlags SyncConflictsModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index);
}

QHash<int, QByteArray> SyncConflictsModel::roleNames() const
{
    // Starting from the base class's names keeps the standard ones, such as "display", usable in
    // QML.
    auto roles = QAbstractListModel::roleNames();
    roles[roleValue(SyncConflictRoles::ExistingFileName)] = "existingFileName";
    roles[roleValue(SyncConflictRoles::ExistingSize)] = "existingSize";
    roles[roleValue(SyncConflictRoles::ConflictSize)] = "conflictSize";
    roles[roleValue(SyncConflictRoles::ExistingDate)] = "existingDate";
    roles[roleValue(SyncConflictRoles::ConflictDate)] = "conflictDate";
    roles[roleValue(SyncConflictRoles::ExistingSelected)] = "existingSelected";
    roles[roleValue(SyncConflictRoles::ConflictSelected)] = "conflictSelected";
    roles[roleValue(SyncConflictRoles::ExistingPreviewUrl)] = "existingPreviewUrl";
    roles[roleValue(SyncConflictRoles::ConflictPreviewUrl)] = "conflictPreviewUrl";
    return roles;
}

void SyncConflictsModel::setConflictActivities(const ActivityList &conflicts)
{
    // An equal list changes nothing: ticks already made stay, and the files are not read from disk
    // again.
    if (_data == conflicts)
        return;
    beginResetModel();
    _data = conflicts;
    emit conflictActivitiesChanged();
    updateConflictsData();
    endResetModel();
}

// Builds a row from the activity's folder alias and relative path: the folder's journal gives the
// base name, and the folder's path makes both names absolute. When that fails the result is an
// empty record, not a missing one, so the rows keep matching the activity list by number.
SyncConflictsModel::ConflictInfo SyncConflictsModel::conflictInfoFor(const Activity &activity) const
{
    FolderManInterface *folderMan = FolderManInterface::instance();
    // An empty alias, an unknown alias and a missing folder manager all end as null here and take
    // the same way out.
    Folder *folder = folderMan && !activity.folderAlias.isEmpty()
        ? folderMan->map().value(activity.folderAlias, nullptr)
        : nullptr;
    if (!folder) {
        qCWarning(lcSyncConflictsModel) << "no Folder instance for" << activity.folderAlias;
        return {};
    }

    const QString conflictedRelativePath = activity.filePath;
    const QString baseRelativePath = QString::fromUtf8(
        folder->journalDb()->conflictFileBaseName(conflictedRelativePath.toUtf8()));
    // A row that lost its path, or a name that is no conflict copy, stands for no file: both
    // "versions" would be the folder itself or one file twice, and settling that would remove
    // or move what the user syncs.
    if (conflictedRelativePath.isEmpty() || baseRelativePath.isEmpty()
        || baseRelativePath == conflictedRelativePath) {
        qCWarning(lcSyncConflictsModel)
            << "Not a conflict copy, left out:" << activity.folderAlias << conflictedRelativePath;
        return {};
    }

    const QDir dir(folder->path());
    // With the folder path "/sync/" and the base name "docs/a.txt" this gives "/sync/docs/a.txt".
    // QDir::filePath() does not ask whether the file exists.
    const QString existingFilePath = dir.filePath(baseRelativePath);
    const QString conflictingFilePath = dir.filePath(conflictedRelativePath);
    const QFileInfo existingFileInfo(existingFilePath);
    const QFileInfo conflictFileInfo(conflictingFilePath);

    const auto sizeText = [this](const QFileInfo &info) {
        // A file that is gone shows as zero bytes with an empty date, and its row stays. In an
        // English locale 1536 bytes read "1.50 KiB".
        return _locale.formattedDataSize(info.exists() ? info.size() : 0, 2,
                                         QLocale::DataSizeIecFormat);
    };
    const auto dateText = [](const QFileInfo &info) {
        return info.exists() ? info.lastModified().toString(Qt::TextDate) : QString();
    };

    ConflictInfo row;
    row.mExistingFileName = existingFileInfo.fileName();
    row.mExistingSize = sizeText(existingFileInfo);
    row.mConflictSize = sizeText(conflictFileInfo);
    row.mExistingDate = dateText(existingFileInfo);
    row.mConflictDate = dateText(conflictFileInfo);
    // The path is glued straight onto the prefix: "/sync/a.txt" ends up as
    // ":/fileicon/sync/a.txt".
    row.mExistingPreviewUrl
        = QUrl(QStringLiteral("image://tray-image-provider/:/fileicon") + existingFilePath);
    row.mConflictPreviewUrl
        = QUrl(QStringLiteral("image://tray-image-provider/:/fileicon") + conflictingFilePath);
    // Kept beside the display texts because applySolution() has to hand the solver full paths, and
    // the shown file name has lost its directory.
    row.mExistingFilePath = existingFilePath;
    row.mConflictingFilePath = conflictingFilePath;
    return row;
}

void SyncConflictsModel::updateConflictsData()
{
    // Ticks live in these records, so a rebuild starts with every row unticked.
    _conflictData.clear();
    _conflictData.reserve(_data.size());
    for (const Activity &activity : qAsConst(_data))
        _conflictData.append(conflictInfoFor(activity));
}

// Writes one tick and brings the all-selected flag in line. Clearing a tick drops the flag at
// once; setting one raises it only when the scan finds each row ticked. With rows ticked yes, yes,
// no, ticking the third raises the flag, and unticking any row lowers it again. The index must
// already be checked, as setData() does.
void SyncConflictsModel::setExistingSelected(bool value, const QModelIndex &index, int role)
{
    _conflictData[index.row()].mExistingSelected = value;
    emit dataChanged(index, index, {role});

    if (!value && _allExistingsSelected) {
        _allExistingsSelected = false;
        emit allExistingsSelectedChanged();
    } else if (value && !_allExistingsSelected
               && std::all_of(_conflictData.cbegin(), _conflictData.cend(),
                              [](const ConflictInfo &row) { return row.mExistingSelected; })) {
        _allExistingsSelected = true;
        emit allExistingsSelectedChanged();
    }
}

// Follows the same rule for the conflict copy's tick. The two ticks of a row are independent:
// setting one does not clear the other, which is how a user asks to keep both versions.
void SyncConflictsModel::setConflictingSelected(bool value, const QModelIndex &index, int role)
{
    _conflictData[index.row()].mConflictSelected = value;
    emit dataChanged(index, index, {role});

    if (!value && _allConflictingSelected) {
        _allConflictingSelected = false;
        emit allConflictingSelectedChanged();
    } else if (value && !_allConflictingSelected
               && std::all_of(_conflictData.cbegin(), _conflictData.cend(),
                              [](const ConflictInfo &row) { return row.mConflictSelected; })) {
        _allConflictingSelected = true;
        emit allConflictingSelectedChanged();
    }
}

void SyncConflictsModel::selectAllExisting(bool selected)
{
    // All ticks are written before anything is announced, so views get one dataChanged for the
    // whole range and read finished rows.
    for (auto &row : _conflictData)
        row.mExistingSelected = selected;
    // An empty list has no rows to name: no change to report.
    if (!_conflictData.isEmpty()) {
        emit dataChanged(index(0), index(int(_conflictData.size()) - 1),
                         {roleValue(SyncConflictRoles::ExistingSelected)});
    }
    // Repeating the same request emits dataChanged again but not this signal.
    if (selected != _allExistingsSelected) {
        _allExistingsSelected = selected;
        emit allExistingsSelectedChanged();
    }
}

// Leaves the ticks of the existing files alone, so both all-selected flags can be true together.
void SyncConflictsModel::selectAllConflicting(bool selected)
{
    for (auto &row : _conflictData)
        row.mConflictSelected = selected;
    if (!_conflictData.isEmpty()) {
        emit dataChanged(index(0), index(int(_conflictData.size()) - 1),
                         {roleValue(SyncConflictRoles::ConflictSelected)});
    }
    if (selected != _allConflictingSelected) {
        _allConflictingSelected = selected;
        emit allConflictingSelectedChanged();
    }
}

// Translates each row's ticks into a solution: both ticked keeps both versions, the copy alone
// keeps the local one, the existing file alone keeps the server's. A row without a tick is skipped
// and its conflict stays as it is.
void SyncConflictsModel::applySolution()
{
    for (const ConflictInfo &row : qAsConst(_conflictData)) {
        if (!row.mConflictSelected && !row.mExistingSelected)
            continue;
        // Rows without a tick are gone by now, so what the two tests below do not catch has both
        // ticks set.
        ConflictSolver::Solution solution = ConflictSolver::KeepBothVersions;
        if (row.mConflictSelected && !row.mExistingSelected)
            solution = ConflictSolver::KeepLocalVersion;
        else if (!row.mConflictSelected && row.mExistingSelected)
            solution = ConflictSolver::KeepRemoteVersion;

        qCInfo(lcSyncConflictsModel)
            << row.mExistingFilePath << row.mConflictingFilePath
            << QMetaEnum::fromType<ConflictSolver::Solution>().valueToKey(solution);
        // A new solver per row, so no path carries over from the previous one. The conflict copy
        // goes in as the local version and the file under the base name as the remote one;
        // swapping them would reverse what a tick keeps.
        ConflictSolver solver;
        solver.setLocalVersionFilename(row.mConflictingFilePath);
        solver.setRemoteVersionFilename(row.mExistingFilePath);
        solver.exec(solution);
    }
}

} // namespace ZAV
