#pragma once

#include "fakeresponse.h"

#include <QList>
#include <QString>

#include <optional>

namespace FakeServer {

// The unified search of the OCS API: the search providers, and a search of one provider that
// hands out its matching entries a page at a time, the cursor being the offset of the next
// page. Answers below "/ocs/v2.php/search/".
class SearchService
{
public:
    struct Entry
    {
        QString title;
        QString subline;
        QString resourceUrl;
        QString icon;
        QString thumbnailUrl;
        bool rounded = false;
    };

    struct Provider
    {
        QString id;
        QString name;
        int order = 0;
        int pageSize = 5;
        // Some providers hand their cursor out as a text.
        bool cursorAsText = false;
        QList<Entry> entries;
    };

    // The answer for an OCS endpoint (the path after "/ocs/v2.php"), nothing when it is not a
    // search one.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    // Providers are listed in the order they were added; one with the id of an existing one
    // replaces it.
    void addProvider(const Provider &provider);
    void removeProvider(const QString &id);
    void clearProviders() { _providers.clear(); }
    QList<Provider> providers() const { return _providers; }
    Provider *provider(const QString &id);

    // The searches the service answered, as (provider id, term, cursor) in arrival order; the
    // cursor is -1 when the request carried none.
    struct Search
    {
        QString providerId;
        QString term;
        int cursor = -1;
    };
    QList<Search> searches() const { return _searches; }
    void clearSearches() { _searches.clear(); }

private:
    FakeResponse search(const FakeRequest &request, const QString &providerId);

    QList<Provider> _providers;
    QList<Search> _searches;
};

} // namespace FakeServer
