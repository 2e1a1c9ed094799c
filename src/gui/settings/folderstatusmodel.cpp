// The tree itself: its nodes and indexes, the roles of each kind of row, the check boxes and
// the binding to an account's folders.
#include "settings/folderstatusmodel.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "config/theme.h"
#include "encryption/clientsideencryption.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QFileIconProvider>
#include <QIcon>

#include <algorithm>

namespace ZAV {

// Serves a tree to item views out of nested nodes held by value: setAccountState builds and sorts
// the top nodes, and each lower index carries a pointer to its parent node. nodeForIndex and
// rowKind turn an index back into a node and a kind of row, and data and flags branch on that
// kind. Because indexes point into the node vectors, a vector may change only between the model's
// begin and end calls. A changed check box travels through setData and propagateCheckState, which
// call each other until parents and children agree, and marks the tree dirty.
Q_LOGGING_CATEGORY(lcFolderStatus, "brennicdrive.gui.folder.model", QtInfoMsg)

namespace {

// Returns a reference to an icon that lives as long as the program, so callers may keep it. Any
// type other than Network gets the folder icon.
const QIcon &platformIcon(QFileIconProvider::IconType type)
{
    // Function statics are built at the first call, when a row is first drawn, and in this order,
    // so the provider exists before the icons ask it. Later calls cost no lookup.
    static const QFileIconProvider provider;
    static const QIcon network = provider.icon(QFileIconProvider::Network);
    static const QIcon folder = provider.icon(QFileIconProvider::Folder);
    return type == QFileIconProvider::Network ? network : folder;
}

} // namespace

FolderStatusModel::FolderStatusModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

FolderStatusModel::~FolderStatusModel() = default;

// Rebuilds all top rows for the account. A null account, or no folder manager, leaves no folder
// rows, just the row that adds one. Calling it again with the same account is allowed: the unique
// connections keep each signal from being delivered twice.
void FolderStatusModel::setAccountState(AccountState *accountState)
{
    // The key set-up reloads every folder once, however often the tree is rebuilt; a tree
    // that moves to another account stops listening to the old one.
    if (_accountState && _accountState != accountState)
        disconnect(_accountState->account()->e2e(), nullptr, this, nullptr);
    if (accountState) {
        connect(accountState->account()->e2e(), &ClientSideEncryption::initializationFinished, this,
                &FolderStatusModel::e2eInitializationFinished, Qt::UniqueConnection);
    }

    // The clear below frees nodes that existing indexes point to. The reset makes views drop those
    // indexes before they can be used again.
    beginResetModel();
    // Check boxes that were changed but not applied are lost with the old nodes, so nothing is
    // left to apply.
    _dirty = false;
    _folders.clear();
    _accountState = accountState;

    FolderMan *folderMan = FolderMan::instance();
    if (folderMan) {
        connect(folderMan, &FolderMan::folderSyncStateChange, this,
                &FolderStatusModel::slotFolderSyncStateChange, Qt::UniqueConnection);
        connect(folderMan, &FolderMan::scheduleQueueChanged, this,
                &FolderStatusModel::slotFolderScheduleQueueChanged, Qt::UniqueConnection);
    }

    if (accountState && folderMan) {
        const Folder::Map folders = folderMan->map();
        for (Folder *f : folders) {
            // The manager's map covers the folders of every account, so those of other accounts
            // are passed over here.
            if (f->accountState() != accountState)
                continue;
            SubFolderInfo info;
            info._displayName = f->alias();
            info._relativePath = QStringLiteral("/");
            info._folder = f;
            // The root starts as partly checked: its children are not known yet, and their states
            // come with the listing.
            info._checkState = Qt::PartiallyChecked;
            info._conflictsLeft = hasConflictsLeft(f);
            _folders.append(info);

            connect(f, &Folder::progressInfo, this, &FolderStatusModel::slotSetProgress,
                    Qt::UniqueConnection);
            connect(f, &Folder::newBigFolderDiscovered, this, &FolderStatusModel::slotNewBigFolder,
                    Qt::UniqueConnection);
        }
    }

    // The sort ignores case, and folders with equal names keep the order of the map, so their rows
    // do not swap between rebuilds.
    std::stable_sort(_folders.begin(), _folders.end(),
                     [](const SubFolderInfo &a, const SubFolderInfo &b) {
                         return a._folder->shortGuiRemotePathOrAppName().compare(
                                    b._folder->shortGuiRemotePathOrAppName(), Qt::CaseInsensitive)
                             < 0;
                     });
    // The paths hold row numbers, so they are set after the sort, and before the reset ends
    // because parent() reads them as soon as views ask again.
    for (int row = 0; row < _folders.size(); ++row)
        _folders[row].pathIdx = {row};

    endResetModel();
    emit dirtyChanged();

    // Listing starts after the reset has ended: a persistent index taken during a reset is
    // invalidated when it ends, and rows must not be inserted within one.
    for (int row = 0; row < _folders.size(); ++row) {
        const QModelIndex rootIndex = index(row);
        if (canFetchMore(rootIndex))
            fetchMore(rootIndex);
    }
}

void FolderStatusModel::resetFolders()
{
    // Passing the current account again takes the whole set-up path, so folders added or removed
    // since then show up and unapplied check boxes are dropped.
    setAccountState(_accountState.data());
}

// ---- the tree

FolderStatusModel::SubFolderInfo *FolderStatusModel::nodeForIndex(const QModelIndex &index) const
{
    // Gives null for an invalid index, the row that adds a folder, a label row and a row past the
    // end. Callers rely on this and test the result instead of the kind of row.
    if (!index.isValid())
        return nullptr;
    // The pointer in an index is the parent's node, not its own; it is null for top rows. The node
    // itself is found by the row number within that parent.
    auto *parentInfo = static_cast<SubFolderInfo *>(index.internalPointer());
    if (!parentInfo) {
        // With three folders, rows 0 to 2 are nodes and row 3 is the row that adds one. at() never
        // detaches the vector, so the address taken is that of the stored node.
        if (index.row() < _folders.size())
            return const_cast<SubFolderInfo *>(&_folders.at(index.row()));
        return nullptr;
    }
    // While a label shows, row 0 below the parent is the label, even if the parent still has
    // children in its vector.
    if (parentInfo->hasLabel() || index.row() >= parentInfo->_subs.size())
        return nullptr;
    return &parentInfo->_subs[index.row()];
}

// Needs a valid index: an invalid one has row -1 and no pointer, and would pass for a folder row.
// data and flags check this first.
FolderStatusModel::RowKind FolderStatusModel::rowKind(const QModelIndex &index) const
{
    if (auto *parentInfo = static_cast<SubFolderInfo *>(index.internalPointer()))
        return parentInfo->hasLabel() ? LabelRow : SubfolderRow;
    return index.row() < _folders.size() ? FolderRow : AddFolderRow;
}

QModelIndex FolderStatusModel::index(int row, int column, const QModelIndex &parent) const
{
    // An index outside the rows and the one column is never valid.
    if (row < 0 || column != 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, nullptr);
    // A top row has no pointer of its own, so its children get the address of its node in
    // _folders.
    if (!parent.internalPointer()) {
        // rowCount made sure that the parent is a folder row.
        return createIndex(row, column, const_cast<SubFolderInfo *>(&_folders.at(parent.row())));
    }
    SubFolderInfo *info = nodeForIndex(parent);
    if (!info)
        return {};
    return createIndex(row, column, info);
}

// Uses the parent node's stored path, since nodes hold no pointer upwards. The paths must
// therefore match the real rows whenever rows are added or removed.
QModelIndex FolderStatusModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const auto *parentInfo = static_cast<const SubFolderInfo *>(child.internalPointer());
    if (!parentInfo)
        return {};
    const QVector<int> &pathIdx = parentInfo->pathIdx;
    // A path of one number means that the parent is a top row, whose index carries a null pointer.
    if (pathIdx.size() == 1)
        return createIndex(pathIdx.at(0), 0, nullptr);

