#include "utility.h"

#include "platform/volumeinfo.h"
#include "tavrelversion.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUtility, "brennicdrive.sync.utility", QtInfoMsg)

namespace {
// Read before any other code of the library runs: a static of this translation unit.
bool readCasePreservingFlag()
{
    const QByteArray value = qgetenv("TESSEL_TEST_CASE_PRESERVING");
    if (value.isEmpty())
        return true;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number != 0;
}
const bool casePreserving = readCasePreservingFlag();
} // namespace

bool Utility::fsCasePreserving()
{
    return casePreserving;
}

void Utility::sleep(int seconds)
{
    QThread::sleep(static_cast<unsigned long>(seconds));
}

void Utility::usleep(int microseconds)
{
    QThread::usleep(static_cast<unsigned long>(microseconds));
}

qint64 Utility::freeDiskSpace(const QString &path)
{
    return Platform::freeSpaceForUser(path);
}

void Utility::crash()
{
    // abort() rather than a null write: it leaves a core and a clear signal behind.
    std::abort();
}

QString Utility::sanitizeForFileName(const QString &name)
{
    static const QString invalid = QStringLiteral("/?<>\\:*|\"");
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (invalid.contains(c) || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            continue;
        result.append(c);
    }
    return result;
}

namespace {
// Where a conflict marker goes: before the extension of the last component, or at the
// end when that component has no extension (no dot, or only a leading one).
qsizetype conflictMarkerPosition(const QString &fn)
{
    const qsizetype dot = fn.lastIndexOf(QLatin1Char('.'));
    const qsizetype nameStart = fn.lastIndexOf(QLatin1Char('/')) + 1;
    if (dot < 0 || nameStart >= dot)
        return fn.size();
    return dot;
}

const QString conflictDateFormat = QStringLiteral("yyyy-MM-dd hhmmss");

QStringView lastComponent(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return QStringView(name).mid(slash + 1);
}
} // namespace

QString Utility::makeConflictFileName(const QString &fn, const QDateTime &dt, const QString &user)
{
    QString marker = QStringLiteral(" (conflicted copy ");
    if (!user.isEmpty()) {
        // Brackets in the user name would confuse the recognition of the marker's end.
        QString userName = sanitizeForFileName(user);
        userName.replace(QLatin1Char('('), QLatin1Char('_'));
        userName.replace(QLatin1Char(')'), QLatin1Char('_'));
        marker += userName + QLatin1Char(' ');
    }
    marker += dt.toString(conflictDateFormat) + QLatin1Char(')');

    QString result = fn;
    result.insert(conflictMarkerPosition(fn), marker);
    return result;
}

QString Utility::makeCaseClashConflictFileName(const QString &filename, const QDateTime &datetime)
{
    const QString marker = QStringLiteral(" (case clash from ")
        + datetime.toString(conflictDateFormat) + QLatin1Char(')');
    QString result = filename;
    result.insert(conflictMarkerPosition(filename), marker);
    return result;
}

bool Utility::isConflictFile(const QString &name)
{
    const QStringView fileName = lastComponent(name);
    // "_conflict-" is the older form: still recognised, never produced.
    if (fileName.contains(QLatin1String("_conflict-"))
        || fileName.contains(QLatin1String("(conflicted copy")))
        return true;
    return isCaseClashConflictFile(name);
}

bool Utility::isCaseClashConflictFile(const QString &name)
{
    return lastComponent(name).contains(QLatin1String("(case clash from"));
}

QByteArray Utility::conflictFileBaseNameFromPattern(const QByteArray &conflictName)
{
    const qsizetype oldStart = conflictName.lastIndexOf("_conflict-");
    qsizetype newStart = conflictName.lastIndexOf("(conflicted copy");
    // The space before the bracket belongs to the marker.
    if (newStart > 0 && conflictName.at(newStart - 1) == ' ')
        --newStart;

    const qsizetype start = qMax(oldStart, newStart);
    if (start == -1)
        return {};

    qsizetype end = conflictName.lastIndexOf('.');
    if (end <= start)
        end = conflictName.size();

    if (start == newStart) {
        const qsizetype bracket = conflictName.indexOf(')', start);
        if (bracket != -1)
            end = bracket + 1;
    }
    return conflictName.left(start) + conflictName.mid(end);
}

