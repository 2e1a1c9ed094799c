#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

namespace FakeServer {

// The lock a user or an application holds on a file.
struct ServerLock
{
    enum OwnerType { UserLock = 0, AppLock = 1, TokenLock = 2 };

    bool locked = false;
    int ownerType = UserLock;
    QString owner; // user id
    QString ownerDisplayName;
    QString editor; // application id, for application locks
    qint64 time = 0; // seconds since 1970
    qint64 timeout = 0; // seconds
    QString token;
};

// A collaborative tag as the server lists it: its name and its attributes (local name in
// the server's own namespace, value), e.g. "id", "can-assign".
struct ServerSystemTag
{
    QString name;
    QList<std::pair<QString, QString>> attributes;
};

// One file or folder of a server tree.
struct ServerItem
{
    QString path; // relative to the user's files root, "" for the root itself
    bool isDirectory = false;
    QByteArray content;
    // Bytes the file holds beyond its content, which the server counted but did not keep.
    qint64 discardedSize = 0;
    QByteArray etag; // without quotes
    quint64 fileId = 0; // the numeric id
    QByteArray id; // the long id: the numeric id and the instance id
    QString permissions;
    QByteArray checksums; // space-separated "TYPE:value" headers, empty when unknown
    qint64 mtime = 0; // seconds since 1970
    ServerLock lock;
    bool encrypted = false;
    bool mountRoot = false;
    QList<int> shareTypes;
    QString livePhoto; // the paired file of a live photo
    QString downloadUrl;
    QString downloadCookies;
    QStringList tags; // the user's own tags
    QList<ServerSystemTag> systemTags;
    // Further properties, keyed "<namespace URI>:<local name>", with their text.
    QMap<QString, QString> properties;

    QString name() const { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
    qint64 size() const { return content.size() + discardedSize; }
};

} // namespace FakeServer
