// The server of the shell extensions' line protocol: connections, the reading and dispatch of
// lines, and the messages pushed to every connection.
#include "socketapi/socketapi.h"

#include "asserts.h"
#include "base/guiutility.h"
#include "engine/syncfilestatustracker.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "localsocketguard.h"
#include "socketapi/socketapijob.h"
#include "socketapi/socketapijobv2.h"
#include "socketapi/socketlistener.h"
#include "utilitysystem.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace ZAV {

// The QtInfoMsg threshold keeps the qCDebug lines, such as the text of each received line, out of
// the log unless a logging rule turns them on.
Q_LOGGING_CATEGORY(lcSocketApi, "brennicdrive.gui.socketapi", QtInfoMsg)

namespace {

const char versionLine[] = "VERSION:3.0.0stable:1.1";

// Where lines of a connection that is not (or no longer) known go: nowhere.
QSharedPointer<SocketListener> orphanListener()
{
    // Made on first use and shared, with no socket behind it, so that slotReadSocket can call the
    // same methods whether or not the connection is known.
    static const QSharedPointer<SocketListener> listener(new SocketListener(nullptr));
    return listener;
}

} // namespace

// A failure to listen is only logged: the object lives on, isListening tells the outcome, and the
// pushes then run over an empty listener map.
SocketApi::SocketApi(QObject *parent)
    : QObject(parent)
    , _trustedPeerUid(::geteuid())
{
    // Registered under the same spellings that processLine puts into its method signatures, so
    // that the argument types of the handlers are known to the meta-object system by name.
    qRegisterMetaType<SocketListener *>("SocketListener*");
    qRegisterMetaType<QSharedPointer<SocketApiJob>>("QSharedPointer<SocketApiJob>");
    qRegisterMetaType<QSharedPointer<SocketApiJobV2>>("QSharedPointer<SocketApiJobV2>");

    // Owner-only in the user's private runtime folder; a socket left by a crashed process
    // is replaced.
    if (Platform::LocalSocketGuard::listen(_localServer, serverName())) {
        qCInfo(lcSocketApi) << "server started, listening at " << _localServer.fullServerName();
    } else {
        qCWarning(lcSocketApi) << "can't start server" << serverName()
                               << _localServer.errorString();
    }

    connect(&_localServer, &QLocalServer::newConnection, this, &SocketApi::slotNewConnection);
    if (FolderMan *folderMan = FolderMan::instance())
        connect(folderMan, &FolderMan::folderSyncStateChange, this,
                &SocketApi::slotUpdateFolderView);
}

