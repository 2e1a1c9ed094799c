#pragma once

#include "account/account.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "syncenums.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace ZAV {

class EncryptedFolderMetadataHandler;
class SyncJournalDb;

// The metadata of one end-to-end encrypted folder in memory: its entries (encrypted name to
// plain name, MIME type and the file's key, IV and tag), its metadata keys and, for a
// top-level encrypted folder, the users who may read it. Made from a fetched document of any
// generation or as new metadata; the set-up runs on the event loop and always ends with
// setupComplete, after which isValid tells whether the object can be used. Once valid it can
// be changed and written back as a document of the generation the server asks for.
class TAVRELSYNC_EXPORT FolderMetadata : public QObject
{
    Q_OBJECT

public:
    enum MetadataVersion {
        VersionUnknown = -1,
        // Generations 1.0 and 1.1.
        VersionV1 = 0,
        VersionV1_2 = 1,
        VersionV2_0 = 2,
    };
    Q_ENUM(MetadataVersion)

    enum FolderType {
        Nested = 0,
        Root = 1,
    };
    Q_ENUM(FolderType)

    struct EncryptedFile
    {
        QByteArray fileKey;
        QByteArray mimeType;
        QByteArray iv;
        QByteArray authTag;
        QString encryptedName;
        QString plainName;

        // Folders have an empty MIME type or one of the two directory types.
        bool isDirectory() const;
    };

    struct UserRecord
    {
        QString userId;
        QByteArray certificatePem;
        // The metadata key wrapped for the user's public key, raw.
        QByteArray encryptedMetadataKey;
    };

    struct FileDropRecord
    {
        QString encryptedName;
        // Still base64, as the document has it.
        QByteArray cipherText;
        QByteArray nonce;
        QByteArray authTag;
        QString userId;
        QByteArray fileDropKey;
    };

    // metadata is the server's whole reply as compact JSON; empty when the folder has none
    // yet. signature is the base64 signature that came with the reply. The journal (may be
    // null) is the one of the synchronised folder: the top-level folder's metadata that a
    // nested folder fetches is checked against it as every other metadata is.
    FolderMetadata(AccountPtr account, const QString &remoteSyncRoot, const QByteArray &metadata,
                   const RootEncryptedFolderInfo &rootEncryptedFolderInfo,
                   const QByteArray &signature, QObject *parent = nullptr,
                   SyncJournalDb *journal = nullptr);
    // New metadata for a folder that has none.
    FolderMetadata(AccountPtr account, const QString &remoteSyncRoot,
                   FolderType folderType = FolderType::Nested);
    ~FolderMetadata() override;

    bool isValid() const { return _metadataValid; }
    // Why the set-up refused the document, in words for the user; empty once it is valid.
    QString setupError() const { return _setupError; }
    QVector<EncryptedFile> files() const { return _files; }
    QByteArray initialMetadata() const { return _initialMetadata; }

    QByteArray metadataKeyForEncryption() const { return _metadataKeyForEncryption; }
    QByteArray metadataKeyForDecryption() const { return _metadataKeyForDecryption; }
    const QSet<QByteArray> &keyChecksums() const { return _keyChecksums; }
    // The base64 signature of the last version-2 document written.
    QByteArray metadataSignature() const { return _metadataSignature; }
    // The counter of the document read (0 when it had none) and the one the next document
    // carries (and the folder lock announces).
    quint64 counter() const { return _counter; }
    quint64 newCounter() const { return _counter + 1; }

    bool isRootEncryptedFolder() const { return _isRootFolder; }
    bool isFileDropPresent() const { return !_fileDropRecords.isEmpty(); }
    bool isVersion2AndUp() const { return _existingMetadataVersion >= VersionV2_0; }

    EncryptionStatusEnums::ItemEncryptionStatus existingMetadataEncryptionStatus() const;
    EncryptionStatusEnums::ItemEncryptionStatus encryptedMetadataEncryptionStatus() const;

    // Users of a top-level folder. Both renew the key the next document is written with.
    bool addUser(const QString &userId, const QSslCertificate &certificate);
    bool removeUser(const QString &userId);

    // Merges the entries dropped into the folder for this user into the entries; false when
    // there was nothing to merge or one of them could not be read.
    bool moveFromFileDropToFiles();
    void setFileDrop(const QJsonObject &fileDrop) { _fileDropObject = fileDrop; }

    // The document to upload, in the generation the server's API version asks for; empty
    // when it cannot be written (nothing is to be stored then). For version 2.0 the signature
    // is ready afterwards in metadataSignature.
    QByteArray encryptedMetadata();
    // Whether the folder's document must be rewritten in the latest generation.
    bool encryptedMetadataNeedUpdate() const;

