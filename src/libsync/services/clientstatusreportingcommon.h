#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

#include <functional>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcClientStatusReportingCommon)

    // The kinds of sync problems an account counts for the server's diagnostics. The values are
    // stored in the reporting database; values outside 0..StatusCount-1 may arrive from callers
    // and are refused where they are used.
    enum class ClientStatusReportingStatus : int {
        DownloadCaseClashConflict = 0,
        DownloadInvalidCharactersConflict,
        DownloadServerError,
        VirtualFileHydrationFailure,
        EndToEndEncryptionError,
        UploadServerError,
        UploadVirusDetected,
        StatusCount,
    };

// The name a status is stored and sent under; empty for anything that is not a status.
TAVRELSYNC_EXPORT QByteArray clientStatusstatusStringFromNumber(ClientStatusReportingStatus status);

// The current time in milliseconds since the epoch, UTC, as reporting sees it.
TAVRELSYNC_EXPORT quint64 clientStatusReportingCurrentTimeMs();
// Replaces that clock (an empty function restores the real one). For tests: the report gate
// waits 24 hours between sends.
TAVRELSYNC_EXPORT void setClientStatusReportingClock(std::function<quint64()> clock);

} // namespace ZAV
