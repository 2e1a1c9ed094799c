#pragma once

#include "account/account.h"
#include "fakeserverhandler.h"
#include "loopbackaccount.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>

// An account with its own end-to-end encryption identity on the test server over loopback
// HTTP, a second user of the server with a key and certificate of its own, and the documents
// of Python's cryptography package (test/data/e2ee/metadatadocuments.py), so that the client's
// metadata is read from and checked by a writer and a reader that are not the client's.
class E2eeMetadataFixture
{
public:
    E2eeMetadataFixture();
    ~E2eeMetadataFixture();

    // Creates and registers the identity (and the second user's key); false on failure.
    bool setUp();

    FakeServer::FakeServerHandler &handler() { return _server->handler(); }
    FakeServer::E2eeService &e2ee() { return handler().e2ee(); }
    ZAV::AccountPtr account() const { return _server->account(); }
    QString user() const { return account()->davUser(); }

    // Announces the encryption app of this API version and hands it to the account.
    void setApiVersion(const QString &apiVersion);

    // The account's own identity as PEM texts, and its mnemonic.
    QString ownCertificate() const;
    QString ownPublicKey() const;
    QString ownPrivateKey() const;
    QString mnemonic() const;

    // Another user of the server: "bob", with a certificate the server issued.
    struct OtherUser
    {
        QString userId;
        QString privateKey;
        QString publicKey;
        QString certificate;
    };
    const OtherUser &bob() const { return _bob; }
    // A user whose certificate the server issued but who is listed nowhere.
    const OtherUser &mallory() const { return _mallory; }

    // A key pair and a certificate issued by the server for the user id.
    OtherUser makeUser(const QString &userId);
    // A key pair and a certificate for the user id that its key signed itself, as somebody
    // without the server's key makes one.
    static OtherUser makeSelfSignedUser(const QString &userId);

    // The user entry of a document for the user, its metadata key wrapped for publicKey.
    static QJsonObject userEntry(const QString &userId, const QString &certificate,
                                 const QString &publicKey);
    QJsonObject ownUserEntry() const;
    static QJsonObject signer(const OtherUser &user);
    QJsonObject ownSigner() const;

    // Runs one job of the Python script; the result, empty with the error in *error.
    static QJsonObject runDocuments(const QJsonObject &job, QString *error);
    // The same, the script's complaint logged as a warning.
    static QJsonObject documents(const QJsonObject &job);

    // Whether openssl accepts the base64 signature as a detached CMS signature of the content
    // made with the certificate's key; openssl's complaint in *error otherwise.
    static bool opensslVerifies(const QByteArray &signature, const QByteArray &content,
                                const QString &certificate, QString *error);

    // The server's reply for a document, as the metadata object is given it.
    static QByteArray replyFor(const QByteArray &document);

    // The folders' files on the server: a folder below the user's root, its numeric file id.
    QByteArray makeFolder(const QString &path, bool encrypted = true);

private:
    std::unique_ptr<LoopbackAccount> _server;
    OtherUser _bob;
    OtherUser _mallory;
};

// The hex SHA-256 of a metadata key: its checksum in version 2.0 documents.
QString keyChecksum(const QByteArray &key);
