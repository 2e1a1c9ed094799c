/*
 * Turns the encrypted body of a GET into clear content piece by piece: writeToDevice() receives
 * each piece, holds back bytes where the tag has only partly arrived, and passes the rest to
 * decryptAndWrite(). The decryptor is made with the first piece and kept for the later ones, so
 * the pieces must come in order and start at the first byte. _processedSoFar and _pendingBytes
 * together account for the bytes received before the current piece.
 */
#include "propagation/getencryptedfilejob.h"

#include "encryption/streamingdecryptor.h"

namespace ZAV {

namespace {

constexpr qint64 tagLength = 16;

// The decryption needs the size of the ciphertext as stored: a compressed answer would hide
// it.
QMap<QByteArray, QByteArray> uncompressed(QMap<QByteArray, QByteArray> headers)
{
    headers.insert("Accept-Encoding", "identity");
    return headers;
}

} // namespace

GETEncryptedFileJob::GETEncryptedFileJob(AccountPtr account, const QString &path, QIODevice *device,
                                         const QMap<QByteArray, QByteArray> &headers,
                                         const QByteArray &expectedEtagForResume,
                                         qint64 resumeStart,
                                         const FolderMetadata::EncryptedFile &encryptedInfo,
                                         QObject *parent)
    : GETFileJob(account, path, device, uncompressed(headers), expectedEtagForResume, resumeStart,
                 parent)
    , _encryptedFileInfo(encryptedInfo)
{ }

GETEncryptedFileJob::GETEncryptedFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
                                         const QMap<QByteArray, QByteArray> &headers,
                                         const QByteArray &expectedEtagForResume,
                                         qint64 resumeStart,
                                         const FolderMetadata::EncryptedFile &encryptedInfo,
                                         QObject *parent)
    : GETFileJob(account, url, device, uncompressed(headers), expectedEtagForResume, resumeStart,
                 parent)
    , _encryptedFileInfo(encryptedInfo)
{ }

GETEncryptedFileJob::~GETEncryptedFileJob() = default;

qint64 GETEncryptedFileJob::writeToDevice(const QByteArray &data)
{
    if (!_decryptor) {
        // A negative contentLength() gives way to the expected length. A body shorter than 16
        // bytes could not even hold the tag.
        const qint64 total = contentLength() >= 0 ? contentLength() : expectedContentLength();
        if (total < tagLength || resumeStart() > 0) {
            qCCritical(lcGetJob) << "Cannot decrypt a body of unknown or partial size" << total
                                 << resumeStart();
            return -1;
        }
        _decryptor = QSharedPointer<EncryptionHelper::StreamingDecryptor>::create(
            _encryptedFileInfo.fileKey, _encryptedFileInfo.iv, quint64(total));
    }
    if (!_decryptor->isInitialized())
        return -1;

    // With a total of 100, a first piece of 90 leaves 10 to come: heldBack is 16 - 10 = 6, so 84
    // bytes are decrypted and 6 wait. The last 10 bytes then make received 84 + 6 + 10 = 100 and
    // heldBack 0, and the final piece is the whole 16-byte tag.
    const qint64 total = contentLength() >= 0 ? contentLength() : expectedContentLength();
    const qint64 received = _processedSoFar + _pendingBytes.size() + data.size();
    if (received > total) {
        qCCritical(lcGetJob) << "Decryption failed! More bytes than announced" << received << total;
        return -1;
    }

    // Everything up to the tag goes at once; of the tag's start only what must wait for its
    // end is held back, so that the last piece carries the whole tag.
    const qint64 heldBack = received == total ? 0 : qMax<qint64>(0, tagLength - (total - received));
    QByteArray input;
    const char *begin = data.constData();
    qint64 size = data.size();
    if (!_pendingBytes.isEmpty()) {
        input = _pendingBytes + data;
        _pendingBytes.clear();
        begin = input.constData();
        size = input.size();
    }
    // Zero when a piece only adds to the held-back bytes: after the 84 and 6 above, 4 more bytes
    // give size 10 and heldBack 10, so nothing is decrypted yet.
    const qint64 now = size - heldBack;
    if (now > 0 && !decryptAndWrite(begin, now))
        return -1;
    if (heldBack > 0)
        _pendingBytes = QByteArray(begin + qMax<qint64>(now, 0), int(heldBack));
    // Held-back bytes count as taken too, since they are kept here and must not be delivered
    // again.
    return data.size();
}

bool GETEncryptedFileJob::decryptAndWrite(const char *data, qint64 size)
{
    const QByteArray clear = _decryptor->chunkDecryption(data, quint64(size));
    _processedSoFar += size;
    // A last piece that is the tag alone yields nothing, and that is success.
    if (clear.isEmpty()) {
        if (_decryptor->isFinished())
            return true;
        qCCritical(lcGetJob) << "Decryption failed!";
        return false;
    }
    // A short write is a failure like an error of the device: the decryptor has already moved past
    // this piece.
    return device()->write(clear) == clear.size();
}

} // namespace ZAV
