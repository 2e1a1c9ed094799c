#pragma once

#include "tarvolib.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace ZAV::Platform {

// The door through which other programs of the user open a placeholder of a connected sync
// root: the counterpart of the system's file filter, which calls the provider back when a
// program opens a dehydrated file. A program sends the file's path; the server fetches it
// from the provider, with the program as the requester (its process id comes from the
// socket's peer credentials), and answers with the fetch's result once the file is hydrated
// or the fetch failed.
//
// Messages: a request is a 4-byte big-endian length and the UTF-8 path; the answer is a
// 4-byte big-endian status (0: the file can be read).
class CloudFetchRequestServer : public QObject
{
    Q_OBJECT

public:
    CloudFetchRequestServer(const QString &rootPath, QObject *parent = nullptr);
    ~CloudFetchRequestServer() override;

    bool start();

    // The server name of a sync root; the same for every process of the user.
    static QString serverName(const QString &rootPath);

    // The client side: asks the provider of the path's sync root for the file and waits up to
    // the time given for the answer. For other programs; blocks the calling thread.
    static qint32 requestFromProvider(const QString &path, int timeoutMs);

private slots:
    void slotNewConnection();

private:
    void readRequest(QLocalSocket *socket);

    const QString _rootPath;
    QLocalServer *_server;
};

} // namespace ZAV::Platform
