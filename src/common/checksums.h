#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace ZAV {

class ChecksumCalculator;

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcChecksums)

    // A checksum header is the type, ':' and the lowercase hex value, for example
    // "SHA1:0beec7b5ea3f0fdbc95d0dd47f3c5bc275da8a33".

    // Empty when either part is empty.
    TARVO_EXPORT QByteArray
    makeChecksumHeader(const QByteArray &checksumType, const QByteArray &checksum);

// An empty header clears both outputs and is accepted; a header without ':' is refused
// and leaves the outputs as they were.
TARVO_EXPORT bool parseChecksumHeader(const QByteArray &header, QByteArray *checksumType,
                                      QByteArray *checksum);

// The text before the first ':'; empty when there is none.
TARVO_EXPORT QByteArray parseChecksumHeaderType(const QByteArray &header);

// The header of the strongest type in the server's space-separated list, as the server
// wrote it; empty when the list holds none of the known types.
TARVO_EXPORT QByteArray findBestChecksum(const QByteArray &checksums);

// False when TESSEL_DISABLE_CHECKSUM_UPLOAD is set to a non-empty value; read once.
TARVO_EXPORT bool uploadChecksumEnabled();

// Lowercase hex SHA-256 of the bytes; empty for empty input.
TARVO_EXPORT QByteArray calcSha256(const QByteArray &data);

// Computes a file's checksum, either at once or on the global thread pool with a
// `done` signal on the object's own thread. Destroying the object cancels a running
// computation: its result is dropped and no signal follows.
class TARVO_EXPORT ComputeChecksum : public QObject
{
    Q_OBJECT
public:
    explicit ComputeChecksum(QObject *parent = nullptr);
    ~ComputeChecksum() override;

    void setChecksumType(const QByteArray &type);
    QByteArray checksumType() const;

    void start(const QString &filePath);

    // The value on the calling thread; empty when it cannot be computed or when
    // TESSEL_DISABLE_CHECKSUM_COMPUTATIONS is set to a non-empty value (read once).
    static QByteArray computeNow(const QString &filePath, const QByteArray &checksumType);
    static QByteArray computeNowOnFile(const QString &filePath, const QByteArray &checksumType);

signals:
    // Both parts empty when the computation gave no value.
    void done(const QByteArray &checksumType, const QByteArray &checksum);

private slots:
    void slotCalculationDone();

private:
    void report(const QByteArray &checksum);

    QByteArray _checksumType;
    QFutureWatcher<QByteArray> _watcher;
    quint64 _computation = 0;
    QSharedPointer<ChecksumCalculator> _checksumCalculator;
};

// Checks a file against a checksum header; exactly one of the two signals follows
// each start.
class TARVO_EXPORT ValidateChecksumHeader : public QObject
{
    Q_OBJECT
public:
    enum FailureReason {
        Success = 0,
        ChecksumHeaderMalformed = 1,
        ChecksumTypeUnknown = 2,
        ChecksumMismatch = 3,
    };
    Q_ENUM(FailureReason)

    explicit ValidateChecksumHeader(QObject *parent = nullptr);

    void start(const QString &filePath, const QByteArray &checksumHeader);
    // The same check against a checksum computed already (while the file was written); the
    // file is read only when that one has another type than the header.
    void start(const QString &filePath, const QByteArray &checksumHeader,
               const QByteArray &knownChecksumType, const QByteArray &knownChecksum);

    QByteArray calculatedChecksumType() const;
    QByteArray calculatedChecksum() const;

signals:
    void validated(const QByteArray &checksumType, const QByteArray &checksum);
    void validationFailed(const QString &errMsg, const QByteArray &calculatedChecksumType,
                          const QByteArray &calculatedChecksum,
                          ZAV::ValidateChecksumHeader::FailureReason reason);

private slots:
    void slotChecksumCalculated(const QByteArray &checksumType, const QByteArray &checksum);

private:
    QByteArray _expectedChecksumType;
    QByteArray _expectedChecksum;
    QByteArray _calculatedChecksumType;
    QByteArray _calculatedChecksum;
};

class TARVO_EXPORT TarvoChecksumHook : public QObject
{
    Q_OBJECT
public:
    // The header of the local file's checksum of the same type as the other header;
    // null when that type is empty or the checksum cannot be computed.
    static QByteArray hook(const QByteArray &path, const QByteArray &otherChecksumHeader,
                           void *thisObj);
};

} // namespace ZAV
