/*
 * Builds, splits and ranks checksum headers, and computes or checks a file's checksum through
 * ChecksumCalculator. ComputeChecksum gives each start its own calculator, runs it on the global
 * thread pool or from the event loop, and passes either outcome through report, which emits done.
 * ValidateChecksumHeader splits the expected header, then takes a value already known or lets a
 * ComputeChecksum child read the file; both ways meet in slotChecksumCalculated, which decides
 * between validated and validationFailed. The hook does its work synchronously through computeNow.
 * An empty checksum means failure along the whole path, so it must never be taken for a value.
 */
#include "checksums.h"

#include "checksumcalculator.h"
#include "workerpool.h"

#include <QCryptographicHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace ZAV {

Q_LOGGING_CATEGORY(lcChecksums, "brennicdrive.sync.checksums", QtInfoMsg)

QByteArray makeChecksumHeader(const QByteArray &checksumType, const QByteArray &checksum)
{
    // Without this test a failed computation would turn into a header such as "SHA1:", which
    // parseChecksumHeader accepts as a type with an empty value.
    if (checksumType.isEmpty() || checksum.isEmpty())
        return {};
    return checksumType + ':' + checksum;
}

bool parseChecksumHeader(const QByteArray &header, QByteArray *checksumType, QByteArray *checksum)
{
    if (header.isEmpty()) {
        checksumType->clear();
        checksum->clear();
        return true;
    }

    // Only the first colon splits, so "SHA1:ab:c" gives "SHA1" and "ab:c".
    const auto idx = header.indexOf(':');
    if (idx < 0)
        return false;

    *checksumType = header.left(idx);
    *checksum = header.mid(idx + 1);
    return true;
}

QByteArray parseChecksumHeaderType(const QByteArray &header)
{
    const auto idx = header.indexOf(':');
    if (idx < 0)
        return {};
    return header.left(idx);
}

QByteArray findBestChecksum(const QByteArray &checksums)
{
    if (checksums.isEmpty())
        return {};

    // The markers are ASCII, so an ASCII-only case fold finds the same places as a
    // text search while the positions stay byte offsets into the list.
    const QByteArray folded = checksums.toLower();
    // In order of preference.
    static const char *const markers[] = {"sha3-256:", "sha256:", "sha1:", "md5:", "adler32:"};
    qsizetype start = -1;
    // The marker order decides, not the order in the list. For "MD5:aa SHA1:bb" the two SHA-2 and
    // SHA-3 markers miss, "sha1:" hits at offset 7, and with no space or '<' after it the result
    // is the last 7 bytes, "SHA1:bb".
    for (const char *marker : markers) {
        start = folded.indexOf(marker);
        if (start >= 0)
            break;
    }
    if (start < 0) {
        qCWarning(lcChecksums) << "Failed to parse" << checksums;
        return {};
    }

    // The list may be followed by markup.
    auto end = checksums.indexOf(' ', start);
    if (end < 0)
        end = checksums.indexOf('<', start);
    if (end < 0)
        end = checksums.size();
    return checksums.mid(start, end - start);
}

bool uploadChecksumEnabled()
{
    static const bool enabled = qEnvironmentVariableIsEmpty("TESSEL_DISABLE_CHECKSUM_UPLOAD");
    return enabled;
}

QByteArray calcSha256(const QByteArray &data)
{
    // SHA-256 is defined for empty input too, so without this test the caller would get 64 hex
    // digits instead of an empty array.
    if (data.isEmpty())
        return {};
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

ComputeChecksum::ComputeChecksum(QObject *parent)
    : QObject(parent)
{ }

ComputeChecksum::~ComputeChecksum()
{
    // The task may still hold the calculator; closing its file makes it stop at the
    // next chunk. The watcher dies with us, so no result is delivered.
    if (_checksumCalculator)
        _checksumCalculator->cancel();
}

// Set this before start and leave it until done: the calculator takes the type at start, while
// report sends the one held here when the result arrives.
void ComputeChecksum::setChecksumType(const QByteArray &type)
{
    _checksumType = type;
}

QByteArray ComputeChecksum::checksumType() const
{
    return _checksumType;
}

void ComputeChecksum::start(const QString &filePath)
{
    qCInfo(lcChecksums) << "Computing" << checksumType() << "checksum of" << filePath
                        << "in a thread";

    // Unique, because a second start would otherwise connect again and emit done twice for one
    // result.
    connect(&_watcher, &QFutureWatcherBase::finished, this, &ComputeChecksum::slotCalculationDone,
            Qt::UniqueConnection);

    // A computation still running can no longer report: the watcher follows the new one.
    if (_checksumCalculator)
        _checksumCalculator->cancel();
    // A cancelled calculator stays cancelled and its stream gives one result only, so it cannot be
    // reused for the next start.
    _checksumCalculator = QSharedPointer<ChecksumCalculator>::create(filePath, _checksumType);

    if (WorkerPool::queuesOnEventLoop()) {
        // Only the latest start may report, as with the watcher.
        const quint64 computation = ++_computation;
        // With this object as context, Qt drops the queued call if the object is destroyed first,
        // which keeps the captured pointer valid. The calculation then occupies this object's
        // thread until it ends.
        QMetaObject::invokeMethod(
            this,
            [this, computation, calculator = _checksumCalculator] {
                // After two quick starts the queued calls hold 1 and 2 while the counter is 2, so
                // the first does nothing and the second reports.
                if (computation == _computation)
                    report(calculator->calculate());
            },
            Qt::QueuedConnection);
        return;
    }

    // The task keeps its own reference, so the calculator outlives us if need be.
    // Without a pool the task is reported cancelled at once.
    _watcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [calculator = _checksumCalculator]() {
            return calculator->calculate();
        }));
}

