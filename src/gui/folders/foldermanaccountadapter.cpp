#include "folders/foldermanaccountadapter.h"

#include "folders/folderman.h"

namespace ZAV {

FolderManAccountAdapter::FolderManAccountAdapter(FolderMan *folderMan)
    : _folderMan(folderMan)
{
    connect(folderMan, &FolderMan::wipeDone, this, &FolderManAccountInterface::wipeDone);
}

bool FolderManAccountAdapter::addFolderFromCommandLine(AccountState *accountState,
                                                       const QString &localPath,
                                                       const QString &remotePath, Vfs::Mode vfsMode)
{
    return _folderMan->addFolderFromCommandLine(accountState, localPath, remotePath, vfsMode);
}

void FolderManAccountAdapter::slotWipeFolderForAccount(AccountState *accountState)
{
    _folderMan->slotWipeFolderForAccount(accountState);
}

} // namespace ZAV