SocketApi::~SocketApi()
{
    qCDebug(lcSocketApi) << "dtor";
    _localServer.close();
    // The connections go with the server, after the listeners; none of them, also one that
    // was lost and waits for its deletion, may reach back into a half-destroyed object.
    const auto sockets = _localServer.findChildren<QLocalSocket *>();
    // The server's children include sockets that onLostConnection has already taken out of
    // _listeners, which the loop over the map alone would miss.
    for (QLocalSocket *socket : sockets)
        disconnect(socket, nullptr, this, nullptr);
    for (auto it = _listeners.cbegin(); it != _listeners.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    _listeners.clear();
}

QString SocketApi::serverName()
{
    return QStringLiteral("Tavrel-") + Utility::getCurrentUserName();
}

QString SocketApi::serverPath()
{
    return Platform::LocalSocketGuard::socketPath(serverName());
}

// ---- connections

void SocketApi::slotNewConnection()
{
    QLocalSocket *socket = _localServer.nextPendingConnection();
    if (!socket)
        return;
    // Checked before a signal is connected or a listener exists, so that a refused peer has no
    // line read and is told no folder path. abort() then drops the connection without waiting for
    // anything to be written.
    if (!Platform::LocalSocketGuard::isTrustedPeer(*socket, _trustedPeerUid)) {
        qCWarning(lcSocketApi) << "Refused a connection from a process of another user";
        socket->abort();
        socket->deleteLater();
        return;
    }
    qCInfo(lcSocketApi) << "New connection" << socket;
    // Bounds what a peer can make the program hold before a line is complete.
    socket->setReadBufferSize(maxLineLength + 1);
    connect(socket, &QIODevice::readyRead, this, &SocketApi::slotReadSocket);
    connect(socket, &QLocalSocket::disconnected, this, &SocketApi::onLostConnection);
    connect(socket, &QObject::destroyed, this, &SocketApi::slotSocketDestroyed);
    ASSERT(socket->readAll().isEmpty());

    auto listener = QSharedPointer<SocketListener>::create(socket);
    // From here the map shares ownership of the listener, while the socket pointer is just the
    // key. The socket itself is a child of the server until onLostConnection schedules its
    // deletion.
    _listeners.insert(socket, listener);

    if (FolderMan *folderMan = FolderMan::instance()) {
        // A new peer learns the folders that exist now; those added later reach it through
        // slotRegisterPath. _registeredFolders is not consulted here, since it records announced
        // aliases and not what a single peer has been told.
        for (Folder *folder : folderMan->map()) {
            if (!folder->canSync())
                continue;
            const QString message = registerPathMessage(folderRoot(folder));
            qCInfo(lcSocketApi) << "Trying to send SocketAPI Register Path Message -->" << message
                                << "to" << socket;
            listener->sendMessage(message);
        }
    }
}

void SocketApi::onLostConnection()
{
    auto *socket = qobject_cast<QIODevice *>(sender());
    if (!socket)
        return;
    qCInfo(lcSocketApi) << "Lost connection " << socket;
    // Deleted later because this slot runs from the socket's own signal. Removing the map entry
    // drops just one reference to the listener: a running slotReadSocket or a waiting ENCRYPT call
    // may still hold another.
    socket->deleteLater();
    _listeners.remove(socket);
}

// Catches a socket that is destroyed while still in the map. At that point the object is no more
// than a QObject, so a cast down to QIODevice would fail; the keys are therefore compared as
// QObject pointers and never used to reach the socket.
void SocketApi::slotSocketDestroyed(QObject *object)
{
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        if (static_cast<QObject *>(it.key()) == object)
            it = _listeners.erase(it);
        else
            ++it;
    }
}

// ---- lines

void SocketApi::slotReadSocket()
{
    auto *socket = qobject_cast<QIODevice *>(sender());
    if (!socket)
        return;
    // The shared pointer is copied out of the map, so the listener outlives the loop below even if
    // a handler's event loop runs onLostConnection and removes the entry.
    const QSharedPointer<SocketListener> listener = _listeners.value(socket, orphanListener());
    // A handler may open a dialog, whose event loop may see the connection go.
    const QPointer<QIODevice> alive(socket);

    while (alive && socket->canReadLine()) {
        const QByteArray raw = socket->readLine(maxLineLength + 2);
        // The limit counts bytes before trimming and decoding, without the newline: a line of
        // 1048576 bytes passes, one of 1048577 does not. A result without a newline means that the
        // read stopped in the middle of a line.
        if (!raw.endsWith('\n') || raw.size() - 1 > maxLineLength) {
            qCWarning(lcSocketApi) << "Line too long from" << socket << ", closing the connection";
            listener->reportError(QStringLiteral("line too long"));
            // disconnectFromServer lets data that is waiting to be written go out first, which
            // abort() would throw away together with the error message.
            if (auto *local = qobject_cast<QLocalSocket *>(socket))
                local->disconnectFromServer();
            else
                socket->close();
            return;
        }
        // Trimming also removes the carriage return of a "\r\n" ending. Normalising to form C
        // turns a letter followed by a combining accent, such as "e" and U+0301, into the single
        // character U+00E9, so that both spellings of a name compare equal.
        const QString line
            = QString::fromUtf8(raw.trimmed()).normalized(QString::NormalizationForm_C);
        qCDebug(lcSocketApi) << "Received SocketAPI message <--" << line << "from" << socket;
        processLine(listener, line);
    }
    // No complete line, and no room for one: the peer sends more than a line may hold.
    if (alive && !socket->canReadLine() && socket->bytesAvailable() > maxLineLength) {
        // The read buffer takes 1048577 bytes, just the longest line and its newline. Once it is
        // full without a newline no more can arrive and canReadLine would stay false, so the
        // connection would hang if it were not ended here.
        qCWarning(lcSocketApi) << "Line too long from" << socket << ", closing the connection";
        listener->reportError(QStringLiteral("line too long"));
        if (auto *local = qobject_cast<QLocalSocket *>(socket))
            local->disconnectFromServer();
    }
}

