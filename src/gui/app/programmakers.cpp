/*
 * Connects windows to the code that creates them, and reports which connections are still open.
 * installWindowMakers() stores callables in static places of the window classes, while
 * programWindowFactory() only returns a set that its caller has to hand to the GUI object.
 * unsetProgramMakers() reads both back, together with the tray hooks, which are set elsewhere. It
 * therefore gives a useful answer only after all the installing is done.
 */
#include "app/programmakers.h"

#include "desktop/systray.h"
#include "folders/folderman.h"
#include "folders/navigationpanehelper.h"
#include "folderwizard/folderwizard.h"
#include "folderwizard/selectivesyncdialog.h"
#include "settings/accountsettings.h"
#include "settings/foldercreationdialog.h"
#include "settings/generalsettings.h"
#include "settings/ignorelisttablewidget.h"
#include "settings/logbrowser.h"
#include "settings/networksettings.h"
#include "settings/settingsdialog.h"
#include "tray/activitylistmodel.h"
#include "tray/syncstatussummary.h"
#include "tray/user.h"
#include "wizard/tesseladvancedsetuppage.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <utility>
#include <vector>

namespace ZAV {

void installWindowMakers()
{
    // The lambdas here capture nothing and create their window when they are called, so installing
    // them needs no account and no open window.
    SettingsDialog::setAccountPageFactory([](AccountState *accountState, QWidget *parent) {
        return new AccountSettings(accountState, parent);
    });
    GeneralSettings::setNavigationPaneSwitch([](bool show) {
        // The folder manager and its helper are looked up at each switch, not once at
        // installation. While either is null the switch does nothing.
        if (FolderMan *folderMan = FolderMan::instance();
            folderMan && folderMan->navigationPaneHelper())
            folderMan->navigationPaneHelper()->setShowInExplorerNavigationPane(show);
    });
    // This must stay a reference: the assignments below fill the shared set that
    // unsetProgramMakers() reads later, and a copy would lose them.
    AccountSettings::Dialogs &pageDialogs = AccountSettings::dialogs();
    pageDialogs.folderWizard = [](AccountState *accountState, QWidget *parent) -> QWizard * {
        // The account state is dereferenced here, so the page must pass one that is not null.
        return new FolderWizard(accountState->account(), parent);
    };
    pageDialogs.askExperimentalVirtualFiles
        = [](QWidget *parent, const std::function<void(bool)> &callback) {
              TesselWizard::askExperimentalVirtualFilesFeature(parent, callback);
          };
    pageDialogs.ignoreListEditor = [](const QString &ignoreFile, QWidget *parent) -> QWidget * {
        auto *editor = new IgnoreListTableWidget(parent);
        // The list is loaded before the editor is returned, because the caller sees a plain
        // QWidget and has no way to load it.
        editor->loadIgnoreFile(ignoreFile, false);
        return editor;
    };
    pageDialogs.newFolderDialog = [](const QString &directory, QWidget *parent) -> QDialog * {
        return new FolderCreationDialog(directory, parent);
    };
    pageDialogs.connectionSettings = [](const AccountPtr &account, QWidget *parent) -> QWidget * {
        return new NetworkSettings(account, parent);
    };
    TesselAdvancedSetupPage::setSelectiveSyncDialogFactory(
        [](const AccountPtr &account, const QString &folder, const QStringList &blockList,
           QWidget *parent) {
            // The handle lets the set-up page query the dialog without knowing its type. Its three
            // functions hold the bare pointer, so they may be called only while the dialog exists.
            auto *dialog = new SelectiveSyncDialog(account, folder, blockList, parent);
            return TesselAdvancedSetupPage::SelectiveSyncDialogHandle{
                dialog, [dialog] { return dialog->collectBlockList(); },
                [dialog] { return dialog->initialBlockList(); },
                [dialog] { return dialog->estimateSyncSize(); }};
        });
}

tesselGui::WindowFactory programWindowFactory()
{
    tesselGui::WindowFactory windows;
    // The GUI object arrives as an argument at the call, so the factory can be built before that
    // object exists.
    windows.createSettingsDialog = [](tesselGui *gui) { return new SettingsDialog(gui); };
    windows.createLogBrowser = [] { return new LogBrowser; };
    // The account set-up is one entry point for the first start, the tray and the settings.
    windows.runWizard = [](QObject *receiver, const char *finishSlot) {
        TesselSetupWizard::runWizard(receiver, finishSlot);
    };
    windows.raiseWizardIfOpen = &TesselSetupWizard::raiseWizardIfOpen;
    return windows;
}

QStringList unsetProgramMakers(const tesselGui *gui)
{
    const AccountSettings::Dialogs &pageDialogs = AccountSettings::dialogs();
    // Systray::instance() is dereferenced unchecked, so the tray object must be available by now.
    const Systray::UserModelHooks &models = Systray::instance()->userModelHooks();
    const User::TrayHooks &tray = User::installedTrayHooks();
    // Each flag is worked out as the list is built, a snapshot of this moment. A new maker or hook
    // needs its own row here, or its absence goes unreported.
    std::vector<std::pair<const char *, bool>> makers = {
        {"account page", SettingsDialog::hasAccountPageFactory()},
        {"navigation pane switch", GeneralSettings::hasNavigationPaneSwitch()},
        {"folder wizard", bool(pageDialogs.folderWizard)},
        {"virtual files question", bool(pageDialogs.askExperimentalVirtualFiles)},
        {"ignore list editor", bool(pageDialogs.ignoreListEditor)},
        {"new folder dialog", bool(pageDialogs.newFolderDialog)},
        {"connection settings", bool(pageDialogs.connectionSettings)},
        {"selective sync dialog", TesselAdvancedSetupPage::hasSelectiveSyncDialogFactory()},
        {"tray user model", models.userModel != nullptr},
        {"tray apps model", models.userAppsModel != nullptr},
        {"tray activity model", bool(models.activityModelOfCurrentUser)},
        {"tray activity fetch", bool(models.fetchCurrentActivityModel)},
        {"tray apps rebuild", bool(models.rebuildApps)},
        {"tray avatar provider", bool(models.makeAvatarProvider)},
        {"sync status account", SyncStatusSummary::hasCurrentAccountStateSource()},
        {"activity list tray check", ActivityListModel::hasTrayWindowOpenCheck()},
        {"tray open check", bool(tray.isOpen)},
        {"call notice", bool(tray.createCallDialog)},
        {"chat notice", bool(tray.showTalkMessage)},
        {"chat reply", bool(tray.sendTalkReply)},
    };
    // Without a GUI object its windows are left out, not reported as unset. If only runWizard is
    // missing, the result is "account wizard" with a GUI object and an empty list without one.
    if (gui) {
        const tesselGui::WindowFactory &windows = gui->windowFactory();
        makers.insert(makers.end(),
                      {
                          {"settings window", bool(windows.createSettingsDialog)},
                          {"log window", bool(windows.createLogBrowser)},
                          {"account wizard", bool(windows.runWizard)},
                          {"account wizard raise", bool(windows.raiseWizardIfOpen)},
                      });
    }
    QStringList unset;
    for (const auto &[name, isSet] : makers) {
        if (!isSet)
            unset.append(QString::fromLatin1(name));
    }
    return unset;
}

} // namespace ZAV
