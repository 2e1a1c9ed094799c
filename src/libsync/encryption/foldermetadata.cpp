/*
 * Reads, checks and writes the JSON document that describes one end-to-end encrypted folder: its
 * entries with their clear names and keys and, for the top-level folder, the users who can unwrap
 * the metadata key. A document from the server goes from a constructor through a version check
 * into either the legacy reader or the 2.0 reader, and the end of set-up is announced by a
 * deferred setupComplete. A nested folder without keys first loads the top-level folder's document
 * and takes its keys from there. Entries and users can be changed after a successful set-up, and
 * encryptedMetadata then builds the new document. Two key members are kept apart, since a renewed
 * key applies to the next document while the old one still belongs to the document already read.
 */
#include "encryption/foldermetadata.h"

#include "base/syncfileitem.h"
#include "checksums.h"
#include "encryption/clientsideencryption.h"
#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/encryptionhelper.h"
#include "encryption/pkey.h"
#include "services/accountservices.h"
#include "services/clientstatusreportingcommon.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QJsonArray>
#include <QStringList>
#include <QTimer>

namespace ZAV {

// The third argument makes info the lowest level logged by default, so the qCDebug lines that
// explain most refusals appear once the "halvix.metadata" category is switched to debug.
Q_LOGGING_CATEGORY(lcCseMetadata, "halvix.metadata", QtInfoMsg)

namespace {

// In bytes. It sets the length of new metadata keys and of the nonce in encryptedMetadataPart, and
// verifyMetadataKey hashes this many leading bytes of a key.
constexpr int metadataKeySize = 16;

constexpr char directoryMimeType[] = "httpd/unix-directory";
constexpr char inodeDirectoryMimeType[] = "inode/directory";

// The document inside the server's reply ("ocs" -> "data" -> "meta-data"), parsed.
QJsonDocument documentFromReply(const QByteArray &reply)
{
    // JSON is parsed twice because "meta-data" holds the document as a string, not as a nested
    // object. Qt returns empty values for missing or mistyped members, so a malformed reply ends
    // as an empty document instead of an error. The version then stays unknown, and
    // setupExistingMetadata refuses it.
    const QJsonObject ocsData = QJsonDocument::fromJson(reply)
                                    .object()
                                    .value(QStringLiteral("ocs"))
                                    .toObject()
                                    .value(QStringLiteral("data"))
                                    .toObject();
    return QJsonDocument::fromJson(ocsData.value(QStringLiteral("meta-data")).toString().toUtf8());
}

QByteArray mimeTypeFromJson(const QJsonObject &entry)
{
    // Both spellings of the directory type are reduced to "httpd/unix-directory", so entries read
    // from a document carry a single spelling. A missing member gives an empty type, which
    // isDirectory counts as a directory.
    QByteArray mimeType = entry.value(QStringLiteral("mimetype")).toString().toUtf8();
    if (mimeType == inodeDirectoryMimeType)
        mimeType = directoryMimeType;
    return mimeType;
}

// A version member as text: strings unchanged, numbers with one decimal (1 reads as "1.0").
QString versionText(const QJsonValue &value)
{
    // Documents differ in how they store the version: encryptedMetadata writes the string "2.0",
    // encryptedMetadataLegacy writes a number such as 1.2. Fixing one decimal lets
    // setupVersionFromExistingMetadata compare text and avoids comparing floating-point values.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 1);
    // Neither a string nor a number: the empty text matches no known version.
    return {};
}

QByteArray publicKeyDer(const QSslKey &key)
{
    // A null key becomes an empty array, which ownUserCertificateMatches tests for, so that two
    // unreadable keys do not count as equal.
    return key.isNull() ? QByteArray() : key.toDer();
}

} // namespace

// An empty type has to count as a directory because the "folders" part of a 2.0 document stores a
// name and nothing else, and readFilesAndFolders leaves the type of such entries empty. The
// "inode/directory" spelling is accepted too, since entries handed to addEncryptedFile do not pass
// through mimeTypeFromJson.
bool FolderMetadata::EncryptedFile::isDirectory() const
{
    return mimeType.isEmpty() || mimeType == directoryMimeType
        || mimeType == inodeDirectoryMimeType;
}

// Sets up the folder from a server reply. Depending on the folder, set-up finishes within this
// constructor or after one or more network replies, so a caller waits for setupComplete before
// using the object. The raw reply is kept in _initialMetadata because initMetadata may run long
// after the constructor has returned.
FolderMetadata::FolderMetadata(AccountPtr account, const QString &remoteSyncRoot,
                               const QByteArray &metadata,
                               const RootEncryptedFolderInfo &rootEncryptedFolderInfo,
                               const QByteArray &signature, QObject *parent, SyncJournalDb *journal)
    : QObject(parent)
    , _account(std::move(account))
    , _remoteSyncRoot(Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(remoteSyncRoot)))
    , _initialMetadata(metadata)
    , _isRootFolder(rootEncryptedFolderInfo.path == QLatin1String("/"))
    , _metadataKeyForEncryption(rootEncryptedFolderInfo.keyForEncryption)
    , _metadataKeyForDecryption(rootEncryptedFolderInfo.keyForDecryption)
    , _keyChecksums(rootEncryptedFolderInfo.keyChecksums)
    , _fetchedSignature(signature)
    , _journal(journal)
{
    // The version has to be known first: initMetadataWithServerKey uses it to decide whether the
    // server's key is needed, and the reply for the top-level folder uses it to decide which keys
    // to take over.
    setupVersionFromExistingMetadata(metadata);
    qCInfo(lcCseMetadata) << "Setting up an existing metadata" << metadata;

    // Set-up can start at once for the top-level folder, which holds its own keys, for a nested
    // folder whose keys were handed in, and when no top-level path is given. A nested folder with
    // a path such as "/secret" and no keys has to fetch the document at that path first.
    if (_isRootFolder || rootEncryptedFolderInfo.keysSet()
        || rootEncryptedFolderInfo.path.isEmpty())
        initMetadataWithServerKey();
    else
        startFetchRootE2eeFolderMetadata(rootEncryptedFolderInfo.path);
}

// Starts a document for a folder that has none on the server yet. It makes no network request, but
// the completion signal is still deferred, so a caller can connect to it after construction.
FolderMetadata::FolderMetadata(AccountPtr account, const QString &remoteSyncRoot,
                               FolderType folderType)
    : _account(std::move(account))
    , _remoteSyncRoot(Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(remoteSyncRoot)))
    , _isRootFolder(folderType == FolderType::Root)
{
    qCInfo(lcCseMetadata) << "Setting up an Empty Metadata";
    initEmptyMetadata();
}

FolderMetadata::~FolderMetadata() = default;

// ---- set-up ---------------------------------------------------------------------------------

void FolderMetadata::initMetadataWithServerKey()
{
    // The users of a top-level folder's document count only with a certificate the server
    // issued, which takes the server's key to check.
    ClientSideEncryption *identity = _account->e2e();
    // The extra round trip is limited to the case that needs it. Nested folders list no users,
    // legacy documents carry no certificates, and an empty document gets the account's own
    // certificate, which addUser accepts without the server's key.
    if (_isRootFolder && _existingMetadataVersion >= VersionV2_0 && !_initialMetadata.isEmpty()
        && identity->serverPublicKey().isEmpty()) {
        // Connected before the fetch starts, so a signal sent during the call is not missed. The
        // single-shot connection keeps a later fetch by another folder from running initMetadata
        // on this object a second time. Whether the key really is there is tested again in
        // usersCertificatesAccepted.
        connect(identity, &ClientSideEncryption::serverPublicKeyFetched, this,
                &FolderMetadata::initMetadata, Qt::SingleShotConnection);
        identity->fetchServerPublicKey(_account);
        return;
    }
    initMetadata();
}

// Common end of the direct, server-key and top-level-fetch paths. Both branches lead to
// setupComplete: initEmptyMetadata sends it on each of its own paths, and the other branch sends
// it here, whether or not the document was accepted. Listeners must therefore check validity
// themselves.
void FolderMetadata::initMetadata()
{
    if (_initialMetadata.isEmpty()) {
        qCInfo(lcCseMetadata) << "Setting up empty metadata";
        initEmptyMetadata();
        return;
    }
    qCInfo(lcCseMetadata) << "Setting up existing metadata";
    setupExistingMetadata(_initialMetadata);
    if (_metadataKeyForDecryption.isEmpty() || _metadataKeyForEncryption.isEmpty())
        qCWarning(lcCseMetadata)
            << "Failed to setup FolderMetadata. Could not parse/create metadataKey!";
    emitSetupComplete();
}

