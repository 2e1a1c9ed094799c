#pragma once

#include "accounts/accountstate.h"
#include "sharing/sharee.h"

#include <QAbstractListModel>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcShareeModel)

// The candidates of the recipient search: while the user types it waits for a pause of half a
// second, asks the server's sharee search, leaves out whom the item is shared with already,
// and ends the list with a row that repeats the search in the global lookup directory. Only
// the answer to the latest request counts: one that arrives after the text changed again is
// dropped.
class ShareeModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ZAV::AccountState *accountState READ accountState WRITE setAccountState NOTIFY
                   accountStateChanged)
    Q_PROPERTY(bool shareItemIsFolder READ shareItemIsFolder WRITE setShareItemIsFolder NOTIFY
                   shareItemIsFolderChanged)
    Q_PROPERTY(
        QString searchString READ searchString WRITE setSearchString NOTIFY searchStringChanged)
    Q_PROPERTY(bool fetchOngoing READ fetchOngoing NOTIFY fetchOngoingChanged)
    Q_PROPERTY(LookupMode lookupMode READ lookupMode WRITE setLookupMode NOTIFY lookupModeChanged)
    Q_PROPERTY(QVariantList shareeBlocklist READ shareeBlocklist WRITE setShareeBlocklist NOTIFY
                   shareeBlocklistChanged)

public:
    enum Roles {
        ShareeRole = Qt::UserRole + 1,
        AutoCompleterStringMatchRole,
        TypeRole,
        IconRole,
    };
    Q_ENUM(Roles)

    enum class LookupMode {
        LocalSearch = 0,
        GlobalSearch = 1,
    };
    Q_ENUM(LookupMode)

    explicit ShareeModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AccountState *accountState() const { return _accountState.data(); }
    bool shareItemIsFolder() const { return _shareItemIsFolder; }
    QString searchString() const { return _searchString; }
    bool fetchOngoing() const { return _fetchOngoing; }
    LookupMode lookupMode() const { return _lookupMode; }
    QVariantList shareeBlocklist() const;

    // The pause after the last keystroke before the search goes out (500 ms).
    int searchDelay() const { return _searchTimer.interval(); }

public slots:
    void setAccountState(ZAV::AccountState *accountState);
    void setShareItemIsFolder(bool shareItemIsFolder);
    void setSearchString(const QString &searchString);
    void setLookupMode(ZAV::ShareeModel::LookupMode lookupMode);
    void setShareeBlocklist(const QVariantList &shareeBlocklist);

    void searchGlobally();
    void fetch();
    void shareesFetched(const QJsonDocument &reply);
    void insertSearchGloballyItem(const QList<ZAV::ShareePtr> &newShareesFetched);
    void filterSharees();
    void slotDarkModeChanged();

signals:
    void accountStateChanged();
    void shareItemIsFolderChanged();
    void searchStringChanged();
    void fetchOngoingChanged();
    void lookupModeChanged();
    void shareeBlocklistChanged();
    void shareesReady();
    void displayErrorMessage(int code, const QString &message);

private:
    ShareePtr parseSharee(const QJsonObject &data) const;
    bool blocklisted(const ShareePtr &sharee) const;
    void setFetchOngoing(bool ongoing);
    // The answers to requests sent before now no longer count.
    void dropRunningRequest();

    QTimer _searchTimer;
    QPointer<AccountState> _accountState;
    QString _searchString;
    bool _shareItemIsFolder = false;
    bool _fetchOngoing = false;
    LookupMode _lookupMode = LookupMode::LocalSearch;
    QList<ShareePtr> _sharees;
    QList<ShareePtr> _shareeBlocklist;
    ShareePtr _searchGloballyItem;
    // Counts the requests; only the answer to the last one is taken.
    quint64 _requestNumber = 0;
};

} // namespace ZAV
