/*
 * Keeps two path sets, one for the run under way and one for the run after it. A partial run moves
 * the collected paths into the first set, handled items are struck from it, and failed ones go
 * into the second together with paths touched meanwhile. When a run ends without success, the rest
 * of the first set is merged back. Each start must therefore be followed by slotSyncFinished
 * before the next start, or the unhandled paths are overwritten.
 */
#include "engine/localdiscoverytracker.h"

#include <QLoggingCategory>
#include <QStringList>

namespace ZAV {

Q_LOGGING_CATEGORY(lcLocalDiscoveryTracker, "sync.localdiscoverytracker", QtInfoMsg)

LocalDiscoveryTracker::LocalDiscoveryTracker() = default;

LocalDiscoveryTracker::~LocalDiscoveryTracker() = default;

void LocalDiscoveryTracker::addTouchedPath(const QString &relativePath)
{
    qCDebug(lcLocalDiscoveryTracker) << "inserted touched" << relativePath;
    _localDiscoveryPaths.insert(relativePath);
}

const std::set<QString> &LocalDiscoveryTracker::localDiscoveryPaths() const
{
    return _localDiscoveryPaths;
}

void LocalDiscoveryTracker::startSyncFullDiscovery()
{
    // The whole folder is about to be read, so neither the collected paths nor leftovers need
    // naming.
    _localDiscoveryPaths.clear();
    _previousLocalDiscoveryPaths.clear();
    qCDebug(lcLocalDiscoveryTracker) << "full discovery";
}

void LocalDiscoveryTracker::startSyncPartialDiscovery()
{
    if (lcLocalDiscoveryTracker().isDebugEnabled()) {
        QStringList paths;
        for (const auto &path : _localDiscoveryPaths)
            paths.append(path);
        qCDebug(lcLocalDiscoveryTracker) << "partial discovery with paths: " << paths;
    }

    _previousLocalDiscoveryPaths = std::move(_localDiscoveryPaths);
    // A moved-from set holds an unspecified value, so it is emptied explicitly before new paths
    // arrive.
    _localDiscoveryPaths.clear();
}

void LocalDiscoveryTracker::slotItemCompleted(const SyncFileItemPtr &item)
{
    // Handled means the next run need not look at the path again.
    const bool handled = item->_status == SyncFileItem::Conflict
        || item->_status == SyncFileItem::FileIgnored || item->_status == SyncFileItem::Restoration
        || item->_status == SyncFileItem::Success
        || (item->_status == SyncFileItem::NoStatus
            && (item->_instruction == TARVO_INSTRUCTION_NONE
                || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA));

    if (!handled) {
        // Goes to the next run's set at once, since the current set is forgotten when the run as a
        // whole succeeds.
        _localDiscoveryPaths.insert(item->_file);
        qCDebug(lcLocalDiscoveryTracker) << "inserted error item" << item->_file;
        return;
    }

    if (_previousLocalDiscoveryPaths.erase(item->_file))
        qCDebug(lcLocalDiscoveryTracker) << "wiped successful item" << item->_file;
    // A rename settles two names, the old and the new; both may have been listed as touched.
    if (!item->_renameTarget.isEmpty() && _previousLocalDiscoveryPaths.erase(item->_renameTarget))
        qCDebug(lcLocalDiscoveryTracker) << "wiped successful item" << item->_renameTarget;
}

void LocalDiscoveryTracker::slotSyncFinished(bool success)
{
    if (success) {
        qCDebug(lcLocalDiscoveryTracker)
            << "sync success, forgetting last sync's local discovery path list";
    } else {
        // Nothing the run was given is lost: what it did not handle is looked at next time.
        _localDiscoveryPaths.insert(_previousLocalDiscoveryPaths.begin(),
                                    _previousLocalDiscoveryPaths.end());
        qCDebug(lcLocalDiscoveryTracker)
            << "sync failed, keeping last sync's local discovery path list";
    }
    _previousLocalDiscoveryPaths.clear();
}

} // namespace ZAV
