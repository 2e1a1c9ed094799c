#include "app/application.h"

#include "accounts/accountsetupcommandlinemanager.h"
#include "app/programmakers.h"
#include "app/systemtraywait.h"
#include "base/guiutility.h"
#include "base/programstyle.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "desktop/traywiring.h"
#include "editlocally/editlocallymanager.h"
#include "folders/folderman.h"
#include "network/abstractnetworkjob.h"
#include "socketapi/shellextensionsserver.h"
#include "socketapi/socketapi.h"
#include "utilitysystem.h"
#include "vfs.h"

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkInformation>
#include <QNetworkProxy>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QSystemTrayIcon>

#include <vector>

namespace ZAV {

Q_LOGGING_CATEGORY(lcApplication, "brennicdrive.gui.application", QtInfoMsg)

namespace {

// Brand settings: the program's reverse-domain identifier and the word of its desktop file.
const char reverseDomainIdentifierC[] = "com.brennic.desktopclient";
const char desktopFileBrandWordC[] = "Tavrel";

constexpr auto checkConnectionInterval = std::chrono::milliseconds(62000);
constexpr auto trayRetryDelay = std::chrono::milliseconds(10000);

const char reverseOptionC[] = "--reverse";

// The toolkit takes "--reverse" for its own and would turn the layout around before the
// option's toggle runs. The toolkit gets the command line without it.
struct ToolkitArguments
{
    int argc = 0;
    std::vector<char *> argv;
    QStringList original;
};

ToolkitArguments &toolkitArguments(int &argc, char **argv)
{
    static ToolkitArguments prepared = [&] {
        ToolkitArguments arguments;
        for (int i = 0; i < argc; ++i) {
            arguments.original.append(QString::fromLocal8Bit(argv[i]));
            if (i == 0 || qstrcmp(argv[i], reverseOptionC) != 0)
                arguments.argv.push_back(argv[i]);
        }
        arguments.argc = int(arguments.argv.size());
        arguments.argv.push_back(nullptr);
        return arguments;
    }();
    return prepared;
}

// What the toolkit left of the command line, with "--reverse" back in its places.
QStringList withReverseOptions(const QStringList &original, const QStringList &leftByToolkit)
{
    QStringList merged;
    qsizetype next = 0;
    for (const QString &argument : original) {
        if (argument == QLatin1String(reverseOptionC) && !merged.isEmpty()) {
            merged.append(argument);
        } else if (next < leftByToolkit.size() && leftByToolkit.at(next) == argument) {
            merged.append(argument);
            ++next;
        }
    }
    return merged;
}

// The toolkit's own handler, which writes to the terminal.
QtMessageHandler &terminalHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void warningsOnly(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        terminalHandler()(type, context, message);
}

} // namespace

void Application::keepLogLinesOffTheTerminal()
{
    terminalHandler() = qInstallMessageHandler(warningsOnly);
}

void Application::prepareProcess()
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
    QApplication::setStyle(new ProgramStyle);
}

Application::Application(int &argc, char **argv)
    : SharedTools::QtSingleApplication(Theme::instance()->appName(),
                                       toolkitArguments(argc, argv).argc,
                                       toolkitArguments(argc, argv).argv.data())
    , _theme(Theme::instance())
{
    _startedAt.start();
    _commandLine
        = withReverseOptions(toolkitArguments(argc, argv).original, QCoreApplication::arguments());
    startUp();
}

bool Application::startUp()
{
    setUpProcess();
    if (!parseOptions(commandLine()))
        return false;
    if (_helpRequested || _versionRequested)
        return false;
    if (_quitInstance) {
        QTimer::singleShot(0, this, &QApplication::quit);
        return false;
    }
    if (isPeerRunning())
        return false;

    setupLogging();
    setupTranslations();
    if (!configVersionMigration())
        qCWarning(lcApplication) << "Config version migration was not possible.";
    if (storeOverrides()) {
        _exitCodeAtStart = 0;
        return false;
    }
    applySettings();
    if (!startRunning()) {
        _exitCodeAtStart = 1;
        return false;
    }
    return true;
}

void Application::setUpProcess()
{
    // The configuration of the TLS library beside the program, when there is one; otherwise
    // the system's stays in force.
    const QString openSslConf
        = QCoreApplication::applicationDirPath() + QStringLiteral("/openssl.cnf");
    if (QFileInfo::exists(openSslConf))
        qputenv("OPENSSL_CONF", openSslConf.toLocal8Bit());

    setOrganizationDomain(QLatin1String(reverseDomainIdentifierC));
    setDesktopFileName(QLatin1String(reverseDomainIdentifierC) + QLatin1Char('.')
                       + QLatin1String(desktopFileBrandWordC) + QStringLiteral(".desktop"));
    setApplicationName(_theme->appName());
    setWindowIcon(_theme->applicationIcon());

    if (!ConfigFile().exists())
        moveOldConfigFolder();

    if (_theme->doNotUseProxy()) {
        ConfigFile().setProxyType(QNetworkProxy::NoProxy, QString(), 0, false, QString(),
                                  QString());
    }
}

