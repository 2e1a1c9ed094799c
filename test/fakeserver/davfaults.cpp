/*
 * Installs a PROPFIND route for one path whose answer is wrong in one chosen way. The route lets
 * the ordinary responder produce the listing from the user's current tree and then edits the
 * finished body or header, so the rest stays as a client would normally get it. A missing property
 * is the exception: it is taken out of the request before the responder sees it. Answers other
 * than 207 pass through unedited, and the content length is set last to fit the edited body.
 */
#include "davfaults.h"

#include "fakeserverhandler.h"
#include "multistatuswriter.h"
#include "webdavnamespaces.h"
#include "webdavresponder.h"

#include <QRegularExpression>

namespace FakeServer {

namespace {

// Also escapes double quotes, which lets the result stand inside an attribute as well as in text.
QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A PROPFIND body that asks for exactly these properties.
QByteArray propfindBody(const DavPropertyList &properties)
{
    QByteArray body = "<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n";
    // Declares the prefix anew on each element, so that properties from different namespaces can
    // stand side by side.
    for (const auto &property : properties)
        body += "    <p:" + property.name.toUtf8() + " xmlns:p=\"" + xmlEscaped(property.ns)
            + "\" />\n";
    return body + "  </d:prop>\n</d:propfind>\n";
}

// Splits at the last colon, since a namespace may contain colons itself: "DAV::getetag" becomes
// "DAV:" and "getetag". A name without a colon belongs to the DAV namespace.
DavProperty propertyNamed(const QString &name)
{
    const auto colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QLatin1String(ZAV::WebDav::davNamespace), name};
    return {name.left(colon), name.mid(colon + 1)};
}

} // namespace

int DavFaults::injectPropfindFault(FakeServerHandler &handler, const QString &relativePath,
                                   Fault fault, const QString &detail)
{
    QString relative = ServerTree::normalizedPath(relativePath);
    const QString user = handler.defaultUser();
    const QString filesRoot = QLatin1String(FakeServerHandler::davFilesRoot) + user;
    const QString listed = relative.isEmpty() ? filesRoot : filesRoot + QLatin1Char('/') + relative;
    // Matches the whole path with its special characters taken literally, with or without a
    // closing slash. Entries below a folder are not affected, even when the path is the root.
    const QRegularExpression path(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(listed) + QStringLiteral("/?")));

    return handler.addRoute(
        "PROPFIND", path,
        [&handler, filesRoot, user, relative, fault, detail](const FakeRequest &incoming) {
            FakeRequest request = incoming;
            if (fault == Fault::MissingProperty) {
                // Rewrites the body without the property, so the listing comes out as if the
                // client had not asked for it. A body that cannot be parsed stays as it is.
                auto requested = WebDavResponder::parsePropfind(request.body);
                if (requested) {
                    requested->removeAll(propertyNamed(detail));
                    request.body = propfindBody(*requested);
                }
            }

            DavContext context;
            context.hrefPrefix = handler.basePath() + filesRoot + QLatin1Char('/');
            // Reduces the request's URL to scheme, host, port and base path, without login or
            // query.
            QUrl serverUrl = request.url;
            serverUrl.setUserInfo(QString());
            serverUrl.setQuery(QString());
            serverUrl.setPath(handler.basePath());
            context.serverUrl = serverUrl.toString();
            context.user = user;
            WebDavResponder responder(handler.tree(user), context);
            FakeResponse response = responder.respond(request, relative);
            if (response.status != 207)
                return response;

            switch (fault) {
            case Fault::WrongContentType:
                response.setHeader("Content-Type",
                                   detail.isEmpty() ? QByteArrayLiteral("application/xml")
                                                    : detail.toUtf8());
                break;
            // Leaves the first entry whole and then closes a response while its propstat is still
            // open, so a parser that works piece by piece meets good data before the error.
            case Fault::BrokenXml: {
                const QByteArray endOfFirst = "</d:response>";
                const auto end = response.body.indexOf(endOfFirst);
                response.body = response.body.left(end + endOfFirst.size())
                    + "\n<d:response><d:propstat></d:response></d:multistatus>\n";
                break;
            }
            // Well-formed XML with status 207, but with another root element than a listing has.
            case Fault::NoMultistatus:
                response.body
                    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<d:error xmlns:d=\"DAV:\"><d:message>No listing</d:message></d:error>\n";
                break;
            // The default path begins with the same characters as the user's root: for "ann" it
            // lies in "ann-other". A plain prefix comparison without the closing slash would take
            // it for one of the user's files.
            case Fault::ForeignHref: {
                const QString href = detail.isEmpty()
                    ? handler.basePath() + filesRoot + QStringLiteral("-other/elsewhere.txt")
                    : detail;
                const QByteArray foreign = "<d:response><d:href>" + xmlEscaped(href)
                    + "</d:href><d:propstat><d:prop><d:resourcetype/><d:getetag>\"foreign\""
                      "</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                      "</d:response>";
                response.body.insert(response.body.lastIndexOf("</d:multistatus>"), foreign);
                break;
            }
            case Fault::MissingProperty:
                break;
            // Both cut the folder's entry out by its tags: found at 100 with its end tag at 400,
            // it covers 313 bytes, the 13 of the end tag included. One of them puts it back behind
            // the others.
            case Fault::FolderEntryLast:
            case Fault::FolderEntryMissing: {
                // The server writes the folder's own response first.
                const QByteArray start = "<d:response>";
                const QByteArray end = "</d:response>";
                const auto from = response.body.indexOf(start);
                const auto to = response.body.indexOf(end, from) + end.size();
                const QByteArray folderEntry = response.body.mid(from, to - from);
                response.body.remove(from, to - from);
                if (fault == Fault::FolderEntryLast)
                    response.body.insert(response.body.lastIndexOf("</d:multistatus>"),
                                         folderEntry);
                break;
            }
            case Fault::EmptyBody:
                response.body.clear();
                break;
            // Adds a second entry for an existing child, a file where there is a folder and the
            // reverse. The detail is the child's name within the listed folder; if no such child
            // exists, the listing stays whole.
            case Fault::NameTwice: {
                const QString child
                    = relative.isEmpty() ? detail : relative + QLatin1Char('/') + detail;
                const ServerItem *item = handler.tree(user).find(child);
                if (!item)
                    break;
                // The same name with the other type, written as the server writes entries.
                ServerTree other;
                ServerItem &twin = item->isDirectory ? other.insertFile(child, "twin", item->mtime)
                                                     : other.mkdir(child, item->mtime);
                twin.etag = item->etag + "-twin";
                // Parsed from the same request, so that the twin is written for the properties the
                // client asked for.
                const auto requested = WebDavResponder::parsePropfind(request.body);
                MultiStatusWriter writer(other, context.hrefPrefix, context.serverUrl);
                writer.addResponse(twin, requested ? *requested : DavPropertyList());
                // The writer gives a complete document, of which just the response element is
                // wanted. It is cut out and placed before the closing tag of the real listing.
                const QByteArray written = writer.finish();
                const QByteArray start = "<d:response>";
                const auto from = written.indexOf(start);
                const auto to
                    = written.lastIndexOf("</d:response>") + qsizetype(qstrlen("</d:response>"));
                response.body.insert(response.body.lastIndexOf("</d:multistatus>"),
                                     written.mid(from, to - from));
                break;
            }
            }
            // The edits above change the body's length; with the old value a client would wait for
            // missing bytes or stop too early.
            response.setHeader("Content-Length", QByteArray::number(response.body.size()));
            return response;
        });
}

} // namespace FakeServer
