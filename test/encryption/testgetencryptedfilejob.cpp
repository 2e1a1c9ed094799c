// The GET that decrypts while it writes, against the test server in process, whose answers
// arrive in pieces of a chosen size: every way the last reads can fall around the 16-byte tag,
// checked against ciphertext made by Python's cryptography.

#include "syncenginefixture.h"

#include "cryptocheck.h"
#include "propagation/getencryptedfilejob.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

// 32 hex digits decode to 16 bytes, the key size of AES-128. This key and the IV below go both to
// the Python helper that makes the ciphertext and into the entry the job decrypts with, so the two
// sides cannot drift apart.
const QByteArray fileKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray fileIv = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");

// Byte i is 'a' + i % 26, so byte 25 is 'z' and byte 26 is 'a' again. As 64 is no multiple of 26,
// a piece of that size lost or written twice shifts the pattern and shows in the comparison.
QByteArray clearContent(int size)
{
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char('a' + i % 26);
    return content;
}

// NoStatus is both the default and what a successful job is expected to report, so a test has to
// check finished before status means anything.
struct Download
{
    bool finished = false;
    SyncFileItem::Status status = SyncFileItem::NoStatus;
    QByteArray written;
};

Download download(SyncEngineFixture &f, const QByteArray &stored, qint64 pieceSize)
{
    f.remote().insertFile(QStringLiteral("enc/0123456789abcdef0123456789abcdef"), stored);
    f.setDownloadChunkSize(pieceSize);

    FolderMetadata::EncryptedFile entry;
    entry.fileKey = fileKey;
    entry.iv = fileIv;
    entry.encryptedName = QStringLiteral("0123456789abcdef0123456789abcdef");

    QBuffer device;
    device.open(QIODevice::WriteOnly);
    auto *job = new GETEncryptedFileJob(f.account(),
                                        QStringLiteral("/enc/0123456789abcdef0123456789abcdef"),
                                        &device, {}, {}, 0, entry);
    Download result;
    QObject::connect(job, &GETFileJob::finishedSignal, job, [&result, job] {
        result.finished = true;
        result.status = job->errorStatus();
    });
    // The spy has to exist before start(), or a signal emitted early would go unseen.
    QSignalSpy finished(job, &GETFileJob::finishedSignal);
    job->start();
    // The return value can be ignored: after a timeout result.finished is still false, and the
    // callers check that.
    finished.wait(10000);
    result.written = device.data();
    return result;
}

} // namespace

class TestGetEncryptedFileJob : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the whole class, since each test needs Python to make its
    // ciphertext.
    void initTestCase() { QVERIFY(CryptoCheck::havePythonCryptography()); }

    // The ciphertext is the clear size plus the tag; pieces of 64 bytes.
    void testLastReadsAroundTheTag_data()
    {
        QTest::addColumn<int>("clearSize");
        QTest::addColumn<int>("pieceSize");
        for (const int before : {1, 2, 8, 15}) {
            // With before = 1 the clear size is 177 and the stored size 193: three pieces of 64
            // and one of a single byte. The third piece then ends with 15 bytes of the tag, which
            // the job must not write out as content.
            QTest::addRow("the last but one read ends %d bytes before the end", before)
                << 3 * 64 + before - 16 << 64;
        }
        QTest::newRow("the last read is the tag alone") << 3 * 64 << 64;
        // 172 clear bytes are stored as 188, so the last piece has 60: 44 of content and the 16 of
        // the tag.
        QTest::newRow("the last read holds content and the whole tag") << 3 * 64 - 20 << 64;
        QTest::newRow("one read") << 1000 << 0;
        QTest::newRow("reads of one byte") << 40 << 1;
        QTest::newRow("an empty file is the tag alone") << 0 << 64;
        QTest::newRow("larger than a read of the job") << 20000 << 0;
    }

    void testLastReadsAroundTheTag()
    {
        QFETCH(int, clearSize);
        QFETCH(int, pieceSize);
        SyncEngineFixture f;
        const QByteArray clear = clearContent(clearSize);
        const QByteArray stored = CryptoCheck::aesGcmEncrypt(fileKey, fileIv, clear);
        // GCM does not pad, so only the tag is added. The piece arithmetic in the rows depends on
        // this.
        QCOMPARE(stored.size(), clearSize + 16);

        const Download result = download(f, stored, pieceSize);
        QVERIFY(result.finished);
        QCOMPARE(result.status, SyncFileItem::NoStatus);
        QCOMPARE(result.written, clear);
    }

    // A tag that does not verify fails the job, wherever the last read falls.
    void testTamperedContentFails_data()
    {
        QTest::addColumn<int>("clearSize");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("flippedByte");
        // 182 clear bytes are stored as 198: the tag has 10 bytes in the third piece and 6 in the
        // last.
        QTest::newRow("tag, read ending inside it") << 3 * 64 - 10 << 64 << -1;
        QTest::newRow("tag, read of the tag alone") << 3 * 64 << 64 << -1;
        QTest::newRow("content") << 500 << 0 << 3;
    }

    void testTamperedContentFails()
    {
        QFETCH(int, clearSize);
        QFETCH(int, pieceSize);
        QFETCH(int, flippedByte);
        SyncEngineFixture f;
        QByteArray stored = CryptoCheck::aesGcmEncrypt(fileKey, fileIv, clearContent(clearSize));
        // A negative flippedByte picks the last byte, which belongs to the tag: index 207 for 192
        // clear bytes.
        const int index = flippedByte < 0 ? stored.size() - 1 : flippedByte;
        stored[index] = char(stored[index] ^ 0x01);

        const Download result = download(f, stored, pieceSize);
        QVERIFY(result.finished);
        // What was written is not compared, because content reaches the device before the tag can
        // be checked.
        QCOMPARE(result.status, SyncFileItem::NormalError);
    }
};

QTEST_GUILESS_MAIN(TestGetEncryptedFileJob)
#include "testgetencryptedfilejob.moc"
