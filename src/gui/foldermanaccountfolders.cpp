/*
 * Serves the AccountFolders interface from the FolderMan, forwarding each call with its arguments,
 * among them the virtual files mode, unchanged.
 */
#include "foldermanaccountfolders.h"

#include "folderman.h"

namespace ZAV {

FolderManAccountFolders::FolderManAccountFolders(FolderMan *folderMan)
    : _folderMan(folderMan)
{
    // Relays the signal as it is, so a wipe started through this object is reported through it
    // too.
    connect(folderMan, &FolderMan::wipeDone, this, &AccountFolders::wipeDone);
}

bool FolderManAccountFolders::addFolderFromCommandLine(AccountState *accountState,
                                                       const QString &localPath,
                                                       const QString &remotePath, Vfs::Mode vfsMode)
{
    return _folderMan->addFolderFromCommandLine(accountState, localPath, remotePath, vfsMode);
}

void FolderManAccountFolders::slotWipeFolderForAccount(AccountState *accountState)
{
    _folderMan->slotWipeFolderForAccount(accountState);
}

} // namespace ZAV
