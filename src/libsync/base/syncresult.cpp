/*
 * Folds the finished items of a run into one summary for a folder. processCompletedItem sets the
 * flags first, counts locked files, then files errors and conflicts under their own counters and
 * leaves, so that the last switch sees changes that came from the server. countItem pairs a
 * counter with the first item it saw, while old conflicts have a count alone. The overall state
 * comes separately through setStatus.
 */
#include "base/syncresult.h"

#include "base/progressdispatcher.h"

#include <QCoreApplication>

namespace ZAV {

namespace {

// Items a, b and c in turn give a count of 3 with a as the first. The result holds that item by
// shared pointer, so it stays alive until reset or until the result goes.
void countItem(int &counter, SyncFileItemPtr &first, const SyncFileItemPtr &item)
{
    ++counter;
    if (!first)
        first = item;
}

} // namespace

SyncResult::SyncResult() = default;
SyncResult::SyncResult(const SyncResult &other) = default;
SyncResult::SyncResult(SyncResult &&other) noexcept = default;
SyncResult &SyncResult::operator=(const SyncResult &other) = default;
SyncResult &SyncResult::operator=(SyncResult &&other) noexcept = default;
SyncResult::~SyncResult() = default;

void SyncResult::setStatus(Status status)
{
    _status = status;
    _syncTime = QDateTime::currentDateTimeUtc();
}

QString SyncResult::statusString() const
{
    switch (_status) {
    case Undefined:
        return QStringLiteral("Undefined");
    case NotYetStarted:
        return QStringLiteral("Not yet started");
    case SyncPrepare:
        return QStringLiteral("Preparing to sync");
    case SyncRunning:
        return QStringLiteral("Sync running");
    case SyncAbortRequested:
        return QStringLiteral("Sync request cancelled");
    case Success:
        return QStringLiteral("Success");
    case Problem:
        return QStringLiteral("Success, some files were ignored.");
    case Error:
        return QStringLiteral("Error");
    case SetupError:
        return QStringLiteral("Setup error");
    case Paused:
        return QStringLiteral("Sync paused");
    }
    return QString();
}

void SyncResult::setFolder(const QString &folder)
{
    _folder = folder;
}

void SyncResult::appendErrorString(const QString &error)
{
    _errors.append(error);
}

QString SyncResult::errorString() const
{
    return _errors.isEmpty() ? QString() : _errors.first();
}

void SyncResult::clearErrors()
{
    _errors.clear();
}

// The folder, the time and the first items go along with the counts and errors, so the folder has
// to be set again afterwards.
void SyncResult::reset()
{
    *this = SyncResult();
}

void SyncResult::processCompletedItem(const SyncFileItemPtr &item)
{
    if (Progress::isWarningKind(item->_status))
        _foundFilesNotSynced = true;

    if (item->isDirectory()
        && (item->_instruction == TARVO_INSTRUCTION_REMOVE
            || item->_instruction == TARVO_INSTRUCTION_RENAME
            || item->_instruction == TARVO_INSTRUCTION_NEW
            || item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE)) {
        _folderStructureWasChanged = true;
    }

    if (item->_status == SyncFileItem::FileLocked)
        countItem(_numLockedItems, _firstItemLocked, item);

    switch (item->_status) {
    case SyncFileItem::FatalError:
    case SyncFileItem::NormalError:
        // The two-argument arg fills both places in one pass, so a file name that itself contains
        // %2 is left as it is.
        _errors.append(QCoreApplication::translate("SyncResult", "%1: %2")
                           .arg(item->_file, item->_errorString));
        countItem(_numErrorItems, _firstItemError, item);
        return;
    case SyncFileItem::Conflict:
    case SyncFileItem::FileNameInvalid:
    case SyncFileItem::FileNameInvalidOnServer:
    case SyncFileItem::FileNameClash:
        // With another instruction the item counts as old: a FileNameInvalid item whose
        // instruction is IGNORE adds to the old conflicts and is not kept as a first item.
        if (item->_instruction == TARVO_INSTRUCTION_CONFLICT)
            countItem(_numNewConflictItems, _firstNewConflictItem, item);
        else
            ++_numOldConflictItems;
        return;
    default:
        break;
    }

    // Only successful changes that came from the server are counted for the user.
    if (item->hasErrorStatus() || item->_status == SyncFileItem::FileIgnored
        || item->_direction != SyncFileItem::Down) {
        if (item->_instruction == TARVO_INSTRUCTION_IGNORE)
            _foundFilesNotSynced = true;
        return;
    }

    switch (item->_instruction) {
    case TARVO_INSTRUCTION_REMOVE:
        countItem(_numRemovedItems, _firstItemDeleted, item);
        break;
    case TARVO_INSTRUCTION_RENAME:
        countItem(_numRenamedItems, _firstItemRenamed, item);
        break;
    case TARVO_INSTRUCTION_NEW:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
        countItem(_numNewItems, _firstItemNew, item);
        break;
    case TARVO_INSTRUCTION_SYNC:
        countItem(_numUpdatedItems, _firstItemUpdated, item);
        break;
    default:
        break;
    }
}

} // namespace ZAV
