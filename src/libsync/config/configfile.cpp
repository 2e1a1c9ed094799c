/*
 * Reads and writes the client's settings in one INI file and decides which of several sources wins
 * for a setting. Constants describe key, source and default; the getters and setters pass them to
 * read, readWithDefault and write, which pick the policy, file, registry or connection group.
 * QSettings objects are opened per call, so the lasting state is the static folder paths and the
 * cached file path, which makes setConfDir a call for program start. Passwords belong in the
 * credential store, and their getters move copies found in the file there. The rest handles
 * exclude lists, window geometry and backups.
 */
#include "config/configfile.h"

#include "asserts.h"
#include "config/theme.h"
#include "creds/keychainchunk.h"
#include "excludedfiles.h"
#include "platform/registry.h"
#include "utility.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QWidget>

using namespace std::chrono_literals;

namespace ZAV {

Q_LOGGING_CATEGORY(lcConfigFile, "brennicdrive.sync.configfile", QtInfoMsg)

// One setting of the configuration file.
struct ConfigFileSetting
{
    // Where the value is read from, in order of precedence, and where it is written.
    enum class Source {
        File, // the file, else the default
        FileOrMachine, // the file, else the machine's default in the registry, else the default
        PolicyOrFile, // the user's or the machine's policy, else the file, else the default
        PolicyOrFileOrMachine, // a policy, else as FileOrMachine
        Connection, // the connection's group of the file (the application's when none is named)
        // A policy, else as FileOrMachine, else as FileOrMachine in the connection's group;
        // written to the connection's group.
        PolicyOrFileOrConnection,
    };