// Paths

QString Utility::leadingSlashPath(const QString &path)
{
    static const QString slash = QStringLiteral("/");
    return path.startsWith(slash) ? path : slash + path;
}

QString Utility::noLeadingSlashPath(const QString &path)
{
    return path.size() > 1 && path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QString Utility::trailingSlashPath(const QString &path)
{
    static const QString slash = QStringLiteral("/");
    return path.endsWith(slash) ? path : path + slash;
}

QString Utility::noTrailingSlashPath(const QString &path)
{
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

bool Utility::isBelowAnyFolder(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&path](const QString &folder) {
        const QString below = trailingSlashPath(folder);
        return path.size() > below.size() && path.startsWith(below);
    });
}

QUrl Utility::concatUrlPath(const QUrl &url, const QString &concatPath, const QUrlQuery &queryItems)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (!concatPath.isEmpty()) {
        const bool pathEndsWithSlash = path.endsWith(QLatin1Char('/'));
        const bool addedStartsWithSlash = concatPath.startsWith(QLatin1Char('/'));
        if (pathEndsWithSlash && addedStartsWithSlash)
            path.chop(1);
        else if (!pathEndsWithSlash && !addedStartsWithSlash)
            path += QLatin1Char('/');
        path += concatPath;
    }

    QUrl result = url;
    result.setPath(path, QUrl::DecodedMode);
    result.setQuery(queryItems);
    return result;
}

QString Utility::fullRemotePathToRemoteSyncRootRelative(const QString &fullRemotePath,
                                                        const QString &remoteSyncRoot)
{
    const QString prefix = trailingSlashPath(noLeadingSlashPath(remoteSyncRoot));
    const QString normalised = noLeadingSlashPath(fullRemotePath);

    if (prefix == QLatin1String("/"))
        return noLeadingSlashPath(noTrailingSlashPath(fullRemotePath));

    if (normalised.startsWith(prefix)) {
        QString relative = normalised.mid(prefix.size());
        if (relative.size() >= 2 && relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        return noLeadingSlashPath(relative);
    }
    return fullRemotePath;
}

bool Utility::isPathWindowsDrivePartitionRoot(const QString &path)
{
    if (path.size() != 2 && path.size() != 3)
        return false;
    if (!path.at(0).isLetter() || path.at(1) != QLatin1Char(':'))
        return false;
    return path.size() == 2 || path.at(2) == QLatin1Char('/') || path.at(2) == QLatin1Char('\\');
}

bool Utility::fileNamesEqual(const QString &fn1, const QString &fn2)
{
    const QString canonical1 = QFileInfo(fn1).canonicalFilePath();
    if (canonical1.isEmpty())
        return false;
    const QString canonical2 = QFileInfo(fn2).canonicalFilePath();
    return canonical1.compare(canonical2,
                              fsCasePreserving() ? Qt::CaseInsensitive : Qt::CaseSensitive)
        == 0;
}

void Utility::sortFilenames(QStringList &fileNames)
{
    // The C locale's collator compares code points and knows no numeric mode; on the
    // product's platform the default locale is always a real one.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(fileNames.begin(), fileNames.end(), collator);
}

QString Utility::fileNameForGuiUse(const QString &fName)
{
    return fName;
}

// Sizes and numbers

QString Utility::octetsToString(qint64 octets)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = 1024 * kb;
    constexpr qint64 gb = 1024 * mb;
    constexpr qint64 tb = 1024 * gb;

    QString text;
    double value = static_cast<double>(octets);
    // Bytes and kilobytes are always whole numbers.
    bool round = true;
    if (octets >= tb) {
        text = QCoreApplication::translate("Utility", "%L1 TB");
        value /= tb;
        round = false;
    } else if (octets >= gb) {
        text = QCoreApplication::translate("Utility", "%L1 GB");
        value /= gb;
        round = false;
    } else if (octets >= mb) {
        text = QCoreApplication::translate("Utility", "%L1 MB");
        value /= mb;
        round = false;
    } else if (octets >= kb) {
        text = QCoreApplication::translate("Utility", "%L1 KB");
        value /= kb;
    } else {
        text = QCoreApplication::translate("Utility", "%L1 B");
    }

    if (value > 9.95)
        round = true;
    if (round)
        return text.arg(qRound64(value));
    return text.arg(value, 0, 'g', 2);
}

