#pragma once

#include "accounts/ocsjob.h"

namespace ZAV {

// The sharee search of the server's file-sharing API: users, groups, e-mail addresses,
// federated users, circles, conversations and lookup-directory entries matching a text.
class OcsShareeJob : public OcsJob
{
    Q_OBJECT

public:
    explicit OcsShareeJob(AccountPtr account);

    // itemType is "file" or "folder"; lookup also asks the global lookup directory.
    void getSharees(const QString &search, const QString &itemType, int page, int perPage,
                    bool lookup);

signals:
    void shareeJobFinished(const QJsonDocument &reply);

private slots:
    void jobDone(const QJsonDocument &reply);
};

} // namespace ZAV