    // A '/' in a key makes a group in the file and a sub-key in the registry, so
    // BWLimit/uploadLimit is the entry uploadLimit under BWLimit in both. Renaming a key cuts
    // users off from the values they have stored.
    QString key;
    Source source;
    // An invalid QVariant stands for a default that the reader works out itself, or for none: it
    // then converts to an empty string, 0 or false.
    QVariant defaultValue;
};

namespace {
// Widgets and header views share this key and are told apart by the group, which is their object
// name.
const QString geometryC = QStringLiteral("geometry");

const QString excludeFileNameC = QStringLiteral("sync-exclude.lst");
const QString legacyExcludeFileNameC = QStringLiteral("exclude.lst");

const QString stableChannelC = QStringLiteral("stable");
const QString betaChannelC = QStringLiteral("beta");
const QString dailyChannelC = QStringLiteral("daily");
const QString enterpriseChannelC = QStringLiteral("enterprise");

constexpr auto defaultRemotePollInterval = 30s;
constexpr auto minimumRemotePollInterval = 5s;
constexpr auto minimumNotificationRefreshInterval = 1min;
constexpr auto minimumUpdateCheckInterval = 5min;

const QString organisationC = QStringLiteral("Brennic Inc");

// The registry keys of the brand: machine-wide defaults, and the two policy trees.
Platform::RegistryKey machineDefaultsKey()
{
    return {Platform::RegistryScope::LocalMachine,
            QStringLiteral("Software\\") + organisationC + QLatin1Char('\\')
                + Theme::instance()->appName()};
}

Platform::RegistryKey policyKey(Platform::RegistryScope scope)
{
    // The same path as the machine defaults with Policies put after Software; the scope chooses
    // between the user's tree and the machine's.
    return {scope,
            QStringLiteral("Software\\Policies\\") + organisationC + QLatin1Char('\\')
                + Theme::instance()->appName()};
}

// Looks a setting up below a registry key: a group is a sub-key, and so is every part of
// the key name before a '/'.
bool readRegistrySetting(const Platform::RegistryKey &base, const QString &group,
                         const QString &key, QVariant *value)
{
    // For the key BWLimit/uploadLimit without a group, parts first holds both names, then name
    // takes uploadLimit and BWLimit is left as the sub-key. A group goes in front, as the
    // outermost sub-key. When nothing is found the function returns false and leaves value
    // untouched, so callers bring their own fallback.
    QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString name = parts.takeLast();
    if (!group.isEmpty())
        parts.prepend(group);
    const Platform::RegistryKey settingKey = base.subKey(parts.join(QLatin1Char('\\')));

    const Platform::Registry registry(settingKey.scope());
    Platform::RegistryValue stored;
    if (registry.readValue(settingKey.path(), name, &stored) != 0)
        return false;
    switch (stored.type) {
    case Platform::RegistryValueType::String:
    case Platform::RegistryValueType::ExpandString:
        *value = stored.text;
        break;
    // A registry number serves booleans as well, since QVariant::toBool takes any int but 0 as
    // true.
    case Platform::RegistryValueType::DWord:
        *value = static_cast<int>(stored.dword);
        break;
    case Platform::RegistryValueType::Binary:
        *value = stored.bytes;
        break;
    }
    return true;
}

// The product runs on Windows 10 and later only, and this build stands in for such a
// system.
bool runningOnWindows10OrLater()
{
    return true;
}

// Copies the tree without overwriting anything; hidden entries stay behind.
bool copyDirRecursive(QString fromDir, QString toDir)
{
    const QDir dir(fromDir);
    fromDir = Utility::trailingSlashPath(fromDir);
    toDir = Utility::trailingSlashPath(toDir);

    const QStringList files = dir.entryList(QDir::Files);
    for (const QString &file : files) {
        // QFile::copy refuses an existing target, and the first refusal ends the whole copy; what
        // was copied before it stays in place.
        if (!QFile::copy(fromDir + file, toDir + file))
            return false;
    }

    const QStringList dirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &subDir : dirs) {
        // mkpath also succeeds when the folder exists, and making it before the descent means that
        // empty folders are carried over too.
        if (!QDir().mkpath(toDir + subDir))
            return false;
        if (!copyDirRecursive(fromDir + subDir, toDir + subDir))
            return false;
    }
    return true;
}

// Every setting of the file: its key, where it is read and written, and its default. Readers
// with rules beyond their source (bounds, other settings, the credential store) take their key
// and default from here too.
using Setting = ConfigFileSetting;
using Source = ConfigFileSetting::Source;

// Turns a duration into the plain number that a QVariant and the file can hold: ms(30s) is 30000.
// toMilliseconds is the way back.
qint64 ms(std::chrono::milliseconds duration)
{
    return duration.count();
}

// Chunked upload and network timing.
const Setting chunkSizeC{QStringLiteral("chunkSize"), Source::File, qint64(100LL * 1024 * 1024)};
const Setting minChunkSizeC{QStringLiteral("minChunkSize"), Source::File,
                            qint64(5LL * 1000 * 1000)};
const Setting maxChunkSizeC{QStringLiteral("maxChunkSize"), Source::File,
                            qint64(5LL * 1000 * 1000 * 1000)};
const Setting targetChunkUploadDurationC{QStringLiteral("targetChunkUploadDuration"), Source::File,
                                         ms(1min)};
const Setting timeoutC{QStringLiteral("timeout"), Source::File, 300};

// Intervals, kept in the connection's group.
const Setting remotePollIntervalC{QStringLiteral("remotePollInterval"), Source::Connection,
                                  ms(defaultRemotePollInterval)};
const Setting forceSyncIntervalC{QStringLiteral("forceSyncInterval"), Source::Connection, ms(2h)};
const Setting fullLocalDiscoveryIntervalC{QStringLiteral("fullLocalDiscoveryInterval"),
                                          Source::Connection, ms(1h)};
const Setting notificationRefreshIntervalC{QStringLiteral("notificationRefreshInterval"),
                                           Source::Connection, ms(1min)};

// Deletions, big folders, external storage. The size limit's default is the brand's.
const Setting deleteFilesThresholdC{QStringLiteral("deleteFilesThreshold"), Source::File, 100};
const Setting promptDeleteFilesC{QStringLiteral("promptDeleteAllFiles"), Source::File, false};
const Setting moveToTrashC{QStringLiteral("moveToTrash"), Source::FileOrMachine, false};
const Setting newBigFolderSizeLimitC{QStringLiteral("newBigFolderSizeLimit"),
                                     Source::PolicyOrFileOrMachine, QVariant()};
const Setting useNewBigFolderSizeLimitC{QStringLiteral("useNewBigFolderSizeLimit"),
                                        Source::PolicyOrFileOrMachine, true};
const Setting notifyExistingFoldersOverLimitC{QStringLiteral("notifyExistingFoldersOverLimit"),
                                              Source::PolicyOrFileOrMachine, false};
// Its default is whether existing folders over the limit are notified.
const Setting stopSyncingExistingFoldersOverLimitC{
    QStringLiteral("stopSyncingExistingFoldersOverLimit"), Source::PolicyOrFileOrMachine,
    QVariant()};
const Setting confirmExternalStorageC{QStringLiteral("confirmExternalStorage"),
                                      Source::PolicyOrFileOrMachine, true};

// Logging. The folder's default lies in the configuration folder.
const Setting logDebugC{QStringLiteral("logDebug"), Source::File, false};
const Setting logDirC{QStringLiteral("logDir"), Source::File, QVariant()};
const Setting logExpireC{QStringLiteral("logExpire"), Source::File, 24};
const Setting logFlushC{QStringLiteral("logFlush"), Source::File, false};
const Setting automaticLogDirC{QStringLiteral("logToTemporaryLogDir"), Source::File, false};

// Bandwidth.
const Setting useUploadLimitC{QStringLiteral("BWLimit/useUploadLimit"), Source::FileOrMachine, 0};
const Setting useDownloadLimitC{QStringLiteral("BWLimit/useDownloadLimit"), Source::FileOrMachine,
                                0};
const Setting uploadLimitC{QStringLiteral("BWLimit/uploadLimit"), Source::FileOrMachine, 10};
const Setting downloadLimitC{QStringLiteral("BWLimit/downloadLimit"), Source::FileOrMachine, 80};

// Proxy; the password goes to the credential store.
const Setting proxyTypeC{QStringLiteral("Proxy/type"), Source::FileOrMachine,
                         int(QNetworkProxy::DefaultProxy)};
const Setting proxyHostC{QStringLiteral("Proxy/host"), Source::FileOrMachine, QVariant()};
const Setting proxyPortC{QStringLiteral("Proxy/port"), Source::FileOrMachine, QVariant()};
const Setting proxyNeedsAuthC{QStringLiteral("Proxy/needsAuth"), Source::FileOrMachine, QVariant()};
const Setting proxyUserC{QStringLiteral("Proxy/user"), Source::FileOrMachine, QVariant()};
const Setting proxyPassC{QStringLiteral("Proxy/pass"), Source::FileOrMachine, QVariant()};

// Updates, version and subscription.
const Setting autoUpdateCheckC{QStringLiteral("autoUpdateCheck"), Source::PolicyOrFileOrConnection,
                               true};
const Setting skipUpdateCheckC{QStringLiteral("skipUpdateCheck"), Source::PolicyOrFileOrConnection,
                               false};
const Setting updateCheckIntervalC{QStringLiteral("updateCheckInterval"), Source::Connection,
                                   ms(10h)};
// No default here: currentUpdateChannel asks whether the key exists and works the channel out when
// it does not.
const Setting updateChannelC{QStringLiteral("updateChannel"), Source::File, QVariant()};
// Copies stableChannelC while the file's constants are initialised, which happens in order of
// definition, so that constant has to stay above this one.
const Setting desktopEnterpriseChannelC{QStringLiteral("desktopEnterpriseChannel"), Source::File,
                                        stableChannelC};
// Minus one lies outside 0 to 99 and so makes updateSegment draw a segment on the first call.
const Setting updateSegmentC{QStringLiteral("updateSegment"), Source::File, -1};
const Setting serverHasValidSubscriptionC{QStringLiteral("serverHasValidSubscription"),
                                          Source::File, false};
const Setting clientVersionC{QStringLiteral("clientVersion"), Source::File, QString()};

// User interface and start-up.
const Setting monoIconsC{QStringLiteral("monoIcons"), Source::File, false};
const Setting optionalServerNotificationsC{QStringLiteral("optionalServerNotifications"),
                                           Source::File, true};
const Setting showCallNotificationsC{QStringLiteral("showCallNotifications"), Source::File, true};
const Setting showChatNotificationsC{QStringLiteral("showChatNotifications"), Source::File, true};
const Setting showInExplorerNavigationPaneC{QStringLiteral("showInExplorerNavigationPane"),
                                            Source::File, runningOnWindows10OrLater()};
const Setting launchOnSystemStartupC{QStringLiteral("launchOnSystemStartup"), Source::File, true};
const Setting crashReporterC{QStringLiteral("crashReporter"), Source::PolicyOrFile, true};
const Setting forceLoginV2C{QStringLiteral("forceLoginV2"), Source::FileOrMachine, false};
const Setting showConfigBackupWarningC{QStringLiteral("showConfigBackupWarning"),
                                       Source::FileOrMachine, false};
const Setting showExperimentalOptionsC{QStringLiteral("showExperimentalOptions"), Source::File,
                                       false};
const Setting showMainDialogAsNormalWindowC{QStringLiteral("showMainDialogAsNormalWindow"),
                                            Source::FileOrMachine, false};
const Setting isVfsEnabledC{QStringLiteral("isVfsEnabled"), Source::File, false};
const Setting overrideServerUrlC{QStringLiteral("overrideServerUrl"), Source::File, QString()};
const Setting overrideLocalDirC{QStringLiteral("overrideLocalDir"), Source::File, QString()};

// Client certificate; the password goes to the credential store. Both are read from the
// application's group first, where an older client kept them.
const Setting certificatePathC{QStringLiteral("http_certificatePath"), Source::File, QString()};
const Setting certificatePasswdC{QStringLiteral("http_certificatePasswd"), Source::File, QString()};

// Text that is no number becomes 0 ms; the getters with a lower bound then replace it, the others
// hand it on.
std::chrono::milliseconds toMilliseconds(const QVariant &value)
{
    return std::chrono::milliseconds(value.toLongLong());
}

// settingsWithGroup fills this once and keeps it for the rest of the process, so the folder has to
// be settled with setConfDir before its first call.
QString cachedSettingsFilePath;
} // namespace

