/*
 * Checks checksum headers and digests against references computed elsewhere: the openssl command
 * line, zlib, QCryptographicHash and fixed values for the content "abc". Digests are taken along
 * several routes: at once from a path, on a worker with a signal at the end, from a device handed
 * over, and from pieces fed in order. A scripted device stands in where a read has to fail, wait
 * or be counted. Fixtures share one temporary folder and some names, so a test writes its file
 * before it reads it. Signal spies are connected before start(), and the event loop must run for
 * the workers' results to arrive.
 */
#include "backgroundchecksums.h"
#include "checksumcalculator.h"
#include "checksums.h"
#include "testutils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <thread>

#include <zlib.h>

#include <atomic>

using namespace ZAV;

namespace {

// Digests of the three bytes "abc" in lower-case hex, the form in which the code under test
// returns them. They belong to the fixture of that name, so its content and these values can only
// change together.
const QByteArray abcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const QByteArray abcSha3 = "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532";

// The fixed seed makes the bytes the same in each run, so a failing length or row can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The buffer starts with undefined bytes, which is fine only because the loop below writes
    // each of them.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (auto &byte : bytes)
        byte = char(generator.generate() & 0xff);
    return bytes;
}

// The reference value, written like the tested one: hex without leading zeros. For "abc" the low
// half is 1+97+98+99 = 295 = 0x127 and the high half 98+196+295 = 589 = 0x24d, which gives
// "24d0127".
QByteArray zlibAdler32(const QByteArray &bytes)
{
    // The inner call with Z_NULL returns the start value of the sum, which is 1. Empty content
    // therefore gives "1" and not "0".
    const auto value
        = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                  uInt(bytes.size()));
    return QByteArray::number(quint32(value), 16);
}

// A device of generated content that can fail from an offset on and read slowly, for
// what a real file cannot be made to do on demand.
class ScriptedDevice : public QIODevice
{
public:
    // The defaults give a device that neither fails nor delays: a negative failFrom switches the
    // error off. The device is not opened here, and one test depends on that to compare a closed
    // with an already open one.
    ScriptedDevice(qint64 size, qint64 failFrom = -1, int delayMs = 0)
        : _size(size)
        , _failFrom(failFrom)
        , _delayMs(delayMs)
    { }

    // The content is a function of the offset, so no buffer is needed for large sizes, and
    // content() and readData() agree by using the same formula. Offset 0 gives 3, offset 1 gives
    // 10, offset 36 gives 255 and offset 37 wraps to 6.
    static char byteAt(qint64 offset) { return char((offset * 7 + 3) & 0xff); }
    static QByteArray content(qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = byteAt(i);
        return bytes;
    }

    // The device does not declare itself sequential, so QIODevice works out from this size how
    // much is left and when the end is reached.
    qint64 size() const override { return _size; }
    // Both positions have to move: _offset decides which bytes readData() makes up, and the base
    // class keeps its own position and buffer.
    bool seek(qint64 pos) override
    {
        _offset = pos;
        return QIODevice::seek(pos);
    }

    // Atomic because the calculation may run on another thread while the test looks at the count.
    std::atomic<int> reads{0};
    // While set, every read waits: the test decides when the reader may go on.
    std::atomic<bool> hold{false};

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Counted before the wait below, so that a test can see that a read has begun while it is
        // still being held.
        ++reads;
        while (hold)
            QThread::msleep(1);
        if (_delayMs > 0)
            QThread::msleep(_delayMs);
        // Goes by the bytes asked for, not by those left. With failFrom at 512000 and reads of
        // 512000 bytes, the first ends exactly at the limit and passes; the second would reach
        // 1024000 and fails.
        if (_failFrom >= 0 && _offset + maxSize > _failFrom) {
            setErrorString(QStringLiteral("injected read error"));
            return -1;
        }
        // Cut to what is left. At the end n is 0, and the read returns 0 bytes instead of an
        // error.
        const qint64 n = qMin(maxSize, _size - _offset);
        for (qint64 i = 0; i < n; ++i)
            data[i] = byteAt(_offset + i);
        _offset += n;
        return n;
    }
    // Pure virtual in QIODevice and so needed for the class to be usable; a write is reported as
    // an error.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 _size;
    qint64 _failFrom;
    int _delayMs;
    // Where the next generated byte comes from. It can be ahead of pos(), since QIODevice may read
    // more into its buffer than its caller has taken.
    qint64 _offset = 0;
};

} // namespace

