#include "tray/unifiedsearchresultslistmodel.h"

#include "base/guiutility.h"
#include "network/jsonapijob.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUnifiedSearch, "brennicdrive.gui.unifiedsearch", QtInfoMsg)

namespace {

constexpr int searchTermEditIntervalMs = 800;
const char themeFolder[] = ":/client/theme/";

QString iconSet(bool dark)
{
    return QLatin1String(themeFolder) + (dark ? QLatin1String("white/") : QLatin1String("black/"));
}

// The first of the rules whose word the text holds, ignoring case.
QString firstMatchingFile(
    const QString &text,
    std::initializer_list<std::pair<std::initializer_list<const char *>, const char *>> rules,
    const char *fallback)
{
    for (const auto &rule : rules) {
        for (const char *word : rule.first) {
            if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
                return QLatin1String(rule.second);
        }
    }
    return QLatin1String(fallback);
}

QString iconForIconKeyword(const QString &text, bool dark)
{
    return iconSet(dark)
        + firstMatchingFile(text,
                            {{{"message", "talk"}, "wizard-talk.svg"},
                             {{"folder"}, "folder.svg"},
                             {{"deck"}, "deck.svg"},
                             {{"contacts"}, "wizard-groupware.svg"},
                             {{"calendar"}, "calendar.svg"},
                             {{"mail"}, "email.svg"}},
                            "change.svg");
}

QString placeholderIconForProvider(const QString &providerId, bool dark)
{
    return iconSet(dark)
        + firstMatchingFile(providerId,
                            {{{"message", "talk"}, "wizard-talk.svg"},
                             {{"file"}, "edit.svg"},
                             {{"deck"}, "deck.svg"},
                             {{"calendar"}, "calendar.svg"},
                             {{"mail"}, "email.svg"},
                             {{"comment"}, "comment.svg"}},
                            "change.svg");
}

// A server icon name ("icon-folder") as one of our own theme icons.
QString themeIconForServerIcon(const QString &text, bool dark)
{
    const QUrl url(text);
    if (url.isValid() && !url.scheme().isEmpty())
        return text;
    if (text.startsWith(QLatin1String("icon-"))) {
        const QString name = text.split(QLatin1Char('-')).value(1) + QLatin1String(".svg");
        const QStringList candidates{iconSet(dark) + name, QLatin1String(themeFolder) + name};
        for (const QString &candidate : candidates) {
            if (QFileInfo::exists(candidate))
                return candidate;
        }
        return iconForIconKeyword(text, dark);
    }
    return iconSet(dark) + QLatin1String("change.svg");
}

// A server-absolute path ("/index.php/core/preview?fileId=3") on the server's URL.
QString resolveServerPath(const QString &text, const QUrl &server, Qt::SplitBehavior pieces)
{
    const QStringList parts = text.split(QLatin1Char('?'), pieces);
    QUrl url = server;
    url.setPath(parts.value(0));
    QString resolved = url.toString();
    if (parts.size() > 1)
        resolved += QLatin1Char('?') + parts.at(1);
    return resolved;
}

bool isServerPath(const QString &text)
{
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\'));
}

QString resolveThumbnailUrl(const QString &text, const QUrl &server)
{
    return isServerPath(text) ? resolveServerPath(text, server, Qt::SkipEmptyParts) : text;
}

QString resolveIconUrl(const QString &text, const QUrl &server, bool dark)
{
    if (isServerPath(text))
        return resolveServerPath(text, server, Qt::KeepEmptyParts);
    return text.isEmpty() ? text : themeIconForServerIcon(text, dark);
}

// The image sources of a result and whether they begin with a thumbnail.
std::pair<QString, bool> iconsFromThumbnailAndFallbackIcon(const QString &thumbnail,
                                                           const QString &icon, const QUrl &server,
                                                           bool dark)
{
    if (thumbnail.isEmpty() && icon.isEmpty())
        return {QString(), false};
    if (server.isEmpty())
        return {thumbnail + QLatin1Char(';') + icon, false};

    const QString resolvedThumbnail = resolveThumbnailUrl(thumbnail, server);
    const QString resolvedIcon = resolveIconUrl(icon, server, dark);
    qCDebug(lcUnifiedSearch) << "SEARCH" << resolvedThumbnail << resolvedIcon;

    if (resolvedThumbnail.isEmpty())
        return {resolvedIcon, false};
    if (resolvedIcon.isEmpty())
        return {resolvedThumbnail, true};
    return {resolvedThumbnail + QLatin1Char(';') + resolvedIcon, true};
}

// A result's link: absolute as given, or a path of the server.
QUrl resolveResourceUrl(const QString &text, const QUrl &server)
{
    const QUrl url(text);
    if (!url.isRelative())
        return url;
    // The query and fragment of a relative link are kept: the file providers' "dir" and
    // "scrollto" live there.
    QUrl resolved = server;
    resolved.setPath(url.path());
    resolved.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    resolved.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return resolved;
}

} // namespace

