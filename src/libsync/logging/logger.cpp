/*
 * Receives the program's Qt messages, formats them and spreads them over a log file, a separate
 * permanent-delete log, an in-memory ring of recent lines and a signal for the log window.
 * Messages enter through the installed handler into doLog, which also triggers rotation:
 * enterNextLogFileNoLock expires old files, opens a fresh one and compresses its predecessor. The
 * files, streams, ring and line counter are shared between threads under one mutex. Methods ending
 * in NoLock expect the caller to hold it, while their public counterparts take it first.
 */
#include "logging/logger.h"

#include "logging/httplogger.h"

#include "usertempdir.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <zlib.h>

Q_LOGGING_CATEGORY(ZAV::lcPermanentLog, "halvix.log.permanent", QtDebugMsg)

namespace ZAV {

namespace {

// Limits for rotation and writing. The delete log limit and the block size are in bytes, the other
// two in lines.
constexpr qint64 MaxLogLinesCount = 50000;
constexpr qint64 MaxPermanentDeleteLogSize = 10240;
constexpr qint64 CompressionBlockSize = 1048576;
constexpr int LinesPerFlush = 10;

// doLog compares category names as text, so this must stay identical to the name given to
// lcPermanentLog above.
const char permanentLogCategoryName[] = "halvix.log.permanent";

// Lines handled since the last rotation, for the whole process; guarded by the logger's
// mutex.
qint64 linesCounter = 0;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Logger::instance()->doLog(type, context, message);
}

// An empty path means there is no usable temporary folder; dumpCrashLog then writes nothing.
QString crashLogPath()
{
    const QString folder = Platform::userTempPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Tavrel-crash.log");
}

// Copies in blocks of 1 MiB, so memory use does not grow with the log. On failure a partial target
// may remain; the caller removes it and keeps the source.
bool compressLog(const QString &sourcePath, const QString &targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    gzFile target = gzopen(targetPath.toUtf8().constData(), "wb");
    if (!target)
        return false;

    bool ok = true;
    QByteArray block(CompressionBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        // gzwrite returns the number of uncompressed bytes it took, and 0 on error, so any
        // difference from the bytes read is a failure.
        if (gzwrite(target, block.constData(), static_cast<unsigned>(read)) != read) {
            ok = false;
            break;
        }
    }
    // The last block only reaches the disk on close, so a failed close is a failure too.
    if (gzclose(target) != Z_OK)
        ok = false;
    return ok;
}

} // namespace

Logger *Logger::instance()
{
    static Logger log;
    // Installed after the logger is complete, so a message raised on the way in cannot
    // re-enter the construction.
    static const bool handlerInstalled = (qInstallMessageHandler(messageHandler), true);
    Q_UNUSED(handlerInstalled)
    return &log;
}

Logger::Logger(QObject *parent)
    : QObject(parent)
{
    // qFormatLogMessage applies this pattern in doLog, so it shapes the lines of both files, the
    // ring and the log window.
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd hh:mm:ss:zzz} [ %{type} %{category} %{file}:%{line} "
                       "]%{if-debug}\t[ %{function} ]%{endif}:\t%{message}"));
    // The ring is filled up front because doLog assigns by index and never appends.
    for (int i = 0; i < CrashLogSize; ++i)
        _crashLog.append(QString());
}

Logger::~Logger()
{
    if (_logStream)
        _logStream->flush();
    // Uninstalled before the members go away, so that later messages reach Qt's default handler
    // instead of a dead object. The streams are then dropped before their files close, as each
    // stream writes through a pointer to its file.
    qInstallMessageHandler(nullptr);
    _permanentDeleteLogStream.reset();
    _logStream.reset();
    _logFile.close();
    _permanentDeleteLogFile.close();
}

void Logger::postGuiLog(const QString &title, const QString &message)
{
    emit guiLog(title, message);
}

void Logger::postGuiMessage(const QString &title, const QString &message)
{
    emit guiMessage(title, message);
}

