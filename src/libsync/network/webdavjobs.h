#pragma once

#include "network/abstractnetworkjob.h"
#include "network/lscolxmlparser.h"
#include "result.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QIODevice;
class QNetworkReply;

namespace ZAV {

// The error side of an HTTP result: the status (0 when no HTTP reply came) and a message.
struct TAVRELSYNC_EXPORT HttpError
{
    int code = 0;
    QString message;
};

template<typename T>
using HttpResult = Result<T, HttpError>;

// Lists one server collection with a PROPFIND of depth 1.
class TAVRELSYNC_EXPORT LsColJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    // path is relative to the account's WebDAV root.
    explicit LsColJob(AccountPtr account, const QString &path);
    // An absolute URL, for collections outside the files root.
    explicit LsColJob(AccountPtr account, const QUrl &url);

    void start() override;

    // Bare names are DAV: properties; others are "<namespace URI>:<local name>".
    void setProperties(QList<QByteArray> properties);
    QList<QByteArray> properties() const;

    // File id and size per entry path, filled while the reply is parsed.
    QHash<QString, ExtraFolderInfo> folderInfos;

    // Before it parses a listing the job lets the event loop run for up to 100 ms. Tests that
    // replay runs event by event set a number of passes of the loop instead (0 or more), so
    // that what runs in that window does not depend on the machine's speed.
    static std::optional<int> eventLoopPassesBeforeParsing;

    // The decoded path of the listed collection, without a trailing '/', as the entries'
    // paths are reported; known once the answer has arrived.
    QString listedPath() const { return _listedPath; }

    // What was wrong with a listing that was refused although the request itself went
    // through; otherwise the base job's text.
    QString errorString() const override;

signals:
    void directoryListingSubfolders(const QStringList &items);
    void directoryListingIterated(const QString &name, const QMap<QString, QString> &properties);
    void finishedWithError(QNetworkReply *reply);
    void finishedWithoutError();

protected:
    bool finished() override;

private:
    QList<QByteArray> _properties;
    QUrl _url;
    QString _listedPath;
    QString _listingError;
};

// Chosen properties of one path, from a PROPFIND of depth 0.
class TAVRELSYNC_EXPORT PropfindJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit PropfindJob(AccountPtr account, const QString &path, QObject *parent = nullptr);

    void start() override;

    void setProperties(QList<QByteArray> properties);
    QList<QByteArray> properties() const;

signals:
    // Property local name to value: text, or a string list for "tags", or a list of maps
    // for "system-tags".
    void result(const QVariantMap &values);
    void finishedWithError(QNetworkReply *reply = nullptr);

protected:
    bool finished() override;

private:
    QList<QByteArray> _properties;
};

// Sets chosen properties of one path with PROPPATCH.
class TAVRELSYNC_EXPORT ProppatchJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit ProppatchJob(AccountPtr account, const QString &path, QObject *parent = nullptr);

    void start() override;

    // Name to value; the values go into the body as they are, so they may carry markup
    // and callers escape outside text themselves.
    void setProperties(QMap<QByteArray, QByteArray> properties);
    QMap<QByteArray, QByteArray> properties() const;

signals:
    void success();
    void finishedWithError();

protected:
    bool finished() override;

private:
    QMap<QByteArray, QByteArray> _properties;
};

// The ETag of one path, with the server's time of the reply.
class TAVRELSYNC_EXPORT RequestEtagJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit RequestEtagJob(AccountPtr account, const QString &path, QObject *parent = nullptr);

    void start() override;

signals:
    void etagRetrieved(const QByteArray &etag, const QDateTime &time);
    void finishedWithResult(const ZAV::HttpResult<QByteArray> &etag);

protected:
    bool finished() override;
};

// Creates a collection.
class TAVRELSYNC_EXPORT MkColJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit MkColJob(AccountPtr account, const QString &path, QObject *parent = nullptr);
    explicit MkColJob(AccountPtr account, const QString &path,
                      const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent = nullptr);
    explicit MkColJob(AccountPtr account, const QUrl &url,
                      const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent = nullptr);

    void start() override;

signals:
    void finishedWithError(QNetworkReply *reply);
    void finishedWithoutError();

protected:
    bool finished() override;

private:
    QUrl _url;
    QMap<QByteArray, QByteArray> _extraHeaders;
};

// HEAD of a path below the server URL; the receiver judges the reply.
class TAVRELSYNC_EXPORT EntityExistsJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit EntityExistsJob(AccountPtr account, const QString &path, QObject *parent = nullptr);

    void start() override;

signals:
    void exists(QNetworkReply *reply);

protected:
    bool finished() override;
};

// Any verb on a path below the WebDAV root, or on a given URL; reports the bare reply.
class TAVRELSYNC_EXPORT SimpleFileJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit SimpleFileJob(AccountPtr account, const QString &filePath, QObject *parent = nullptr);

    // The body device stays the caller's; it becomes a child of the reply.
    QNetworkReply *startRequest(const QByteArray &verb, QNetworkRequest request = {},
                                QIODevice *requestBody = nullptr);
    QNetworkReply *startRequest(const QByteArray &verb, const QUrl &url,
                                QNetworkRequest request = {}, QIODevice *requestBody = nullptr);

signals:
    void finishedSignal(QNetworkReply *reply);

protected:
    bool finished() override;

private:
    QByteArray _verb;
};

// Any verb on any URL; reports the bare reply.
class TAVRELSYNC_EXPORT SimpleNetworkJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit SimpleNetworkJob(AccountPtr account, QObject *parent = nullptr);

    QNetworkReply *startRequest(const QByteArray &verb, const QUrl &url,
                                QNetworkRequest request = {}, QIODevice *requestBody = nullptr);

signals:
    void finishedSignal(QNetworkReply *reply);

protected:
    bool finished() override;
};

// Finds the URL to share for a file: its private link, else the link built from its
// numeric file id. The callback is called once, unless the context object goes first.
TAVRELSYNC_EXPORT void
fetchPrivateLinkUrl(AccountPtr account, const QString &remotePath, const QByteArray &numericFileId,
                    QObject *target, const std::function<void(const QString &url)> &targetFun);

} // namespace ZAV
