#pragma once

#include "tarvolib.h"

#include <QLoggingCategory>
#include <QString>

namespace ZAV {

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUtility)

// Free functions on paths, texts, times and sizes that every deliverable links.
// The Windows-facility part of this namespace lives in utilitysystem.h.
namespace Utility {

    // Whether the local file system preserves case but compares names without regard to it.
    // Fixed when the library is loaded (TESSEL_TEST_CASE_PRESERVING).
    TARVO_EXPORT bool fsCasePreserving();

    TARVO_EXPORT void sleep(int seconds);
    TARVO_EXPORT void usleep(int microseconds);

    // Bytes free for the calling user on the volume of the path; -1 when the query fails.
    TARVO_EXPORT qint64 freeDiskSpace(const QString &path);

    // Ends the process at once and abnormally; never returns.
    [[noreturn]] TARVO_EXPORT void crash();

} // namespace Utility
} // namespace ZAV

#include "utilitysystem.h"
