// The folder manager's side of the shell integration: the socket of the shell extensions,
// told which folders are synchronised and how their files stand, and the entries of the
// folders in the file manager's navigation pane.
#include "folders/folderman.h"

#include "engine/syncfilestatustracker.h"
#include "folders/navigationpanehelper.h"
#include "socketapi/socketapi.h"

#include <QDir>
#include <QUuid>

namespace ZAV {

void FolderMan::setUpShellIntegration()
{
    _socketApi = new SocketApi(this);
    _navigationPaneHelper = new NavigationPaneHelper(this);
    _navigationPaneHelper->setParent(this);
}

void FolderMan::registerFolderWithSocketApi(Folder *folder)
{
    if (!folder || !_socketApi || !QDir(folder->path()).exists())
        return;
    // A folder that cannot sync yet is registered once it can (slotFolderCanSyncChanged).
    if (folder->canSync())
        _socketApi->slotRegisterPath(folder->alias());
}

void FolderMan::unregisterFromShell(const QString &alias)
{
    if (_socketApi)
        _socketApi->slotUnregisterPath(alias);
}

void FolderMan::connectFolderToShell(Folder *folder)
{
    if (_navigationPaneHelper && _navigationPaneHelper->showInExplorerNavigationPane()
        && folder->definition().navigationPaneClsid.isNull()) {
        folder->setNavigationPaneClsid(QUuid::createUuid());
        folder->saveToSettings();
    }
    if (_socketApi)
        connect(&folder->syncEngine().syncFileStatusTracker(),
                &SyncFileStatusTracker::fileStatusChanged, _socketApi,
                &SocketApi::broadcastStatusPushMessage);
}

void FolderMan::disconnectFolderFromShell(Folder *folder)
{
    if (_socketApi)
        disconnect(&folder->syncEngine().syncFileStatusTracker(),
                   &SyncFileStatusTracker::fileStatusChanged, _socketApi,
                   &SocketApi::broadcastStatusPushMessage);
}

void FolderMan::updateFolderViewInShell(Folder *folder)
{
    if (_socketApi)
        _socketApi->slotUpdateFolderView(folder);
}

void FolderMan::requestNavigationPaneUpdate()
{
    if (_navigationPaneHelper)
        _navigationPaneHelper->requestRegistryUpdate();
}

} // namespace ZAV
