/*
 * Turns signals from the tray, the progress dispatcher, the folder manager and the logger into
 * icon updates, messages and windows. The constructor makes these connections, so most of the code
 * runs as slots. Icon and tooltip are worked out afresh from all accounts and folders on each
 * update, with no state kept in between. Settings, log and wizard windows come from the installed
 * WindowFactory on first need, so setWindowFactory() has to run before they can open. The sign-in,
 * sign-out and open-server slots find their account through the "tl_account" property of the
 * object that sent the signal.
 */
#include "desktop/tesselgui.h"

#include "accounts/accountmanager.h"
#include "base/guiutility.h"
#include "base/progressdispatcher.h"
#include "config/theme.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "folders/folderman.h"
#include "logging/logger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcApplication)

tesselGui::tesselGui(QObject *parent)
    : QObject(parent)
    , _tray(Systray::instance())
{
    // The engine is a child of this object and is destroyed with it; the tray holds it in a
    // QPointer, which then becomes null.
    _tray->setTrayEngine(new QQmlApplicationEngine(this));
    // An icon has to be set before show(), since QSystemTrayIcon has nothing to display without
    // one. The offline icon stays until the first slotComputeOverallSyncStatus().
    _tray->setIcon(Theme::instance()->folderOfflineIcon(true));
    _tray->show();

    connect(_tray, &QSystemTrayIcon::activated, this, &tesselGui::slotTrayClicked);
    connect(_tray, &Systray::openHelp, this, &tesselGui::slotHelp);
    connect(_tray, &Systray::openAccountWizard, this, &tesselGui::slotNewAccountWizard);
    connect(_tray, &Systray::openSettings, this, &tesselGui::slotShowSettings);
    connect(_tray, &Systray::shutdown, this, [] { QCoreApplication::quit(); });

    connect(ProgressDispatcher::instance(), &ProgressDispatcher::progressInfo, this,
            &tesselGui::slotUpdateProgress);
    // The connections are made once, here. Without a FolderMan at this moment, later folder
    // changes never reach the icon through this signal.
    if (FolderMan *folders = FolderMan::instance()) {
        connect(folders, &FolderMan::folderSyncStateChange, this, &tesselGui::slotSyncStateChange);
        // Takes no argument from the signal: a change in one folder leads to a new look at all of
        // them.
        connect(folders, &FolderMan::folderSyncStateChange, this,
                &tesselGui::slotComputeOverallSyncStatus);
    }
    connect(Logger::instance(), &Logger::guiLog, this, &tesselGui::slotShowTrayMessage);
    connect(Logger::instance(), &Logger::guiMessage, this, &tesselGui::slotShowGuiMessage);

    // Done in the constructor, so the types are registered before createTrayWindow() can be
    // called; QML can't use a type that is not registered yet.
    registerQmlTypes();
}

tesselGui::~tesselGui()
{
    // The log window has no parent that would delete it. If slotShutdown() already led to its
    // deletion, the QPointer is null and the delete does nothing.
    delete _logBrowser;
}

void tesselGui::setWindowFactory(const WindowFactory &factory)
{
    _windows = factory;
}

void tesselGui::createTrayWindow()
{
    _tray->create();
}

void tesselGui::reshowTrayIcon()
{
    if (!_tray)
        return;
    // Hiding takes the icon out of the system's tray and showing adds it again, which makes the
    // desktop register it anew.
    _tray->hide();
    _tray->show();
}

// ---- the icon and its tooltip

