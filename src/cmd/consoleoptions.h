#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ZAV {

// What the console program's command line asks for; one record for the whole process.
struct ConsoleOptions
{
    QString sourceDir; // absolute, ending in "/"
    QString serverUrl;
    QString remotePath = QStringLiteral("/");
    QString user;
    QString password;
    std::optional<QString> proxy; // none unless --httpproxy was given
    bool silent = false;
    bool trustSsl = false;
    bool useNetrc = false;
    bool interactive = true;
    bool ignoreHiddenFiles = false;
    QString excludeFile;
    QString unsyncedFoldersFile;
    int maxSyncRetries = 3;
    int downloadLimit = 0; // bytes per second, 0 for no limit
    int uploadLimit = 0;
};

// The outcome of reading the command line: a run with its options, or one of the answers
// that end the program at once.
struct ConsoleCommand
{
    enum Action {
        Run,
        ShowUsage, // exit status 0
        ShowVersion, // exit status 0
        SourceDirMissing, // exit status 1, see sourceDirMessage
    };

    Action action = ShowUsage;
    ConsoleOptions options;
    // --logdebug was met: the logger writes to standard output with debug output on.
    bool logDebug = false;
};

// Reads the arguments (program name first): options, then the local folder, then the
// server URL. Looks at the file system for the local folder only.
ConsoleCommand parseConsoleOptions(const QStringList &arguments);

// The usage text, each line ending in a newline.
QByteArray consoleUsageText();

// The line written to standard error when the local folder does not exist.
QByteArray sourceDirMessage(const QString &sourceDir);

} // namespace ZAV
