/*
 * Works out the sync state of paths in the local folder and announces changes through
 * fileStatusChanged. The answer comes from pending counts, recorded problems and touched paths,
 * kept under paths relative to that folder. A run goes through slotAboutToPropagate, which
 * rebuilds the problems and raises the counts, then slotItemCompleted, which lowers them, then
 * slotSyncFinished, which drops what is left; the next run asserts that the counts are empty.
 * Slots that hold an item take the shared flag from it, while fileStatus() has only a path and
 * asks the exclusion rules, the touched paths and the journal.
 */
#include "engine/syncfilestatustracker.h"

#include "asserts.h"
#include "excludedfiles.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QLoggingCategory>

#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcStatusTracker, "brennicdrive.sync.statustracker", QtInfoMsg)

namespace {

// A blacklist entry counts as an error whatever the status says. Callers test this before
// hasWarningStatus, so an ignored item with such an entry is recorded as an error.
bool hasErrorStatus(const SyncFileItem &item)
{
    const auto status = item._status;
    return item._instruction == TARVO_INSTRUCTION_ERROR || status == SyncFileItem::NormalError
        || status == SyncFileItem::FatalError || status == SyncFileItem::DetailError
        || status == SyncFileItem::BlacklistedError || item._hasBlacklistEntry;
}

// Callers record these as TagExcluded, which lookupProblem does not pass up to parent folders,
// unlike errors.
bool hasWarningStatus(const SyncFileItem &item)
{
    const auto status = item._status;
    return item._instruction == TARVO_INSTRUCTION_IGNORE || status == SyncFileItem::FileIgnored
        || status == SyncFileItem::Conflict || status == SyncFileItem::Restoration
        || status == SyncFileItem::FileLocked;
}

// Instructions whose items get a propagation job, and so a pending count.
bool instructionIsPropagated(SyncInstructions instruction)
{
    // Raising and lowering a count both depend on this test, so an item needs the same answer at
    // the start of propagation and on completion for its count to return to zero.
    return instruction != TARVO_INSTRUCTION_NONE && instruction != TARVO_INSTRUCTION_IGNORE
        && instruction != TARVO_INSTRUCTION_UPDATE_METADATA
        && instruction != TARVO_INSTRUCTION_ERROR;
}

// "a/b/c" gives "a/b" and "a" gives the empty root path. The root is its own parent here, so
// recursive callers must stop at the empty path.
QString parentPathOf(const QString &path)
{
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash) : QString();
}

} // namespace

SyncFileStatusTracker::SyncFileStatusTracker(EngineView engine)
    : _syncEngine(std::move(engine))
{ }

// A path's own problem keeps its severity, while an error below it comes back as a warning. With
// an error at "a/b", "a/b" gives TagError, "a" and "" give TagWarning, and "a/c" gives TagNone.
SyncFileStatus::SyncFileStatusTag
SyncFileStatusTracker::lookupProblem(const QString &pathToMatch, const ProblemsMap &problemMap)
{
    // Keys below pathToMatch follow it directly in the case-insensitive order; keys that
    // share its first characters but not its '/' may lie in between.
    for (auto it = problemMap.lower_bound(pathToMatch); it != problemMap.cend(); ++it) {
        const QString &problemPath = it->first;
        const auto severity = it->second;

        if (problemPath.compare(pathToMatch, Qt::CaseInsensitive) == 0)
            return severity;
        // The keys are sorted, so the first one without the prefix ends the search.
        if (!problemPath.startsWith(pathToMatch, Qt::CaseInsensitive))
            return SyncFileStatus::TagNone;
        // Looking up "a" may meet "a-b" before "a/x", because '-' sorts before '/'; the separator
        // test skips it. The index is in range, since a key of equal length has already returned
        // above.
        if (severity == SyncFileStatus::TagError
            && (pathToMatch.isEmpty() || problemPath.at(pathToMatch.size()) == QLatin1Char('/')))
            return SyncFileStatus::TagWarning;
    }
    return SyncFileStatus::TagNone;
}

SyncFileStatus SyncFileStatusTracker::resolveSyncAndErrorStatus(const QString &relativePath,
                                                                SharedFlag sharedState,
                                                                PathKnownFlag isPathKnown)
{
    SyncFileStatus status(isPathKnown == PathKnown ? SyncFileStatus::TagUpToDate
                                                   : SyncFileStatus::TagNone);
    // A pending count hides a problem, so a blacklisted item being tried again shows as syncing
    // until its count is back at zero. value() leaves no entry behind for paths without a count.
    if (_syncCount.value(relativePath)) {
        status.set(SyncFileStatus::TagSyncing);
    } else if (const auto problem = lookupProblem(relativePath, _syncProblems);
               problem != SyncFileStatus::TagNone) {
        status.set(problem);
    }

    // Callers that don't know the flag must go through fileStatus(), which settles it first.
    ASSERT(sharedState != UnknownShared,
           "The shared status should have been fetched from a SyncFileItem or the DB");
    if (sharedState == Shared)
        status.setShared(true);
    return status;
}

