#pragma once

#include "tavrelsynclib.h"

#include <QFile>
#include <QLoggingCategory>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace ZAV {

// Lines of this category also go to the permanent-delete log.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPermanentLog)

    // The process-wide sink of every log message: Qt's message handler, the current log file and
    // its rotation, the crash log, the permanent-delete log and the logging rules.
    class TAVRELSYNC_EXPORT Logger : public QObject
{
    Q_OBJECT
public:
    enum LogType {
        Log = 0,
        DeleteLog = 1,
    };
    Q_ENUM(LogType)

    // Created on first call, which installs the message handler.
    static Logger *instance();
    ~Logger() override;

    void doLog(QtMsgType type, const QMessageLogContext &context, const QString &message);

    void postGuiLog(const QString &title, const QString &message);
    void postGuiMessage(const QString &title, const QString &message);

    // "-" is the standard output; an empty name closes the log.
    void setLogFile(const QString &name);
    QString logFile() const;
    bool isLoggingToFile() const;

    void setLogDir(const QString &dir);
    QString logDir() const;
    void setLogExpire(int expireHours);
    void setLogFlush(bool flush);
    void setLogDebug(bool debug);
    bool logDebug() const;

    void setLogRules(const QSet<QString> &rules);
    void addLogRule(const QSet<QString> &rules);
    void removeLogRule(const QSet<QString> &rules);

    void setPermanentDeleteLogFile(const QString &name);

    // Makes the temporary log folder the log directory; opens no file.
    void setupTemporaryFolderLogDir();
    void disableTemporaryFolderLogDir();
    QString temporaryFolderLogDirPath() const;

public slots:
    void enterNextLogFile(const QString &baseFileName, ZAV::Logger::LogType type);

signals:
    void logWindowLog(const QString &line);
    void guiLog(const QString &title, const QString &message);
    void guiMessage(const QString &title, const QString &message);

private:
    explicit Logger(QObject *parent = nullptr);

    void enterNextLogFileNoLock(const QString &baseFileName, LogType type);
    void setLogFileNoLock(const QString &name);
    void setPermanentDeleteLogFileNoLock(const QString &name);
    bool openLogNoLock(QFile &file, std::unique_ptr<QTextStream> &stream, const QString &name);
    void closeNoLock();
    void dumpCrashLog();

    static constexpr int CrashLogSize = 20;

    QFile _logFile;
    bool _doFileFlush = false;
    int _linesSinceFlush = 0;
    int _logExpire = 0;
    bool _logDebug = false;
    std::unique_ptr<QTextStream> _logStream;
    mutable QRecursiveMutex _mutex;
    QString _logDirectory;
    bool _temporaryFolderLogDir = false;
    QSet<QString> _logRules;
    QStringList _crashLog;
    int _crashLogIndex = 0;
    QFile _permanentDeleteLogFile;
    std::unique_ptr<QTextStream> _permanentDeleteLogStream;
};

} // namespace ZAV
