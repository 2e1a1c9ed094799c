/*
 * Plays the server side of end-to-end encryption in memory: certificates and private keys per
 * user, and metadata, counters and locks per folder id. respond() splits the endpoint into
 * version, resource and folder id and passes the request to the matching handler. A folder is
 * locked first, its metadata is then changed with the token handed out, and unlocking either keeps
 * the changes or, with "abort=true", puts back the state saved in the lock. refuseUnlockedWrite
 * applies the same locks to writes of files, and the server key that signs certificates is made on
 * first use.
 */
#include "e2eeservice.h"

#include "ocsenvelope.h"
#include "servertree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace FakeServer {

namespace {

const QString appBase = QStringLiteral("/apps/end_to_end_encryption/api/");

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct PKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
struct X509Free
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct X509ReqFree
{
    void operator()(X509_REQ *request) const { X509_REQ_free(request); }
};

// With no data the BIO starts out empty, ready for the PEM writers; otherwise it holds a copy of
// the data for the PEM readers.
BioPtr memoryBio(const QByteArray &data = {})
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!data.isEmpty())
        BIO_write(bio.get(), data.constData(), int(data.size()));
    return bio;
}

// The BIO keeps owning its buffer, so the bytes are copied into the result, which may outlive the
// BIO.
QByteArray readAll(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray toPem(X509 *certificate)
{
    BioPtr bio = memoryBio();
    PEM_write_bio_X509(bio.get(), certificate);
    return readAll(bio.get());
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". X509_add_ext stores a
// copy, which is why the extension is freed here. A value that can't be parsed leaves the
// certificate as it was.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

FakeResponse notFound(const FakeRequest &request, const QString &message)
{
    return OcsEnvelope::reply(request, QJsonArray(), 404, message, 404);
}

FakeResponse refused(const FakeRequest &request, int status, const QString &message)
{
    return OcsEnvelope::reply(request, QJsonArray(), status, message, status);
}

} // namespace

// The signing key and its self-signed CA certificate belong together, so they are created and
// dropped as a pair.
struct E2eeService::ServerKey
{
    PKeyPtr key;
    X509Ptr caCertificate;
};

// The constructor and destructor are defined in this file because ServerKey is a complete type
// only here, and destroying one needs the complete type.
E2eeService::E2eeService() = default;

// Returns the first field with this name, or nothing if there is none. Comparing with the "="
// included keeps "csr" from matching a field such as "csrOther=1". Only percent escapes are
// decoded: a "+" stays a plus, which matters for base64 text.
QByteArray E2eeService::formValue(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &field : body.split('&')) {
        if (field.startsWith(QByteArray(name + '=')))
            return QByteArray::fromPercentEncoding(field.mid(name.size() + 1));
    }
    return {};
}
E2eeService::~E2eeService() = default;

QJsonObject E2eeService::capabilities(const QString &apiVersion)
{
    return QJsonObject{{QStringLiteral("end-to-end-encryption"),
                        QJsonObject{{QStringLiteral("enabled"), true},
                                    {QStringLiteral("api-version"), apiVersion}}}};
}

// Creates the key and CA certificate on the first call and returns the same pair until
// renewServerKey drops it. Tests that never need a certificate don't pay for generating an RSA
// key.
E2eeService::ServerKey &E2eeService::serverKey()
{
    if (_serverKey)
        return *_serverKey;
    auto made = std::make_unique<ServerKey>();
    made->key.reset(EVP_RSA_gen(2048));
    made->caCertificate.reset(X509_new());
    X509 *ca = made->caCertificate.get();
    // The version field counts from zero, so 2 means X.509 version 3, the one that allows the
    // extensions added below.
    X509_set_version(ca, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(ca), 1);
    // Starting an hour in the past keeps the certificate valid for a peer whose clock is slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(ca), -3600);
    X509_gmtime_adj(X509_getm_notAfter(ca), 10L * 365 * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(ca);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Tavrel test server"), -1,
                               -1, 0);
    // The random common name gives each generated CA its own subject, so certificates issued after
    // a renewal name a different issuer.
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char *>(
            QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1().constData()),
        -1, -1, 0);
    // The issuer equals the subject because the certificate signs itself. The name is copied here,
    // so both entries have to be in it already.
    X509_set_issuer_name(ca, name);
    X509_set_pubkey(ca, made->key.get());
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Signing comes last because the signature covers the names, the key and the extensions set
    // above.
    X509_sign(ca, made->key.get(), EVP_sha256());
    _serverKey = std::move(made);
    return *_serverKey;
}

