#pragma once

#include "tarvolib.h"

#include <QMetaType>
#include <QString>

namespace ZAV {

// The state of one local file as the shell integration shows it.
class TARVO_EXPORT SyncFileStatus
{
public:
    enum SyncFileStatusTag {
        TagNone = 0,
        TagSyncing = 1,
        TagWarning = 2,
        TagUpToDate = 3,
        TagError = 4,
        TagExcluded = 5,
    };

    SyncFileStatus() = default;
    SyncFileStatus(SyncFileStatusTag tag);
    SyncFileStatus(const SyncFileStatus &) = default;
    SyncFileStatus(SyncFileStatus &&) = default;
    SyncFileStatus &operator=(const SyncFileStatus &) = default;
    SyncFileStatus &operator=(SyncFileStatus &&) = default;

    void set(SyncFileStatusTag tag);
    SyncFileStatusTag tag() const;

    void setShared(bool isShared);
    bool shared() const;

    // The word the socket protocol sends for this state.
    QString toSocketAPIString() const;

private:
    SyncFileStatusTag _tag = TagNone;
    bool _shared = false;
};

inline bool operator==(const SyncFileStatus &a, const SyncFileStatus &b)
{
    return a.tag() == b.tag() && a.shared() == b.shared();
}

inline bool operator!=(const SyncFileStatus &a, const SyncFileStatus &b)
{
    return !(a == b);
}

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::SyncFileStatus)
