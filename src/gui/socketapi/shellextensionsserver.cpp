/*
 * Answers questions about synced files over a local socket, one per connection. slotNewConnection
 * checks the peer and starts a timer, readRequest picks the kind of request, and the two process
 * methods reply from the journal, after a directory listing, or with a preview fetched from the
 * server. Every reply goes through sendJsonMessageAndClose, which also ends the connection.
 * Replies that wait for the network hold the socket in a QPointer, since the peer may hang up
 * meanwhile. Listings are tied to waiting connections only through
 * directoryListingIterationFinished and the journal: listingEntry stores the states, and the
 * waiting lambda reads them back.
 */
#include "socketapi/shellextensionsserver.h"

#include "account/account.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "localsocketguard.h"
#include "network/webdavjobs.h"
#include "remotepermissions.h"
#include "socketapi/shellextensionutils.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <unistd.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcShellExtensionsServer, "brennicdrive.gui.shellextensions.server", QtInfoMsg)

namespace Protocol = VfsShellExtensions::Protocol;

namespace {

// The ids of the custom states as the handlers number them: each state's constant less the
// common offset.
const char lockedStateId[] = "1";
const char sharedStateId[] = "2";
const char stateIdOffset[] = "1";

// A request is a few hundred bytes; more is no request of a handler.
constexpr qint64 maxRequestSize = 64 * 1024;

// Flags kept as dynamic properties on the socket, so they vanish with it; one not yet set reads as
// false.
const char repliedProperty[] = "tavrelReplied";
const char requestReadProperty[] = "tavrelRequestRead";
const char timerName[] = "connectionTimer";

} // namespace

ShellExtensionsServer::ShellExtensionsServer(QObject *parent)
    : QObject(parent)
    , _trustedPeerUid(::geteuid())
{
    // Owner-only in the user's private runtime folder; a socket left by a crashed process
    // is replaced, so that the server is there again after a crash.
    if (!Platform::LocalSocketGuard::listen(_localServer, Protocol::defaultServerName()))
        qCWarning(lcShellExtensionsServer)
            << "Could not listen on" << Protocol::defaultServerName() << _localServer.errorString();
    connect(&_localServer, &QLocalServer::newConnection, this,
            &ShellExtensionsServer::slotNewConnection);
}

// Cuts the callbacks before the members go. _waitingConnections is declared after _localServer and
// so is destroyed first, while the sockets are children of _localServer; their destroyed signals
// would otherwise call forgetWaitingConnection on a map that no longer exists.
ShellExtensionsServer::~ShellExtensionsServer()
{
    for (const QMetaObject::Connection &connection : std::as_const(_waitingConnections)) {
        if (connection)
            disconnect(connection);
    }
    _waitingConnections.clear();
    const auto sockets = _localServer.findChildren<QLocalSocket *>();
    for (QLocalSocket *socket : sockets)
        disconnect(socket, nullptr, this, nullptr);
    if (_localServer.isListening())
        _localServer.close();
}

// ---- connections

void ShellExtensionsServer::slotNewConnection()
{
    QLocalSocket *socket = _localServer.nextPendingConnection();
    if (!socket)
        return;
    // Checked before a byte is read or a timer made; a refused peer gets no reply.
    if (!Platform::LocalSocketGuard::isTrustedPeer(*socket, _trustedPeerUid)) {
        qCWarning(lcShellExtensionsServer) << "Refused a connection from a process of another user";
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setReadBufferSize(maxRequestSize);

    // The request has this long to arrive; nothing waits for it in the meantime.
    auto *timer = new QTimer(socket);
    // The name lets closeConnection find this same timer again and use it for the reply.
    timer->setObjectName(QLatin1String(timerName));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket] {
        if (socket->property(requestReadProperty).toBool())
            return;
        // Marks the request as read, so that data arriving after the timeout does not start a
        // second answer.
        socket->setProperty(requestReadProperty, true);
        Protocol::validateProtocolVersion({});
        replyEmptyAndClose(socket);
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->property(requestReadProperty).toBool())
            return;
        socket->setProperty(requestReadProperty, true);
        // The time limit ends here while the request is worked on; closeConnection starts it anew
        // for the reply.
        if (auto *waitTimer = socket->findChild<QTimer *>(QLatin1String(timerName)))
            waitTimer->stop();
        readRequest(socket);
    });
    connect(socket, &QLocalSocket::disconnected, socket, [socket] {
        socket->close();
        socket->deleteLater();
    });
    // By now the socket is only an address used as map key and must not be dereferenced. Without
    // the removal, a later socket at the same address could meet a stale entry.
    connect(socket, &QObject::destroyed, this, [this, socket] { forgetWaitingConnection(socket); });
    timer->start(_connectionTimeoutMs);
}