QString ConfigFile::_confDir;
QString ConfigFile::_discoveredLegacyConfigPath;

ConfigFile::ConfigFile()
{
    // Settings objects that other code creates without a format must land in the same INI.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // QStandardPaths builds the application folders from this name, so it has to be set before
    // configPath asks for them.
    QCoreApplication::setApplicationName(Theme::instance()->appName());
}

// --- location and file -------------------------------------------------------------------

QString ConfigFile::configPath() const
{
    // The folder is worked out once per process. A folder given to setConfDir beforehand skips
    // this branch and with it the copy from the older location.
    if (_confDir.isEmpty()) {
        const QString newLocation
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString oldLocation
            = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // Once the new folder exists this test fails, so a later start does not bring old settings
        // in again.
        if (!QFileInfo(newLocation).isDir() && QFileInfo(oldLocation).isDir()) {
            // The older client kept its settings in the configuration location: take them
            // along once, and leave the old folder as it is.
            QDir().mkpath(newLocation);
            copyDirRecursive(oldLocation, newLocation);
        }
        _confDir = newLocation;
    }
    return Utility::trailingSlashPath(_confDir);
}

QString ConfigFile::configFile() const
{
    return configPath() + Theme::instance()->configFileName();
}

bool ConfigFile::exists() const
{
    return QFile::exists(configFile());
}

// Makes the folder if needed and takes it for the whole process. An empty value, or a path where
// no folder is there afterwards, such as that of a plain file, gives false and leaves the former
// folder in force.
bool ConfigFile::setConfDir(const QString &value)
{
    QString dirPath = value;
    if (dirPath.isEmpty())
        return false;

    QFileInfo fi(dirPath);
    if (!fi.exists()) {
        QDir().mkpath(dirPath);
        // QFileInfo caches what it found, so without this the new folder would still count as
        // missing below.
        fi.setFile(dirPath);
    }
    if (fi.exists() && fi.isDir()) {
        dirPath = fi.absoluteFilePath();
        qCInfo(lcConfigFile).noquote() << "Using custom config dir" << dirPath;
        _confDir = dirPath;
        return true;
    }
    return false;
}

QString ConfigFile::discoveredLegacyConfigPath()
{
    return _discoveredLegacyConfigPath;
}

// excludeFile looks for the legacy exclude list here, so the path has to be known before
// setupDefaultExcludeFilePaths runs.
void ConfigFile::setDiscoveredLegacyConfigPath(const QString &discoveredLegacyConfigPath)
{
    if (_discoveredLegacyConfigPath == discoveredLegacyConfigPath)
        return;
    _discoveredLegacyConfigPath = discoveredLegacyConfigPath;
}

// The application's name doubles as a group in the file. What lies there is separate from the
// top-level keys that setValue writes, and several readers below look in both.
QString ConfigFile::defaultConnection() const
{
    return Theme::instance()->appName();
}

// Hands out the settings object with the group already entered, so keys are relative to it. With a
// parent, the returned pointer has to go before the parent does, since both own the object.
std::unique_ptr<QSettings> ConfigFile::settingsWithGroup(const QString &group, QObject *parent)
{
    if (cachedSettingsFilePath.isEmpty()) {
        const ConfigFile cfg;
        cachedSettingsFilePath = cfg.configFile();
    }
    auto settings
        = std::make_unique<QSettings>(cachedSettingsFilePath, QSettings::IniFormat, parent);
    settings->beginGroup(group);
    return settings;
}

// --- value access ------------------------------------------------------------------------

QVariant ConfigFile::getValue(const QString &param, const QString &group,
                              const QVariant &defaultValue) const
{
    // The registry value replaces the default first, and the file then overrides it. With a
    // default of 10 and 50 in the registry, an absent key gives 50, while 20 in the file gives 20.
    QVariant systemSetting;
    if (!readRegistrySetting(machineDefaultsKey(), group, param, &systemSetting))
        systemSetting = defaultValue;

    QSettings settings(configFile(), QSettings::IniFormat);
    if (!group.isEmpty())
        settings.beginGroup(group);
    return settings.value(param, systemSetting);
}

// The user's policy comes before the machine's, so a user value of 1 beats a machine value of 0.
// readWithDefault passes the file's value as defaultValue, which makes a policy win over the file.
QVariant ConfigFile::getPolicySetting(const QString &policy, const QVariant &defaultValue) const
{
    QVariant value;
    if (readRegistrySetting(policyKey(Platform::RegistryScope::CurrentUser), QString(), policy,
                            &value))
        return value;
    if (readRegistrySetting(policyKey(Platform::RegistryScope::LocalMachine), QString(), policy,
                            &value))
        return value;
    return defaultValue;
}

// Writes outside the connection groups, and sync puts the value on disk before the call returns.
void ConfigFile::setValue(const QString &key, const QVariant &value)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

// An absent key gives an invalid QVariant, which certificatePath uses to tell a missing entry from
// an empty one.
QVariant ConfigFile::retrieveData(const QString &group, const QString &key) const
{
    const QString con = group.isEmpty() ? defaultConnection() : group;
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(con);
    return settings.value(key);
}

void ConfigFile::storeData(const QString &group, const QString &key, const QVariant &value)
{
    const QString con = group.isEmpty() ? defaultConnection() : group;
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(con);
    settings.setValue(key, value);
    settings.sync();
}