bool Application::storeOverrides()
{
    ConfigFile cfg;
    if (!_overrideServerUrl.isEmpty())
        cfg.setOverrideServerUrl(_overrideServerUrl);
    if (!_overrideLocalDir.isEmpty())
        cfg.setOverrideLocalDir(_overrideLocalDir);
    if (!_overrideServerUrl.isEmpty() || !_overrideLocalDir.isEmpty())
        return true;
    // Only a command-line account set-up chooses virtual files here; a plain start keeps the
    // stored choice.
    if (AccountSetupCommandLineManager::instance()->hasAccountSetupData())
        cfg.setVfsEnabled(AccountSetupCommandLineManager::instance()->isVfsEnabled());
    return false;
}

void Application::applySettings()
{
    if (AbstractNetworkJob::httpTimeout == 0)
        AbstractNetworkJob::httpTimeout = ConfigFile().timeout();

    if (_theme->showVirtualFilesOption() && bestAvailableVfsMode() == Vfs::Off)
        qCWarning(lcApplication)
            << "Theme wants to show vfs mode, but no vfs plugins are available";
    if (isVfsPluginAvailable(Vfs::WindowsCfApi))
        qCInfo(lcApplication) << "VFS windows plugin is available";
    if (isVfsPluginAvailable(Vfs::WithSuffix))
        qCInfo(lcApplication) << "VFS suffix plugin is available";

    _theme->setSystrayUseMonoIcons(ConfigFile().monoIcons());
    connect(_theme, &Theme::systemPaletteChanged, this, &Application::systemPaletteChanged);
}

bool Application::startRunning()
{
    installWindowMakers();

    // The file manager's handlers of placeholder files may ask as soon as folders exist.
    _shellExtensionsServer = std::make_unique<ShellExtensionsServer>();

    connect(this, &SharedTools::QtSingleApplication::messageReceived, this,
            &Application::slotParseMessage);

    setupAccountsAndFolders();

    setQuitOnLastWindowClosed(false);

    // Before the GUI object: its tray engine takes the avatar provider from the account list.
    connectTrayPieces();
    _gui = new tesselGui(this);
    _gui->setWindowFactory(programWindowFactory());
    // A window the program cannot open is a fault of the program itself: it does not start
    // rather than leave a menu entry that does nothing.
    if (const QStringList unset = unsetProgramMakers(_gui); !unset.isEmpty()) {
        qCCritical(lcApplication).noquote()
            << "The program cannot start: nothing makes" << unset.join(QStringLiteral(", "));
        return false;
    }
    connect(_theme, &Theme::systrayUseMonoIconsChanged, _gui.data(),
            &tesselGui::slotComputeOverallSyncStatus);
    if (_showLogWindow)
        _gui->slotToggleLogBrowser();
    // What the shell extensions ask to see opens in the tray window.
    if (SocketApi *socketApi = _folderManager->socketApi()) {
        connect(socketApi, &SocketApi::shareCommandReceived, _gui.data(),
                &tesselGui::slotShowShareDialog);
        connect(socketApi, &SocketApi::fileActivityCommandReceived, _gui.data(),
                &tesselGui::slotShowFileActivityDialog);
    }

    _proxy.setupQtProxyFromConfig();

    AccountManager *accountManager = AccountManager::instance();
    connect(accountManager, &AccountManager::accountAdded, this,
            &Application::slotAccountStateAdded);
    connect(accountManager, &AccountManager::accountRemoved, this,
            &Application::slotAccountStateRemoved);
    const auto accounts = accountManager->accounts();
    for (const auto &accountState : accounts)
        slotAccountStateAdded(accountState.data());

    connect(&_checkConnectionTimer, &QTimer::timeout, this, &Application::slotCheckConnection);
    _checkConnectionTimer.setInterval(checkConnectionInterval);
    _checkConnectionTimer.start();
    QTimer::singleShot(0, this, &Application::slotCheckConnection);

    connectNetworkReachability();

    connect(this, &QCoreApplication::aboutToQuit, this, &Application::slotCleanup);
    connect(_gui.data(), &tesselGui::isShowingSettingsDialog, this,
            &Application::slotGuiIsShowingSettings);

    _gui->createTrayWindow();

    if (_editFileLocallyUrl.isValid()) {
        EditLocallyManager::instance()->handleRequest(_editFileLocallyUrl);
        _editFileLocallyUrl.clear();
    }

    if (AccountSetupCommandLineManager::instance()->hasAccountSetupData()) {
        // That start ends once the account is stored: no wizard comes up meanwhile.
        _accountSetupFromCommandLine = true;
        AccountSetupCommandLineManager::instance()->setupAccountFromCommandLine();
    }
    AccountSetupCommandLineManager::release();
    return true;
}