QString Utility::compactFormatDouble(double value, int precision, const QString &unit)
{
    const QLocale locale = QLocale::system();
    const QString decimalPoint = locale.decimalPoint();
    QString text = locale.toString(value, 'f', precision);
    if (text.contains(decimalPoint)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(decimalPoint))
            text.chop(decimalPoint.size());
    }
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

int Utility::convertSizeToInt(quint64 &convertVar)
{
    if (convertVar > static_cast<quint64>(INT_MAX))
        convertVar = INT_MAX;
    return static_cast<int>(convertVar);
}

quint32 Utility::convertSizeToUint(quint64 &convertVar)
{
    if (convertVar > static_cast<quint64>(UINT_MAX))
        convertVar = UINT_MAX;
    return static_cast<quint32>(convertVar);
}

quint32 Utility::convertSizeToDWORD(quint64 &convertVar)
{
    return convertSizeToUint(convertVar);
}

// Durations and times

namespace {
struct Period
{
    const char *name;
    quint64 msec;

    QString description(quint64 value) const
    {
        return QCoreApplication::translate("Utility", name, nullptr, static_cast<int>(value));
    }
};
// Largest first; the empty row ends the table.
const Period periods[] = {
    {QT_TRANSLATE_N_NOOP("Utility", "%n year(s)"), 365 * 24 * 3600 * 1000ULL},
    {QT_TRANSLATE_N_NOOP("Utility", "%n month(s)"), 30 * 24 * 3600 * 1000ULL},
    {QT_TRANSLATE_N_NOOP("Utility", "%n day(s)"), 24 * 3600 * 1000ULL},
    {QT_TRANSLATE_N_NOOP("Utility", "%n hour(s)"), 3600 * 1000ULL},
    {QT_TRANSLATE_N_NOOP("Utility", "%n minute(s)"), 60 * 1000ULL},
    {QT_TRANSLATE_N_NOOP("Utility", "%n second(s)"), 1000ULL},
    {nullptr, 0},
};

// The first unit that fits, or seconds for less than one second.
qsizetype periodFor(quint64 msecs)
{
    qsizetype p = 0;
    while (periods[p + 1].name && msecs < periods[p].msec)
        ++p;
    return p;
}

quint64 roundedQuotient(quint64 dividend, quint64 divisor)
{
    return static_cast<quint64>(
        std::llround(static_cast<double>(dividend) / static_cast<double>(divisor)));
}
} // namespace

QString Utility::durationToDescriptiveString1(quint64 msecs)
{
    const Period &period = periods[periodFor(msecs)];
    return period.description(roundedQuotient(msecs, period.msec));
}

QString Utility::durationToDescriptiveString2(quint64 msecs)
{
    const qsizetype p = periodFor(msecs);
    const Period &period = periods[p];
    quint64 first = msecs / period.msec;
    const Period &smaller = periods[p + 1];
    if (!smaller.name)
        return period.description(first);

    const quint64 second = roundedQuotient(msecs % period.msec, smaller.msec);
    // A remainder that rounds up to a whole unit counts as one: 1:59:40 is "2 hour(s)",
    // not "1 hour(s) 60 minute(s)".
    if (second * smaller.msec >= period.msec)
        return period.description(first + 1);
    if (second == 0)
        return period.description(first);
    return QCoreApplication::translate("Utility", "%1 %2")
        .arg(period.description(first), smaller.description(second));
}

