#pragma once

#include "network/webdavjobs.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QUrl>

namespace ZAV {

// One WebDAV DELETE, of a path below the WebDAV root or of an absolute URL, optionally with
// the lock token of the encrypted folder that holds the target. The end arrives through
// SimpleFileJob::finishedSignal with the bare reply; the caller judges it.
class TAVRELSYNC_EXPORT DeleteJob : public SimpleFileJob
{
    Q_OBJECT

public:
    explicit DeleteJob(AccountPtr account, const QString &path, QObject *parent = nullptr);
    // The path plays no part then.
    explicit DeleteJob(AccountPtr account, const QUrl &url, QObject *parent = nullptr);

    void start() override;

    void setFolderToken(const QByteArray &folderToken) { _folderToken = folderToken; }
    QByteArray folderToken() const { return _folderToken; }

    // Deletes only what still carries this ETag (without quotes): the server answers 412 when
    // it changed. Empty: whatever is there.
    void setIfMatchEtag(const QByteArray &etag) { _ifMatchEtag = etag; }

    // The ETag of an item as the run saw it on the server, when it can serve as a condition.
    static QByteArray conditionEtag(const QByteArray &etag);

private:
    QUrl _url;
    QByteArray _folderToken;
    QByteArray _ifMatchEtag;
};

} // namespace ZAV