Application::~Application()
{
    // The GUI object, and the tray's QML engine with it, goes while this is still the running
    // application: the engine's image loader thread is stopped through the event machinery,
    // which is gone once the base classes are destroyed (its wait then never returns).
    delete _gui.data();
    // Folders are unloaded first, so that no synchronisation runs while the accounts go.
    if (_folderManager)
        _folderManager->unloadAndDeleteAllFolders();
    disconnect(AccountManager::instance(), &AccountManager::accountRemoved, this,
               &Application::slotAccountStateRemoved);
    AccountManager::instance()->shutdown();
    _folderManager.reset();
    // The base class then takes this process out of the instance table.
}

void Application::setupAccountsAndFolders()
{
    _folderManager = std::make_unique<FolderMan>();
    _folderManager->setSyncEnabled(true);
    const auto restoreResult = restoreLegacyAccount();
    const int foldersCount = _folderManager->setupFolders();

    const auto accounts = AccountManager::instance()->accounts();
    if (restoreResult == AccountManager::AccountsRestoreSuccessFromLegacyVersion
        && !accounts.isEmpty()) {
        QStringList accountNames;
        for (const auto &accountState : accounts)
            accountNames.append(accountState->account()->prettyName());
        auto *report = new QMessageBox(QMessageBox::Information, tr("Legacy import"),
                                       legacyImportReport(accountNames, foldersCount),
                                       QMessageBox::NoButton);
        report->setObjectName(QStringLiteral("legacyImportReport"));
        report->setAttribute(Qt::WA_DeleteOnClose);
        report->setModal(false);
        report->open();
        return;
    }

    qCWarning(lcApplication).noquote()
        << "Migration result AccountManager::AccountsRestoreResult: "
        << QMetaEnum::fromType<AccountManager::AccountsRestoreResult>().valueToKey(restoreResult);
    qCWarning(lcApplication).noquote() << "Folders migrated: " << foldersCount;
    qCWarning(lcApplication).noquote() << "No accounts were migrated, prompting user to set up "
                                          "accounts and folders from scratch.";
}

void Application::slotAccountStateAdded(AccountState *accountState)
{
    if (_gui) {
        connect(accountState, &AccountState::stateChanged, _gui.data(),
                &tesselGui::slotComputeOverallSyncStatus);
        connect(accountState->account().data(), &Account::serverVersionChanged, _gui.data(),
                &tesselGui::slotTrayMessageIfServerUnsupported);
        connect(accountState, &AccountState::termsOfServiceChanged, _gui.data(),
                &tesselGui::slotNeedToAcceptTermsOfService);
    }
    if (_folderManager) {
        connect(accountState, &AccountState::stateChanged, _folderManager.get(),
                &FolderMan::slotAccountStateChanged);
        connect(accountState->account().data(), &Account::serverVersionChanged,
                _folderManager.get(), [folderManager = _folderManager.get()](Account *account) {
                    folderManager->slotServerVersionChanged(account);
                });
    }
    if (_gui)
        _gui->slotTrayMessageIfServerUnsupported(accountState->account().data());
}

void Application::slotAccountStateRemoved(AccountState *accountState)
{
    if (_gui) {
        disconnect(accountState, &AccountState::stateChanged, _gui.data(),
                   &tesselGui::slotComputeOverallSyncStatus);
        disconnect(accountState->account().data(), &Account::serverVersionChanged, _gui.data(),
                   &tesselGui::slotTrayMessageIfServerUnsupported);
    }
    if (_folderManager) {
        disconnect(accountState, &AccountState::stateChanged, _folderManager.get(),
                   &FolderMan::slotAccountStateChanged);
        disconnect(accountState->account().data(), &Account::serverVersionChanged,
                   _folderManager.get(), nullptr);
    }
    if (_gui && !_accountSetupFromCommandLine && AccountManager::instance()->accounts().isEmpty())
        _gui->slotNewAccountWizard();
}

void Application::connectNetworkReachability()
{
    // Not every system has a source of reachability (no network manager on a build machine):
    // the program then does without the extra connection checks.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcApplication) << "No network reachability information on this system";
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &Application::slotSystemOnlineConfigurationChanged);
}

