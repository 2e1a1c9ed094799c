// Tavrel: the desktop program.
#include "application.h"
#include "forwardedcommandline.h"
#include "programstyle.h"

#include <QFileInfo>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>

int main(int argc, char **argv)
{
    // Libraries are never looked for in the current folder on this system: nothing to switch
    // off for that.

    // QML modules come from the program's own folder only; modules found wherever the program
    // happens to be started would run as part of it.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    qputenv("QML_IMPORT_PATH", (programFolder + QStringLiteral("/qml")).toLatin1());

    // The built-in resources: the theme's are in the sync library; the QML files join them
    // with the tray window.

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setOption(QSurfaceFormat::ResetNotification);
    QSurfaceFormat::setDefaultFormat(format);

    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQuickStyle::setFallbackStyle(QStringLiteral("Fusion"));

    // The program looks the same everywhere; only a Windows 11 platform style would be kept,
    // and there is none here.
    QApplication::setStyle(new ZAV::ProgramStyle);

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

    if (app.isPeerRunning()) {
        qCInfo(ZAV::lcApplication) << "Already running, exiting...";
        if (app.isSessionRestored()) {
            qCInfo(ZAV::lcApplication) << "Session was restored, don't notify app!";
            return -1;
        }
        const QStringList arguments = app.commandLine();
        if (arguments.size() > 1)
            return app.sendMessage(ZAV::ForwardedCommandLine::toMessage(arguments), 5000) ? 0 : -1;
        if (!app.startsInBackground()) {
            return app.sendMessage(QLatin1String(ZAV::ForwardedCommandLine::showMainDialogMessage),
                                   5000)
                ? 0
                : -1;
        }
        return 0;
    }

    app.waitForSystemTray();
    return app.exec();
}