// Turns a line into a call of the handler with the matching name. Only the first colon separates,
// so a path may contain more of them: "share:/a/b:c" gives the command "SHARE" and the argument
// "/a/b:c". A line without a colon is all command, with a null argument.
void SocketApi::processLine(const QSharedPointer<SocketListener> &listener, const QString &line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const QByteArray command = (colon < 0 ? line : line.left(colon)).toUtf8().toUpper();
    const QString argument = colon < 0 ? QString() : line.mid(colon + 1);

    const bool isAsync = command.startsWith("ASYNC_");
    const bool isV2 = command.startsWith("V2/");
    QByteArray method = "command_";
    // The text must equal moc's normalised signature, in which "const QString &" is written
    // "QString". "V2/LIST_ACCOUNTS" loses its first three characters and becomes
    // "command_V2_LIST_ACCOUNTS(QSharedPointer<SocketApiJobV2>)". A handler declared with other
    // parameters is not found, even if its name matches.
    if (isAsync)
        method += command + "(QSharedPointer<SocketApiJob>)";
    else if (isV2)
        method += "V2_" + command.mid(3) + "(QSharedPointer<SocketApiJobV2>)";
    else
        method += command + "(QString,SocketListener*)";

    const int index = staticMetaObject.indexOfMethod(method.constData());
    if (index < 0) {
        listener->reportError(
            QStringLiteral("Function %1 not found").arg(QString::fromUtf8(method)));
        qCCritical(lcSocketApi) << "ASSERT: \"out != -1\"";
    }
    // An unknown command does not end here. The two job forms go on with an invalid handler, so
    // that their run functions can also answer through the job; the plain form stops at the
    // isValid check.
    const QMetaMethod handler = index >= 0 ? staticMetaObject.method(index) : QMetaMethod();

    if (isAsync) {
        runAsyncCommand(listener, handler, command, argument);
        return;
    }
    if (isV2) {
        runV2Command(listener, handler, command, argument);
        return;
    }

    if (!handler.isValid())
        return;
    // encryptFolder may run a message box, whose event loop must not start inside the reading of a
    // connection. The prefix test covers every command that begins with "ENCRYPT".
    if (command.startsWith("ENCRYPT")) {
        // Run later with the listener held, so that it cannot be gone by then.
        QTimer::singleShot(0, this, [this, handler, argument, listener] {
            handler.invoke(this, Qt::DirectConnection, Q_ARG(QString, argument),
                           Q_ARG(SocketListener *, listener.data()));
        });
        return;
    }
    // Runs at once, inside slotReadSocket's loop, so plain commands are answered in the order of
    // their lines. The raw listener pointer is good for the length of the call because the caller
    // holds the shared one.
    handler.invoke(this, Qt::DirectConnection, Q_ARG(QString, argument),
                   Q_ARG(SocketListener *, listener.data()));
}

