#include "foldermanaccountfolders.h"

#include "folderman.h"

namespace ZAV {

FolderManAccountFolders::FolderManAccountFolders(FolderMan *folderMan)
    : _folderMan(folderMan)
{
    connect(folderMan, &FolderMan::wipeDone, this, &AccountFolders::wipeDone);
}

bool FolderManAccountFolders::addFolderFromCommandLine(AccountState *accountState,
                                                       const QString &localPath,
                                                       const QString &remotePath,
                                                       bool useVirtualFiles)
{
    return _folderMan->addFolderFromCommandLine(accountState, localPath, remotePath,
                                                useVirtualFiles);
}

void FolderManAccountFolders::slotWipeFolderForAccount(AccountState *accountState)
{
    _folderMan->slotWipeFolderForAccount(accountState);
}

} // namespace ZAV
