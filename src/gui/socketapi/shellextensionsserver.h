#pragma once

#include <QLocalServer>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

class QLocalSocket;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcShellExtensionsServer)

class Folder;
class SyncJournalFileRecord;

// The local server that the file manager's handlers of placeholder files ask for a file's
// custom states (locked, shared) and its thumbnail: one JSON request and one JSON reply per
// connection. Custom states come from the folder's journal; a share state older than two
// minutes is first refreshed for the whole directory with one listing. Only processes of the
// user are served, and no peer holds up the program: every wait is a timer of its connection.
//
// The application makes one at start-up; everything runs on the main thread.
class ShellExtensionsServer : public QObject
{
    Q_OBJECT

public:
    explicit ShellExtensionsServer(QObject *parent = nullptr);
    ~ShellExtensionsServer() override;

    bool isListening() const { return _localServer.isListening(); }
    QString fullServerName() const { return _localServer.fullServerName(); }

    // How long a connection may stay silent, and how long its reply may take to be written
    // (30 s).
    void setConnectionTimeout(int milliseconds) { _connectionTimeoutMs = milliseconds; }
    // Only processes of this user are served (the program's own unless a test says otherwise).
    void setTrustedPeerUid(uid_t uid) { _trustedPeerUid = uid; }

signals:
    // The share-state listing of a server directory of the folder has ended.
    void directoryListingIterationFinished(const QString &folderAlias, const QString &directory);

private slots:
    void slotNewConnection();

private:
    struct CustomStateRequestInfo
    {
        QString path;
        QString folderAlias;
    };
    struct ThumbnailRequestInfo
    {
        QString path;
        QSize size;
        QString folderAlias;
    };

    void readRequest(QLocalSocket *socket);
    void readCustomStateRequest(QLocalSocket *socket, const QVariantMap &message);
    void readThumbnailRequest(QLocalSocket *socket, const QVariantMap &message);
    void processCustomStateRequest(QLocalSocket *socket, const CustomStateRequestInfo &info);
    void processThumbnailRequest(QLocalSocket *socket, const ThumbnailRequestInfo &info);
    // Answers the connection with the file's state once the listing of the directory in the
    // folder ends.
    void replyAfterListing(QLocalSocket *socket, const QString &alias, const QString &directory,
                           const QString &relativePath);
    // Lists the directory (second) of the folder (first alias) for the share states of its
    // entries.
    void startListing(Folder *folder, const QPair<QString, QString> &listing);
    void listingEntry(const QString &folderAlias, const QString &directory, const QString &href,
                      const QMap<QString, QString> &properties);
    void forgetWaitingConnection(QLocalSocket *socket);
    static QVariantMap buildCustomStateData(const SyncJournalFileRecord &record);
    static Folder *folderForPath(const QString &path);

    void sendJsonMessageAndClose(QLocalSocket *socket, const QVariantMap &message);
    void replyEmptyAndClose(QLocalSocket *socket);
    void closeConnection(QLocalSocket *socket);

    QLocalServer _localServer;
    // Folder alias and server directory of each share-state listing under way.
    QList<QPair<QString, QString>> _runningListingPaths;
    QMap<QLocalSocket *, QMetaObject::Connection> _waitingConnections;
    const qint64 _shareStateMaxAge = 120000;
    int _connectionTimeoutMs = 30000;
    uid_t _trustedPeerUid;
};

} // namespace ZAV