bool ConfigFile::dataExists(const QString &group, const QString &key) const
{
    const QString con = group.isEmpty() ? defaultConnection() : group;
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(con);
    return settings.contains(key);
}

// Without sync, the change is written when the settings object goes out of scope. An empty key
// would make QSettings remove everything in the group.
void ConfigFile::removeData(const QString &group, const QString &key)
{
    const QString con = group.isEmpty() ? defaultConnection() : group;
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(con);
    settings.remove(key);
}

// --- backup ------------------------------------------------------------------------------

QString ConfigFile::backup(const QString &fileName) const
{
    const QString baseFilePath = configPath() + fileName;
    // This is the version last stored in the file, so a backup taken before setClientVersionString
    // carries the older version in its name.
    QString versionString = clientVersionString();
    if (!versionString.isEmpty())
        versionString.prepend(QLatin1Char('_'));

    // The name is the file's path, .backup_, the local time to the second and, if known, the
    // version. One arg call fills all three places at once, so a percent sign in the path is not
    // taken for a placeholder.
    const QString backupFile
        = QStringLiteral("%1.backup_%2%3")
              .arg(baseFilePath,
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")),
                   versionString);

    // QFile::copy never overwrites, so an earlier backup of the same second stays intact.
    if (!QFile::copy(baseFilePath, backupFile))
        qCWarning(lcConfigFile) << "Failed to create a backup of the config file" << baseFilePath;
    // The path comes back whether or not the copy succeeded, so a caller that relies on the backup
    // has to look whether it is there.
    return backupFile;
}

// --- exclude lists -----------------------------------------------------------------------

QString ConfigFile::excludeFile(Scope scope) const
{
    if (scope == SystemScope)
        return excludeFileFromSystem();

    // Tries the current list name, then the legacy name. If neither is readable it goes back to
    // the current name, so the caller still gets a path at which a list can be created.
    const QDir dir(scope == UserScope ? configPath() : _discoveredLegacyConfigPath);
    QFileInfo fi(dir, excludeFileNameC);
    if (!fi.isReadable())
        fi.setFile(dir, legacyExcludeFileNameC);
    if (!fi.isReadable())
        fi.setFile(dir, excludeFileNameC);
    return fi.absoluteFilePath();
}

QString ConfigFile::excludeFileFromSystem()
{
    const QFileInfo fi(QDir(QCoreApplication::applicationDirPath()), excludeFileNameC);
    return fi.absoluteFilePath();
}

void ConfigFile::setupDefaultExcludeFilePaths(ExcludedFiles &excludedFiles)
{
    // Adds one path to excludedFiles: the user's list, which is first created from the legacy or
    // the system list if missing, or else the system's list itself.
    const ConfigFile cfg;
    const QString systemList = cfg.excludeFile(SystemScope);
    const QString userList = cfg.excludeFile(UserScope);
    const QString legacyList = cfg.excludeFile(LegacyScope);

    if (!QFile::exists(userList)) {
        qCInfo(lcConfigFile) << "User defined ignore list does not exist:" << userList;
        // If the legacy list is missing or cannot be copied, the condition fails and the system
        // list is tried next.
        if (QFile::exists(legacyList) && QFile::copy(legacyList, userList)) {
            qCInfo(lcConfigFile) << "Migrating legacy list" << legacyList << "to user list"
                                 << userList;
        } else if (QFile::copy(systemList, userList)) {
            qCInfo(lcConfigFile) << "Migrating system list" << systemList << "to user list"
                                 << userList;
        }
    }

    // Asked again because the copies above may have made the file; it is still missing when both
    // failed.
    if (QFile::exists(userList)) {
        qCInfo(lcConfigFile) << "Adding user defined ignore list to tarvo:" << userList;
        excludedFiles.addExcludeFilePath(userList);
    } else {
        qCInfo(lcConfigFile) << "Adding system ignore list to tarvo:" << systemList;
        excludedFiles.addExcludeFilePath(systemList);
    }
}

// --- window geometry ---------------------------------------------------------------------

void ConfigFile::saveGeometry(QWidget *w)
{
    // The object name is the group, so two widgets of the same name would share one entry, and
    // renaming a widget drops its stored place.
    ASSERT(!w->objectName().isNull());
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(w->objectName());
    settings.setValue(geometryC, w->saveGeometry());
    settings.sync();
}

void ConfigFile::restoreGeometry(QWidget *w)
{
    // Goes through getValue, so a machine default under the widget's name is honoured as well.
    // With nothing stored the byte array is empty and Qt leaves the widget as it is.
    w->restoreGeometry(getValue(geometryC, w->objectName()).toByteArray());
}

void ConfigFile::saveGeometryHeader(QHeaderView *header)
{
    if (!header)
        return;
    ASSERT(!header->objectName().isEmpty());
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(header->objectName());
    // A header's state, such as column widths and sorting, has its own format and goes back in
    // through restoreState, not restoreGeometry.
    settings.setValue(geometryC, header->saveState());
    settings.sync();
}

void ConfigFile::restoreGeometryHeader(QHeaderView *header)
{
    if (!header)
        return;
    ASSERT(!header->objectName().isNull());
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(header->objectName());
    header->restoreState(settings.value(geometryC).toByteArray());
}

// --- the table's values ------------------------------------------------------------------

QVariant ConfigFile::read(const ConfigFileSetting &setting, const QString &connection) const
{
    return readWithDefault(setting, setting.defaultValue, connection);
}

QVariant ConfigFile::readWithDefault(const ConfigFileSetting &setting, const QVariant &defaultValue,
                                     const QString &connection) const
{
    // The cases nest from the weakest source outwards: the result of the inner lookup is the
    // default of the outer one, so the last to be asked wins.
    const ConfigFileSetting &info = setting;
    switch (info.source) {
    case Source::File: {
        QSettings settings(configFile(), QSettings::IniFormat);
        return settings.value(info.key, defaultValue);
    }
    case Source::FileOrMachine:
        return getValue(info.key, QString(), defaultValue);
    case Source::PolicyOrFile: {
        QSettings settings(configFile(), QSettings::IniFormat);
        return getPolicySetting(info.key, settings.value(info.key, defaultValue));
    }
    case Source::PolicyOrFileOrMachine:
        return getPolicySetting(info.key, getValue(info.key, QString(), defaultValue));
    case Source::Connection: {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.beginGroup(connection.isEmpty() ? defaultConnection() : connection);
        return settings.value(info.key, defaultValue);
    }
    case Source::PolicyOrFileOrConnection: {
        // From weakest to strongest: the default, the machine's value for the group, the file's
        // group, the machine's top-level value, the file's top level, the policy. With a default
        // of true, false in the file's group and nothing else, inGroup is false and so is the
        // result.
        const QString group = connection.isEmpty() ? defaultConnection() : connection;
        const QVariant inGroup = getValue(info.key, group, defaultValue);
        return getPolicySetting(info.key, getValue(info.key, QString(), inGroup));
    }
    }
    return defaultValue;
}

