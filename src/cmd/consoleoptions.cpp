#include "consoleoptions.h"

#include <QFileInfo>

#include <limits>

namespace ZAV {

namespace {

int decimal(const QString &text)
{
    return text.toInt(nullptr, 10);
}

// Limits come in KB/s; a very large one saturates instead of overflowing.
int kilobytesToBytes(const QString &text)
{
    const qint64 bytes = qint64(decimal(text)) * 1000;
    return int(qMin<qint64>(bytes, std::numeric_limits<int>::max()));
}

} // namespace

QByteArray consoleUsageText()
{
    static const char *const lines[] = {
        "Tavrelcmd - command line Tavrel client tool",
        "",
        "Usage: Tavrelcmd [OPTION] <source_dir> <server_url>",
        "",
        "A proxy can either be set manually using --httpproxy.",
        "Otherwise, the setting from a configured sync client will be used.",
        "",
        "Options:",
        "  --silent, -s           Don't be so verbose",
        "  --httpproxy [proxy]    Specify a http proxy to use.",
        "                         Proxy is http://server:port",
        "  --trust                Trust the SSL certification.",
        "  --exclude [file]       Exclude list file",
        ("  --unsyncedfolders [file]    File containing the list of unsynced remote folders "
         "(selective sync)"),
        "  --user, -u [name]      Use [name] as the login name",
        "  --password, -p [pass]  Use [pass] as password",
        "  -n                     Use netrc (5) for login",
        "  --non-interactive      Do not block execution with interaction",
        "  --max-sync-retries [n] Retries maximum n times (default to 3)",
        "  --uplimit [n]          Limit the upload speed of files to n KB/s",
        "  --downlimit [n]        Limit the download speed of files to n KB/s",
        "  -h                     Sync hidden files, do not ignore them",
        "  --version, -v          Display version and exit",
        "  --logdebug             More verbose logging",
        "  --path                 Path to a folder on a remote server",
        "",
    };
    QByteArray text;
    for (const char *line : lines)
        text += QByteArray(line) + '\n';
    return text;
}

QByteArray sourceDirMessage(const QString &sourceDir)
{
    return "Source dir '" + sourceDir.toLocal8Bit() + "' does not exist.\n";
}

ConsoleCommand parseConsoleOptions(const QStringList &arguments)
{
    ConsoleCommand command;
    ConsoleOptions &options = command.options;

    if (arguments.size() < 3) {
        const bool versionAsked = arguments.size() == 2
            && (arguments.at(1) == QLatin1String("-v")
                || arguments.at(1) == QLatin1String("--version"));
        command.action = versionAsked ? ConsoleCommand::ShowVersion : ConsoleCommand::ShowUsage;
        return command;
    }

    QStringList args = arguments;
    options.serverUrl = args.takeLast();
    options.sourceDir = args.takeLast();
    if (!options.sourceDir.endsWith(QLatin1Char('/')))
        options.sourceDir += QLatin1Char('/');
    const QFileInfo sourceInfo(options.sourceDir);
    if (!sourceInfo.exists()) {
        command.action = ConsoleCommand::SourceDirMissing;
        return command;
    }
    options.sourceDir = sourceInfo.absoluteFilePath();
    if (!options.sourceDir.endsWith(QLatin1Char('/')))
        options.sourceDir += QLatin1Char('/');

    command.action = ConsoleCommand::ShowUsage;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &option = args.at(i);
        // An option's value is the next argument, unless that looks like an option itself.
        const auto hasValue
            = [&] { return i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1Char('-')); };
        const auto is = [&option](const char *longName, const char *shortName = nullptr) {
            return option == QLatin1String(longName)
                || (shortName && option == QLatin1String(shortName));
        };

        if (is("--silent", "-s")) {
            options.silent = true;
        } else if (is("--trust")) {
            options.trustSsl = true;
        } else if (is("-n")) {
            options.useNetrc = true;
        } else if (is("-h")) {
            options.ignoreHiddenFiles = false;
        } else if (is("--non-interactive")) {
            options.interactive = false;
        } else if (is("--logdebug")) {
            command.logDebug = true;
        } else if (is("--httpproxy") && hasValue()) {
            options.proxy = args.at(++i);
        } else if (is("--exclude") && hasValue()) {
            options.excludeFile = args.at(++i);
        } else if (is("--unsyncedfolders") && hasValue()) {
            options.unsyncedFoldersFile = args.at(++i);
        } else if (is("--user", "-u") && hasValue()) {
            options.user = args.at(++i);
        } else if (is("--password", "-p") && hasValue()) {
            options.password = args.at(++i);
        } else if (is("--max-sync-retries") && hasValue()) {
            options.maxSyncRetries = decimal(args.at(++i));
        } else if (is("--uplimit") && hasValue()) {
            options.uploadLimit = kilobytesToBytes(args.at(++i));
        } else if (is("--downlimit") && hasValue()) {
            options.downloadLimit = kilobytesToBytes(args.at(++i));
        } else if (is("--path") && hasValue()) {
            options.remotePath = args.at(++i);
        } else {
            return command;
        }
    }

    if (options.serverUrl.isEmpty() || options.sourceDir.isEmpty())
        return command;
    command.action = ConsoleCommand::Run;
    return command;
}

} // namespace ZAV
