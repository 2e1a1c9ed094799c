#include "folders/foldermanaccountfolderhost.h"

#include "folders/folderman.h"

namespace ZAV {

FolderManAccountFolderHost::FolderManAccountFolderHost(FolderMan *folderMan)
    : _folderMan(folderMan)
{
    connect(folderMan, &FolderMan::wipeDone, this, &AccountFolderHost::wipeDone);
}

bool FolderManAccountFolderHost::addFolderFromCommandLine(AccountState *accountState,
                                                          const QString &localPath,
                                                          const QString &remotePath,
                                                          Vfs::Mode vfsMode)
{
    return _folderMan->addFolderFromCommandLine(accountState, localPath, remotePath, vfsMode);
}

void FolderManAccountFolderHost::slotWipeFolderForAccount(AccountState *accountState)
{
    _folderMan->slotWipeFolderForAccount(accountState);
}

} // namespace ZAV
