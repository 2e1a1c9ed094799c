/*
 * Picks from the server's logged PROPFIND requests those whose Depth header is exactly "1",
 * keeping the order of the log.
 */
#include "folderlistings.h"

#include "fakeserverhandler.h"

QList<FakeServer::LoggedRequest> folderListings(const FakeServer::FakeServerHandler &handler)
{
    QList<FakeServer::LoggedRequest> listings;
    const auto requests = handler.requests("PROPFIND");
    for (const auto &request : requests) {
        if (request.header("Depth") == "1")
            listings.append(request);
    }
    return listings;
}