    // Whether a clear name from a document can name an entry of the folder: one path
    // component, neither "." nor "..", without NUL.
    static bool isUsableClearName(const QString &name);

signals:
    void setupComplete();

public slots:
    void addEncryptedFile(const ZAV::FolderMetadata::EncryptedFile &file);
    void removeEncryptedFile(const ZAV::FolderMetadata::EncryptedFile &file);
    void removeAllEncryptedFiles();

private slots:
    // initMetadata, once the server's key is known where the users' certificates need it.
    void initMetadataWithServerKey();
    void initMetadata();
    void initEmptyMetadata();
    void initEmptyMetadataLegacy();
    void setupExistingMetadata(const QByteArray &metadata);
    void setupExistingMetadataLegacy(const QByteArray &metadata);
    void setupVersionFromExistingMetadata(const QByteArray &metadata);
    void startFetchRootE2eeFolderMetadata(const QString &path);
    void slotRootE2eeFolderMetadataReceived(int statusCode, const QString &message);
    void updateUsersEncryptedMetadataKey();
    void createNewMetadataKeyForEncryption();
    void emitSetupComplete();

private:
    MetadataVersion latestSupportedMetadataVersion() const;
    static MetadataVersion
    fromItemEncryptionStatusToMedataVersion(EncryptionStatusEnums::ItemEncryptionStatus status);
    static EncryptionStatusEnums::ItemEncryptionStatus
    fromMedataVersionToItemEncryptionStatus(MetadataVersion version);

    // The steps of setupExistingMetadata; a step that returns false has found the document
    // unusable.
    bool readUsers(const QJsonArray &users);
    bool usersCertificatesAccepted();
    bool signatureOfMetadataIsValid(const QJsonDocument &doc);
    bool setupMetadataKeyOfOwnUser();
    QByteArray decryptMetadataPart(const QJsonObject &metadataObj);
    void readKeyChecksums(const QJsonArray &keyChecksums);
    void readCounter(const QJsonValue &counter);
    bool readFilesAndFolders(const QJsonObject &inner);
    bool refuseNamelessEntry(const QString &encryptedName);
    // The steps of setupExistingMetadataLegacy.
    QByteArray unwrapLegacyKey(const QByteArray &wrapped) const;
    bool setupLegacyMetadataKey(const QJsonObject &metadataObj, const QByteArray &metadataKeyText);
    bool readLegacyFiles(const QJsonObject &files);
    bool legacyChecksumAccepted(const QByteArray &metadataKeyText,
                                const QByteArray &checksumText) const;

    bool parseFileDropPart(const QJsonDocument &doc);
    EncryptedFile parseEncryptedFileFromJson(const QString &encryptedFilename,
                                             const QJsonValue &fileJSON) const;
    bool verifyMetadataKey(const QByteArray &metadataKey) const;
    bool checkMetadataKeyChecksum(const QByteArray &metadataKey,
                                  const QByteArray &metadataKeyChecksum) const;
    QByteArray computeMetadataKeyChecksum(const QByteArray &metadataKey) const;
    QByteArray decryptDataWithPrivateKey(const QByteArray &data) const;
    QByteArray decryptJsonObject(const QByteArray &encryptedJsonBlob, const QByteArray &pass) const;
    // Whether the account's own entry among the users carries the account's own key.
    bool ownUserCertificateMatches() const;
    // Whether every entry has a usable clear name and no two share a clear or encrypted one.
    bool entryNamesAreUsable();

    // The steps of encryptedMetadata.
    std::optional<QJsonObject> encryptedMetadataPart();
    QJsonArray usersForMetadata() const;
    QByteArray encryptedMetadataLegacy();
    QJsonObject convertFileToJsonObject(const EncryptedFile *encryptedFile) const;
    static QByteArray prepareMetadataForSignature(const QJsonDocument &fullMetadata);
    QByteArray encryptDataWithPublicKey(const QByteArray &data,
                                        const QSslKey &certificatePublicKey) const;
    QByteArray encryptJsonObject(const QByteArray &obj, const QByteArray &pass) const;
    // A new key for writing and its checksum; false (nothing changed) when no random bytes
    // came.
    bool renewMetadataKeyForEncryption();
    void reportE2eeError() const;
    // Keeps the first reason the set-up found for refusing the document.
    void refuse(const QString &reason);
    void setValid();
    QString ownCertificateRefusal() const;

    AccountPtr _account;
    QString _remoteSyncRoot;
    QByteArray _initialMetadata;
    bool _isRootFolder = false;
    QByteArray _metadataKeyForEncryption;
    QByteArray _metadataKeyForDecryption;
    QByteArray _metadataNonce;
    QSet<QByteArray> _keyChecksums;
    QJsonObject _fileDropObject;
    QJsonObject _fileDropFromServer;
    QHash<QString, UserRecord> _usersById;
    quint64 _counter = 0;
    MetadataVersion _existingMetadataVersion = VersionUnknown;
    MetadataVersion _encryptedMetadataVersion = VersionUnknown;
    QByteArray _metadataSignature;
    QByteArray _fetchedSignature;
    QVector<EncryptedFile> _files;
    QVector<FileDropRecord> _fileDropRecords;
    bool _metadataValid = false;
    QString _setupError;
    std::unique_ptr<EncryptedFolderMetadataHandler> _rootMetadataHandler;
    QPointer<SyncJournalDb> _journal;
};

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCseMetadata);

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::FolderMetadata::EncryptedFile)