void ConfigFile::write(const ConfigFileSetting &setting, const QVariant &value,
                       const QString &connection)
{
    const ConfigFileSetting &info = setting;
    // Policies and machine defaults are not written. While a policy is set, the new value goes
    // into the file but read keeps returning the policy's. For the sources handled here the
    // connection argument plays no part.
    if (info.source != Source::Connection && info.source != Source::PolicyOrFileOrConnection) {
        setValue(info.key, value);
        return;
    }
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(connection.isEmpty() ? defaultConnection() : connection);
    settings.setValue(info.key, value);
    settings.sync();
}

// --- chunked upload and network timing ---------------------------------------------------

qint64 ConfigFile::chunkSize() const
{
    return read(chunkSizeC).toLongLong();
}

qint64 ConfigFile::minChunkSize() const
{
    return read(minChunkSizeC).toLongLong();
}

qint64 ConfigFile::maxChunkSize() const
{
    return read(maxChunkSizeC).toLongLong();
}

std::chrono::milliseconds ConfigFile::targetChunkUploadDuration() const
{
    return toMilliseconds(read(targetChunkUploadDurationC));
}

int ConfigFile::timeout() const
{
    return read(timeoutC).toInt();
}

// --- intervals ---------------------------------------------------------------------------

std::chrono::milliseconds ConfigFile::remotePollInterval(const QString &connection) const
{
    // A stored 3000 gives 30000, the default, rather than the minimum of 5000; exactly 5000 is
    // accepted.
    auto interval = toMilliseconds(read(remotePollIntervalC, connection));
    if (interval < minimumRemotePollInterval) {
        qCWarning(lcConfigFile) << "Remote Interval is less than 5 seconds, reverting to"
                                << std::chrono::milliseconds(defaultRemotePollInterval).count();
        interval = defaultRemotePollInterval;
    }
    return interval;
}

void ConfigFile::setRemotePollInterval(std::chrono::milliseconds interval,
                                       const QString &connection)
{
    // Unlike the getter, the setter does not replace a value that is too short: it drops it, and
    // the stored interval stays.
    if (interval < minimumRemotePollInterval) {
        qCWarning(lcConfigFile).noquote()
            << QStringLiteral("Remote Poll interval of %1 is below five seconds.")
                   .arg(interval.count());
        return;
    }
    write(remotePollIntervalC, qint64(interval.count()), connection);
}

std::chrono::milliseconds ConfigFile::forceSyncInterval(const QString &connection) const
{
    // The bound is the poll interval after its own correction, so with 30000 there a stored 10000
    // gives 30000.
    const auto pollInterval = remotePollInterval(connection);
    const auto interval = toMilliseconds(read(forceSyncIntervalC, connection));
    if (interval < pollInterval) {
        qCWarning(lcConfigFile)
            << "Force sync interval is less than the remote poll interval, reverting to"
            << pollInterval.count();
        return pollInterval;
    }
    return interval;
}

std::chrono::milliseconds ConfigFile::fullLocalDiscoveryInterval() const
{
    // No connection is named, so the value comes from the application's group. There is no lower
    // bound: a stored 0 is returned as 0.
    return toMilliseconds(read(fullLocalDiscoveryIntervalC));
}

std::chrono::milliseconds ConfigFile::notificationRefreshInterval(const QString &connection) const
{
    // A shorter value is raised to the minimum, not replaced by a default: 20000 gives 60000.
    const auto interval = toMilliseconds(read(notificationRefreshIntervalC, connection));
    if (interval < minimumNotificationRefreshInterval) {
        qCWarning(lcConfigFile)
            << "Notification refresh interval smaller than one minute, setting to one minute";
        return minimumNotificationRefreshInterval;
    }
    return interval;
}

// --- deletions, big folders, external storage --------------------------------------------

int ConfigFile::deleteFilesThreshold() const
{
    return read(deleteFilesThresholdC).toInt();
}

void ConfigFile::setDeleteFilesThreshold(int thresholdFileCount)
{
    write(deleteFilesThresholdC, thresholdFileCount);
}

bool ConfigFile::promptDeleteFiles() const
{
    return read(promptDeleteFilesC).toBool();
}

void ConfigFile::setPromptDeleteFiles(bool promptDeleteFiles)
{
    write(promptDeleteFilesC, promptDeleteFiles);
}

bool ConfigFile::moveToTrash() const
{
    return read(moveToTrashC).toBool();
}

void ConfigFile::setMoveToTrash(bool enable)
{
    write(moveToTrashC, enable);
}

QPair<bool, qint64> ConfigFile::newBigFolderSizeLimit() const
{
    // A negative size means no limit and gives false with 0, whatever the switch says; 500 with
    // the switch on gives true with 500. The setter takes megabytes, while SyncOptions holds its
    // limit in bytes, so a caller has to convert.
    const qint64 value
        = readWithDefault(newBigFolderSizeLimitC, Theme::instance()->newBigFolderSizeLimit())
              .toLongLong();
    const bool use = value >= 0 && useNewBigFolderSizeLimit();
    return qMakePair(use, qMax<qint64>(0, value));
}

void ConfigFile::setNewBigFolderSizeLimit(bool isChecked, qint64 mbytes)
{
    // The size is stored even with the limit switched off, so the number is still there when it is
    // switched on again.
    write(newBigFolderSizeLimitC, mbytes);
    write(useNewBigFolderSizeLimitC, isChecked);
}

bool ConfigFile::useNewBigFolderSizeLimit() const
{
    return read(useNewBigFolderSizeLimitC).toBool();
}

bool ConfigFile::notifyExistingFoldersOverLimit() const
{
    return read(notifyExistingFoldersOverLimitC).toBool();
}

void ConfigFile::setNotifyExistingFoldersOverLimit(bool notify)
{
    write(notifyExistingFoldersOverLimitC, notify);
}