void FolderMetadata::initEmptyMetadata()
{
    if (_account->capabilities().clientSideEncryptionVersion() < 2.0) {
        initEmptyMetadataLegacy();
        return;
    }
    qCDebug(lcCseMetadata) << "Setting up empty metadata v2";
    // The top-level folder needs its first user before it can be valid, because its key reaches
    // readers through the user list. addUser creates the key as a side effect. A nested folder
    // gets no key here and uses the top-level folder's, which encryptedMetadata insists on having.
    if (_isRootFolder) {
        if (!addUser(_account->davUser(), _account->e2e()->certificate())) {
            qCDebug(lcCseMetadata) << "Empty metadata setup failed. Could not add first user.";
            refuse(tr("The new metadata could not be made for this account."));
            reportE2eeError();
            emitSetupComplete();
            return;
        }
        // Nothing is encrypted under an older key yet, so both directions start with the key that
        // addUser has just made.
        _metadataKeyForDecryption = _metadataKeyForEncryption;
    }
    setValid();
    emitSetupComplete();
}

// Legacy documents have no user list: a random key is enough here, and encryptedMetadataLegacy
// wraps it for the account's own public key when the document is written.
void FolderMetadata::initEmptyMetadataLegacy()
{
    qCDebug(lcCseMetadata) << "Settint up legacy empty metadata";
    _metadataKeyForEncryption = EncryptionHelper::generateRandom(metadataKeySize);
    _metadataKeyForDecryption = _metadataKeyForEncryption;
    setValid();
    emitSetupComplete();
}

// Looks for the version inside "metadata" first, where encryptedMetadataLegacy puts it, then at
// the top of the document, where encryptedMetadata puts it. A version found inside "metadata" wins
// even if its text is not understood.
void FolderMetadata::setupVersionFromExistingMetadata(const QByteArray &metadata)
{
    const QJsonDocument doc = documentFromReply(metadata);
    const QJsonObject metadataObj = doc.object().value(QStringLiteral("metadata")).toObject();

    QString text;
    if (metadataObj.contains(QStringLiteral("version")))
        text = versionText(metadataObj.value(QStringLiteral("version")));
    else if (doc.object().contains(QStringLiteral("version")))
        text = versionText(doc.object().value(QStringLiteral("version")));

    // Works on the text from versionText: the number 2 arrives as "2.0", while a string "2"
    // arrives unchanged and needs its own test. Texts such as "3.0" and an empty one end as
    // VersionUnknown.
    if (text == QLatin1String("1.2"))
        _existingMetadataVersion = VersionV1_2;
    else if (text == QLatin1String("2.0") || text == QLatin1String("2"))
        _existingMetadataVersion = VersionV2_0;
    else if (text == QLatin1String("1.0") || text == QLatin1String("1.1"))
        _existingMetadataVersion = VersionV1;
    else
        _existingMetadataVersion = VersionUnknown;
}

// The order of the steps matters. Users are read first, since certificates and signature are
// checked against them; the key is unwrapped next, then the content is decrypted, and the
// checksums found inside that content decide whether the key was acceptable. A failing step
// returns without setValid, leaving its reason in _setupError.
void FolderMetadata::setupExistingMetadata(const QByteArray &metadata)
{
    qCDebug(lcCseMetadata) << "Got existing metadata:" << metadata;

    // Must come before the comparison with VersionV2_0, so that an unknown version is not handed
    // to the legacy reader.
    if (_existingMetadataVersion == VersionUnknown) {
        qCDebug(lcCseMetadata) << "Could not setup metadata. Incorrect version"
                               << _existingMetadataVersion;
        refuse(tr("The metadata is of a version this client does not know."));
        reportE2eeError();
        return;
    }
    if (_existingMetadataVersion < VersionV2_0) {
        setupExistingMetadataLegacy(metadata);
        return;
    }

    qCDebug(lcCseMetadata) << "Setting up latest metadata version" << _existingMetadataVersion;
    const QJsonDocument doc = documentFromReply(metadata);
    const QJsonObject docObj = doc.object();

    // Short-circuit evaluation keeps the order: the certificate check needs the records made by
    // readUsers, and the signature check takes its certificates from the same records. Each of the
    // three sets its own reason, so only the status report is left to do here.
    if (!readUsers(docObj.value(QStringLiteral("users")).toArray()) || !usersCertificatesAccepted()
        || !signatureOfMetadataIsValid(doc)) {
        reportE2eeError();
        return;
    }
    // Unlike the neighbouring steps this one does not call reportE2eeError, because
    // parseFileDropPart has already done so on both of its failing paths.
    if (!parseFileDropPart(doc)) {
        qCDebug(lcCseMetadata) << "Could not parse filedrop part";
        refuse(tr("The files dropped into the folder could not be read."));
        return;
    }
    if (!setupMetadataKeyOfOwnUser()) {
        reportE2eeError();
        return;
    }

    const QByteArray decrypted
        = decryptMetadataPart(docObj.value(QStringLiteral("metadata")).toObject());
    // An empty result stands for failure. Even a folder without entries has content to decrypt, as
    // the counter and the empty lists are written too.
    if (decrypted.isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not decrypt cipher text!";
        refuse(tr("The metadata could not be decrypted."));
        reportE2eeError();
        return;
    }

    const QJsonObject inner = QJsonDocument::fromJson(decrypted).object();
    // Has to run before verifyMetadataKey, which compares against this list. For a nested folder
    // the list is normally absent, and the checksums handed over from the top-level folder remain
    // in force.
    readKeyChecksums(inner.value(QStringLiteral("keyChecksums")).toArray());
    if (!verifyMetadataKey(_metadataKeyForDecryption)) {
        qCDebug(lcCseMetadata) << "Could not verify metadataKey!";
        refuse(tr("The metadata is encrypted with a key the folder does not accept."));
        reportE2eeError();
        return;
    }
    readCounter(inner.value(QStringLiteral("counter")));
    if (!readFilesAndFolders(inner) || !entryNamesAreUsable()) {
        // Either check can fail after some entries were already appended, and a partly read folder
        // must not be left behind as its contents.
        _files.clear();
        reportE2eeError();
        return;
    }
    setValid();
}

bool FolderMetadata::readUsers(const QJsonArray &users)
{
    // Refuses in two cases with one comparison: a top-level folder without users (true == true)
    // and a nested folder with users (false == false). A top-level folder with one user gives true
    // == false and passes.
    if (_isRootFolder == users.isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not decrypt metadata key. Users array is invalid!";
        refuse(_isRootFolder ? tr("The metadata of the top-level folder lists no users.")
                             : tr("The metadata of a folder inside an encrypted folder lists "
                                  "users of its own."));
        return false;
    }
    if (_isRootFolder)
        qCDebug(lcCseMetadata) << "users: " << QJsonDocument(users).toJson(QJsonDocument::Compact);

    // The wrapped key is kept as raw bytes, decoded from base64; usersForMetadata encodes it
    // again. Records are keyed by user id, so if an id occurs twice the later entry replaces the
    // earlier one.
    for (const QJsonValue &user : users) {
        const QJsonObject userObj = user.toObject();
        UserRecord record;
        record.userId = userObj.value(QStringLiteral("userId")).toString();
        record.certificatePem = userObj.value(QStringLiteral("certificate")).toString().toUtf8();
        record.encryptedMetadataKey = QByteArray::fromBase64(
            userObj.value(QStringLiteral("encryptedMetadataKey")).toString().toUtf8());
        _usersById.insert(record.userId, record);
    }
    return true;
}

