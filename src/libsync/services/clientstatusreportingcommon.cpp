/*
 * Gives the reporting classes their shared basics: the text name of a status and the current time.
 * The time comes from a replaceable function held in one place for the whole process, and from the
 * system clock while that function is empty.
 */
#include "services/clientstatusreportingcommon.h"

#include <QDateTime>

namespace ZAV {

Q_LOGGING_CATEGORY(lcClientStatusReportingCommon, "brennicdrive.sync.clientstatusreportingcommon",
                   QtInfoMsg)

namespace {
// Returns a reference so that the setter assigns to the very object the reader tests. As a local
// static it is built on first use.
std::function<quint64()> &reportingClock()
{
    static std::function<quint64()> clock;
    return clock;
}
} // namespace

QByteArray clientStatusstatusStringFromNumber(ClientStatusReportingStatus status)
{
    // These strings are row keys in the database and feed its status names hash, so changing one
    // makes the database drop its counters when it is next opened.
    switch (status) {
    case ClientStatusReportingStatus::DownloadCaseClashConflict:
        return QByteArrayLiteral("DownloadError.CONFLICT_CASECLASH");
    case ClientStatusReportingStatus::DownloadInvalidCharactersConflict:
        return QByteArrayLiteral("DownloadError.CONFLICT_INVALID_CHARACTERS");
    case ClientStatusReportingStatus::DownloadServerError:
        return QByteArrayLiteral("DownloadError.SERVER_ERROR");
    case ClientStatusReportingStatus::VirtualFileHydrationFailure:
        return QByteArrayLiteral("DownloadError.VIRTUAL_FILE_HYDRATION_FAILURE");
    case ClientStatusReportingStatus::EndToEndEncryptionError:
        return QByteArrayLiteral("E2EeError.General");
    case ClientStatusReportingStatus::UploadServerError:
        return QByteArrayLiteral("UploadError.SERVER_ERROR");
    case ClientStatusReportingStatus::UploadVirusDetected:
        return QByteArrayLiteral("UploadResult.VIRUS_DETECTED");
    case ClientStatusReportingStatus::StatusCount:
        break;
    }
    qCDebug(lcClientStatusReportingCommon) << "Invalid status:" << static_cast<int>(status);
    return {};
}

quint64 clientStatusReportingCurrentTimeMs()
{
    if (const auto &clock = reportingClock())
        return clock();
    return static_cast<quint64>(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch());
}

// The replacement must also count milliseconds since the epoch, as its values are stored and
// compared with later ones.
void setClientStatusReportingClock(std::function<quint64()> clock)
{
    reportingClock() = std::move(clock);
}

} // namespace ZAV