bool ConfigFile::stopSyncingExistingFoldersOverLimit() const
{
    // Until the file, a policy or the registry holds a value, this follows the other setting: with
    // notification on it reads true. Storing a value ends the link.
    return readWithDefault(stopSyncingExistingFoldersOverLimitC, notifyExistingFoldersOverLimit())
        .toBool();
}

void ConfigFile::setStopSyncingExistingFoldersOverLimit(bool stopSyncing)
{
    write(stopSyncingExistingFoldersOverLimitC, stopSyncing);
}

bool ConfigFile::confirmExternalStorage() const
{
    return read(confirmExternalStorageC).toBool();
}

void ConfigFile::setConfirmExternalStorage(bool isChecked)
{
    write(confirmExternalStorageC, isChecked);
}

// --- logging -----------------------------------------------------------------------------

bool ConfigFile::logDebug() const
{
    return read(logDebugC).toBool();
}

void ConfigFile::setLogDebug(bool enabled)
{
    write(logDebugC, enabled);
}

QString ConfigFile::logDir() const
{
    // The default is built on each call from the current configuration folder, so it follows
    // setConfDir; a stored folder does not.
    return readWithDefault(logDirC, QString(configPath() + QStringLiteral("/logs"))).toString();
}

void ConfigFile::setLogDir(const QString &dir)
{
    write(logDirC, dir);
}

int ConfigFile::logExpire() const
{
    return read(logExpireC).toInt();
}

void ConfigFile::setLogExpire(int hours)
{
    write(logExpireC, hours);
}

bool ConfigFile::logFlush() const
{
    return read(logFlushC).toBool();
}

void ConfigFile::setLogFlush(bool enabled)
{
    write(logFlushC, enabled);
}

bool ConfigFile::automaticLogDir() const
{
    return read(automaticLogDirC).toBool();
}

void ConfigFile::setAutomaticLogDir(bool enabled)
{
    write(automaticLogDirC, enabled);
}

// --- bandwidth ---------------------------------------------------------------------------

int ConfigFile::useUploadLimit() const
{
    // Returned as the stored int, not as a bool, so that values other than 0 and 1 stay
    // distinguishable to the caller.
    return read(useUploadLimitC).toInt();
}

int ConfigFile::useDownloadLimit() const
{
    return read(useDownloadLimitC).toInt();
}

void ConfigFile::setUseUploadLimit(int val)
{
    write(useUploadLimitC, val);
}

void ConfigFile::setUseDownloadLimit(int val)
{
    write(useDownloadLimitC, val);
}

int ConfigFile::uploadLimit() const
{
    // The number is returned whether or not useUploadLimit is in force; callers have to look at
    // both.
    return read(uploadLimitC).toInt();
}

int ConfigFile::downloadLimit() const
{
    return read(downloadLimitC).toInt();
}

void ConfigFile::setUploadLimit(int kbytes)
{
    write(uploadLimitC, kbytes);
}

void ConfigFile::setDownloadLimit(int kbytes)
{
    write(downloadLimitC, kbytes);
}

// --- proxy -------------------------------------------------------------------------------

QString ConfigFile::keychainProxyPasswordKey() const
{
    // Reading, writing and deleting all use this entry name; a change would orphan passwords
    // already stored.
    return QStringLiteral("proxy-password");
}

void ConfigFile::setProxyType(int proxyType, const QString &host, int port, bool needsAuth,
                              const QString &user, const QString &pass)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    // The keys are set directly on one settings object, so that the proxy values are written with
    // a single sync at the end.
    settings.setValue(proxyTypeC.key, proxyType);

    // For the other types the arguments for host, port, user and password are ignored, and what is
    // already stored for them stays.
    if (proxyType == QNetworkProxy::HttpProxy || proxyType == QNetworkProxy::Socks5Proxy) {
        settings.setValue(proxyHostC.key, host);
        settings.setValue(proxyPortC.key, port);
        settings.setValue(proxyNeedsAuthC.key, needsAuth);
        settings.setValue(proxyUserC.key, user);

        // An empty password means none: the file's copy is removed and the credential store is
        // told to delete its entry.
        if (pass.isEmpty()) {
            settings.remove(proxyPassC.key);
            KeychainChunk::DeleteJob job(keychainProxyPasswordKey());
            // The job is a local variable, so it must not delete itself when it has finished. The
            // same holds for the other jobs below.
            job.setAutoDelete(false);
            job.exec();
        } else {
            // The password never goes into the file; when the store refuses it, it is lost.
            KeychainChunk::WriteJob job(keychainProxyPasswordKey(), pass.toUtf8());
            job.setAutoDelete(false);
            if (job.exec())
                settings.remove(proxyPassC.key);
        }
    }
    settings.sync();
}

int ConfigFile::proxyType() const
{
    // A brand that insists on the system proxy overrides whatever is stored; the stored type is
    // left alone.
    if (Theme::instance()->forceSystemNetworkProxy())
        return QNetworkProxy::DefaultProxy;
    return read(proxyTypeC).toInt();
}

QString ConfigFile::proxyHostName() const
{
    return read(proxyHostC).toString();
}

int ConfigFile::proxyPort() const
{
    return read(proxyPortC).toInt();
}

bool ConfigFile::proxyNeedsAuth() const
{
    return read(proxyNeedsAuthC).toBool();
}

QString ConfigFile::proxyUser() const
{
    return read(proxyUserC).toString();
}

QString ConfigFile::proxyPassword() const
{
    // The file is asked before the credential store, since an entry found there still has to be
    // moved. The entry is Base64 text; an absent one decodes to an empty string.
    const QString pass = QString::fromUtf8(QByteArray::fromBase64(read(proxyPassC).toByteArray()));

    if (pass.isEmpty()) {
        KeychainChunk::ReadJob job(keychainProxyPasswordKey());
        job.setAutoDelete(false);
        if (job.exec())
            return job.textData();
        return QString();
    }

    // An older client kept the password (Base64) in the file: move it to the credential store.
    KeychainChunk::WriteJob job(keychainProxyPasswordKey(), pass.toUtf8());
    job.setAutoDelete(false);
    // The file's copy goes only after the store has accepted the password. If it refuses, nothing
    // is lost and the next call tries again; the password is returned in both cases.
    if (job.exec()) {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.remove(proxyPassC.key);
        settings.sync();
        qCInfo(lcConfigFile) << "Migrated proxy password to keychain";
    } else {
        qCWarning(lcConfigFile) << "The proxy password stays in the configuration file until "
                                   "the credential store can take it";
    }
    return pass;
}

// --- updates, version and subscription ---------------------------------------------------