bool Application::hasAccounts() const
{
    return !AccountManager::instance()->accounts().isEmpty();
}

bool Application::helpRequested() const
{
    return _helpRequested;
}

bool Application::versionRequested() const
{
    return _versionRequested;
}

bool Application::startsInBackground() const
{
    return _backgroundMode;
}

QStringList Application::commandLine() const
{
    return _commandLine;
}

void Application::openMainWindow()
{
    if (_gui)
        _gui->slotOpenMainDialog();
}

void Application::slottesselWizardDone(int result)
{
    if (_folderManager)
        _folderManager->setSyncEnabled(true);
    if (result != 1)
        return;
    _checkConnectionTimer.start();
    slotCheckConnection();
    Utility::setLaunchOnStartup(_theme->appName(), _theme->appNameGUI(), true);
    Systray::instance()->showWindow(Systray::WindowPosition::Default);
}

void Application::slotCheckConnection()
{
    if (hasAccounts() || _accountSetupFromCommandLine)
        return;
    // With no account the settings dialog starts the account wizard; the timer stops so that
    // the wizard does not come up again every minute.
    if (_gui)
        _gui->slotOpenSettingsDialog();
    _checkConnectionTimer.stop();
}

void Application::slotSystemOnlineConfigurationChanged()
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    const auto reachability = information->reachability();
    if (reachability != QNetworkInformation::Reachability::Site
        && reachability != QNetworkInformation::Reachability::Online)
        return;
    const auto accounts = AccountManager::instance()->accounts();
    for (const auto &accountState : accounts)
        QMetaObject::invokeMethod(accountState.data(), "slotCheckConnection", Qt::QueuedConnection);
}

void Application::slotGuiIsShowingSettings()
{
    emit isShowingSettingsDialog();
}

void Application::slotCleanup()
{
    AccountManager::instance()->save(true);
    if (_folderManager)
        _folderManager->unloadAndDeleteAllFolders();
    if (_gui) {
        _gui->slotShutdown();
        _gui->deleteLater();
    }
}

void Application::waitForSystemTray()
{
    if (!_trayWait) {
        _trayWait = new SystemTrayWait(this);
        connect(_trayWait, &SystemTrayWait::finished, this, &Application::slotTrayWaitFinished);
    }
    _trayWait->start();
}

SystemTrayWait *Application::systemTrayWait() const
{
    return _trayWait;
}

void Application::slotTrayWaitFinished(bool trayAvailable)
{
    if (trayAvailable) {
        tryTrayAgain();
        return;
    }
    if (_backgroundMode || !hasAccounts())
        return;
    if (SystemTrayWait::desktopName() != QLatin1String("ubuntu")) {
        qCInfo(lcApplication)
            << "System tray still not available, showing window and trying again later";
        openMainWindow();
        QTimer::singleShot(trayRetryDelay, this, &Application::tryTrayAgain);
    } else {
        qCInfo(lcApplication)
            << "System tray still not available, but assuming it's fine on 'ubuntu' desktop";
    }
}

void Application::tryTrayAgain()
{
    qCInfo(lcApplication) << "Trying tray icon, tray available:"
                          << QSystemTrayIcon::isSystemTrayAvailable();
    if (_gui)
        _gui->reshowTrayIcon();
}

bool Application::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        const auto *openEvent = static_cast<QFileOpenEvent *>(event);
        qCDebug(lcApplication) << "macOS: Received a QFileOpenEvent";
        if (openEvent->file().isEmpty()) {
            const QUrl url = openEvent->url();
            if (url.isEmpty() || !url.isValid()) {
                const QString message
                    = QStringLiteral("The supplied url for local file editing '%1' is invalid!")
                          .arg(url.toString());
                qCInfo(lcApplication).noquote() << message;
                exitWithHint(message.toUtf8());
            }
            qCInfo(lcApplication) << "macOS: Opening local file for editing: " << url;
            // Handed to the edit-locally manager once it exists.
        } else {
            const QString file = openEvent->file();
            qCDebug(lcApplication) << "QFileOpenEvent" << file;
            QTimer::singleShot(0, this, [this, file] { openVirtualFile(file); });
        }
    } else if (event->type() == QEvent::Quit) {
        // A question left open would hold the quit up for good (a box that cannot be closed
        // refuses it): each gets the answer that loses nothing.
        Utility::answerOpenDialogsForQuit();
    } else if (event->type() == QEvent::ApplicationPaletteChange) {
        qCInfo(lcApplication) << "application palette changed";
        emit systemPaletteChanged();
    }
    return SharedTools::QtSingleApplication::event(event);
}

} // namespace ZAV