void Logger::doLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Error texts and job lines name request URLs, some of which carry a credential.
    const QString line = HttpLogger::redactPathSecrets(qFormatLogMessage(type, context, message));
    {
        QMutexLocker lock(&_mutex);

        // Tested before the line is counted: with 50000 lines handled, the next one resets the
        // counter, becomes the first line of the new file and leaves the counter at 1. Lines count
        // even when no file is open.
        if (linesCounter >= MaxLogLinesCount) {
            linesCounter = 0;
            if (_logStream)
                _logStream->flush();
            if (_logDirectory.isEmpty()) {
                // Nowhere to rotate into (a log file given directly): closing it here would
                // end file logging for the rest of the run, so keep writing the same file.
                dumpCrashLog();
            } else {
                closeNoLock();
                enterNextLogFileNoLock(QStringLiteral("halvix.log"), Log);
            }
        }
        ++linesCounter;

        // Advancing first keeps the index on the newest line, which is what dumpCrashLog assumes.
        _crashLogIndex = (_crashLogIndex + 1) % CrashLogSize;
        _crashLog[_crashLogIndex] = line;

        if (_logStream) {
            *_logStream << line << QLatin1Char('\n');
            ++_linesSinceFlush;
            // Warnings and worse reach the file at once. Without forced flushing, at most nine
            // lesser lines wait in the buffer, since the tenth flushes them.
            if (_doFileFlush || _linesSinceFlush >= LinesPerFlush || type == QtWarningMsg
                || type == QtCriticalMsg || type == QtFatalMsg) {
                _logStream->flush();
                _linesSinceFlush = 0;
            }
        }

        // These lines go to the delete log in addition to the normal one. The category pointer may
        // be null, so it is tested before strcmp.
        if (_permanentDeleteLogStream && context.category
            && std::strcmp(context.category, permanentLogCategoryName) == 0) {
            *_permanentDeleteLogStream << line << QLatin1Char('\n');
            // Flushing per line makes the size check below see what was just written. Without a
            // log directory the rotation call returns at once and the same file keeps growing.
            _permanentDeleteLogStream->flush();
            if (_permanentDeleteLogFile.size() > MaxPermanentDeleteLogSize)
                enterNextLogFileNoLock(QStringLiteral("permanent_delete.log"), DeleteLog);
        }

        // The fatal line is already in the ring, so the crash dump ends with the message that
        // caused it.
        if (type == QtFatalMsg) {
            closeNoLock();
            Utility::crash();
        }
    }
    // Emitted after the lock is released, so a directly connected slot can call logger methods
    // that take the mutex.
    emit logWindowLog(line);
}

// The file is closed but keeps its name, which enterNextLogFileNoLock reads afterwards to find the
// file it has to compress.
void Logger::closeNoLock()
{
    dumpCrashLog();
    if (_logStream) {
        _logStream->flush();
        _logFile.close();
        _logStream.reset();
    }
}

void Logger::dumpCrashLog()
{
    const QString path = crashLogPath();
    if (path.isEmpty())
        return;
    QFile file;
    if (!Platform::openForWritingNoFollow(file, path))
        return;
    QTextStream out(&file);
    // Starts one past the newest line, which is the oldest slot, and wraps round to the newest.
    // With 20 slots and the index at 4 the order would be 5 to 19, then 0 to 4.
    for (int i = 1; i <= CrashLogSize; ++i)
        out << _crashLog[(_crashLogIndex + i) % CrashLogSize] << QLatin1Char('\n');
}

