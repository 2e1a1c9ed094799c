#pragma once

#include "accounts/foldermanaccountinterface.h"

namespace ZAV {

class FolderMan;

// The folder manager's answer to what the account side asks of it (a wipe, the folder of a
// command-line set-up): a QObject of its own, as the folder manager already is one.
class FolderManAccountAdapter : public FolderManAccountInterface
{
    Q_OBJECT

public:
    explicit FolderManAccountAdapter(FolderMan *folderMan);

    bool addFolderFromCommandLine(ZAV::AccountState *accountState, const QString &localPath,
                                  const QString &remotePath, ZAV::Vfs::Mode vfsMode) override;

public slots:
    void slotWipeFolderForAccount(ZAV::AccountState *accountState) override;

private:
    FolderMan *_folderMan;
};

} // namespace ZAV