// Whoever the server lists reads the folder and may sign its metadata: only a user whose
// certificate the server issued for them counts, and the own entry must carry the own key.
bool FolderMetadata::usersCertificatesAccepted()
{
    // Nested folders have no user list, as readUsers has made sure, so there is nothing to
    // compare.
    if (!_isRootFolder)
        return true;
    const ClientSideEncryption *identity = _account->e2e();
    // Reached without a key when the fetch in initMetadataWithServerKey brought none. The document
    // is refused instead of being accepted unchecked.
    if (identity->serverPublicKey().isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not setup metadata. Without the server's key the "
                                  "certificates of the folder's users cannot be checked.";
        refuse(tr("Without the server's key the certificates of the folder's users cannot be "
                  "checked."));
        return false;
    }
    // A single unacceptable certificate refuses the whole document, because each listed user's
    // certificate is later accepted as a possible signer. The own entry is tested for the own key
    // first, which gives the user the more precise message, and then has to pass the issuer test
    // like the others.
    for (const UserRecord &record : _usersById) {
        if (record.userId == _account->davUser() && !ownUserCertificateMatches()) {
            qCDebug(lcCseMetadata) << "Could not setup metadata key! The certificate listed for"
                                   << record.userId << "is not the account's own.";
            refuse(ownCertificateRefusal());
            return false;
        }
        // The PEM text may hold several certificates or none that can be read. The first one
        // counts, here as in ownUserCertificateMatches and updateUsersEncryptedMetadataKey, so the
        // three agree on which key belongs to a user.
        const QList<QSslCertificate> certificates
            = QSslCertificate::fromData(record.certificatePem);
        if (certificates.isEmpty()
            || !identity->certificateIssuedByServer(certificates.constFirst(), record.userId)) {
            qCDebug(lcCseMetadata)
                << "Could not setup metadata. The certificate listed for" << record.userId
                << "was not issued by the server for that user.";
            refuse(tr("The certificate listed for the user \"%1\" was not issued by the server "
                      "for that user.")
                       .arg(record.userId));
            return false;
        }
    }
    return true;
}

// Every document carries a signature; only the top-level folder's lists the certificates that
// verify it.
bool FolderMetadata::signatureOfMetadataIsValid(const QJsonDocument &doc)
{
    // This test comes before the test for nested folders, so a nested document without a signature
    // is refused as well.
    if (_fetchedSignature.isEmpty()) {
        qCDebug(lcCseMetadata) << "Signature is empty";
        refuse(tr("The metadata came without a signature."));
        return false;
    }
    if (!_isRootFolder)
        return true;
    // Any listed user may have written the document last, so all their certificates are offered
    // for verification.
    QList<QByteArray> certificates;
    for (const UserRecord &record : std::as_const(_usersById))
        certificates.append(record.certificatePem);
    // Must repeat byte for byte what encryptedMetadata signed: the reduced document as compact
    // JSON, then base64. The signature itself travels as base64 and is decoded before the check.
    const QByteArray signedContent = prepareMetadataForSignature(doc).toBase64();
    if (!_account->e2e()->verifySignatureCryptographicMessageSyntax(
            QByteArray::fromBase64(_fetchedSignature), signedContent, certificates)) {
        qCDebug(lcCseMetadata)
            << "Could not parse encrypred folder metadata. Failed to verify signature!";
        refuse(tr("The metadata is not signed by one of the folder's users."));
        return false;
    }
    return true;
}

bool FolderMetadata::setupMetadataKeyOfOwnUser()
{
    // The own user's wrapped key takes precedence over keys handed to the constructor. If the
    // account is not in the list, as in every nested folder, the keys received from outside stay
    // in place and the test at the end decides whether they are enough.
    const auto ownUser = _usersById.constFind(_account->davUser());
    if (ownUser != _usersById.constEnd()) {
        // The server hands out the users with their certificates. A document that lists this
        // account under a certificate of another key was not written for it.
        if (!ownUserCertificateMatches()) {
            qCDebug(lcCseMetadata) << "Could not setup metadata key! The certificate listed for"
                                   << _account->davUser() << "is not the account's own.";
            refuse(ownCertificateRefusal());
            return false;
        }
        // Both directions start out with the key the document was written with. They part when
        // addUser or removeUser renews the key for encryption.
        const QByteArray key = decryptDataWithPrivateKey(ownUser->encryptedMetadataKey);
        _metadataKeyForEncryption = key;
        _metadataKeyForDecryption = key;
    }
    if (_metadataKeyForEncryption.isEmpty() || _metadataKeyForDecryption.isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not setup metadata key!";
        refuse(tr("The metadata holds no key this account can read."));
        return false;
    }
    return true;
}

QByteArray FolderMetadata::decryptMetadataPart(const QJsonObject &metadataObj)
{
    // The nonce is stored in a member as well as used here. It is read from its own "nonce"
    // member, not from the copy that follows the ciphertext.
    _metadataNonce
        = QByteArray::fromBase64(metadataObj.value(QStringLiteral("nonce")).toString().toUtf8());
    // encryptedMetadataPart writes the ciphertext as base64, a bar and the nonce again. For
    // "QUJD|REVG" the part taken is "QUJD". The bar is not a base64 character, so the split cannot
    // cut the data, and text without a bar comes back whole as the first element.
    const QByteArray cipherTextPart = metadataObj.value(QStringLiteral("ciphertext"))
                                          .toString()
                                          .toUtf8()
                                          .split('|')
                                          .constFirst();
    return EncryptionHelper::decryptThenUnGzipData(
        _metadataKeyForDecryption, QByteArray::fromBase64(cipherTextPart), _metadataNonce);
}

// A document without checksums keeps the ones known before.
void FolderMetadata::readKeyChecksums(const QJsonArray &keyChecksums)
{
    // encryptedMetadataPart writes checksums for the top-level folder alone, so an absent list is
    // the normal case for a nested one. Clearing the set here would lose what the top-level folder
    // supplied.
    if (keyChecksums.isEmpty())
        return;
    // A list that is present replaces the known set instead of adding to it.
    _keyChecksums.clear();
    for (const QJsonValue &checksum : keyChecksums) {
        const QByteArray text = checksum.toString().toUtf8();
        if (!text.isEmpty())
            _keyChecksums.insert(text);
    }
}

void FolderMetadata::readCounter(const QJsonValue &counter)
{
    if (!counter.isDouble())
        return;
    // toInteger returns the default for numbers that are not whole: 7 gives 7, while 7.5 gives -1
    // and is ignored. Negative values are dropped as well, since _counter is unsigned and -1 would
    // turn into a huge number. In these cases the counter keeps its previous value.
    const qint64 value = counter.toInteger(-1);
    if (value >= 0)
        _counter = quint64(value);
}

// An entry without a clear name is refused with the whole document: skipped, its local file
// would be taken for deleted, and the next document written would leave the entry out while
// its content stays on the server, where nobody could decrypt it any more.
bool FolderMetadata::readFilesAndFolders(const QJsonObject &inner)
{
    // Files and folders go into the one list _files. Entries read before a refusal stay in it, and
    // the caller clears them.
    const QJsonObject files = inner.value(QStringLiteral("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const EncryptedFile file = parseEncryptedFileFromJson(it.key(), it.value());
        if (file.plainName.isEmpty())
            return refuseNamelessEntry(it.key());
        _files.append(file);
    }
    const QJsonObject folders = inner.value(QStringLiteral("folders")).toObject();
    for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) {
        const QString plainName = it.value().toString();
        if (plainName.isEmpty())
            return refuseNamelessEntry(it.key());
        // The document stores a folder as a pair of encrypted and clear name, without key, nonce
        // or type. The type left empty is what marks the entry as a directory later, and
        // encryptedMetadataPart sorts it back under "folders".
        EncryptedFile folder;
        folder.encryptedName = it.key();
        folder.plainName = plainName;
        _files.append(folder);
    }
    return true;
}

// Returns false in every case, so that the readers can record the reason and leave in one
// statement. The message shows the encrypted name, the one name the entry has.
bool FolderMetadata::refuseNamelessEntry(const QString &encryptedName)
{
    qCDebug(lcCseMetadata) << "Could not setup metadata. The entry" << encryptedName
                           << "has no clear name.";
    refuse(tr("The entry \"%1\" of the metadata has no name.").arg(encryptedName));
    return false;
}

// Reads 1.0, 1.1 and 1.2. The key comes first because each entry is encrypted with it separately,
// and the checksum comes last because it covers the names of all entries and therefore needs
// _files to be filled.
void FolderMetadata::setupExistingMetadataLegacy(const QByteArray &metadata)
{
    qCDebug(lcCseMetadata) << "Setting up legacy existing metadata version"
                           << _existingMetadataVersion << metadata;
    const QJsonDocument doc = documentFromReply(metadata);
    const QJsonObject metadataObj = doc.object().value(QStringLiteral("metadata")).toObject();

    // Kept in its wrapped text form: the checksum is computed over this text and not over the key
    // inside it.
    const QByteArray metadataKeyText
        = metadataObj.value(QStringLiteral("metadataKey")).toString().toUtf8();
    if (!setupLegacyMetadataKey(metadataObj, metadataKeyText)) {
        refuse(tr("The metadata holds no key this account can read."));
        reportE2eeError();
        return;
    }

    const QByteArray checksumText
        = metadataObj.value(QStringLiteral("checksum")).toString().toUtf8();
    // Legacy drops are not unpacked into records. The object is held as it came, so that the next
    // document written can carry it on unchanged.
    _fileDropObject = doc.object().value(QStringLiteral("filedrop")).toObject();
    _fileDropFromServer = _fileDropObject;
    if (!readLegacyFiles(doc.object().value(QStringLiteral("files")).toObject())
        || !entryNamesAreUsable()) {
        _files.clear();
        reportE2eeError();
        return;
    }

    if (legacyChecksumAccepted(metadataKeyText, checksumText)) {
        setValid();
    } else {
        refuse(tr("The checksum of the metadata does not match."));
        reportE2eeError();
    }
}