void tesselGui::slotComputeOverallSyncStatus()
{
    // The checks below run from the most to the least pressing, and the first that applies sets
    // both icon and tooltip. With accounts A and B, B disconnected and a folder in error, the user
    // sees the offline icon and "Disconnected from B", and the folder's error isn't shown until B
    // is back.
    if (!_tray)
        return;
    QStringList problemAccounts;
    bool allSignedOut = true;
    const auto accounts = AccountManager::instance()->accounts();
    for (const auto &accountState : accounts) {
        if (!accountState->isSignedOut())
            allSignedOut = false;
        if (!accountState->isConnected())
            problemAccounts.append(accountState->account()->displayName());
    }

    Folder::Map map;
    if (FolderMan *folders = FolderMan::instance())
        map = folders->map();
    bool allPaused = true;
    for (const Folder *folder : qAsConst(map)) {
        if (!folder->syncPaused())
            allPaused = false;
    }

    const Theme *theme = Theme::instance();
    if (!problemAccounts.isEmpty()) {
        _tray->setIcon(theme->folderOfflineIcon(true));
        _tray->setToolTip(
            tr("Disconnected from %1").arg(problemAccounts.join(QStringLiteral(", "))));
        return;
    }
    // An empty account list also ends up here: the loop never ran, so the flag is still true and
    // no account was listed as disconnected.
    if (allSignedOut) {
        _tray->setIcon(theme->folderOfflineIcon(true));
        _tray->setToolTip(tr("Please sign in"));
        return;
    }
    // The flag also stays true when there are no folders, hence the second test; without it, a
    // set-up with no folders would be reported as paused.
    if (allPaused && !map.isEmpty()) {
        _tray->setIcon(theme->syncStateIcon(SyncResult::Paused, true));
        _tray->setToolTip(tr("Account synchronization is disabled"));
        return;
    }

    SyncResult::Status status = SyncResult::Undefined;
    bool unresolvedConflicts = false;
    ProgressInfo *progress = nullptr;
    FolderMan::trayOverallStatus(map.values(), &status, &unresolvedConflicts, &progress);
    SyncResult::Status iconStatus = status;
    // Only the icon is changed. For Success with unresolved conflicts the icon is that of Problem,
    // while the tooltip below still receives Success together with the conflict flag and can word
    // it precisely.
    if ((status == SyncResult::Success && unresolvedConflicts) || status == SyncResult::Undefined)
        iconStatus = SyncResult::Problem;
    _tray->setIcon(theme->syncStateIcon(iconStatus, true));
    if (map.isEmpty())
        _tray->setToolTip(tr("There are no sync folders configured."));
    else
        _tray->setToolTip(
            FolderMan::trayTooltipStatusString(status, unresolvedConflicts, false, progress));
}

void tesselGui::slotUpdateProgress(const QString &folder, const ProgressInfo &progress)
{
    // Progress in any state other than Done and Propagation leaves the icon alone. After Done the
    // update waits refreshAfterRunMs, 2000 ms; a coarse timer could be 5% off, 100 ms here, so a
    // precise one is used. With this object as context, the call is dropped if the object is gone
    // by then.
    Q_UNUSED(folder)
    if (progress.status() == ProgressInfo::Done)
        QTimer::singleShot(refreshAfterRunMs, Qt::PreciseTimer, this,
                           &tesselGui::slotComputeOverallSyncStatus);
    else if (progress.status() == ProgressInfo::Propagation)
        slotComputeOverallSyncStatus();
}

void tesselGui::slotSyncStateChange(Folder *folder)
{
    if (!folder)
        return;
    const SyncResult result = folder->syncResult();
    qCInfo(lcApplication).noquote()
        << "Sync state changed for folder " << folder->remoteUrl().toString() << ": "
        << result.statusString();
    // These four results move the log on to its next file; other states, such as Paused, keep
    // writing to the current one.
    switch (result.status()) {
    case SyncResult::SyncAbortRequested:
    case SyncResult::Success:
    case SyncResult::Problem:
    case SyncResult::Error:
        Logger::instance()->enterNextLogFile(QStringLiteral("halvix.log"), Logger::Log);
        break;
    default:
        break;
    }
}

// ---- messages

void tesselGui::slotShowTrayMessage(const QString &title, const QString &message)
{
    qCDebug(lcApplication).noquote() << "Going to show notification with title: '" << title
                                     << "' and message: '" << message << "'";
    if (_tray)
        _tray->showMessage(title, message);
    else
        qCWarning(lcApplication) << "Tray not ready: " << message;
}

void tesselGui::slotShowTrayUpdateMessage(const QString &title, const QString &message,
                                          const QUrl &webUrl)
{
    if (_tray)
        _tray->showUpdateMessage(title, message, webUrl);
    else
        qCWarning(lcApplication) << "Tray not ready: " << message;
}

void tesselGui::slotShowGuiMessage(const QString &title, const QString &message)
{
    // open() returns at once, so the box has to live on the heap and delete itself on closing. The
    // window flags are set before it is shown because changing them hides a visible widget.
    auto *box = new QMessageBox;
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(message);
    box->setWindowTitle(title);
    box->setIcon(QMessageBox::Information);
    box->open();
}

