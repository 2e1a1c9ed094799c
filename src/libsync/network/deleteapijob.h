#pragma once

#include "network/webdavjobs.h"

namespace ZAV {

// An OCS-flagged DELETE of a path below the account's WebDAV root; reports the HTTP status.
class TAVRELSYNC_EXPORT DeleteApiJob : public SimpleFileJob
{
    Q_OBJECT

public:
    explicit DeleteApiJob(AccountPtr account, const QString &path, QObject *parent = nullptr);

    void start() override;

signals:
    void result(int httpCode);

protected slots:
    bool finished() override;
};

} // namespace ZAV
