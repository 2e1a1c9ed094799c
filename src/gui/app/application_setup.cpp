// What start-up settles before any account is restored: where the configuration lives, where
// the log goes, which translation is used, and whether the configuration file fits this
// version of the program.
#include "app/application.h"

#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "logging/logger.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTranslator>
#include <QVersionNumber>

namespace ZAV {

namespace {

// Name of the dynamic property on the application object in which setupTranslations records the
// language and from which setupLogging reads it.
const char uiLanguagePropertyC[] = "ui_lang";

// The first folder that has the catalogue wins, so the order of the list is the order of
// preference. After false the translator is still empty, which setupTranslations uses to leave it
// out.
bool loadCatalogue(QTranslator &translator, const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (translator.load(name, folder))
            return true;
    }
    return false;
}

} // namespace

void Application::moveOldConfigFolder()
{
    // The old folder is named after the display name, the current one after the short name.
    setApplicationName(_theme->appNameGUI());
    QString oldDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/data/") + organizationName() + QLatin1Char('/') + _theme->appNameGUI();
    if (oldDir.endsWith(QLatin1Char('/')))
        oldDir.chop(1);
    // The short name stays in force from here on, also when there is no old folder and the method
    // ends below.
    setApplicationName(_theme->appName());

    // The usual case: nothing to move. After a successful rename the old folder is gone, so later
    // starts end here too.
    if (!QFileInfo(oldDir).isDir())
        return;

    const QString newDir = Utility::noTrailingSlashPath(ConfigFile().configPath());
    qCInfo(lcApplication) << "Migrating old config from" << oldDir << "to" << newDir;
    // Moves the whole folder in one step, subfolders included. It does not replace an existing
    // target, which is when the file-by-file way below is needed.
    if (QDir().rename(oldDir, newDir))
        return;

    qCWarning(lcApplication) << "Failed to move the old config directory to its new location ("
                             << oldDir << "to" << newDir << ")";
    // mkdir makes only the last level of the path; when the parent is missing too, the method
    // gives up and the old folder stays as it is.
    if (!QFileInfo(newDir).isDir() && !QDir().mkdir(newDir))
        return;
    // Plain files only: subfolders of the old folder are not moved on this way.
    const QStringList files = QDir(oldDir).entryList(QDir::Files, QDir::Unsorted);
    qCInfo(lcApplication) << "Will move the individual files" << files;
    for (const QString &name : files) {
        // Never over a file of that name: what stays behind stays in the old folder.
        if (!QFile::rename(oldDir + QLatin1Char('/') + name, newDir + QLatin1Char('/') + name))
            qCWarning(lcApplication) << "Fallback move of " << name << "also failed";
    }
}

// Settles the log's target and options, with the command line ahead of the configuration file. It
// runs again for each forwarded command line, so each step must bear being repeated.
void Application::setupLogging()
{
    Logger *logger = Logger::instance();
    const ConfigFile cfg;
    // A forwarded command line sets logging up again; opening the same file anew would
    // truncate what it logged so far.
    if (_logFile.isEmpty() || _logFile != logger->logFile())
        logger->setLogFile(_logFile);
    // A log file given on the command line rules out a log folder, including the configured one.
    if (_logFile.isEmpty())
        logger->setLogDir(_logDir.isEmpty() ? cfg.logDir() : _logDir);
    // Only a positive value counts as given. For the two switches that follow, the command line
    // can turn on what the configuration leaves off, but cannot turn off what it has on.
    logger->setLogExpire(_logExpire > 0 ? _logExpire : cfg.logExpire());
    logger->setLogFlush(_logFlush || cfg.logFlush());
    logger->setLogDebug(_logDebug || cfg.logDebug());
    // The temporary folder is the last resort: it is used when neither a file nor a folder has
    // given the log a target, and only if the configuration allows it.
    if (!logger->isLoggingToFile() && cfg.automaticLogDir())
        logger->setupTemporaryFolderLogDir();
    logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);
    logger->enterNextLogFile(QStringLiteral("permanent_delete.log"), Logger::DeleteLog);

    qCInfo(lcApplication) << "##################" << _theme->appName()
                          << "locale:" << QLocale::system().name()
                          << "ui_lang:" << property(uiLanguagePropertyC)
                          << "version:" << _theme->version() << "os:" << Utility::platformName();
    // The command line may carry an app password or a password in the server address, so it must
    // go through loggableArguments before it is logged.
    qCInfo(lcApplication) << "Arguments:" << loggableArguments(commandLine());
}