bool ConfigFile::autoUpdateCheck(const QString &connection) const
{
    return read(autoUpdateCheckC, connection).toBool();
}

void ConfigFile::setAutoUpdateCheck(bool autoCheck, const QString &connection)
{
    // The value goes to the connection's group, which a top-level value in the file or the
    // registry overrides on reading.
    write(autoUpdateCheckC, autoCheck, connection);
}

bool ConfigFile::skipUpdateCheck(const QString &connection) const
{
    return read(skipUpdateCheckC, connection).toBool();
}

void ConfigFile::setSkipUpdateCheck(bool skip, const QString &connection)
{
    write(skipUpdateCheckC, skip, connection);
}

std::chrono::milliseconds ConfigFile::updateCheckInterval(const QString &connection) const
{
    const auto interval = toMilliseconds(read(updateCheckIntervalC, connection));
    if (interval < minimumUpdateCheckInterval) {
        qCWarning(lcConfigFile)
            << "Update check interval less than five minutes, resetting to 5 minutes";
        return minimumUpdateCheckInterval;
    }
    return interval;
}

QStringList ConfigFile::validUpdateChannels() const
{
    // Branding is asked first, so a branded client has the stable channel alone even with a
    // subscription.
    if (Theme::instance()->isBranded())
        return {stableChannelC};
    if (serverHasValidSubscription())
        return {stableChannelC, enterpriseChannelC};
    return {stableChannelC, betaChannelC, dailyChannelC};
}

QString ConfigFile::defaultUpdateChannel() const
{
    const bool isBranded = Theme::instance()->isBranded();
    const QStringList validChannels = validUpdateChannels();

    // With a subscription the accepted channels are stable and enterprise. If the stored
    // enterprise channel is beta, the inner test fails and the version suffix is tried. With
    // nothing stored the name is stable, so this branch returns stable.
    if (serverHasValidSubscription() && !isBranded) {
        const QString enterpriseChannel = desktopEnterpriseChannel();
        if (validChannels.contains(enterpriseChannel)) {
            qCWarning(lcConfigFile)
                << "Default update channel is" << enterpriseChannel
                << "because that is the desktop enterprise channel returned by the server.";
            return enterpriseChannel;
        }
    }

    // Without a subscription a suffix of daily gives the daily channel. A suffix that is not an
    // accepted channel falls through to stable.
    const QString suffix = Theme::instance()->versionSuffix();
    if (validChannels.contains(suffix) && !isBranded) {
        qCInfo(lcConfigFile) << "Default update channel is" << suffix
                             << "because of the version suffix of the current client.";
        return suffix;
    }

    qCInfo(lcConfigFile) << "Default update channel is" << stableChannelC;
    return stableChannelC;
}

QString ConfigFile::currentUpdateChannel() const
{
    QSettings settings(configFile(), QSettings::IniFormat);
    // The default is worked out only when no channel is stored. A stored channel is returned
    // without a check against the valid ones; setUpdateChannel makes that check when storing.
    if (settings.contains(updateChannelC.key))
        return settings.value(updateChannelC.key).toString();
    return defaultUpdateChannel();
}

void ConfigFile::setUpdateChannel(const QString &channel)
{
    // What is accepted depends on the stored subscription flag, so setServerHasValidSubscription
    // has to run before a switch to the enterprise channel.
    const QStringList validChannels = validUpdateChannels();
    if (!validChannels.contains(channel)) {
        qCWarning(lcConfigFile) << "Received invalid update channel:" << channel
                                << "can only accept" << validChannels << ". Ignoring.";
        return;
    }
    write(updateChannelC, channel);
}

QString ConfigFile::desktopEnterpriseChannel() const
{
    return read(desktopEnterpriseChannelC).toString();
}

void ConfigFile::setDesktopEnterpriseChannel(const QString &channel)
{
    write(desktopEnterpriseChannelC, channel);
}

int ConfigFile::updateSegment() const
{
    int segment = read(updateSegmentC).toInt();

    // One segment per installation, drawn evenly from all hundred, so that a rollout to the
    // first n segments reaches n percent of the installations.
    if (segment < 0 || segment > 99) {
        segment = Utility::rand() % 100;
        // write is not const, so this const getter stores through a settings object of its own.
        // Later calls then find the number and return the same segment.
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(updateSegmentC.key, segment);
        settings.sync();
    }
    return segment;
}

bool ConfigFile::serverHasValidSubscription() const
{
    return read(serverHasValidSubscriptionC).toBool();
}

void ConfigFile::setServerHasValidSubscription(bool valid)
{
    write(serverHasValidSubscriptionC, valid);
}

QString ConfigFile::clientVersionString() const
{
    return read(clientVersionC).toString();
}

void ConfigFile::setClientVersionString(const QString &version)
{
    write(clientVersionC, version);
}

// --- user interface and start-up ---------------------------------------------------------

bool ConfigFile::monoIcons() const
{
    return read(monoIconsC).toBool();
}

void ConfigFile::setMonoIcons(bool useMonoIcons)
{
    write(monoIconsC, useMonoIcons);
}

bool ConfigFile::optionalServerNotifications() const
{
    return read(optionalServerNotificationsC).toBool();
}

void ConfigFile::setOptionalServerNotifications(bool show)
{
    write(optionalServerNotificationsC, show);
}

bool ConfigFile::showCallNotifications() const
{
    // The general switch has a veto: with it off this reads false even if call notifications are
    // stored as on. The setter stores its own value alone, so that choice comes back when the
    // general switch is on again.
    return read(showCallNotificationsC).toBool() && optionalServerNotifications();
}

void ConfigFile::setShowCallNotifications(bool show)
{
    write(showCallNotificationsC, show);
}

bool ConfigFile::showChatNotifications() const
{
    return read(showChatNotificationsC).toBool() && optionalServerNotifications();
}

void ConfigFile::setShowChatNotifications(bool show)
{
    write(showChatNotificationsC, show);
}

bool ConfigFile::showInExplorerNavigationPane() const
{
    return read(showInExplorerNavigationPaneC).toBool();
}

void ConfigFile::setShowInExplorerNavigationPane(bool show)
{
    write(showInExplorerNavigationPaneC, show);
}

bool ConfigFile::launchOnSystemStartup() const
{
    return read(launchOnSystemStartupC).toBool();
}

void ConfigFile::setLaunchOnSystemStartup(bool autostart)
{
    write(launchOnSystemStartupC, autostart);
}

bool ConfigFile::crashReporter() const
{
    return read(crashReporterC).toBool();
}

