#pragma once

#include "tavrelsynclib.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>

class ExcludedFiles;
class QHeaderView;
class QWidget;

namespace ZAV {

// A setting of the table in configfile.cpp: its key, where it is read and written, its default.
struct ConfigFileSetting;

// The one door to the user's settings: one INI file per user, with machine-wide defaults and
// policies in the registry. The object holds no state; every call opens the file afresh, so a
// value written through one ConfigFile is seen at once by every other.
class TAVRELSYNC_EXPORT ConfigFile
{
public:
    // Which exclude list excludeFile() names.
    enum Scope {
        UserScope = 0, // in the configuration folder
        SystemScope = 1, // beside the program
        LegacyScope = 2, // in the configuration folder of an older client
    };

    // Also makes the brand's name the application name and INI the default settings format.
    ConfigFile();

    // The configuration folder, ending in '/'. The first call in a process settles it and
    // moves an older configuration folder to it when needed.
    QString configPath() const;
    QString configFile() const;
    bool exists() const;

    // Uses the folder (created when missing) instead of the standard one; false when it is
    // empty or cannot be a folder.
    static bool setConfDir(const QString &value);

    static QString discoveredLegacyConfigPath();
    static void setDiscoveredLegacyConfigPath(const QString &discoveredLegacyConfigPath);

    QString defaultConnection() const;

    // A settings object on the configuration file with the group already begun.
    static std::unique_ptr<QSettings> settingsWithGroup(const QString &group,
                                                        QObject *parent = nullptr);

    // Copies the file of that name in the configuration folder beside it, named after the
    // time and the stored client version; returns the backup's path even when the copy fails.
    QString backup(const QString &fileName) const;

    // Exclude lists.
    QString excludeFile(Scope scope) const;
    static QString excludeFileFromSystem();
    // Gives the engine the list that applies, creating the user's list on first use.
    static void setupDefaultExcludeFilePaths(ExcludedFiles &excludedFiles);

    // Window geometry, one group per widget named after its object name.
    void saveGeometry(QWidget *w);
    void restoreGeometry(QWidget *w);
    void saveGeometryHeader(QHeaderView *header);
    void restoreGeometryHeader(QHeaderView *header);

    // Upload chunks and network timing.
    qint64 chunkSize() const;
    qint64 minChunkSize() const;
    qint64 maxChunkSize() const;
    std::chrono::milliseconds targetChunkUploadDuration() const;
    int timeout() const; // seconds

    // Sync and notification intervals; an empty connection means the application's group.
    std::chrono::milliseconds remotePollInterval(const QString &connection = QString()) const;
    void setRemotePollInterval(std::chrono::milliseconds interval,
                               const QString &connection = QString());
    std::chrono::milliseconds forceSyncInterval(const QString &connection = QString()) const;
    std::chrono::milliseconds fullLocalDiscoveryInterval() const;
    std::chrono::milliseconds notificationRefreshInterval(const QString &connection
                                                          = QString()) const;

    // Deletions, big folders, external storage.
    int deleteFilesThreshold() const;
    void setDeleteFilesThreshold(int thresholdFileCount);
    bool promptDeleteFiles() const;
    void setPromptDeleteFiles(bool promptDeleteFiles);
    bool moveToTrash() const;
    void setMoveToTrash(bool enable);
    // (limit switched on, limit in megabytes)
    QPair<bool, qint64> newBigFolderSizeLimit() const;
    void setNewBigFolderSizeLimit(bool isChecked, qint64 mbytes);
    bool useNewBigFolderSizeLimit() const;
    bool notifyExistingFoldersOverLimit() const;
    void setNotifyExistingFoldersOverLimit(bool notify);
    bool stopSyncingExistingFoldersOverLimit() const;
    void setStopSyncingExistingFoldersOverLimit(bool stopSyncing);
    bool confirmExternalStorage() const;
    void setConfirmExternalStorage(bool);

    // Logging.
    bool logDebug() const;
    void setLogDebug(bool enabled);
    QString logDir() const;
    void setLogDir(const QString &dir);
    int logExpire() const; // hours
    void setLogExpire(int hours);
    bool logFlush() const;
    void setLogFlush(bool enabled);
    bool automaticLogDir() const;
    void setAutomaticLogDir(bool enabled);

    // Bandwidth: 0 no limit, negative automatic, positive the fixed limit in kB/s.
    int useUploadLimit() const;
    int useDownloadLimit() const;
    void setUseUploadLimit(int);
    void setUseDownloadLimit(int);
    int uploadLimit() const;
    int downloadLimit() const;
    void setUploadLimit(int kbytes);
    void setDownloadLimit(int kbytes);

