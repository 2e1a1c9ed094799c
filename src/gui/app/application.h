#pragma once

#include "account/clientproxy.h"
#include "accounts/accountmanager.h"
#include "desktop/tesselgui.h"
#include "qtsingleapplication.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcApplication)

class Theme;
class SystemTrayWait;
class FolderMan;
class ShellExtensionsServer;

// Shows a text as it is (no markup) to the user: in a message box, or on the standard output
// when the program has one.
void showTextDialog(const QString &message);

// The folder of the translation catalogues: the build tree's when the program runs from there.
QString applicationTrPath();

// The desktop program's application object. Its construction is the program's start-up: it
// joins the single-instance channel, settles the configuration folder, parses the command
// line, sets up logging, translations and the configuration version, and then everything the
// running program needs. After that it only reacts to events.
class Application : public SharedTools::QtSingleApplication
{
    Q_OBJECT
public:
    // A second start shows the main window only when the first has run at least this long;
    // earlier it is taken for a double start by session restore and autostart.
    static constexpr qint64 ShowMainDialogGraceMs = 10000;
    // The program's own version, as the configuration records it.
    static constexpr char configVersionC[] = "3.0.0stable";

    // What the process needs before the application object exists: where QML modules come
    // from, the graphics surface, the text rendering and the styles.
    static void prepareProcess();

    // A second start hands its command line to the running program and ends. It has no log
    // of its own (a first start's lines go to its log, not the terminal), and its log lines
    // are no message to the person who started it: only its warnings (a hand-over that
    // failed) reach the terminal.
    static void keepLogLinesOffTheTerminal();

    explicit Application(int &argc, char **argv);
    ~Application() override;

    bool helpRequested() const;
    bool versionRequested() const;
    bool startsInBackground() const;

    void showHelpScreen();
    void showVersionScreen();
    void openMainWindow();

    // The command line as the program got it, its path first ("--reverse" included, which
    // the toolkit would otherwise take for its own).
    QStringList commandLine() const;

    // Start-up ended the process's work already (a command-line error, overrides stored):
    // the exit code the program ends with.
    std::optional<int> exitCodeAtStart() const;

    // Parses the options, skipping the first element (the program path). An error writes the
    // hint and makes the program end with exit code 1 without starting (exitCodeAtStart).
    bool parseOptions(const QStringList &options);
    // Writes the hint and ends the process at once with exit code 1.
    [[noreturn]] static void exitWithHint(const QByteArray &errorHint);
    static void writeHint(const QByteArray &errorHint);

    void setupLogging();
    void setupTranslations();
    // False when the user chose to quit rather than go on with the configuration.
    bool configVersionMigration();

    // Waits for the system tray when there is none yet (on the event loop).
    void waitForSystemTray();
    SystemTrayWait *systemTrayWait() const;
    // The GUI object; null before start-up made it and after the cleanup.
    tesselGui *gui() const { return _gui; }
    // The server of the file manager's handlers of placeholder files; null before start-up.
    ShellExtensionsServer *shellExtensionsServer() const { return _shellExtensionsServer.get(); }

    // The help text that --help shows.
    static QString helpText();
    // What is logged of a command line: the app password's value is masked.
    static QStringList loggableArguments(const QStringList &arguments);
    // Whether a request to show the main window is taken after running that long.
    static bool acceptsShowMainDialog(qint64 runningMs);
    // Restores the accounts, once more after a pause when the configuration cannot be read;
    // a second failure is shown to the user and ends the program.
    AccountManager::AccountsRestoreResult restoreLegacyAccount();
    static constexpr int restoreRetryDelaySeconds = 5;

    // The text of the report on accounts and folders imported from a legacy client.
    static QString legacyImportReport(const QStringList &accountNames, int folderCount);

signals:
    void isShowingSettingsDialog();
    void systemPaletteChanged();

public slots:
    void slottesselWizardDone(int result);
    void openVirtualFile(const QString &filename);
    void tryTrayAgain();
    void slotParseMessage(const QString &message, QObject *socket);
    void slotCheckConnection();
    void slotCleanup();
    void slotAccountStateAdded(ZAV::AccountState *accountState);
    void slotAccountStateRemoved(ZAV::AccountState *accountState);
    void slotSystemOnlineConfigurationChanged();
    void slotGuiIsShowingSettings();

protected:
    bool event(QEvent *event) override;

private:
    // Construction stops early (help, version, quit, another instance): false.
    bool startUp();
    void setUpProcess();
    // True when overrides were given: they are stored, and the program ends.
    bool storeOverrides();
    void applySettings();
    // False when the program lacks a part it needs: it must not start then.
    bool startRunning();
    void setupAccountsAndFolders();
    void connectNetworkReachability();
    void moveOldConfigFolder();
    // Parses without ending the process; the error text, if any.
    std::optional<QByteArray> parse(const QStringList &options);
    void handleParseOptionsMessage(const QStringList &arguments);
    void handleShowMainDialogMessage();
    void slotTrayWaitFinished(bool trayAvailable);
    bool hasAccounts() const;

    Theme *_theme;
    bool _helpRequested = false;
    bool _versionRequested = false;
    QElapsedTimer _startedAt;
    bool _showLogWindow = false;
    bool _quitInstance = false;
    QString _logFile;
    QString _logDir;
    int _logExpire = 0;
    bool _logFlush = false;
    bool _logDebug = false;
    bool _backgroundMode = false;
    QUrl _editFileLocallyUrl;
    bool _accountSetupFromCommandLine = false;
    ClientProxy _proxy;
    QTimer _checkConnectionTimer;
    QString _overrideServerUrl;
    QString _overrideLocalDir;
    QStringList _commandLine;
    SystemTrayWait *_trayWait = nullptr;
    std::optional<int> _exitCodeAtStart;
    std::unique_ptr<ShellExtensionsServer> _shellExtensionsServer;
    std::unique_ptr<FolderMan> _folderManager;
    QPointer<tesselGui> _gui;
};

} // namespace ZAV