void ConfigFile::setCrashReporter(bool enabled)
{
    write(crashReporterC, enabled);
}

bool ConfigFile::forceLoginV2() const
{
    return read(forceLoginV2C).toBool();
}

void ConfigFile::setForceLoginV2(bool isChecked)
{
    write(forceLoginV2C, isChecked);
}

bool ConfigFile::showConfigBackupWarning() const
{
    return read(showConfigBackupWarningC).toBool();
}

bool ConfigFile::showExperimentalOptions() const
{
    return read(showExperimentalOptionsC).toBool();
}

bool ConfigFile::showMainDialogAsNormalWindow() const
{
    return read(showMainDialogAsNormalWindowC).toBool();
}

bool ConfigFile::isVfsEnabled() const
{
    return read(isVfsEnabledC).toBool();
}

void ConfigFile::setVfsEnabled(bool enabled)
{
    write(isVfsEnabledC, enabled);
}

QString ConfigFile::overrideServerUrl() const
{
    return read(overrideServerUrlC).toString();
}

void ConfigFile::setOverrideServerUrl(const QString &url)
{
    write(overrideServerUrlC, url);
}

QString ConfigFile::overrideLocalDir() const
{
    return read(overrideLocalDirC).toString();
}

void ConfigFile::setOverrideLocalDir(const QString &localDir)
{
    write(overrideLocalDirC, localDir);
}

// --- the last failed set-up from the command line ----------------------------------------

namespace {
const QString commandLineSetupFailureGroupC = QStringLiteral("CommandLineSetupFailure");
const QString commandLineSetupFailureMessageC = QStringLiteral("message");
const QString commandLineSetupFailureTimeC = QStringLiteral("time");
} // namespace

QString ConfigFile::commandLineSetupFailure() const
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(commandLineSetupFailureGroupC);
    return settings.value(commandLineSetupFailureMessageC).toString();
}

QDateTime ConfigFile::commandLineSetupFailureTime() const
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(commandLineSetupFailureGroupC);
    // An absent or malformed time gives an invalid QDateTime, which callers have to test with
    // isValid.
    return QDateTime::fromString(settings.value(commandLineSetupFailureTimeC).toString(),
                                 Qt::ISODate);
}

void ConfigFile::setCommandLineSetupFailure(const QString &message, const QDateTime &when)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(commandLineSetupFailureGroupC);
    settings.setValue(commandLineSetupFailureMessageC, message);
    // Qt::ISODate keeps whole seconds, so the time read back lacks any milliseconds that were
    // given.
    settings.setValue(commandLineSetupFailureTimeC, when.toString(Qt::ISODate));
    settings.sync();
}

void ConfigFile::clearCommandLineSetupFailure()
{
    QSettings settings(configFile(), QSettings::IniFormat);
    // Without a recorded failure the file is not written at all.
    if (!settings.childGroups().contains(commandLineSetupFailureGroupC))
        return;
    settings.remove(commandLineSetupFailureGroupC);
    settings.sync();
}

// --- client certificate ------------------------------------------------------------------

QString ConfigFile::keychainCertificatePasswordKey() const
{
    return QStringLiteral("client-certificate-password");
}

QString ConfigFile::certificatePath() const
{
    // Read where the setter writes; a value an older client kept in the application's
    // group still counts first.
    const QVariant groupPath = retrieveData(QString(), certificatePathC.key);
    // Validity counts here, not content: an entry that exists in the group but is empty still wins
    // and gives an empty path.
    if (groupPath.isValid())
        return groupPath.toString();
    return read(certificatePathC).toString();
}

void ConfigFile::setCertificatePath(const QString &cPath)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    // Has to come before beginGroup, which would otherwise put the key into the application's
    // group.
    settings.setValue(certificatePathC.key, cPath);
    // The application's group would shadow the new value.
    settings.beginGroup(defaultConnection());
    settings.remove(certificatePathC.key);
    settings.sync();
}

namespace {
// Clears the top-level entry first and then the group's; after beginGroup the same key names the
// group's entry. Shared by the getter's migration and the setter.
void removeCertificatePasswordFromFile(const ConfigFile &cfg)
{
    QSettings settings(cfg.configFile(), QSettings::IniFormat);
    settings.remove(certificatePasswdC.key);
    settings.beginGroup(cfg.defaultConnection());
    settings.remove(certificatePasswdC.key);
    settings.sync();
}
} // namespace

QString ConfigFile::certificatePasswd() const
{
    // The order of lookup is the application's group, the top level of the file, then the
    // credential store. Unlike the proxy password, a value in the file is plain text and is not
    // decoded.
    QString legacy = retrieveData(QString(), certificatePasswdC.key).toString();
    if (legacy.isEmpty())
        legacy = read(certificatePasswdC).toString();

    if (legacy.isEmpty()) {
        KeychainChunk::ReadJob job(keychainCertificatePasswordKey());
        job.setAutoDelete(false);
        if (job.exec())
            return job.textData();
        return QString();
    }

    // An older client kept the password in the file: move it to the credential store.
    KeychainChunk::WriteJob job(keychainCertificatePasswordKey(), legacy.toUtf8());
    job.setAutoDelete(false);
    // On failure the file keeps its entries, so the next call finds the password there and tries
    // the move again.
    if (job.exec()) {
        // Both places go, so that an older copy cannot come back over the migrated one.
        removeCertificatePasswordFromFile(*this);
        qCInfo(lcConfigFile) << "Migrated client certificate password to keychain";
    } else {
        qCWarning(lcConfigFile) << "The client certificate password stays in the configuration "
                                   "file until the credential store can take it";
    }
    return legacy;
}

// certificatePasswd prefers the file to the credential store, so a copy left in the file would
// hide the new password. The file is therefore cleared once the store has taken the change; if the
// store fails, the file stays as it was.
void ConfigFile::setCertificatePasswd(const QString &cPasswd)
{
    bool storeUpdated = false;
    if (cPasswd.isEmpty()) {
        KeychainChunk::DeleteJob job(keychainCertificatePasswordKey());
        job.setAutoDelete(false);
        // Nothing to delete counts as done, so an empty password also clears the file when the
        // store held no entry.
        storeUpdated = job.exec() || job.error() == QKeychain::EntryNotFound;
    } else {
        KeychainChunk::WriteJob job(keychainCertificatePasswordKey(), cPasswd.toUtf8());
        job.setAutoDelete(false);
        storeUpdated = job.exec();
    }
    if (storeUpdated)
        removeCertificatePasswordFromFile(*this);
}

} // namespace ZAV
