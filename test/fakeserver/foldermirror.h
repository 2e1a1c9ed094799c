#pragma once

#include "mirrorids.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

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
// What a write-back is to do is worked out from the tree at once; the writing itself may be
// left to a thread of the mirror's own (writeBackLater), so that the server answers before a
// large file is on disk. Those writes keep their order; waitForWrites waits for them.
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
    // Finishes the writes that were left to the thread.
    ~FolderMirror();

    FolderMirror(const FolderMirror &) = delete;
    FolderMirror &operator=(const FolderMirror &) = delete;

    QString folder() const { return _folder; }

    // Creates the folder if needed and fills the tree from it, with the ids and ETags of the
    // last run for what did not change; false when it cannot be read.
    bool load();

    // Writes what changed in the tree since the last call. Answers the changes it made or
    // refused, one line each ("written a.txt", "refused ../x: ..."), for the server's log.
    // Writes left to the thread before are finished first.
    QStringList writeBack();

    // The same, with the writing done by the mirror's thread, after the writes before it.
    // Its lines are collected for takeReport.
    void writeBackLater();
    // Waits until the thread has written everything it was given.
    void waitForWrites();
    // The lines of the writes the thread has finished since the last call.
    QStringList takeReport();

private:
    struct Known
    {
        bool isDirectory = false;
        QByteArray etag;
        qint64 mtime = 0;
        qint64 size = 0;
    };

    // One step on disk; the content is shared with the tree, not copied.
    struct Operation
    {
        enum Kind { Remove, EnterFolder, LeaveFolder, WriteFile, FolderTime };
        Kind kind;
        QString path;
        QByteArray content;
        qint64 size = 0;
        qint64 mtime = 0;
        bool contentChanged = false;
    };
    struct Plan
    {
        QList<Operation> steps;
        MirrorIds::Change ids; // recorded once the steps are done
        bool isEmpty() const { return steps.isEmpty() && ids.isEmpty(); }
    };

    using KnownChildren = std::map<QString, Known>; // by name

    // What a write-back is to do, from the tree and what the folder held at the last one.
    Plan plan();
    // Works out one folder of the tree whose ETag or time changed: removals first, so that a
    // name can change from file to folder or back, then what is new or changed, going down
    // into changed folders, each folder's time after what lies below it.
    void planFolder(const ServerItem &folder, QList<Operation> &steps);
    QStringList execute(const Plan &plan);
    void writerLoop();

    // Empty when the path may be written, else why not.
    QString refusal(const QString &path) const;
    QString localPath(const QString &path) const;
    static QString childPath(const QString &folder, const QString &name);
    static Known knownOf(const ServerItem &item);
    void remember(const ServerItem &folder);
    void forget(const QString &folder);

    ServerTree &_tree;
    QString _folder;
    // The thread touches it only in record() (the side file); the rest is the tree's thread's.
    MirrorIds _ids;
    // What the write-back being planned writes, and what it removes.
    QList<const ServerItem *> _written;
    QStringList _removed;
    // What the folder holds as the tree had it at the last write-back: the root, and the
    // children of every folder by the folder's path.
    Known _root;
    std::map<QString, KnownChildren> _known;

    // The writes left to the thread, and the lines of those it has done.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Plan> _pending;
    bool _writing = false;
    bool _stopping = false;
    QStringList _report;
    std::thread _writer;
};

} // namespace FakeServer