UnifiedSearchResultsListModel::UnifiedSearchResultsListModel(AccountPtr account, QObject *parent)
    : QAbstractListModel(parent)
    , _account(std::move(account))
{
    _searchTermEditTimer.setSingleShot(true);
    // A coarse timer may end the pause up to 5 % early.
    _searchTermEditTimer.setTimerType(Qt::PreciseTimer);
    _searchTermEditTimer.setInterval(searchTermEditIntervalMs);
}

UnifiedSearchResultsListModel::~UnifiedSearchResultsListModel()
{
    // Replies of running searches must not reach a model that is gone.
    for (const auto &connection : qAsConst(_pendingSearchConnections))
        disconnect(connection);
}

int UnifiedSearchResultsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_results.size());
}

QVariant UnifiedSearchResultsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0
        || index.row() >= _results.size())
        return {};
    const SearchResultRow &row = _results.at(index.row());
    switch (role) {
    case ProviderNameRole:
        return row.providerName;
    case ProviderIdRole:
        return row.providerId;
    case DarkImagePlaceholderRole:
        return placeholderIconForProvider(row.providerId, true);
    case LightImagePlaceholderRole:
        return placeholderIconForProvider(row.providerId, false);
    case DarkIconsRole:
        return row.darkIcons;
    case LightIconsRole:
        return row.lightIcons;
    case DarkIconsIsThumbnailRole:
        return row.darkIconsIsThumbnail;
    case LightIconsIsThumbnailRole:
        return row.lightIconsIsThumbnail;
    case TitleRole:
        return row.title;
    case SublineRole:
        return row.subline;
    case ResourceUrlRole:
        return row.resourceUrl;
    case RoundedRole:
        return row.isRounded;
    case TypeRole:
        return int(row.type);
    case TypeAsStringRole:
        return resultTypeName(row.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> UnifiedSearchResultsListModel::roleNames() const
{
    auto roles = QAbstractListModel::roleNames();
    roles[ProviderNameRole] = "providerName";
    roles[ProviderIdRole] = "providerId";
    roles[DarkImagePlaceholderRole] = "darkImagePlaceholder";
    roles[LightImagePlaceholderRole] = "lightImagePlaceholder";
    roles[DarkIconsRole] = "darkIcons";
    roles[LightIconsRole] = "lightIcons";
    roles[DarkIconsIsThumbnailRole] = "darkIconsIsThumbnail";
    roles[LightIconsIsThumbnailRole] = "lightIconsIsThumbnail";
    roles[TitleRole] = "resultTitle";
    roles[SublineRole] = "subline";
    roles[ResourceUrlRole] = "resourceUrlRole";
    roles[RoundedRole] = "isRounded";
    roles[TypeRole] = "type";
    roles[TypeAsStringRole] = "typeAsString";
    return roles;
}

QString UnifiedSearchResultsListModel::resultTypeName(int type)
{
    switch (type) {
    case SearchResultRow::Default:
        return QStringLiteral("Default");
    case SearchResultRow::FetchMoreTrigger:
        return QStringLiteral("FetchMoreTrigger");
    default:
        return {};
    }
}

void UnifiedSearchResultsListModel::setSearchTerm(const QString &term)
{
    if (term == _searchTerm)
        return;
    _searchTerm = term;
    emit searchTermChanged();

    if (!_errorString.isEmpty()) {
        _errorString.clear();
        emit errorStringChanged();
    }
    dropSearchConnections();
    if (!_currentFetchMoreInProgressProviderId.isEmpty()) {
        _currentFetchMoreInProgressProviderId.clear();
        emit currentFetchMoreInProgressProviderIdChanged();
    }

    disconnect(_searchTermEditConnection);
    if (_searchTermEditTimer.isActive()) {
        _searchTermEditTimer.stop();
        _waitingForSearchTermEditEnd = false;
        emit waitingForSearchTermEditEndChanged();
    }
    if (!term.isEmpty()) {
        _searchTermEditTimer.setInterval(searchTermEditIntervalMs);
        _searchTermEditConnection
            = connect(&_searchTermEditTimer, &QTimer::timeout, this,
                      &UnifiedSearchResultsListModel::slotSearchTermEditingFinished);
        _searchTermEditTimer.start();
        _waitingForSearchTermEditEnd = true;
        emit waitingForSearchTermEditEndChanged();
    }
    clearRows();
}

void UnifiedSearchResultsListModel::clearRows()
{
    if (_results.isEmpty())
        return;
    beginResetModel();
    _results.clear();
    endResetModel();
}

void UnifiedSearchResultsListModel::dropSearchConnections()
{
    // The requests run on; only their answers to an abandoned term are no longer heard.
    const bool hadAny = !_pendingSearchConnections.isEmpty();
    for (const auto &connection : qAsConst(_pendingSearchConnections)) {
        if (connection)
            disconnect(connection);
    }
    _pendingSearchConnections.clear();
    if (hadAny)
        emit isSearchInProgressChanged();
}

void UnifiedSearchResultsListModel::slotSearchTermEditingFinished()
{
    _waitingForSearchTermEditEnd = false;
    emit waitingForSearchTermEditEndChanged();
    // One pause starts one search.
    disconnect(_searchTermEditConnection);

    if (!_account) {
        qCCritical(lcUnifiedSearch) << "Account state is invalid. Could not start search!";
        return;
    }
    if (!_providers.isEmpty()) {
        searchAllProviders();
        return;
    }
    auto *job = new JsonApiJob(_account, QStringLiteral("ocs/v2.php/search/providers"));
    connect(job, &JsonApiJob::jsonReceived, this,
            &UnifiedSearchResultsListModel::slotFetchProvidersFinished);
    job->start();
}

void UnifiedSearchResultsListModel::appendError(const QString &line)
{
    _errorString += line + QLatin1Char('\n');
    emit errorStringChanged();
}

void UnifiedSearchResultsListModel::slotFetchProvidersFinished(const QJsonDocument &json,
                                                               int statusCode)
{
    const auto *job = qobject_cast<JsonApiJob *>(sender());
    if (!job) {
        qCCritical(lcUnifiedSearch) << "Failed to fetch providers.";
        appendError(tr("Failed to fetch providers."));
        return;
    }
    if (statusCode != 200) {
        qCCritical(lcUnifiedSearch)
            << QStringLiteral("%1: Failed to fetch search providers for '%2'. Error: %3")
                   .arg(statusCode)
                   .arg(_searchTerm, job->errorString());
        appendError(tr("Failed to fetch search providers for '%1'. Error: %2")
                        .arg(_searchTerm, job->errorString()));
        return;
    }
    const QJsonArray providers = json.object()
                                     .value(QLatin1String("ocs"))
                                     .toObject()
                                     .value(QLatin1String("data"))
                                     .toArray();
    for (const QJsonValue &value : providers) {
        const QJsonObject object = value.toObject();
        SearchProviderInfo provider;
        provider.id = object.value(QLatin1String("id")).toString();
        provider.name = object.value(QLatin1String("name")).toString();
        provider.order = object.value(QLatin1String("order")).toInt();
        // The chat provider of the current room has nothing to offer outside that room.
        if (provider.name.isEmpty() || provider.id == QLatin1String("talk-message-current"))
            continue;
        _providers.insert(provider.id, provider);
    }
    if (!_providers.isEmpty())
        searchAllProviders();
}

void UnifiedSearchResultsListModel::searchAllProviders()
{
    dropSearchConnections();
    if (!_account)
        return;
    clearRows();
    // QMap keeps the providers in the order of their ids.
    const QStringList ids = _providers.keys();
    for (const QString &id : ids)
        searchProvider(id, -1);
}

void UnifiedSearchResultsListModel::searchProvider(const QString &providerId, qint32 cursor)
{
    if (!_account)
        return;
    auto *job = new JsonApiJob(
        _account, QStringLiteral("ocs/v2.php/search/providers/%1/search").arg(providerId));
    QUrlQuery query;
    // Encoded here, so that "&", "+" and "#" in the term stay part of it.
    query.addQueryItem(QStringLiteral("term"),
                       QString::fromUtf8(QUrl::toPercentEncoding(_searchTerm)));
    if (cursor > 0) {
        query.addQueryItem(QStringLiteral("cursor"), QString::number(cursor));
        job->setProperty("appendResults", true);
    }
    job->setProperty("providerId", providerId);
    job->addQueryParams(query);

    const bool wasEmpty = _pendingSearchConnections.isEmpty();
    _pendingSearchConnections.insert(
        providerId,
        connect(job, &JsonApiJob::jsonReceived, this,
                &UnifiedSearchResultsListModel::slotSearchForProviderFinished));
    if (wasEmpty)
        emit isSearchInProgressChanged();
    job->start();
}

void UnifiedSearchResultsListModel::slotSearchForProviderFinished(const QJsonDocument &json,
                                                                  int statusCode)
{
    const auto *job = qobject_cast<JsonApiJob *>(sender());
    if (!job) {
        qCCritical(lcUnifiedSearch)
            << QStringLiteral("Search has failed for '%2'.").arg(_searchTerm);
        appendError(tr("Search has failed for '%2'.").arg(_searchTerm));
        return;
    }
    const QString providerId = job->property("providerId").toString();
    if (providerId.isEmpty())
        return;

    if (!_pendingSearchConnections.isEmpty()) {
        _pendingSearchConnections.remove(providerId);
        if (_pendingSearchConnections.isEmpty())
            emit isSearchInProgressChanged();
    }
    if (!_currentFetchMoreInProgressProviderId.isEmpty()
        && providerId == _currentFetchMoreInProgressProviderId) {
        _currentFetchMoreInProgressProviderId.clear();
        emit currentFetchMoreInProgressProviderIdChanged();
    }

    if (statusCode == 200) {
        const QJsonObject data = json.object()
                                     .value(QLatin1String("ocs"))
                                     .toObject()
                                     .value(QLatin1String("data"))
                                     .toObject();
        if (!data.isEmpty())
            parseProviderResults(data, providerId, job->property("appendResults").toBool());
        return;
    }
    qCCritical(lcUnifiedSearch) << QStringLiteral("%1: Search has failed for '%2'. Error: %3")
                                       .arg(statusCode)
                                       .arg(_searchTerm, job->errorString());
    appendError(tr("Search has failed for '%1'. Error: %2").arg(_searchTerm, job->errorString()));
}

QUrl UnifiedSearchResultsListModel::serverUrl() const
{
    return _account ? _account->url() : QUrl();
}

void UnifiedSearchResultsListModel::parseProviderResults(const QJsonObject &data,
                                                         const QString &providerId,
                                                         bool fetchedMore)
{
    const qint32 cursor = data.value(QLatin1String("cursor")).toInt();
    const QVariantList entries = data.value(QLatin1String("entries")).toArray().toVariantList();
    auto provider = _providers.find(providerId);
    if (provider == _providers.end())
        return;

    if (entries.isEmpty()) {
        provider->isPaginated = false;
        if (fetchedMore)
            dropFetchMoreRow(providerId);
        return;
    }

    provider->isPaginated = data.value(QLatin1String("isPaginated")).toBool();
    provider->cursor = cursor;
    if (provider->pageSize == -1)
        provider->pageSize = cursor;
    if ((provider->pageSize != -1 && entries.size() < provider->pageSize) || entries.size() < 5)
        provider->isPaginated = false;

    const QUrl server = serverUrl();
    QList<SearchResultRow> rows;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.isEmpty())
            continue;
        SearchResultRow row;
        row.providerId = provider->id;
        row.providerName = provider->name;
        row.order = provider->order;
        row.isRounded = map.value(QStringLiteral("rounded")).toBool();
        row.title = map.value(QStringLiteral("title")).toString();
        row.subline = map.value(QStringLiteral("subline")).toString();
        row.resourceUrl
            = resolveResourceUrl(map.value(QStringLiteral("resourceUrl")).toString(), server);
        const QString thumbnail = map.value(QStringLiteral("thumbnailUrl")).toString();
        const QString icon = map.value(QStringLiteral("icon")).toString();
        std::tie(row.darkIcons, row.darkIconsIsThumbnail)
            = iconsFromThumbnailAndFallbackIcon(thumbnail, icon, server, true);
        std::tie(row.lightIcons, row.lightIconsIsThumbnail)
            = iconsFromThumbnailAndFallbackIcon(thumbnail, icon, server, false);
        rows.append(row);
    }

    if (fetchedMore)
        appendMoreProviderResults(rows, *provider);
    else
        insertProviderResults(rows, *provider);
}

