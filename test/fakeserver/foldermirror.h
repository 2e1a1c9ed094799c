#pragma once

#include <QString>
#include <QStringList>

#include <map>

namespace FakeServer {

class ServerTree;

// Keeps a local folder the same as a server tree, so that a person can see what a client
// sent: the tree is loaded from the folder once, and afterwards every change of the tree
// (files with their contents and times, folders, removals) is written back to the folder.
// The tree stays the working model; the folder only follows it.
//
// Names come from clients, so nothing is written outside the folder: paths with empty,
// "." or ".." segments are refused, and so is writing through a symbolic link.
class FolderMirror
{
public:
    FolderMirror(ServerTree &tree, const QString &folder);

    QString folder() const { return _folder; }

    // Creates the folder if needed and fills the tree from it; false when it cannot be read.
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

    // Empty when the path may be written, else why not.
    QString refusal(const QString &path) const;
    QString localPath(const QString &path) const;
    void remember();

    ServerTree &_tree;
    QString _folder;
    std::map<QString, Known> _known;
};

} // namespace FakeServer