    if (!ASSERT(pathIdx.at(0) < _folders.count()))
        return {};
    const SubFolderInfo *info = &_folders.at(pathIdx.at(0));
    // Walks to the grandparent, stopping one level early. For a parent path of {2, 0, 3} it starts
    // at _folders[2], steps to its child 0, and the index returned is row 3 with that child's
    // address.
    for (int i = 1; i < pathIdx.size() - 1; ++i) {
        if (!ASSERT(pathIdx.at(i) < info->_subs.count()))
            return {};
        info = &info->_subs.at(pathIdx.at(i));
    }
    return createIndex(pathIdx.last(), 0, const_cast<SubFolderInfo *>(info));
}

int FolderStatusModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        // With a theme limited to one folder, the row that adds a folder disappears as soon as a
        // folder exists; without any folder it is still counted, giving one row.
        if (Theme::instance()->singleSyncFolder() && !_folders.isEmpty())
            return int(_folders.size());
        return int(_folders.size()) + 1;
    }
    const SubFolderInfo *info = nodeForIndex(parent);
    if (!info)
        return 0;
    // The label stands in for the children, so the count is 1 whatever _subs holds. It must agree
    // with nodeForIndex and rowKind, which test the same flag.
    if (info->hasLabel())
        return 1;
    return int(info->_subs.size());
}

int FolderStatusModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FolderStatusModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    const SubFolderInfo *info = nodeForIndex(parent);
    if (!info)
        return false;
    // A node not listed yet claims to have children so that the view offers to expand it, which is
    // what triggers the listing. Once listed, an empty folder loses its expander.
    if (!info->_listed)
        return true;
    return !info->_subs.isEmpty();
}

Qt::ItemFlags FolderStatusModel::flags(const QModelIndex &index) const
{
    if (!_accountState || !index.isValid())
        return {};

    // nodeForIndex gives null for label rows and the row that adds a folder, so this comes out
    // false for them.
    const bool supportsSelectiveSync = [&] {
        const SubFolderInfo *info = nodeForIndex(index);
        return info && info->_folder && info->_folder->supportsSelectiveSync();
    }();

    switch (rowKind(index)) {
    case LabelRow:
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case SubfolderRow: {
        const SubFolderInfo *info = nodeForIndex(index);
        if (!supportsSelectiveSync)
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        // An encrypted folder cannot be chosen where the server offers no encryption.
        if (info && info->_encrypted
            && !_accountState->account()->capabilities().clientSideEncryptionAvailable())
            return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    }
    case FolderRow:
        return Qt::ItemIsEnabled;
    case AddFolderRow:
        if (_accountState->isConnected())
            return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        return Qt::ItemNeverHasChildren;
    }
    return {};
}

// ---- roles

QVariant FolderStatusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role == Qt::EditRole)
        return {};
    // The kind of row decides how the internal pointer is read, so each helper is called just for
    // its own kind.
    switch (rowKind(index)) {
    case LabelRow:
        return labelRowData(index, role);
    case SubfolderRow:
        return subfolderRowData(index, role);
    case FolderRow:
        return folderRowData(index, role);
    case AddFolderRow:
        return addFolderRowData(role);
    }
    return {};
}

QVariant FolderStatusModel::labelRowData(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // nodeForIndex gives null for a label, so the text is taken from the pointer: the node whose
    // children the label replaces. If both flags are set, the error wins over the fetching text.
    const auto *parentInfo = static_cast<const SubFolderInfo *>(index.internalPointer());
    if (parentInfo->_showsError) {
        return QString(tr("Error while loading the list of folders from the server.")
                       + QLatin1Char('\n') + parentInfo->_lastError);
    }
    return tr("Fetching folder list from server …");
}

