// The slice device the uploads read through, and the exception parser of error replies.
#include "fakeaccessmanager.h"
#include "fakeserverhandler.h"
#include "testutils.h"
#include "transfers/putfilejob.h"
#include "transfers/uploaddevice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

// All the tests share one temporary folder, which lasts as long as the test object, so a file made
// by one test is still there in the next. Each test that writes therefore uses a file name of its
// own, and nothing may create "missing", which testOpen() needs to be absent.
class TestUploadDevice : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Makes the ten-byte file on the first call and hands out the same file afterwards. Each byte
    // is the digit of its own position, so expected slices can be read off directly; that holds
    // only while no test writes to this file.
    QString tenBytes()
    {
        const QString path = _dir.filePath(QStringLiteral("ten"));
        if (!QFile::exists(path))
            TestUtils::writeFile(path, "0123456789");
        return path;
    }

private slots:
    void testSlices_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("whole file") << qint64(0) << qint64(10) << QByteArray("0123456789");
        QTest::newRow("inside") << qint64(3) << qint64(4) << QByteArray("3456");
        QTest::newRow("beyond the end is cut") << qint64(8) << qint64(5) << QByteArray("89");
        QTest::newRow("start after the end") << qint64(12) << qint64(5) << QByteArray();
    }

    void testSlices()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, size);
        QFETCH(QByteArray, expected);
        UploadDevice device(tenBytes(), start, size, nullptr);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The device reports the cut length, not the requested one: 2 for a slice of 5 that starts
        // at byte 8.
        QCOMPARE(device.size(), qint64(expected.size()));
        QCOMPARE(device.bytesAvailable(), qint64(expected.size()));
        char buffer[32];
        const qint64 count = device.read(buffer, sizeof(buffer));
        // An empty slice is at its end from the start: read() gives -1, not 0. The seek checks
        // below need at least one byte, as position 1 lies outside an empty slice.
        if (expected.isEmpty()) {
            QCOMPARE(count, qint64(-1));
            QVERIFY(device.atEnd());
            return;
        }
        QCOMPARE(QByteArray(buffer, int(count)), expected);
        QVERIFY(device.atEnd());
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(-1));

        // Seeking stays inside the slice.
        QVERIFY(device.seek(1));
        QCOMPARE(device.readAll(), expected.mid(1));
        QVERIFY(!device.seek(expected.size() + 1));
    }

    // A slice larger than what the device reads ahead, read in the network layer's pieces
    // and again after seeks back and forward, gives the file's bytes at every position.
    void testSliceAcrossReadAheads()
    {
        const qint64 readAhead = UploadDevice::readAheadSize;
        QByteArray content(int(3 * readAhead + 12345), Qt::Uninitialized);
        // 131 is odd, so its multiples run through all 256 byte values before they repeat, and the
        // slow drift of i / 4099 breaks that repetition. Without the drift, a block taken from a
        // wrong offset that is a multiple of 256 away would look right.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char((i * 131 + i / 4099) & 0xff);
        const QString path = _dir.filePath(QStringLiteral("blocks"));
        QVERIFY(TestUtils::writeFile(path, content));
        const qint64 start = 777;
        // 777 bytes before the slice and 100 after it belong to the file only, so a read that
        // ignores either edge shows up in the comparison.
        const qint64 size = content.size() - start - 100;
        const QByteArray slice = content.mid(start, size);

        UploadDevice device(path, start, size, nullptr);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray read;
        QByteArray piece(16 * 1024, Qt::Uninitialized);
        qint64 count = 0;
        while ((count = device.read(piece.data(), piece.size())) > 0)
            read += piece.left(int(count));
        QCOMPARE(read.size(), slice.size());
        QVERIFY(read == slice);

        // The seeks go past the first read-ahead length, back to the start, to one byte before
        // twice that length, so that the read crosses it, and to the last byte, where just 1 of
        // the 4096 bytes asked for is left.
        for (const qint64 position : {readAhead + 5, qint64(0), 2 * readAhead - 1, size - 1}) {
            QVERIFY(device.seek(position));
            QCOMPARE(device.read(piece.data(), 4096), qMin<qint64>(4096, size - position));
            QVERIFY(piece.left(int(qMin<qint64>(4096, size - position)))
                    == slice.mid(position, 4096));
        }
    }

    void testOpen()
    {
        UploadDevice missing(_dir.filePath(QStringLiteral("missing")), 0, 10, nullptr);
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QVERIFY(!missing.errorString().isEmpty());

        UploadDevice device(tenBytes(), 0, 10, nullptr);
        QVERIFY(!device.open(QIODevice::ReadWrite));
        QVERIFY(!device.isOpen());
    }

    // A file cut short after the device was opened ends the read with an error, once, and
    // does not hand out "nothing yet" for ever.
    void testFileShrinksAfterOpen()
    {
        // Larger than what the device reads ahead.
        constexpr qint64 size = 4 * UploadDevice::readAheadSize;
        const QString path = _dir.filePath(QStringLiteral("shrinking"));
        QVERIFY(TestUtils::writeFile(path, QByteArray(size, 'x')));
        UploadDevice device(path, 0, size, nullptr);
        QSignalSpy failed(&device, &UploadDevice::readFailed);
        QVERIFY(device.open(QIODevice::ReadOnly));
        char buffer[4096];
        // The first small read comes before the cut, so the device may already hold bytes from
        // further ahead. The cut to half leaves two read-ahead lengths in the file, which puts the
        // missing part beyond the first block.
        QCOMPARE(device.read(buffer, 10), qint64(10));
        QVERIFY(QFile::resize(path, size / 2));
        qint64 total = 10;
        qint64 count = 0;
        while ((count = device.read(buffer, sizeof(buffer))) > 0)
            total += count;
        // The loop stops on 0 as well as on -1, so this tells the end apart from a 0, which would
        // leave an upload waiting for more data.
        QCOMPARE(count, qint64(-1));
        QVERIFY(total < size);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(device.errorString(),
                 QStringLiteral("The file became shorter while it was uploaded."));
    }

    void testBandwidthFlags()
    {
        UploadDevice device(tenBytes(), 0, 10, nullptr);
        // Unbuffered keeps QIODevice from filling a buffer of its own, which would ask the device
        // for more than the test does and blur the quota counts below.
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        char buffer[16];

        device.setBandwidthLimited(true);
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(0));
        QSignalSpy readyRead(&device, &QIODevice::readyRead);
        device.giveBandwidthQuota(3);
        // QSignalSpy::wait() only sees a signal emitted while it runs, so giveBandwidthQuota() has
        // to announce the data from the event loop, not within the call.
        QVERIFY(readyRead.wait());
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(3));
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(0));

        // Choked, a device hands out nothing, whatever its quota.
        device.giveBandwidthQuota(100);
        device.setChoked(true);
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(0));
        readyRead.clear();
        device.setChoked(false);
        QVERIFY(readyRead.wait());
        device.setBandwidthLimited(false);
        // Three of the ten bytes went out under the quota, so 7 are left; without the limit the
        // quota no longer counts.
        QCOMPARE(device.read(buffer, sizeof(buffer)), qint64(7));
        QCOMPARE(QByteArray(buffer, 7), QByteArray("3456789"));

        // What the network reports as sent, for the bandwidth manager; the end signal of a
        // request (both zero) changes nothing.
        device.slotJobUploadProgress(6, 10);
        device.slotJobUploadProgress(0, 0);
        QCOMPARE(device.bandwidthBytesSent(), qint64(6));
        QCOMPARE(device.bandwidthBytesRead(), qint64(10));
    }

    void testExceptionFromReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("message");
        const QByteArray body = "<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://tavrel.invalid/ns\">"
                                "<s:exception>X</s:exception><s:message>Y</s:message></d:error>";
        QTest::newRow("415") << 415 << body << QByteArray("X") << QByteArray("Y");
        QTest::newRow("400") << 400 << body << QByteArray("X") << QByteArray("Y");
        QTest::newRow("500 is not parsed") << 500 << body << QByteArray() << QByteArray();
        QTest::newRow("no message") << 400 << QByteArray("<s:exception>Only</s:exception>")
                                    << QByteArray("Only") << QByteArray();
        // A message without an exception name yields neither: the message alone is not reported.
        QTest::newRow("no exception")
            << 400 << QByteArray("<s:message>M</s:message>") << QByteArray() << QByteArray();
    }

    void testExceptionFromReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, message);
        FakeServerHandler handler;
        handler.addRoute(
            "GET", QRegularExpression(QStringLiteral("^/error$")),
            [&](const FakeRequest &) { return FakeResponse(status, body); }, false);
        FakeAccessManager manager(&handler);
        QNetworkReply *reply
            = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://tavrel.test/error"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait());
        const auto exception = getExceptionFromReply(reply);
        QCOMPARE(exception.first, name);
        QCOMPARE(exception.second, message);
        // The body stays for whoever reads the error next.
        QCOMPARE(reply->readAll(), body);
        delete reply;

        // Without a reply the result is a pair of empty strings, so callers need no null check of
        // their own.
        QCOMPARE(getExceptionFromReply(nullptr), (std::pair<QByteArray, QByteArray>()));
    }
};

QTEST_GUILESS_MAIN(TestUploadDevice)
#include "testuploaddevice.moc"
