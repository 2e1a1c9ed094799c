// One folder listing of many entries, as discovery asks for it: the test server writes the
// multistatus body, the client's parser reads it, and, for comparison, a bare token loop of
// the toolkit's XML reader runs over the same body.
//
//   bench_listing [entries] [repeats]    defaults 100000 and 3

#include "fakeserverhandler.h"
#include "network/lscolxmlparser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <cstdio>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The properties discovery asks for on a server with file locking.
QByteArray propfindBody()
{
    return "<?xml version=\"1.0\" ?>\n<d:propfind xmlns:d=\"DAV:\" "
           "xmlns:tl=\"http://tavrel.invalid/ns\" xmlns:hx=\"http://tavrel.invalid/ns/hx\">"
           "<d:prop><d:resourcetype/><d:getlastmodified/><d:getcontentlength/><d:getetag/>"
           "<tl:size/><tl:id/><tl:fileid/><tl:downloadURL/><tl:dDC/><tl:permissions/>"
           "<tl:checksums/><hx:is-encrypted/><hx:metadata-files-live-photo/><tl:share-types/>"
           "<hx:lock/><hx:lock-owner-displayname/><hx:lock-owner/><hx:lock-owner-type/>"
           "<hx:lock-owner-editor/><hx:lock-time/><hx:lock-timeout/><hx:lock-token/>"
           "<hx:is-mount-root/></d:prop></d:propfind>";
}

// Reading the timer does not stop it, so the value is the time since the last start().
double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Debug and info messages are switched off before the handler exists, so that log output does
    // not add to the measured times.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // toInt() gives 0 for text that is not a number, which makes an empty folder here, while the
    // repeats below are raised to at least 1.
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int repeats = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 3;

    FakeServerHandler handler;
    // The number is padded to six digits, so i = 42 becomes big/file000042.txt. The tree is filled
    // before the timer starts and does not count towards the server's time.
    for (int i = 0; i < entries; ++i)
        handler.tree()
            .insertFile(QStringLiteral("big/file%1.txt").arg(i, 6, 10, QLatin1Char('0')),
                        "content " + QByteArray::number(i))
            .checksums
            = "SHA1:0123456789abcdef0123456789abcdef01234567";

    FakeRequest request;
    request.verb = "PROPFIND";
    request.url = QUrl(QStringLiteral("http://server/remote.php/dav/files/admin/big"));
    // Depth 1 asks for the folder itself and its direct children, which makes the answer one
    // response per file plus one for the folder.
    request.headers
        = {{"Depth", "1"}, {"Authorization", "Basic " + QByteArray("admin:admin").toBase64()}};
    request.body = propfindBody();
    QElapsedTimer timer;
    timer.start();
    // The handler is called directly, so this time covers finding the entries and writing the XML,
    // with no network in it.
    const QByteArray body = handler.handle(request).body;
    const double serverSeconds = seconds(timer);

    std::printf("listing of %d entries, %.1f MB\n", entries, body.size() / 1e6);
    std::printf("  %-44s %8.3f s\n", "test server writes it", serverSeconds);
    for (int round = 0; round < repeats; ++round) {
        timer.start();
        QXmlStreamReader reader(body);
        qint64 tokens = 0;
        // atEnd() also turns true on an XML error, so a broken body would show up as a smaller
        // token count, not as an endless loop.
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        const double readerSeconds = seconds(timer);

        LsColXMLParser parser;
        qint64 listed = 0;
        // Parser and lambda share this thread, so the signal calls the lambda directly and the
        // count is complete when parse() returns.
        QObject::connect(&parser, &LsColXMLParser::directoryListingIterated,
                         [&listed](const QString &, const QMap<QString, QString> &) { ++listed; });
        timer.start();
        // A failed parse only marks its row with FAILED; the remaining rounds still run and the
        // exit status stays 0.
        const bool ok
            = parser.parse(body, nullptr, QStringLiteral("/remote.php/dav/files/admin/big"));
        const double parserSeconds = seconds(timer);
        std::printf("  %-44s %8.3f s  (%lld tokens)\n", "XML reader, tokens only", readerSeconds,
                    static_cast<long long>(tokens));
        std::printf("  %-44s %8.3f s  (%lld entries%s)\n", "the listing parser", parserSeconds,
                    static_cast<long long>(listed), ok ? "" : ", FAILED");
    }
    return 0;
}