QVariant FolderStatusModel::subfolderRowData(const QModelIndex &index, int role) const
{
    const SubFolderInfo *node = nodeForIndex(index);
    if (!node)
        return {};
    const auto *parentInfo = static_cast<const SubFolderInfo *>(index.internalPointer());
    const bool checked = node->_checkState != Qt::Unchecked;
    // A negative size means unknown and shows the bare name, while zero is shown as a size. Both
    // values go into one arg() call, so a folder name that contains "%2" is not replaced in a
    // second pass.
    const QString sizedName = node->_size < 0
        ? node->_displayName
        : tr("%1 (%2)").arg(node->_displayName, Utility::octetsToString(node->_size));

    switch (role) {
    case Qt::DisplayRole: {
        QString suffix;
        // Below an encrypted parent the suffix is left out, so the text appears at the top of an
        // encrypted tree and is not repeated on each level.
        if (node->_cannotDecrypt && checked && !parentInfo->_encrypted)
            suffix = QStringLiteral(" - ") + tr("Could not decrypt!");
        return QString(sizedName + suffix);
    }
    // The first match wins: a failed decryption hides the plain lock, and the costlier walk up the
    // ancestors is made last, for folders with a size above zero.
    case Qt::DecorationRole:
        if (node->_cannotDecrypt && checked)
            return QIcon(QStringLiteral(":/client/theme/lock-broken.svg"));
        if (node->_encrypted)
            return QIcon(QStringLiteral(":/client/theme/lock-https.svg"));
        if (node->_size > 0 && hasEncryptedAncestor(index))
            return QIcon(QStringLiteral(":/client/theme/lock-broken.svg"));
        return platformIcon(node->_external ? QFileIconProvider::Network
                                            : QFileIconProvider::Folder);
    case Qt::ToolTipRole:
        // The tag makes Qt read the tooltip as rich text, so the name must be escaped or
        // characters such as "<" in it would be taken as markup.
        return QString(QStringLiteral("<qt>") + Utility::escape(sizedName)
                       + QStringLiteral("</qt>"));
    case Qt::ForegroundRole:
        if (node->_undecided || (node->_cannotDecrypt && checked))
            return QColor(Qt::red);
        return {};
    case Qt::CheckStateRole:
        // An empty value, unlike Qt::Unchecked, makes the view draw no check box at all.
        if (node->_folder && node->_folder->supportsSelectiveSync())
            return int(node->_checkState);
        return {};
    case FileIdRole:
        return node->_fileId;
    case LocalPathRole:
        if (node->_folder)
            return QString(node->_folder->path() + node->_relativePath);
        return {};
    default:
        return {};
    }
}

QStringList FolderStatusModel::conflictMessages(const SubFolderInfo &node)
{
    // The result counts names the sync refuses with the conflicts; once the last conflict is
    // solved the box says what is left.
    if (node._conflictsLeft)
        return {tr("There are unresolved conflicts. Click for details.")};
    return {tr("Some files or folders have names that cannot be synced. Click for details.")};
}

// The count in memory is tested first, which spares the journal queries when the last run already
// found a conflict.
bool FolderStatusModel::hasConflictsLeft(Folder *folder)
{
    // Conflicts found in the last run, or those the journal still holds from before: a name
    // refused on either side is counted as an old conflict, but the journal holds no record
    // of it.
    if (folder->syncResult().numNewConflictItems() > 0)
        return true;
    SyncJournalDb *journal = folder->journalDb();
    return !journal->conflictRecordPaths().isEmpty()
        || !journal->caseClashConflictRecordPaths().isEmpty();
}

