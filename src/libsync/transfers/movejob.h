#pragma once

#include "tavrelsynclib.h"

#include "network/abstractnetworkjob.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMap>
#include <QUrl>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcMoveJob)

    // One WebDAV MOVE of a path below the WebDAV root, or of an absolute URL, to a destination
    // given as a server path. No "Overwrite" header goes with it unless the caller keeps an
    // existing destination. The end arrives through finishedSignal, whatever the outcome; the
    // caller reads the reply.
    class TAVRELSYNC_EXPORT MoveJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit MoveJob(AccountPtr account, const QString &path, const QString &destination,
                     QObject *parent = nullptr);
    // The path plays no part then.
    explicit MoveJob(AccountPtr account, const QUrl &url, const QString &destination,
                     const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent = nullptr);
    ~MoveJob() override;

    void start() override;

    // The server refuses (412) instead of replacing what stands at the destination.
    void setKeepsExistingDestination(bool keeps) { _keepsExistingDestination = keeps; }

signals:
    void finishedSignal();

protected:
    bool finished() override;

private:
    const QString _destination;
    const QUrl _url;
    const QMap<QByteArray, QByteArray> _extraHeaders;
    bool _keepsExistingDestination = false;
};

} // namespace ZAV
