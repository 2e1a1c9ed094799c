#pragma once

#include "vfs.h"

#include <QObject>
#include <QString>

namespace ZAV {

class AccountState;

// What the account side needs of the folder manager: wiping the folders of an account the
// server ordered to be wiped, and adding the one folder of a command-line account set-up.
// The folder manager registers itself as the one instance while it exists; without one,
// nothing is wiped and no folder can be added.
class FolderManAccountInterface : public QObject
{
    Q_OBJECT

public:
    explicit FolderManAccountInterface(QObject *parent = nullptr);
    ~FolderManAccountInterface() override;

    // The registered instance, or null.
    static FolderManAccountInterface *instance();

    // Adds the folder of a command-line set-up for the account: the local folder synced with
    // the remote path ("/" when empty), in the virtual-files mode (Off for none). False when no
    // folder came of it.
    virtual bool addFolderFromCommandLine(ZAV::AccountState *accountState, const QString &localPath,
                                          const QString &remotePath, ZAV::Vfs::Mode vfsMode)
        = 0;

public slots:
    // Removes the account's folders with their local data; answers with wipeDone.
    virtual void slotWipeFolderForAccount(ZAV::AccountState *accountState) = 0;

signals:
    void wipeDone(ZAV::AccountState *accountState, bool dataWiped);
};

} // namespace ZAV