QVariant FolderStatusModel::folderRowData(const QModelIndex &index, int role) const
{
    const SubFolderInfo *node = nodeForIndex(index);
    Folder *f = node ? node->_folder : nullptr;
    if (!f)
        return {};
    // The account pointer becomes null when the account state is destroyed; the row then counts as
    // not connected.
    const bool connected = _accountState && _accountState->isConnected();
    const SyncResult result = f->syncResult();
    const SubFolderInfo::Progress &progress = node->_progress;
    // Old conflicts count as well, so a run that finds nothing new still keeps the message box and
    // the problem icon.
    const bool conflicts = result.numNewConflictItems() + result.numOldConflictItems() > 0;

    switch (role) {
    case Qt::ToolTipRole:
        if (progress.itemText.isEmpty() && progress.overallText.isEmpty()
            && progress.warningCount == 0) {
            const QString status = connected ? Theme::instance()->statusHeaderText(result.status())
                                             : tr("Signed out");
            return QString(status + QLatin1Char('\n') + f->path());
        }
        return progress.overallText;
    case AliasRole:
        return f->alias();
    case RemoteNameRole:
        return f->shortGuiRemotePathOrAppName();
    case LocalPathRole:
        return f->shortGuiLocalPath();
    case RemotePathRole:
        return f->remotePath();
    case ConflictMessagesRole:
        return conflicts ? conflictMessages(*node) : QStringList();
    case ErrorMessagesRole:
        return result.errorStrings();
    case InfoMessagesRole:
        if (f->virtualFilesEnabled() && f->vfs().mode() != Vfs::WindowsCfApi)
            return QStringList{tr("Virtual file support is enabled.")};
        return QStringList();
    case PausedRole:
        return f->syncPaused();
    // The checks go from strongest to weakest: not connected, then paused, then the result. A
    // paused folder of an account that is offline therefore shows the offline icon.
    case StatusIconRole: {
        const Theme *theme = Theme::instance();
        if (!connected)
            return theme->folderOfflineIcon(false);
        if (f->syncPaused())
            return theme->folderDisabledIcon();
        switch (result.status()) {
        case SyncResult::Undefined:
        case SyncResult::SyncPrepare:
            return theme->syncStateIcon(SyncResult::SyncRunning);
        // The conflict counts decide here, not the status: a Problem without conflicts gets the
        // success icon, and a Success with old conflicts gets the problem icon.
        case SyncResult::Success:
        case SyncResult::Problem:
            return theme->syncStateIcon(conflicts ? SyncResult::Problem : SyncResult::Success);
        default:
            return theme->syncStateIcon(result.status());
        }
    }
    case ConnectedRole:
        return connected;
    case OverallPercentRole:
        return progress.overallPercent;
    case OverallTextRole:
        return progress.overallText;
    case ItemTextRole:
        return progress.itemText;
    case WarningCountRole:
        return progress.warningCount;
    case IsSyncingRole:
        // A sync that is still being prepared shows the running icon but is not reported as
        // syncing here.
        return result.status() == SyncResult::SyncRunning;
    case LastSyncTimeRole:
        return result.syncTime();
    case SyncDescriptionRole:
        return f->virtualFilesEnabled() ? tr("Synchronizing virtual files in local folder")
                                        : tr("Synchronizing files in local folder");
    default:
        return {};
    }
}

QVariant FolderStatusModel::addFolderRowData(int role) const
{
    switch (role) {
    case AddFolderButtonRole:
        return true;
    case Qt::ToolTipRole:
        if (_accountState && _accountState->isConnected())
            return tr("Click this button to add a folder to synchronize.");
        return tr("You need to be connected to add a folder");
    default:
        return {};
    }
}

// ---- check boxes

bool FolderStatusModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    SubFolderInfo *info = nodeForIndex(index);
    // Only folder and subfolder rows carry a check box.
    if (!info)
        return false;

    const auto state = Qt::CheckState(value.toInt());
    // The new state is stored before it is spread. The nested setData calls see it and find
    // nothing left to change on this node, which is what ends the recursion.
    if (state != info->_checkState) {
        info->_checkState = state;
        propagateCheckState(index, info, state);
    }
    // Set even if the state is the same as before, and signalled once per row touched: checking a
    // folder with three unchecked children emits dirtyChanged at least four times.
    _dirty = true;
    emit dirtyChanged();
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// Expects the node to hold the new state already. It works on the parent first and then on the
// children, and reaches further levels through setData. A top row has no parent node, so the way
// up ends there.
void FolderStatusModel::propagateCheckState(const QModelIndex &index, SubFolderInfo *info,
                                            Qt::CheckState state)
{
    const QModelIndex parentIndex = parent(index);
    SubFolderInfo *parentInfo = nodeForIndex(parentIndex);
    switch (state) {
    case Qt::Checked:
        if (parentInfo && parentInfo->_checkState != Qt::Checked) {
            // With children A and B, checking A while B is unchecked lifts an unchecked parent to
            // partly checked; checking B as well makes the parent checked, which then goes on to
            // its own parent.
            const bool allChecked = std::all_of(
                parentInfo->_subs.cbegin(), parentInfo->_subs.cend(),
                [](const SubFolderInfo &sub) { return sub._checkState == Qt::Checked; });
            if (allChecked)
                setData(parentIndex, Qt::Checked, Qt::CheckStateRole);
            else if (parentInfo->_checkState == Qt::Unchecked)
                setData(parentIndex, Qt::PartiallyChecked, Qt::CheckStateRole);
        }
        for (int row = 0; row < info->_subs.size(); ++row) {
            if (info->_subs.at(row)._checkState != Qt::Checked)
                setData(this->index(row, 0, index), Qt::Checked, Qt::CheckStateRole);
        }
        break;
    case Qt::Unchecked:
        // A checked parent drops to partly checked, never to unchecked, even when its last child
        // is unchecked.
        if (parentInfo && parentInfo->_checkState == Qt::Checked)
            setData(parentIndex, Qt::PartiallyChecked, Qt::CheckStateRole);
        // The parent of these children is already unchecked, so their own calls change nothing
        // above them and go further down.
        for (int row = 0; row < info->_subs.size(); ++row) {
            if (info->_subs.at(row)._checkState != Qt::Unchecked)
                setData(this->index(row, 0, index), Qt::Unchecked, Qt::CheckStateRole);
        }
        break;
    case Qt::PartiallyChecked:
        // Partly checked spreads upwards alone; the children keep the states that led to it.
        if (parentInfo && parentInfo->_checkState != Qt::PartiallyChecked)
            setData(parentIndex, Qt::PartiallyChecked, Qt::CheckStateRole);
        break;
    }
}