// base64(RSA(base64(base64(key)))), as the legacy generations wrap it.
QByteArray FolderMetadata::unwrapLegacyKey(const QByteArray &wrapped) const
{
    // Undoes the wrapping from encryptedMetadataLegacy layer by layer. A 16-byte key is 24
    // characters after the first base64 step and 32 after the second; those 32 characters are what
    // RSA encrypts, and the result is encoded once more for the JSON text.
    const QByteArray unwrapped = decryptDataWithPrivateKey(QByteArray::fromBase64(wrapped));
    if (unwrapped.isEmpty())
        return {};
    return QByteArray::fromBase64(QByteArray::fromBase64(unwrapped));
}

// 1.2 names its key; 1.0 and 1.1 list several, of which the last is the one in use.
bool FolderMetadata::setupLegacyMetadataKey(const QJsonObject &metadataObj,
                                            const QByteArray &metadataKeyText)
{
    // Clears any key handed in, because a legacy document is encrypted with a key of its own. The
    // key for encryption is left alone on purpose: it may already be the top-level folder's.
    _metadataKeyForDecryption.clear();
    if (!metadataKeyText.isEmpty())
        _metadataKeyForDecryption = unwrapLegacyKey(metadataKeyText);

    // The fallback to the list "metadataKeys" applies to VersionV1. A 1.2 document whose named key
    // is missing or does not unwrap falls through to the refusal below.
    if (_metadataKeyForDecryption.isEmpty() && _existingMetadataVersion == VersionV1) {
        qCDebug(lcCseMetadata) << "Migrating from" << _existingMetadataVersion << "to"
                               << latestSupportedMetadataVersion();
        const QJsonObject metadataKeys
            = metadataObj.value(QStringLiteral("metadataKeys")).toObject();
        // Needed before constLast, which must not be called on an empty list.
        if (metadataKeys.isEmpty()) {
            qCDebug(lcCseMetadata) << "Could not migrate. No metadata keys found!";
            return false;
        }
        const QString lastName = metadataKeys.keys().constLast();
        const QByteArray lastKey = metadataKeys.value(lastName).toString().toUtf8();
        if (!lastName.isEmpty() && !lastKey.isEmpty())
            _metadataKeyForDecryption = unwrapLegacyKey(lastKey);
    }

    if (_metadataKeyForDecryption.isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not setup existing metadata with missing metadataKeys!";
        return false;
    }
    // Filled when it is still empty. A legacy folder inside a 2.0 top-level folder already has
    // that folder's key here, and so it is read with its old key and written with the new one.
    if (_metadataKeyForEncryption.isEmpty())
        _metadataKeyForEncryption = _metadataKeyForDecryption;
    return true;
}

// An entry whose clear part does not decrypt or names nothing is refused with the whole
// document, as in version 2.0.
bool FolderMetadata::readLegacyFiles(const QJsonObject &files)
{
    // Each legacy entry has a readable half, the tag and initialization vector, and an encrypted
    // half with name, key and type. Folders are in the same list as files and are recognised by
    // their mime type.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject fileObj = it.value().toObject();
        EncryptedFile file;
        file.authTag = QByteArray::fromBase64(
            fileObj.value(QStringLiteral("authenticationTag")).toString().toUtf8());
        file.iv = QByteArray::fromBase64(
            fileObj.value(QStringLiteral("initializationVector")).toString().toUtf8());

        // No separate test for a failed decryption is needed: empty output parses to an empty
        // object, whose file name is empty, and the entry is refused by the test for the name.
        const QByteArray decrypted
            = decryptJsonObject(fileObj.value(QStringLiteral("encrypted")).toString().toUtf8(),
                                _metadataKeyForDecryption);
        const QJsonObject entry = QJsonDocument::fromJson(decrypted).object();
        const QString plainName = entry.value(QStringLiteral("filename")).toString();
        if (plainName.isEmpty()) {
            qCWarning(lcCseMetadata)
                << "skipping encrypted file" << it.key() << "metadata has an empty file name";
            return refuseNamelessEntry(it.key());
        }
        file.plainName = plainName;
        file.fileKey
            = QByteArray::fromBase64(entry.value(QStringLiteral("key")).toString().toUtf8());
        file.mimeType = mimeTypeFromJson(entry);
        file.encryptedName = it.key();
        qCDebug(lcCseMetadata) << "encrypted file" << file.plainName << file.encryptedName;
        _files.append(file);
    }
    return true;
}

bool FolderMetadata::legacyChecksumAccepted(const QByteArray &metadataKeyText,
                                            const QByteArray &checksumText) const
{
    // The tests run from strict to lenient. A matching checksum is accepted for each legacy
    // version, a mismatch passes for 1.0 and 1.1, and a mismatch in 1.2 passes when the account is
    // set to skip this validation.
    if (checkMetadataKeyChecksum(metadataKeyText, checksumText))
        return true;
    // 1.0 and 1.1 carry no checksum.
    if (_existingMetadataVersion == VersionV1)
        return true;
    qCInfo(lcCseMetadata) << "checksum comparison failed"
                          << "server value" << checksumText << "client value"
                          << computeMetadataKeyChecksum(metadataKeyText);
    if (_account->shouldSkipE2eeMetadataChecksumValidation()) {
        qCDebug(lcCseMetadata) << "shouldSkipE2eeMetadataChecksumValidation is set. Allowing "
                                  "invalid checksum until next sync.";
        return true;
    }
    qCDebug(lcCseMetadata) << "Failed to validate checksum for legacy metadata!";
    return false;
}

// Collects the dropped files this account can open into _fileDropRecords, where
// moveFromFileDropToFiles picks them up. Set-up goes no further than this: the dropped entries do
// not join _files until that method is called.
bool FolderMetadata::parseFileDropPart(const QJsonDocument &doc)
{
    const QString ownUserId = _account->davUser();
    const QJsonObject fileDrop = doc.object().value(QStringLiteral("filedrop")).toObject();
    for (auto it = fileDrop.constBegin(); it != fileDrop.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        FileDropRecord record;
        record.encryptedName = it.key();
        // Left as base64 text, unlike the nonce and tag beside it; moveFromFileDropToFiles decodes
        // it just before decrypting.
        record.cipherText = entry.value(QStringLiteral("ciphertext")).toString().toUtf8();
        record.nonce
            = QByteArray::fromBase64(entry.value(QStringLiteral("nonce")).toString().toUtf8());
        record.authTag = QByteArray::fromBase64(
            entry.value(QStringLiteral("authenticationTag")).toString().toUtf8());

        const QJsonArray users = entry.value(QStringLiteral("users")).toArray();
        for (const QJsonValue &user : users) {
            const QJsonObject userObj = user.toObject();
            const QString userId = userObj.value(QStringLiteral("userId")).toString();
            // The key of a drop is wrapped separately for each user, and the private key of this
            // account opens its own copy. The loop ends at the first entry for this account.
            if (userId != ownUserId)
                continue;
            const QByteArray key = decryptDataWithPrivateKey(QByteArray::fromBase64(
                userObj.value(QStringLiteral("encryptedFiledropKey")).toString().toUtf8()));
            // A copy addressed to this account that does not open fails the whole part, in
            // contrast to a drop that has no copy for it, which is merely left out.
            if (userId.isEmpty() || key.isEmpty()) {
                qCDebug(lcCseMetadata)
                    << "Could not parse filedrop data. encryptedFiledropKey decryption failed";
                reportE2eeError();
                return false;
            }
            record.userId = userId;
            record.fileDropKey = key;
            break;
        }

        // Applies to drops for other users too: an entry that lacks ciphertext, nonce or tag makes
        // the document unacceptable whoever it was meant for.
        if (record.cipherText.isEmpty() || record.nonce.isEmpty() || record.authTag.isEmpty()) {
            qCDebug(lcCseMetadata)
                << "Could not parse filedrop data. fileDropEntry is invalid for userId"
                << record.userId;
            reportE2eeError();
            return false;
        }
        // The id and key are still empty when no copy was addressed to this account. Such a drop
        // is passed over without an error.
        if (!record.userId.isEmpty() && !record.fileDropKey.isEmpty())
            _fileDropRecords.append(record);
    }
    return true;
}

