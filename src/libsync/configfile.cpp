#include "configfile.h"

#include "asserts.h"
#include "creds/keychainchunk.h"
#include "excludedfiles.h"
#include "platform/registry.h"
#include "theme.h"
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

namespace {
// Chunked upload and network timing.
const QString chunkSizeC = QStringLiteral("chunkSize");
const QString minChunkSizeC = QStringLiteral("minChunkSize");
const QString maxChunkSizeC = QStringLiteral("maxChunkSize");
const QString targetChunkUploadDurationC = QStringLiteral("targetChunkUploadDuration");
const QString timeoutC = QStringLiteral("timeout");

// Intervals, kept in the connection's group.
const QString remotePollIntervalC = QStringLiteral("remotePollInterval");
const QString forceSyncIntervalC = QStringLiteral("forceSyncInterval");
const QString fullLocalDiscoveryIntervalC = QStringLiteral("fullLocalDiscoveryInterval");
const QString notificationRefreshIntervalC = QStringLiteral("notificationRefreshInterval");

// Deletions, big folders, external storage.
const QString deleteFilesThresholdC = QStringLiteral("deleteFilesThreshold");
const QString promptDeleteC = QStringLiteral("promptDeleteAllFiles");
const QString moveToTrashC = QStringLiteral("moveToTrash");
const QString newBigFolderSizeLimitC = QStringLiteral("newBigFolderSizeLimit");
const QString useNewBigFolderSizeLimitC = QStringLiteral("useNewBigFolderSizeLimit");
const QString notifyExistingFoldersOverLimitC = QStringLiteral("notifyExistingFoldersOverLimit");
const QString stopSyncingExistingFoldersOverLimitC
    = QStringLiteral("stopSyncingExistingFoldersOverLimit");
const QString confirmExternalStorageC = QStringLiteral("confirmExternalStorage");

// Logging.
const QString logDebugC = QStringLiteral("logDebug");
const QString logDirC = QStringLiteral("logDir");
const QString logExpireC = QStringLiteral("logExpire");
const QString logFlushC = QStringLiteral("logFlush");
const QString automaticLogDirC = QStringLiteral("logToTemporaryLogDir");

// Bandwidth.
const QString useUploadLimitC = QStringLiteral("BWLimit/useUploadLimit");
const QString useDownloadLimitC = QStringLiteral("BWLimit/useDownloadLimit");
const QString uploadLimitC = QStringLiteral("BWLimit/uploadLimit");
const QString downloadLimitC = QStringLiteral("BWLimit/downloadLimit");

// Proxy.
const QString proxyTypeC = QStringLiteral("Proxy/type");
const QString proxyHostC = QStringLiteral("Proxy/host");
const QString proxyPortC = QStringLiteral("Proxy/port");
const QString proxyNeedsAuthC = QStringLiteral("Proxy/needsAuth");
const QString proxyUserC = QStringLiteral("Proxy/user");
const QString proxyPassC = QStringLiteral("Proxy/pass");

// Updates, version and subscription.
const QString autoUpdateCheckC = QStringLiteral("autoUpdateCheck");
const QString skipUpdateCheckC = QStringLiteral("skipUpdateCheck");
const QString updateCheckIntervalC = QStringLiteral("updateCheckInterval");
const QString updateChannelC = QStringLiteral("updateChannel");
const QString desktopEnterpriseChannelC = QStringLiteral("desktopEnterpriseChannel");
const QString updateSegmentC = QStringLiteral("updateSegment");
const QString serverHasValidSubscriptionC = QStringLiteral("serverHasValidSubscription");
const QString clientVersionC = QStringLiteral("clientVersion");

// User interface and start-up.
const QString monoIconsC = QStringLiteral("monoIcons");
const QString optionalServerNotificationsC = QStringLiteral("optionalServerNotifications");
const QString showCallNotificationsC = QStringLiteral("showCallNotifications");
const QString showChatNotificationsC = QStringLiteral("showChatNotifications");
const QString showInExplorerNavigationPaneC = QStringLiteral("showInExplorerNavigationPane");
const QString launchOnSystemStartupC = QStringLiteral("launchOnSystemStartup");
const QString crashReporterC = QStringLiteral("crashReporter");
const QString forceLoginV2C = QStringLiteral("forceLoginV2");
const QString showConfigBackupWarningC = QStringLiteral("showConfigBackupWarning");
const QString showExperimentalOptionsC = QStringLiteral("showExperimentalOptions");
const QString showMainDialogAsNormalWindowC = QStringLiteral("showMainDialogAsNormalWindow");
const QString isVfsEnabledC = QStringLiteral("isVfsEnabled");
const QString overrideServerUrlC = QStringLiteral("overrideServerUrl");
const QString overrideLocalDirC = QStringLiteral("overrideLocalDir");

// Client certificate.
const QString certPathC = QStringLiteral("http_certificatePath");
const QString certPasswdC = QStringLiteral("http_certificatePasswd");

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
    return {scope,
            QStringLiteral("Software\\Policies\\") + organisationC + QLatin1Char('\\')
                + Theme::instance()->appName()};
}