void tesselGui::slotTrayMessageIfServerUnsupported(Account *account)
{
    if (!account || !account->serverVersionUnsupported())
        return;
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, an account name containing "%2" would itself be filled with the version.
    slotShowTrayMessage(
        tr("Unsupported Server Version"),
        tr("The server on account %1 runs an unsupported version %2. Using this client with "
           "unsupported server versions is untested and potentially dangerous. Proceed at your "
           "own risk.")
            .arg(account->displayName(), account->serverVersion()));
}

void tesselGui::slotNeedToAcceptTermsOfService(AccountPtr account, AccountState::State state)
{
    // Other account states are ignored, so this slot can be connected to every state change.
    if (!account || state != AccountState::NeedToSignTermsOfService)
        return;
    slotShowTrayMessage(
        tr("Terms of service"),
        tr("Your account %1 requires you to accept the terms of service of your server. You will "
           "be redirected to %2 to acknowledge that you have read it and agrees with it.")
            .arg(account->displayName(), account->url().toString()));
    QDesktopServices::openUrl(account->url());
}

// ---- windows

void tesselGui::slotShowSettings()
{
    // The window deletes itself on closing, which clears the QPointer, so the next call builds a
    // new one. While it is open, the same window is just brought forward.
    if (!_settingsDialog) {
        if (!_windows.createSettingsDialog) {
            qCWarning(lcApplication) << "No settings window in this program";
            return;
        }
        _settingsDialog = _windows.createSettingsDialog(this);
        if (!_settingsDialog)
            return;
        _settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
        _settingsDialog->show();
    }
    bringToFront(_settingsDialog);
}

void tesselGui::slotShowSyncProtocol()
{
    slotShowSettings();
}

void tesselGui::slotOpenSettingsDialog()
{
    // Without accounts this leads to the wizard, which is also how a tray click ends up there.
    if (AccountManager::instance()->accounts().isEmpty()) {
        qCInfo(lcApplication) << "No configured folders yet, starting setup wizard";
        slotNewAccountWizard();
        return;
    }
    // Works as a toggle only while the settings window is the active one; if it is open behind
    // others, it is raised instead.
    if (_settingsDialog && QApplication::activeWindow() == _settingsDialog) {
        _settingsDialog->close();
        return;
    }
    slotShowSettings();
}

void tesselGui::slotToggleLogBrowser()
{
    // Unlike the settings window, this one is hidden and kept for the next toggle. A new window
    // that isn't visible yet takes the showing branch below.
    if (!_logBrowser) {
        if (!_windows.createLogBrowser) {
            qCWarning(lcApplication) << "No log window in this program";
            return;
        }
        _logBrowser = _windows.createLogBrowser();
        if (!_logBrowser)
            return;
    }
    if (_logBrowser->isVisible())
        _logBrowser->hide();
    else
        bringToFront(_logBrowser);
}

void tesselGui::slotShutdown()
{
    if (_settingsDialog)
        _settingsDialog->close();
    if (_logBrowser)
        _logBrowser->deleteLater();
}

void tesselGui::slotNewAccountWizard()
{
    if (!_windows.runWizard) {
        qCWarning(lcApplication) << "No account wizard in this program";
        return;
    }
    // The result goes to this object's parent, not to this object. The slot is matched by its
    // text, so the compiler won't notice if it is renamed there.
    _windows.runWizard(parent(), SLOT(slottesselWizardDone(int)));
}

void tesselGui::slotOpenMainDialog()
{
    if (_tray)
        _tray->showWindow(Systray::WindowPosition::Default);
}

void tesselGui::slotSettingsDialogActivated()
{
    emit isShowingSettingsDialog();
}

void tesselGui::slotTrayClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (!_tray)
        return;
    if (reason == QSystemTrayIcon::DoubleClick) {
        // The user model is known here just as a QObject, so properties and method are looked up
        // by name. A missing model, user or property reads as null or false, and the double click
        // then does nothing.
        QObject *userModel = _tray->userModelHooks().userModel;
        QObject *currentUser
            = userModel ? userModel->property("currentUser").value<QObject *>() : nullptr;
        if (currentUser && currentUser->property("hasLocalFolder").toBool())
            QMetaObject::invokeMethod(userModel, "openCurrentAccountLocalFolder");
        return;
    }
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // From here the first step that applies uses up the click: an open wizard, then file-details
    // windows, then hiding an open tray window, then showing it. An empty raiseWizardIfOpen has to
    // be tested first, as calling an empty std::function throws.
    if (_windows.raiseWizardIfOpen && _windows.raiseWizardIfOpen())
        return;
    if (_tray->raiseFileDetailsWindows())
        return;
    if (_tray->isOpen()) {
        _tray->hideWindow();
        return;
    }
    if (!AccountManager::instance()->accounts().isEmpty()) {
        _tray->showWindow(Systray::WindowPosition::Default);
        return;
    }
    // Reached only when there are no accounts, so the call goes on to the wizard.
    slotOpenSettingsDialog();
}