void UnifiedSearchResultsListModel::insertProviderResults(const QList<SearchResultRow> &results,
                                                          const SearchProviderInfo &provider)
{
    QList<SearchResultRow> rows = results;
    if (provider.cursor > 0 && provider.isPaginated) {
        SearchResultRow trigger;
        trigger.providerId = provider.id;
        trigger.providerName = provider.name;
        trigger.order = provider.order;
        trigger.type = SearchResultRow::FetchMoreTrigger;
        rows.append(trigger);
    }
    if (rows.isEmpty())
        return;

    int position = int(_results.size());
    for (int i = 0; i < _results.size(); ++i) {
        const SearchResultRow &existing = _results.at(i);
        if (existing.order > provider.order
            || (existing.order == provider.order && existing.providerName > provider.name)) {
            position = i;
            break;
        }
    }
    beginInsertRows(QModelIndex(), position, position + int(rows.size()) - 1);
    for (int i = 0; i < rows.size(); ++i)
        _results.insert(position + i, rows.at(i));
    endInsertRows();
}

void UnifiedSearchResultsListModel::appendMoreProviderResults(const QList<SearchResultRow> &rows,
                                                              const SearchProviderInfo &provider)
{
    if (rows.isEmpty())
        return;
    int lastResult = -1;
    for (int i = int(_results.size()) - 1; i >= 0; --i) {
        const SearchResultRow &existing = _results.at(i);
        if (existing.providerId == provider.id && existing.type == SearchResultRow::Default) {
            lastResult = i;
            break;
        }
    }
    if (lastResult < 0)
        return;

    const int position = lastResult + 1;
    beginInsertRows(QModelIndex(), position, position + int(rows.size()) - 1);
    for (int i = 0; i < rows.size(); ++i)
        _results.insert(position + i, rows.at(i));
    endInsertRows();

    if (!provider.isPaginated)
        dropFetchMoreRow(provider.id);
}