QString applicationTrPath()
{
    const QString buildLocation
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/gui/");
    // The folder exists next to the executable only in a build tree, so its presence decides which
    // path is returned. The installed path is returned without a check; setupTranslations tests
    // it.
    if (QFileInfo(buildLocation).isDir()) {
        qCWarning(lcApplication) << "Running from build location! Translations may be incomplete!";
        return buildLocation;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/i18n/");
}

// Picks one language, loads the catalogues of the program, of Qt and of QtKeychain for it, and
// installs those that were found. A locale enforced by the theme is used as given, without looking
// at the system's.
void Application::setupTranslations()
{
    QString language = _theme->enforcedLocale();
    if (language.isEmpty()) {
        const QStringList uiLanguages = QLocale::system().uiLanguages();
        if (!uiLanguages.isEmpty())
            language = uiLanguages.first();
        // Qt names languages with a hyphen, the catalogue files with an underscore: "de-DE"
        // becomes "de_DE" and the file "client_de_DE". QTranslator::load shortens a name at its
        // underscores when there is no such file, so "client_de" is found as well.
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        // The C and POSIX locales choose no language; some texts of the sources are not
        // English, so such a session gets the English catalogue rather than the sources.
        if (language.isEmpty() || language == QLatin1String("C")
            || language == QLatin1String("POSIX"))
            language = QStringLiteral("en");
    }
    // With the replacement above, a system language "zh-Hans" arrives here as "zh_Hans" and ends
    // up asking for "client_zh_CN".
    if (language == QLatin1String("zh_Hans"))
        language = QStringLiteral("zh_CN");
    else if (language == QLatin1String("zh_Hant"))
        language = QStringLiteral("zh_TW");

    // The application object owns all three, so they live as long as it does; those that stay
    // uninstalled need no cleaning up on the early return.
    auto *translator = new QTranslator(this);
    auto *qtTranslator = new QTranslator(this);
    auto *qtkeychainTranslator = new QTranslator(this);

    const QString trPath = applicationTrPath();
    if (!QFileInfo(trPath).isDir()) {
        qCWarning(lcApplication) << trPath
                                 << "folder containing translations is missing. Impossible to "
                                    "load translations";
        return;
    }

    const QString trFile = QStringLiteral("client_") + language;
    qCDebug(lcApplication) << "trying to load" << language << "in" << trFile << "from" << trPath;
    // English is accepted without a catalogue, since the program can then show the texts of the
    // sources. Any other language needs its file, or nothing is installed, not even the Qt
    // catalogues.
    if (translator->load(trFile, trPath) || language.startsWith(QLatin1String("en"))) {
        qCInfo(lcApplication) << "Using" << language << "translation";
        setProperty(uiLanguagePropertyC, language);

        // The catalogues of the installed Qt come first, those shipped in the program's own folder
        // are the fallback.
        const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath), trPath};
        const QString qtTrFile = QStringLiteral("qt_") + language;
        const QString qtBaseTrFile = QStringLiteral("qtbase_") + language;
        // All folders are tried for the "qt_" name before the "qtbase_" name is tried in any of
        // them.
        if (!loadCatalogue(*qtTranslator, qtTrFile, folders)
            && !loadCatalogue(*qtTranslator, qtBaseTrFile, folders))
            qCDebug(lcApplication) << "impossible to load Qt translation catalog" << qtBaseTrFile;

        const QString qtkeychainTrFile = QStringLiteral("qtkeychain_") + language;
        if (!loadCatalogue(*qtkeychainTranslator, qtkeychainTrFile, folders))
            qCDebug(lcApplication)
                << "impossible to load QtKeychain translation catalog" << qtkeychainTrFile;

        // Translators that found no file are left out. Qt asks the one installed last first, so
        // the program's own catalogue is asked after the other two.
        for (QTranslator *loaded : {translator, qtTranslator, qtkeychainTranslator}) {
            if (!loaded->isEmpty())
                installTranslator(loaded);
        }
    } else {
        qCWarning(lcApplication) << "translation catalog failed to load";
        qCDebug(lcApplication) << "folder content"
                               << QDir(trPath).entryList().join(QStringLiteral(", "));
    }

    // Reached without a value when the catalogue failed to load; "C" then records that the texts
    // of the sources are shown.
    if (!property(uiLanguagePropertyC).isValid())
        setProperty(uiLanguagePropertyC, QStringLiteral("C"));
}

