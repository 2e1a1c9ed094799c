/*
 * Shows a server folder as a checkable tree, loaded level by level, and turns the check marks into
 * a block list. setRemoteFolder stores the path, label and old block list and starts the first
 * listing; expanding an item starts another, and both end in slotUpdateDirectories, which adds the
 * items. User changes spread through the tree in slotItemChanged, which the _inserting flag
 * silences while a listing is being filled in. Item paths are relative to the listed folder, and
 * block list entries end with '/', which the prefix comparisons rely on. collectBlockList and
 * estimateSyncSize read the finished tree.
 */
#include "folderwizard/selectivesyncwidget.h"

#include "config/configfile.h"
#include "config/theme.h"
#include "excludedfiles.h"
#include "folders/folderman.h"
#include "folderwizard/selectivesynctreeviewitem.h"
#include "network/webdavjobs.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ZAV {

namespace {

Q_LOGGING_CATEGORY(lcSelectiveSync, "brennicdrive.gui.wizard", QtInfoMsg)

QTreeWidgetItem *childWithName(QTreeWidgetItem *parent, const QString &name)
{
    // Matches the whole name exactly. When a folder is listed again, this is how its existing
    // items are found and kept instead of being added twice.
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

// Pixels between the end of the longest name and the sizes.
constexpr int nameColumnGap = 16;

// The name column is as wide as its contents: the names keep a gap to the sizes beside them.
class NameColumnDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(nameColumnGap, 0);
    }
};

} // namespace

SelectiveSyncWidget::SelectiveSyncWidget(const AccountPtr &account, QWidget *parent)
    : QWidget(parent)
    , _account(account)
    , _folderTree(new QTreeWidget(this))
    , _excludedFiles(std::make_unique<ExcludedFiles>(QStringLiteral("/")))
{
    _folderTree->setObjectName(QStringLiteral("folderTree"));
    // A child of the tree that belongs to no layout, so each change of its text needs a resize by
    // hand.
    _loading = new QLabel(tr("Loading …"), _folderTree);
    _loading->setObjectName(QStringLiteral("loadingLabel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QLabel(this);
    header->setObjectName(QStringLiteral("headerLabel"));
    header->setText(tr("Deselect remote folders you do not wish to synchronize."));
    header->setWordWrap(true);
    layout->addWidget(header);
    layout->addWidget(_folderTree);

    connect(_folderTree, &QTreeWidget::itemExpanded, this, &SelectiveSyncWidget::slotItemExpanded);
    connect(_folderTree, &QTreeWidget::itemChanged, this, &SelectiveSyncWidget::slotItemChanged);
    _folderTree->setSortingEnabled(true);
    _folderTree->sortByColumn(0, Qt::AscendingOrder);
    _folderTree->setColumnCount(2);
    _folderTree->setItemDelegateForColumn(0, new NameColumnDelegate(_folderTree));
    _folderTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _folderTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    _folderTree->header()->setStretchLastSection(true);
    _folderTree->headerItem()->setText(0, tr("Name"));
    _folderTree->headerItem()->setText(1, tr("Size"));

    // The paths must be set before the reload, which reads the patterns from them.
    ConfigFile::setupDefaultExcludeFilePaths(*_excludedFiles);
    _excludedFiles->reloadExcludeFiles();
}

SelectiveSyncWidget::~SelectiveSyncWidget() = default;

QSize SelectiveSyncWidget::sizeHint() const
{
    return QWidget::sizeHint().expandedTo(QSize(600, 600));
}

QString SelectiveSyncWidget::listingPrefix() const
{
    // The decoded server path of the listed folder, ending with one '/'. With a DAV path of
    // "/dav/files", the folder "Photos" gives "/dav/files/Photos/" and the account root gives
    // "/dav/files/". Cutting this off a listed path leaves the relative path used in the tree.
    QString prefix = Utility::trailingSlashPath(_account->davUrl().path(QUrl::FullyDecoded));
    prefix += _folderPath;
    if (!_folderPath.isEmpty())
        prefix += QLatin1Char('/');
    return prefix;
}

void SelectiveSyncWidget::reloadTree()
{
    // The entries are relative to the folder listed before and would hide the wrong folders in a
    // new one.
    _encryptedPaths.clear();

    auto *job = new LsColJob(_account, _folderPath);
    // Encryption is asked for in this first listing only; listings of expanded items are filtered
    // with what it found.
    job->setProperties({QByteArrayLiteral("resourcetype"), WebDav::tlProperty("size"),
                        WebDav::hxProperty("is-encrypted")});
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &SelectiveSyncWidget::slotUpdateDirectories);
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &SelectiveSyncWidget::slotUpdateRootFolderFilesSize);
    connect(job, &LsColJob::finishedWithError, this,
            &SelectiveSyncWidget::slotLscolFinishedWithError);
    connect(job, &LsColJob::directoryListingIterated, this,
            &SelectiveSyncWidget::slotGatherEncryptedPaths);
    job->start();

    // With the top item gone, slotUpdateDirectories takes the next listing as a first one and
    // builds a new root.
    _folderTree->clear();
    // A label that told of the last listing's end would stand over the new one's wait.
    _loading->setText(tr("Loading …"));
    _loading->resize(_loading->sizeHint());
    _loading->show();
    _loading->move(10, _folderTree->header()->height() + 10);
}

