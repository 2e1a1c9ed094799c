#pragma once

#include "accounts/accountstate.h"
#include "syncjournaldb.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QNetworkReply>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <utility>
#include <vector>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcFolderStatus)

class Folder;
class LsColJob;
class ProgressInfo;

// The folder tree of one account's settings page: a row per synchronised folder of the account,
// a trailing row that adds one, and below each folder the folders that exist on the server,
// each with a check box that decides whether it is synchronised. Server folders are listed one
// level at a time as rows are expanded; the folder rows carry the texts of a running sync. The
// check boxes are written to the folders' journals only when the user applies them.
class FolderStatusModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum {
        FileIdRole = Qt::UserRole + 1,
    };

    enum FolderRole {
        AliasRole = Qt::UserRole + 100,
        RemoteNameRole,
        LocalPathRole,
        RemotePathRole,
        ConflictMessagesRole,
        ErrorMessagesRole,
        InfoMessagesRole,
        PausedRole,
        StatusIconRole,
        ConnectedRole,
        OverallPercentRole,
        OverallTextRole,
        ItemTextRole,
        WarningCountRole,
        IsSyncingRole,
        LastSyncTimeRole,
        AddFolderButtonRole,
        SyncDescriptionRole,
    };
    Q_ENUM(FolderRole)

    enum RowKind {
        FolderRow = 0,
        SubfolderRow = 1,
        AddFolderRow = 2,
        LabelRow = 3,
    };
    Q_ENUM(RowKind)

    // One node of the tree: a synchronised folder (relative path "/") or a server folder
    // below it.
    struct SubFolderInfo
    {
        // What a running sync of a folder shows on its row.
        struct Progress
        {
            bool isNull() const
            {
                return itemText.isEmpty() && overallText.isEmpty() && warningCount == 0
                    && overallPercent == 0;
            }
            QString itemText;
            QString overallText;
            int warningCount = 0;
            int overallPercent = 0;
        };

        Folder *_folder = nullptr;
        QString _displayName;
        // Relative to the folder's root, always ending in "/".
        QString _relativePath;
        // The server's (encrypted) path of an end-to-end encrypted folder, used to list it.
        QString _mangledPath;
        // The row at each level from the top down to this node.
        QVector<int> pathIdx;
        QVector<SubFolderInfo> _subs;
        qint64 _size = -1;
        bool _external = false;
        bool _encrypted = false;
        bool _listed = false;
        QPointer<LsColJob> _fetchingJob;
        bool _showsError = false;
        QString _lastError;
        bool _showsFetchLabel = false;
        bool _undecided = false;
        // Of a folder's row: whether conflicts are left, not only refused names. Read from the
        // journal when the folder's state changes, not at each paint.
        bool _conflictsLeft = false;
        QByteArray _fileId;
        Qt::CheckState _checkState = Qt::Checked;
        bool _cannotDecrypt = false;
        Progress _progress;

        // A node with a label shows one label row (fetching, or an error) in place of its
        // children.
        bool hasLabel() const { return _showsError || _showsFetchLabel; }
        // Forgets the listing: a listing in flight is dropped, the rows go.
        void clearSubfolders(FolderStatusModel *model, const QModelIndex &index);
    };

    explicit FolderStatusModel(QObject *parent = nullptr);
    ~FolderStatusModel() override;

    void setAccountState(ZAV::AccountState *accountState);
    AccountState *accountState() const { return _accountState.data(); }

    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RowKind rowKind(const QModelIndex &index) const;
    SubFolderInfo *nodeForIndex(const QModelIndex &index) const;
    // The row of a path below the folder's root ("" for the folder's own row); invalid when the
    // tree does not hold it (yet).
    QModelIndex findIndexOfPath(ZAV::Folder *f, const QString &path) const;
    bool hasEncryptedAncestor(const QModelIndex &index) const;
    // Lists the row's children anew.
    void reloadSubfolders(const QModelIndex &index);
    bool isDirty() const { return _dirty; }

    // How long a listing may run before its row shows that it is fetching, how often that is
    // checked, and when a listing gives up.
    static constexpr int fetchLabelCheckMs = 1000;
    static constexpr qint64 fetchLabelAfterMs = 800;
    static constexpr int listingTimeoutMs = 60000;

signals:
    void dirtyChanged();
    void suggestExpand(const QModelIndex &index);

public slots:
    void slotUpdateFolderState(ZAV::Folder *f);
    void slotApplySelectiveSync();
    void resetFolders();
    void slotSyncAllPendingBigFolders();
    void slotSyncNoPendingBigFolders();
    void slotSetProgress(const ZAV::ProgressInfo &progress);
    void e2eInitializationFinished(bool isNewMnemonicGenerated);

private slots:
    void slotUpdateDirectories(const QStringList &list);
    void slotGatherPermissions(const QString &name, const QMap<QString, QString> &properties);
    void slotGatherEncryptionStatus(const QString &href, const QMap<QString, QString> &properties);
    void slotLscolFinishedWithError(QNetworkReply *r);
    void slotFolderSyncStateChange(ZAV::Folder *f);
    void slotFolderScheduleQueueChanged();
    void slotNewBigFolder();
    void slotShowFetchProgress();

private:
    QVariant labelRowData(const QModelIndex &index, int role) const;
    QVariant subfolderRowData(const QModelIndex &index, int role) const;
    QVariant folderRowData(const QModelIndex &index, int role) const;
    // The folder box's text of a result with unresolved items, and whether those include a
    // conflict, not only refused names.
    static QStringList conflictMessages(const SubFolderInfo &node);
    static bool hasConflictsLeft(Folder *folder);
    void refreshConflictsLeft(Folder *folder);
    QVariant addFolderRowData(int role) const;
    void propagateCheckState(const QModelIndex &index, SubFolderInfo *info, Qt::CheckState state);
    // The first root row of the folder, or -1.
    int rootRowOf(const Folder *f) const;
    // One entry of a job's map of listed paths to a property's text.
    void gatherProperty(const char *mapProperty, const QString &propertyName, const QString &href,
                        const QMap<QString, QString> &properties);
    // The steps of slotUpdateDirectories and slotSetProgress.
    SubFolderInfo makeSubfolder(LsColJob *job, const SubFolderInfo &parentInfo, const QString &path,
                                const QString &pathToRemove, int row) const;
    static Qt::CheckState checkStateBelow(const SubFolderInfo &parentInfo,
                                          const QString &relativePath,
                                          const QStringList &blockList);
    void computeItemText(const ProgressInfo &progress, SubFolderInfo::Progress *pi) const;
    void computeOverallText(const ProgressInfo &progress, SubFolderInfo::Progress *pi);

    QVector<SubFolderInfo> _folders;
    QPointer<AccountState> _accountState;
    bool _dirty = false;
    bool _etaEverShown = false;
    // When the listing of each node started, in the order they were started.
    std::vector<std::pair<QPersistentModelIndex, QElapsedTimer>> _fetchStarts;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::FolderStatusModel::SubFolderInfo *)