QByteArray E2eeService::serverPublicKeyPem()
{
    BioPtr bio = memoryBio();
    PEM_write_bio_PUBKEY(bio.get(), serverKey().key.get());
    return readAll(bio.get());
}

QByteArray E2eeService::serverCaCertificatePem()
{
    return toPem(serverKey().caCertificate.get());
}

// The next use generates a new pair. Certificates already stored for users stay in place, still
// signed by the old key, and so no longer verify against the new one.
void E2eeService::renewServerKey()
{
    _serverKey.reset();
}

// Signs a certificate for the given public key, with the user id as its common name. It only
// returns the PEM; signRequest stores it with setCertificate. The result is empty if the key can't
// be read or signing fails.
QByteArray E2eeService::issueCertificate(const QString &userId, const QByteArray &publicKeyPem)
{
    BioPtr keyBio = memoryBio(publicKeyPem);
    PKeyPtr publicKey(PEM_read_bio_PUBKEY(keyBio.get(), nullptr, nullptr, nullptr));
    if (!publicKey)
        return {};
    ServerKey &issuer = serverKey();
    X509Ptr certificate(X509_new());
    X509 *leaf = certificate.get();
    X509_set_version(leaf, 2);
    // The CA certificate has serial 1, so the extra one keeps issued certificates off that number:
    // with _lastSerial at 0, this one gets 2.
    ASN1_INTEGER_set(X509_get_serialNumber(leaf), long(++_lastSerial + 1));
    X509_gmtime_adj(X509_getm_notBefore(leaf), -3600);
    X509_gmtime_adj(X509_getm_notAfter(leaf), 365L * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(leaf);
    const QByteArray commonName = userId.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1,
                               -1, 0);
    X509_set_issuer_name(leaf, X509_get_subject_name(issuer.caCertificate.get()));
    X509_set_pubkey(leaf, publicKey.get());
    addExtension(leaf, issuer.caCertificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    // X509_sign returns the length of the signature, so a positive number of whatever size is
    // success.
    if (X509_sign(leaf, issuer.key.get(), EVP_sha256()) <= 0)
        return {};
    return toPem(leaf);
}

QByteArray E2eeService::certificate(const QString &userId) const
{
    const auto it = _certificates.find(userId);
    return it == _certificates.end() ? QByteArray() : it->second;
}

// An empty PEM removes the entry, so nothing empty is ever stored here and an empty result of
// certificate() means that the user has none. setPrivateKey and setMetadata keep the same rule.
void E2eeService::setCertificate(const QString &userId, const QByteArray &pem)
{
    if (pem.isEmpty())
        _certificates.erase(userId);
    else
        _certificates[userId] = pem;
}

QByteArray E2eeService::privateKey(const QString &userId) const
{
    const auto it = _privateKeys.find(userId);
    return it == _privateKeys.end() ? QByteArray() : it->second;
}

void E2eeService::setPrivateKey(const QString &userId, const QByteArray &encryptedKey)
{
    if (encryptedKey.isEmpty())
        _privateKeys.erase(userId);
    else
        _privateKeys[userId] = encryptedKey;
}

std::optional<E2eeService::Lock> E2eeService::lock(const QByteArray &fileId) const
{
    const auto it = _locks.find(fileId);
    if (it == _locks.end())
        return std::nullopt;
    return it->second;
}

// A folder without a counter counts as 0, so the first counter lockFolder accepts for it is 1.
quint64 E2eeService::counter(const QByteArray &fileId) const
{
    const auto it = _counters.find(fileId);
    return it == _counters.end() ? 0 : it->second;
}

QByteArray E2eeService::metadata(const QByteArray &fileId) const
{
    const auto it = _metadata.find(fileId);
    return it == _metadata.end() ? QByteArray() : it->second.text;
}

QByteArray E2eeService::metadataSignature(const QByteArray &fileId) const
{
    const auto it = _metadata.find(fileId);
    return it == _metadata.end() ? QByteArray() : it->second.signature;
}

// Sets the state directly: no lock is required, and neither the counter nor any ETag changes.
// Requests go through metaData instead.
void E2eeService::setMetadata(const QByteArray &fileId, const QByteArray &metadata,
                              const QByteArray &signature)
{
    if (metadata.isEmpty())
        _metadata.erase(fileId);
    else
        _metadata[fileId] = {metadata, signature};
}

// Returns nullopt when the endpoint, or the combination of resource, verb and folder id, isn't one
// handled here. The tree callback is called with the requesting user, and only for resources that
// need the files.
std::optional<FakeResponse>
E2eeService::respond(const FakeRequest &request, const QString &endpoint,
                     const std::function<ServerTree &(const QString &)> &tree)
{
    if (!endpoint.startsWith(appBase))
        return std::nullopt;
    // "v2/meta-data/42" gives version 2, resource "meta-data" and folder id "42". Without the last
    // part the id is empty, which selects the per-user resources below. The version matters only
    // to metaData; the other resources behave alike in both.
    static const QRegularExpression pattern(QStringLiteral("^v([12])/([a-z-]+)(?:/([^/]+))?$"));
    const auto match = pattern.match(endpoint.mid(appBase.size()));
    if (!match.hasMatch())
        return std::nullopt;
    const int version = match.captured(1).toInt();
    const QString resource = match.captured(2);
    const QByteArray fileId = match.captured(3).toUtf8();
    const QByteArray &verb = request.verb;

    if (fileId.isEmpty()) {
        if (resource == QLatin1String("public-key") && verb == "GET")
            return publicKeys(request);
        if (resource == QLatin1String("public-key") && verb == "POST")
            return signRequest(request);
        if (resource == QLatin1String("server-key") && verb == "GET")
            return OcsEnvelope::reply(request,
                                      QJsonObject{{QStringLiteral("public-key"),
                                                   QString::fromLatin1(serverPublicKeyPem())}});
        if (resource == QLatin1String("private-key") && verb == "GET") {
            const QByteArray key = privateKey(request.user);
            if (key.isEmpty())
                return notFound(request,
                                QStringLiteral("Could not find the private key of the user"));
            return OcsEnvelope::reply(
                request, QJsonObject{{QStringLiteral("private-key"), QString::fromLatin1(key)}});
        }
        if (resource == QLatin1String("private-key") && verb == "POST")
            return storePrivateKey(request);
        return std::nullopt;
    }
    if (resource == QLatin1String("lock") && verb == "POST")
        return lockFolder(request, fileId);
    if (resource == QLatin1String("lock") && verb == "DELETE")
        return unlockFolder(request, fileId, tree(request.user));
    if (resource == QLatin1String("meta-data"))
        return metaData(request, fileId, version, tree(request.user));
    if (resource == QLatin1String("encrypted"))
        return encryptionFlag(request, fileId, tree);
    return std::nullopt;
}

// Without a "users" parameter the answer covers the requesting user only. With it, users who have
// no certificate are left out of the answer, and 404 is sent only if nobody in the list has one.
FakeResponse E2eeService::publicKeys(const FakeRequest &request)
{
    const QUrlQuery query(request.url);
    QJsonObject keys;
    if (query.hasQueryItem(QStringLiteral("users"))) {
        const QByteArray users
            = query.queryItemValue(QStringLiteral("users"), QUrl::FullyDecoded).toUtf8();
        const QJsonDocument list = QJsonDocument::fromJson(users);
        if (!list.isArray())
            return refused(request, 400, QStringLiteral("Users must be a JSON list"));
        for (const auto &user : list.array()) {
            const QByteArray pem = certificate(user.toString());
            if (!pem.isEmpty())
                keys.insert(user.toString(), QString::fromLatin1(pem));
        }
    } else {
        const QByteArray pem = certificate(request.user);
        if (!pem.isEmpty())
            keys.insert(request.user, QString::fromLatin1(pem));
    }
    if (keys.isEmpty())
        return notFound(request, QStringLiteral("Could not find the public keys"));
    return OcsEnvelope::reply(request, QJsonObject{{QStringLiteral("public-keys"), keys}});
}

// Turns a certificate signing request into the user's stored certificate. An existing certificate
// is never replaced: it has to be removed with setCertificate before the user can send another
// request.
FakeResponse E2eeService::signRequest(const FakeRequest &request)
{
    if (!certificate(request.user).isEmpty())
        return refused(request, 409, QStringLiteral("A public key already exists for the user"));
    const QByteArray csr = formValue(request.body, "csr");
    BioPtr bio = memoryBio(csr);
    std::unique_ptr<X509_REQ, X509ReqFree> signingRequest(
        PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
    if (!signingRequest)
        return refused(request, 400, QStringLiteral("Not a certificate signing request"));
    // The key still belongs to the signing request, so it must not be freed here. Verifying the
    // request with it proves that the sender holds the matching private key.
    EVP_PKEY *publicKey = X509_REQ_get0_pubkey(signingRequest.get());
    if (!publicKey || X509_REQ_verify(signingRequest.get(), publicKey) != 1)
        return refused(request, 400, QStringLiteral("The request is not signed with its key"));
    // The request must be for the user who sends it.
    X509_NAME *subject = X509_REQ_get_subject_name(signingRequest.get());
    // Zeroing the buffer leaves an empty name if the request has no common name, so the comparison
    // below then works on an empty string.
    char commonName[256] = {};
    X509_NAME_get_text_by_NID(subject, NID_commonName, commonName, sizeof commonName);
    if (QString::fromUtf8(commonName) != request.user)
        return refused(request, 400, QStringLiteral("The request names another user"));

    // issueCertificate takes its key as PEM, so the key is written out once more.
    BioPtr keyBio = memoryBio();
    PEM_write_bio_PUBKEY(keyBio.get(), publicKey);
    const QByteArray issued = issueCertificate(request.user, readAll(keyBio.get()));
    if (issued.isEmpty())
        return refused(request, 500, QStringLiteral("Could not issue the certificate"));
    setCertificate(request.user, issued);
    return OcsEnvelope::reply(
        request, QJsonObject{{QStringLiteral("public-key"), QString::fromLatin1(issued)}});
}

// The key is stored and returned just as the client sent it, with no look at its content. As with
// certificates, a second one is refused until the first is removed.
FakeResponse E2eeService::storePrivateKey(const FakeRequest &request)
{
    if (!privateKey(request.user).isEmpty())
        return refused(request, 409, QStringLiteral("A private key already exists for the user"));
    const QByteArray key = formValue(request.body, "privateKey");
    if (key.isEmpty())
        return refused(request, 400, QStringLiteral("No private key given"));
    setPrivateKey(request.user, key);
    return OcsEnvelope::reply(
        request, QJsonObject{{QStringLiteral("private-key"), QString::fromLatin1(key)}});
}

// Takes the lock and hands out its token. The lock saves the counter and metadata as they were,
// for unlockFolder and expireLocksExcept to put back. With the counter at 4, a request carrying 5
// is accepted and makes it 5, while another 4 gets 403. A request without the header leaves the
// counter alone.
FakeResponse E2eeService::lockFolder(const FakeRequest &request, const QByteArray &fileId)
{
    if (_locks.count(fileId))
        return refused(request, 423, QStringLiteral("The folder is locked"));
    if (request.hasHeader("X-HX-E2EE-COUNTER")) {
        bool ok = false;
        const quint64 counter = request.header("X-HX-E2EE-COUNTER").toULongLong(&ok);
        // The counter only ever grows: an older one is a replayed or stale change.
        if (!ok || counter <= this->counter(fileId))
            return refused(request, 403, QStringLiteral("The counter is not above the last one"));
    }
    Lock lock;
    // Has to be read before the announced counter is stored, or a rollback would restore the new
    // value.
    lock.counterBefore = counter(fileId);
    if (request.hasHeader("X-HX-E2EE-COUNTER"))
        _counters[fileId] = request.header("X-HX-E2EE-COUNTER").toULongLong();
    lock.token = QUuid::createUuid().toRfc4122().toHex();
    lock.user = request.user;
    // If the folder has no metadata yet, metadataBefore stays empty, and an abort then removes
    // whatever was created under the lock.
    const auto it = _metadata.find(fileId);
    if (it != _metadata.end())
        lock.metadataBefore = std::make_pair(it->second.text, it->second.signature);
    _locks[fileId] = lock;
    return OcsEnvelope::reply(
        request, QJsonObject{{QStringLiteral("e2e-token"), QString::fromLatin1(lock.token)}});
}

// Drops the locks whose token isn't in the given set and returns their folder ids. Metadata
// changed under such a lock is kept, unlike with an abort.
QList<QByteArray> E2eeService::expireLocksExcept(const QSet<QByteArray> &known)
{
    QList<QByteArray> expired;
    for (auto it = _locks.begin(); it != _locks.end();) {
        if (known.contains(it->second.token)) {
            ++it;
            continue;
        }
        // A lock under which the metadata never changed announced a counter that no
        // metadata carries: the folder's counter goes back with it.
        const auto metadata = _metadata.find(it->first);
        // Both sides are optional, so a folder that had no metadata and still has none counts as
        // unchanged. If it was locked with 5 after 4, its counter returns to 4; had the metadata
        // changed, it would stay at 5.
        const auto now = metadata == _metadata.end()
            ? std::optional<std::pair<QByteArray, QByteArray>>()
            : std::make_pair(metadata->second.text, metadata->second.signature);
        if (now == it->second.metadataBefore)
            _counters[it->first] = it->second.counterBefore;
        expired.append(it->first);
        // erase returns the next entry, so the loop moves on without touching the removed one.
        it = _locks.erase(it);
    }
    return expired;
}

// Renews the ETag of the folder and of every folder above it up to the root, so a client comparing
// ETags from the top down finds the change.
void E2eeService::renewEtagsOf(ServerTree &tree, const QByteArray &fileId)
{
    QString path;
    bool found = false;
    for (const ServerItem *item : tree.descendants(QString())) {
        if (QByteArray::number(item->fileId) == fileId || item->id == fileId) {
            path = item->path;
            found = true;
            break;
        }
    }
    // The root's path is empty as well, so the flag is what tells it from an id that matched
    // nothing, for which no ETag is renewed.
    while (found) {
        tree.renewEtag(path);
        if (path.isEmpty())
            break;
        path = ServerTree::parentPath(path);
    }
}

// Releases the lock if the "e2e-token" header carries its token. With "abort=true" the metadata of
// the folder, and of nested folders changed under this lock, first returns to its saved state;
// without it the changes stand.
FakeResponse E2eeService::unlockFolder(const FakeRequest &request, const QByteArray &fileId,
                                       ServerTree &tree)
{
    const auto it = _locks.find(fileId);
    if (it == _locks.end())
        return notFound(request, QStringLiteral("The folder is not locked"));
    if (request.header("e2e-token") != it->second.token)
        return refused(request, 403, QStringLiteral("Wrong lock token"));
    if (QUrlQuery(request.url).queryItemValue(QStringLiteral("abort")) == QLatin1String("true")) {
        // An empty saved state means there was no metadata, so restoring removes it. The ETags are
        // renewed again because clients may already have seen the ones made by the undone change.
        const auto restore = [this, &tree](const QByteArray &id, const auto &before) {
            if (before)
                _metadata[id] = {before->first, before->second};
            else
                _metadata.erase(id);
            renewEtagsOf(tree, id);
        };
        restore(fileId, it->second.metadataBefore);
        // A change that never happened leaves the counter where it was.
        _counters[fileId] = it->second.counterBefore;
        for (const auto &nested : it->second.nestedBefore)
            restore(nested.first, nested.second);
    }
    // Erased only now, since the rollback above still reads the saved state through the iterator.
    _locks.erase(it);
    return OcsEnvelope::reply(request, QJsonArray());
}

// A folder can be addressed by its numeric file id or by its full id, and a lock is stored under
// whichever the client used. The result is the form that is a key of _locks, or empty if the
// folder isn't locked.
QByteArray E2eeService::lockedId(const ServerItem &folder) const
{
    for (const QByteArray &id : {QByteArray::number(folder.fileId), folder.id}) {
        if (_locks.count(id))
            return id;
    }
    return {};
}

// Finds the lock that the request's token opens for this folder, or null. Version 1 sends the
// token as a query parameter, except with DELETE; otherwise it is in the header. The pointer leads
// into _locks, so that metaData can record rollback state in the lock itself.
E2eeService::Lock *E2eeService::heldLock(const FakeRequest &request, const QByteArray &fileId,
                                         int version, const ServerTree &tree)
{
    const QByteArray token = version >= 2 || request.verb == "DELETE"
        ? request.header("e2e-token")
        : QUrlQuery(request.url).queryItemValue(QStringLiteral("e2e-token")).toUtf8();
    if (token.isEmpty())
        return nullptr;
    const auto held = [this, &token](const QByteArray &id) -> Lock * {
        const auto it = _locks.find(id);
        return it != _locks.end() && it->second.token == token ? &it->second : nullptr;
    };
    // A folder with a lock of its own accepts only that token; the token of a lock further up
    // doesn't help.
    if (_locks.count(fileId))
        return held(fileId);

    // A folder nested in a locked one: the token of the nearest lock above counts.
    QString path;
    for (const ServerItem *item : tree.descendants(QString())) {
        if (QByteArray::number(item->fileId) == fileId || item->id == fileId) {
            path = item->path;
            break;
        }
    }
    // For "a/b/c" this tries "a/b", then "a", then the root, and stops at the first locked folder
    // even if its token differs. An id not found in the tree leaves the path empty, so nothing is
    // tried.
    while (!path.isEmpty()) {
        path = ServerTree::parentPath(path);
        const ServerItem *above = tree.find(path);
        const QByteArray id = above ? lockedId(*above) : QByteArray();
        if (!id.isEmpty())
            return held(id);
    }
    return nullptr;
}

// Checks every path a request writes to and returns a 423 for the first one under a lock whose
// token the request doesn't carry. There is one token per request, so paths under two different
// locks can't both pass.
std::optional<FakeResponse> E2eeService::refuseUnlockedWrite(const FakeRequest &request,
                                                             const ServerTree &tree,
                                                             const QStringList &paths) const
{
    if (_locks.empty())
        return std::nullopt;
    const QByteArray token = request.header("e2e-token");
    for (const QString &written : paths) {
        // The written entry itself when it is a folder, and every folder above it.
        const ServerItem *item = tree.find(written);
        // A new file "a/b/new.bin" isn't in the tree yet, so the search starts at "a/b" and goes
        // on to "a" and the root.
        QString path = item && item->isDirectory ? written : ServerTree::parentPath(written);
        while (true) {
            const ServerItem *folder = tree.find(path);
            const QByteArray id = folder ? lockedId(*folder) : QByteArray();
            if (!id.isEmpty()) {
                if (token.isEmpty() || token != _locks.at(id).token)
                    return FakeResponse::davError(
                        423, QStringLiteral("Locked"),
                        QStringLiteral("The folder %1 is locked for its encryption").arg(path));
                // Only the nearest lock decides, as in heldLock; folders further up are not looked
                // at for this path.
                break;
            }
            if (path.isEmpty())
                break;
            path = ServerTree::parentPath(path);
        }
    }
    return std::nullopt;
}

// Reading needs no lock, but each change needs the token. POST creates and gets 409 if metadata
// exists, while PUT replaces and DELETE removes, both with 404 if there is none.
FakeResponse E2eeService::metaData(const FakeRequest &request, const QByteArray &fileId,
                                   int version, ServerTree &tree)
{
    const auto it = _metadata.find(fileId);
    if (request.verb == "GET") {
        if (it == _metadata.end())
            return notFound(request, QStringLiteral("Could not find metadata for the folder"));
        FakeResponse response = OcsEnvelope::reply(
            request,
            QJsonObject{{QStringLiteral("meta-data"), QString::fromUtf8(it->second.text)}});
        if (!it->second.signature.isEmpty())
            response.setHeader("X-HX-E2EE-SIGNATURE", it->second.signature);
        return response;
    }
    if (request.verb != "POST" && request.verb != "PUT" && request.verb != "DELETE")
        return refused(request, 405, QStringLiteral("Method not allowed"));
    Lock *lock = heldLock(request, fileId, version, tree);
    if (!lock)
        return refused(request, 403, QStringLiteral("The folder is not locked with this token"));
    // What changes under the lock of a folder above can be rolled back with that lock.
    if (!_locks.count(fileId) && !lock->nestedBefore.count(fileId)) {
        // Saved only at the first change, so several changes under one lock still roll back to the
        // state before them all. An empty value records that there was no metadata. A folder with
        // its own lock is skipped, because lockFolder has already saved its state.
        lock->nestedBefore[fileId] = it == _metadata.end()
            ? std::nullopt
            : std::optional(std::make_pair(it->second.text, it->second.signature));
    }
    if (request.verb == "DELETE") {
        if (it == _metadata.end())
            return notFound(request, QStringLiteral("Could not find metadata for the folder"));
        _metadata.erase(it);
        renewEtagsOf(tree, fileId);
        return OcsEnvelope::reply(request, QJsonArray());
    }
    if (request.verb == "POST" && it != _metadata.end())
        return refused(request, 409, QStringLiteral("Metadata already exists"));
    if (request.verb == "PUT" && it == _metadata.end())
        return notFound(request, QStringLiteral("Could not find metadata for the folder"));
    const QByteArray text = formValue(request.body, "metaData");
    if (text.isEmpty())
        return refused(request, 400, QStringLiteral("No metadata given"));
    // Version 1 metadata is stored without a signature, even over a version 2 entry, and a later
    // GET then sends no signature header.
    _metadata[fileId] = {text, version >= 2 ? request.header("X-HX-E2EE-SIGNATURE") : QByteArray()};
    renewEtagsOf(tree, fileId);
    return OcsEnvelope::reply(request,
                              QJsonObject{{QStringLiteral("meta-data"), QString::fromUtf8(text)}});
}

// PUT marks the folder as encrypted and DELETE clears the mark, in the tree of the requesting
// user. The id may be in either form, and no lock is needed.
FakeResponse E2eeService::encryptionFlag(const FakeRequest &request, const QByteArray &fileId,
                                         const std::function<ServerTree &(const QString &)> &tree)
{
    if (request.verb != "PUT" && request.verb != "DELETE")
        return refused(request, 405, QStringLiteral("Method not allowed"));
    ServerTree &files = tree(request.user);
    for (const ServerItem *item : files.descendants(QString())) {
        if (QByteArray::number(item->fileId) != fileId && item->id != fileId)
            continue;
        if (!item->isDirectory)
            return refused(request, 400, QStringLiteral("Only folders can be encrypted"));
        // The listing yields const items, so the folder is looked up again by its path to get one
        // that can be changed.
        files.find(item->path)->encrypted = request.verb == "PUT";
        return OcsEnvelope::reply(request, QJsonArray());
    }
    return notFound(request, QStringLiteral("Could not find the folder"));
}

} // namespace FakeServer
