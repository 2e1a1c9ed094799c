#pragma once

#include "folderfixture.h"
#include "testutils.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ZAV {
class Folder;
class FolderMan;
class SocketApi;
} // namespace ZAV

// A peer of a local socket as a shell extension is one: it connects, writes bytes and reads
// the lines the program sends.
class LineClient : public QObject
{
    Q_OBJECT

public:
    explicit LineClient(const QString &serverPath);

    bool isConnected() const { return _socket.state() == QLocalSocket::ConnectedState; }
    // The bytes as given: the tests write broken and partial lines too.
    void write(const QByteArray &bytes);
    // One line with its line feed.
    void send(const QString &line) { write(line.toUtf8() + '\n'); }

    // Waits until a line that the predicate accepts has arrived; false after the timeout.
    bool waitForLine(const std::function<bool(const QString &)> &accept, int timeoutMs = 10000);
    bool waitForLineStartingWith(const QString &prefix, int timeoutMs = 10000);
    // Sends the line and returns what arrived up to the line that begins with endPrefix
    // (included); the lines received before, and the folder pushes (REGISTER_PATH,
    // UNREGISTER_PATH, UPDATE_VIEW) among them, are dropped.
    QStringList request(const QString &line, const QString &endPrefix, int timeoutMs = 10000);
    // Waits until the program has handled every line sent before, the work they queued for
    // its event loop included (modal questions answered by then): it answers lines in order,
    // and its answer to a version line sent after them has come. That answer is not kept.
    bool waitUntilHandled(int timeoutMs = TestUtils::roundTripWaitMs());
    // The lines received, without their line feeds; take empties the list.
    QStringList lines() const { return _lines; }
    QStringList takeLines();
    // Lets the event loop run for a while, collecting what arrives.
    void collectFor(int milliseconds);
    bool waitForDisconnected(int timeoutMs = 10000);

    QLocalSocket &socket() { return _socket; }

private:
    void readLines();

    QLocalSocket _socket;
    QByteArray _buffer;
    QStringList _lines;
};

// A folder manager with folders of one account of the test server in process, as the
// program runs them: the manager makes the socket of the shell extensions, and the tests
// reach it as a peer does.
class SocketApiFixture
{
public:
    SocketApiFixture();
    ~SocketApiFixture();

    FolderFixture &folders() { return _folders; }
    FakeServer::FakeServerHandler &handler() { return _folders.handler(); }
    FakeServer::ServerTree &remote() { return _folders.remote(); }
    ZAV::FolderMan &folderMan() { return *_folderMan; }
    ZAV::SocketApi &socketApi();
    QString socketPath() const;

    // A folder of the local folder `name` for the server path, added as the manager adds
    // one; with sync true it has run once (the account connected first).
    ZAV::Folder *addFolder(const QString &alias, const QString &name,
                           const QString &remotePath = QStringLiteral("/"), bool sync = true,
                           ZAV::Vfs::Mode mode = ZAV::Vfs::Off);
    // One run of the folder through the manager's queue, to its end; then the manager is idle.
    bool sync(ZAV::Folder *folder);
    // Gives the connected account its end-to-end keys as a user's first set-up makes them
    // (made, signed by the server and stored there); the server must offer encryption. False
    // when the account ends up without them.
    bool setUpEncryption();
    // The local path of a file of the folder, "/" separators.
    static QString pathOf(ZAV::Folder *folder, const QString &relative);

private:
    FolderFixture _folders;
    std::unique_ptr<ZAV::FolderMan> _folderMan;
};