void ShellExtensionsServer::readRequest(QLocalSocket *socket)
{
    // Broken JSON or anything but an object ends as an empty map. It holds neither request key, so
    // the peer gets the empty reply whatever the version check says.
    const QVariantMap message = QJsonDocument::fromJson(socket->readAll()).toVariant().toMap();
    if (!Protocol::validateProtocolVersion(message)) {
        replyEmptyAndClose(socket);
        return;
    }
    if (message.contains(QLatin1String(Protocol::thumbnailProviderRequestKey))) {
        readThumbnailRequest(socket, message);
    } else if (message.contains(QLatin1String(Protocol::customStateProviderRequestKey))) {
        readCustomStateRequest(socket, message);
    } else {
        qCWarning(lcShellExtensionsServer)
            << "Invalid message received from shell extension: " << message;
        replyEmptyAndClose(socket);
    }
}

void ShellExtensionsServer::sendJsonMessageAndClose(QLocalSocket *socket,
                                                    const QVariantMap &message)
{
    // Every connection gets exactly one reply.
    if (socket->property(repliedProperty).toBool())
        return;
    socket->setProperty(repliedProperty, true);
    socket->write(Protocol::encodeMessage(message));
    closeConnection(socket);
}

void ShellExtensionsServer::replyEmptyAndClose(QLocalSocket *socket)
{
    sendJsonMessageAndClose(socket, {});
}

void ShellExtensionsServer::closeConnection(QLocalSocket *socket)
{
    // The reply gets as long to be written as the request had to arrive; a peer that reads
    // nothing loses its connection then.
    if (auto *timer = socket->findChild<QTimer *>(QLatin1String(timerName))) {
        // Drops the request's timeout handler, which would try to send an empty reply; the timer's
        // expiry now cuts the connection instead. If the peer finishes sooner, the timer is
        // deleted with its socket.
        timer->disconnect();
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        timer->start(_connectionTimeoutMs);
    }
    // Writes what is pending, then ends the connection; its disconnection deletes it.
    socket->disconnectFromServer();
}

Folder *ShellExtensionsServer::folderForPath(const QString &path)
{
    FolderMan *folderMan = FolderMan::instance();
    if (!folderMan)
        return nullptr;
    // The first folder whose path is a prefix wins. Callers cut the relative path at
    // folder->path().size(), so the folder path has to end with a slash: with "/data/Files/", the
    // file "/data/Files/docs/a.txt" becomes "docs/a.txt".
    for (Folder *folder : folderMan->map()) {
        if (path.startsWith(folder->path()))
            return folder;
    }
    return nullptr;
}

// ---- custom states

void ShellExtensionsServer::readCustomStateRequest(QLocalSocket *socket, const QVariantMap &message)
{
    const QVariantMap request
        = message.value(QLatin1String(Protocol::customStateProviderRequestKey)).toMap();
    const QString path = QDir::fromNativeSeparators(
        request.value(QLatin1String(Protocol::filePathKey)).toString());
    if (path.isEmpty()) {
        replyEmptyAndClose(socket);
        return;
    }
    // No folder gives an empty alias, which the next step answers with the empty reply. The alias
    // is passed on instead of the pointer because the folder is looked up again after the network
    // wait.
    const Folder *folder = folderForPath(path);
    processCustomStateRequest(socket, {path, folder ? folder->alias() : QString()});
}