bool Application::configVersionMigration()
{
    // Settings groups that a newer version wrote and this one must not keep. The folder
    // manager adds its own once it exists. Groups to ignore stay where they are.
    QStringList deleteKeys;
    QStringList ignoreKeys;
    AccountManager::instance()->backwardMigrationSettingsKeys(&deleteKeys, &ignoreKeys);

    ConfigFile configFile;
    // The number is read up to the first part that is none: "3.0.0stable" counts as 3.0.0. A
    // recorded 3.1.0 is therefore a downgrade, 2.9.1 an upgrade, and a configuration without a
    // recorded version compares as lower, thus also as an upgrade.
    const QVersionNumber previousVersion
        = QVersionNumber::fromString(configFile.clientVersionString());
    const QVersionNumber currentVersion = QVersionNumber::fromString(QLatin1String(configVersionC));
    const bool versionChanged = previousVersion != currentVersion;
    const bool downgrading = previousVersion > currentVersion;

    // The ordinary start ends here and writes nothing. Groups to delete keep the method going even
    // when the version is the same.
    if (!versionChanged && deleteKeys.isEmpty())
        return true;

    configFile.setLaunchOnSystemStartup(configFile.launchOnSystemStartup());
    Utility::setLaunchOnStartup(_theme->appName(), _theme->appNameGUI(),
                                configFile.launchOnSystemStartup());
    configFile.setPromptDeleteFiles(false);

    QStringList backupFilesList;
    const QDir configDir(configFile.configPath());
    const QStringList cfgFiles
        = configDir.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Unsorted);
    // The backup has to be made before the rename, under the name the file still has. A file with
    // another name is then moved to the current configuration's name; QFile::rename does not
    // overwrite, so if that name is taken the file stays and the failure is logged.
    for (const QString &name : cfgFiles) {
        backupFilesList.append(configFile.backup(name));
        const QString oldPath = configDir.filePath(name);
        const QString newPath = configFile.configFile();
        if (oldPath != newPath && !QFile::rename(oldPath, newPath))
            qCWarning(lcApplication)
                << "Failed to rename configuration file from" << oldPath << "to" << newPath;
    }

    if (configFile.showConfigBackupWarning() && !backupFilesList.isEmpty()) {
        const QString versionText = downgrading ? tr("newer", "newer software version")
                                                : tr("older", "older software version");
        // The text follows what will happen to the settings: with no groups to delete, they are
        // only ignored.
        const QString effectText = deleteKeys.isEmpty() ? tr("ignoring") : tr("deleting");
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("Tavrel"),
            tr("Some settings were configured in %1 versions of this client and use features "
               "that are not available in this version.<br><br>Continuing will mean <b>%2 these "
               "settings</b>.<br><br>The current configuration file was already backed up to "
               "<i>%3</i>.")
                .arg(versionText, effectText, backupFilesList.join(QStringLiteral("<br>"))));
        box.setObjectName(QStringLiteral("configBackupWarning"));
        QPushButton *quitButton = box.addButton(tr("Quit"), QMessageBox::AcceptRole);
        quitButton->setObjectName(QStringLiteral("quitButton"));
        QPushButton *continueButton = box.addButton(tr("Continue"), QMessageBox::DestructiveRole);
        continueButton->setObjectName(QStringLiteral("continueButton"));
        // Closing the box is not "Continue": it ends the program like Quit.
        box.setEscapeButton(quitButton);
        box.exec();
        if (box.clickedButton() != continueButton) {
            // Start-up runs before the event loop, where a direct quit() would have no effect; the
            // timer lets it act as soon as the loop runs. The recorded version is not updated on
            // this way, so the next start asks again.
            QTimer::singleShot(0, this, &QApplication::quit);
            return false;
        }
        // The factory only hands out settings inside a group. Leaving that group at once gives the
        // top level, where the keys to remove are complete paths.
        const std::unique_ptr<QSettings> settings
            = ConfigFile::settingsWithGroup(QStringLiteral("foo"));
        settings->endGroup();
        for (const QString &key : std::as_const(deleteKeys))
            settings->remove(key);
    }

    // Written last, so that the new version is recorded only when the steps before it are through
    // and the user did not quit.
    configFile.setClientVersionString(QLatin1String(configVersionC));
    return true;
}

