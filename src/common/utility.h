#pragma once

#include "tarvolib.h"

#include "stopwatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace ZAV {

// Free functions on paths, texts, times and sizes that every deliverable links.
// The Windows-facility part of this namespace lives in utilitysystem.h.
namespace Utility {

// Paths

TARVO_EXPORT QString leadingSlashPath(const QString &path);
TARVO_EXPORT QString noLeadingSlashPath(const QString &path);
TARVO_EXPORT QString trailingSlashPath(const QString &path);
TARVO_EXPORT QString noTrailingSlashPath(const QString &path);

// Whether the path lies strictly below one of the folders, each written with or without its
// trailing '/' (an empty one stands for "/"): a folder's own path is not below it.
TARVO_EXPORT bool isBelowAnyFolder(const QString &path, const QStringList &folders);

// The url with the path appended to its path (one '/' at the seam) and its query replaced.
TARVO_EXPORT QUrl concatUrlPath(const QUrl &url, const QString &concatPath,
                                const QUrlQuery &queryItems = {});

// The path relative to the remote sync root, or the full path when it lies outside.
TARVO_EXPORT QString fullRemotePathToRemoteSyncRootRelative(const QString &fullRemotePath,
                                                            const QString &remoteSyncRoot);

// 'D:', 'D:/' or 'D:\'.
TARVO_EXPORT bool isPathWindowsDrivePartitionRoot(const QString &path);

// Whether both paths name the same existing entry; case matters only on file systems that
// are not case preserving.
TARVO_EXPORT bool fileNamesEqual(const QString &fn1, const QString &fn2);

// Natural, case-insensitive order ('file2' before 'file10').
TARVO_EXPORT void sortFilenames(QStringList &fileNames);

// Whether the local file system preserves case but compares names without regard to it.
// Fixed when the library is loaded (TESSEL_TEST_CASE_PRESERVING).
TARVO_EXPORT bool fsCasePreserving();

TARVO_EXPORT QString fileNameForGuiUse(const QString &fName);

// Sizes and numbers

// "2 KB", "1.5 MB": powers of 1024, two significant digits below ten units.
TARVO_EXPORT QString octetsToString(qint64 octets);

// The value with at most `precision` decimals and no trailing zeros, and the unit after a
// space.
TARVO_EXPORT QString compactFormatDouble(double value, int precision,
                                         const QString &unit = QString());

// Clamp to the target type's maximum; the clamped value is written back.
TARVO_EXPORT int convertSizeToInt(quint64 &convertVar);
TARVO_EXPORT quint32 convertSizeToUint(quint64 &convertVar);
TARVO_EXPORT quint32 convertSizeToDWORD(quint64 &convertVar);

// Durations and times

// One unit, rounded: "2 hour(s)".
TARVO_EXPORT QString durationToDescriptiveString1(quint64 msecs);
// A unit and the next smaller one: "1 hour(s) 30 minute(s)".
TARVO_EXPORT QString durationToDescriptiveString2(quint64 msecs);

// "now", "1m", "5m", "2h", "3d" or "in the future"; an invalid `from` means now.
TARVO_EXPORT QString timeAgoInWords(const QDateTime &dt, const QDateTime &from = QDateTime());
// The first moment after `from` at which timeAgoInWords(dt, ...) gives another text, so that a
// shown time can be kept current without asking every second; invalid for an invalid `dt`.
TARVO_EXPORT QDateTime timeAgoInWordsNextChange(const QDateTime &dt,
                                                const QDateTime &from = QDateTime());
// The same for many times measured from one reference, in milliseconds since the epoch: the
// reference's calendar is read once, and the times themselves need no conversion. A time counts
// in the reference's time zone, as timeAgoInWordsNextChange counts one given in that zone.
class TARVO_EXPORT TimeAgoChanges
{
public:
    explicit TimeAgoChanges(const QDateTime &from = QDateTime());
    qint64 nextChangeMs(qint64 msecsSinceEpoch) const;

private:
    qint64 _nowMs = 0;
    qint64 _todayMs = 0; // the start of the reference's day
    qint64 _tomorrowMs = 0;
};

TARVO_EXPORT QDateTime qDateTimeFromTime_t(qint64 t);
TARVO_EXPORT qint64 qDateTimeToTime_t(const QDateTime &t);

// Conflict files

// The name without the characters that no file system of the product accepts
// (/ ? < > \ : * | and the double quote) and without control and format characters;
// nothing is replaced.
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

// Identity and texts

// The User-Agent header of every request.
TARVO_EXPORT QByteArray userAgentString();
// A readable device description: "<host> (Desktop Client - Windows)".
TARVO_EXPORT QByteArray friendlyUserAgentString();
TARVO_EXPORT QString platformName();
TARVO_EXPORT QByteArray versionOfInstalledBinary(const QString &command = QString());

// The ETag without quotes and without the "-gzip" a compressing proxy adds.
TARVO_EXPORT QByteArray normalizeEtag(QByteArray etag);

// Hex digits in pairs: "a1 b2 c3", or "a1:b2:c3".
TARVO_EXPORT QString formatFingerprint(const QByteArray &fmhash, bool colonSeparated = true);

// HTML escaping of &, <, > and the double quote.
TARVO_EXPORT QString escape(const QString &in);

// Miscellaneous

// Uniform in 0..32766, from the process-wide securely seeded generator.
TARVO_EXPORT int rand();
// From now on rand() follows a generator with this seed, so that a test replays the same
// transfer ids and temporary names; seedRand(std::nullopt) returns to the secure one.
TARVO_EXPORT void seedRand(std::optional<quint64> seed);

TARVO_EXPORT void sleep(int seconds);
TARVO_EXPORT void usleep(int microseconds);

// Ends the process at once and abnormally; never returns.
[[noreturn]] TARVO_EXPORT void crash();

// Bytes free for the calling user on the volume of the path; -1 when the query fails.
TARVO_EXPORT qint64 freeDiskSpace(const QString &path);

// A file of `size` random 7-bit characters (size -1: a random size); false when the file
// cannot be opened.
TARVO_EXPORT bool writeRandomFile(const QString &fname, int size = -1);

TARVO_EXPORT void registerUriHandlerForLocalEditing();

} // namespace Utility

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUtility)

} // namespace ZAV

#include "utilitysystem.h"