// Serves the "files" part of 2.0 documents and the decrypted drops. Failure is signalled by an
// empty plainName in the returned entry, which both callers test before using anything else in it.
FolderMetadata::EncryptedFile
FolderMetadata::parseEncryptedFileFromJson(const QString &encryptedFilename,
                                           const QJsonValue &fileJSON) const
{
    const QJsonObject fileObj = fileJSON.toObject();
    EncryptedFile file;
    if (fileObj.value(QStringLiteral("filename")).toString().isEmpty()) {
        qCWarning(lcCseMetadata) << "skipping encrypted file" << encryptedFilename
                                 << "metadata has an empty file name";
        return file;
    }
    file.authTag = QByteArray::fromBase64(
        fileObj.value(QStringLiteral("authenticationTag")).toString().toUtf8());
    file.iv = QByteArray::fromBase64(
        fileObj.value(QStringLiteral("initializationVector")).toString().toUtf8());
    // The member was renamed between generations: "initializationVector" is tried first and
    // "nonce" second. convertFileToJsonObject chooses one of the two names when writing.
    if (file.iv.isEmpty())
        file.iv
            = QByteArray::fromBase64(fileObj.value(QStringLiteral("nonce")).toString().toUtf8());
    file.plainName = fileObj.value(QStringLiteral("filename")).toString();
    file.fileKey = QByteArray::fromBase64(fileObj.value(QStringLiteral("key")).toString().toUtf8());
    file.mimeType = mimeTypeFromJson(fileObj);
    file.encryptedName = encryptedFilename;
    return file;
}

// Tells whether a key is among those the folder has used, going by their recorded checksums.
bool FolderMetadata::verifyMetadataKey(const QByteArray &metadataKey) const
{
    // Legacy documents have no list of key checksums, and their own checksum is handled by
    // legacyChecksumAccepted.
    if (_existingMetadataVersion < VersionV2_0)
        return true;
    if (metadataKey.size() < metadataKeySize)
        return false;
    // Hashes the first 16 bytes. A 32-byte key is thus judged by its first half, and a 16-byte key
    // gives the same value that renewMetadataKeyForEncryption recorded. With no checksums known
    // there is nothing to compare, and a key that is long enough passes.
    return _keyChecksums.isEmpty()
        || _keyChecksums.contains(calcSha256(metadataKey.left(metadataKeySize)));
}

// The first argument is the wrapped key text as it stands in the document, not the unwrapped key.
bool FolderMetadata::checkMetadataKeyChecksum(const QByteArray &metadataKey,
                                              const QByteArray &metadataKeyChecksum) const
{
    return computeMetadataKeyChecksum(metadataKey) == metadataKeyChecksum;
}

// Hashes the mnemonic without its spaces, the sorted encrypted names and the wrapped key text, in
// this order. With the mnemonic "ab cd", entries "f2" and "f1" and the key text "K", the hashed
// bytes are "abcdf1f2K". Reader and writer both call this method, and a change to it would make
// existing 1.2 checksums fail.
QByteArray FolderMetadata::computeMetadataKeyChecksum(const QByteArray &metadataKey) const
{
    QString mnemonic = _account->e2e()->mnemonic();
    mnemonic.remove(QLatin1Char(' '));

    QStringList names;
    names.reserve(_files.size());
    for (const EncryptedFile &file : _files)
        names.append(file.encryptedName);
    // Sorting makes the result independent of the order in _files, which changes when an entry is
    // replaced and appended at the end.
    names.sort(Qt::CaseSensitive);

    QByteArray hashed = mnemonic.toUtf8();
    for (const QString &name : std::as_const(names))
        hashed += name.toUtf8();
    hashed += metadataKey;
    return calcSha256(hashed);
}

// An empty result covers a private key that cannot be read as well as data that does not decrypt.
// The error status is reported here, so callers need to handle the empty value but not the report.
QByteArray FolderMetadata::decryptDataWithPrivateKey(const QByteArray &data) const
{
    const PKey privateKey = PKey::readPrivateKey(_account->e2e()->privateKey());
    const QByteArray decrypted = privateKey.isNull()
        ? QByteArray()
        : EncryptionHelper::decryptStringAsymmetric(privateKey, data);
    if (decrypted.isEmpty()) {
        qCDebug(lcCseMetadata) << "ERROR. Could not decrypt the metadata key";
        reportE2eeError();
    }
    return decrypted;
}

QByteArray FolderMetadata::decryptJsonObject(const QByteArray &encryptedJsonBlob,
                                             const QByteArray &pass) const
{
    return EncryptionHelper::decryptStringSymmetric(pass, encryptedJsonBlob);
}

// Compares public keys instead of whole certificates, so a renewed certificate over the same key
// pair still matches. What matters is whether this account's private key can open what was wrapped
// for the listed certificate.
bool FolderMetadata::ownUserCertificateMatches() const
{
    const auto ownUser = _usersById.constFind(_account->davUser());
    if (ownUser == _usersById.constEnd())
        return false;
    const QList<QSslCertificate> listed = QSslCertificate::fromData(ownUser->certificatePem);
    const QByteArray own = publicKeyDer(_account->e2e()->certificate().publicKey());
    // The test for an empty own key is essential: publicKeyDer turns an unreadable key into an
    // empty array, and two empty arrays would compare as equal.
    return !listed.isEmpty() && !own.isEmpty() && publicKeyDer(listed.first().publicKey()) == own;
}

// Accepts a single path component: "notes.txt" and ".hidden" pass, while "a/b", ".." and the empty
// name do not. A null character is refused because interfaces that take C strings would end the
// name there.
bool FolderMetadata::isUsableClearName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The clear names become local names. One that is no plain name would leave the folder, and
// two entries of one name would let either stand for the other: such a document is nobody's
// description of the folder. (The clear names stay out of the log.)
bool FolderMetadata::entryNamesAreUsable()
{
    // Files and folders are checked against the same two sets, so a file and a folder with one
    // clear name also collide. Encrypted names need the test as well: they are unique as keys
    // within "files" or "folders", but one name could still occur in both.
    QSet<QString> plainNames;
    QSet<QString> encryptedNames;
    for (const EncryptedFile &file : _files) {
        if (!isUsableClearName(file.plainName)) {
            qCDebug(lcCseMetadata) << "Could not setup metadata. The clear name of"
                                   << file.encryptedName << "is not a plain file name.";
            refuse(tr("The name of the entry \"%1\" of the metadata is not a plain file name.")
                       .arg(file.encryptedName));
            return false;
        }
        if (plainNames.contains(file.plainName) || encryptedNames.contains(file.encryptedName)) {
            qCDebug(lcCseMetadata) << "Could not setup metadata. The entry" << file.encryptedName
                                   << "shares its name with another one.";
            refuse(tr("The entry \"%1\" of the metadata shares its name with another one.")
                       .arg(file.encryptedName));
            return false;
        }
        plainNames.insert(file.plainName);
        encryptedNames.insert(file.encryptedName);
    }
    return true;
}

// The first reason stays, because later failures are often consequences of it. When the top-level
// document cannot be fetched, the nested folder then also finds no key, and the user should be
// told about the fetch.
void FolderMetadata::refuse(const QString &reason)
{
    if (_setupError.isEmpty())
        _setupError = reason;
}

// Clears a reason recorded earlier, such as a failed fetch of the top-level document, when the
// folder's own document turned out to be readable after all.
void FolderMetadata::setValid()
{
    _metadataValid = true;
    _setupError.clear();
}

QString FolderMetadata::ownCertificateRefusal() const
{
    return tr("The metadata lists this account's user \"%1\" under a certificate that is not "
              "the account's own.")
        .arg(_account->davUser());
}

void FolderMetadata::emitSetupComplete()
{
    // Sent from the event loop, not directly, because set-up can finish inside a constructor,
    // before anyone has been able to connect. With this object as the context, the call is dropped
    // if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { emit setupComplete(); });
}

void FolderMetadata::reportE2eeError() const
{
    // Does nothing when no services are found for the account.
    if (const AccountServices *services = AccountServices::of(_account.data()))
        services->reportClientStatus(ClientStatusReportingStatus::EndToEndEncryptionError);
}

// ---- the top-level folder's keys for a nested one -------------------------------------------