// "ASYNC_<command>:<id>|<JSON>": the handler answers through the job, later.
void SocketApi::runAsyncCommand(const QSharedPointer<SocketListener> &listener,
                                const QMetaMethod &handler, const QByteArray &command,
                                const QString &argument)
{
    // The argument must contain exactly one "|": "7|{}" gives the id "7" and an empty object,
    // while a second "|", also one inside the JSON, makes three parts and is refused.
    const QStringList parts = argument.split(QLatin1Char('|'));
    if (parts.size() != 2) {
        // The lines after it are still read: a malformed line must not hold up the next.
        listener->reportError(QStringLiteral("argument count is wrong"));
        return;
    }
    // Text that does not parse gives an empty object here and no error, unlike in runV2Command, so
    // a handler sees it as missing arguments.
    const QJsonObject arguments = QJsonDocument::fromJson(parts.at(1).toUtf8()).object();
    // With deleteLater as the deleter, the last reference may be dropped inside one of the job's
    // own slots: the object goes only when control is back in the event loop.
    auto job = QSharedPointer<SocketApiJob>(new SocketApiJob(parts.at(0), listener, arguments),
                                            &QObject::deleteLater);
    if (handler.isValid()) {
        // The lambda's copy keeps the job alive until the handler has run. Lines already buffered
        // behind this one are processed first, so answers may come in another order than the
        // requests, and the id tells them apart.
        QTimer::singleShot(0, this, [this, handler, job] {
            handler.invoke(this, Qt::DirectConnection, Q_ARG(QSharedPointer<SocketApiJob>, job));
        });
    } else {
        qCWarning(lcSocketApi) << "The command is not supported by this version of the client:"
                               << command << "with argument:" << argument;
        job->sendReject(QStringLiteral("command not found"));
    }
}

// "V2/<command>:<JSON>": the handler answers through the job, later.
void SocketApi::runV2Command(const QSharedPointer<SocketListener> &listener,
                             const QMetaMethod &handler, const QByteArray &command,
                             const QString &argument)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(argument.toUtf8(), &error);
    // An empty argument is a parse error as well, so a command without parameters still has to
    // send "{}". Valid JSON that is not an object, such as "[]", passes and reaches the job as an
    // empty object.
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcSocketApi) << "Invalid json" << argument << error.errorString();
        listener->reportError(error.errorString());
        return;
    }
    auto job = QSharedPointer<SocketApiJobV2>(new SocketApiJobV2(listener, command, json.object()),
                                              &QObject::deleteLater);
    if (handler.isValid()) {
        QTimer::singleShot(0, this, [this, handler, job] {
            handler.invoke(this, Qt::DirectConnection, Q_ARG(QSharedPointer<SocketApiJobV2>, job));
        });
    } else {
        qCWarning(lcSocketApi) << "The command is not supported by this version of the client:"
                               << command << "with argument:" << argument;
        job->fail(QStringLiteral("command not found"));
    }
}

// ---- pushes

void SocketApi::sendToAllListeners(const QString &message, bool waitForWrite) const
{
    // A wait for the write may see a connection go, which takes it out of the map.
    const auto listeners = _listeners;
    // The copied map shares ownership of the listeners, so one whose connection goes during the
    // loop is still a valid object when its turn comes.
    for (const auto &listener : listeners)
        listener->sendMessage(message, waitForWrite);
}

// Joins verb, status and path with colons and leaves out the empty ones: "STATUS", "/a/b" and "OK"
// give "STATUS:OK:/a/b". The path comes last because it may contain colons itself.
QString SocketApi::composeMessage(const QString &verb, const QString &path, const QString &status)
{
    QString message = verb;
    if (!status.isEmpty())
        message += QLatin1Char(':') + status;
    if (!path.isEmpty())
        message += QLatin1Char(':') + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return message;
}