void tesselGui::slotShowShareDialog(const QString &localPath)
{
    if (_tray)
        _tray->createShareDialog(localPath);
}

void tesselGui::slotShowFileActivityDialog(const QString &localPath)
{
    if (_tray)
        _tray->createFileActivityDialog(localPath);
}

// ---- folders, help and the server

void tesselGui::slotFolderOpenAction(const QString &alias)
{
    FolderMan *folders = FolderMan::instance();
    Folder *folder = folders ? folders->folder(alias) : nullptr;
    if (!folder)
        return;
    const QString path = folder->path();
    qCInfo(lcApplication) << "opening local url " << path;
    QUrl url = QUrl::fromLocalFile(path);
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")))
        url = QUrl::fromLocalFile(QDir::toNativeSeparators(path));
    QDesktopServices::openUrl(url);
}

void tesselGui::slotHelp()
{
    QDesktopServices::openUrl(QUrl(Theme::instance()->helpUrl(), QUrl::TolerantMode));
}

void tesselGui::slotOpenPath(const QString &path)
{
    Utility::showInFileManager(path);
}

namespace {
// The account state a menu entry carries, as a shared or a plain pointer.
AccountState *heldAccountState(const QVariant &held)
{
    // Returns a plain pointer that doesn't keep the state alive, so callers use it at once and
    // don't store it. An invalid variant or one of another type gives null.
    if (held.canConvert<AccountStatePtr>())
        return held.value<AccountStatePtr>().data();
    return held.value<AccountState *>();
}
} // namespace

QList<AccountState *> tesselGui::accountStatesOfSender() const
{
    QList<AccountState *> states;
    // sender() is valid only while a slot runs in response to a signal. On a direct call it is
    // null, and the result is then all accounts.
    const QObject *from = sender();
    const QVariant held = from ? from->property("tl_account") : QVariant();
    // A property that is set but holds no account state gives an empty list, not all accounts, so
    // an entry meant for one account never acts on the rest.
    if (held.isValid()) {
        if (AccountState *state = heldAccountState(held))
            states.append(state);
        return states;
    }
    const auto accounts = AccountManager::instance()->accounts();
    for (const auto &accountState : accounts)
        states.append(accountState.data());
    return states;
}

void tesselGui::slotLogin()
{
    const QObject *from = sender();
    const bool ofOne = from && from->property("tl_account").isValid();
    const auto states = accountStatesOfSender();
    for (AccountState *state : states) {
        // Rejected certificates are forgotten only when one account was picked; signing in all
        // accounts together keeps those earlier rejections.
        if (ofOne)
            state->account()->resetRejectedCertificates();
        state->signIn();
    }
}

void tesselGui::slotLogout()
{
    const auto states = accountStatesOfSender();
    for (AccountState *state : states)
        state->signOut();
}

void tesselGui::slotOpenTessel()
{
    const QObject *from = sender();
    const QVariant held = from ? from->property("tl_account") : QVariant();
    // The property may hold an account or an account state. value() gives null for a type that
    // doesn't fit, and the state is tried next; if neither is found, no browser opens.
    AccountPtr account = held.value<AccountPtr>();
    if (!account) {
        if (AccountState *state = heldAccountState(held))
            account = state->account();
    }
    if (account)
        Utility::openBrowser(account->url());
}

// ---- bringing a window to the front

void tesselGui::bringToFront(QWidget *widget)
{
    // Child widgets are left alone, so the factory's windows need to come without a parent to be
    // raised here.
    if (!widget || widget->parentWidget())
        return;
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
    // When another program holds the foreground, the window manager is asked once more
    // through the native window; a window of ours in front needs nothing more.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    // The native window exists once the widget has been shown, which is why this comes after
    // showNormal() and still checks for null.
    if (QWindow *window = widget->windowHandle())
        window->requestActivate();
}

} // namespace ZAV