void FolderMetadata::startFetchRootE2eeFolderMetadata(const QString &path)
{
    // The handler is owned by this object and has to outlive the request, and its result is read
    // from it again in the slot. The signal is connected before the fetch starts, so a quick
    // answer is not lost.
    _rootMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _account, Utility::trailingSlashPath(_remoteSyncRoot) + Utility::noLeadingSlashPath(path),
        _remoteSyncRoot, _journal.data(), QStringLiteral("/"));
    connect(_rootMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished, this,
            &FolderMetadata::slotRootE2eeFolderMetadataReceived);
    _rootMetadataHandler->fetchMetadata(RootEncryptedFolderInfo::makeDefault(),
                                        EncryptedFolderMetadataHandler::AllowEmptyMetadata);
}

void FolderMetadata::slotRootE2eeFolderMetadataReceived(int statusCode, const QString &message)
{
    // Runs for success and failure alike and continues with initMetadata in both cases, since
    // otherwise setupComplete would not be sent.
    if (statusCode != 200) {
        qCDebug(lcCseMetadata) << "Could not fetch root folder metadata" << statusCode << message;
        // The nested folder's own document may still open (a legacy one has its own key);
        // when it does not, this is why.
        refuse(message.isEmpty()
                   ? tr("The metadata of the top-level encrypted folder could not be read.")
                   : tr("The metadata of the top-level encrypted folder could not be read: %1")
                         .arg(message));
        reportE2eeError();
    } else {
        const QSharedPointer<FolderMetadata> rootMetadata = _rootMetadataHandler->folderMetadata();
        // Keys are taken over from a valid top-level document of version 2.0 or later. With a
        // legacy one the nested folder keeps what it has and relies on the key in its own
        // document.
        if (rootMetadata && rootMetadata->isValid() && rootMetadata->isVersion2AndUp()) {
            _metadataKeyForEncryption = rootMetadata->metadataKeyForEncryption();
            // The nested document's own version decides how much is taken. A 2.0 document was
            // encrypted with the top-level key, so the decryption key and checksums are needed
            // too. A legacy one gets the encryption key alone and still unwraps its own key for
            // reading.
            if (isVersion2AndUp()) {
                _metadataKeyForDecryption = rootMetadata->metadataKeyForDecryption();
                _metadataKeyForEncryption = rootMetadata->metadataKeyForEncryption();
                _keyChecksums = rootMetadata->keyChecksums();
            }
        }
    }
    // Goes straight to initMetadata without asking for the server's key, as a nested folder has no
    // user certificates to check.
    initMetadata();
}

// ---- generations ----------------------------------------------------------------------------

FolderMetadata::MetadataVersion FolderMetadata::latestSupportedMetadataVersion() const
{
    // Derived from the server's capability and not from a constant, so the answer is the newest
    // version this server and client share, and it can differ between accounts.
    return fromItemEncryptionStatusToMedataVersion(
        EncryptionStatusEnums::encryptionStatusFromApiVersion(
            _account->capabilities().clientSideEncryptionVersion()));
}

// Translates between the item status and the document version;
// fromMedataVersionToItemEncryptionStatus is the inverse for the three known versions. Outside
// those, this direction gives VersionUnknown and the other gives NotEncrypted. A new version has
// to be added to both.
FolderMetadata::MetadataVersion FolderMetadata::fromItemEncryptionStatusToMedataVersion(
    EncryptionStatusEnums::ItemEncryptionStatus status)
{
    using Status = EncryptionStatusEnums::ItemEncryptionStatus;
    switch (status) {
    case Status::Encrypted:
        return VersionV1;
    case Status::EncryptedMigratedV1_2:
        return VersionV1_2;
    case Status::EncryptedMigratedV2_0:
        return VersionV2_0;
    default:
        return VersionUnknown;
    }
}

EncryptionStatusEnums::ItemEncryptionStatus
FolderMetadata::fromMedataVersionToItemEncryptionStatus(MetadataVersion version)
{
    using Status = EncryptionStatusEnums::ItemEncryptionStatus;
    switch (version) {
    case VersionV1:
        return Status::Encrypted;
    case VersionV1_2:
        return Status::EncryptedMigratedV1_2;
    case VersionV2_0:
        return Status::EncryptedMigratedV2_0;
    default:
        return Status::NotEncrypted;
    }
}

// Status of the document as it was read from the server, in contrast to
// encryptedMetadataEncryptionStatus, which speaks of the document last written by this object.
EncryptionStatusEnums::ItemEncryptionStatus FolderMetadata::existingMetadataEncryptionStatus() const
{
    return fromMedataVersionToItemEncryptionStatus(_existingMetadataVersion);
}

EncryptionStatusEnums::ItemEncryptionStatus
FolderMetadata::encryptedMetadataEncryptionStatus() const
{
    return fromMedataVersionToItemEncryptionStatus(_encryptedMetadataVersion);
}

// ---- entries --------------------------------------------------------------------------------

void FolderMetadata::addEncryptedFile(const EncryptedFile &file)
{
    // Entries need a folder whose set-up has succeeded; before that the call is logged and
    // ignored.
    if (!_metadataValid) {
        qCCritical(lcCseMetadata) << "Could not add encrypted file to non-initialized metadata!";
        return;
    }
    // Removing first makes the call an update when the clear name is already present and keeps one
    // entry per clear name. The updated entry moves to the end of the list.
    removeEncryptedFile(file);
    _files.append(file);
}

void FolderMetadata::removeEncryptedFile(const EncryptedFile &file)
{
    // Matches on the clear name alone, so a caller need not know the encrypted name or key. An
    // unknown name changes nothing.
    for (auto it = _files.begin(); it != _files.end(); ++it) {
        if (it->plainName == file.plainName) {
            // erase invalidates the iterator, so the method has to leave the loop here. One
            // removal is enough because clear names are unique in the list.
            _files.erase(it);
            return;
        }
    }
}

void FolderMetadata::removeAllEncryptedFiles()
{
    _files.clear();
}

// ---- users and keys -------------------------------------------------------------------------

bool FolderMetadata::addUser(const QString &userId, const QSslCertificate &certificate)
{
    // All refusals come before the key is renewed, so a rejected user leaves the list and the keys
    // as they were. Users belong to the top-level folder, and nested folders follow it through its
    // key.
    if (!_isRootFolder) {
        qCWarning(lcCseMetadata) << "Could not add a folder user to a non top level folder.";
        return false;
    }
    const QSslKey certificatePublicKey = certificate.publicKey();
    if (userId.isEmpty() || certificate.isNull() || certificatePublicKey.isNull()) {
        qCWarning(lcCseMetadata) << "Could not add a folder user. Invalid userId or certificate.";
        return false;
    }
    // A new user reads everything of the folder from now on: only with a certificate the
    // server issued for them, unless it is the account's own.
    const ClientSideEncryption *identity = _account->e2e();
    // The exception needs both the account's user id and exactly its certificate. It is what lets
    // initEmptyMetadata add the first user without having fetched the server's key.
    const bool ownCertificate
        = userId == _account->davUser() && certificate == identity->certificate();
    if (!ownCertificate && !identity->certificateIssuedByServer(certificate, userId)) {
        qCWarning(lcCseMetadata) << "Could not add a folder user. The certificate of" << userId
                                 << "was not issued by the server for that user.";
        return false;
    }
    // Changes the key for encryption and leaves the one for decryption, so what was read before
    // remains readable with its old key until a new document is written.
    if (!renewMetadataKeyForEncryption())
        return false;

    UserRecord record;
    record.userId = userId;
    record.certificatePem = certificate.toPem();
    record.encryptedMetadataKey
        = encryptDataWithPublicKey(_metadataKeyForEncryption, certificatePublicKey);
    // The record has to be in the list before the update that follows, which wraps the renewed key
    // for the users already there as well. Adding an id that exists replaces its record.
    _usersById.insert(userId, record);
    updateUsersEncryptedMetadataKey();
    return true;
}

bool FolderMetadata::removeUser(const QString &userId)
{
    if (!_isRootFolder) {
        qCWarning(lcCseMetadata) << "Could not add remove folder user from a non top level folder.";
        return false;
    }
    if (userId.isEmpty()) {
        qCDebug(lcCseMetadata) << "Could not remove a folder user. Invalid userId.";
        return false;
    }
    // A removed user may still hold the old key, so later documents need a new one. The update
    // below runs after the removal and therefore wraps the new key for the remaining users. An id
    // that is not listed changes no record, but the key is renewed all the same.
    if (!renewMetadataKeyForEncryption())
        return false;
    _usersById.remove(userId);
    updateUsersEncryptedMetadataKey();
    return true;
}