// ---- lookups

int FolderStatusModel::rootRowOf(const Folder *f) const
{
    for (int row = 0; row < _folders.size(); ++row) {
        if (_folders.at(row)._folder == f)
            return row;
    }
    return -1;
}

// Resolves the path from the right by calling itself on the part before the last slash. "A/B/"
// asks for "A/B", which asks for "A", which is looked up below the root. Names must match exactly,
// case included, and a level that is not listed yet gives an invalid index.
QModelIndex FolderStatusModel::findIndexOfPath(Folder *f, const QString &path) const
{
    if (!f)
        return {};

    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash == -1) {
        const int row = rootRowOf(f);
        if (row < 0)
            return {};
        const QModelIndex rootIndex = index(row);
        if (path.isEmpty())
            return rootIndex;
        const SubFolderInfo &root = _folders.at(row);
        for (int sub = 0; sub < root._subs.size(); ++sub) {
            if (root._subs.at(sub)._displayName == path)
                return index(sub, 0, rootIndex);
        }
        return {};
    }

    const QModelIndex parentIndex = findIndexOfPath(f, path.left(slash));
    if (!parentIndex.isValid())
        return parentIndex;
    // A trailing slash adds no level: "A/B/" is the same row as "A/B", and "/" is the folder's own
    // row.
    if (slash == path.size() - 1)
        return parentIndex;

    const SubFolderInfo *parentInfo = nodeForIndex(parentIndex);
    if (!parentInfo)
        return {};
    const QString name = path.mid(slash + 1);
    for (int sub = 0; sub < parentInfo->_subs.size(); ++sub) {
        if (parentInfo->_subs.at(sub)._displayName == name)
            return index(sub, 0, parentIndex);
    }
    return {};
}

bool FolderStatusModel::hasEncryptedAncestor(const QModelIndex &index) const
{
    // Starts at the parent, so the row's own encryption does not count. An invalid index ends the
    // climb above the top row.
    for (QModelIndex ancestor = parent(index); ancestor.isValid(); ancestor = parent(ancestor)) {
        const SubFolderInfo *info = nodeForIndex(ancestor);
        if (info && info->_encrypted)
            return true;
    }
    return false;
}

void FolderStatusModel::reloadSubfolders(const QModelIndex &index)
{
    SubFolderInfo *info = nodeForIndex(index);
    if (!info)
        return;
    // The old listing must go first: it drops a job in flight, whose late answer would otherwise
    // meet the new one, and it puts the node back to unlisted for the fetch.
    info->clearSubfolders(this, index);
    fetchMore(index);
}

void FolderStatusModel::refreshConflictsLeft(Folder *folder)
{
    for (SubFolderInfo &info : _folders) {
        if (info._folder == folder)
            info._conflictsLeft = hasConflictsLeft(folder);
    }
}

void FolderStatusModel::slotUpdateFolderState(Folder *f)
{
    if (!f)
        return;
    // Must come before the signal, since views read the conflict text again as soon as dataChanged
    // reaches them.
    refreshConflictsLeft(f);
    for (int row = 0; row < _folders.size(); ++row) {
        // An empty list of roles tells views that every role may have changed, which fits a new
        // sync state that affects icon, texts and messages together.
        if (_folders.at(row)._folder == f)
            emit dataChanged(index(row), index(row), {});
    }
}

} // namespace ZAV