// Points one file and stream pair at a new target. An empty name just closes the log and counts as
// success, and "-" means standard output, for which no file name is kept. On failure both name and
// stream stay empty, so isLoggingToFile reports false for the main log.
bool Logger::openLogNoLock(QFile &file, std::unique_ptr<QTextStream> &stream, const QString &name)
{
    if (stream) {
        // The stream goes first: its destructor writes the remaining text, which needs the file
        // still open.
        stream.reset();
        file.close();
    }
    // Forget the old name as well: it would otherwise pass for the previous file of this log.
    file.setFileName(QString());
    if (name.isEmpty())
        return true;

    bool opened = false;
    if (name == QLatin1String("-")) {
        opened = file.open(stdout, QIODevice::WriteOnly);
    } else {
        file.setFileName(name);
        // An existing file of this name is emptied; rotation avoids that by picking an unused
        // index.
        opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened) {
        file.setFileName(QString());
        emit guiMessage(tr("Error"),
                        tr("<nobr>File \"%1\"<br/>cannot be opened for writing.<br/><br/>"
                           "The log output <b>cannot</b> be saved!</nobr>")
                            .arg(name));
        return false;
    }
    stream = std::make_unique<QTextStream>(&file);
    return true;
}

void Logger::setLogFileNoLock(const QString &name)
{
    // Dropping the old stream flushed it.
    _linesSinceFlush = 0;
    openLogNoLock(_logFile, _logStream, name);
}

void Logger::setPermanentDeleteLogFileNoLock(const QString &name)
{
    openLogNoLock(_permanentDeleteLogFile, _permanentDeleteLogStream, name);
}

void Logger::setLogFile(const QString &name)
{
    QMutexLocker lock(&_mutex);
    setLogFileNoLock(name);
}

void Logger::setPermanentDeleteLogFile(const QString &name)
{
    QMutexLocker lock(&_mutex);
    setPermanentDeleteLogFileNoLock(name);
}

// Empty when no file is open and also when logging goes to standard output.
QString Logger::logFile() const
{
    QMutexLocker lock(&_mutex);
    return _logFile.fileName();
}

bool Logger::isLoggingToFile() const
{
    QMutexLocker lock(&_mutex);
    return _logStream != nullptr;
}

// The plain setters take the lock too: worker threads read these values while they log, and
// the log window changes the directory while the program runs.
void Logger::setLogDir(const QString &dir)
{
    QMutexLocker lock(&_mutex);
    _logDirectory = dir;
}

QString Logger::logDir() const
{
    QMutexLocker lock(&_mutex);
    return _logDirectory;
}

void Logger::setLogExpire(int expireHours)
{
    QMutexLocker lock(&_mutex);
    _logExpire = expireHours;
}

void Logger::setLogFlush(bool flush)
{
    QMutexLocker lock(&_mutex);
    _doFileFlush = flush;
}

void Logger::setLogDebug(bool debug)
{
    if (debug) {
        // The "halvix." rule alone reaches only a handful of old categories; debug logging is
        // meant for the whole program, so the "brennicdrive." categories are switched on too.
        addLogRule(
            {QStringLiteral("halvix.*.debug=true"), QStringLiteral("brennicdrive.*.debug=true")});
        _logDebug = true;
    } else {
        _logDebug = false;
        setLogRules(_logRules);
    }
}

bool Logger::logDebug() const
{
    return _logDebug;
}

// Replaces the whole rule set, as setFilterRules discards the rules set before. Qt lets the later
// of two matching rules win, and a QSet has no fixed order, so the set must not hold rules that
// contradict each other.
void Logger::setLogRules(const QSet<QString> &rules)
{
    _logRules = rules;
    QString text;
    for (const QString &rule : rules)
        text += rule + QLatin1Char('\n');
    qDebug().noquote() << text;
    QLoggingCategory::setFilterRules(text);
}

void Logger::addLogRule(const QSet<QString> &rules)
{
    setLogRules(_logRules + rules);
}

// Rules are compared as whole strings, so one is removed only if spelled exactly as it was added.
void Logger::removeLogRule(const QSet<QString> &rules)
{
    setLogRules(_logRules - rules);
}

void Logger::enterNextLogFile(const QString &baseFileName, LogType type)
{
    QMutexLocker lock(&_mutex);
    enterNextLogFileNoLock(baseFileName, type);
}

