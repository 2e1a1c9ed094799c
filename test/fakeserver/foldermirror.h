#pragma once

#include "mirrorids.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace FakeServer {

class ServerTree;
struct ServerItem;

// Keeps a local folder the same as a server tree, so that a person can see what a client
// sent: the tree is loaded from the folder once, and afterwards every change of the tree
// (files with their contents and times, folders, removals) is written back to the folder.
// The tree stays the working model; the folder only follows it.
//
// Each write-back costs what changed, not what the tree holds: every change of the tree gives
// the folders above it new ETags, so the walk goes down only into folders whose ETag moved.
//
// Names come from clients, so nothing is written outside the folder: paths with empty,
// "." or ".." segments are refused, and so is writing through a symbolic link.
//
// The ids and ETags of what the folder holds are kept beside it in a side file (MirrorIds),
// so that a server started again on the folder gives unchanged files the ones they had.
class FolderMirror
{
public:
    FolderMirror(ServerTree &tree, const QString &folder);

    QString folder() const { return _folder; }

    // Creates the folder if needed and fills the tree from it, with the ids and ETags of the
    // last run for what did not change; false when it cannot be read.
    bool load();

    // Writes what changed in the tree since the last call. Answers the changes it made or
    // refused, one line each ("written a.txt", "refused ../x: ..."), for the server's log.
    QStringList writeBack();

private:
    struct Known
    {
        bool isDirectory = false;
        QByteArray etag;
        qint64 mtime = 0;
        qint64 size = 0;
    };

    using KnownChildren = std::map<QString, Known>; // by name

    // Brings one folder of the tree to disk, whose ETag or time changed: removals first, so
    // that a name can change from file to folder or back, then what is new or changed, going
    // down into changed folders. Folders whose time must be set afterwards are appended,
    // each after those below it.
    void writeFolder(const ServerItem &folder, QStringList &report,
                     QList<const ServerItem *> &timedFolders);
    // Empty when the path may be written, else why not.
    QString refusal(const QString &path) const;
    QString localPath(const QString &path) const;
    static QString childPath(const QString &folder, const QString &name);
    static Known knownOf(const ServerItem &item);
    void remember(const ServerItem &folder);
    void forget(const QString &folder);

    ServerTree &_tree;
    QString _folder;
    MirrorIds _ids;
    // What the write-back under way put on disk, and what it removed.
    QList<const ServerItem *> _written;
    QStringList _removed;
    // What the folder holds as the tree had it at the last write-back: the root, and the
    // children of every folder by the folder's path.
    Known _root;
    std::map<QString, KnownChildren> _known;
};

} // namespace FakeServer
