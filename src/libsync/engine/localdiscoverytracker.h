#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"

#include <QObject>
#include <QString>

#include <set>

namespace ZAV {

// The local paths of one folder that the next run's local discovery must look at, so that a
// run started by a few local changes can read only those. A path stays listed until a run
// has handled it successfully; the paths of a failed run carry over to the next one.
class TAVRELSYNC_EXPORT LocalDiscoveryTracker : public QObject
{
    Q_OBJECT

public:
    LocalDiscoveryTracker();
    ~LocalDiscoveryTracker() override;

    void addTouchedPath(const QString &relativePath);

    // The list for the next run.
    const std::set<QString> &localDiscoveryPaths() const;

    // A run starts that reads the whole folder from the disk.
    void startSyncFullDiscovery();
    // A run starts that reads only localDiscoveryPaths(), which the caller has handed on.
    void startSyncPartialDiscovery();

public slots:
    void slotItemCompleted(const ZAV::SyncFileItemPtr &item);
    void slotSyncFinished(bool success);

private:
    // Touched since the current run started, plus the items that failed in it.
    std::set<QString> _localDiscoveryPaths;
    // What the current run was started with, minus what it has handled.
    std::set<QString> _previousLocalDiscoveryPaths;
};

} // namespace ZAV
