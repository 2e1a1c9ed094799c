#pragma once

#include "account/account.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QNetworkReply;
class QTreeWidget;
class QTreeWidgetItem;
class ExcludedFiles;

namespace ZAV {

namespace SelectiveSync {

// The block list that a tree of check boxes stands for: an unchecked folder is left out as a
// whole, a checked one not at all, a partly checked one by what is left out below it; a partly
// checked folder whose subfolders were never listed keeps the entries of the old list below
// it. The tree tells of a node its checkState, its path (relative, ending in '/'), whether it
// was listed, its childCount and each child; the widget below and the account page's folder
// tree both turn their check boxes into a block list this way.
template<typename Tree, typename Node>
QStringList blockList(const Tree &tree, const Node &node, const QStringList &oldBlockList)
{
    switch (tree.checkState(node)) {
    case Qt::Unchecked:
        return {tree.path(node)};
    case Qt::Checked:
        return {};
    case Qt::PartiallyChecked:
        break;
    }
    QStringList result;
    if (!tree.listed(node)) {
        const QString below = tree.path(node);
        for (const QString &entry : oldBlockList) {
            if (entry.startsWith(below))
                result.append(entry);
        }
        return result;
    }
    for (int i = 0; i < tree.childCount(node); ++i)
        result += blockList(tree, tree.child(node, i), oldBlockList);
    return result;
}

} // namespace SelectiveSync

// The folders of one server folder as a tree with check boxes and sizes, listed one level at a
// time as the user expands them. The unchecked folders make the block list: the folder paths,
// relative to the listed folder and each ending in '/', that a sync connection leaves out. It
// starts from the block list its caller passes in; it stores nothing itself.
class SelectiveSyncWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SelectiveSyncWidget(const AccountPtr &account, QWidget *parent = nullptr);
    ~SelectiveSyncWidget() override;

    // The block list that the check states give, of the item and below (the whole tree by
    // default).
    QStringList collectBlockList(QTreeWidgetItem *root = nullptr) const;

    // Lists the folder (relative to the WebDAV root; one leading '/' is dropped) afresh, with
    // rootName on the top item and blockList as the folders to show unchecked.
    void setRemoteFolder(const QString &folderPath, const QString &rootName,
                         const QStringList &blockList = {});

    // The block list passed in; ["/"] stands for every top-level folder once they are listed.
    QStringList initialBlockList() const;

    // The bytes the check states would synchronise, of the item and below (the whole tree by
    // default); -1 when a partly chosen folder was never listed, so nothing can be said.
    qint64 estimateSyncSize(QTreeWidgetItem *root = nullptr) const;

    QSize sizeHint() const override;

    // Lists the folder again; the check states start over from the block list passed in.
    void reloadTree();

private slots:
    void slotUpdateDirectories(QStringList list);
    void slotUpdateRootFolderFilesSize(const QStringList &subfolders);
    void slotItemExpanded(QTreeWidgetItem *item);
    void slotItemChanged(QTreeWidgetItem *item, int column);
    void slotLscolFinishedWithError(QNetworkReply *reply);
    void slotGatherEncryptedPaths(const QString &path, const QMap<QString, QString> &properties);

private:
    // The path of the listed folder as the server writes it, ending in '/'.
    QString listingPrefix() const;
    void insertPathTrail(QTreeWidgetItem *parent, QStringList pathTrail, const QString &path,
                         qint64 size);

    AccountPtr _account;
    QString _folderPath;
    QString _rootName;
    QStringList _oldBlockList;
    bool _inserting = false;
    QLabel *_loading = nullptr;
    QTreeWidget *_folderTree = nullptr;
    std::unique_ptr<ExcludedFiles> _excludedFiles;
    QStringList _encryptedPaths;
    qint64 _rootFilesSize = 0;
};

} // namespace ZAV
