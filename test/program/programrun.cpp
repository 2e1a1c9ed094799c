#include "programrun.h"

#include "app/application.h"
#include "desktop/systray.h"
#include "trayhostfixture.h"

#include <QAction>

#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace ZAV;

namespace ProgramRun {

int exec(ProgramSession::Setup &setup, char *programName,
         const std::vector<const char *> &programArguments, const std::function<int()> &runTests)
{
    int status = 1;
    {
        std::vector<char *> arguments{programName};
        for (const char *argument : programArguments)
            arguments.push_back(const_cast<char *>(argument));
        int count = int(arguments.size());
        arguments.push_back(nullptr);
        Application::prepareProcess();
        Application application(count, arguments.data());
        if (const std::optional<int> exitCode = application.exitCodeAtStart()) {
            fprintf(stderr, "The program did not start: exit code %d\n", *exitCode);
        } else {
            application.waitForSystemTray();
            status = runTests();
        }
    }
    ProgramSession::stopServer(setup);
    return status;
}

QQuickWindow *openTrayWindow()
{
    Systray *tray = Systray::instance();
    // Another window took the focus: the tray window is hidden, whatever it was told.
    if (tray->isOpen() && !(tray->trayWindow() && tray->trayWindow()->isVisible()))
        tray->hideWindow();
    if (!tray->isOpen())
        emit tray->activated(QSystemTrayIcon::Trigger);
    if (!QTest::qWaitFor([tray] { return tray->isOpen() && tray->trayWindow(); }, 5000))
        return nullptr;
    QQuickWindow *window = tray->trayWindow();
    window->requestActivate();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

QQuickItem *trayItem(const QString &name)
{
    QQuickWindow *window = Systray::instance()->trayWindow();
    return window ? TrayHostFixture::findItem(window->contentItem(), name) : nullptr;
}

QAction *actionWithText(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace ProgramRun