void SelectiveSyncWidget::setRemoteFolder(const QString &folderPath, const QString &rootName,
                                          const QStringList &blockList)
{
    // The rest of the class expects the path without a leading '/'; "/" becomes the empty path of
    // the account root.
    _folderPath = folderPath;
    if (_folderPath.startsWith(QLatin1Char('/')))
        _folderPath.remove(0, 1);
    _rootName = rootName;
    _oldBlockList = blockList;
    reloadTree();
}

void SelectiveSyncWidget::slotGatherEncryptedPaths(const QString &path,
                                                   const QMap<QString, QString> &properties)
{
    if (properties.value(QStringLiteral("is-encrypted")) != QLatin1String("1"))
        return;
    const QString prefix = listingPrefix();
    // The listed folder's own entry comes without the trailing '/' and so gives "".
    const QString relative = path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
    // With the prefix "/dav/files/", the path "/dav/files/Secret" is kept as "Secret/", the form
    // in which slotUpdateDirectories tests its own relative paths.
    _encryptedPaths.append(relative + QLatin1Char('/'));
}

void SelectiveSyncWidget::slotUpdateRootFolderFilesSize(const QStringList &subfolders)
{
    auto *job = qobject_cast<LsColJob *>(sender());
    if (!job) {
        qCWarning(lcSelectiveSync) << "slotUpdateRootFolderFilesSize must have a valid sender";
        return;
    }
    // Sums the entries that are not subfolders, that is, the files directly in the listed folder.
    // With files of 300 and 200 bytes beside a subfolder of 4000 the result is 500. It starts from
    // 0 each time so that a reload does not add to the old sum.
    _rootFilesSize = 0;
    for (auto it = job->folderInfos.cbegin(); it != job->folderInfos.cend(); ++it) {
        if (!subfolders.contains(it.key()) && it->size > 0)
            _rootFilesSize += it->size;
    }
}

void SelectiveSyncWidget::slotUpdateDirectories(QStringList list)
{
    // Null when the slot was not called by a job's signal; sizes then count as unknown (-1) and
    // their cells stay empty.
    auto *job = qobject_cast<LsColJob *>(sender());
    // Check states set below come from the block list and must not spread as if the user had
    // clicked. The old value is restored on every return path.
    QScopedValueRollback<bool> inserting(_inserting, true);

    // Null on the first listing after reloadTree; otherwise the listing belongs to an expanded
    // item and adds to the existing tree.
    QTreeWidgetItem *root = _folderTree->topLevelItem(0);
    const QString prefix = listingPrefix();

    const bool excludeHidden = FolderMan::instance() && FolderMan::instance()->ignoreHiddenFiles();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this, &prefix, excludeHidden](const QString &path) {
                                  return _excludedFiles->isExcluded(path, prefix, excludeHidden);
                              }),
               list.end());

    // Blocking everything means blocking each top-level folder, which needs them listed.
    if (_oldBlockList == QStringList{QStringLiteral("/")}) {
        // The listed folder's own entry gives "" and is skipped. Below "/dav/files/", the folders
        // "A/" and "B/" turn the list {"/"} into {"A/", "B/"}, which initialBlockList returns from
        // then on.
        _oldBlockList.clear();
        for (const QString &path : std::as_const(list)) {
            const QString relative = path.startsWith(prefix) ? path.mid(prefix.size()) : path;
            if (!relative.isEmpty())
                _oldBlockList.append(relative);
        }
    }

    // The listing includes the listed folder itself, so a single entry means no subfolders. No
    // root is created then, and collectBlockList returns an empty list.
    if (!root && list.size() <= 1) {
        _loading->setText(tr("No subfolders currently on the server."));
        _loading->resize(_loading->sizeHint());
        return;
    }

    _loading->hide();
    if (!root) {
        root = new SelectiveSyncTreeViewItem(_folderTree);
        root->setText(0, _rootName);
        root->setIcon(0, Theme::instance()->applicationIcon());
        // The empty path marks the root: slotItemExpanded ignores it, so expanding the root at the
        // end of this method does not list the folder again.
        root->setData(0, Qt::UserRole, QString());
        root->setCheckState(0, Qt::Checked);
        const qint64 size = job ? job->folderInfos.value(prefix).size : -1;
        if (size >= 0) {
            root->setText(1, Utility::octetsToString(size));
            root->setData(1, Qt::UserRole, size);
        }
    }

    Utility::sortFilenames(list);
    for (const QString &path : std::as_const(list)) {
        const qint64 size = job ? job->folderInfos.value(path).size : -1;
        // Only the listed folder's own path is cut off, also where a name repeats it deeper.
        QString relative = path.startsWith(prefix) ? path.mid(prefix.size()) : path;
        // Encrypted folders get no item, so they cannot be chosen here.
        if (Utility::isBelowAnyFolder(relative, _encryptedPaths))
            continue;
        // "A/B/" splits into "A", "B" and an empty last part, which is dropped. The listed
        // folder's own path gives "", leaves no parts and is skipped.
        QStringList parts = relative.split(QLatin1Char('/'));
        if (!parts.isEmpty() && parts.constLast().isEmpty())
            parts.removeLast();
        if (parts.isEmpty())
            continue;
        if (!relative.endsWith(QLatin1Char('/')))
            relative.append(QLatin1Char('/'));
        insertPathTrail(root, parts, relative, size);
    }

    // slotItemChanged is silenced here, so the root has to be matched to its children by hand. One
    // child that is not fully checked is enough.
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->checkState(0) != Qt::Checked) {
            root->setCheckState(0, Qt::PartiallyChecked);
            break;
        }
    }
    root->setExpanded(true);
}

