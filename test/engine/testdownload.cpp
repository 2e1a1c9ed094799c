// Downloads through the test server over loopback HTTP: the GET job's acceptance of a reply,
// resuming from the journal's download info, checksum validation, local changes while a
// download runs, free-space limits, direct links to other hosts, and recall files.

#include "testutils.h"
#include "transferfixture.h"

#include "base/filesystem.h"
#include "platform/fileattributes.h"
#include "propagation/propagatedownload.h"
#include "transferanswers.h"
#include "transfers/contentdecoder.h"
#include "transfers/getfilejob.h"
#include "transfers/lanereply.h"
#include "utility.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Seconds since the epoch, fixed so that cases can place local times before it, such as 1000
// seconds for an old version and 10 for an edit.
constexpr qint64 serverMtime = 1700000000;

// The checksum header a server sends with a body.
enum class Checksum { None, OfTheBody, OfAnotherBody };

// Each byte depends on its position and the seed alone. From 'a' the content begins "ahov"; the
// term i / 251 shifts the pattern by one letter every 251 bytes, so that a piece written at the
// wrong place shows. A shorter content is always the beginning of a longer one with the same seed,
// which the cases with parts and cut bodies rely on.
QByteArray makeContent(int size, char seed = 'a')
{
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char(seed + (i * 7 + i / 251) % 26);
    return content;
}

QList<LoggedRequest> getsOf(FakeServerHandler &server, const QString &davPath)
{
    return server.requests("GET", davPath);
}

} // namespace

// Each case sets up its own server, folder and journal, mostly through TransferFixture, and lets
// one item run to its end. The whole class runs twice through the global table, and cleanup reads
// the captured log to prove which way the GETs went. A case that sends some from this thread even
// in the second pass has to announce them with expectFromThisThread, or cleanup fails it.
class TestDownload : public QObject
{
    Q_OBJECT

    const qint64 defaultLaneMaximum = PropagateDownloadFile::laneMaximumBytes;
    // The log tells which GETs a lane sent and which the account's manager did.
    std::unique_ptr<TestUtils::LogCapture> _log;
    // Set back to zero by init before each row, so that an announcement holds only for the row
    // that made it.
    int _expectedFromThisThread = 0;

