#include "utility.h"

#include "platform/volumeinfo.h"

#include <QThread>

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

} // namespace ZAV
