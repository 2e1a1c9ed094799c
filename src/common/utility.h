#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

namespace ZAV {

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUtility)

    // Free functions on paths, texts, times and sizes that every deliverable links.
    // The Windows-facility part of this namespace lives in utilitysystem.h.
    namespace Utility
{

    // Whether the local file system preserves case but compares names without regard to it.
    // Fixed when the library is loaded (TESSEL_TEST_CASE_PRESERVING).
    TARVO_EXPORT bool fsCasePreserving();

    TARVO_EXPORT void sleep(int seconds);
    TARVO_EXPORT void usleep(int microseconds);

    // Bytes free for the calling user on the volume of the path; -1 when the query fails.
    TARVO_EXPORT qint64 freeDiskSpace(const QString &path);

    // Ends the process at once and abnormally; never returns.
    [[noreturn]] TARVO_EXPORT void crash();

    // The name without the characters that no file system of the product accepts
    // (/?<>\\:*|") and without control and format characters; nothing is replaced.
    TARVO_EXPORT QString sanitizeForFileName(const QString &name);

    // "name (conflicted copy [user ]yyyy-MM-dd hhmmss).ext", the marker put before the
    // extension of the last component.
    TARVO_EXPORT QString makeConflictFileName(const QString &fn, const QDateTime &dt,
                                              const QString &user);
    // "name (case clash from yyyy-MM-dd hhmmss).ext".
    TARVO_EXPORT QString makeCaseClashConflictFileName(const QString &filename,
                                                       const QDateTime &datetime);

    // Only the last component of the path counts.
    TARVO_EXPORT bool isConflictFile(const QString &name);
    TARVO_EXPORT bool isCaseClashConflictFile(const QString &name);

    // The name a conflict file was made from; empty when the name holds no conflict marker.
    TARVO_EXPORT QByteArray conflictFileBaseNameFromPattern(const QByteArray &conflictName);

} // namespace Utility
} // namespace ZAV

#include "utilitysystem.h"
