#pragma once

#include "e2eeservice.h"
#include "syncenginefixture.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// Whole engine runs over end-to-end encrypted folders against the test server in process: an
// account with its own identity (made and registered as a user's first start makes it), one
// or two clients of it, and an independent look at what the server holds: Python's
// cryptography decrypts the server's files with the account's private key, and the names and
// contents the server sees are checked for anything in clear.
class E2eeSyncFixture
{
public:
    // apiVersion: the encryption app's version the server announces ("2.0", "1.2").
    explicit E2eeSyncFixture(const QString &apiVersion = QStringLiteral("2.0"));
    ~E2eeSyncFixture();

    // Creates and registers the identity; false on failure.
    bool setUp();

    SyncEngineFixture &client() { return *_client; }
    // Another client of the same account and server, a second computer of the user.
    SyncEngineFixture &secondClient();
    FakeServer::FakeServerHandler &handler() { return _client->handler(); }
    FakeServer::E2eeService &e2ee() { return handler().e2ee(); }
    ZAV::AccountPtr account() const { return _client->account(); }

    // A new empty top-level folder, made by a run of the first client and then encrypted as
    // a user encrypts a folder.
    bool makeEncryptedFolder(const QString &path);

    // The clear tree below the top-level encrypted folder, as Python reads it from what the
    // server holds: clear paths relative to the folder (folders end with "/") with their
    // content. Entries that no metadata names go to *unnamed (server paths). Empty with
    // *error set when the server's state cannot be read.
    QMap<QString, QByteArray> serverClearTree(const QString &topLevel, QString *error,
                                              QStringList *unnamed = nullptr) const
    {
        return serverClearTree(_client->handler(), account(), topLevel, error, unnamed);
    }
    // The same for any server and account with keys.
    static QMap<QString, QByteArray> serverClearTree(FakeServer::FakeServerHandler &handler,
                                                     const ZAV::AccountPtr &account,
                                                     const QString &topLevel, QString *error,
                                                     QStringList *unnamed = nullptr);
    // The same of a client's local folder (conflict copies included).
    static QMap<QString, QByteArray> localTree(const SyncEngineFixture &client,
                                               const QString &topLevel);
    // Whatever the server has seen in clear below the folder: names that are not encrypted
    // ones, stored files and request bodies that hold one of the clear contents, request
    // paths with a clear name.
    QStringList plainLeaks(const QString &topLevel, const QMap<QString, QByteArray> &clear) const
    {
        return plainLeaks(_client->handler(), topLevel, clear);
    }
    static QStringList plainLeaks(FakeServer::FakeServerHandler &handler, const QString &topLevel,
                                  const QMap<QString, QByteArray> &clear);
    // The same of any local folder.
    static QMap<QString, QByteArray> localTree(const QString &folder);
    // Encrypted copies of uploads left in the private temporary folder, and temporary files
    // of downloads left in the clients' folders.
    QStringList temporaryLeftovers() const;
    // The folders the server still holds a lock of.
    QStringList lockedFolders() const;

private:
    std::unique_ptr<SyncEngineFixture> _client;
    std::unique_ptr<SyncEngineFixture> _secondClient;
};
