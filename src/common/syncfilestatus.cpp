/*
 * Holds a file's sync state plus a shared flag and turns the pair into the word for the socket
 * protocol.
 */
#include "syncfilestatus.h"

namespace ZAV {

// Starts with the shared flag off, so assigning a bare tag to a status clears the flag, while set
// keeps it.
SyncFileStatus::SyncFileStatus(SyncFileStatusTag tag)
    : _tag(tag)
{ }

void SyncFileStatus::set(SyncFileStatusTag tag)
{
    _tag = tag;
}

SyncFileStatus::SyncFileStatusTag SyncFileStatus::tag() const
{
    return _tag;
}

void SyncFileStatus::setShared(bool isShared)
{
    _shared = isShared;
}

bool SyncFileStatus::shared() const
{
    return _shared;
}

QString SyncFileStatus::toSocketAPIString() const
{
    QString word;
    switch (_tag) {
    case TagNone:
        // Nothing known is nothing known, shared or not.
        return QStringLiteral("NOP");
    case TagSyncing:
        word = QStringLiteral("SYNC");
        break;
    case TagWarning:
    // Excluded files and warnings look alike to the receiver.
    case TagExcluded:
        word = QStringLiteral("IGNORE");
        break;
    case TagUpToDate:
        word = QStringLiteral("OK");
        break;
    case TagError:
        word = QStringLiteral("ERROR");
        break;
    }
    // Added to whichever word was chosen: a shared file that is up to date gives "OK+SWM".
    if (_shared)
        word += QStringLiteral("+SWM");
    return word;
}

} // namespace ZAV

namespace {
// Statuses travel in queued signals under their qualified name.
const bool syncFileStatusRegistered = [] {
    qRegisterMetaType<ZAV::SyncFileStatus>("ZAV::SyncFileStatus");
    return true;
}();
} // namespace