// Looks a setting up below a registry key: a group is a sub-key, and so is every part of
// the key name before a '/'.
bool readRegistrySetting(const Platform::RegistryKey &base, const QString &group,
                         const QString &key, QVariant *value)
{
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
        if (!QFile::copy(fromDir + file, toDir + file))
            return false;
    }

    const QStringList dirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &subDir : dirs) {
        if (!QDir().mkpath(toDir + subDir))
            return false;
        if (!copyDirRecursive(fromDir + subDir, toDir + subDir))
            return false;
    }
    return true;
}

QString cachedSettingsFilePath;
} // namespace

QString ConfigFile::_confDir;
QString ConfigFile::_discoveredLegacyConfigPath;

ConfigFile::ConfigFile()
{
    // Settings objects that other code creates without a format must land in the same INI.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QCoreApplication::setApplicationName(Theme::instance()->appName());
}

// --- location and file -------------------------------------------------------------------

QString ConfigFile::configPath() const
{
    if (_confDir.isEmpty()) {
        const QString newLocation
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString oldLocation
            = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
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

bool ConfigFile::setConfDir(const QString &value)
{
    QString dirPath = value;
    if (dirPath.isEmpty())
        return false;

    QFileInfo fi(dirPath);
    if (!fi.exists()) {
        QDir().mkpath(dirPath);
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

void ConfigFile::setDiscoveredLegacyConfigPath(const QString &discoveredLegacyConfigPath)
{
    if (_discoveredLegacyConfigPath == discoveredLegacyConfigPath)
        return;
    _discoveredLegacyConfigPath = discoveredLegacyConfigPath;
}

QString ConfigFile::defaultConnection() const
{
    return Theme::instance()->appName();
}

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
    QVariant systemSetting;
    if (!readRegistrySetting(machineDefaultsKey(), group, param, &systemSetting))
        systemSetting = defaultValue;

    QSettings settings(configFile(), QSettings::IniFormat);
    if (!group.isEmpty())
        settings.beginGroup(group);
    return settings.value(param, systemSetting);
}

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

void ConfigFile::setValue(const QString &key, const QVariant &value)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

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
    QString versionString = clientVersionString();
    if (!versionString.isEmpty())
        versionString.prepend(QLatin1Char('_'));

    const QString backupFile
        = QStringLiteral("%1.backup_%2%3")
              .arg(baseFilePath,
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")),
                   versionString);

    // QFile::copy never overwrites, so an earlier backup of the same second stays intact.
    if (!QFile::copy(baseFilePath, backupFile))
        qCWarning(lcConfigFile) << "Failed to create a backup of the config file" << baseFilePath;
    return backupFile;
}

// --- exclude lists -----------------------------------------------------------------------

QString ConfigFile::excludeFile(Scope scope) const
{
    if (scope == SystemScope)
        return excludeFileFromSystem();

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
    const ConfigFile cfg;
    const QString systemList = cfg.excludeFile(SystemScope);
    const QString userList = cfg.excludeFile(UserScope);
    const QString legacyList = cfg.excludeFile(LegacyScope);

    if (!QFile::exists(userList)) {
        qCInfo(lcConfigFile) << "User defined ignore list does not exist:" << userList;
        if (QFile::exists(legacyList) && QFile::copy(legacyList, userList)) {
            qCInfo(lcConfigFile) << "Migrating legacy list" << legacyList << "to user list"
                                 << userList;
        } else if (QFile::copy(systemList, userList)) {
            qCInfo(lcConfigFile) << "Migrating system list" << systemList << "to user list"
                                 << userList;
        }
    }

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
    ASSERT(!w->objectName().isNull());
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(w->objectName());
    settings.setValue(geometryC, w->saveGeometry());
    settings.sync();
}

void ConfigFile::restoreGeometry(QWidget *w)
{
    w->restoreGeometry(getValue(geometryC, w->objectName()).toByteArray());
}

void ConfigFile::saveGeometryHeader(QHeaderView *header)
{
    if (!header)
        return;
    ASSERT(!header->objectName().isEmpty());
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(header->objectName());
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

// --- chunked upload and network timing ---------------------------------------------------

namespace {
QVariant fileValue(const ConfigFile &cfg, const QString &key, const QVariant &defaultValue)
{
    QSettings settings(cfg.configFile(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

QVariant groupValue(const ConfigFile &cfg, const QString &connection, const QString &key,
                    const QVariant &defaultValue)
{
    QSettings settings(cfg.configFile(), QSettings::IniFormat);
    settings.beginGroup(connection.isEmpty() ? cfg.defaultConnection() : connection);
    return settings.value(key, defaultValue);
}

void setGroupValue(const ConfigFile &cfg, const QString &connection, const QString &key,
                   const QVariant &value)
{
    QSettings settings(cfg.configFile(), QSettings::IniFormat);
    settings.beginGroup(connection.isEmpty() ? cfg.defaultConnection() : connection);
    settings.setValue(key, value);
    settings.sync();
}

std::chrono::milliseconds toMilliseconds(const QVariant &value)
{
    return std::chrono::milliseconds(value.toLongLong());
}
} // namespace

qint64 ConfigFile::chunkSize() const
{
    return fileValue(*this, chunkSizeC, 100LL * 1024 * 1024).toLongLong();
}

qint64 ConfigFile::minChunkSize() const
{
    return fileValue(*this, minChunkSizeC, 5LL * 1000 * 1000).toLongLong();
}

qint64 ConfigFile::maxChunkSize() const
{
    return fileValue(*this, maxChunkSizeC, 5LL * 1000 * 1000 * 1000).toLongLong();
}

std::chrono::milliseconds ConfigFile::targetChunkUploadDuration() const
{
    return toMilliseconds(fileValue(*this, targetChunkUploadDurationC,
                                    qint64(std::chrono::milliseconds(1min).count())));
}

int ConfigFile::timeout() const
{
    return fileValue(*this, timeoutC, 300).toInt();
}

// --- intervals ---------------------------------------------------------------------------

std::chrono::milliseconds ConfigFile::remotePollInterval(const QString &connection) const
{
    auto interval = toMilliseconds(
        groupValue(*this, connection, remotePollIntervalC,
                   qint64(std::chrono::milliseconds(defaultRemotePollInterval).count())));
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
    if (interval < minimumRemotePollInterval) {
        qCWarning(lcConfigFile).noquote()
            << QStringLiteral("Remote Poll interval of %1 is below five seconds.")
                   .arg(interval.count());
        return;
    }
    setGroupValue(*this, connection, remotePollIntervalC, qint64(interval.count()));
}

std::chrono::milliseconds ConfigFile::forceSyncInterval(const QString &connection) const
{
    const auto pollInterval = remotePollInterval(connection);
    const auto interval = toMilliseconds(groupValue(*this, connection, forceSyncIntervalC,
                                                    qint64(std::chrono::milliseconds(2h).count())));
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
    return toMilliseconds(groupValue(*this, QString(), fullLocalDiscoveryIntervalC,
                                     qint64(std::chrono::milliseconds(1h).count())));
}

std::chrono::milliseconds ConfigFile::notificationRefreshInterval(const QString &connection) const
{
    const auto interval
        = toMilliseconds(groupValue(*this, connection, notificationRefreshIntervalC,
                                    qint64(std::chrono::milliseconds(1min).count())));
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
    return fileValue(*this, deleteFilesThresholdC, 100).toInt();
}

void ConfigFile::setDeleteFilesThreshold(int thresholdFileCount)
{
    setValue(deleteFilesThresholdC, thresholdFileCount);
}

bool ConfigFile::promptDeleteFiles() const
{
    return fileValue(*this, promptDeleteC, false).toBool();
}

void ConfigFile::setPromptDeleteFiles(bool promptDeleteFiles)
{
    setValue(promptDeleteC, promptDeleteFiles);
}

bool ConfigFile::moveToTrash() const
{
    return getValue(moveToTrashC, QString(), false).toBool();
}

void ConfigFile::setMoveToTrash(bool enable)
{
    setValue(moveToTrashC, enable);
}

QPair<bool, qint64> ConfigFile::newBigFolderSizeLimit() const
{
    const qint64 defaultValue = Theme::instance()->newBigFolderSizeLimit();
    const qint64 value = getPolicySetting(newBigFolderSizeLimitC,
                                          getValue(newBigFolderSizeLimitC, QString(), defaultValue))
                             .toLongLong();
    const bool use = value >= 0 && useNewBigFolderSizeLimit();
    return qMakePair(use, qMax<qint64>(0, value));
}

void ConfigFile::setNewBigFolderSizeLimit(bool isChecked, qint64 mbytes)
{
    setValue(newBigFolderSizeLimitC, mbytes);
    setValue(useNewBigFolderSizeLimitC, isChecked);
}

bool ConfigFile::useNewBigFolderSizeLimit() const
{
    return getPolicySetting(useNewBigFolderSizeLimitC,
                            getValue(useNewBigFolderSizeLimitC, QString(), true))
        .toBool();
}

bool ConfigFile::notifyExistingFoldersOverLimit() const
{
    return getPolicySetting(notifyExistingFoldersOverLimitC,
                            getValue(notifyExistingFoldersOverLimitC, QString(), false))
        .toBool();
}

void ConfigFile::setNotifyExistingFoldersOverLimit(bool notify)
{
    setValue(notifyExistingFoldersOverLimitC, notify);
}

bool ConfigFile::stopSyncingExistingFoldersOverLimit() const
{
    const bool fallback = notifyExistingFoldersOverLimit();
    return getPolicySetting(stopSyncingExistingFoldersOverLimitC,
                            getValue(stopSyncingExistingFoldersOverLimitC, QString(), fallback))
        .toBool();
}

void ConfigFile::setStopSyncingExistingFoldersOverLimit(bool stopSyncing)
{
    setValue(stopSyncingExistingFoldersOverLimitC, stopSyncing);
}

bool ConfigFile::confirmExternalStorage() const
{
    return getPolicySetting(confirmExternalStorageC,
                            getValue(confirmExternalStorageC, QString(), true))
        .toBool();
}

void ConfigFile::setConfirmExternalStorage(bool isChecked)
{
    setValue(confirmExternalStorageC, isChecked);
}

// --- logging -----------------------------------------------------------------------------

bool ConfigFile::logDebug() const
{
    return fileValue(*this, logDebugC, false).toBool();
}

void ConfigFile::setLogDebug(bool enabled)
{
    setValue(logDebugC, enabled);
}

QString ConfigFile::logDir() const
{
    return fileValue(*this, logDirC, QString(configPath() + QStringLiteral("/logs"))).toString();
}

void ConfigFile::setLogDir(const QString &dir)
{
    setValue(logDirC, dir);
}

int ConfigFile::logExpire() const
{
    return fileValue(*this, logExpireC, 24).toInt();
}

void ConfigFile::setLogExpire(int hours)
{
    setValue(logExpireC, hours);
}

bool ConfigFile::logFlush() const
{
    return fileValue(*this, logFlushC, false).toBool();
}

void ConfigFile::setLogFlush(bool enabled)
{
    setValue(logFlushC, enabled);
}

bool ConfigFile::automaticLogDir() const
{
    return fileValue(*this, automaticLogDirC, false).toBool();
}

void ConfigFile::setAutomaticLogDir(bool enabled)
{
    setValue(automaticLogDirC, enabled);
}

// --- bandwidth ---------------------------------------------------------------------------

int ConfigFile::useUploadLimit() const
{
    return getValue(useUploadLimitC, QString(), 0).toInt();
}

int ConfigFile::useDownloadLimit() const
{
    return getValue(useDownloadLimitC, QString(), 0).toInt();
}

void ConfigFile::setUseUploadLimit(int val)
{
    setValue(useUploadLimitC, val);
}

void ConfigFile::setUseDownloadLimit(int val)
{
    setValue(useDownloadLimitC, val);
}

int ConfigFile::uploadLimit() const
{
    return getValue(uploadLimitC, QString(), 10).toInt();
}

int ConfigFile::downloadLimit() const
{
    return getValue(downloadLimitC, QString(), 80).toInt();
}

void ConfigFile::setUploadLimit(int kbytes)
{
    setValue(uploadLimitC, kbytes);
}

void ConfigFile::setDownloadLimit(int kbytes)
{
    setValue(downloadLimitC, kbytes);
}

// --- proxy -------------------------------------------------------------------------------

QString ConfigFile::keychainProxyPasswordKey() const
{
    return QStringLiteral("proxy-password");
}

void ConfigFile::setProxyType(int proxyType, const QString &host, int port, bool needsAuth,
                              const QString &user, const QString &pass)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.setValue(proxyTypeC, proxyType);

    if (proxyType == QNetworkProxy::HttpProxy || proxyType == QNetworkProxy::Socks5Proxy) {
        settings.setValue(proxyHostC, host);
        settings.setValue(proxyPortC, port);
        settings.setValue(proxyNeedsAuthC, needsAuth);
        settings.setValue(proxyUserC, user);

        if (pass.isEmpty()) {
            settings.remove(proxyPassC);
            KeychainChunk::DeleteJob job(keychainProxyPasswordKey());
            job.setAutoDelete(false);
            job.exec();
        } else {
            // The password never goes into the file; when the store refuses it, it is lost.
            KeychainChunk::WriteJob job(keychainProxyPasswordKey(), pass.toUtf8());
            job.setAutoDelete(false);
            if (job.exec())
                settings.remove(proxyPassC);
        }
    }
    settings.sync();
}

int ConfigFile::proxyType() const
{
    if (Theme::instance()->forceSystemNetworkProxy())
        return QNetworkProxy::DefaultProxy;
    return getValue(proxyTypeC, QString(), int(QNetworkProxy::DefaultProxy)).toInt();
}

QString ConfigFile::proxyHostName() const
{
    return getValue(proxyHostC).toString();
}

int ConfigFile::proxyPort() const
{
    return getValue(proxyPortC).toInt();
}

bool ConfigFile::proxyNeedsAuth() const
{
    return getValue(proxyNeedsAuthC).toBool();
}

QString ConfigFile::proxyUser() const
{
    return getValue(proxyUserC).toString();
}

QString ConfigFile::proxyPassword() const
{
    const QString pass
        = QString::fromUtf8(QByteArray::fromBase64(getValue(proxyPassC).toByteArray()));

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
    if (job.exec()) {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.remove(proxyPassC);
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
    const QString con = connection.isEmpty() ? defaultConnection() : connection;
    QVariant fallback = getValue(autoUpdateCheckC, con, true);
    fallback = getValue(autoUpdateCheckC, QString(), fallback);
    return getPolicySetting(autoUpdateCheckC, fallback).toBool();
}

void ConfigFile::setAutoUpdateCheck(bool autoCheck, const QString &connection)
{
    setGroupValue(*this, connection, autoUpdateCheckC, autoCheck);
}

bool ConfigFile::skipUpdateCheck(const QString &connection) const
{
    const QString con = connection.isEmpty() ? defaultConnection() : connection;
    QVariant fallback = getValue(skipUpdateCheckC, con, false);
    fallback = getValue(skipUpdateCheckC, QString(), fallback);
    return getPolicySetting(skipUpdateCheckC, fallback).toBool();
}

void ConfigFile::setSkipUpdateCheck(bool skip, const QString &connection)
{
    setGroupValue(*this, connection, skipUpdateCheckC, skip);
}

std::chrono::milliseconds ConfigFile::updateCheckInterval(const QString &connection) const
{
    const auto interval = toMilliseconds(groupValue(
        *this, connection, updateCheckIntervalC, qint64(std::chrono::milliseconds(10h).count())));
    if (interval < minimumUpdateCheckInterval) {
        qCWarning(lcConfigFile)
            << "Update check interval less than five minutes, resetting to 5 minutes";
        return minimumUpdateCheckInterval;
    }
    return interval;
}

QStringList ConfigFile::validUpdateChannels() const
{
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

    if (serverHasValidSubscription() && !isBranded) {
        const QString enterpriseChannel = desktopEnterpriseChannel();
        if (validChannels.contains(enterpriseChannel)) {
            qCWarning(lcConfigFile)
                << "Default update channel is" << enterpriseChannel
                << "because that is the desktop enterprise channel returned by the server.";
            return enterpriseChannel;
        }
    }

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
    if (settings.contains(updateChannelC))
        return settings.value(updateChannelC).toString();
    return defaultUpdateChannel();
}

void ConfigFile::setUpdateChannel(const QString &channel)
{
    const QStringList validChannels = validUpdateChannels();
    if (!validChannels.contains(channel)) {
        qCWarning(lcConfigFile) << "Received invalid update channel:" << channel
                                << "can only accept" << validChannels << ". Ignoring.";
        return;
    }
    setValue(updateChannelC, channel);
}

QString ConfigFile::desktopEnterpriseChannel() const
{
    return fileValue(*this, desktopEnterpriseChannelC, stableChannelC).toString();
}

void ConfigFile::setDesktopEnterpriseChannel(const QString &channel)
{
    setValue(desktopEnterpriseChannelC, channel);
}

int ConfigFile::updateSegment() const
{
    QSettings settings(configFile(), QSettings::IniFormat);
    int segment = settings.value(updateSegmentC, -1).toInt();

    // One segment per installation, drawn evenly from all hundred, so that a rollout to the
    // first n segments reaches n percent of the installations.
    if (segment < 0 || segment > 99) {
        segment = Utility::rand() % 100;
        settings.setValue(updateSegmentC, segment);
        settings.sync();
    }
    return segment;
}

bool ConfigFile::serverHasValidSubscription() const
{
    return fileValue(*this, serverHasValidSubscriptionC, false).toBool();
}

void ConfigFile::setServerHasValidSubscription(bool valid)
{
    setValue(serverHasValidSubscriptionC, valid);
}

QString ConfigFile::clientVersionString() const
{
    return fileValue(*this, clientVersionC, QString()).toString();
}

void ConfigFile::setClientVersionString(const QString &version)
{
    setValue(clientVersionC, version);
}

// --- user interface and start-up ---------------------------------------------------------

bool ConfigFile::monoIcons() const
{
    return fileValue(*this, monoIconsC, false).toBool();
}

void ConfigFile::setMonoIcons(bool useMonoIcons)
{
    setValue(monoIconsC, useMonoIcons);
}

bool ConfigFile::optionalServerNotifications() const
{
    return fileValue(*this, optionalServerNotificationsC, true).toBool();
}

void ConfigFile::setOptionalServerNotifications(bool show)
{
    setValue(optionalServerNotificationsC, show);
}

bool ConfigFile::showCallNotifications() const
{
    return fileValue(*this, showCallNotificationsC, true).toBool() && optionalServerNotifications();
}

void ConfigFile::setShowCallNotifications(bool show)
{
    setValue(showCallNotificationsC, show);
}

bool ConfigFile::showChatNotifications() const
{
    return fileValue(*this, showChatNotificationsC, true).toBool() && optionalServerNotifications();
}

void ConfigFile::setShowChatNotifications(bool show)
{
    setValue(showChatNotificationsC, show);
}

bool ConfigFile::showInExplorerNavigationPane() const
{
    return fileValue(*this, showInExplorerNavigationPaneC, runningOnWindows10OrLater()).toBool();
}

void ConfigFile::setShowInExplorerNavigationPane(bool show)
{
    setValue(showInExplorerNavigationPaneC, show);
}

bool ConfigFile::launchOnSystemStartup() const
{
    return fileValue(*this, launchOnSystemStartupC, true).toBool();
}

void ConfigFile::setLaunchOnSystemStartup(bool autostart)
{
    setValue(launchOnSystemStartupC, autostart);
}

bool ConfigFile::crashReporter() const
{
    return getPolicySetting(crashReporterC, fileValue(*this, crashReporterC, true)).toBool();
}

void ConfigFile::setCrashReporter(bool enabled)
{
    setValue(crashReporterC, enabled);
}

bool ConfigFile::forceLoginV2() const
{
    return getValue(forceLoginV2C, QString(), false).toBool();
}

void ConfigFile::setForceLoginV2(bool isChecked)
{
    setValue(forceLoginV2C, isChecked);
}

bool ConfigFile::showConfigBackupWarning() const
{
    return getValue(showConfigBackupWarningC, QString(), false).toBool();
}

bool ConfigFile::showExperimentalOptions() const
{
    return fileValue(*this, showExperimentalOptionsC, false).toBool();
}

bool ConfigFile::showMainDialogAsNormalWindow() const
{
    return getValue(showMainDialogAsNormalWindowC, QString(), false).toBool();
}

bool ConfigFile::isVfsEnabled() const
{
    return fileValue(*this, isVfsEnabledC, false).toBool();
}

void ConfigFile::setVfsEnabled(bool enabled)
{
    setValue(isVfsEnabledC, enabled);
}

QString ConfigFile::overrideServerUrl() const
{
    return fileValue(*this, overrideServerUrlC, QString()).toString();
}

void ConfigFile::setOverrideServerUrl(const QString &url)
{
    setValue(overrideServerUrlC, url);
}

QString ConfigFile::overrideLocalDir() const
{
    return fileValue(*this, overrideLocalDirC, QString()).toString();
}

void ConfigFile::setOverrideLocalDir(const QString &localDir)
{
    setValue(overrideLocalDirC, localDir);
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
    const QVariant groupPath = retrieveData(QString(), certPathC);
    if (groupPath.isValid())
        return groupPath.toString();
    return fileValue(*this, certPathC, QString()).toString();
}

void ConfigFile::setCertificatePath(const QString &cPath)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.setValue(certPathC, cPath);
    // The application's group would shadow the new value.
    settings.beginGroup(defaultConnection());
    settings.remove(certPathC);
    settings.sync();
}

namespace {
void removeCertificatePasswordFromFile(const ConfigFile &cfg)
{
    QSettings settings(cfg.configFile(), QSettings::IniFormat);
    settings.remove(certPasswdC);
    settings.beginGroup(cfg.defaultConnection());
    settings.remove(certPasswdC);
    settings.sync();
}
} // namespace

QString ConfigFile::certificatePasswd() const
{
    QString legacy = retrieveData(QString(), certPasswdC).toString();
    if (legacy.isEmpty())
        legacy = fileValue(*this, certPasswdC, QString()).toString();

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

void ConfigFile::setCertificatePasswd(const QString &cPasswd)
{
    bool storeUpdated = false;
    if (cPasswd.isEmpty()) {
        KeychainChunk::DeleteJob job(keychainCertificatePasswordKey());
        job.setAutoDelete(false);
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
