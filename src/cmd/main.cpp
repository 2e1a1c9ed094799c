// Tavrelcmd: synchronises one local folder with one server folder from the command line.
#include "config/theme.h"
#include "consoleaccount.h"
#include "consoleencryptionkeys.h"
#include "consoleenvironment.h"
#include "consoleoptions.h"
#include "consoleserverchecks.h"
#include "consolesyncrunner.h"
#include "engine/syncengine.h"
#include "logging/logger.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {

void writeTo(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    // Silent means silent; Qt still ends the process after a fatal message.
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ZAV::prepareConsoleEnvironment();

    const ZAV::ConsoleCommand command = ZAV::parseConsoleOptions(QCoreApplication::arguments());
    if (command.logDebug) {
        ZAV::Logger::instance()->setLogFile(QStringLiteral("-"));
        ZAV::Logger::instance()->setLogDebug(true);
    }

    switch (command.action) {
    case ZAV::ConsoleCommand::ShowUsage:
        writeTo(stdout, ZAV::consoleUsageText());
        return 0;
    case ZAV::ConsoleCommand::ShowVersion:
        writeTo(stdout, ZAV::Theme::instance()->versionSwitchOutput().toUtf8());
        return 0;
    case ZAV::ConsoleCommand::SourceDirMissing:
        writeTo(stderr, ZAV::sourceDirMessage(command.options.sourceDir));
        return 1;
    case ZAV::ConsoleCommand::Run:
        break;
    }

    if (command.options.silent) {
        qInstallMessageHandler(discardMessage);
        // Nothing reads a line that is discarded: with every category off none is built, which
        // was a tenth of a small file's processor time.
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    } else {
        qSetMessagePattern(QStringLiteral("%{time MM-dd hh:mm:ss:zzz} [ %{type} %{category} "
                                          "]%{if-debug}\t[ %{function} ]%{endif}:\t%{message}"));
    }

    const ZAV::ConsoleAccount setup = ZAV::setUpConsoleAccount(command.options);
    if (setup.status == ZAV::ConsoleAccount::WebDavUrlRefused)
        return 1;

    switch (ZAV::runServerChecks(setup.account)) {
    case ZAV::ServerCheckResult::StatusFailed:
        writeTo(stdout, "Error connecting to server for status\n");
        return 1;
    case ZAV::ServerCheckResult::Maintenance:
        writeTo(stdout, "Server is in maintenance mode\n");
        return 1;
    case ZAV::ServerCheckResult::CapabilitiesFailed:
        writeTo(stdout, "Error connecting to server\n");
        return 1;
    case ZAV::ServerCheckResult::Passed:
        break;
    }

    // Encrypted folders are synced with the identity the credential store holds.
    ZAV::loadConsoleEncryptionKeys(setup.account);

    // A one-off run: files changed a moment ago go up now, not in a later run.
    ZAV::SyncEngine::minimumFileAgeForUpload = std::chrono::milliseconds(0);

    ZAV::ConsoleSyncRunner runner(command.options, setup.account, setup.url, setup.user);
    return runner.run();
}
