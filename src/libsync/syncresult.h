#pragma once

#include "tavrelsynclib.h"

#include <QObject>

namespace ZAV {

// The outcome of one synchronisation run of a folder. For now only its overall state, which
// the theme maps to texts and icons; the numeric values are what log lines and queued calls
// carry, so they never change.
class TAVRELSYNC_EXPORT SyncResult
{
    Q_GADGET
public:
    enum Status {
        Undefined = 0,
        NotYetStarted = 1,
        SyncPrepare = 2,
        SyncRunning = 3,
        SyncAbortRequested = 4,
        Success = 5,
        Problem = 6,
        Error = 7,
        SetupError = 8,
        Paused = 9,
    };
    Q_ENUM(Status)
};

} // namespace ZAV