    // The GETs of files that a case "from a lane" sends from this thread all the same.
    void expectFromThisThread(int gets) { _expectedFromThisThread = gets; }

private slots:
    // Every case runs with small downloads sent from this thread and from a lane.
    void initTestCase_data()
    {
        // As a global table it multiplies each case and each of its rows by two. Cases read the
        // value with QFETCH_GLOBAL only where they differ between the passes.
        QTest::addColumn<bool>("lanes");
        QTest::newRow("from this thread") << false;
        QTest::newRow("from a lane") << true;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, lanes);
        // Files up to this size go to a lane. With -1 not even an empty file qualifies, so this
        // value switches lanes off altogether; the second pass puts back the default saved when
        // the class was created.
        PropagateDownloadFile::laneMaximumBytes = lanes ? defaultLaneMaximum : -1;
        _expectedFromThisThread = 0;
        _log = std::make_unique<TestUtils::LogCapture>(TestUtils::LogCapture::PassOnAll);
    }

    // A case "from a lane" proves that a lane sent its GETs of files, and one "from this
    // thread" that none did.
    void cleanup()
    {
        QFETCH_GLOBAL(bool, lanes);
        int fromLanes = 0;
        int fromThisThread = 0;
        // Two kinds of log line are counted: those of a lane, which begin with the verb, and those
        // of the account's network manager, counted only for paths below the server's file tree.
        // Other requests, such as one to a direct link on another host, do not enter the second
        // count.
        for (const QString &line : _log->lines()) {
            if (line.startsWith(QLatin1String("GET "))
                && line.contains(QLatin1String(" in a lane, ")))
                ++fromLanes;
            // The account's manager's line: the operation's number, then the URL.
            if (line.startsWith(QString::number(QNetworkAccessManager::GetOperation)
                                + QLatin1Char(' '))
                && line.contains(QLatin1String("/remote.php/dav/files/")))
                ++fromThisThread;
        }
        // The capture ends before the comparisons, because a comparison that fails returns from
        // here at once.
        _log.reset();
        if (!lanes) {
            QCOMPARE(fromLanes, 0);
            // In the first pass only the absence of lanes is checked. How many GETs this thread
            // sent differs from case to case and is left to the cases.
            return;
        }
        QCOMPARE(fromThisThread, _expectedFromThisThread);
    }

    // An abort ends a download waiting for its answer at once, wherever it was sent from;
    // nothing reaches the file.
    void testAbortWhileWaitingForTheAnswer()
    {
        TransferFixture f;
        f.tree().insertFile(QStringLiteral("slow.bin"), makeContent(3000), serverMtime);
        // The answer is held back for 5 seconds and the abort comes after 0.1. The limit of 4
        // seconds below lies under the delay, so an item that waited for the answer in spite of
        // the abort would fail the check.
        f.server().injectDelay("GET", f.davPath("slow.bin"), 5000);
        QTimer::singleShot(100, &f.propagator(), [&] { f.propagator().abort(); });
        QElapsedTimer clock;
        clock.start();
        const auto status = f.runItem(f.downloadItem(QStringLiteral("slow.bin")));
        QVERIFY(status != SyncFileItem::Success);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(f.localPath("slow.bin")));
    }

    // A newer version than listed, proven by its checksum and far larger than the lane lets
    // run ahead of this thread: the lane waits for what was written before it reads on.
    void testNewerVersionLargerThanTheLaneWindow()
    {
        TransferFixture f;
        const QByteArray content = makeContent(6 * 1024 * 1024 + 123);
        auto &file = f.tree().insertFile(QStringLiteral("grown.bin"), content, serverMtime);
        // Without this checksum the run would end in a soft error, since a body of another size
        // than listed is accepted only when a checksum proves it. See testSizeAgainstTheListing.
        file.checksums = TransferAnswers::checksumOf("SHA1", content);
        auto item = f.downloadItem(QStringLiteral("grown.bin"));
        // The small listed size makes this a download for a lane, although more than 6 MiB come.
        // Nothing is announced to cleanup, so a GET from this thread would fail the second pass.
        item->_size = 1000;
        item->_etag = "listed-before-it-grew";
        // This thread holds still while the body arrives: the lane must stop at its window
        // and go on once the pieces are taken.
        QTimer::singleShot(30, [] { QThread::msleep(500); });
        QCOMPARE(f.runItem(item, 30000), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("grown.bin")), content);
    }

    // The lane holds exactly its window of a body ahead of what was read here: what was read
    // before a whole window had come counts too, and it never reads past the window.
    void testLaneKeepsToItsWindow()
    {
        QFETCH_GLOBAL(bool, lanes);
        if (!lanes)
            QSKIP("The window is a lane's");
        TransferFixture f;
        const QByteArray content = makeContent(5 * 1024 * 1024 + 77);
        f.tree().insertFile(QStringLiteral("w.bin"), content, serverMtime);
        // The body comes in pieces, so that the first read here finds less than a window.
        f.server().injectTrickle("GET", f.davPath("w.bin"), 10, 128 * 1024);
        const auto lane = std::make_shared<TransferLane>();
        const QNetworkRequest request(
            Utility::concatUrlPath(f.account()->davUrl(), QStringLiteral("w.bin")));
        std::unique_ptr<LaneReply> reply(LaneReply::get(f.account(), lane, request));
        // The lane may decline a request, in which case there is no reply to read from.
        QVERIFY(reply);
        QByteArray received;
        QTRY_VERIFY(reply->bytesAvailable() > 0);
        // This early read takes up to 64 KiB, before a whole window has arrived. The lane has to
        // count it as room gained, or it would stop short of a full window later.
        received += reply->read(64 * 1024);
        QVERIFY(received.size() > 0);

        constexpr qint64 window = 1024 * 1024;
        // The body of 5 MiB and 77 bytes is long enough that the lane cannot simply run out of
        // data here. The number of waiting bytes settles at exactly 1 MiB only if the lane refills
        // what was read and then stops.
        QTRY_COMPARE_WITH_TIMEOUT(reply->bytesAvailable(), window, 20000);
        received += reply->read(300 * 1024);
        // After up to 300 KiB were taken, the same amount has to follow, which brings the waiting
        // bytes back to the full window.
        QTRY_COMPARE_WITH_TIMEOUT(reply->bytesAvailable(), window, 20000);
        while (received.size() < content.size()) {
            // Either more data or the end has to come. A lane that missed the news of bytes being
            // read would offer neither, and the wait would run into its time limit.
            QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() > 0 || reply->isFinished(), 20000);
            // Reached when the reply finished with nothing left to read. Leaving the loop lets the
            // size comparison below report a body that is too short, instead of looping without
            // end.
            if (reply->bytesAvailable() == 0)
                break;
            QVERIFY(reply->bytesAvailable() <= window);
            received += reply->readAll();
        }
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received.size(), content.size());
        QVERIFY(received == content);
    }

    void testDownloadNewFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("serverChecksumType");

        QTest::newRow("small, no checksum") << 1000 << QByteArray();
        QTest::newRow("small, checksum") << 1000 << QByteArray("SHA1");
        QTest::newRow("large, checksum") << 300 * 1024 << QByteArray("SHA1");
        // Checked with one type, recorded with another: both are computed on the way.
        QTest::newRow("large, other checksum type") << 3 * 1024 * 1024 << QByteArray("MD5");
        // No body byte ever arrives for an empty file, yet the file, its time and its record have
        // to come into being all the same.
        QTest::newRow("empty") << 0 << QByteArray();
    }

    // The file arrives under its name with the server's time; the journal gets its record
    // and forgets the download; no temporary file stays behind.
    void testDownloadNewFile()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, serverChecksumType);

        // A file larger than a lane takes goes from this thread.
        expectFromThisThread(size > defaultLaneMaximum ? 1 : 0);
        TransferFixture f;
        const QByteArray content = makeContent(size);
        auto &file = f.tree().insertFile(QStringLiteral("dir/a.bin"), content, serverMtime);
        if (!serverChecksumType.isEmpty())
            file.checksums = TransferAnswers::checksumOf(serverChecksumType, content);
        // Only the file's own item runs in this case, so the folder that would be created by
        // another item has to be made by hand.
        QVERIFY(QDir().mkpath(f.localPath("dir")));

        auto item = f.downloadItem(QStringLiteral("dir/a.bin"));
        QCOMPARE(f.runItem(item), SyncFileItem::Success);

        QCOMPARE(TestUtils::readFile(f.localPath("dir/a.bin")), content);
        QCOMPARE(FileSystem::getModTime(f.localPath("dir/a.bin")), serverMtime);
        // The exact list of entries shows that no temporary file is left, as the fixture lists
        // names with a leading dot too.
        QCOMPARE(f.localEntries(), QStringList({"dir", "dir/a.bin"}));

        SyncJournalFileRecord record;
        QVERIFY(f.journal().getFileRecord(QStringLiteral("dir/a.bin"), &record));
        QVERIFY(record.isValid());
        QCOMPARE(record._etag, f.tree().find("dir/a.bin")->etag);
        QCOMPARE(record._fileSize, qint64(size));
        // The journal holds a SHA1 in all rows, also where the server sent MD5 or nothing. The
        // recorded checksum is thus computed from the bytes and not copied from the header.
        QCOMPARE(record._checksumHeader, TransferAnswers::checksumOf("SHA1", content));
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("dir/a.bin"))._valid);

        const auto gets = getsOf(f.server(), f.davPath("dir/a.bin"));
        QCOMPARE(gets.size(), 1);
        // There was no part to go on from, so the request has to ask for the whole file.
        QVERIFY(!gets.first().hasHeader("Range"));
    }

    // Compressed bodies as other programs write them decode piece by piece; the decoder
    // stops at its limit and at broken data.
    void testContentDecoder_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QStringList>("compressor");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("expected");

        const QStringList gzip{QStringLiteral("gzip"), QStringLiteral("-c")};
        // Builds a small compressing script around the given window bits. In zlib, 15 writes the
        // stream with its header and checksum, while -15 writes the bare deflate data.
        const auto python = [](const char *wbits) {
            return QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                               QStringLiteral("import sys, zlib; c = zlib.compressobj(9, "
                                              "zlib.DEFLATED, %1); sys.stdout.buffer.write("
                                              "c.compress(sys.stdin.buffer.read()) + c.flush())")
                                   .arg(QLatin1String(wbits))};
        };
        const int decoded = int(ContentDecoder::Result::Decoded);
        QTest::newRow("gzip") << QByteArray("gzip") << gzip << qint64(-1) << decoded;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << gzip << qint64(-1) << decoded;
        QTest::newRow("deflate with zlib wrapper")
            << QByteArray("Deflate") << python("15") << qint64(-1) << decoded;
        // Both forms travel under the same encoding name, so the decoder can tell them apart only
        // by looking at the data. The row before this one also shows that the name's case does not
        // matter.
        QTest::newRow("bare deflate")
            << QByteArray("deflate") << python("-15") << qint64(-1) << decoded;
        // The limit counts decoded bytes and is inclusive: 30000 bytes pass a limit of 30000, and
        // with 29999 the decoder reports the content as too large.
        QTest::newRow("exactly the limit")
            << QByteArray("gzip") << gzip << qint64(30000) << decoded;
        QTest::newRow("beyond the limit")
            << QByteArray("gzip") << gzip << qint64(29999) << int(ContentDecoder::Result::TooLarge);
        // Without a compressor the plain content itself is fed in under the name gzip, which has
        // to be noticed as broken data.
        QTest::newRow("not compressed at all") << QByteArray("gzip") << QStringList() << qint64(-1)
                                               << int(ContentDecoder::Result::Broken);
    }

    void testContentDecoder()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QStringList, compressor);
        QFETCH(qint64, limit);
        QFETCH(int, expected);

        const QByteArray content = makeContent(30000);
        QByteArray encoded = content;
        if (!compressor.isEmpty()) {
            QProcess process;
            process.start(compressor.first(), compressor.mid(1));
            QVERIFY(process.waitForStarted());
            process.write(content);
            // The programs read their input up to its end. Without closing the channel they would
            // go on waiting and the process would not finish.
            process.closeWriteChannel();
            QVERIFY(process.waitForFinished());
            QCOMPARE(process.exitCode(), 0);
            encoded = process.readAllStandardOutput();
            QVERIFY(encoded.size() < content.size());
        }

        const auto decoder = ContentDecoder::create(encoding);
        QVERIFY(decoder);
        QByteArray result;
        auto outcome = ContentDecoder::Result::Decoded;
        // Pieces of 7 bytes split even the gzip header, which is 10 bytes long, so the decoder has
        // to keep its state between calls. The loop stops at the first result other than success,
        // as a failed decoder is not fed again.
        for (qsizetype at = 0; at < encoded.size() && outcome == ContentDecoder::Result::Decoded;
             at += 7) {
            QByteArray piece;
            // The decoder is told how much may still come, not the total. At a limit of 30000 the
            // gzip trailer is still to be read when all content is out; the remaining limit of 0
            // must let it pass, since it yields no bytes.
            outcome = decoder->decode(encoded.mid(at, 7), limit < 0 ? -1 : limit - result.size(),
                                      &piece);
            result += piece;
        }
        QCOMPARE(int(outcome), expected);
        if (expected == int(ContentDecoder::Result::Decoded)) {
            QCOMPARE(result, content);
            // Having all the bytes is not enough: the stream's own end has to have been seen,
            // which is how a body cut short is told from a complete one.
            QVERIFY(decoder->atEnd());
        }
    }

    void testContentDecoderEncodings()
    {
        // Case and surrounding blanks are ignored when an answer is checked for being
        // uncompressed.
        QVERIFY(ContentDecoder::isIdentity(""));
        QVERIFY(ContentDecoder::isIdentity(" Identity"));
        QVERIFY(!ContentDecoder::isIdentity("gzip"));
        // An encoding that cannot be decoded gives no decoder, and neither does identity. A caller
        // therefore has to ask isIdentity first, or it would take a plain body for one that cannot
        // be read.
        QVERIFY(!ContentDecoder::create("br"));
        QVERIFY(!ContentDecoder::create("identity"));
    }

    // The version the listing announced must arrive with the size the listing gave. An
    // answer of another version of another size is a newer version, or a body cut short under
    // an ETag the listing never gave: its checksum tells them apart, and without one it waits
    // for the next listing. A version of the listed size is taken as it is.
    void testSizeAgainstTheListing_data()
    {
        QTest::addColumn<qint64>("listedSize");
        QTest::addColumn<bool>("sameVersion");
        QTest::addColumn<Checksum>("checksum");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedError");

        // Shared by the first two rows. The body is 2000 bytes long in each row of the table; only
        // what the listing said about it varies.
        const QString shorter
            = QStringLiteral("The server sent 2000 bytes of a file it listed with 2500 bytes.");
        QTest::newRow("shorter than listed")
            << qint64(2500) << true << Checksum::None << int(SyncFileItem::SoftError) << shorter;
        // A checksum that fits the body does not help here. The ETag is the one listed with 2500
        // bytes, so 2000 bytes cannot be that version, whatever the header says about them.
        QTest::newRow("shorter than listed, with its checksum")
            << qint64(2500) << true << Checksum::OfTheBody << int(SyncFileItem::SoftError)
            << shorter;
        QTest::newRow("longer than listed")
            << qint64(1500) << true << Checksum::None << int(SyncFileItem::SoftError)
            << QStringLiteral("The server sent more than the 1500 bytes the file was listed "
                              "with. Retrying next time.");
        QTest::newRow("another version of another size")
            << qint64(1500) << false << Checksum::None << int(SyncFileItem::SoftError)
            << QStringLiteral("The server sent 2000 bytes of a file it listed with 1500 bytes.");
        // The ETag differs from the listed one and the checksum proves the body whole, so the file
        // is taken although 1500 bytes were expected.
        QTest::newRow("another version of another size, with its checksum")
            << qint64(1500) << false << Checksum::OfTheBody << int(SyncFileItem::Success)
            << QString();
        // The 2000 bytes are the beginning of a content of 2500 whose checksum the server sends.
        // Here the checksum catches the cut, so the error speaks of the checksum and not of the
        // size.
        QTest::newRow("another version cut short, with the whole file's checksum")
            << qint64(2500) << false << Checksum::OfAnotherBody << int(SyncFileItem::SoftError)
            << QStringLiteral("The downloaded file does not match the checksum");
        // With equal sizes there is no sign of a cut body, and no checksum is asked for.
        QTest::newRow("another version of the listed size")
            << qint64(2000) << false << Checksum::None << int(SyncFileItem::Success) << QString();
    }

    void testSizeAgainstTheListing()
    {
        QFETCH(qint64, listedSize);
        QFETCH(bool, sameVersion);
        QFETCH(Checksum, checksum);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);

        TransferFixture f;
        const QByteArray content = makeContent(2000);
        auto &file = f.tree().insertFile(QStringLiteral("s.bin"), content, serverMtime);
        if (checksum == Checksum::OfTheBody)
            file.checksums = TransferAnswers::checksumOf("SHA1", content);
        else if (checksum == Checksum::OfAnotherBody)
            file.checksums = TransferAnswers::checksumOf("SHA1", makeContent(2500));
        auto item = f.downloadItem(QStringLiteral("s.bin"));
        item->_size = listedSize;
        // Replacing the ETag in the item, not on the server, makes the server's answer look like a
        // version that appeared after the listing.
        if (!sameVersion)
            item->_etag = "listed-before-it-changed";

        QCOMPARE(int(f.runItem(item)), expectedStatus);
        if (expectedStatus == int(SyncFileItem::Success)) {
            QCOMPARE(TestUtils::readFile(f.localPath("s.bin")), content);
            SyncJournalFileRecord record;
            QVERIFY(f.journal().getFileRecord(QStringLiteral("s.bin"), &record));
            // The record takes size and ETag from what arrived. Had it kept the listed 1500 bytes,
            // the next run would find a difference that does not exist.
            QCOMPARE(record._fileSize, qint64(content.size()));
            QCOMPARE(record._etag, f.tree().find("s.bin")->etag);
            return;
        }
        const QString error = f.completed.value("s.bin")->_errorString;
        QVERIFY2(error.startsWith(expectedError), qPrintable(error));
        // The refused file can only be fetched properly after a fresh listing, so the run has to
        // ask for another one. No part is kept either, since it could not be told which version it
        // belongs to.
        QVERIFY(f.anotherSyncNeeded);
        QCOMPARE(f.localEntries(), QStringList());
    }

    // A compressed answer is written decompressed; one that expands beyond the size the
    // listing announced is given up at once, without filling the disk or waiting for a
    // time-out.
    void testCompressedAnswer_data()
    {
        QTest::addColumn<qint64>("decodedSize");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the file, compressed") << qint64(-1) << true;
        // The listing announces 20000 bytes while the body expands to 256 MiB, so the limit is
        // passed after a tiny share of it.
        QTest::newRow("expands beyond the file") << qint64(256 * 1024 * 1024) << false;
    }

    void testCompressedAnswer()
    {
        QFETCH(qint64, decodedSize);
        QFETCH(bool, accepted);

        TransferFixture f;
        const QByteArray content = makeContent(20000);
        f.tree().insertFile(QStringLiteral("z.txt"), content, serverMtime);
        TransferAnswers::injectCompressedBody(f.server(), QStringLiteral("z.txt"), decodedSize);

        QElapsedTimer clock;
        clock.start();
        // The time allowed here is twice the 10 seconds checked below, so an item that ends only
        // by running out of time is told from one that gave up by itself.
        const auto status = f.runItem(f.downloadItem(QStringLiteral("z.txt")), 20000);
        if (accepted) {
            QCOMPARE(status, SyncFileItem::Success);
            QCOMPARE(TestUtils::readFile(f.localPath("z.txt")), content);
            return;
        }
        // An item that has no status yet did not end in a failure, so that value is ruled out
        // along with success.
        QVERIFY(status != SyncFileItem::Success && status != SyncFileItem::NoStatus);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!QFile::exists(f.localPath("z.txt")));
        // Nothing near the expanded size reached the disk.
        qint64 written = 0;
        // Hidden entries have to be included, because a temporary file begins with a dot and would
        // be missed otherwise.
        QDirIterator it(f.localPath(), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // Files whose names begin with ".sync_" are not part of the download, and their size
            // would blur the sum.
            if (!info.fileName().startsWith(QLatin1String(".sync_")))
                written += info.size();
        }
        // Twice the file's size, 40000 bytes, leaves room for what was written before the limit
        // was noticed, and is still far from the 268435456 bytes of the expansion.
        QVERIFY2(written <= 2 * content.size(), qPrintable(QString::number(written)));
    }

    // A connection that drops in the body leaves the part received in the temporary file
    // named by the journal; the next run asks for the rest only.
    void testResumeAfterDroppedConnection()
    {
        // The rest of a part goes from this thread.
        expectFromThisThread(1);
        TransferFixture f;
        const QByteArray content = makeContent(200 * 1024);
        f.tree().insertFile(QStringLiteral("big.bin"), content, serverMtime).checksums
            = TransferAnswers::checksumOf("SHA1", content);

        FaultInjection drop;
        drop.verb = "GET";
        drop.path = FaultInjection::exactPath(f.davPath("big.bin"));
        // The fault applies once, so the second run meets a server that answers normally.
        drop.times = 1;
        drop.drop = FakeResponse::Drop::InBody;
        drop.dropAfterBytes = 70000;
        f.server().inject(drop);

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("big.bin"))), SyncFileItem::NormalError);
        QVERIFY(!QFile::exists(f.localPath("big.bin")));

        const auto info = f.journal().getDownloadInfo(QStringLiteral("big.bin"));
        QVERIFY(info._valid);
        // The ETag stored with the part decides later whether it may be continued, as the row
        // "another version stored" of testResumeAnswers shows.
        QCOMPARE(info._etag, f.tree().find("big.bin")->etag);
        const QByteArray part = TestUtils::readFile(f.localPath(info._tmpfile));
        QVERIFY(part.size() > 0);
        // The server sends 70000 bytes, but some of them may be lost when the connection breaks,
        // so the part may be shorter. All later checks use its real size.
        QVERIFY(part.size() <= 70000);
        QVERIFY(content.startsWith(part));
        // Its name hides the part; one that an earlier program also marked hidden loses the
        // mark once it is the file.
        QVERIFY(Platform::isHidden(f.localPath(info._tmpfile)));
        QVERIFY(!Platform::hasHiddenAttribute(f.localPath(info._tmpfile)));
        // True only if the mark could be set and was read back. On a file system that cannot store
        // it the rest of the case still runs, just without trying the removal of the mark.
        const bool marked = Platform::setHiddenAttribute(f.localPath(info._tmpfile), true)
            && Platform::hasHiddenAttribute(f.localPath(info._tmpfile));

        // Stands for the next sync run: the folder, the journal and the server stay, and only what
        // the journal remembers links the two downloads.
        f.newPropagator();
        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("big.bin"))), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("big.bin")), content);
        QVERIFY(!Platform::isHidden(f.localPath("big.bin")));
        if (!marked)
            qInfo("No user attributes on this file system: the mark was not tried");
        QCOMPARE(f.localEntries(), QStringList({"big.bin"}));
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("big.bin"))._valid);

        // The network layer may send the dropped request once more by itself, under the same
        // request id: one request of the client's.
        QList<LoggedRequest> gets;
        // Requests that follow each other with the same id are taken as one. Only the first of
        // such a group is kept, which leaves one entry per run.
        for (const LoggedRequest &get : getsOf(f.server(), f.davPath("big.bin"))) {
            if (gets.isEmpty() || gets.last().header("X-Request-ID") != get.header("X-Request-ID"))
                gets.append(get);
        }
        QCOMPARE(gets.size(), 2);
        // The rest begins at the first byte missing: a part of 70000 bytes, numbered from 0 to
        // 69999, leads to "bytes=70000-".
        QCOMPARE(gets.last().header("Range"), "bytes=" + QByteArray::number(part.size()) + '-');
        // Status 206 confirms that the server sent only the range. The complete content checked
        // above therefore consists of the old part and the new rest.
        QCOMPARE(gets.last().status, 206);
    }

    void testResumeAnswers_data()
    {
        // Each row puts a part on the disk and an entry in the journal, then lets the server
        // answer the continued download in its own way. In the failing rows the last column tells
        // whether the part is worth keeping for another try.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("storedEtagMatches");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QByteArray>("expectedRange"); // of the GET; "-" when no GET is sent
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("partialKept");

        const QByteArray content = makeContent(5000);
        const QByteArray prefix = content.left(1000);
        // The part holds bytes 0 to 999 of 5000, so the request asks for everything from byte 1000
        // on.
        QTest::newRow("range honoured") << "normal" << prefix << true << int(SyncFileItem::Success)
                                        << QByteArray("bytes=1000-") << QString() << false;
        // The whole body comes again: the part must go, or the file would hold it twice.
        QTest::newRow("range ignored")
            << "ignore range" << QByteArray("GARBAGE") << true << int(SyncFileItem::Success)
            << QByteArray("bytes=7-") << QString() << false;
        // The part itself is still good, since only the answer was wrong. It stays for the next
        // run together with its journal entry.
        QTest::newRow("wrong content-range")
            << "wrong range" << prefix << true << int(SyncFileItem::NormalError)
            << QByteArray("bytes=1000-") << QStringLiteral("Server returned wrong content-range")
            << true;
        // The server says that the range cannot be served, so the part does not fit the file. It
        // is dropped and the next run starts from the beginning, for which this run asks.
        QTest::newRow("416") << "416" << prefix << true << int(SyncFileItem::SoftError)
                             << QByteArray("bytes=1000-") << QString() << false;
        // The part belongs to an older ETag. Continuing it would join two versions in one file, so
        // the request carries no Range and the part is replaced.
        QTest::newRow("another version stored")
            << "normal" << QByteArray("OLD VERSION") << false << int(SyncFileItem::Success)
            << QByteArray() << QString() << false;
        // The part already has all 5000 bytes, so there is nothing left to ask for. With no
        // checksum from the server, its size and the matching ETag are enough.
        QTest::newRow("already complete")
            << "normal" << content << true << int(SyncFileItem::Success) << QByteArray("-")
            << QString() << false;
    }

    void testResumeAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, partial);
        QFETCH(bool, storedEtagMatches);
        QFETCH(int, expectedStatus);
        QFETCH(QByteArray, expectedRange);
        QFETCH(QString, expectedError);
        QFETCH(bool, partialKept);

        // A GET that asks for the rest of a part goes from this thread.
        expectFromThisThread(expectedRange.startsWith("bytes=") ? 1 : 0);
        TransferFixture f;
        const QByteArray content = makeContent(5000);
        const auto &file = f.tree().insertFile(QStringLiteral("r.bin"), content, serverMtime);

        const QString tmpName = QStringLiteral(".r.bin.~1234");
        // The part is written by hand instead of by an interrupted run, which allows contents that
        // no real download would have left, such as "GARBAGE".
        QVERIFY(TestUtils::writeFile(f.localPath(tmpName), partial));
        SyncJournalDb::DownloadInfo info;
        info._tmpfile = tmpName;
        info._etag = storedEtagMatches ? file.etag : QByteArray("an-older-etag");
        info._valid = true;
        f.journal().setDownloadInfo(QStringLiteral("r.bin"), info);

        if (answer == QLatin1String("ignore range")) {
            TransferAnswers::injectIgnoredRange(f.server(), QStringLiteral("r.bin"));
        } else if (answer == QLatin1String("wrong range")) {
            // The answer is consistent in itself, with 4500 bytes labelled 500 to 4999, but the
            // part ends at byte 999. Appending it would put bytes 500 to 999 into the file twice.
            FakeResponse wrong = TransferAnswers::wholeFile(file);
            wrong.status = 206;
            wrong.body = content.mid(500);
            wrong.setHeader("Content-Range", "bytes 500-4999/5000");
            FaultInjection injection;
            injection.verb = "GET";
            injection.path = FaultInjection::exactPath(f.davPath("r.bin"));
            injection.response = wrong;
            f.server().inject(injection);
        } else if (answer == QLatin1String("416")) {
            f.server().injectError("GET", f.davPath("r.bin"), 416);
        }

        const auto status = f.runItem(f.downloadItem(QStringLiteral("r.bin")));
        QCOMPARE(int(status), expectedStatus);

        const auto gets = getsOf(f.server(), f.davPath("r.bin"));
        // A dash stands for no request at all, which has to be told from a request without a Range
        // header.
        if (expectedRange == "-") {
            QVERIFY(gets.isEmpty());
        } else {
            QCOMPARE(gets.size(), 1);
            QCOMPARE(gets.first().header("Range"), expectedRange);
        }

        if (expectedStatus == SyncFileItem::Success) {
            QCOMPARE(TestUtils::readFile(f.localPath("r.bin")), content);
            QCOMPARE(f.localEntries(), QStringList({"r.bin"}));
            QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("r.bin"))._valid);
            return;
        }

        // The user's file was never touched.
        QVERIFY(!QFile::exists(f.localPath("r.bin")));
        if (!expectedError.isEmpty())
            QCOMPARE(f.completed.value("r.bin")->_errorString, expectedError);
        // The part and its journal entry stay together or go together. An entry without its file,
        // or a file no entry names, would be of no use to the next run.
        QCOMPARE(QFile::exists(f.localPath(tmpName)), partialKept);
        QCOMPARE(f.journal().getDownloadInfo(QStringLiteral("r.bin"))._valid, partialKept);
        if (answer == QLatin1String("416"))
            QVERIFY(f.anotherSyncNeeded);
    }

    // A temporary file of the listed size that an earlier attempt left behind (one that may
    // have ended in an error) is the file only when the server's checksum says so; another
    // content of that size is fetched anew. Without a checksum the size is all there is.
    void testCompleteTemporaryFileIsChecked_data()
    {
        QTest::addColumn<bool>("listedContent");
        QTest::addColumn<bool>("serverChecksum");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("the listed content") << true << true << false;
        QTest::newRow("other content") << false << true << true;
        // Here the wrong bytes do become the file. This is the accepted price of having only the
        // size to go by, and the case fixes that behaviour.
        QTest::newRow("other content, no checksum") << false << false << false;
    }

    void testCompleteTemporaryFileIsChecked()
    {
        QFETCH(bool, listedContent);
        QFETCH(bool, serverChecksum);
        QFETCH(bool, fetched);

        TransferFixture f;
        const QByteArray content = makeContent(5000);
        auto &file = f.tree().insertFile(QStringLiteral("c.bin"), content, serverMtime);
        if (serverChecksum)
            file.checksums = TransferAnswers::checksumOf("SHA1", content);
        // The seed changes the bytes but not the number of them, so only a checksum can tell the
        // two contents apart.
        const QByteArray left = listedContent ? content : makeContent(5000, 'k');
        const QString tmpName = QStringLiteral(".c.bin.~2a");
        QVERIFY(TestUtils::writeFile(f.localPath(tmpName), left));
        SyncJournalDb::DownloadInfo info;
        info._tmpfile = tmpName;
        info._etag = file.etag;
        info._valid = true;
        f.journal().setDownloadInfo(QStringLiteral("c.bin"), info);

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("c.bin"))), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("c.bin")),
                 fetched || listedContent ? content : left);
        QCOMPARE(f.localEntries(), QStringList({"c.bin"}));
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("c.bin"))._valid);
        const auto gets = getsOf(f.server(), f.davPath("c.bin"));
        // Right content needs no request. Wrong content leads to exactly one, and as the leftover
        // is worthless, that one must not be a continuation.
        QCOMPARE(gets.size(), fetched ? 1 : 0);
        if (fetched)
            QVERIFY(!gets.first().hasHeader("Range"));
    }

    // Every name a new temporary file can get holds a leftover of some other download: the
    // new download must not resume on top of it.
    void testLeftoverUnderNewTemporaryName()
    {
        TransferFixture f;
        const QByteArray content = makeContent(3000);
        f.tree().insertFile(QStringLiteral("n.bin"), content, serverMtime);
        // The suffixes run from "0" to "7ffe" in hexadecimal, the full range testTemporaryFileName
        // allows. Whatever name the download draws, a file of 8 bytes already lies there.
        for (int i = 0; i < 32767; ++i) {
            QFile leftover(f.localPath(QStringLiteral(".n.bin.~%1").arg(i, 0, 16)));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            leftover.write("LEFTOVER");
        }

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("n.bin"))), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("n.bin")), content);
        const auto gets = getsOf(f.server(), f.davPath("n.bin"));
        QCOMPARE(gets.size(), 1);
        // Had the leftover been taken for a part, the request would have asked for "bytes=8-" and
        // the file would begin with "LEFTOVER".
        QVERIFY(!gets.first().hasHeader("Range"));
    }

    // A file that merely has the form of a temporary name may be the user's own: such names
    // are never synchronised, and no journal names it. A download that draws its name goes on
    // under another one and leaves the file as it is.
    void testUsersFileUnderTheDrawnTemporaryName()
    {
        TransferFixture f;
        const QByteArray content = makeContent(3000);
        f.tree().insertFile(QStringLiteral("n.bin"), content, serverMtime);
        // The names the first draws give, whichever of them the download takes.
        constexpr quint64 seed = 51;
        // The guard returns the generator to its unseeded state also when a check fails, or the
        // cases after this one would run with predictable names.
        const auto unseed = qScopeGuard([] { Utility::seedRand(std::nullopt); });
        Utility::seedRand(seed);
        QStringList usersFiles;
        // Eight draws cover a download that tries several names in a row. The same name may be
        // drawn twice, hence the check before appending.
        for (int i = 0; i < 8; ++i) {
            const QString name = createDownloadTmpFileName(QStringLiteral("n.bin"));
            if (!usersFiles.contains(name))
                usersFiles.append(name);
        }
        for (const QString &name : std::as_const(usersFiles))
            QVERIFY(TestUtils::writeFile(f.localPath(name), "the user's own " + name.toUtf8()));
        // The same seed again makes the download draw the names collected above, in the same
        // order, so its first choices are all taken.
        Utility::seedRand(seed);

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("n.bin"))), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("n.bin")), content);
        for (const QString &name : std::as_const(usersFiles))
            QCOMPARE(TestUtils::readFile(f.localPath(name)), "the user's own " + name.toUtf8());
        // The final list has to be exactly the user's files plus the downloaded one. A temporary
        // file left under a ninth name would show here as well.
        QStringList expected = usersFiles;
        expected.append(QStringLiteral("n.bin"));
        expected.sort();
        QCOMPARE(f.localEntries(), expected);
    }

    void testChecksumMismatch_data()
    {
        // The server's checksum is wrong for the bytes in all rows. Whether the download still
        // succeeds depends on the server's version and on what it computes when asked.
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<bool>("recalculation");
        QTest::addColumn<QByteArray>("recalculatedAnswer");
        QTest::addColumn<int>("expectedStatus");

        // For this version no question may be sent at all: the mismatch stands as it is.
        QTest::newRow("server without recalculation")
            << "23.0.3" << false << QByteArray() << int(SyncFileItem::SoftError);
        // The newly computed checksum agrees with the bytes received, so the stored one was out of
        // date and the file is accepted without a second download.
        QTest::newRow("recalculation agrees")
            << "24.0.0" << true << QByteArray() << int(SyncFileItem::Success);
        QTest::newRow("recalculation disagrees")
            << "28.0.0" << true << QByteArray("SHA1:0123") << int(SyncFileItem::SoftError);
    }

    // Bytes that do not match the server's checksum never reach the user's file; a server
    // that can recompute its checksum is asked first.
    void testChecksumMismatch()
    {
        QFETCH(QString, serverVersion);
        QFETCH(bool, recalculation);
        QFETCH(QByteArray, recalculatedAnswer);
        QFETCH(int, expectedStatus);

        TransferFixture f;
        // Has to be set before the item runs, since the version decides whether the question is
        // put to the server.
        f.account()->setServerVersion(serverVersion);
        const QByteArray content = makeContent(4000);
        f.tree().insertFile(QStringLiteral("c.bin"), content, serverMtime).checksums
            = "SHA1:0000000000000000000000000000000000000000";
        if (recalculation)
            TransferAnswers::addChecksumRecalculation(f.server(), recalculatedAnswer);

        const auto status = f.runItem(f.downloadItem(QStringLiteral("c.bin")));
        QCOMPARE(int(status), expectedStatus);

        const auto patches = f.server().requests("PATCH", f.davPath("c.bin"));
        // The question goes out once, as a PATCH that names the kind of checksum wanted, here the
        // one of the header that did not match.
        QCOMPARE(patches.size(), recalculation ? 1 : 0);
        if (recalculation)
            QCOMPARE(patches.first().header("X-Recalculate-Hash"), "SHA1");

        if (expectedStatus == SyncFileItem::Success) {
            QCOMPARE(TestUtils::readFile(f.localPath("c.bin")), content);
            QCOMPARE(f.localEntries(), QStringList({"c.bin"}));
            return;
        }
        QVERIFY(f.completed.value("c.bin")->_errorString.startsWith(
            "The downloaded file does not match the checksum, it will be resumed."));
        QVERIFY(f.anotherSyncNeeded);
        // The bytes are thrown away entirely. A kept part would have the full size, and the next
        // run could only find the same mismatch again.
        QCOMPARE(f.localEntries(), QStringList());
    }

    void testLocalChangeDuringDownload_data()
    {
        // The two rows differ in what was there before: a file to be updated, or nothing, in which
        // case a file appearing under the name has to be noticed too.
        QTest::addColumn<bool>("fileExisted");
        QTest::addColumn<QByteArray>("meanwhile");

        QTest::newRow("edited") << true << QByteArray("the user's edit, made meanwhile");
        QTest::newRow("created") << false << QByteArray("a new file of the user's");
    }

    // A local file that changes (or appears) while its download runs is not replaced; the
    // next run keeps the user's version as a conflict copy beside the server's.
    void testLocalChangeDuringDownload()
    {
        QFETCH(bool, fileExisted);
        QFETCH(QByteArray, meanwhile);

        TransferFixture f;
        const QByteArray serverContent = makeContent(20000, 'k');
        f.tree().insertFile(QStringLiteral("doc.txt"), serverContent, serverMtime);
        if (fileExisted) {
            QVERIFY(TestUtils::writeFile(f.localPath("doc.txt"), "the user's version"));
            FileSystem::setModTime(f.localPath("doc.txt"), serverMtime - 1000);
        }

        // The item is made before the user's change, so it describes the state the run started
        // from. Made afterwards, it could not show that anything had changed.
        auto item = f.downloadItem(QStringLiteral("doc.txt"),
                                   fileExisted ? TARVO_INSTRUCTION_SYNC : TARVO_INSTRUCTION_NEW);
        // The answer comes after 400 milliseconds and the change after 100, so the change falls
        // into the time when the download is waiting.
        f.server().injectDelay("GET", f.davPath("doc.txt"), 400);
        QTimer::singleShot(100, [&] {
            QVERIFY(TestUtils::writeFile(f.localPath("doc.txt"), meanwhile));
            FileSystem::setModTime(f.localPath("doc.txt"), serverMtime - 10);
        });

        QCOMPARE(f.runItem(item), SyncFileItem::SoftError);
        // The user's bytes stay in place. The soft error, together with the request for another
        // sync, leaves the decision between the two versions to the next run.
        QCOMPARE(TestUtils::readFile(f.localPath("doc.txt")), meanwhile);
        QVERIFY(f.anotherSyncNeeded);

        // The next run sees both sides changed.
        f.newPropagator();
        auto conflict = f.downloadItem(QStringLiteral("doc.txt"), TARVO_INSTRUCTION_CONFLICT);
        QCOMPARE(f.runItem(conflict), SyncFileItem::Conflict);
        QCOMPARE(TestUtils::readFile(f.localPath("doc.txt")), serverContent);

        // With the file itself taken off the list, exactly one entry may remain: the conflict
        // copy. A leftover temporary file would make it two.
        QStringList entries = f.localEntries();
        entries.removeAll(QStringLiteral("doc.txt"));
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().contains(QLatin1String("conflicted copy")));
        QCOMPARE(TestUtils::readFile(f.localPath(entries.first())), meanwhile);

        // The body of the first run was complete: it was not fetched again.
        QCOMPARE(getsOf(f.server(), f.davPath("doc.txt")).size(), 1);
    }

    // A conflict whose two sides hold the same bytes needs no download.
    void testConflictWithEqualContent()
    {
        TransferFixture f;
        const QByteArray content = makeContent(3000);
        f.tree().insertFile(QStringLiteral("same.txt"), content, serverMtime).checksums
            = TransferAnswers::checksumOf("SHA1", content);
        QVERIFY(TestUtils::writeFile(f.localPath("same.txt"), content));
        // The local time differs from the server's on purpose. The success of the item then shows
        // in the time being set to the server's, although no byte was transferred.
        FileSystem::setModTime(f.localPath("same.txt"), serverMtime - 50);

        auto item = f.downloadItem(QStringLiteral("same.txt"), TARVO_INSTRUCTION_CONFLICT);
        QCOMPARE(f.runItem(item), SyncFileItem::Success);
        QVERIFY(getsOf(f.server(), f.davPath("same.txt")).isEmpty());
        QCOMPARE(FileSystem::getModTime(f.localPath("same.txt")), serverMtime);
        QCOMPARE(f.localEntries(), QStringList({"same.txt"}));
    }

    void testGetErrors_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("expectAnotherSync");

        // A file gone between listing and download is no fault of the transfer, hence the mild
        // status. It is also not a reason for an extra sync.
        QTest::newRow("404") << "404" << int(SyncFileItem::SoftError)
                             << "File was deleted from server" << false;
        QTest::newRow("403") << "403" << int(SyncFileItem::NormalError) << "Access forbidden"
                             << false;
        QTest::newRow("423") << "423" << int(SyncFileItem::FileLocked) << QString() << true;
        // The same code ends in two ways depending on the body: maintenance concerns the whole
        // server and is fatal, while storage that is away, in the next row, fails only this file.
        QTest::newRow("503 maintenance")
            << "503" << int(SyncFileItem::FatalError) << "System in maintenance mode." << false;
        QTest::newRow("503 storage away") << "503 storage" << int(SyncFileItem::NormalError)
                                          << "Storage is temporarily not available" << false;
        QTest::newRow("500") << "500" << int(SyncFileItem::NormalError) << QString() << false;
        // Without an ETag the version received could not be recorded, so the body is refused even
        // though it is complete.
        QTest::newRow("no etag") << "no etag" << int(SyncFileItem::NormalError)
                                 << "No E-Tag received from server, check Proxy/Gateway" << false;
        QTest::newRow("empty body")
            << "empty body" << int(SyncFileItem::NormalError)
            << "The downloaded file is empty, but the server said it should have been" << false;
    }

    // Failed GETs: the status follows the answer, the user's file stays as it was and an
    // empty temporary file goes.
    void testGetErrors()
    {
        QFETCH(QString, answer);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);
        QFETCH(bool, expectAnotherSync);

        TransferFixture f;
        const QByteArray content = makeContent(2000);
        const auto &file = f.tree().insertFile(QStringLiteral("e.bin"), content, serverMtime);
        // The short old content differs from the 2000 bytes on the server in size and bytes, so
        // any write to the file would be seen at the end.
        QVERIFY(TestUtils::writeFile(f.localPath("e.bin"), "old"));
        // The item is built while the server still has the file; the 404 row removes it right
        // afterwards, like a deletion between listing and download.
        auto item = f.downloadItem(QStringLiteral("e.bin"), TARVO_INSTRUCTION_SYNC);

        const QString path = f.davPath("e.bin");
        if (answer == QLatin1String("404")) {
            f.tree().remove(QStringLiteral("e.bin"));
        } else if (answer == QLatin1String("403")) {
            FaultInjection injection;
            injection.verb = "GET";
            injection.path = FaultInjection::exactPath(path);
            injection.response = FakeResponse::davError(403, QStringLiteral("Forbidden"),
                                                        QStringLiteral("Access forbidden"));
            f.server().inject(injection);
        } else if (answer == QLatin1String("503") || answer == QLatin1String("503 storage")) {
            FaultInjection injection;
            injection.verb = "GET";
            injection.path = FaultInjection::exactPath(path);
            injection.response = TransferAnswers::serviceUnavailable(answer.endsWith("storage"));
            f.server().inject(injection);
        } else if (answer == QLatin1String("no etag") || answer == QLatin1String("empty body")) {
            // Starts from a correct answer and spoils one thing only, so that the error can have
            // no other cause. Both headers that may carry the ETag have to go, as either would do.
            FakeResponse response = TransferAnswers::wholeFile(file);
            if (answer == QLatin1String("no etag")) {
                response.removeHeader("ETag");
                response.removeHeader("TL-ETag");
            } else {
                response.body.clear();
            }
            FaultInjection injection;
            injection.verb = "GET";
            injection.path = FaultInjection::exactPath(path);
            injection.response = response;
            f.server().inject(injection);
        } else {
            // The remaining rows are plain numbers, 423 and 500, that the server returns as the
            // status.
            f.server().injectError("GET", path, answer.toInt());
        }

        QCOMPARE(int(f.runItem(item)), expectedStatus);
        const auto done = f.completed.value("e.bin");
        if (!expectedError.isEmpty())
            QVERIFY2(done->_errorString.contains(expectedError), qPrintable(done->_errorString));
        QCOMPARE(f.anotherSyncNeeded, expectAnotherSync);
        QCOMPARE(TestUtils::readFile(f.localPath("e.bin")), QByteArray("old"));
        // The journal and the folder would otherwise collect one empty temporary file for each
        // failed attempt.
        QCOMPARE(f.localEntries(), QStringList({"e.bin"}));
    }

    // The server marks a conflict copy in the GET headers: the record follows the file.
    void testConflictHeaders()
    {
        TransferFixture f;
        const QByteArray content = makeContent(500);
        f.tree().insertFile(QStringLiteral("copy.txt"), content, serverMtime);
        TransferAnswers::ConflictBase base;
        base.fileId = "00000042tvinst01";
        base.etag = "base-etag";
        base.initialBasePath = "orig.txt";
        base.mtime = 1690000000;
        TransferAnswers::injectConflictHeaders(f.server(), QStringLiteral("copy.txt"), base);

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("copy.txt"))), SyncFileItem::Success);
        // The record is looked up under the path of the copy, not of the original; the original's
        // path is one of the values inside it.
        const ConflictRecord record = f.journal().conflictRecord("copy.txt");
        QVERIFY(record.isValid());
        QCOMPARE(record._baseFileId, base.fileId);
        QCOMPARE(record._baseEtag, base.etag);
        QCOMPARE(record._initialBasePath, base.initialBasePath);
        QCOMPARE(record._baseModtime, base.mtime);
    }

    void testDirectDownload_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("otherHostStatus");
        QTest::addColumn<bool>("viaWebDav");

        // The file comes from the other host alone and the account's server sees no GET for it.
        QTest::newRow("other host") << "other" << 200 << false;
        // Refused there: the file comes through the account's server instead, and the
        // account's credentials stay valid.
        QTest::newRow("other host refuses") << "other" << 401 << true;
        // A file link would have the client read from the local disk. It has to be ignored, and
        // the file then comes over WebDAV as if no link had been given.
        QTest::newRow("not a web link") << "file" << 200 << true;
    }

    // A direct link from the server's listing may point to another host: it gets the
    // cookies meant for it, never the account's password.
    void testDirectDownload()
    {
        QFETCH(QString, link);
        QFETCH(int, otherHostStatus);
        QFETCH(bool, viaWebDav);

        TransferFixture f;
        const QByteArray content = makeContent(6000);
        f.tree().insertFile(QStringLiteral("d.bin"), content, serverMtime);

        // A second server with a user of its own, so a request that carried the account's
        // credentials would stand out in its log.
        FakeServerHandler other(QStringLiteral("someone"), QStringLiteral("else"));
        FakeHttpServer otherHttp(&other);
        QVERIFY(otherHttp.listen());
        other.addRoute(
            "GET", QRegularExpression(QStringLiteral("^/direct/d\\.bin$")),
            [&](const FakeRequest &) {
                FakeResponse response(otherHostStatus,
                                      otherHostStatus == 200 ? content : QByteArray("no"));
                response.setHeader("ETag", "\"other-host-etag\"");
                return response;
            },
            false);

        // This is what the file link points at. If the link were followed, these words would end
        // up as the content of d.bin.
        const QString secret = f.localPath("secret.txt");
        QVERIFY(TestUtils::writeFile(secret, "not for the sync folder"));

        auto item = f.downloadItem(QStringLiteral("d.bin"));
        // Remembered before the run, because the item may be changed while it is processed.
        const QByteArray discoveredEtag = item->_etag;
        item->_directDownloadUrl = link == QLatin1String("other")
            ? otherHttp.url().toString() + QStringLiteral("/direct/d.bin")
            : QUrl::fromLocalFile(secret).toString();
        item->_directDownloadCookies = QStringLiteral("session=for-the-other-host");

        // A 401 normally means that the account's password is no longer valid. Coming from another
        // host it says nothing about the account and must not make the user log in again.
        QSignalSpy invalidCredentials(f.account().data(), &Account::invalidCredentials);
        QCOMPARE(f.runItem(item), SyncFileItem::Success);
        QCOMPARE(TestUtils::readFile(f.localPath("d.bin")), content);
        QCOMPARE(invalidCredentials.count(), 0);

        for (const auto &request : other.requestLog()) {
            QVERIFY(!request.hasHeader("Authorization"));
            QCOMPARE(request.header("Cookie"), "session=for-the-other-host");
        }
        // One request also where the host refused: it is not tried again, and the account's server
        // is asked instead.
        QCOMPARE(other.requestLog().size(), link == QLatin1String("other") ? 1 : 0);

        const auto gets = getsOf(f.server(), f.davPath("d.bin"));
        QCOMPARE(gets.size(), viaWebDav ? 1 : 0);
        if (viaWebDav)
            QVERIFY(gets.first().hasHeader("Authorization"));

        SyncJournalFileRecord record;
        QVERIFY(f.journal().getFileRecord(QStringLiteral("d.bin"), &record));
        // The other host's ETag means nothing to the account's server.
        QCOMPARE(record._etag, viaWebDav ? f.tree().find("d.bin")->etag : discoveredEtag);
    }

    void testTemporaryFileName_data()
    {
        // The expected value is the beginning only, because a random suffix follows the "~".
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedStart");

        QTest::newRow("top level") << "a.txt"
                                   << ".a.txt.~";
        QTest::newRow("in a folder") << "x/y/a.txt"
                                     << "x/y/.a.txt.~";
        // The cut in characters lies at 242. With the leading dot, ".~" and up to four digits,
        // such an ASCII name has at most 249 bytes.
        const QString name242(242, QLatin1Char('n'));
        QTest::newRow("242 characters kept") << name242 << QLatin1Char('.') + name242 + ".~";
        QTest::newRow("243 characters cut")
            << QString(243, QLatin1Char('n')) << QLatin1Char('.') + name242 + ".~";
        // Only the file's own name is measured and cut. The folder in front of it stays whole and
        // does not count.
        QTest::newRow("long in a folder") << QStringLiteral("d/") + QString(300, QLatin1Char('n'))
                                          << QStringLiteral("d/.") + name242 + ".~";
        // Short in characters, long in bytes: the name fits in 255 bytes, and so must the
        // temporary one.
        const QString accented(124, QChar(0xe9));
        // 124 letters of two bytes make 248, and 248 + 1 + 2 + 4 is exactly 255. This is the
        // longest name in bytes that needs no cut.
        QTest::newRow("248 bytes kept")
            << QStringLiteral("d/") + accented << QStringLiteral("d/.") + accented + ".~";
        // One more letter gives 250 bytes, which is 257 with the additions, so one whole letter
        // has to go.
        QTest::newRow("250 bytes cut")
            << accented + QChar(0xe9) << QLatin1Char('.') + accented + ".~";
        // Four bytes each, two UTF-16 units: never cut in half.
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
        // 63 of them are 252 bytes and 62 are 248, so the last one is dropped as a whole. Cutting
        // by UTF-16 units could leave half of it, which is no valid character.
        QTest::newRow("cut between whole characters")
            << emoji.repeated(63) << QLatin1Char('.') + emoji.repeated(62) + ".~";
    }

    void testTemporaryFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expectedStart);

        const QString name = createDownloadTmpFileName(path);
        QVERIFY2(name.startsWith(expectedStart), qPrintable(name));
        // Without a slash lastIndexOf gives -1, and the added one makes the whole path the name.
        // The size is taken in UTF-8 bytes, the unit of the file system's limit.
        QVERIFY(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).toUtf8().size() <= 255);
        const QString suffix = name.mid(expectedStart.size());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{1,4}$")).match(suffix).hasMatch());
        // 32766 is "7ffe" in hexadecimal. testLeftoverUnderNewTemporaryName creates a file for
        // each value up to it and would have gaps if the range grew.
        QVERIFY(suffix.toInt(nullptr, 16) <= 32766);
    }

    void testRecallFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        // The time in the tag is the one the test passes in, written as date and time without
        // separators: 8 o'clock on 10 January 2024 becomes 20240110-080000.
        const QString tag = QStringLiteral("_.sys.admin#recall#-20240110-080000");
        QTest::newRow("extension") << "a/b.txt"
                                   << "a/b" + tag + ".txt";
        QTest::newRow("no extension") << "a/noext"
                                      << "a/noext" + tag;
        // A dot at the very start of the name begins no extension. Otherwise the tag would go in
        // front of ".hidden" and leave a name made of the tag alone.
        QTest::newRow("leading dot only") << "a/.hidden"
                                          << "a/.hidden" + tag;
        // The only dot belongs to the folder. Searching the whole path for the last dot would
        // split it in the folder's name and lead to another directory.
        QTest::newRow("dot in the folder") << "a.b/file"
                                           << "a.b/file" + tag;
    }

    void testRecallFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 1, 10), QTime(8, 0), Qt::UTC);
        QCOMPARE(makeRecallFileName(path, now), expected);
    }

    // Only listed files inside the recall file's own folder that the journal knows are
    // copied; every line keeps its last character when no line feed follows it.
    void testRecallFile()
    {
        QTemporaryDir dir;
        // The sync folder lies one level below the temporary one, so that a file can exist outside
        // it and still be cleaned up with the case.
        const QString root = dir.path() + QStringLiteral("/sync/");
        SyncJournalDb journal(dir.path() + QStringLiteral("/journal.db"));
        const QStringList known = {"a/x.txt", "a/z.txt", "a/w.txt", "ab/y.txt", "a/sub/v.txt"};
        for (const auto &path : known) {
            // Each file holds its own path as content, by which the copies can be matched to their
            // originals at the end.
            QVERIFY(TestUtils::writeFile(root + path, path.toUtf8()));
            SyncJournalFileRecord record;
            record._path = path.toUtf8();
            record._type = ItemTypeFile;
            record._checksumHeader = "SHA1:abc";
            QVERIFY(journal.setFileRecord(record));
        }
        // This file is on the disk in the right folder but has no journal record, which alone has
        // to keep it from being copied.
        QVERIFY(TestUtils::writeFile(root + "a/missing-record.txt", "m"));
        QVERIFY(TestUtils::writeFile(dir.path() + "/outside.txt", "o"));

        const QString recall = root + QStringLiteral("a/.sys.admin#recall#");
        // Relative names are resolved from the recall file's folder "a". "../ab/y.txt" leaves it
        // for a neighbour that only begins alike, and "../../outside.txt" leaves the sync folder.
        // The line ending in a carriage return and line feed has to lose both, the empty line
        // gives nothing, and the last one ends without a line feed.
        QVERIFY(TestUtils::writeFile(recall,
                                     "x.txt\n"
                                     "../ab/y.txt\n"
                                     "missing-record.txt\n"
                                     "../../outside.txt\n"
                                     "w.txt\r\n"
                                     "sub/v.txt\n"
                                     "\n"
                                     "z.txt"));
        handleRecallFile(recall, root, journal);

        QStringList copies;
        // The search covers the whole temporary directory and not just the sync folder, so a copy
        // made beside outside.txt would be found as well.
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("_.sys.admin#recall#-")))
                copies.append(QDir(root).relativeFilePath(path));
        }
        // A directory iterator promises no order, and the comparison below goes by position.
        copies.sort();
        // Of the eight lines four lead to a copy: x, w, sub/v and z. The names are checked only up
        // to the tag, since the time in them is that of the run.
        QCOMPARE(copies.size(), 4);
        const QStringList expected = {"a/sub/v", "a/w", "a/x", "a/z"};
        for (int i = 0; i < copies.size(); ++i) {
            QVERIFY2(copies.at(i).startsWith(expected.at(i) + "_.sys.admin#recall#-"),
                     qPrintable(copies.at(i)));
            QVERIFY(copies.at(i).endsWith(QLatin1String(".txt")));
            QCOMPARE(TestUtils::readFile(root + copies.at(i)),
                     (expected.at(i) + QStringLiteral(".txt")).toUtf8());
        }
    }

    void testRecallFileDownload_data()
    {
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("recalled");

        // The two rows differ in the letter S, which marks what was shared by someone else. Acting
        // there would let another user cause copies in this one's folder.
        QTest::newRow("own folder") << "WDNVR" << true;
        QTest::newRow("shared") << "SWDNVR" << false;
    }

    // A downloaded recall file is acted on outside shares only.
    void testRecallFileDownload()
    {
        QFETCH(QString, permissions);
        QFETCH(bool, recalled);

        TransferFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("f/kept.txt"), "kept"));
        f.tree().insertFile(QStringLiteral("f/kept.txt"), QByteArray("kept"), serverMtime);
        // The journal has to know the file, because a recall only copies what has a record.
        // Without this line both rows would show no copy and prove nothing.
        f.recordServerFile(QStringLiteral("f/kept.txt"));
        f.tree()
            .insertFile(QStringLiteral("f/.sys.admin#recall#"), QByteArray("kept.txt\n"),
                        serverMtime)
            .permissions
            = permissions;

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("f/.sys.admin#recall#"))),
                 SyncFileItem::Success);
        bool found = false;
        // The copy's name carries the time of the run, so only its beginning can be compared.
        for (const auto &entry : f.localEntries())
            found = found || entry.startsWith(QLatin1String("f/kept_.sys.admin#recall#-"));
        QCOMPARE(found, recalled);
    }

    // Run in their own processes with the limits set (see the build list); skipped here.
    void testFreeSpaceLimits()
    {
        // The limits are read from the process and cannot be changed between cases, so the
        // expected outcome comes from outside as well. Without the variable there is nothing to
        // test.
        const QByteArray expected = qgetenv("TAVREL_EXPECT_DOWNLOAD_STATUS");
        if (expected.isEmpty())
            QSKIP("needs the free-space limits of its own process");

        TransferFixture f;
        const QByteArray content = makeContent(1000);
        f.tree().insertFile(QStringLiteral("s.bin"), content, serverMtime);

        const auto status = f.runItem(f.downloadItem(QStringLiteral("s.bin")));
        // Two levels are told apart. A download that would take the disk below the limit fails
        // alone and reports the lack of space once; a disk that is already too full ends the whole
        // run with a fatal error.
        if (expected == "below-limit") {
            QCOMPARE(status, SyncFileItem::DetailError);
            QCOMPARE(f.completed.value("s.bin")->_errorString,
                     QStringLiteral("The download would reduce free local disk space below "
                                    "the limit"));
            QCOMPARE(f.insufficientLocalStorage, 1);
        } else {
            QCOMPARE(status, SyncFileItem::FatalError);
            QVERIFY(f.completed.value("s.bin")->_errorString.startsWith(
                "Free space on disk is less than"));
            QCOMPARE(f.insufficientLocalStorage, 0);
        }
        // The space is checked before anything is requested, so no data is fetched only to be
        // thrown away.
        QVERIFY(getsOf(f.server(), f.davPath("s.bin")).isEmpty());
        QCOMPARE(f.localEntries(), QStringList());
        // Nothing is left for a later run to resume.
        QVERIFY(!f.journal().getDownloadInfo(QStringLiteral("s.bin"))._valid);
    }

    // The bandwidth manager's calls: a choked job reads nothing, a limited one no more than
    // its quota, and reading goes on when it gets more.
    void testGetJobThrottled()
    {
        // A job given no lane, as a throttled download is.
        expectFromThisThread(1);
        LoopbackAccount loopback;
        const QByteArray content = makeContent(100 * 1024);
        const QByteArray etag
            = loopback.handler().tree().insertFile(QStringLiteral("t.bin"), content).etag;

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // The job is driven directly here, without a propagator around it, and writes into a
        // buffer whose size shows at any time how much it has read.
        auto *job
            = new GETFileJob(loopback.account(), QStringLiteral("/t.bin"), &buffer, {}, {}, 0);
        QByteArray receivedEtag;
        // Starts with a value the job is not expected to report, so that the comparison with
        // NoStatus at the end shows that the finished signal really set it.
        SyncFileItem::Status status = SyncFileItem::Success;
        // ETag and status are copied while the signal is delivered, so the checks below need not
        // touch the job, which may be gone by then.
        QObject::connect(job, &GETFileJob::finishedSignal, job, [&] {
            receivedEtag = job->etag();
            status = job->errorStatus();
        });
        QSignalSpy finished(job, &GETFileJob::finishedSignal);
        // Choked before the start, the job cannot read a single byte in between. It sends its
        // request but leaves the body unread, and so it cannot finish either.
        job->setChoked(true);
        job->start();

        QVERIFY(!finished.wait(300));
        QCOMPARE(buffer.data().size(), 0);

        job->setChoked(false);
        job->setBandwidthLimited(true);
        job->giveBandwidthQuota(10000);
        QVERIFY(!finished.wait(300));
        // Exactly the quota is read, 10000 of 102400 bytes. Reading more would break the limit,
        // and reading less would waste what was granted.
        QCOMPARE(buffer.data().size(), 10000);

        // Far more than the 92400 bytes that are left, so nothing but the end of the body can stop
        // the job now. The new quota itself has to set the reading going again.
        job->giveBandwidthQuota(qint64(1) << 30);
        QVERIFY(finished.wait());
        QCOMPARE(buffer.data(), content);
        QCOMPARE(receivedEtag, etag);
        QCOMPARE(status, SyncFileItem::NoStatus);
    }

    // Nothing of a redirect's own body reaches the file; the reply it leads to does.
    void testRedirectBodyNotWritten()
    {
        // The redirect is followed through the account's manager, from this thread.
        expectFromThisThread(1);
        TransferFixture f;
        const QByteArray content = makeContent(3000);
        // Of the listed size: the redirect leads to where the listed version lies.
        f.tree().insertFile(QStringLiteral("moved.bin"), QByteArray(content.size(), 'o'),
                            serverMtime);
        f.tree().insertFile(QStringLiteral("target.bin"), content, serverMtime);

        FakeResponse redirect = FakeResponse::redirect(
            302, f.server().davPath(QStringLiteral("target.bin")).toUtf8());
        // Follows the redirect's headers as an ordinary body would. If it were written, the file
        // would begin with these words and be 23 bytes too long.
        redirect.body = "THE REDIRECT'S OWN BODY";
        FaultInjection injection;
        injection.verb = "GET";
        injection.path = FaultInjection::exactPath(f.davPath("moved.bin"));
        injection.response = redirect;
        f.server().inject(injection);

        QCOMPARE(f.runItem(f.downloadItem(QStringLiteral("moved.bin"))), SyncFileItem::Success);
        // The listed file consists of the letter o only, so this content can have come from
        // nowhere but the target of the redirect.
        QCOMPARE(TestUtils::readFile(f.localPath("moved.bin")), content);
        QCOMPARE(getsOf(f.server(), f.davPath("target.bin")).size(), 1);
    }

    void testReadOnlyState_data()
    {
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<int>("lockOwnerType"); // -1: not locked
        QTest::addColumn<QString>("lockOwner");
        QTest::addColumn<bool>("writable");

        // The letter W grants writing. The second row leaves out nothing else and has to end with
        // a read-only file.
        QTest::newRow("writable") << "WDNVR" << -1 << QString() << true;
        QTest::newRow("no write permission") << "DNVR" << -1 << QString() << false;
        QTest::newRow("locked by someone else")
            << "WDNVR" << int(SyncFileItem::UserLock) << "someone" << false;
        // A lock held by the user's own account does not stop that user from editing, whether it
        // was taken by hand or by a token.
        QTest::newRow("own user lock") << "WDNVR" << int(SyncFileItem::UserLock) << "admin" << true;
        QTest::newRow("own token lock")
            << "WDNVR" << int(SyncFileItem::TokenLock) << "admin" << true;
        // An application's lock makes the file read-only even under the user's own name: the file
        // is open in that application, and a local edit would compete with it.
        QTest::newRow("application lock")
            << "WDNVR" << int(SyncFileItem::AppLock) << "admin" << false;
    }

    // The server's write permission and its locks decide whether the file is writable here.
    void testReadOnlyState()
    {
        QFETCH(QString, permissions);
        QFETCH(int, lockOwnerType);
        QFETCH(QString, lockOwner);
        QFETCH(bool, writable);

        TransferFixture f;
        f.tree().insertFile(QStringLiteral("ro.txt"), makeContent(100), serverMtime).permissions
            = permissions;
        auto item = f.downloadItem(QStringLiteral("ro.txt"));
        // For -1 the lock fields keep their defaults, so the permissions alone decide in the first
        // two rows.
        if (lockOwnerType >= 0) {
            item->_locked = SyncFileItem::LockedItem;
            item->_lockOwnerType = SyncFileItem::LockOwnerType(lockOwnerType);
            item->_lockOwnerId = lockOwner;
        }
        QCOMPARE(f.runItem(item), SyncFileItem::Success);
        QCOMPARE(QFileInfo(f.localPath("ro.txt")).permission(QFile::WriteOwner), writable);
    }

    // The classification of failed transfers, on its own.
    void testClassifyError_data()
    {
        QTest::addColumn<int>("networkError");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("anotherSync");

        // These are the same two bodies that testGetErrors sends through the server, so the
        // function and the whole download are held to the same answers.
        const QByteArray maintenance = TransferAnswers::serviceUnavailable(false).body;
        const QByteArray storageAway = TransferAnswers::serviceUnavailable(true).body;
        // Code 0 means that no HTTP answer came and the network error has to decide. A dropped
        // connection fails one file; a refused one or a missing proxy, in the next rows, would hit
        // each further file too and is fatal.
        QTest::newRow("host closed") << int(QNetworkReply::RemoteHostClosedError) << 0
                                     << QByteArray() << int(SyncFileItem::NormalError) << false;
        QTest::newRow("connection refused")
            << int(QNetworkReply::ConnectionRefusedError) << 0 << QByteArray()
            << int(SyncFileItem::FatalError) << false;
        QTest::newRow("proxy") << int(QNetworkReply::ProxyNotFoundError) << 0 << QByteArray()
                               << int(SyncFileItem::FatalError) << false;
        QTest::newRow("503 maintenance") << int(QNetworkReply::ServiceUnavailableError) << 503
                                         << maintenance << int(SyncFileItem::FatalError) << false;
        QTest::newRow("503 storage away") << int(QNetworkReply::ServiceUnavailableError) << 503
                                          << storageAway << int(SyncFileItem::NormalError) << false;
        // Without a body to explain it, a 503 is not taken for maintenance, so one unclear answer
        // does not end the whole run.
        QTest::newRow("503 no body") << int(QNetworkReply::ServiceUnavailableError) << 503
                                     << QByteArray() << int(SyncFileItem::NormalError) << false;
        // A failed precondition means that the file changed on the server meanwhile. It is a soft
        // error, and unlike the locked file in the next row it does not ask for another sync.
        QTest::newRow("412") << int(QNetworkReply::UnknownContentError) << 412 << QByteArray()
                             << int(SyncFileItem::SoftError) << false;
        QTest::newRow("423") << int(QNetworkReply::UnknownContentError) << 423 << QByteArray()
                             << int(SyncFileItem::FileLocked) << true;
        QTest::newRow("507") << int(QNetworkReply::UnknownContentError) << 507 << QByteArray()
                             << int(SyncFileItem::NormalError) << false;
    }

    void testClassifyError()
    {
        QFETCH(int, networkError);
        QFETCH(int, httpCode);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QFETCH(bool, anotherSync);

        // Starts as false and is passed by address, so a true afterwards can only have been set by
        // the call.
        bool anotherSyncNeeded = false;
        QCOMPARE(int(classifyError(QNetworkReply::NetworkError(networkError), httpCode,
                                   &anotherSyncNeeded, body)),
                 expected);
        QCOMPARE(anotherSyncNeeded, anotherSync);
    }
};

// The application object has no GUI, but it gives the cases the event loop that timers, sockets
// and queued signals need.
QTEST_GUILESS_MAIN(TestDownload)
#include "testdownload.moc"