QByteArray ComputeChecksum::computeNowOnFile(const QString &filePath,
                                             const QByteArray &checksumType)
{
    return computeNow(filePath, checksumType);
}

QByteArray ComputeChecksum::computeNow(const QString &filePath, const QByteArray &checksumType)
{
    static const bool enabled = qEnvironmentVariableIsEmpty("TESSEL_DISABLE_CHECKSUM_COMPUTATIONS");
    if (!enabled) {
        qCWarning(lcChecksums) << "Checksum computation disabled by environment variable";
        return {};
    }
    // Nothing else can reach this temporary calculator to cancel it, so the caller blocks until
    // the file is read or fails.
    return ChecksumCalculator(filePath, checksumType).calculate();
}

void ComputeChecksum::slotCalculationDone()
{
    const auto future = _watcher.future();
    // A task reported as cancelled finishes without a stored value, and result() needs one; report
    // treats the empty array as a failure.
    report(future.resultCount() > 0 ? future.result() : QByteArray());
}

void ComputeChecksum::report(const QByteArray &checksum)
{
    // The type is dropped along with the value, because slotChecksumCalculated recognises a
    // failure by a type that differs from the expected one.
    if (checksum.isEmpty()) {
        emit done(QByteArray(), QByteArray());
        return;
    }
    emit done(_checksumType, checksum);
}

ValidateChecksumHeader::ValidateChecksumHeader(QObject *parent)
    : QObject(parent)
{ }

void ValidateChecksumHeader::start(const QString &filePath, const QByteArray &checksumHeader)
{
    start(filePath, checksumHeader, QByteArray(), QByteArray());
}

void ValidateChecksumHeader::start(const QString &filePath, const QByteArray &checksumHeader,
                                   const QByteArray &knownChecksumType,
                                   const QByteArray &knownChecksum)
{
    if (checksumHeader.isEmpty()) {
        emit validated(QByteArray(), QByteArray());
        return;
    }

    if (!parseChecksumHeader(checksumHeader, &_expectedChecksumType, &_expectedChecksum)) {
        qCWarning(lcChecksums) << "Checksum header malformed:" << checksumHeader;
        emit validationFailed(tr("The checksum header is malformed."), _calculatedChecksumType,
                              _calculatedChecksum, ChecksumHeaderMalformed);
        return;
    }

    // A known value of another type cannot be compared, so the file is read instead. On a match
    // the signal is emitted before start returns, so receivers must be connected beforehand.
    if (!knownChecksum.isEmpty() && knownChecksumType == _expectedChecksumType) {
        slotChecksumCalculated(knownChecksumType, knownChecksum);
        return;
    }

    auto calculator = new ComputeChecksum(this);
    calculator->setChecksumType(_expectedChecksumType);
    connect(calculator, &ComputeChecksum::done, this,
            &ValidateChecksumHeader::slotChecksumCalculated);
    // The calculator is still emitting done at this point, so its deletion has to wait for the
    // event loop. If this object goes first, the child is destroyed with it and cancels its work.
    connect(calculator, &ComputeChecksum::done, calculator, &QObject::deleteLater);
    calculator->start(filePath);
}

QByteArray ValidateChecksumHeader::calculatedChecksumType() const
{
    return _calculatedChecksumType;
}

QByteArray ValidateChecksumHeader::calculatedChecksum() const
{
    return _calculatedChecksum;
}

void ValidateChecksumHeader::slotChecksumCalculated(const QByteArray &checksumType,
                                                    const QByteArray &checksum)
{
    // Stored before the checks, so the accessors also give the computed value after a mismatch.
    _calculatedChecksumType = checksumType;
    _calculatedChecksum = checksum;

    // A header "sha1:ab" ends here: names are compared with case, so no value is computed, the
    // type arrives empty, and the message calls "sha1" unknown. An unreadable file carries the
    // same failure reason and differs only in its message.
    if (checksumType != _expectedChecksumType) {
        // A known type comes back empty only when the file could not be read; saying
        // the type is unknown would send the user after the wrong cause.
        const bool knownType = ChecksumCalculator::algorithmTypeFromName(_expectedChecksumType)
            != ChecksumCalculator::AlgorithmType::Undefined;
        const QString message = knownType
            ? tr("The file could not be read to compute its checksum.")
            : tr("The checksum header contained an unknown checksum type \"%1\"")
                  .arg(QString::fromUtf8(_expectedChecksumType));
        emit validationFailed(message, _calculatedChecksumType, _calculatedChecksum,
                              ChecksumTypeUnknown);
        return;
    }

    if (checksum != _expectedChecksum) {
        emit validationFailed(
            tr("The downloaded file does not match the checksum, it will be resumed. \"%1\" != "
               "\"%2\"")
                .arg(QString::fromUtf8(_expectedChecksum), QString::fromUtf8(checksum)),
            _calculatedChecksumType, _calculatedChecksum, ChecksumMismatch);
        return;
    }

    emit validated(checksumType, checksum);
}

QByteArray TarvoChecksumHook::hook(const QByteArray &path, const QByteArray &otherChecksumHeader,
                                   void * /*thisObj*/)
{
    const QByteArray type = parseChecksumHeaderType(otherChecksumHeader);
    if (type.isEmpty())
        return {};

    const auto filePath = QString::fromUtf8(path);
    qCInfo(lcChecksums) << "Computing" << type << "checksum of" << filePath << "in the tarvo hook";
    const QByteArray checksum = ComputeChecksum::computeNow(filePath, type);
    if (checksum.isNull()) {
        qCWarning(lcChecksums) << "Failed to compute checksum" << type << "for" << filePath;
        return {};
    }
    // Reusing the type text from the other header lets the two headers be compared as whole
    // strings.
    return makeChecksumHeader(type, checksum);
}

} // namespace ZAV