// Holds the temporary folder the fixtures go to; apart from that the tests keep their state in
// local variables. The two tests of the environment switches change variables of the whole
// process.
class TestChecksums : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // An existing file of the same name is overwritten, which lets many tests use "abc". Failure
    // ends the program through qFatal(), because QVERIFY cannot be used in a function that returns
    // a value, and a wrong fixture would make the results meaningless.
    QString writeFixture(const QString &name, const QByteArray &content)
    {
        const QString path = _dir.filePath(name);
        if (!TestUtils::writeFile(path, content))
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // With -r openssl prints the digest first, then a space and the file name, so the part before
    // the first space is the digest. An empty result stands for any failure and must be checked
    // before it is compared.
    static QByteArray opensslDigest(const QString &algorithm, const QString &path)
    {
        QProcess openssl;
        openssl.start(
            QStringLiteral("openssl"),
            {QStringLiteral("dgst"), QLatin1Char('-') + algorithm, QStringLiteral("-r"), path});
        // The wait comes first because the exit code means something only after the process has
        // ended. The wait also returns false when openssl could not be started or takes longer
        // than 30 seconds.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return {};
        return openssl.readAllStandardOutput().split(' ').value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The spies on validationFailed store this type in a QVariant, and it can only be read
        // back from there if the meta-type system knows it.
        qRegisterMetaType<ValidateChecksumHeader::FailureReason>();
    }

    void testMakeAndParseHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");

        QTest::newRow("full") << QByteArray("SHA1:" + abcSha1) << true << QByteArray("SHA1")
                              << abcSha1;
        QTest::newRow("empty") << QByteArray() << true << QByteArray() << QByteArray();
        // Without a colon the parse fails and must leave the output arguments alone. "untouched"
        // is what testMakeAndParseHeader() put there before the call.
        QTest::newRow("no colon") << QByteArray("SHA1") << false << QByteArray("untouched")
                                  << QByteArray("untouched");
        QTest::newRow("empty value")
            << QByteArray("SHA1:") << true << QByteArray("SHA1") << QByteArray();
        // The first colon divides the header, and a later one belongs to the value: "MD5:ab:cd"
        // becomes "MD5" and "ab:cd".
        QTest::newRow("second colon")
            << QByteArray("MD5:ab:cd") << true << QByteArray("MD5") << QByteArray("ab:cd");
    }

    void testMakeAndParseHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, parses);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);

        // A marker instead of an empty array, since an output that was cleared could otherwise not
        // be told from one that was never written.
        QByteArray parsedType = "untouched";
        QByteArray parsedValue = "untouched";
        QCOMPARE(parseChecksumHeader(header, &parsedType, &parsedValue), parses);
        QCOMPARE(parsedType, type);
        QCOMPARE(parsedValue, value);
        // This function has no separate sign of failure: a malformed header gives an empty type,
        // as does an empty header.
        QCOMPARE(parseChecksumHeaderType(header), parses ? type : QByteArray());

        // A header that parses into two non-empty parts is rebuilt as it was.
        if (parses && !type.isEmpty() && !value.isEmpty())
            QCOMPARE(makeChecksumHeader(type, value), header);
    }

    // A header with one half missing is not built at all. "SHA1:" would be accepted by
    // parseChecksumHeader(), so it is here that such a header is prevented.
    void testMakeHeaderWithEmptyPart()
    {
        QCOMPARE(makeChecksumHeader("SHA1", QByteArray()), QByteArray());
        QCOMPARE(makeChecksumHeader(QByteArray(), abcSha1), QByteArray());
    }

    void testFindBestChecksum_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("best");

        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("SHA1 beats MD5") << QByteArray("MD5:aa SHA1:bb") << QByteArray("SHA1:bb");
        // The strongest type is chosen and not the first in the list: SHA3-256 wins although it
        // stands second.
        QTest::newRow("preference beats position")
            << QByteArray("ADLER32:1 SHA3-256:ff") << QByteArray("SHA3-256:ff");
        // The type is matched without regard to case, but the result is copied as it stands in the
        // list. The value ends before the "<".
        QTest::newRow("lower case kept, markup cut")
            << QByteArray("sha1:bb<x>") << QByteArray("sha1:bb");
        QTest::newRow("markup right after") << QByteArray("SHA256:aa<") << QByteArray("SHA256:aa");
        QTest::newRow("to the end") << QByteArray("MD5:aa SHA256:cc") << QByteArray("SHA256:cc");
        QTest::newRow("Adler32 alone")
            << QByteArray("Adler32:24d0127") << QByteArray("Adler32:24d0127");
        // Four characters stand before "SHA1", but six bytes, as each é takes two. A position
        // counted in characters and used on the bytes would cut the result two places too early.
        QTest::newRow("non-ASCII before")
            << QByteArray("\xc3\xa9t\xc3\xa9 SHA1:bb MD5:cc") << QByteArray("SHA1:bb");
        QTest::newRow("unknown type") << QByteArray("CRC32:cc") << QByteArray();
    }

    void testFindBestChecksum()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, best);
        // The warning is expected only when there was something to parse and nothing usable in it.
        // Announcing it for the empty list would fail that row, because no such message comes.
        if (!list.isEmpty() && best.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to parse"));
        QCOMPARE(findBestChecksum(list), best);
    }

    void testCalcSha256()
    {
        // Empty input gives an empty result, not the SHA-256 of zero bytes, which would be 64 hex
        // digits as well.
        QCOMPARE(calcSha256(QByteArray()), QByteArray());
        QCOMPARE(calcSha256("abc"),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // Every digest type against the openssl command line, on files below, at and above
    // one read chunk.
    void testDigestsMatchOpenssl_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("opensslName");
        QTest::addColumn<QByteArray>("content");

        const struct
        {
            const char *type;
            const char *openssl;
        } types[]
            = {{"MD5", "md5"}, {"SHA1", "sha1"}, {"SHA256", "sha256"}, {"SHA3-256", "sha3-256"}};
        // 512000 bytes is the size of one read, so the third content ends exactly at a chunk
        // border. The last has 1540567 bytes, three full chunks and a rest of 4567.
        const struct
        {
            const char *name;
            QByteArray content;
        } contents[] = {{"empty", QByteArray()},
                        {"abc", QByteArray("abc")},
                        {"one chunk", randomBytes(512000, 1)},
                        {"several chunks", randomBytes(3 * 512000 + 4567, 2)}};
        // Pairs each of the four types with each of the four contents, 16 rows in all. The type is
        // spelled as the checksum code wants it, the other name as an openssl option.
        for (const auto &type : types) {
            for (const auto &content : contents) {
                QTest::addRow("%s %s", type.type, content.name)
                    << QByteArray(type.type) << QString::fromLatin1(type.openssl)
                    << content.content;
            }
        }
    }

    void testDigestsMatchOpenssl()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, opensslName);
        QFETCH(QByteArray, content);
        // A missing openssl is a failure and not a skip, so the comparison cannot drop out of a
        // test run unnoticed.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(),
                 "the openssl command line is needed to cross-check the digests");

        const QString path = writeFixture(QStringLiteral("digest.bin"), content);
        const QByteArray expected = opensslDigest(opensslName, path);
        // Catches an openssl that does not know the algorithm or failed otherwise, before its
        // empty answer is taken for the expected digest.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(ComputeChecksum::computeNow(path, type), expected);
        // Computes the same file through the calculator directly, so the shortcut above and the
        // class are both held to the reference.
        QCOMPARE(ChecksumCalculator(path, type).calculate(), expected);
    }

    // Fixed values that need no other program or library to compute them. The empty file shows
    // that Adler-32 starts at 1, while "abc" shows that its leading zero is left out.
    void testKnownVectors()
    {
        const QString empty = writeFixture(QStringLiteral("empty"), QByteArray());
        const QString abc = writeFixture(QStringLiteral("abc"), "abc");
        QCOMPARE(ComputeChecksum::computeNow(empty, "Adler32"), QByteArray("1"));
        QCOMPARE(ComputeChecksum::computeNow(abc, "Adler32"), QByteArray("24d0127"));
        QCOMPARE(ComputeChecksum::computeNow(abc, "SHA1"), abcSha1);
        QCOMPARE(ComputeChecksum::computeNow(abc, "SHA3-256"), abcSha3);
    }

    // The vectorised Adler-32 against zlib's, around its block and run lengths and the
    // read chunk, and with all-0xff bytes where the sums grow fastest.
    void testAdler32MatchesZlib_data()
    {
        QTest::addColumn<QByteArray>("content");
        // 31 to 33 lie around a block of 32 bytes. 5536 is 173 such blocks, and 11073 is twice
        // that plus one. 512001 is one byte more than a read chunk, and 1024033 is two chunks, one
        // block and one byte.
        const qsizetype lengths[] = {1, 31, 32, 33, 5536, 5537, 11073, 512001, 1024033};
        for (const qsizetype length : lengths) {
            // The length doubles as the seed, so each length has its own bytes and they are the
            // same in each run.
            QTest::addRow("random %lld", qlonglong(length)) << randomBytes(length, quint32(length));
            QTest::addRow("0xff %lld", qlonglong(length)) << QByteArray(length, char(0xff));
        }
    }

    void testAdler32MatchesZlib()
    {
        QFETCH(QByteArray, content);
        const QString path = writeFixture(QStringLiteral("adler.bin"), content);
        QCOMPARE(ComputeChecksum::computeNow(path, "Adler32"), zlibAdler32(content));
    }

    void testUnknownTypeGivesNothing()
    {
        const QString path = writeFixture(QStringLiteral("abc"), "abc");
        // Type names are matched exactly: "Adler32" and "SHA1" work elsewhere, but other spellings
        // of them do not. The result has to be null and not just empty.
        for (const QByteArray &type : {QByteArray("adler32"), QByteArray("ADLER32"),
                                       QByteArray("sha1"), QByteArray("CRC32"), QByteArray()}) {
            QVERIFY(ComputeChecksum::computeNow(path, type).isNull());
        }
    }

    void testComputeInThread_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("doneType");
        QTest::addColumn<QByteArray>("doneValue");

        QTest::newRow("SHA1") << QByteArray("SHA1") << QByteArray("SHA1") << abcSha1;
        QTest::newRow("Adler32") << QByteArray("Adler32") << QByteArray("Adler32")
                                 << QByteArray("24d0127");
        // An unknown type still ends in done(), with both arguments empty, so a caller waiting for
        // the signal is not left hanging.
        QTest::newRow("unknown type") << QByteArray("ADLER32") << QByteArray() << QByteArray();
        QTest::newRow("empty type") << QByteArray() << QByteArray() << QByteArray();
    }

    void testComputeInThread()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, doneType);
        QFETCH(QByteArray, doneValue);

        const QString path = writeFixture(QStringLiteral("abc"), "abc");
        ComputeChecksum compute;
        compute.setChecksumType(type);
        QCOMPARE(compute.checksumType(), type);
        // Connected before start(), so that no signal can be missed.
        QSignalSpy spy(&compute, &ComputeChecksum::done);
        compute.start(path);
        // Waits in the event loop for a signal yet to come. If done() were emitted within start(),
        // this would time out, so the test also requires that the result arrives later.
        QVERIFY(spy.wait());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toByteArray(), doneType);
        QCOMPARE(spy.at(0).at(1).toByteArray(), doneValue);
    }

    // The immediate column tells whether the outcome must be there when start() returns. The
    // reason is stored as an int, and Success marks the rows that expect validated() instead of
    // validationFailed().
    void testValidation_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("immediate");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QByteArray>("calculatedType");
        QTest::addColumn<QByteArray>("calculatedValue");
        QTest::addColumn<QString>("message");

        QTest::newRow("SHA1 match")
            << QByteArray("SHA1:" + abcSha1) << false << int(ValidateChecksumHeader::Success)
            << QByteArray("SHA1") << abcSha1 << QString();
        QTest::newRow("SHA3-256 match")
            << QByteArray("SHA3-256:" + abcSha3) << false << int(ValidateChecksumHeader::Success)
            << QByteArray("SHA3-256") << abcSha3 << QString();
        QTest::newRow("Adler32 match")
            << QByteArray("Adler32:24d0127") << false << int(ValidateChecksumHeader::Success)
            << QByteArray("Adler32") << QByteArray("24d0127") << QString();
        // On a mismatch the type and value that were computed are still handed out, and the
        // message shows the header's value first and the computed one second.
        QTest::newRow("mismatch") << QByteArray("SHA1:0000") << false
                                  << int(ValidateChecksumHeader::ChecksumMismatch)
                                  << QByteArray("SHA1") << abcSha1
                                  << QString("The downloaded file does not match the checksum, it "
                                             "will be resumed. \"0000\" != \"%1\"")
                                         .arg(QString::fromLatin1(abcSha1));
        // Hex digits are compared as text. The computed digest is in lower case, so the same
        // number in capitals is a mismatch.
        QTest::newRow("upper-case hex")
            << QByteArray("SHA1:" + abcSha1.toUpper()) << false
            << int(ValidateChecksumHeader::ChecksumMismatch) << QByteArray("SHA1") << abcSha1
            << QString("The downloaded file does not match the checksum, it will be resumed. "
                       "\"%1\" != \"%2\"")
                   .arg(QString::fromLatin1(abcSha1.toUpper()), QString::fromLatin1(abcSha1));
        // Unlike a malformed header, an unknown type is not reported from within start(): the
        // header can be parsed, and the failure comes through the event loop.
        QTest::newRow("ADLER32 unknown")
            << QByteArray("ADLER32:24d0127") << false
            << int(ValidateChecksumHeader::ChecksumTypeUnknown) << QByteArray() << QByteArray()
            << QString("The checksum header contained an unknown checksum type \"ADLER32\"");
        QTest::newRow("adler32 unknown")
            << QByteArray("adler32:24d0127") << false
            << int(ValidateChecksumHeader::ChecksumTypeUnknown) << QByteArray() << QByteArray()
            << QString("The checksum header contained an unknown checksum type \"adler32\"");
        QTest::newRow("malformed")
            << QByteArray("SHA1") << true << int(ValidateChecksumHeader::ChecksumHeaderMalformed)
            << QByteArray() << QByteArray() << QString("The checksum header is malformed.");
        // No header means nothing to check. That is a success, reported at once and with an empty
        // type and value, since no checksum was computed.
        QTest::newRow("empty header")
            << QByteArray() << true << int(ValidateChecksumHeader::Success) << QByteArray()
            << QByteArray() << QString();
    }

    void testValidation()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, immediate);
        QFETCH(int, reason);
        QFETCH(QByteArray, calculatedType);
        QFETCH(QByteArray, calculatedValue);
        QFETCH(QString, message);

        const QString path = writeFixture(QStringLiteral("abc"), "abc");
        ValidateChecksumHeader validator;
        QSignalSpy validated(&validator, &ValidateChecksumHeader::validated);
        QSignalSpy failed(&validator, &ValidateChecksumHeader::validationFailed);
        if (reason == ValidateChecksumHeader::ChecksumHeaderMalformed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Checksum header malformed:"));
        validator.start(path, header);

        // The event loop has not run since start(), so what is counted here was emitted directly.
        // A queued result cannot have arrived yet, however fast the worker was.
        QCOMPARE(validated.count() + failed.count(), immediate ? 1 : 0);
        if (!immediate)
            QTRY_COMPARE(validated.count() + failed.count(), 1);
        // Nothing else is on its way.
        QCoreApplication::processEvents();
        // Both counts are added so that a validation reporting success and failure, or the same
        // outcome twice, is caught.
        QCOMPARE(validated.count() + failed.count(), 1);

        if (reason == ValidateChecksumHeader::Success) {
            QCOMPARE(validated.count(), 1);
            QCOMPARE(validated.at(0).at(0).toByteArray(), calculatedType);
            QCOMPARE(validated.at(0).at(1).toByteArray(), calculatedValue);
        } else {
            QCOMPARE(failed.count(), 1);
            const auto arguments = failed.at(0);
            QCOMPARE(arguments.at(0).toString(), message);
            QCOMPARE(arguments.at(1).toByteArray(), calculatedType);
            QCOMPARE(arguments.at(2).toByteArray(), calculatedValue);
            QCOMPARE(int(arguments.at(3).value<ValidateChecksumHeader::FailureReason>()), reason);
        }
        // The accessors have to agree with the signal's arguments, including the failures where
        // both stay empty.
        QCOMPARE(validator.calculatedChecksumType(), calculatedType);
        QCOMPARE(validator.calculatedChecksum(), calculatedValue);
    }

    // A file that cannot be read yields no value; its validation fails with the reason a
    // caller already treats as "do not ask the server to recompute", but names the cause.
    void testUnreadableFile_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing") << true;
        QTest::newRow("no read permission") << false;
    }

    void testUnreadableFile()
    {
        QFETCH(bool, missing);
        QString path = _dir.filePath(QStringLiteral("does-not-exist"));
        if (!missing) {
            // Only the row about permissions is skipped for root; a missing file cannot be read by
            // root either.
            if (TestUtils::runningAsRoot())
                QSKIP("root reads the file whatever its permissions");
            path = writeFixture(QStringLiteral("unreadable"), "abc");
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }

        // Covers a single message, the one from computeNow() below, which is the first to try the
        // file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open file"));
        QVERIFY(ComputeChecksum::computeNow(path, "SHA1").isNull());

        ComputeChecksum compute;
        compute.setChecksumType("SHA1");
        QSignalSpy done(&compute, &ComputeChecksum::done);
        compute.start(path);
        // An unreadable file must not keep done() from coming. The signal arrives with empty
        // arguments, the same as for an unknown type.
        QVERIFY(done.wait());
        QCOMPARE(done.at(0).at(0).toByteArray(), QByteArray());
        QCOMPARE(done.at(0).at(1).toByteArray(), QByteArray());

        ValidateChecksumHeader validator;
        QSignalSpy failed(&validator, &ValidateChecksumHeader::validationFailed);
        validator.start(path, "SHA1:" + abcSha1);
        QVERIFY(failed.wait());
        // The reason code is shared with unknown types, so the message is what tells the two cases
        // apart.
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("The file could not be read to compute its checksum."));
        QCOMPARE(failed.at(0).at(1).toByteArray(), QByteArray());
        QCOMPARE(failed.at(0).at(3).value<ValidateChecksumHeader::FailureReason>(),
                 ValidateChecksumHeader::ChecksumTypeUnknown);

        // Gives the owner access to the fixture again, so that it could be rewritten under the
        // same name. For the missing file the call just fails, and its result is not looked at.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A read error after the first chunk must not pass off the checksum of that chunk as
    // the file's.
    void testReadErrorMidFile_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("openBefore");
        QTest::newRow("SHA256") << QByteArray("SHA256") << false;
        QTest::newRow("Adler32") << QByteArray("Adler32") << false;
        QTest::newRow("SHA256, device already open") << QByteArray("SHA256") << true;
    }

    void testReadErrorMidFile()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, openBefore);
        const qint64 size = 3 * 512000;

        // Each call makes a new device, because a calculator takes ownership of the one it is
        // given. For a device opened beforehand, Qt's warning about the second open() is announced
        // each time, once per calculator.
        auto makeDevice = [&](qint64 failFrom) {
            auto device = std::make_unique<ScriptedDevice>(size, failFrom);
            if (openBefore) {
                device->open(QIODevice::ReadOnly);
                QTest::ignoreMessage(QtWarningMsg, "Device already open. Ignoring.");
            }
            return device;
        };

        // The same device without the error gives the content's checksum.
        const QByteArray content = ScriptedDevice::content(size);
        const QByteArray expected = type == "Adler32"
            ? zlibAdler32(content)
            : QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        // A control run over the same bytes. Without it, a calculator that returned nothing for
        // any scripted device would pass the check for a null result below.
        QCOMPARE(ChecksumCalculator(makeDevice(-1), type).calculate(), expected);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error reading"));
        auto failing = makeDevice(512000);
        // Taken before the move, as the unique_ptr is empty afterwards. The pointer stays good
        // because the calculator owns the device and lives to the end of the function.
        auto *device = failing.get();
        ChecksumCalculator calculator(std::move(failing), type);
        QVERIFY(calculator.calculate().isNull());
        // The first read delivers 512000 bytes and the second fails. A third would mean that the
        // calculation went on after the error.
        QCOMPARE(device->reads.load(), 2);
    }

    void testCancelStopsCalculation()
    {
        constexpr int chunks = 100;
        // 100 chunks at 10 ms each take at least a second, so running on to the end would be
        // clearly different from stopping.
        auto owned = std::make_unique<ScriptedDevice>(chunks * 512000, -1, 10);
        auto *device = owned.get();
        // Set before the calculation starts, so that the first read cannot slip through.
        device->hold = true;
        ChecksumCalculator calculator(std::move(owned), "SHA1");

        auto future = QtConcurrent::run([&calculator] { return calculator.calculate(); });
        // Cancelling before the first read would test something else, so the test waits until the
        // worker is inside readData().
        QTRY_VERIFY(device->reads.load() >= 1);
        // The first read is held while the cancel comes in; it waits for that chunk.
        std::thread release([device] {
            QThread::msleep(20);
            device->hold = false;
        });
        // Blocks until the worker is done with its chunk, which is why the hold is lifted from a
        // thread started beforehand. Lifting it here after the call would be too late, as the call
        // would not return.
        calculator.cancel();
        // A std::thread that is destroyed without being joined ends the program.
        release.join();
        future.waitForFinished();
        QVERIFY(future.result().isNull());
        // It stopped after the chunk in hand instead of reading the rest.
        QCOMPARE(device->reads.load(), 1);
        // A cancelled calculation closes its device itself. The calculator still exists here, so
        // it is not the destructor that did it.
        QVERIFY(!device->isOpen());
    }

    void testDestroyComputeChecksumMidRun()
    {
        // A sparse file: large, but quick to make and free of disk use.
        const QString path = _dir.filePath(QStringLiteral("large-sparse"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 256 shifted by 20 bits is 268435456 bytes, enough to keep the digest busy well
            // beyond the short wait below. The block around it closes the file before it is read.
            QVERIFY(file.resize(qint64(256) << 20));
        }

        QObject receiver;
        // The underscore is needed because Qt defines "signals" as a macro.
        int signals_ = 0;
        auto compute = new ComputeChecksum;
        compute->setChecksumType("SHA3-256");
        connect(compute, &ComputeChecksum::done, &receiver, [&signals_] { ++signals_; });
        compute->start(path);
        // Time for the worker to get going, so that the delete hits a running calculation and not
        // one that is still waiting for a thread.
        QTest::qWait(20);
        delete compute;

        // The worker outlives the object that started it and has to come to an end by itself. Only
        // then can it be said that no signal is left to come.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        // Would deliver a done() that had been queued in the meantime, so a count of zero
        // afterwards means that none was sent.
        QCoreApplication::processEvents();
        QCOMPARE(signals_, 0);
    }

    void testHook_data()
    {
        QTest::addColumn<QByteArray>("otherHeader");
        QTest::addColumn<QByteArray>("result");

        // Only the type of the other side's header matters. Its value is not compared, so
        // "whatever" is replaced by the file's real digest.
        QTest::newRow("SHA1") << QByteArray("SHA1:whatever") << QByteArray("SHA1:" + abcSha1);
        QTest::newRow("Adler32") << QByteArray("Adler32:1") << QByteArray("Adler32:24d0127");
        QTest::newRow("empty header") << QByteArray() << QByteArray();
        QTest::newRow("no colon") << QByteArray("SHA1") << QByteArray();
        QTest::newRow("unknown type") << QByteArray("CRC32:00") << QByteArray();
    }

    void testHook()
    {
        QFETCH(QByteArray, otherHeader);
        QFETCH(QByteArray, result);
        const QString path = writeFixture(QStringLiteral("abc"), "abc");
        if (QByteArray(otherHeader).startsWith("CRC32"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to compute checksum"));
        const QByteArray header = TarvoChecksumHook::hook(path.toUtf8(), otherHeader, nullptr);
        QCOMPARE(header, result);
        // When there is no header to give, the result is null and not merely empty.
        QCOMPARE(header.isNull(), result.isEmpty());
    }

    // TESSEL_DISABLE_CHECKSUM_COMPUTATIONS switches off the synchronous computation only;
    // its own ctest entries run this with the variable set.
    void testComputeNowSwitch()
    {
        // The variable counts as set when it is not empty; its value does not matter.
        const bool disabled = !qEnvironmentVariableIsEmpty("TESSEL_DISABLE_CHECKSUM_COMPUTATIONS");
        const QString path = writeFixture(QStringLiteral("abc"), "abc");
        const QByteArray expected = disabled ? QByteArray() : QByteArray("24d0127");

        if (disabled)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Checksum computation disabled by environment variable");
        QCOMPARE(ComputeChecksum::computeNow(path, "Adler32"), expected);

        // Read once: changing the variable later has no effect.
        if (disabled) {
            qunsetenv("TESSEL_DISABLE_CHECKSUM_COMPUTATIONS");
            QTest::ignoreMessage(QtWarningMsg,
                                 "Checksum computation disabled by environment variable");
        } else {
            // The environment is turned to the opposite of what it was, so a second look at the
            // variable would change the outcome of the next call. The expected value stays the
            // same.
            qputenv("TESSEL_DISABLE_CHECKSUM_COMPUTATIONS", "1");
        }
        QCOMPARE(ComputeChecksum::computeNowOnFile(path, "Adler32"), expected);

        ComputeChecksum compute;
        compute.setChecksumType("Adler32");
        QSignalSpy done(&compute, &ComputeChecksum::done);
        // The threaded computation gives the checksum in both cases, and no warning is announced
        // for it.
        compute.start(path);
        QVERIFY(done.wait());
        QCOMPARE(done.at(0).at(1).toByteArray(), QByteArray("24d0127"));
    }

    // The small row is cut into seven pieces, six of 16384 bytes and a last one of 4096. The large
    // row has 40 pieces of 1 MiB, enough to get ahead of the worker.
    void testBackgroundChecksums_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("pieceSize");
        QTest::addColumn<bool>("backlogged");
        QTest::newRow("small: hashed at once")
            << qsizetype(100 * 1024) << qsizetype(16 * 1024) << false;
        QTest::newRow("large: hashed beside, held back at the limit")
            << qsizetype(40 * 1024 * 1024) << qsizetype(1024 * 1024) << true;
    }

    // Pieces given in order, most of them in buffers the worker handed back, give the
    // checksums of the whole; the caller holds back while the worker is behind and hears
    // when it may go on.
    void testBackgroundChecksums()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, pieceSize);
        QFETCH(bool, backlogged);

        const QByteArray content = randomBytes(size, 4711);
        // On a loaded machine the worker now and then keeps up with a whole large file: the
        // hold-back is then tried again with a fresh set.
        for (int attempt = 1;; ++attempt) {
            BackgroundChecksums sums;
            QVERIFY(sums.isEmpty());
            // An unknown type is turned down when it is added, so a caller learns of it before any
            // data is given.
            QVERIFY(!sums.addType("CRC32"));
            for (const QByteArray &type :
                 {QByteArray("SHA1"), QByteArray("MD5"), QByteArray("Adler32")})
                QVERIFY(sums.addType(type));
            QObject receiver;
            // Counted only when there is room: a notification posted before the caller held back
            // (the worker caught up with an earlier stretch) may still be on its way.
            int roomNotifications = 0;
            sums.setNotification(&receiver, [&roomNotifications, &sums] {
                if (!sums.isBacklogged())
                    ++roomNotifications;
            });

            bool sawBacklog = false;
            for (qsizetype offset = 0; offset < size; offset += pieceSize) {
                // Asked before each piece, as addData() itself gives no answer: holding back is up
                // to the caller.
                if (sums.isBacklogged()) {
                    sawBacklog = true;
                    // The counter is raised by a callback that runs while the event loop does, so
                    // it cannot change between this line and the wait. Comparing with the old
                    // value makes each hold-back need a notification of its own.
                    const int before = roomNotifications;
                    QTRY_VERIFY(roomNotifications > before);
                    QVERIFY(!sums.isBacklogged());
                }
                const qsizetype length = qMin(pieceSize, size - offset);
                QByteArray piece = sums.takeBuffer(length);
                QCOMPARE(piece.size(), length);
                // The buffer may be one that was used before and still holds old data, so its
                // whole length is overwritten. takeBuffer() has already given it the exact size,
                // also for a shorter last piece.
                std::memcpy(piece.data(), content.constData() + offset, size_t(length));
                sums.addData(piece);
            }
            // Once data has been added a new type is refused, since its checksum would lack the
            // bytes that have already gone by.
            QVERIFY(!sums.addType("SHA256"));
            // Gives the large row up to five attempts. On the fifth the comparison below fails if
            // there was still no backlog, while the small row goes straight on after its first.
            if (backlogged && !sawBacklog && attempt < 5)
                continue;
            QCOMPARE(sawBacklog, backlogged);
            // The results are asked for only after the worker has dealt with the last piece;
            // before that they would not cover the whole content.
            QTRY_VERIFY(sums.isCaughtUp());
            QCOMPARE(sums.result("SHA1"),
                     QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
            QCOMPARE(sums.result("MD5"),
                     QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
            QCOMPARE(sums.result("Adler32"), zlibAdler32(content));
            // The type refused above has no result, which shows that the failed addType() left
            // nothing behind.
            QCOMPARE(sums.result("SHA256"), QByteArray());
            break;
        }
    }

    // An owner going while the worker is still at it (a cancelled download) takes its
    // checksums along; the worker drops the rest and ends by itself.
    void testBackgroundChecksumsDroppedMidway()
    {
        int notifications = 0;
        {
            // Declared before the checksums and so destroyed after them. What goes first is the
            // set itself, while the object that would be notified is still there.
            QObject owner;
            BackgroundChecksums sums;
            QVERIFY(sums.addType("SHA1"));
            sums.setNotification(&owner, [&notifications] { ++notifications; });
            // Added twelve times below. QByteArray shares its data implicitly, so handing over the
            // same piece again does not copy the megabyte by itself.
            const QByteArray piece = randomBytes(1024 * 1024, 1);
            for (int i = 0; i < 12; ++i)
                sums.addData(piece);
            // Makes sure that the block is left while there is work to do; otherwise the test
            // would pass without trying what it is about.
            QVERIFY(!sums.isCaughtUp());
        }
        // The worker has to finish on its own without the set it worked for. The events are
        // processed after it, so a late notification would be counted.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(notifications, 0);
    }

    void testUploadSwitch()
    {
        const bool disabled = !qEnvironmentVariableIsEmpty("TESSEL_DISABLE_CHECKSUM_UPLOAD");
        QCOMPARE(uploadChecksumEnabled(), !disabled);
        // This switch is looked up on each call, unlike the one for the computations: after the
        // variable is flipped, the same function must give the opposite answer.
        if (disabled)
            qunsetenv("TESSEL_DISABLE_CHECKSUM_UPLOAD");
        else
            qputenv("TESSEL_DISABLE_CHECKSUM_UPLOAD", "1");
        QCOMPARE(uploadChecksumEnabled(), !disabled);
    }
};

// Sets up a QCoreApplication without a display. It provides the event loop that the waits on spies
// and the notifications rely on.
QTEST_GUILESS_MAIN(TestChecksums)
#include "testchecksums.moc"
