#pragma once

#include "base/syncfileitem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <memory>

namespace ZAV {

// The plain-text log of one folder's runs, in the per-user application data folder, one file
// per folder: a line when a run starts, one per lap, a row of fifteen "|"-terminated fields per
// completed item, and a line when it ends. Files above 10 MiB are moved aside to ".1" when a
// run starts. Nothing here fails loudly: lines that cannot be written are lost.
class SyncRunFileLog
{
public:
    SyncRunFileLog();

    // The folder's local path in slash form with a trailing slash; its file is found (or
    // made) by the folder line that each file begins with.
    void start(const QString &folderPath);
    void logItem(const SyncFileItem &item);
    void logLap(const QString &name);
    void finish();

    // The file a folder's log goes to in that directory: the first of the candidate names that
    // is free or begins with the folder's line.
    static QString logFileName(const QString &directory, const QString &folderPath);

private:
    bool isOpen() const;

    std::unique_ptr<QFile> _file;
    QTextStream _out;
    QElapsedTimer _totalDuration;
    QElapsedTimer _lapDuration;
};

} // namespace ZAV
