/*
 * Lists search providers and searches the entries of one of them, a page at a time, all in the OCS
 * envelope. A request first passes respond, which sorts out path and verb, and then search, which
 * logs it, filters the provider's entries and cuts out the page. No search state is kept for
 * paging: the cursor a client sends back is the whole position, so changing the entries between
 * two pages shifts what the next one holds.
 */
#include "searchservice.h"

#include "ocsenvelope.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace FakeServer {

namespace {

const QString searchBase = QStringLiteral("/search/providers");

// An empty term has to be refused by hand, since every string contains the empty string and all
// entries would match.
bool matches(const SearchService::Entry &entry, const QString &term)
{
    return !term.isEmpty()
        && (entry.title.contains(term, Qt::CaseInsensitive)
            || entry.subline.contains(term, Qt::CaseInsensitive));
}

QJsonObject toJson(const SearchService::Entry &entry)
{
    return QJsonObject{
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("subline"), entry.subline},
        {QStringLiteral("resourceUrl"), entry.resourceUrl},
        {QStringLiteral("icon"), entry.icon},
        {QStringLiteral("thumbnailUrl"), entry.thumbnailUrl},
        {QStringLiteral("rounded"), entry.rounded},
        {QStringLiteral("attributes"), QJsonObject()},
    };
}

} // namespace

// A replacement takes the place of the old provider, so the listing order stays as it was.
void SearchService::addProvider(const Provider &provider)
{
    for (Provider &existing : _providers) {
        if (existing.id == provider.id) {
            existing = provider;
            return;
        }
    }
    _providers.append(provider);
}

void SearchService::removeProvider(const QString &id)
{
    _providers.removeIf([&id](const Provider &provider) { return provider.id == id; });
}

// The pointer leads into the list itself, so changes through it take effect on the next search;
// adding or removing providers can leave it dangling.
SearchService::Provider *SearchService::provider(const QString &id)
{
    for (Provider &provider : _providers) {
        if (provider.id == id)
            return &provider;
    }
    return nullptr;
}

std::optional<FakeResponse> SearchService::respond(const FakeRequest &request,
                                                   const QString &endpoint)
{
    if (!endpoint.startsWith(searchBase))
        return std::nullopt;
    if (request.verb != "GET")
        return OcsEnvelope::reply(request, QJsonArray(), 405, QStringLiteral("Method not allowed"),
                                  405);
    if (endpoint == searchBase) {
        QJsonArray providers;
        // Listed as stored: "order" is only passed along, not sorted by.
        for (const Provider &provider : qAsConst(_providers)) {
            providers.append(QJsonObject{{QStringLiteral("id"), provider.id},
                                         {QStringLiteral("appId"), provider.id},
                                         {QStringLiteral("name"), provider.name},
                                         {QStringLiteral("order"), provider.order}});
        }
        return OcsEnvelope::reply(request, providers);
    }
    // "/search/providers/<id>/search"
    const QStringList parts = endpoint.mid(searchBase.size()).split(QLatin1Char('/'));
    if (parts.size() != 3 || !parts.at(0).isEmpty() || parts.at(2) != QLatin1String("search"))
        return std::nullopt;
    return search(request, parts.at(1));
}

FakeResponse SearchService::search(const FakeRequest &request, const QString &providerId)
{
    const QUrlQuery query(request.url);
    const QString term = query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded);
    bool hasCursor = false;
    const int cursor = query.queryItemValue(QStringLiteral("cursor")).toInt(&hasCursor);
    // Logged before the provider is looked up, so searches of unknown providers are kept as well.
    // A cursor that is no number is logged as -1, like a missing one.
    _searches.append({providerId, term, hasCursor ? cursor : -1});

    const Provider *found = provider(providerId);
    if (!found)
        return OcsEnvelope::reply(request, QJsonObject(), 404,
                                  QStringLiteral("Provider %1 is not available").arg(providerId),
                                  404);

    QList<Entry> matching;
    for (const Entry &entry : found->entries) {
        if (matches(entry, term))
            matching.append(entry);
    }
    // A negative cursor starts at the front; one past the end gives an empty page.
    const int offset = qMax(0, hasCursor ? cursor : 0);
    // The page size is held at 0 or more because mid takes a negative length to mean everything
    // that is left.
    const QList<Entry> page = matching.mid(offset, qMax(0, found->pageSize));
    QJsonArray entries;
    for (const Entry &entry : page)
        entries.append(toJson(entry));
    // With 12 matches and pages of 5, cursors 0, 5 and 10 lead to 5, 10 and 12; only the last
    // answer has "isPaginated" false, as 12 is not below 12.
    const int next = offset + int(page.size());
    return OcsEnvelope::reply(
        request,
        QJsonObject{
            {QStringLiteral("name"), found->name},
            {QStringLiteral("isPaginated"), next < matching.size()},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("cursor"),
             found->cursorAsText ? QJsonValue(QString::number(next)) : QJsonValue(next)},
        });
}

} // namespace FakeServer
