#pragma once

#include "syncfilestatus.h"
#include "syncjournalfilerecord.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

class QIODevice;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSocketApi)

class DirectEditor;
class Folder;
class SocketApiJob;
class SocketApiJobV2;
class SocketListener;

// The local line protocol of the file managers' shell extensions: the state of each file for
// its overlay icon, the entries of the context menu and the actions behind them, and a JSON
// command set for listing accounts and uploading a folder. One server per user, in the user's
// private runtime folder; only processes of the same user are served. It also pushes which
// folders are synchronised, when a folder view is to be refreshed and the new state of a file.
//
// The folder manager makes the one instance and feeds it; everything runs on the main thread.
class SocketApi : public QObject
{
    Q_OBJECT

public:
    explicit SocketApi(QObject *parent = nullptr);
    ~SocketApi() override;

    // The socket's name ("Tavrel-" and the user's name) and where the peers find it.
    static QString serverName();
    static QString serverPath();
    bool isListening() const { return _localServer.isListening(); }

    // Lines longer than this end the connection: nobody selects a megabyte of paths, and a
    // peer must not grow the buffer without bound.
    static constexpr qint64 maxLineLength = 1024 * 1024;

    // Only processes of this user are served (the program's own user unless a test says
    // otherwise).
    void setTrustedPeerUid(uid_t uid) { _trustedPeerUid = uid; }

    // A local path resolved into its folder, its path in the folder and its path on the
    // server.
    struct FileData
    {
        static FileData forPath(const QString &localPath);

        // The folder journal's record of pathInFolder; invalid outside every folder and for
        // an item the server has not seen yet.
        SyncJournalFileRecord journalRecord() const;
        // The directory that holds localPath.
        FileData parentData() const;

        Folder *folder = nullptr;
        // Cleaned, "/" separators, no trailing "/".
        QString localPath;
        // Relative to the folder's root; empty for the root itself.
        QString pathInFolder;
        // The folder's remote path joined with pathInFolder, without the placeholder suffix.
        QString serverPath;
    };

signals:
    void shareCommandReceived(const QString &localPath);
    void fileActivityCommandReceived(const QString &localPath);

public slots:
    void slotUpdateFolderView(ZAV::Folder *folder);
    void slotUnregisterPath(const QString &alias);
    void slotRegisterPath(const QString &alias);
    // The path is absolute with "/" separators.
    void broadcastStatusPushMessage(const QString &systemPath, ZAV::SyncFileStatus fileStatus);

private slots:
    void slotNewConnection();
    void onLostConnection();
    void slotSocketDestroyed(QObject *object);
    void slotReadSocket();
    static void copyUrlToClipboard(const QString &link);
    static void emailPrivateLink(const QString &link);
    static void openPrivateLink(const QString &link);

private:
    // ---- the handlers, found by name: "command_" and the command
    Q_INVOKABLE void command_RETRIEVE_FOLDER_STATUS(const QString &argument,
                                                    SocketListener *listener);
    Q_INVOKABLE void command_RETRIEVE_FILE_STATUS(const QString &argument,
                                                  SocketListener *listener);
    Q_INVOKABLE void command_VERSION(const QString &argument, SocketListener *listener);
    Q_INVOKABLE void command_SHARE_MENU_TITLE(const QString &argument, SocketListener *listener);
    Q_INVOKABLE void command_ACTIVITY(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_ENCRYPT(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_SHARE(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_LEAVESHARE(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_COPY_SECUREFILEDROP_LINK(const QString &localFile,
                                                      SocketListener *listener);
    Q_INVOKABLE void command_COPY_PRIVATE_LINK(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_EMAIL_PRIVATE_LINK(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_OPEN_PRIVATE_LINK(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_MAKE_AVAILABLE_LOCALLY(const QString &filesArg,
                                                    SocketListener *listener);
    Q_INVOKABLE void command_MAKE_ONLINE_ONLY(const QString &filesArg, SocketListener *listener);
    Q_INVOKABLE void command_RESOLVE_CONFLICT(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_DELETE_ITEM(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_MOVE_ITEM(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_LOCK_FILE(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_UNLOCK_FILE(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_COPYASPATH(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_OPENNEWWINDOW(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_OPEN(const QString &localFile, SocketListener *listener);
    Q_INVOKABLE void command_V2_LIST_ACCOUNTS(const QSharedPointer<SocketApiJobV2> &job) const;
    Q_INVOKABLE void command_V2_UPLOAD_FILES_FROM(const QSharedPointer<SocketApiJobV2> &job);
    Q_INVOKABLE void command_GET_STRINGS(const QString &argument, SocketListener *listener);
    Q_INVOKABLE void command_GET_MENU_ITEMS(const QString &argument, SocketListener *listener);
    Q_INVOKABLE void command_EDIT(const QString &localFile, SocketListener *listener);

    // ---- the server and its lines
    void processLine(const QSharedPointer<SocketListener> &listener, const QString &line);
    void runAsyncCommand(const QSharedPointer<SocketListener> &listener, const QMetaMethod &handler,
                         const QByteArray &command, const QString &argument);
    void runV2Command(const QSharedPointer<SocketListener> &listener, const QMetaMethod &handler,
                      const QByteArray &command, const QString &argument);
    void sendToAllListeners(const QString &message, bool waitForWrite = false) const;
    static QString composeMessage(const QString &verb, const QString &path,
                                  const QString &status = QString());
    static QString registerPathMessage(const QString &path);
    static QString folderRoot(const Folder *folder);

    // ---- menus
    void sendLockFileInfoMenuEntries(const FileData &fileData, const SyncJournalFileRecord &record,
                                     SocketListener *listener) const;
    void sendEncryptFolderCommandMenuEntries(const FileData &fileData,
                                             const SyncJournalFileRecord &record,
                                             bool isE2eEncryptedPath,
                                             SocketListener *listener) const;
    void sendLockFileCommandMenuEntries(const FileData &fileData, SocketListener *listener) const;
    void sendSharingContextMenuOptions(const FileData &fileData,
                                       const SyncJournalFileRecord &record,
                                       SocketListener *listener) const;
    void sendConflictMenuEntries(const FileData &fileData, const SyncJournalFileRecord &record,
                                 SocketListener *listener) const;
    void sendAvailabilityMenuEntries(Folder *folder, const QStringList &files,
                                     SocketListener *listener) const;
    // Whether the encrypt entry is offered: an empty, unencrypted directory right in the
    // root of a folder whose server offers encryption.
    static bool isEncryptableFolder(const FileData &fileData, const SyncJournalFileRecord &record);
    // Whether DELETE_ITEM may touch the item: a conflict copy or an item the server does not
    // have, below a folder's root, so that no deletion ever reaches the server.
    static bool isDeletableLocalItem(const FileData &fileData, const SyncJournalFileRecord &record);
    static DirectEditor *directEditorFor(const QString &localFile);

    // ---- actions
    void setAvailability(const QString &filesArg, bool alwaysLocal);
    void applyFileLock(const QString &localFile, bool lock);
    void encryptFolder(const QString &localFile);
    void resolveConflict(const QString &localFile);
    void deleteItem(const QString &localFile);
    void moveItem(const QString &localFile);
    void fetchPrivateLinkUrlHelper(const QString &localFile,
                                   const std::function<void(const QString &url)> &targetFun);
    void copySecureFileDropLink(const QString &localFile);

    QLocalServer _localServer;
    QMap<QIODevice *, QSharedPointer<SocketListener>> _listeners;
    QSet<QString> _registeredFolders;
    uid_t _trustedPeerUid;
};

} // namespace ZAV
