#pragma once

#include "accounts/accountstate.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

#include <QWidget>

namespace ZAV {

class Folder;
class ProgressInfo;
class Systray;

// The glue of the desktop program's user interface: it hands the tray its QML engine, keeps the
// tray icon and tooltip in step with all accounts and folders, shows tray messages and message
// boxes, opens the settings window, the log window and the account wizard, opens folders, the
// help page and the server, signs accounts in and out, and brings widget windows to the front.
// The application object makes one.
class tesselGui : public QObject
{
    Q_OBJECT

public:
    // The widget windows the GUI object opens but does not build itself. The program installs
    // all of them at start (programmakers.h) and refuses to start with one missing; tests put
    // windows of their own in their place, and an empty member leaves its window out.
    struct WindowFactory
    {
        // A settings window for this GUI object, without a parent.
        std::function<QWidget *(tesselGui *gui)> createSettingsDialog;
        // A log window without a parent.
        std::function<QWidget *()> createLogBrowser;
        // Starts the account set-up wizard, which reports its result to the receiver's slot.
        std::function<void(QObject *receiver, const char *finishSlot)> runWizard;
        // Raises the wizard when it is open; true then.
        std::function<bool()> raiseWizardIfOpen;
    };

    explicit tesselGui(QObject *parent = nullptr);
    ~tesselGui() override;

    void setWindowFactory(const WindowFactory &factory);
    const WindowFactory &windowFactory() const { return _windows; }

    void createTrayWindow();
    void reshowTrayIcon();
    static void bringToFront(QWidget *widget);

    // The windows as they stand (tests, and the application's own checks).
    QWidget *settingsDialog() const { return _settingsDialog; }
    QWidget *logBrowser() const { return _logBrowser; }

    // The wait before the icon follows a finished run.
    static constexpr int refreshAfterRunMs = 2000;

signals:
    void isShowingSettingsDialog();

public slots:
    void slotComputeOverallSyncStatus();
    void slotShowTrayMessage(const QString &title, const QString &message);
    void slotShowTrayUpdateMessage(const QString &title, const QString &message,
                                   const QUrl &webUrl);
    void slotFolderOpenAction(const QString &alias);
    void slotUpdateProgress(const QString &folder, const ZAV::ProgressInfo &progress);
    void slotShowGuiMessage(const QString &title, const QString &message);
    void slotShowSettings();
    void slotShowSyncProtocol();
    void slotShutdown();
    void slotSyncStateChange(ZAV::Folder *folder);
    void slotTrayClicked(QSystemTrayIcon::ActivationReason reason);
    void slotToggleLogBrowser();
    void slotOpenTessel();
    void slotOpenSettingsDialog();
    void slotOpenMainDialog();
    void slotSettingsDialogActivated();
    void slotHelp();
    void slotOpenPath(const QString &path);
    void slotTrayMessageIfServerUnsupported(ZAV::Account *account);
    void slotNeedToAcceptTermsOfService(ZAV::AccountPtr account, ZAV::AccountState::State state);
    void slotShowShareDialog(const QString &localPath);
    void slotShowFileActivityDialog(const QString &localPath);
    void slotNewAccountWizard();

private slots:
    void slotLogin();
    void slotLogout();

private:
    // The account states a sign-in or sign-out from the sender applies to.
    QList<AccountState *> accountStatesOfSender() const;

    QPointer<Systray> _tray;
    QPointer<QWidget> _settingsDialog;
    QPointer<QWidget> _logBrowser;
    WindowFactory _windows;
};

} // namespace ZAV