// Variant without a result for callers that do not act on a failure; if no key could be made, the
// previous one stays in use.
void FolderMetadata::createNewMetadataKeyForEncryption()
{
    renewMetadataKeyForEncryption();
}

bool FolderMetadata::renewMetadataKeyForEncryption()
{
    // A nested folder reports success without doing anything, because its key is the top-level
    // folder's and has to be renewed there.
    if (!_isRootFolder)
        return true;
    const QByteArray key = EncryptionHelper::generateRandom(metadataKeySize);
    if (key.isEmpty()) {
        qCWarning(lcCseMetadata) << "Could not create a new metadata key.";
        return false;
    }
    _metadataKeyForEncryption = key;
    // The checksum has to be recorded together with the key. A reader compares the key with the
    // list in the document and would refuse a document whose key is missing from it. Earlier
    // checksums are kept in the set.
    _keyChecksums.insert(calcSha256(key));
    return true;
}

void FolderMetadata::updateUsersEncryptedMetadataKey()
{
    if (!_isRootFolder) {
        qCWarning(lcCseMetadata) << "Could not update folder users in a non top level folder.";
        return;
    }
    if (_metadataKeyForEncryption.isEmpty()) {
        qCWarning(lcCseMetadata) << "Could not update folder users with empty metadataKey!";
        return;
    }
    // Wraps the current key separately for each user with the public key from their stored
    // certificate. Run after each change of the key or the list, since a record holding the
    // previous key would not open the next document.
    for (UserRecord &record : _usersById) {
        const QList<QSslCertificate> certificates
            = QSslCertificate::fromData(record.certificatePem);
        const QSslKey publicKey
            = certificates.isEmpty() ? QSslKey() : certificates.constFirst().publicKey();
        if (publicKey.isNull()) {
            qCWarning(lcCseMetadata)
                << "Could not update folder users with null certificatePublicKey!";
            continue;
        }
        const QByteArray wrapped = encryptDataWithPublicKey(_metadataKeyForEncryption, publicKey);
        if (wrapped.isEmpty()) {
            qCWarning(lcCseMetadata)
                << "Could not update folder users with empty encryptedMetadataKey!";
            continue;
        }
        record.encryptedMetadataKey = wrapped;
    }
}

// Returns an empty array if the key cannot be converted, which callers treat as a failed
// encryption.
QByteArray FolderMetadata::encryptDataWithPublicKey(const QByteArray &data,
                                                    const QSslKey &certificatePublicKey) const
{
    const PKey publicKey = PKey::readPublicKey(certificatePublicKey.toPem());
    if (publicKey.isNull())
        return {};
    return EncryptionHelper::encryptStringAsymmetric(publicKey, data);
}

QByteArray FolderMetadata::encryptJsonObject(const QByteArray &obj, const QByteArray &pass) const
{
    return EncryptionHelper::encryptStringSymmetric(pass, obj);
}

// ---- file drop ------------------------------------------------------------------------------

bool FolderMetadata::moveFromFileDropToFiles()
{
    // Returns false both when there is nothing to move and when a drop cannot be read; the second
    // case also reports the error status. Needs a completed set-up, since addEncryptedFile ignores
    // entries before that.
    if (_fileDropRecords.isEmpty())
        return false;

    for (const FileDropRecord &record : std::as_const(_fileDropRecords)) {
        // Each drop has its own key, unwrapped earlier in parseFileDropPart. The decrypted content
        // is a JSON object of the same form as an entry under "files".
        const QByteArray decrypted = EncryptionHelper::decryptThenUnGzipData(
            record.fileDropKey, QByteArray::fromBase64(record.cipherText), record.nonce);
        if (decrypted.isEmpty()) {
            qCDebug(lcCseMetadata) << "Could not decrypt filedrop metadata.";
            reportE2eeError();
            return false;
        }
        const EncryptedFile file = parseEncryptedFileFromJson(
            record.encryptedName, QJsonDocument::fromJson(decrypted).object());
        if (file.plainName.isEmpty()) {
            qCDebug(lcCseMetadata) << "Could parse filedrop metadata. Encrypted file"
                                   << record.encryptedName << "metadata is invalid";
            reportE2eeError();
            return false;
        }
        // An entry without a type would count as a directory, and encryptedMetadataPart would then
        // write its name alone and lose its key.
        if (file.mimeType.isEmpty()) {
            qCDebug(lcCseMetadata)
                << "Could parse filedrop metadata. mimetype is empty for file" << file.plainName;
            reportE2eeError();
            return false;
        }
        addEncryptedFile(file);
    }
    // Cleared after all drops have been moved. Emptying the object as well keeps the next document
    // from listing the same files a second time as drops.
    _fileDropRecords.clear();
    _fileDropObject = QJsonObject();
    return true;
}

// ---- writing --------------------------------------------------------------------------------

bool FolderMetadata::encryptedMetadataNeedUpdate() const
{
    // Asks for a rewrite when the server supports a later version than the document has. With a
    // server at 2.0, a top-level folder at 1.2 that holds just files gives true; the same folder
    // at 2.0 gives false, and so does one with a directory among its entries.
    if (latestSupportedMetadataVersion() <= _existingMetadataVersion || !_isRootFolder)
        return false;
    for (const EncryptedFile &file : _files) {
        if (file.isDirectory())
            return false;
    }
    return true;
}

// Returns the document as JSON, or an empty array when any step fails, so a caller must test for
// empty before uploading. For 2.0 the signature is stored separately in _metadataSignature and
// belongs to exactly this result. A later call replaces it.
QByteArray FolderMetadata::encryptedMetadata()
{
    if (!_metadataValid) {
        qCCritical(lcCseMetadata) << "Could not encrypt non-initialized metadata!";
        return {};
    }
    if (latestSupportedMetadataVersion() != VersionV2_0)
        return encryptedMetadataLegacy();

    qCDebug(lcCseMetadata) << "Encrypting metadata for latest version"
                           << latestSupportedMetadataVersion();
    if (_isRootFolder && _usersById.isEmpty() && _existingMetadataVersion < VersionV2_0)
        createNewMetadataKeyForEncryption();
    if (_metadataKeyForEncryption.isEmpty()) {
        qCDebug(lcCseMetadata) << "Encrypting metadata failed! Empty metadata key!";
        return {};
    }

    const std::optional<QJsonObject> metadata = encryptedMetadataPart();
    if (!metadata)
        return {};

    // The version is written as text with one decimal, "2.0" for example, a form
    // setupVersionFromExistingMetadata recognises.
    QJsonObject document{
        {QStringLiteral("metadata"), *metadata},
        {QStringLiteral("version"),
         QString::number(_account->capabilities().clientSideEncryptionVersion(), 'f', 1)},
    };

    // A top-level document without users would leave its key with nobody to unwrap it, and
    // readUsers refuses such a document. A folder read from a legacy document has no users yet, so
    // addUser has to run before it can be written as 2.0.
    if (_isRootFolder) {
        const QJsonArray users = usersForMetadata();
        if (users.isEmpty()) {
            qCCritical(lcCseMetadata) << "Empty folderUsers while shouldn't be empty!";
            return {};
        }
        document.insert(QStringLiteral("users"), users);
    }
    if (!_fileDropObject.isEmpty())
        document.insert(QStringLiteral("filedrop"), _fileDropObject);

    const QJsonDocument internalMetadata(document);
    // Indentation has no effect on the signature, which is computed over a compact form that the
    // reader produces anew from the parsed document.
    const QByteArray result = internalMetadata.toJson(QJsonDocument::Indented);

    // Without its signature the document could not be read back by anybody.
    const QByteArray signature = _account->e2e()->generateSignatureCryptographicMessageSyntax(
        prepareMetadataForSignature(internalMetadata).toBase64());
    if (signature.isEmpty()) {
        qCCritical(lcCseMetadata) << "Encrypting metadata failed! Could not sign the metadata.";
        return {};
    }
    _metadataSignature = signature.toBase64();
    // Set after the last step that can fail, so the reported status describes a document that was
    // really produced.
    _encryptedMetadataVersion = latestSupportedMetadataVersion();
    return result;
}