// The order of the checks decides the result: an excluded path stays excluded even when touched,
// and a touched path shows as syncing without a journal lookup.
SyncFileStatus SyncFileStatusTracker::fileStatus(const QString &relativePath)
{
    // Counts are found by exact key, so "a/" would miss the entry of "a".
    ASSERT(!relativePath.endsWith(QLatin1Char('/')));

    // The folder itself is never shared and never excluded.
    if (relativePath.isEmpty())
        return resolveSyncAndErrorStatus(QString(), NotShared, PathKnown);

    const QString localPath = _syncEngine.localPath();
    if (ExcludedFiles *excludes = _syncEngine.excludedFiles(); excludes
        && excludes->isExcluded(localPath + relativePath, localPath,
                                _syncEngine.ignoreHiddenFiles()))
        return SyncFileStatus(SyncFileStatus::TagExcluded);

    if (_dirtyPaths.contains(relativePath))
        return SyncFileStatus(SyncFileStatus::TagSyncing);

    SyncJournalFileRecord record;
    SyncJournalDb *journal = _syncEngine.journal();
    // A missing journal, a failed read and an invalid record all fall through to the unknown path
    // case.
    if (journal && journal->getFileRecord(relativePath, &record) && record.isValid()) {
        return resolveSyncAndErrorStatus(
            relativePath,
            record._remotePerm.hasPermission(RemotePermissions::Shared) ? Shared : NotShared,
            PathKnown);
    }

    // Unknown to the journal: nothing to show unless it is under way or has a problem.
    return resolveSyncAndErrorStatus(relativePath, NotShared, PathUnknown);
}

void SyncFileStatusTracker::slotPathTouched(const QString &fileName)
{
    const QString folderPath = _syncEngine.localPath();
    // The prefix is cut off by length alone, so a path outside the folder would give a meaningless
    // key.
    ASSERT(fileName.startsWith(folderPath));

    _dirtyPaths.insert(fileName.mid(folderPath.size()));
    emit fileStatusChanged(fileName, SyncFileStatus(SyncFileStatus::TagSyncing));
}

void SyncFileStatusTracker::slotAddSilentlyExcluded(const QString &folderPath)
{
    _syncProblems[folderPath] = SyncFileStatus::TagExcluded;
    // slotAboutToPropagate replaces _syncProblems as a whole, but this map keeps its entry until
    // an item reports an error, a warning or completion for the path, or
    // slotCheckAndRemoveSilentlyExcluded takes it out.
    _silentlyExcluded[folderPath] = SyncFileStatus::TagExcluded;
    emitStatus(folderPath, resolveSyncAndErrorStatus(folderPath, NotShared));
}

void SyncFileStatusTracker::slotCheckAndRemoveSilentlyExcluded(const QString &relativePath)
{
    const auto it = _silentlyExcluded.find(relativePath);
    if (it == _silentlyExcluded.end())
        return;
    _silentlyExcluded.erase(it);
    emitStatus(relativePath, SyncFileStatus(SyncFileStatus::TagUpToDate));
}

// Two files "a/x" and "a/y" give "a" a count of 2 but the root only 1, because the second file
// stops at "a". The count is raised before the status is resolved, so the lookup already sees the
// path as syncing.
void SyncFileStatusTracker::incSyncCountAndEmitStatusChanged(const QString &relativePath,
                                                             SharedFlag sharedState)
{
    // Ancestors only hear of it when the count leaves zero, so a folder with many syncing
    // children is announced once.
    if (_syncCount[relativePath]++ != 0)
        return;

    const SyncFileStatus status = sharedState == UnknownShared
        ? fileStatus(relativePath)
        : resolveSyncAndErrorStatus(relativePath, sharedState);
    emitStatus(relativePath, status);

    if (!relativePath.isEmpty())
        incSyncCountAndEmitStatusChanged(parentPathOf(relativePath), UnknownShared);
}

// Mirrors the increment: with "a/x" and "a/y" pending, the first completion takes "a" from 2 to 1
// and stops there, and the second takes "a" and then the root to zero.
void SyncFileStatusTracker::decSyncCountAndEmitStatusChanged(const QString &relativePath,
                                                             SharedFlag sharedState)
{
    if (--_syncCount[relativePath] != 0)
        return;
    // Zero entries must go, since the next run asserts that the hash is empty.
    _syncCount.remove(relativePath);

    const SyncFileStatus status = sharedState == UnknownShared
        ? fileStatus(relativePath)
        : resolveSyncAndErrorStatus(relativePath, sharedState);
    emitStatus(relativePath, status);

    if (!relativePath.isEmpty())
        decSyncCountAndEmitStatusChanged(parentPathOf(relativePath), UnknownShared);
}

