#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "syncfilestatus.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

class ExcludedFiles;

namespace ZAV {

class SyncJournalDb;

// The state the shell shows for every path of one synchronised folder, and a signal for
// every change of it. It combines the pending operations of the running propagation, the
// problems of the last run, the paths touched locally since then, and otherwise the journal
// and the exclude rules. Lives on the engine's thread and is fed by the engine's signals.
class TAVRELSYNC_EXPORT SyncFileStatusTracker : public QObject
{
    Q_OBJECT

public:
    // The engine must outlive the tracker (it owns it). Engine provides localPath() (ending
    // in '/'), excludedFiles() (a reference or a pointer), ignoreHiddenFiles() and journal(),
    // and the signals aboutToPropagate(SyncFileItemVector &), itemCompleted(const
    // SyncFileItemPtr &, ...), started() and finished(bool).
    template<typename Engine>
    explicit SyncFileStatusTracker(Engine *syncEngine);

    SyncFileStatus fileStatus(const QString &relativePath);

public slots:
    void slotPathTouched(const QString &fileName);
    // A folder that discovery left out silently; it shows as excluded until an item of it
    // turns up again.
    void slotAddSilentlyExcluded(const QString &folderPath);
    void slotCheckAndRemoveSilentlyExcluded(const QString &relativePath);
    void slotAboutToPropagate(ZAV::SyncFileItemVector &items);
    void slotItemCompleted(const ZAV::SyncFileItemPtr &item);
    void slotSyncFinished();
    void slotSyncEngineRunningChanged();

signals:
    void fileStatusChanged(const QString &systemFileName, ZAV::SyncFileStatus fileStatus);

private:
    enum SharedFlag { UnknownShared = 0, NotShared = 1, Shared = 2 };
    enum PathKnownFlag { PathUnknown = 0, PathKnown = 1 };

    // What the tracker reads of its engine, taken at construction.
    struct EngineView
    {
        std::function<QString()> localPath;
        std::function<ExcludedFiles *()> excludedFiles;
        std::function<bool()> ignoreHiddenFiles;
        std::function<SyncJournalDb *()> journal;
    };

    struct CaseInsensitiveLess
    {
        bool operator()(const QString &a, const QString &b) const
        {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        }
    };
    using ProblemsMap = std::map<QString, SyncFileStatus::SyncFileStatusTag, CaseInsensitiveLess>;

    explicit SyncFileStatusTracker(EngineView engine);

    static ExcludedFiles *toPointer(ExcludedFiles &excludes) { return &excludes; }
    static ExcludedFiles *toPointer(ExcludedFiles *excludes) { return excludes; }

    static SyncFileStatus::SyncFileStatusTag lookupProblem(const QString &pathToMatch,
                                                           const ProblemsMap &problemMap);
    SyncFileStatus resolveSyncAndErrorStatus(const QString &relativePath, SharedFlag sharedState,
                                             PathKnownFlag isPathKnown = PathKnown);
    void invalidateParentPaths(const QString &path);
    QString getSystemDestination(const QString &relativePath);
    void incSyncCountAndEmitStatusChanged(const QString &relativePath, SharedFlag sharedState);
    void decSyncCountAndEmitStatusChanged(const QString &relativePath, SharedFlag sharedState);
    void emitStatus(const QString &relativePath, const SyncFileStatus &status);

    EngineView _syncEngine;
    ProblemsMap _syncProblems;
    ProblemsMap _silentlyExcluded;
    QSet<QString> _dirtyPaths;
    // A file counts its own pending operation; a folder its own plus one per direct child
    // whose count is not zero.
    QHash<QString, int> _syncCount;
};

template<typename Engine>
SyncFileStatusTracker::SyncFileStatusTracker(Engine *syncEngine)
    : SyncFileStatusTracker(EngineView{
        [syncEngine] { return syncEngine->localPath(); },
        [syncEngine] { return toPointer(syncEngine->excludedFiles()); },
        [syncEngine] { return syncEngine->ignoreHiddenFiles(); },
        [syncEngine] { return syncEngine->journal(); },
    })
{
    // On finished the counts go first, so that the root is refreshed without them.
    connect(syncEngine, &Engine::aboutToPropagate, this,
            &SyncFileStatusTracker::slotAboutToPropagate);
    connect(syncEngine, &Engine::itemCompleted, this, &SyncFileStatusTracker::slotItemCompleted);
    connect(syncEngine, &Engine::finished, this, &SyncFileStatusTracker::slotSyncFinished);
    connect(syncEngine, &Engine::started, this,
            &SyncFileStatusTracker::slotSyncEngineRunningChanged);
    connect(syncEngine, &Engine::finished, this,
            &SyncFileStatusTracker::slotSyncEngineRunningChanged);
}

} // namespace ZAV