// The files, folders, counter and key checksums, encrypted with the metadata key; none when
// something of it is missing or would not encrypt.
std::optional<QJsonObject> FolderMetadata::encryptedMetadataPart()
{
    // Splits the list by type: folders keep just their name, files get an object with key, nonce
    // and tag. readFilesAndFolders puts the two parts together again.
    QJsonObject files;
    QJsonObject folders;
    for (const EncryptedFile &file : std::as_const(_files)) {
        if (file.isDirectory())
            folders.insert(file.encryptedName, file.plainName);
        else
            files.insert(file.encryptedName, convertFileToJsonObject(&file));
    }

    QJsonArray keyChecksums;
    if (_isRootFolder) {
        for (const QByteArray &checksum : std::as_const(_keyChecksums))
            keyChecksums.append(QString::fromUtf8(checksum));
        // The reader checks the metadata key against this list, and the list is refilled whenever
        // a key is made. An empty one means the key did not come from
        // renewMetadataKeyForEncryption or from a document with checksums.
        if (keyChecksums.isEmpty()) {
            qCDebug(lcCseMetadata) << "Empty keyChecksums while shouldn't be empty!";
            return std::nullopt;
        }
    }

    // The counter is cast to a signed 64-bit integer, a type JSON values of Qt accept and the one
    // readCounter asks for.
    QJsonObject inner{
        {QStringLiteral("counter"), qint64(newCounter())},
        {QStringLiteral("files"), files},
        {QStringLiteral("folders"), folders},
    };
    if (!keyChecksums.isEmpty())
        inner.insert(QStringLiteral("keyChecksums"), keyChecksums);

    // A document whose content failed to encrypt would replace every name and key of the
    // folder on the server with nothing: such a document is never handed out.
    const QByteArray nonce = EncryptionHelper::generateRandom(metadataKeySize);
    QByteArray authenticationTag;
    const QByteArray cipherText = nonce.isEmpty()
        ? QByteArray()
        : EncryptionHelper::gzipThenEncryptData(_metadataKeyForEncryption,
                                                QJsonDocument(inner).toJson(QJsonDocument::Compact),
                                                nonce, authenticationTag);
    if (cipherText.isEmpty() || authenticationTag.isEmpty()) {
        qCCritical(lcCseMetadata) << "Encrypting metadata failed! Could not encrypt the content.";
        return std::nullopt;
    }
    // The nonce is written twice: behind the bar in "ciphertext" and as a member of its own.
    // decryptMetadataPart cuts off the first copy and uses the second, so both the separator and
    // the member have to stay.
    return QJsonObject{
        {QStringLiteral("ciphertext"),
         QString::fromLatin1(cipherText.toBase64() + '|' + nonce.toBase64())},
        {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())},
        {QStringLiteral("authenticationTag"), QString::fromLatin1(authenticationTag.toBase64())},
    };
}

// Counterpart of readUsers, with the same three members. The wrapped key is binary and becomes
// base64 here, while the certificate is PEM text already.
QJsonArray FolderMetadata::usersForMetadata() const
{
    QJsonArray users;
    for (const UserRecord &record : std::as_const(_usersById)) {
        users.append(QJsonObject{
            {QStringLiteral("userId"), record.userId},
            {QStringLiteral("certificate"), QString::fromUtf8(record.certificatePem)},
            {QStringLiteral("encryptedMetadataKey"),
             QString::fromLatin1(record.encryptedMetadataKey.toBase64())},
        });
    }
    return users;
}

// Builds a document with a single reader: the metadata key is wrapped for the account's own public
// key, and there is neither a user list nor a signature. Each entry is encrypted on its own.
QByteArray FolderMetadata::encryptedMetadataLegacy()
{
    qCDebug(lcCseMetadata) << "Generating metadata";
    if (_metadataKeyForEncryption.isEmpty()) {
        qCDebug(lcCseMetadata) << "Metadata generation failed! Empty metadata key!";
        reportE2eeError();
        return {};
    }

    // The layers match unwrapLegacyKey, which removes them in reverse. Leaving out one of the two
    // inner base64 steps would yield a wrong key on reading without any error at that point.
    const QByteArray wrappedKey
        = EncryptionHelper::encryptStringAsymmetric(_account->e2e()->publicKey(),
                                                    _metadataKeyForEncryption.toBase64().toBase64())
              .toBase64();
    // Stored without its key, the folder's entries could not be read by anybody again.
    if (wrappedKey.isEmpty()) {
        qCDebug(lcCseMetadata) << "Metadata generation failed! Could not wrap the metadata key.";
        reportE2eeError();
        return {};
    }

    const double apiVersion = _account->capabilities().clientSideEncryptionVersion();
    // The checksum is taken over the wrapped text exactly as it is stored beside it, because the
    // reader has nothing else to recompute it from. It also covers the names in _files, so it has
    // to be made from the same list that is written below.
    const QJsonObject metadata{
        {QStringLiteral("version"), apiVersion},
        {QStringLiteral("metadataKey"), QString::fromLatin1(wrappedKey)},
        {QStringLiteral("checksum"), QString::fromLatin1(computeMetadataKeyChecksum(wrappedKey))},
    };

    QJsonObject files;
    for (const EncryptedFile &file : std::as_const(_files)) {
        // Only name, key and type are hidden in the encrypted part. The vector and tag stay
        // readable outside it, where readLegacyFiles expects them.
        const QJsonObject entry{
            {QStringLiteral("key"), QString::fromLatin1(file.fileKey.toBase64())},
            {QStringLiteral("filename"), file.plainName},
            {QStringLiteral("mimetype"), QString::fromUtf8(file.mimeType)},
        };
        const QByteArray encrypted = encryptJsonObject(
            QJsonDocument(entry).toJson(QJsonDocument::Compact), _metadataKeyForEncryption);
        // An entry without its encrypted part loses the file's name and key for good.
        if (encrypted.isEmpty()) {
            qCDebug(lcCseMetadata) << "Metadata generation failed!";
            reportE2eeError();
            return {};
        }
        files.insert(
            file.encryptedName,
            QJsonObject{
                {QStringLiteral("encrypted"), QString::fromLatin1(encrypted)},
                {QStringLiteral("initializationVector"), QString::fromLatin1(file.iv.toBase64())},
                {QStringLiteral("authenticationTag"), QString::fromLatin1(file.authTag.toBase64())},
            });
    }

    QJsonObject document{{QStringLiteral("metadata"), metadata}};
    // Empty parts are left out, and the readers treat an absent part like an empty one.
    if (!files.isEmpty())
        document.insert(QStringLiteral("files"), files);
    if (!_fileDropObject.isEmpty())
        document.insert(QStringLiteral("filedrop"), _fileDropObject);

    // Derived from the same version number that was written into the document, so status and
    // content agree.
    _encryptedMetadataVersion = fromItemEncryptionStatusToMedataVersion(
        EncryptionStatusEnums::encryptionStatusFromApiVersion(apiVersion));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// The name of the vector's member follows the version the server supports: "nonce" from 2.0 on,
// "initializationVector" below. parseEncryptedFileFromJson understands both.
QJsonObject FolderMetadata::convertFileToJsonObject(const EncryptedFile *encryptedFile) const
{
    const QString ivName = latestSupportedMetadataVersion() < VersionV2_0
        ? QStringLiteral("initializationVector")
        : QStringLiteral("nonce");
    return QJsonObject{
        {QStringLiteral("key"), QString::fromLatin1(encryptedFile->fileKey.toBase64())},
        {QStringLiteral("filename"), encryptedFile->plainName},
        {QStringLiteral("mimetype"), QString::fromUtf8(encryptedFile->mimeType)},
        {ivName, QString::fromLatin1(encryptedFile->iv.toBase64())},
        {QStringLiteral("authenticationTag"),
         QString::fromLatin1(encryptedFile->authTag.toBase64())},
    };
}

// Produces the text that is signed and verified. Qt keeps the members of an object sorted by key,
// so the compact output is the same however the server formatted the document. Both the writer and
// signatureOfMetadataIsValid depend on this form, and a change here would invalidate existing
// signatures.
QByteArray FolderMetadata::prepareMetadataForSignature(const QJsonDocument &fullMetadata)
{
    QJsonObject signedObject = fullMetadata.object();
    // Drops can be added after the document was signed, so they are left out, as are the users'
    // keys for drops below. Otherwise each new drop would break the signature.
    signedObject.remove(QStringLiteral("filedrop"));
    if (signedObject.contains(QStringLiteral("users"))) {
        QJsonArray users = signedObject.value(QStringLiteral("users")).toArray();
        for (auto it = users.begin(); it != users.end(); ++it) {
            QJsonObject user = it->toObject();
            user.remove(QStringLiteral("encryptedFiledropKey"));
            *it = user;
        }
        // The array and its objects are copies, so the changed users have to be written back into
        // the object.
        signedObject.insert(QStringLiteral("users"), users);
    }
    return QJsonDocument(signedObject).toJson(QJsonDocument::Compact);
}

} // namespace ZAV
