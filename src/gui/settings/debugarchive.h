#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ZAV {

// The debug archive of the general settings page: a ZIP file with the configuration file, the
// logs, the journals of every folder, the program's command line and the build information.
// It is meant to be handed to somebody else, so secrets are masked on the way in: values of
// password-like keys, the user-info part of URLs, the value of --apppassword. The files that
// could not be read are left out and named in the result.
class DebugArchive
{
public:
    // Texts are masked on their way in; journals are binary and hold no secrets.
    enum class Kind { Configuration, Log, Journal };

    struct Entry
    {
        QString localFile;
        QString archiveName;
        Kind kind = Kind::Journal;
    };

    struct Result
    {
        bool written = false;
        // Why nothing was written.
        QString error;
        // Files that were left out because they could not be read.
        QStringList skipped;
    };

    // The files, in archive order: the configuration file, the logs (under "logs/" when the
    // logger writes a folder of them), each folder's journal with its "-wal" and "-shm" files.
    static QList<Entry> collectEntries();

    // Replaces the file with the archive of the entries and the given command line.
    static Result write(const QString &fileName, const QList<Entry> &entries,
                        const QStringList &arguments);

    // What is masked.
    static QString maskedLine(const QString &line);
    static QString maskedConfigurationLine(const QString &line);
    static QStringList maskedArguments(const QStringList &arguments);
};

} // namespace ZAV
