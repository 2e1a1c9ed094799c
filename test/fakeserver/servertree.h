#pragma once

#include "serveritem.h"

#include <QStringList>

#include <functional>
#include <map>

namespace FakeServer {

// The files of one user on the server, held in memory. Paths are relative to the user's
// files root, separated by "/", without leading or trailing "/"; "" is the root. Every
// change gives the item and each folder above it a new ETag and modification time, as the
// server does, so that a client sees the change from the root down.
class ServerTree
{
public:
    static constexpr char defaultFilePermissions[] = "WDNVR";
    static constexpr char defaultFolderPermissions[] = "WDNVCKR";

    explicit ServerTree(const QByteArray &instanceId = QByteArrayLiteral("tvinst01"));

    QByteArray instanceId() const { return _instanceId; }

    // The time that stands for "now" in changes, so that tests get the same times in every
    // run; negative (the default) uses the clock.
    void setFixedTime(qint64 secondsSinceEpoch) { _fixedTime = secondsSinceEpoch; }

    // Looking up. The pointers stay valid until the item is removed or moved.
    ServerItem *find(const QString &path);
    const ServerItem *find(const QString &path) const;
    bool exists(const QString &path) const { return find(path) != nullptr; }
    QStringList childNames(const QString &folder) const;
    QList<const ServerItem *> children(const QString &folder) const;
    // Everything below the folder, each folder before its contents.
    QList<const ServerItem *> descendants(const QString &folder) const;
    // Every path but the root's, sorted.
    QStringList paths() const;
    // The bytes of all files below (or of) the path.
    qint64 totalSize(const QString &path) const;

    // Building: missing parent folders are created. A negative time means now.
    ServerItem &insertFile(const QString &path, const QByteArray &content, qint64 mtime = -1);
    ServerItem &insertFile(const QString &path, qint64 size, char fill = 'X', qint64 mtime = -1);
    ServerItem &mkdir(const QString &path, qint64 mtime = -1);

    // Changing; each answers false when the path (or a needed parent) is missing.
    bool setContent(const QString &path, const QByteArray &content, qint64 mtime = -1);
    bool setModificationTime(const QString &path, qint64 mtime);
    bool remove(const QString &path);
    // Renames keep ids and ETags of what moves; an existing target is replaced.
    bool move(const QString &from, const QString &to);
    // Copies get new ids and ETags.
    bool copy(const QString &from, const QString &to);
    // A new ETag and time for the item and the folders above it, as after a change.
    void touch(const QString &path, qint64 mtime = -1);

    QByteArray dataFingerprint() const { return _dataFingerprint; }
    void setDataFingerprint(const QByteArray &fingerprint) { _dataFingerprint = fingerprint; }

    // Fills the tree below the folder from a local folder (files with content and time),
    // leaving out the client's journal files and the paths (relative to the local folder) for
    // which the filter answers true.
    bool importLocalFolder(const QString &localFolder, const QString &below = {},
                           const std::function<bool(const QString &)> &ignore = {});

    // The differences between the tree and a local folder: names, types and contents. Empty
    // when they hold the same. Journal files of the client and names for which the filter
    // answers true are left out.
    QStringList differencesTo(const QString &localFolder,
                              const std::function<bool(const QString &)> &ignore = {}) const;

    static QString normalizedPath(const QString &path);
    static QString parentPath(const QString &path);

    QByteArray newEtag();

    // Ids and ETags from an earlier run of the server, so that what did not change keeps
    // them: the numbers of the last ones handed out, new ones continuing above the given ones
    // (never below), and an item given back its own. renewEtag gives the item alone a new
    // ETag, its time unchanged.
    quint64 lastFileId() const { return _lastFileId; }
    quint64 lastEtagNumber() const { return _lastEtag; }
    void continueNumbersAfter(quint64 fileId, quint64 etagNumber);
    bool restoreIds(const QString &path, quint64 fileId, const QByteArray &etag);
    bool renewEtag(const QString &path);

private:
    // The long form of a file id: the number and the instance id.
    QByteArray longId(quint64 fileId) const;
    qint64 timeOrNow(qint64 mtime) const;
    ServerItem &createItem(const QString &path, bool isDirectory, qint64 mtime);
    ServerItem &ensureFolder(const QString &path, qint64 mtime);
    template<typename Function>
    void forEachBelow(const QString &folder, Function function) const;

    QByteArray _instanceId;
    std::map<QString, ServerItem> _items;
    quint64 _lastFileId = 0;
    quint64 _lastEtag = 0;
    QByteArray _dataFingerprint;
    qint64 _fixedTime = -1;
};

} // namespace FakeServer