void SelectiveSyncWidget::insertPathTrail(QTreeWidgetItem *parent, QStringList pathTrail,
                                          const QString &path, qint64 size)
{
    // Each call uses up one name and goes one level down; with no names left, parent is the item
    // of the path itself. For "A/B/" the trail runs from the root through "A" to "B", which then
    // stores "A/B".
    if (pathTrail.isEmpty()) {
        QString data = path;
        if (data.endsWith(QLatin1Char('/')))
            data.chop(1);
        parent->setData(0, Qt::UserRole, data);
        parent->setToolTip(0, data);
        return;
    }

    const QString name = pathTrail.takeFirst();
    QTreeWidgetItem *item = childWithName(parent, name);
    if (!item) {
        item = new SelectiveSyncTreeViewItem(parent);
        // A new item follows its parent: below an unchecked folder it is unchecked, elsewhere the
        // old block list decides. With the entry "A/B/", the item "A/" becomes partly checked and
        // "A/B/" unchecked, while "Ab/" stays checked because of the closing '/'.
        const Qt::CheckState parentState = parent->checkState(0);
        if (parentState == Qt::Checked || parentState == Qt::PartiallyChecked) {
            item->setCheckState(0, Qt::Checked);
            for (const QString &entry : std::as_const(_oldBlockList)) {
                if (entry == path || entry == QLatin1String("/")) {
                    item->setCheckState(0, Qt::Unchecked);
                    break;
                }
                // No break here: a later entry may still name this very folder and uncheck it.
                if (entry.startsWith(path))
                    item->setCheckState(0, Qt::PartiallyChecked);
            }
        } else {
            item->setCheckState(0, Qt::Unchecked);
        }
        item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
        item->setText(0, name);
        if (size >= 0) {
            item->setText(1, Utility::octetsToString(size));
            item->setData(1, Qt::UserRole, size);
        }
        // Shows the expand arrow although no children are known yet; without it the user could not
        // trigger the listing of the next level.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    insertPathTrail(item, pathTrail, path, size);
}

void SelectiveSyncWidget::slotItemExpanded(QTreeWidgetItem *item)
{
    // Runs on each expansion, not just the first, so reopening an item picks up new server folders
    // while existing items keep their check marks. With "Photos" as the listed folder, the item
    // "A/B" is requested as "Photos/A/B".
    const QString dir = item->data(0, Qt::UserRole).toString();
    if (dir.isEmpty())
        return;
    QString path = dir;
    if (!_folderPath.isEmpty())
        path = _folderPath + QLatin1Char('/') + dir;
    auto *job = new LsColJob(_account, path);
    job->setProperties({QByteArrayLiteral("resourcetype"), WebDav::tlProperty("size")});
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &SelectiveSyncWidget::slotUpdateDirectories);
    job->start();
}