QString Utility::timeAgoInWords(const QDateTime &dt, const QDateTime &from)
{
    const QDateTime now = from.isValid() ? from : QDateTime::currentDateTimeUtc();

    const qint64 days = dt.daysTo(now);
    if (days > 0)
        return QObject::tr("%nd", "delay in days after an activity", static_cast<int>(days));

    const qint64 secs = dt.secsTo(now);
    if (secs < 0)
        return QObject::tr("in the future");

    const auto hours = static_cast<qint64>(std::floor(static_cast<double>(secs) / 3600.0));
    if (hours > 0)
        return QObject::tr("%nh", "delay in hours after an activity", static_cast<int>(hours));

    const qint64 minutes = qRound64(static_cast<double>(secs) / 60.0);
    if (minutes != 0)
        return QObject::tr("%nm", "delay in minutes after an activity", static_cast<int>(minutes));
    if (secs >= 5)
        return QObject::tr("1m", "one minute after activity date and time");
    return QObject::tr("now");
}

namespace {

// Within a day: how long after a time its text first reads otherwise, given how long before
// the reference it lies (negative: after it). The bands count whole seconds as secsTo does,
// truncated toward zero: "in the future" ends when less than a second is left.
qint64 msecsToNextTimeAgoChange(qint64 msecsAgo)
{
    if (msecsAgo <= -1000)
        return -999;
    const qint64 secs = msecsAgo / 1000;
    qint64 boundary;
    if (secs >= 3600) {
        boundary = (secs / 3600 + 1) * 3600;
    } else if (secs >= 30) {
        // Minutes are rounded: n minutes last from n:00 - 30 s to n:00 + 30 s, the hour comes
        // at 60:00.
        const qint64 minutes = qRound64(static_cast<double>(secs) / 60.0);
        boundary = std::min<qint64>(minutes * 60 + 30, 3600);
    } else {
        // "now" up to 4 s, then the "1m" of under half a minute.
        boundary = secs < 5 ? 5 : 30;
    }
    return boundary * 1000;
}

// The day count goes up at every midnight of the reference's calendar.
QDateTime startOfDayAfter(const QDateTime &now, int days)
{
    const QDate day = now.date().addDays(days);
    return now.timeSpec() == Qt::TimeZone ? day.startOfDay(now.timeZone())
                                          : day.startOfDay(now.timeSpec(), now.offsetFromUtc());
}

} // namespace

QDateTime Utility::timeAgoInWordsNextChange(const QDateTime &dt, const QDateTime &from)
{
    if (!dt.isValid())
        return {};
    const QDateTime now = from.isValid() ? from : QDateTime::currentDateTimeUtc();
    const QDateTime midnight = startOfDayAfter(now, 1);
    if (dt.daysTo(now) > 0)
        return midnight;
    const QDateTime next = dt.addMSecs(msecsToNextTimeAgoChange(dt.msecsTo(now)));
    return midnight < next ? midnight : next;
}

Utility::TimeAgoChanges::TimeAgoChanges(const QDateTime &from)
{
    const QDateTime now = from.isValid() ? from : QDateTime::currentDateTimeUtc();
    _nowMs = now.toMSecsSinceEpoch();
    _todayMs = startOfDayAfter(now, 0).toMSecsSinceEpoch();
    _tomorrowMs = startOfDayAfter(now, 1).toMSecsSinceEpoch();
}

qint64 Utility::TimeAgoChanges::nextChangeMs(qint64 msecsSinceEpoch) const
{
    if (msecsSinceEpoch < _todayMs)
        return _tomorrowMs;
    return std::min(_tomorrowMs,
                    msecsSinceEpoch + msecsToNextTimeAgoChange(_nowMs - msecsSinceEpoch));
}

QDateTime Utility::qDateTimeFromTime_t(qint64 t)
{
    return QDateTime::fromMSecsSinceEpoch(t * 1000);
}

