#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcNavPane)

class FolderMan;

// The entry of each synchronised folder in the file manager's navigation pane, kept in the
// user's registry (a shell-folder class per folder that points at its local path), and the
// removal of this program's entries that no folder uses any more. Requests are batched: one
// pass over all folders runs 500 ms after the first request.
//
// The folder manager owns one and feeds it; main thread only.
class NavigationPaneHelper : public QObject
{
    Q_OBJECT

public:
    explicit NavigationPaneHelper(FolderMan *folderMan);
    ~NavigationPaneHelper() override;

    bool showInExplorerNavigationPane() const { return _showInExplorerNavigationPane; }
    // Every folder gets a new class id (on) or none (off); the ids are not saved here.
    void setShowInExplorerNavigationPane(bool show);

    void requestRegistryUpdate();

    // The wait of a batch (500 ms); tests only.
    void setBatchIntervalForTesting(int milliseconds)
    {
        _updateCloudStorageRegistryTimer.setInterval(milliseconds);
    }
    bool isUpdatePending() const { return _updateCloudStorageRegistryTimer.isActive(); }

signals:
    // A pass over the registry has ended; tests wait for it.
    void registryUpdated();

private:
    void applyShowToFolders(bool show);
    void updateCloudStorageRegistry();

    FolderMan *_folderMan;
    bool _showInExplorerNavigationPane;
    QTimer _updateCloudStorageRegistryTimer;
};

} // namespace ZAV