void SelectiveSyncWidget::slotItemChanged(QTreeWidgetItem *item, int column)
{
    // Size changes and items being filled in from a listing are not the user's choices.
    if (column != 0 || _inserting)
        return;

    // Each change below comes back here, so the rules reach the whole tree, up and down.
    if (item->checkState(0) == Qt::Checked) {
        // Checking the first of two unchecked siblings makes an unchecked parent partly checked;
        // checking the second makes it fully checked. Changes are made only where a state differs,
        // which ends the chain of repeated calls.
        QTreeWidgetItem *parent = item->parent();
        if (parent && parent->checkState(0) != Qt::Checked) {
            bool allChecked = true;
            for (int i = 0; i < parent->childCount(); ++i) {
                if (parent->child(i)->checkState(0) != Qt::Checked) {
                    allChecked = false;
                    break;
                }
            }
            if (allChecked)
                parent->setCheckState(0, Qt::Checked);
            else if (parent->checkState(0) == Qt::Unchecked)
                parent->setCheckState(0, Qt::PartiallyChecked);
        }
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->checkState(0) != Qt::Checked)
                item->child(i)->setCheckState(0, Qt::Checked);
        }
    }

    // The parent drops from checked to partly checked but no further, even when its last checked
    // child goes: the files directly in it still belong to the sync.
    if (item->checkState(0) == Qt::Unchecked) {
        QTreeWidgetItem *parent = item->parent();
        if (parent && parent->checkState(0) == Qt::Checked)
            parent->setCheckState(0, Qt::PartiallyChecked);
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->checkState(0) != Qt::Unchecked)
                item->child(i)->setCheckState(0, Qt::Unchecked);
        }
        // The listed folder itself is always synchronised, at least in part.
        if (!parent)
            item->setCheckState(0, Qt::PartiallyChecked);
    }

    // A partial state moves up to the root and leaves the children as they are.
    if (item->checkState(0) == Qt::PartiallyChecked) {
        QTreeWidgetItem *parent = item->parent();
        if (parent && parent->checkState(0) != Qt::PartiallyChecked)
            parent->setCheckState(0, Qt::PartiallyChecked);
    }
}

void SelectiveSyncWidget::slotLscolFinishedWithError(QNetworkReply *reply)
{
    // A folder that does not exist on the server is presented as one without subfolders, not as an
    // error.
    if (reply->error() == QNetworkReply::ContentNotFoundError)
        _loading->setText(tr("No subfolders currently on the server."));
    else
        _loading->setText(tr("An error occurred while loading the list of sub folders."));
    _loading->resize(_loading->sizeHint());
}

QStringList SelectiveSyncWidget::collectBlockList(QTreeWidgetItem *root) const
{
    // Null stands for the whole tree, which is empty until a first listing has brought subfolders.
    if (!root)
        root = _folderTree->topLevelItem(0);
    if (!root)
        return {};

    // An item without children was never listed: a listed folder without subfolders cannot be
    // partly checked.
    struct Items
    {
        static Qt::CheckState checkState(const QTreeWidgetItem *item)
        {
            return item->checkState(0);
        }
        static QString path(const QTreeWidgetItem *item)
        {
            // Adds the closing '/' that is not stored in the item, to match the form of the block
            // list: "A/B" gives "A/B/" and the root gives "/".
            return item->data(0, Qt::UserRole).toString() + QLatin1Char('/');
        }
        static bool listed(const QTreeWidgetItem *item) { return item->childCount() > 0; }
        static int childCount(const QTreeWidgetItem *item) { return item->childCount(); }
        static const QTreeWidgetItem *child(const QTreeWidgetItem *item, int i)
        {
            return item->child(i);
        }
    };
    // The old block list goes along because folders that were never expanded have no items below
    // them to read a choice from.
    return SelectiveSync::blockList(Items(), static_cast<const QTreeWidgetItem *>(root),
                                    _oldBlockList);
}

QStringList SelectiveSyncWidget::initialBlockList() const
{
    return _oldBlockList;
}

qint64 SelectiveSyncWidget::estimateSyncSize(QTreeWidgetItem *root) const
{
    // A negative result means unknown. An unchecked folder counts 0, a checked one its size from
    // the server, and a partly checked one the sum of its children.
    if (!root)
        root = _folderTree->topLevelItem(0);
    if (!root)
        return -1;

    switch (root->checkState(0)) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return root->data(1, Qt::UserRole).toLongLong();
    case Qt::PartiallyChecked:
        break;
    }

    // Partly checked but never listed: which share of the folder is selected cannot be told.
    if (root->childCount() == 0)
        return -1;
    qint64 result = 0;
    for (int i = 0; i < root->childCount(); ++i) {
        const qint64 childSize = estimateSyncSize(root->child(i));
        // One unknown child makes the whole estimate unknown, rather than too small.
        if (childSize < 0)
            return childSize;
        result += childSize;
    }
    // The size of files directly in a folder is collected for the listed folder alone, so it is
    // added at the top item only. With "A" checked at 4000 bytes, "B" unchecked and 500 bytes of
    // such files, the estimate is 4500.
    if (!root->parent())
        result += _rootFilesSize;
    return result;
}

} // namespace ZAV
