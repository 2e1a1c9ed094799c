#pragma once

#include "tavrelsynclib.h"

#include "encryption/foldermetadata.h"
#include "transfers/getfilejob.h"

#include <QByteArray>
#include <QSharedPointer>

namespace ZAV {

namespace EncryptionHelper {
class StreamingDecryptor;
}

// A GET of a file of an end-to-end encrypted folder that decrypts the body while writing it:
// the device receives the clear content. The body is the AES-GCM ciphertext followed by its
// 16-byte tag, which is checked when the last byte has arrived. Always a whole file: the
// decryption cannot start in the middle.
class TAVRELSYNC_EXPORT GETEncryptedFileJob : public GETFileJob
{
    Q_OBJECT

public:
    GETEncryptedFileJob(AccountPtr account, const QString &path, QIODevice *device,
                        const QMap<QByteArray, QByteArray> &headers,
                        const QByteArray &expectedEtagForResume, qint64 resumeStart,
                        const FolderMetadata::EncryptedFile &encryptedInfo,
                        QObject *parent = nullptr);
    GETEncryptedFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
                        const QMap<QByteArray, QByteArray> &headers,
                        const QByteArray &expectedEtagForResume, qint64 resumeStart,
                        const FolderMetadata::EncryptedFile &encryptedInfo,
                        QObject *parent = nullptr);
    ~GETEncryptedFileJob() override;

protected:
    qint64 writeToDevice(const QByteArray &data) override;

private:
    // Decrypts and writes one piece; false on failure.
    bool decryptAndWrite(const char *data, qint64 size);

    QSharedPointer<EncryptionHelper::StreamingDecryptor> _decryptor;
    FolderMetadata::EncryptedFile _encryptedFileInfo;
    // The start of the tag, held back until the rest of it has arrived: the decryptor must
    // get the whole tag with the last piece.
    QByteArray _pendingBytes;
    qint64 _processedSoFar = 0;
};

} // namespace ZAV
