#pragma once

#include "network/abstractnetworkjob.h"

namespace ZAV {

// Marks a folder on the server as end-to-end encrypted, or clears the mark.
class TAVRELSYNC_EXPORT SetEncryptionFlagApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    enum FlagAction {
        Clear = 0,
        Set = 1,
    };

    SetEncryptionFlagApiJob(const AccountPtr &account, const QByteArray &fileId,
                            FlagAction flagAction = Set, QObject *parent = nullptr);

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    void success(const QByteArray &fileId);
    void error(const QByteArray &fileId, int httpReturnCode, const QString &errorMessage);

private:
    QByteArray _fileId;
    FlagAction _flagAction = Set;
};

} // namespace ZAV