QString SocketApi::registerPathMessage(const QString &path)
{
    return QStringLiteral("REGISTER_PATH:")
        + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString SocketApi::folderRoot(const Folder *folder)
{
    QString root = folder->path();
    // Relies on Folder::path() ending in "/": "/home/ann/Cloud/" becomes "/home/ann/Cloud".
    // Without that ending the last letter of the name would be cut off.
    root.chop(1);
    return root;
}

void SocketApi::broadcastStatusPushMessage(const QString &systemPath, SyncFileStatus fileStatus)
{
    const QString message
        = composeMessage(QStringLiteral("STATUS"), systemPath, fileStatus.toSocketAPIString());
    // The hash is computed once for the path, and each listener's mayHaveDirectory decides whether
    // the message is sent to it. This keeps status changes from peers they do not concern, unlike
    // sendToAllListeners.
    const size_t hash = SocketListener::directoryHash(systemPath);
    for (const auto &listener : std::as_const(_listeners)) {
        if (listener->mayHaveDirectory(hash))
            listener->sendMessage(message);
    }
}

void SocketApi::slotRegisterPath(const QString &alias)
{
    if (_registeredFolders.contains(alias))
        return;
    FolderMan *folderMan = FolderMan::instance();
    if (Folder *folder = folderMan ? folderMan->folder(alias) : nullptr) {
        const QString message = registerPathMessage(folderRoot(folder));
        for (const auto &listener : std::as_const(_listeners)) {
            qCInfo(lcSocketApi) << "Trying to send SocketAPI Register Path Message -->" << message
                                << "to" << listener->socket();
            listener->sendMessage(message);
        }
    }
    // Remembered even when no peer is connected: one that connects later gets its paths from
    // slotNewConnection. A repeated call for the same alias sends nothing until slotUnregisterPath
    // has removed it.
    _registeredFolders.insert(alias);
}

void SocketApi::slotUnregisterPath(const QString &alias)
{
    if (!_registeredFolders.contains(alias))
        return;
    FolderMan *folderMan = FolderMan::instance();
    // The path comes from the folder object, so this has to be called while the folder manager
    // still knows the alias; afterwards the alias is forgotten but no peer is told. The send waits
    // for the write.
    if (Folder *folder = folderMan ? folderMan->folder(alias) : nullptr)
        sendToAllListeners(composeMessage(QStringLiteral("UNREGISTER_PATH"), folderRoot(folder)),
                           true);
    _registeredFolders.remove(alias);
}

void SocketApi::slotUpdateFolderView(Folder *folder)
{
    if (_listeners.isEmpty() || !folder)
        return;
    const SyncResult::Status status = folder->syncResult().status();
    // Only the listed states lead to a refresh; the others, such as a run in progress, are just
    // logged, so the file manager does not redraw its views for them.
    switch (status) {
    case SyncResult::SyncPrepare:
    case SyncResult::Success:
    case SyncResult::Paused:
    case SyncResult::Problem:
    case SyncResult::Error:
    case SyncResult::SetupError: {
        const QString root = folderRoot(folder);
        // The empty relative path stands for the folder's root. Its new status goes out before
        // UPDATE_VIEW, so a peer that refreshes its view already has it. STATUS is filtered per
        // listener, UPDATE_VIEW goes to all.
        broadcastStatusPushMessage(
            root, folder->syncEngine().syncFileStatusTracker().fileStatus(QString()));
        sendToAllListeners(composeMessage(QStringLiteral("UPDATE_VIEW"), root));
        break;
    }
    default:
        qCDebug(lcSocketApi) << "Not sending UPDATE_VIEW for" << folder->alias()
                             << "because status() is" << status;
    }
}

// ---- plain answers and the link callbacks

void SocketApi::command_VERSION(const QString &, SocketListener *listener)
{
    listener->sendMessage(QLatin1String(versionLine));
}

// Like the two functions after it, static and with the signature of fetchPrivateLinkUrlHelper's
// targetFun, so that it can be handed over as the action for a link once its address is known.
void SocketApi::copyUrlToClipboard(const QString &link)
{
    QApplication::clipboard()->setText(link);
}

void SocketApi::emailPrivateLink(const QString &link)
{
    Utility::openEmailComposer(tr("I shared something with you"), link, nullptr);
}

void SocketApi::openPrivateLink(const QString &link)
{
    Utility::openBrowser(QUrl(link));
}

} // namespace ZAV