AccountManager::AccountsRestoreResult Application::restoreLegacyAccount()
{
    // With an override server the accounts come from the brand, never from an older client.
    const bool allowLegacyImport = ConfigFile().overrideServerUrl().isEmpty();
    // Any result but the failure is final and goes straight to the caller; only the failure is
    // worth a second try.
    auto result = AccountManager::instance()->restore(allowLegacyImport);
    if (result != AccountManager::AccountsRestoreFailure)
        return result;

    // The file may be held by another program (a backup, a virus scanner) for a moment.
    Utility::sleep(restoreRetryDelaySeconds);
    result = AccountManager::instance()->restore(allowLegacyImport);
    if (result != AccountManager::AccountsRestoreFailure)
        return result;

    qCCritical(lcApplication) << "Could not read the account settings, quitting";
    QMessageBox box(QMessageBox::Critical, tr("Error accessing the configuration file"),
                    tr("There was an error while accessing the configuration file at %1. Please "
                       "make sure the file can be accessed by your system account.")
                        .arg(ConfigFile().configFile()),
                    QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("configAccessError"));
    box.addButton(tr("Brennic Drive を終了"), QMessageBox::AcceptRole)
        ->setObjectName(QStringLiteral("quitButton"));
    box.exec();
    // Queued, because a quit() before the event loop runs would be lost. The caller still gets the
    // failure and must not go on as if accounts were there.
    QTimer::singleShot(0, this, &QApplication::quit);
    return AccountManager::AccountsRestoreFailure;
}

// Expects at least one account name. {"ann", "bob"} with 1 folder gives "Imported 2 accounts and 1
// folder from a legacy desktop client." followed by the lines "- ann" and "- bob"; a folder count
// of 0 reads "0 folders".
QString Application::legacyImportReport(const QStringList &accountNames, int folderCount)
{
    const QString accountsText = accountNames.size() > 1
        ? tr("%1 accounts", "number of accounts imported").arg(accountNames.size())
        : tr("1 account");
    const QString foldersText = folderCount == 1
        ? tr("1 folder")
        : tr("%1 folders", "number of folders imported").arg(folderCount);
    QStringList lines;
    for (const QString &name : accountNames)
        lines.append(QStringLiteral("- ") + name);
    // All three texts are filled in by one arg call, so a percent sign with a digit in an account
    // name is not replaced in turn.
    return tr("Imported %1 and %2 from a legacy desktop client.\n%3",
              "number of accounts and folders imported. list of users.")
        .arg(accountsText, foldersText, lines.join(QLatin1Char('\n')));
}

} // namespace ZAV