void UnifiedSearchResultsListModel::dropFetchMoreRow(const QString &providerId)
{
    for (int i = int(_results.size()) - 1; i >= 0; --i) {
        const SearchResultRow &row = _results.at(i);
        if (row.providerId == providerId && row.type == SearchResultRow::FetchMoreTrigger) {
            beginRemoveRows(QModelIndex(), i, i);
            _results.removeAt(i);
            endRemoveRows();
            return;
        }
    }
}

void UnifiedSearchResultsListModel::fetchMoreTriggerClicked(const QString &providerId)
{
    if (isSearchInProgress() || !_currentFetchMoreInProgressProviderId.isEmpty())
        return;
    const auto provider = _providers.constFind(providerId);
    if (provider == _providers.constEnd() || provider->id != providerId || !provider->isPaginated)
        return;
    _currentFetchMoreInProgressProviderId = providerId;
    emit currentFetchMoreInProgressProviderIdChanged();
    searchProvider(providerId, provider->cursor);
}

void UnifiedSearchResultsListModel::resultClicked(const QString &providerId,
                                                  const QUrl &resourceUrl) const
{
    const QUrlQuery query(resourceUrl);
    const QString dir = query.queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
    const QString fileName = query.queryItemValue(QStringLiteral("scrollto"), QUrl::FullyDecoded);

    if (providerId.contains(QLatin1String("file"), Qt::CaseInsensitive) && !dir.isEmpty()
        && !fileName.isEmpty()) {
        if (!_account)
            return;
        const QString filePath = dir + QLatin1Char('/') + fileName;
        const QString folderPath = filePath.left(filePath.lastIndexOf(QLatin1Char('/')));
        // The server names the folder; a ".." in it must not lead out of the synchronised
        // folders, so such a result goes to the browser.
        const bool climbsOut = filePath.split(QLatin1Char('/')).contains(QLatin1String(".."));
        const QStringList localPaths = _localFileFinder && !climbsOut
            ? _localFileFinder(folderPath.isEmpty() ? QStringLiteral("/") : folderPath, _account)
            : QStringList();
        if (!localPaths.isEmpty()) {
            qCInfo(lcUnifiedSearch) << "Opening file:" << localPaths.constFirst();
            QDesktopServices::openUrl(QUrl::fromLocalFile(localPaths.constFirst()));
            return;
        }
        Utility::openBrowser(resourceUrl);
        return;
    }
    Utility::openBrowser(resourceUrl);
}

} // namespace ZAV
