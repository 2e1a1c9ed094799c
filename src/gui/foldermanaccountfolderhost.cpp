/*
 * Lets code that knows only the AccountFolderHost interface reach the FolderMan, by passing calls
 * on unchanged and relaying its wipe signal.
 */
#include "foldermanaccountfolderhost.h"

#include "folderman.h"

namespace ZAV {

FolderManAccountFolderHost::FolderManAccountFolderHost(FolderMan *folderMan)
    : _folderMan(folderMan)
{
    // Signal to signal: listeners of the interface hear the end of a wipe that
    // slotWipeFolderForAccount() starts, without knowing the FolderMan.
    connect(folderMan, &FolderMan::wipeDone, this, &AccountFolderHost::wipeDone);
}

bool FolderManAccountFolderHost::addFolderFromCommandLine(AccountState *accountState,
                                                          const QString &localPath,
                                                          const QString &remotePath,
                                                          bool useVirtualFiles)
{
    return _folderMan->addFolderFromCommandLine(accountState, localPath, remotePath,
                                                useVirtualFiles);
}

void FolderManAccountFolderHost::slotWipeFolderForAccount(AccountState *accountState)
{
    _folderMan->slotWipeFolderForAccount(accountState);
}

} // namespace ZAV
