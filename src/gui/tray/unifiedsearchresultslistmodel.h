#pragma once

#include "account/account.h"
#include "tray/searchproviderinfo.h"
#include "tray/searchresultrow.h"

#include <QAbstractListModel>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcUnifiedSearch)

// The tray's server search for one account: asks the server for its search providers once,
// sends the term to every provider after the user has paused typing for 800 ms, and merges the
// answers into one list in sections, one per provider, ordered by the providers' order and name.
// A provider's further pages come on demand through its "Load more results" row.
class UnifiedSearchResultsListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isSearchInProgress READ isSearchInProgress NOTIFY isSearchInProgressChanged)
    Q_PROPERTY(
        QString currentFetchMoreInProgressProviderId READ currentFetchMoreInProgressProviderId
            NOTIFY currentFetchMoreInProgressProviderIdChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm NOTIFY searchTermChanged)
    Q_PROPERTY(bool waitingForSearchTermEditEnd READ waitingForSearchTermEditEnd NOTIFY
                   waitingForSearchTermEditEndChanged)

public:
    enum DataRole {
        ProviderNameRole = Qt::UserRole + 1,
        ProviderIdRole,
        DarkImagePlaceholderRole,
        LightImagePlaceholderRole,
        DarkIconsRole,
        LightIconsRole,
        DarkIconsIsThumbnailRole,
        LightIconsIsThumbnailRole,
        TitleRole,
        SublineRole,
        ResourceUrlRole,
        RoundedRole,
        TypeRole,
        TypeAsStringRole,
    };
    Q_ENUM(DataRole)

    // The local paths of a server folder in the account's synchronised folders, in the
    // folders' order; those that exist only.
    using LocalFileFinder
        = std::function<QStringList(const QString &serverPath, const AccountPtr &account)>;

    // The account may be null: nothing is searched then.
    explicit UnifiedSearchResultsListModel(AccountPtr account, QObject *parent = nullptr);
    ~UnifiedSearchResultsListModel() override;

    // Where results of the file providers are looked for on the disk; without one they open
    // in the browser.
    void setLocalFileFinder(LocalFileFinder finder) { _localFileFinder = std::move(finder); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isSearchInProgress() const { return !_pendingSearchConnections.isEmpty(); }
    QString currentFetchMoreInProgressProviderId() const
    {
        return _currentFetchMoreInProgressProviderId;
    }
    QString errorString() const { return _errorString; }
    QString searchTerm() const { return _searchTerm; }
    bool waitingForSearchTermEditEnd() const { return _waitingForSearchTermEditEnd; }

    // "Default" and "FetchMoreTrigger"; empty for any other number.
    static QString resultTypeName(int type);

    Q_INVOKABLE void resultClicked(const QString &providerId, const QUrl &resourceUrl) const;
    Q_INVOKABLE void fetchMoreTriggerClicked(const QString &providerId);

signals:
    void currentFetchMoreInProgressProviderIdChanged();
    void isSearchInProgressChanged();
    void errorStringChanged();
    void searchTermChanged();
    void waitingForSearchTermEditEndChanged();

public slots:
    void setSearchTerm(const QString &term);
    void slotSearchTermEditingFinished();
    void slotFetchProvidersFinished(const QJsonDocument &json, int statusCode);
    void slotSearchForProviderFinished(const QJsonDocument &json, int statusCode);

private:
    void dropSearchConnections();
    void searchAllProviders();
    void searchProvider(const QString &providerId, qint32 cursor);
    void parseProviderResults(const QJsonObject &data, const QString &providerId, bool fetchedMore);
    void insertProviderResults(const QList<SearchResultRow> &rows,
                               const SearchProviderInfo &provider);
    void appendMoreProviderResults(const QList<SearchResultRow> &rows,
                                   const SearchProviderInfo &provider);
    void dropFetchMoreRow(const QString &providerId);
    void appendError(const QString &line);
    void clearRows();
    QUrl serverUrl() const;

    AccountPtr _account;
    QMap<QString, SearchProviderInfo> _providers;
    QList<SearchResultRow> _results;
    QString _searchTerm;
    QString _errorString;
    bool _waitingForSearchTermEditEnd = false;
    QString _currentFetchMoreInProgressProviderId;
    QMap<QString, QMetaObject::Connection> _pendingSearchConnections;
    QTimer _searchTermEditTimer;
    QMetaObject::Connection _searchTermEditConnection;
    LocalFileFinder _localFileFinder;
};

} // namespace ZAV