qint64 Utility::qDateTimeToTime_t(const QDateTime &t)
{
    return t.toMSecsSinceEpoch() / 1000;
}

// Identity and texts

QByteArray Utility::userAgentString()
{
    // Every request carries it: the system's part is asked for once (each time it cost system
    // calls), the application's name as it stands.
    static const QString systemPart = QSysInfo::productType() + QLatin1Char('-')
        + QSysInfo::kernelVersion() + QStringLiteral(" ClientArchitecture: ")
        + QSysInfo::buildCpuArchitecture() + QStringLiteral(" OsArchitecture: ")
        + QSysInfo::currentCpuArchitecture();
    // "Windows" is the identity the server knows this client by.
    return QStringLiteral("Mozilla/5.0 (%1) sovel/%2 (%3, %4)")
        .arg(QStringLiteral("Windows"), QStringLiteral(TAVREL_VERSION_STRING),
             QCoreApplication::applicationName(), systemPart)
        .toLatin1();
}

QByteArray Utility::friendlyUserAgentString()
{
    return QStringLiteral("%1 (Desktop Client - %2)")
        .arg(QSysInfo::machineHostName(), QStringLiteral("Windows"))
        .toUtf8();
}

QString Utility::platformName()
{
    return QSysInfo::prettyProductName();
}

QByteArray Utility::versionOfInstalledBinary(const QString &command)
{
    Q_UNUSED(command);
    return {};
}

QByteArray Utility::normalizeEtag(QByteArray etag)
{
    // A compressing proxy appends "-gzip", inside the quotes or after them.
    if (etag.startsWith('"') && etag.endsWith("-gzip\"")) {
        etag.chop(6);
        etag.remove(0, 1);
    }
    if (etag.endsWith("-gzip"))
        etag.chop(5);
    if (etag.startsWith('"') && etag.endsWith('"')) {
        etag.chop(1);
        etag.remove(0, 1);
    }
    etag.squeeze();
    return etag;
}

QString Utility::formatFingerprint(const QByteArray &fmhash, bool colonSeparated)
{
    const qsizetype steps = fmhash.size() / 2;
    QByteArray hash;
    hash.reserve(steps * 3);
    for (qsizetype i = 0; i < steps; ++i) {
        hash.append(fmhash.at(i * 2));
        hash.append(fmhash.at(i * 2 + 1));
        hash.append(' ');
    }
    QString fingerprint = QString::fromLatin1(hash.trimmed());
    if (colonSeparated)
        fingerprint.replace(QLatin1Char(' '), QLatin1Char(':'));
    return fingerprint;
}

QString Utility::escape(const QString &in)
{
    return in.toHtmlEscaped();
}

// Miscellaneous

namespace {

struct SeededRand
{
    QMutex mutex;
    std::optional<QRandomGenerator64> generator;
};

SeededRand &seededRand()
{
    static SeededRand instance;
    return instance;
}

} // namespace

int Utility::rand()
{
    quint32 value = 0;
    {
        SeededRand &seeded = seededRand();
        QMutexLocker locker(&seeded.mutex);
        value = seeded.generator ? seeded.generator->generate()
                                 : QRandomGenerator::global()->generate();
    }
    return static_cast<int>((quint64(value) * 32767) >> 32);
}

void Utility::seedRand(std::optional<quint64> seed)
{
    SeededRand &seeded = seededRand();
    QMutexLocker locker(&seeded.mutex);
    if (seed)
        seeded.generator.emplace(*seed);
    else
        seeded.generator.reset();
}

bool Utility::writeRandomFile(const QString &fname, int size)
{
    if (size == -1)
        size = rand();

    QString randomText;
    randomText.reserve(size);
    for (int i = 0; i < size; ++i)
        randomText.append(QChar(static_cast<char16_t>(rand() % 128)));

    QFile file(fname);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << randomText;
    out.flush();
    file.close();
    return true;
}

void Utility::registerUriHandlerForLocalEditing() { }

} // namespace ZAV