void ShellExtensionsServer::processCustomStateRequest(QLocalSocket *socket,
                                                      const CustomStateRequestInfo &info)
{
    FolderMan *folderMan = FolderMan::instance();
    Folder *folder
        = folderMan && !info.folderAlias.isEmpty() ? folderMan->folder(info.folderAlias) : nullptr;
    // Only the folder's own path in front is taken off, so that a path that repeats it
    // further down still names its own file.
    if (info.path.isEmpty() || !folder || !info.path.startsWith(folder->path())) {
        replyEmptyAndClose(socket);
        return;
    }
    const QString relativePath = info.path.mid(folder->path().size());

    SyncJournalFileRecord record;
    if (!folder->journalDb()->getFileRecord(relativePath, &record) || !record.isValid()
        || record.path().isEmpty()) {
        qCWarning(lcShellExtensionsServer)
            << "Record not found in SyncJournal for: " << relativePath;
        replyEmptyAndClose(socket);
        return;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At an age of 119999 ms the journal still answers; at 120000 ms a listing is due. A timestamp
    // of 0 counts as old.
    if (now - record._lastShareStateFetchedTimestamp < _shareStateMaxAge) {
        qCInfo(lcShellExtensionsServer)
            << record.path() << " record._lastShareStateFetchedTimestamp has less than "
            << _shareStateMaxAge
            << " ms difference with QDateTime::currentMSecsSinceEpoch(). Returning data from "
               "SyncJournal.";
        sendJsonMessageAndClose(socket, buildCustomStateData(record));
        return;
    }

    // The share states of the whole directory are refreshed at once.
    QString serverPath = folder->remotePath();
    if (!serverPath.endsWith(QLatin1Char('/')))
        serverPath += QLatin1Char('/');
    serverPath += relativePath;
    // Yields the parent directory without a leading slash, the form listingEntry compares with.
    // Remote path "/Team" and "docs/a.txt" give the parts Team, docs, a.txt and so "Team/docs";
    // remote path "/" and "a.txt" leave one part, and the directory stays "/".
    QStringList parts = serverPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString directory = QStringLiteral("/");
    if (parts.size() >= 2) {
        parts.removeLast();
        directory = parts.join(QLatin1Char('/'));
    }

    const QPair<QString, QString> listing{info.folderAlias, directory};
    // A second request during a running listing is not queued: it gets what the journal holds now,
    // even if that is old.
    if (_runningListingPaths.contains(listing)) {
        qCInfo(lcShellExtensionsServer) << "LsColJob is already running for path: " << directory;
        sendJsonMessageAndClose(socket, buildCustomStateData(record));
        return;
    }

    // The connection waits for the end of its own folder's listing of its own directory.
    replyAfterListing(socket, info.folderAlias, directory, relativePath);
    startListing(folder, listing);
}

void ShellExtensionsServer::replyAfterListing(QLocalSocket *socket, const QString &alias,
                                              const QString &directory, const QString &relativePath)
{
    // Inserting over an existing entry would lose its handle and leave the old lambda connected.
    forgetWaitingConnection(socket);
    const QPointer<QLocalSocket> guard(socket);
    _waitingConnections.insert(
        socket,
        connect(this, &ShellExtensionsServer::directoryListingIterationFinished, this,
                [this, guard, socket, relativePath, alias,
                 directory](const QString &finishedAlias, const QString &finishedDirectory) {
                    if (finishedAlias != alias || finishedDirectory != directory)
                        return;
                    // Removed before replying, so that another end signal for this directory does
                    // not run the lambda again; listingEntry can emit one before the job itself
                    // ends.
                    forgetWaitingConnection(socket);
                    if (!guard)
                        return;
                    FolderMan *folderMan = FolderMan::instance();
                    // Looked up anew by alias, because the folder may have been removed while the
                    // listing ran.
                    Folder *folder = folderMan ? folderMan->folder(alias) : nullptr;
                    SyncJournalFileRecord record;
                    if (folder && folder->journalDb()->getFileRecord(relativePath, &record)
                        && record.isValid()) {
                        qCInfo(lcShellExtensionsServer)
                            << "Sending reply from LsColJob for socket: "
                            << guard->socketDescriptor() << " and record: " << record.path();
                        sendJsonMessageAndClose(guard, buildCustomStateData(record));
                    } else {
                        qCWarning(lcShellExtensionsServer)
                            << "Record not found in SyncJournal for: " << relativePath;
                        replyEmptyAndClose(guard);
                    }
                }));
}

void ShellExtensionsServer::startListing(Folder *folder, const QPair<QString, QString> &listing)
{
    const QString &alias = listing.first;
    const QString &directory = listing.second;
    auto *job = new LsColJob(folder->accountState()->account(),
                             QDir::cleanPath(QLatin1Char('/') + directory));
    job->setProperties({WebDav::tlProperty("share-types"), WebDav::tlProperty("permissions"),
                        WebDav::hxProperty("is-mount-root")});
    // Entries have to reach the journal before the end signal, since the waiting connections read
    // their answer from there.
    connect(
        job, &LsColJob::directoryListingIterated, this,
        [this, alias, directory](const QString &href, const QMap<QString, QString> &properties) {
            listingEntry(alias, directory, href, properties);
        });
    // A failed listing ends the wait as well; the waiting connections then get the state the
    // journal already had.
    connect(job, &LsColJob::finishedWithError, this, [this, listing](QNetworkReply *reply) {
        qCWarning(lcShellExtensionsServer)
            << "LSCOL job error" << reply->errorString()
            << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() << reply->error();
        // Removed before the signal, so that a request made from then on can start a new listing.
        _runningListingPaths.removeAll(listing);
        emit directoryListingIterationFinished(listing.first, listing.second);
    });
    connect(job, &LsColJob::finishedWithoutError, this, [this, listing] {
        _runningListingPaths.removeAll(listing);
        emit directoryListingIterationFinished(listing.first, listing.second);
    });
    // Noted before start(), so that the end handlers find the entry to remove even if the job ends
    // at once.
    _runningListingPaths.append(listing);
    job->start();
}

// Turns one listed href into a journal path and stores the entry's share state there. Entries
// outside the folder or unknown to the journal are skipped, so no records are created.
void ShellExtensionsServer::listingEntry(const QString &folderAlias, const QString &directory,
                                         const QString &href,
                                         const QMap<QString, QString> &properties)
{
    FolderMan *folderMan = FolderMan::instance();
    Folder *folder = folderMan ? folderMan->folder(folderAlias) : nullptr;
    if (!folder) {
        qCWarning(lcShellExtensionsServer) << "No folder found for folderAlias: " << folderAlias;
        return;
    }

    QString path = href;
    const QString davRoot = folder->accountState()->account()->davPathRoot();
    if (path.startsWith(davRoot))
        path = path.mid(davRoot.size());
    // Strips one leading slash, so "/Team/docs" becomes "Team/docs" and can equal directory; a
    // lone "/" is kept for the root check below.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // The listed directory's own entry is no file of it.
    if (path.isEmpty() || path == QLatin1String("/") || path == directory)
        return;

    QString journalPath = path;
    const QString remotePath = folder->remotePath();
    if (remotePath != QLatin1String("/")) {
        // For remote path "/Team" the prefix is "Team/", and "Team/docs/a.txt" becomes
        // "docs/a.txt".
        const QString prefix = remotePath.mid(1) + QLatin1Char('/');
        if (!journalPath.startsWith(prefix))
            return;
        journalPath = journalPath.mid(prefix.size());
    }
    // The stored record is loaded first and written back whole, so fields not touched here keep
    // their values.
    SyncJournalFileRecord record;
    if (journalPath.isEmpty() || !folder->journalDb()->getFileRecord(journalPath, &record)
        || !record.isValid())
        return;

    bool sharedByPermission = false;
    if (properties.contains(QStringLiteral("permissions"))) {
        sharedByPermission
            = RemotePermissions::fromServerString(properties.value(QStringLiteral("permissions")),
                                                  RemotePermissions::KeepServerLetters, properties)
                  .hasPermission(RemotePermissions::Shared);
    }
    // A non-empty share-types sets both _sharedByMe and _isShared; the Shared permission alone
    // sets only _isShared.
    const bool hasShareTypes = !properties.value(QStringLiteral("share-types")).isEmpty();
    record._sharedByMe = hasShareTypes;
    record._isShared = sharedByPermission || hasShareTypes;
    // Stamped on entries without shares too, so a request for a sibling within the next two
    // minutes is answered from the journal.
    record._lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
    if (!folder->journalDb()->setFileRecord(record)) {
        qCWarning(lcShellExtensionsServer)
            << "Could not set file record for path: " << record.path();
        // Lets the connections waiting for this directory answer at once from the journal; the
        // listing stays in _runningListingPaths until its job ends.
        emit directoryListingIterationFinished(folderAlias, directory);
    }
}

void ShellExtensionsServer::forgetWaitingConnection(QLocalSocket *socket)
{
    // A socket without an entry is fine: the destroyed handler calls this for every served
    // connection, waiting or not.
    const auto found = _waitingConnections.find(socket);
    if (found == _waitingConnections.end())
        return;
    disconnect(found.value());
    _waitingConnections.erase(found);
}

QVariantMap ShellExtensionsServer::buildCustomStateData(const SyncJournalFileRecord &record)
{
    // Locked gives 1 - 1 = 0 and shared 2 - 1 = 1, so a file that is both yields the list 0, 1. A
    // file that is neither yields an empty list under the states key, which differs from the empty
    // reply.
    const int offset = QByteArray(stateIdOffset).toInt();
    QVariantList states;
    if (record._lockstate._locked)
        states.append(QByteArray(lockedStateId).toInt() - offset);
    if (record._isShared)
        states.append(QByteArray(sharedStateId).toInt() - offset);
    return {{QLatin1String(Protocol::customStateDataKey),
             QVariantMap{{QLatin1String(Protocol::customStateStatesKey), states}}}};
}

// ---- thumbnails

void ShellExtensionsServer::readThumbnailRequest(QLocalSocket *socket, const QVariantMap &message)
{
    const QVariantMap request
        = message.value(QLatin1String(Protocol::thumbnailProviderRequestKey)).toMap();
    const QString path = QDir::fromNativeSeparators(
        request.value(QLatin1String(Protocol::filePathKey)).toString());
    // A missing width or height reads as 0 and is refused by the check for sizes below 1.
    const QVariantMap size = request.value(QLatin1String(Protocol::fileSizeKey)).toMap();
    if (path.isEmpty() || size.isEmpty()) {
        replyEmptyAndClose(socket);
        return;
    }
    const Folder *folder = folderForPath(path);
    processThumbnailRequest(socket,
                            {path,
                             QSize(size.value(QStringLiteral("width")).toInt(),
                                   size.value(QStringLiteral("height")).toInt()),
                             folder ? folder->alias() : QString()});
}

void ShellExtensionsServer::processThumbnailRequest(QLocalSocket *socket,
                                                    const ThumbnailRequestInfo &info)
{
    FolderMan *folderMan = FolderMan::instance();
    Folder *folder
        = folderMan && !info.folderAlias.isEmpty() ? folderMan->folder(info.folderAlias) : nullptr;
    if (info.path.isEmpty() || info.size.width() < 1 || info.size.height() < 1 || !folder) {
        replyEmptyAndClose(socket);
        return;
    }
    // Links resolved: a link that points out of the folder names no file of it.
    const QString canonical = QFileInfo(info.path).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, dangling links included.
    if (canonical.isEmpty() || !canonical.startsWith(folder->path())) {
        replyEmptyAndClose(socket);
        return;
    }
    SyncJournalFileRecord record;
    if (!folder->journalDb()->getFileRecord(canonical.mid(folder->path().size()), &record)
        || !record.isValid()) {
        replyEmptyAndClose(socket);
        return;
    }

    // The preview is fetched from the server by file id and wanted size; the content of the local
    // file is not read.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fileId"), QString::fromUtf8(record._fileId));
    query.addQueryItem(QStringLiteral("x"), QString::number(info.size.width()));
    query.addQueryItem(QStringLiteral("y"), QString::number(info.size.height()));
    query.addQueryItem(QStringLiteral("a"), QStringLiteral("true"));
    const AccountPtr account = folder->accountState()->account();
    const QUrl url
        = Utility::concatUrlPath(account->url(), QStringLiteral("/index.php/core/preview"), query);

    const QPointer<QLocalSocket> guard(socket);
    auto *job = new SimpleNetworkJob(account);
    connect(job, &SimpleNetworkJob::finishedSignal, this, [this, guard](QNetworkReply *reply) {
        if (!guard)
            return;
        // The content type alone decides: an error page or a reply without the header is no image
        // and leads to the empty reply.
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        if (!contentType.startsWith(QLatin1String("image/"))) {
            replyEmptyAndClose(guard);
            return;
        }
        sendJsonMessageAndClose(guard,
                                {{QLatin1String(Protocol::thumbnailDataKey),
                                  QString::fromLatin1(reply->readAll().toBase64())}});
    });
    job->startRequest("GET", url);
}

} // namespace ZAV
