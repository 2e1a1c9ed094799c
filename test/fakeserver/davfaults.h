#pragma once

#include <QString>

namespace FakeServer {

class FakeServerHandler;

// Faulty PROPFIND answers for the client's error paths, each built from the server's own
// answer to the same request, so that everything but the fault stays as the server says.
class DavFaults
{
public:
    enum class Fault {
        // detail: the Content-Type sent (default "application/xml", without a charset).
        WrongContentType,
        // The second response is not well-formed; the first one is whole.
        BrokenXml,
        // Well-formed XML without a multistatus element.
        NoMultistatus,
        // One more response after the others, whose href is detail, written as it stands
        // (a URL path, percent-encoded as the test wants it; default: below another
        // user's files root).
        ForeignHref,
        // The property named by detail ("<namespace URI>:<local name>", or a bare name of
        // the DAV: namespace) is left out of the answer, not even listed as not found.
        MissingProperty,
        // The folder's own response comes after those of its children.
        FolderEntryLast,
        // The folder's own response is left out; the children's stay.
        FolderEntryMissing,
        // A 207 with the listing's headers and no body at all.
        EmptyBody,
        // The child named by detail is listed a second time with the other type: a folder
        // also as a file of that name, a file also as a folder.
        NameTwice,
    };

    // Answers PROPFIND requests of the path (relative to the default user's files root)
    // with the fault, from now on; the id of its route (FakeServerHandler::removeRoute).
    static int injectPropfindFault(FakeServerHandler &handler, const QString &relativePath,
                                   Fault fault, const QString &detail = {});
};

} // namespace FakeServer
