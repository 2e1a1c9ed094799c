#pragma once

#include "fakeresponse.h"

#include <QJsonObject>
#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace FakeServer {

class ServerTree;
struct ServerItem;

// The server's end-to-end encryption app below "/ocs/v2.php/apps/end_to_end_encryption/api/"
// (v1 and v2): each user's certificate, issued by signing the user's request with the server's
// own CA key (the "server key"), the encrypted copy of the private key, other users'
// certificates, folder locks with their token and counter, folder metadata with its signature,
// and the encryption flag of folders. Errors, silence and dropped connections come from the
// handler's fault injection.
class E2eeService
{
public:
    struct Lock
    {
        QByteArray token;
        QString user;
        // The metadata as it was when the lock was taken: an unlock with abort=true goes back
        // to it.
        std::optional<std::pair<QByteArray, QByteArray>> metadataBefore;
        // The folder's counter before the lock announced its new one.
        quint64 counterBefore = 0;
        // The same for the folders below whose metadata changed under this lock's token
        // (by file id); nothing when a folder had none.
        std::map<QByteArray, std::optional<std::pair<QByteArray, QByteArray>>> nestedBefore;
    };

    E2eeService();
    ~E2eeService();

    // The decoded value of one field of a form body, as the app reads its requests.
    static QByteArray formValue(const QByteArray &body, const QByteArray &name);

    // The capabilities that announce the app, for FakeServerHandler::mergeCapabilities.
    static QJsonObject capabilities(const QString &apiVersion);

    // The answer for an OCS endpoint (the path after "/ocs/v2.php"); nothing when it is not
    // one of this app's. tree gives a user's files, for the encryption flag.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint,
                                        const std::function<ServerTree &(const QString &)> &tree);

    // The server's key pair: made on first use; renewing it makes every certificate issued
    // so far fail the check against the server key.
    QByteArray serverPublicKeyPem();
    QByteArray serverCaCertificatePem();
    void renewServerKey();

    // Issues a certificate for the public key (PEM) with the user as subject, signed with the
    // server key; empty when the key is not one.
    QByteArray issueCertificate(const QString &userId, const QByteArray &publicKeyPem);

    // What the server keeps per user; an empty value removes it.
    QByteArray certificate(const QString &userId) const;
    void setCertificate(const QString &userId, const QByteArray &pem);
    QByteArray privateKey(const QString &userId) const;
    void setPrivateKey(const QString &userId, const QByteArray &encryptedKey);

    // WebDAV writes below a folder that is locked for its metadata need the lock's token in
    // the header "e2e-token"; the refusal when it is missing or another one. paths are the
    // written paths (relative to the user's files root), a move's target included.
    std::optional<FakeResponse> refuseUnlockedWrite(const FakeRequest &request,
                                                    const ServerTree &tree,
                                                    const QStringList &paths) const;

    // Per folder (by file id).
    std::optional<Lock> lock(const QByteArray &fileId) const;
    // Lets every lock whose token is not among `known` run out, as a server does after a
    // while with a lock whose holder never came back (its answer lost, say): the folder keeps
    // what was written under it, and its counter when nothing was. The ids of the folders.
    QList<QByteArray> expireLocksExcept(const QSet<QByteArray> &known);
    quint64 counter(const QByteArray &fileId) const;
    QByteArray metadata(const QByteArray &fileId) const;
    QByteArray metadataSignature(const QByteArray &fileId) const;
    void setMetadata(const QByteArray &fileId, const QByteArray &metadata,
                     const QByteArray &signature = {});
    // A folder whose metadata changed gets a new ETag, and so does every folder above it, as
    // a real server's do: clients then read the metadata again. The app's own requests do it;
    // a test that sets metadata itself calls it.
    static void renewEtagsOf(ServerTree &tree, const QByteArray &fileId);

private:
    struct ServerKey;
    struct Metadata
    {
        QByteArray text;
        QByteArray signature;
    };

    ServerKey &serverKey();
    FakeResponse publicKeys(const FakeRequest &request);
    FakeResponse signRequest(const FakeRequest &request);
    FakeResponse storePrivateKey(const FakeRequest &request);
    FakeResponse lockFolder(const FakeRequest &request, const QByteArray &fileId);
    FakeResponse unlockFolder(const FakeRequest &request, const QByteArray &fileId,
                              ServerTree &tree);
    FakeResponse metaData(const FakeRequest &request, const QByteArray &fileId, int version,
                          ServerTree &tree);
    FakeResponse encryptionFlag(const FakeRequest &request, const QByteArray &fileId,
                                const std::function<ServerTree &(const QString &)> &tree);
    // The lock whose token the request carries, as its API version sends it, when it is held
    // on the folder or on a folder above it (a top-level folder's token covers the folders
    // nested in it); null otherwise.
    Lock *heldLock(const FakeRequest &request, const QByteArray &fileId, int version,
                   const ServerTree &tree);
    // The file id under which the folder is locked; empty when it is not.
    QByteArray lockedId(const ServerItem &folder) const;

    std::unique_ptr<ServerKey> _serverKey;
    quint64 _lastSerial = 0;
    std::map<QString, QByteArray> _certificates;
    std::map<QString, QByteArray> _privateKeys;
    std::map<QByteArray, Lock> _locks;
    std::map<QByteArray, quint64> _counters;
    std::map<QByteArray, Metadata> _metadata;
};

} // namespace FakeServer
