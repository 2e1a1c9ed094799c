#include "folders/syncrunfilelog.h"

#include "filesystembase.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ZAV {

namespace {

constexpr qint64 logFileMaxSize = 0xA00000;

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Whether the file's first line is exactly the folder's path. A file we cannot read counts as
// another folder's.
bool beginsWithFolderLine(const QString &fileName, const QString &folderPath)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A longer first line cannot match: never read more of a foreign file than that.
    const QByteArray expected = folderPath.toUtf8();
    QByteArray line = file.readLine(expected.size() + 2);
    if (line.endsWith('\n'))
        line.chop(1);
    return line == expected;
}

} // namespace

SyncRunFileLog::SyncRunFileLog() = default;

QString SyncRunFileLog::logFileName(const QString &directory, const QString &folderPath)
{
    // The folder's own name first, then with one more parent in front at a time, and once the
    // parents are used up with "_1" appended until a name is free or ours.
    const QStringList parts = folderPath.split(QLatin1Char('/'));
    const qsizetype partCount = parts.size();
    qsizetype level = 2;
    QString base = partCount >= 2 ? parts.at(partCount - 2) : folderPath;
    const QString dir = Utility::trailingSlashPath(directory);
    QString fileName = dir + base + QStringLiteral("_sync.log");
    while (QFileInfo::exists(fileName) && !beginsWithFolderLine(fileName, folderPath)) {
        ++level;
        if (level > partCount)
            base += QStringLiteral("_1");
        else
            base = parts.at(partCount - level) + QLatin1Char('_') + base;
        fileName = dir + base + QStringLiteral("_sync.log");
    }
    return fileName;
}

void SyncRunFileLog::start(const QString &folderPath)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Here the folders above the data folder need not exist yet either.
    if (!QFileInfo::exists(directory))
        QDir().mkpath(directory);

    const QString fileName = logFileName(directory, folderPath);

    bool exists = QFileInfo::exists(fileName);
    if (exists && QFileInfo(fileName).size() > logFileMaxSize) {
        const QString rotated = fileName + QStringLiteral(".1");
        QFile::remove(rotated);
        QFile::rename(fileName, rotated);
        exists = false;
    }

    // The stream lets go of the old file before it is closed with its object.
    _out.setDevice(nullptr);
    _file = std::make_unique<QFile>(fileName);
    if (_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        _out.setDevice(_file.get());
        _out.setEncoding(QStringConverter::Utf8);
    }

    if (isOpen() && !exists) {
        _out << folderPath << Qt::endl;
        _out << "# timestamp | duration | file | instruction | dir | modtime | etag | "
                "size | fileId | status | errorString | http result code | "
                "other size | other modtime | X-Request-ID"
             << Qt::endl;
        FileSystem::setFileHidden(fileName, true);
    }

    _totalDuration.start();
    _lapDuration.start();
    if (isOpen())
        _out << "#=#=#=# Syncrun started " << utcNow() << Qt::endl;
}

bool SyncRunFileLog::isOpen() const
{
    return _file && _file->isOpen();
}

void SyncRunFileLog::logItem(const SyncFileItem &item)
{
    if (item._direction == SyncFileItem::None || item._instruction == TARVO_INSTRUCTION_IGNORE)
        return;
    if (!isOpen())
        return;

    // An HTTP date shrinks to its time of day.
    QString timeStamp = QString::fromLatin1(item._responseTimeStamp);
    if (timeStamp.size() > 6) {
        static const QRegularExpression timeOfDay(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)"));
        const QRegularExpressionMatch match = timeOfDay.match(timeStamp);
        if (match.hasMatch())
            timeStamp = match.captured(1);
    }

    const QLatin1Char separator('|');
    _out << timeStamp << separator;
    _out << separator; // the duration column stays empty
    if (item._instruction == TARVO_INSTRUCTION_RENAME)
        _out << item._file << QStringLiteral(" -> ") << item._renameTarget << separator;
    else
        _out << item.destination() << separator;
    _out << static_cast<int>(item._instruction) << separator;
    _out << static_cast<int>(item._direction) << separator;
    _out << QString::number(item._modtime) << separator;
    _out << QString::fromUtf8(item._etag) << separator;
    _out << QString::number(item._size) << separator;
    _out << QString::fromUtf8(item._fileId) << separator;
    _out << static_cast<int>(item._status) << separator;
    _out << item._errorString << separator;
    _out << QString::number(item._httpErrorCode) << separator;
    _out << QString::number(item._previousSize) << separator;
    _out << QString::number(item._previousModtime) << separator;
    _out << QString::fromUtf8(item._requestId) << separator;
    _out << Qt::endl;
}

void SyncRunFileLog::logLap(const QString &name)
{
    const qint64 lap = _lapDuration.isValid() ? _lapDuration.restart() : 0;
    if (!isOpen())
        return;
    _out << "#=#=#=#=# " << name << " " << utcNow() << " (last step: " << lap << " msec"
         << ", total: " << _totalDuration.elapsed() << " msec)" << Qt::endl;
}

void SyncRunFileLog::finish()
{
    if (!isOpen())
        return;
    _out << "#=#=#=# Syncrun finished " << utcNow() << " (last step: " << _lapDuration.elapsed()
         << " msec"
         << ", total: " << _totalDuration.elapsed() << " msec)" << Qt::endl;
    _out.setDevice(nullptr);
    _file->close();
}

} // namespace ZAV