    // Proxy; the password lives in the credential store.
    void setProxyType(int proxyType, const QString &host = QString(), int port = 0,
                      bool needsAuth = false, const QString &user = QString(),
                      const QString &pass = QString());
    int proxyType() const;
    QString proxyHostName() const;
    int proxyPort() const;
    bool proxyNeedsAuth() const;
    QString proxyUser() const;
    QString proxyPassword() const;

    // Updates, version and subscription.
    bool autoUpdateCheck(const QString &connection = QString()) const;
    void setAutoUpdateCheck(bool autoCheck, const QString &connection);
    bool skipUpdateCheck(const QString &connection = QString()) const;
    void setSkipUpdateCheck(bool skip, const QString &connection);
    std::chrono::milliseconds updateCheckInterval(const QString &connection = QString()) const;
    QStringList validUpdateChannels() const;
    QString defaultUpdateChannel() const;
    QString currentUpdateChannel() const;
    void setUpdateChannel(const QString &channel);
    QString desktopEnterpriseChannel() const;
    void setDesktopEnterpriseChannel(const QString &channel);
    // The installation's rollout segment, 0..99, chosen once and kept.
    int updateSegment() const;
    bool serverHasValidSubscription() const;
    void setServerHasValidSubscription(bool valid);
    QString clientVersionString() const;
    void setClientVersionString(const QString &version);

    // User interface and start-up.
    bool monoIcons() const;
    void setMonoIcons(bool);
    bool optionalServerNotifications() const;
    void setOptionalServerNotifications(bool show);
    bool showCallNotifications() const;
    void setShowCallNotifications(bool show);
    bool showChatNotifications() const;
    void setShowChatNotifications(bool show);
    bool showInExplorerNavigationPane() const;
    void setShowInExplorerNavigationPane(bool show);
    bool launchOnSystemStartup() const;
    void setLaunchOnSystemStartup(bool autostart);
    bool crashReporter() const;
    void setCrashReporter(bool enabled);
    bool forceLoginV2() const;
    void setForceLoginV2(bool);
    bool showConfigBackupWarning() const;
    bool showExperimentalOptions() const;
    bool showMainDialogAsNormalWindow() const;
    bool isVfsEnabled() const;
    void setVfsEnabled(bool enabled);
    QString overrideServerUrl() const;
    void setOverrideServerUrl(const QString &url);
    QString overrideLocalDir() const;
    void setOverrideLocalDir(const QString &localDir);

    // The last account set-up from the command line that failed: what went wrong (a text
    // without secrets) and when. The account wizard shows it at the next start; it goes once
    // shown or once an account is added.
    QString commandLineSetupFailure() const;
    QDateTime commandLineSetupFailureTime() const;
    void setCommandLineSetupFailure(const QString &message, const QDateTime &when);
    void clearCommandLineSetupFailure();

    // Client certificate; the password lives in the credential store.
    QString certificatePath() const;
    void setCertificatePath(const QString &cPath);
    QString certificatePasswd() const;
    void setCertificatePasswd(const QString &cPasswd);

protected:
    // The user policy, else the machine policy, else the default.
    QVariant getPolicySetting(const QString &policy,
                              const QVariant &defaultValue = QVariant()) const;

    // Values of a connection's group; an empty group means the application's.
    QVariant retrieveData(const QString &group, const QString &key) const;
    void storeData(const QString &group, const QString &key, const QVariant &value);
    bool dataExists(const QString &group, const QString &key) const;
    void removeData(const QString &group, const QString &key);

private:
    // A setting of the table, read as its source says, with the table's default or another.
    QVariant read(const ConfigFileSetting &setting, const QString &connection = QString()) const;
    QVariant readWithDefault(const ConfigFileSetting &setting, const QVariant &defaultValue,
                             const QString &connection = QString()) const;
    // Written to the file, or to the connection's group for settings kept there.
    void write(const ConfigFileSetting &setting, const QVariant &value,
               const QString &connection = QString());

    // The file, else the machine default in the registry, else the default.
    QVariant getValue(const QString &param, const QString &group = QString(),
                      const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);

    QString keychainProxyPasswordKey() const;
    QString keychainCertificatePasswordKey() const;

    static QString _confDir;
    static QString _discoveredLegacyConfigPath;
};

// Last in the namespace: the formatter takes whatever follows this macro for its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcConfigFile)

} // namespace ZAV
