// Tavrel: the desktop program.
#include "app/application.h"
#include "app/forwardedcommandline.h"

int main(int argc, char **argv)
{
    // A static call, because no Application object exists yet; whatever it sets up is in place
    // before the constructor runs.
    ZAV::Application::prepareProcess();
    ZAV::Application app(argc, argv);
    if (const std::optional<int> exitCode = app.exitCodeAtStart())
        return *exitCode;

    if (app.helpRequested()) {
        app.showHelpScreen();
        return 0;
    }
    if (app.versionRequested()) {
        app.showVersionScreen();
        return 0;
    }

    // With a peer running, this process only passes on its request and returns; it never reaches
    // exec().
    if (app.isPeerRunning()) {
        ZAV::Application::keepLogLinesOffTheTerminal();
        qCInfo(ZAV::lcApplication) << "Already running, exiting...";
        if (app.isSessionRestored()) {
            qCInfo(ZAV::lcApplication) << "Session was restored, don't notify app!";
            return -1;
        }
        // A list of one entry carries nothing to forward, so only longer ones are sent.
        const QStringList arguments = app.commandLine();
        if (arguments.size() > 1)
            return app.sendMessage(ZAV::ForwardedCommandLine::toMessage(arguments), 5000) ? 0 : -1;
        if (!app.startsInBackground()) {
            return app.sendMessage(QLatin1String(ZAV::ForwardedCommandLine::showMainDialogMessage),
                                   5000)
                ? 0
                : -1;
        }
        // A background start without arguments asks nothing of the peer, and that counts as
        // success.
        return 0;
    }

    app.waitForSystemTray();
    return app.exec();
}