void SyncFileStatusTracker::slotAboutToPropagate(SyncFileItemVector &items)
{
    ASSERT(_syncCount.isEmpty());

    ProblemsMap oldProblems;
    // Starting from an empty map lets the end of this method tell which problems the new items no
    // longer report.
    std::swap(_syncProblems, oldProblems);

    for (const SyncFileItemPtr &item : std::as_const(items)) {
        const QString path = item->destination();
        // An ignored item's one line is its outcome, which the propagator logs.
        if (item->_instruction == TARVO_INSTRUCTION_IGNORE
            || item->_instruction == TARVO_INSTRUCTION_ERROR) {
            qCDebug(lcStatusTracker) << "Investigating" << path << item->_status
                                     << item->_instruction << item->_direction;
        } else {
            qCInfo(lcStatusTracker) << "Investigating" << path << item->_status
                                    << item->_instruction << item->_direction;
        }
        _dirtyPaths.remove(path);

        if (hasErrorStatus(*item)) {
            _syncProblems[path] = SyncFileStatus::TagError;
            _silentlyExcluded.erase(path);
            // The error must already be in the map, because the parents' new status is looked up
            // from it.
            invalidateParentPaths(path);
        } else if (hasWarningStatus(*item)) {
            _syncProblems[path] = SyncFileStatus::TagExcluded;
            _silentlyExcluded.erase(path);
        }

        // Only the deletion log line of a removal still needs it.
        if (item->_instruction != TARVO_INSTRUCTION_REMOVE)
            item->_discoveryResult.clear();

        const SharedFlag sharedFlag
            = item->_remotePerm.hasPermission(RemotePermissions::Shared) ? Shared : NotShared;
        if (instructionIsPropagated(item->_instruction))
            incSyncCountAndEmitStatusChanged(path, sharedFlag);
        else
            emitStatus(path, resolveSyncAndErrorStatus(path, sharedFlag, PathKnown));
    }

    // Touched paths that no item covers show their real state again.
    QSet<QString> oldDirtyPaths;
    // Emptied before the lookups, as fileStatus() would otherwise still find each path touched and
    // answer syncing.
    std::swap(_dirtyPaths, oldDirtyPaths);
    for (const QString &path : std::as_const(oldDirtyPaths))
        emitStatus(path, fileStatus(path));

    // Problems that went away: their paths, and for errors the folders above, show what
    // they are now.
    for (const auto &[path, severity] : std::as_const(oldProblems)) {
        if (_syncProblems.count(path))
            continue;
        // Only errors show on the folders above, so only they need those folders announced again.
        if (severity == SyncFileStatus::TagError)
            invalidateParentPaths(path);
        emitStatus(path, fileStatus(path));
    }
}

void SyncFileStatusTracker::slotItemCompleted(const SyncFileItemPtr &item)
{
    const QString path = item->destination();
    qCDebug(lcStatusTracker) << "Item completed" << path << item->_status << item->_instruction;

    // The problem is recorded before the count drops, so that the status emitted at zero already
    // shows the outcome.
    if (hasErrorStatus(*item)) {
        _syncProblems[path] = SyncFileStatus::TagError;
        invalidateParentPaths(path);
    } else if (hasWarningStatus(*item)) {
        _syncProblems[path] = SyncFileStatus::TagExcluded;
    } else {
        _syncProblems.erase(path);
    }
    _silentlyExcluded.erase(path);

    const SharedFlag sharedFlag
        = item->_remotePerm.hasPermission(RemotePermissions::Shared) ? Shared : NotShared;
    if (instructionIsPropagated(item->_instruction))
        decSyncCountAndEmitStatusChanged(path, sharedFlag);
    else
        emitStatus(path, resolveSyncAndErrorStatus(path, sharedFlag, PathKnown));
}

void SyncFileStatusTracker::slotSyncFinished()
{
    // Counts left over (items that never completed, or completed twice) end with the run.
    QHash<QString, int> oldSyncCount;
    // With the counts swapped out first, fileStatus() no longer reports these paths as syncing.
    std::swap(_syncCount, oldSyncCount);
    for (auto it = oldSyncCount.keyBegin(); it != oldSyncCount.keyEnd(); ++it) {
        if (!it->endsWith(QLatin1Char('/')))
            emitStatus(*it, fileStatus(*it));
    }
}

void SyncFileStatusTracker::slotSyncEngineRunningChanged()
{
    emitStatus(QString(), resolveSyncAndErrorStatus(QString(), NotShared));
}

void SyncFileStatusTracker::invalidateParentPaths(const QString &path)
{
    // For "a/b/c" this announces "", "a" and "a/b", from the root down, but not the path itself.
    const QStringList splitPath = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < splitPath.size(); ++i) {
        const QString parentPath = QStringList(splitPath.mid(0, i)).join(QLatin1Char('/'));
        emitStatus(parentPath, fileStatus(parentPath));
    }
}

QString SyncFileStatusTracker::getSystemDestination(const QString &relativePath)
{
    QString systemPath = _syncEngine.localPath() + relativePath;
    // The root's own path has no trailing slash either.
    if (systemPath.endsWith(QLatin1Char('/')))
        systemPath.chop(1);
    return systemPath;
}

void SyncFileStatusTracker::emitStatus(const QString &relativePath, const SyncFileStatus &status)
{
    emit fileStatusChanged(getSystemDestination(relativePath), status);
}

} // namespace ZAV