void Logger::enterNextLogFileNoLock(const QString &baseFileName, LogType type)
{
    if (_logDirectory.isEmpty())
        return;

    QDir dir(_logDirectory);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));

    const QDateTime now = QDateTime::currentDateTime();
    QString newLogName = QLocale::c().toString(now, QStringLiteral("yyyyMMdd_HHmm"))
        + QLatin1Char('_') + baseFileName;

    const QStringList oldFilters{QStringLiteral("*tessel.log.*"),
                                 QLatin1Char('*') + baseFileName + QStringLiteral(".*")};
    // Listed before the new file is created, so the new file can be neither expired nor compressed
    // below.
    const QFileInfoList oldFiles = dir.entryInfoList(oldFilters, QDir::Files, QDir::Name);

    if (_logExpire > 0) {
        for (const QFileInfo &info : oldFiles) {
            // Age is counted from the last write. The cast matters because hours times 3600 would
            // overflow an int from 596524 hours on. An expiry of zero or less keeps everything.
            if (info.lastModified().addSecs(qint64(_logExpire) * 3600) < now)
                QFile::remove(info.absoluteFilePath()); // a failure here is harmless
        }
    }

    int newIndex = 0;
    const QRegularExpression indexPattern(QRegularExpression::escape(newLogName)
                                          + QStringLiteral("\\.(\\d+).*"));
    // The name is only precise to the minute, so rotations within one minute are told apart by
    // index. Compressed files count too: with ".0.gz" and ".1" present the next index is 2.
    const QStringList sameName = dir.entryList({newLogName + QStringLiteral(".*")}, QDir::Files);
    for (const QString &name : sameName) {
        const QRegularExpressionMatch match = indexPattern.match(name);
        if (match.hasMatch())
            newIndex = qMax(newIndex, match.captured(1).toInt() + 1);
    }
    newLogName += QLatin1Char('.') + QString::number(newIndex);

    QFile &currentFile = (type == Log) ? _logFile : _permanentDeleteLogFile;
    // Must be read before the switch, because openLogNoLock clears the old name. The switch also
    // closes that file, so it is complete when it is compressed.
    const QString previousLog = currentFile.fileName();
    const QString newLogPath = dir.filePath(newLogName);
    if (type == Log)
        setLogFileNoLock(newLogPath);
    else
        setPermanentDeleteLogFileNoLock(newLogPath);

    QString toCompress = previousLog;
    if (toCompress.isEmpty() && !oldFiles.isEmpty()) {
        // First file of this run: the newest file of the last run is still uncompressed.
        const QString last = oldFiles.last().absoluteFilePath();
        if (!last.endsWith(QLatin1String(".gz")))
            toCompress = last;
    }
    if (!toCompress.isEmpty()) {
        const QString compressed = toCompress + QStringLiteral(".gz");
        // The original is deleted only after the archive was closed without error; otherwise the
        // partial archive goes and the original stays.
        if (compressLog(toCompress, compressed))
            QFile::remove(toCompress);
        else
            QFile::remove(compressed);
    }
}

QString Logger::temporaryFolderLogDirPath() const
{
    const QString folder = Platform::userTempPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Tavrel-logdir");
}

// Only selects the directory; a file is opened there by the next enterNextLogFile. The flag is set
// last, so after a failure disableTemporaryFolderLogDir has nothing to undo.
void Logger::setupTemporaryFolderLogDir()
{
    const QString path = temporaryFolderLogDirPath();
    if (!Platform::ensurePrivateFolder(path)) {
        qWarning() << "Could not set up the temporary log folder" << path;
        return;
    }
    setLogDir(path);
    _temporaryFolderLogDir = true;
}

void Logger::disableTemporaryFolderLogDir()
{
    if (!_temporaryFolderLogDir)
        return;
    // Has to come before the directory is cleared, since rotation does nothing without one.
    enterNextLogFile(QStringLiteral("brennicdrive.log"), Log);
    setLogDir(QString());
    _temporaryFolderLogDir = false;
}

} // namespace ZAV
