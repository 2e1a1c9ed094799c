/*
 * Builds the folder manager and fills its folder map from stored settings. setupFolders unloads
 * what is there and then walks account, group and record, handing each record to
 * setupFoldersHelper, which settles the journal's place before the folder is made. When the
 * configuration has no account groups, setupFoldersMigration reads the .cfg files of an older
 * client instead. Both ways end in addFolderInternal and announce the finished map with
 * folderListChanged. The nesting of QSettings groups is shared state between these methods, so
 * each beginGroup on a settings object that is used further needs its endGroup.
 */
#include "folders/folderman.h"

#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "folders/foldermanaccountadapter.h"
#include "folders/lockwatcher.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace ZAV {

// The threshold is info, so the qCDebug lines of the legacy migration stay silent unless the
// category is switched on.
Q_LOGGING_CATEGORY(lcFolderMan, "brennicdrive.gui.folder.manager", QtInfoMsg)

FolderMan *FolderMan::_instance = nullptr;

namespace {

// Folder records lie under Accounts, then the account id, then one of the three folder groups,
// then the escaped alias.
const QString accountsGroup = QStringLiteral("Accounts");
const QString foldersGroup = QStringLiteral("Folders");
const QString multifoldersGroup = QStringLiteral("Multifolders");
const QString foldersWithPlaceholdersGroup = QStringLiteral("FoldersWithPlaceholders");
const QString versionKey = QStringLiteral("version");

// Highest versions this program reads. The comparison is "greater than", so a group with version 1
// and a record with version 5 are still loaded, while 2 and 6 are not.
constexpr int maxFoldersGroupVersion = 1;
constexpr int maxFolderRecordVersion = 5;
constexpr int timeSchedulerIntervalMs = 5000;

QString fullGroupPath(const QSettings &settings)
{
    // QSettings gives the whole nested path, such as one ending in "0/Folders/1". Records with the
    // same alias under different accounts or groups therefore stay distinct in the key lists.
    return settings.group();
}

} // namespace

FolderMan::FolderMan(QObject *parent)
    : FolderManInterface(parent)
    , _lockWatcher(std::make_unique<LockWatcher>())
{
    if (_instance)
        qCCritical(lcFolderMan) << "ASSERT: \"!_instance\"";
    _instance = this;
    _accountAdapter = std::make_unique<FolderManAccountAdapter>(this);

    const auto pollInterval = ConfigFile().remotePollInterval();
    qCInfo(lcFolderMan) << "setting remote poll timer interval to" << pollInterval.count()
                        << "msec";
    _remotePollTimer.setInterval(int(pollInterval.count()));
    connect(&_remotePollTimer, &QTimer::timeout, this, &FolderMan::slotEtagPollTimerTimeout);
    _remotePollTimer.start();

    // Fires once per start, unlike the poll and scheduler timers, which repeat until they are
    // stopped.
    _startSyncTimer.setSingleShot(true);
    connect(&_startSyncTimer, &QTimer::timeout, this, &FolderMan::slotStartScheduledFolderSync);
    _timeSchedulerTimer.setInterval(timeSchedulerIntervalMs);
    connect(&_timeSchedulerTimer, &QTimer::timeout, this, &FolderMan::slotScheduleFolderByTime);
    _timeSchedulerTimer.start();

    connect(AccountManager::instance(), &AccountManager::removeAccountFolders, this,
            &FolderMan::slotRemoveFoldersForAccount);
    connect(AccountManager::instance(), &AccountManager::accountSyncConnectionRemoved, this,
            &FolderMan::slotAccountRemoved);
    connect(_lockWatcher.get(), &LockWatcher::fileUnlocked, this,
            &FolderMan::slotWatchedFileUnlocked);
    // The manager listens to its own signal, so setupFolders has the push notifications brought up
    // to date simply by announcing the new map.
    connect(this, &FolderMan::folderListChanged, this, &FolderMan::slotSetupPushNotifications);
    setUpShellIntegration();
}

FolderMan::~FolderMan()
{
    // Whatever is left goes now; a run still under way is stopped first.
    unloadAndDeleteAllFolders();
    // The set is emptied before its folders are deleted, so code that runs during their
    // destruction does not find half-deleted folders in it.
    qDeleteAll(std::exchange(_foldersAwaitingDeletion, {}));
    // The pointer is cleared only by the manager it points to; if another has taken its place, it
    // stays.
    if (_instance == this)
        _instance = nullptr;
}

FolderMan *FolderMan::instance()
{
    return _instance;
}

void FolderMan::setTimerIntervalsForTesting(int timeSchedulerMs, int remotePollMs)
{
    _timeSchedulerTimer.setInterval(timeSchedulerMs);
    _remotePollTimer.setInterval(remotePollMs);
}

// Collects the settings paths this program is too old to read and changes nothing itself. Whole
// groups go to deleteKeys, single records to ignoreKeys. The caller may pass the same list twice,
// as setupFolders does.
void FolderMan::backwardMigrationSettingsKeys(QStringList *deleteKeys, QStringList *ignoreKeys)
{
    auto settings = ConfigFile::settingsWithGroup(accountsGroup);
    const auto accountIds = settings->childGroups();
    for (const QString &accountId : accountIds) {
        settings->beginGroup(accountId);
        for (const QString &group :
             {foldersGroup, multifoldersGroup, foldersWithPlaceholdersGroup}) {
            settings->beginGroup(group);
            // A missing version counts as 1. With version 2 the whole group is listed and its
            // records are not looked at one by one.
            if (settings->value(versionKey, 1).toInt() > maxFoldersGroupVersion) {
                deleteKeys->append(fullGroupPath(*settings));
            } else {
                const auto aliases = settings->childGroups();
                for (const QString &alias : aliases) {
                    settings->beginGroup(alias);
                    if (settings->value(versionKey, 1).toInt() > maxFolderRecordVersion)
                        ignoreKeys->append(fullGroupPath(*settings));
                    settings->endGroup();
                }
            }
            settings->endGroup();
        }
        settings->endGroup();
    }
}

// Returns the number of folders in the map afterwards. May be called again, since it begins by
// unloading what an earlier call has loaded.
int FolderMan::setupFolders()
{
    Utility::registerUriHandlerForLocalEditing();
    unloadAndDeleteAllFolders();

    auto settings = ConfigFile::settingsWithGroup(accountsGroup);
    const auto accountIds = settings->childGroups();
    // No account group in the configuration means there is nothing to load in the present layout,
    // so the older client's files are tried.
    if (accountIds.isEmpty()) {
        const int result = setupFoldersMigration();
        // The accounts are written only if at least one folder came over; with none, the
        // configuration keeps having no account group and the migration is tried again at the next
        // set-up.
        if (result > 0)
            AccountManager::instance()->save(false);
        return result;
    }

    qCInfo(lcFolderMan) << "Setup folders from settings file";
    QStringList skipKeys;
    // One list serves for both kinds: too new a group and too new a record are each skipped here,
    // and neither is deleted.
    backwardMigrationSettingsKeys(&skipKeys, &skipKeys);

    const auto accounts = AccountManager::instance()->accounts();
    for (const auto &accountState : accounts) {
        const QString id = accountState->account()->id();
        // An account without a group in the file has no stored folders.
        if (!accountIds.contains(id))
            continue;
        settings->beginGroup(id);
        // The first flag is backwardsCompatible, the second foldersWithPlaceholders. They let the
        // folder be saved to the group it came from; Multifolders sets neither.
        const std::pair<const QString &, std::pair<bool, bool>> groups[] = {
            {foldersGroup, {true, false}},
            {multifoldersGroup, {false, false}},
            {foldersWithPlaceholdersGroup, {false, true}},
        };
        for (const auto &[group, flags] : groups) {
            settings->beginGroup(group);
            if (skipKeys.contains(fullGroupPath(*settings))) {
                qCWarning(lcFolderMan) << "Folder structure" << group << "is too new, ignoring";
            } else {
                setupFoldersHelper(*settings, accountState, skipKeys, flags.first, flags.second);
            }
            settings->endGroup();
        }
        settings->endGroup();
    }

    emit folderListChanged(_folderMap);

    // Runs after the map has been announced. A folder whose files were converted while it was
    // loaded saves its settings now; for the others the call does nothing.
    for (Folder *folder : std::as_const(_folderMap))
        folder->processSwitchedToVirtualFiles();

    return int(_folderMap.size());
}

// Expects the settings to stand in one of the folder groups and leaves them there. For each record
// it skips one that is too new, loads the definition, decides on the journal path and adds the
// folder. One record that cannot be used does not stop the rest.
void FolderMan::setupFoldersHelper(QSettings &settings, const AccountStatePtr &account,
                                   const QStringList &ignoreKeys, bool backwardsCompatible,
                                   bool foldersWithPlaceholders)
{
    const auto escapedAliases = settings.childGroups();
    for (const QString &escapedAlias : escapedAliases) {
        settings.beginGroup(escapedAlias);
        if (ignoreKeys.contains(fullGroupPath(settings))) {
            const QString alias = unescapeAlias(escapedAlias);
            qCInfo(lcFolderMan) << "Folder" << alias << "is too new, ignoring";
            // Kept in unescaped form, the form that FolderDefinition::load gives to an alias.
            _tooNewAliases.insert(alias);
            settings.endGroup();
            continue;
        }
        settings.endGroup();

        settings.beginGroup(escapedAlias);
        FolderDefinition definition;
        if (!FolderDefinition::load(settings, escapedAlias, &definition)) {
            settings.endGroup();
            continue;
        }

        // Computed after load, because the name depends on the prepared local and target paths.
        const QString defaultJournalPath = definition.defaultJournalPath(account->account());
        if (definition.journalPath.isEmpty())
            definition.journalPath = defaultJournalPath;

        // A path that does not start with a dot is treated as lying outside the folder:
        // "/old/place/journal.db" is moved in, while ".sync_1.db" goes on below.
        if (!definition.journalPath.startsWith(QLatin1Char('.'))) {
            addFolderWithJournalMovedIn(definition, defaultJournalPath, account);
            settings.endGroup();
            continue;
        }

        // The older "._sync_" name gives way to the default only if no such file exists. When
        // there is one, the folder keeps using it, since a new name would start with an empty
        // journal and lose the sync state.
        if (definition.journalPath.startsWith(QLatin1String("._sync_"))
            && defaultJournalPath.startsWith(QLatin1String(".sync_"))
            && !QFile::exists(definition.absoluteJournalPath())) {
            definition.journalPath = defaultJournalPath;
        }

        // Done once the journal path is final and before the folder is made. The flag is true just
        // for the Folders group.
        if (backwardsCompatible)
            SyncJournalDb::maybeMigrateDb(definition.localPath, definition.absoluteJournalPath());

        // The settings still stand in the record's group here, because addFolderOfRecord reads the
        // version and usePlaceholders from it.
        addFolderOfRecord(settings, definition, account, backwardsCompatible,
                          foldersWithPlaceholders);
        settings.endGroup();
    }
}

// An absolute journal path of an old version: the journal moves into the folder.
void FolderMan::addFolderWithJournalMovedIn(FolderDefinition definition,
                                            const QString &defaultJournalPath,
                                            const AccountStatePtr &account)
{
    const QString oldJournal = definition.journalPath;
    // The empty suffix is the database itself. Its side files have to move with it, as the
    // write-ahead log can hold changes that are not in the main file yet.
    const QStringList suffixes{QString(), QStringLiteral("-shm"), QStringLiteral("-wal")};
    definition.journalPath = defaultJournalPath;
    unregisterFromShell(definition.alias);
    bool success = true;
    for (const QString &suffix : suffixes) {
        QFile oldFile(oldJournal + suffix);
        // A file that is not there does not count as a failure; SQLite usually removes the side
        // files when the database is closed properly.
        if (!oldFile.exists())
            continue;
        const QString target = Utility::trailingSlashPath(QDir::cleanPath(definition.localPath))
            + definition.journalPath + suffix;
        // QFile::rename does not overwrite, so an existing target makes it fail. The loop goes on
        // with the other files, and the folder is added with the new journal path either way.
        if (!oldFile.rename(target))
            success = false;
    }
    if (success) {
        qCInfo(lcFolderMan) << "Successfully migrated syncjournal database.";
    } else {
        qCWarning(lcFolderMan)
            << "Wasn't able to move 3.0 syncjournal database files to new location. "
               "One-time loss off sync settings possible.";
    }

    auto vfs = createVfsFromPlugin(definition.virtualFilesMode);
    if (!vfs && definition.virtualFilesMode != Vfs::Off)
        qCWarning(lcFolderMan) << "Could not load plugin for mode"
                               << Vfs::modeToString(definition.virtualFilesMode);
    // A missing plug-in gives the folder the "off" backend: it keeps its mode on record
    // and runs nothing until the plug-in is there again.
    if (!vfs)
        vfs = createVfsOrFallBackToOff(Vfs::Off);
    // Saving puts the new journal path on record, so the next start does not take this branch
    // again. The folder can be null, and then the record stays as it was.
    if (Folder *folder = addFolderInternal(definition, account.data(), std::move(vfs)))
        folder->saveToSettings();
}

void FolderMan::addFolderOfRecord(const QSettings &settings, const FolderDefinition &definition,
                                  const AccountStatePtr &account, bool backwardsCompatible,
                                  bool foldersWithPlaceholders)
{
    auto vfs = createVfsOrFallBackToOff(definition.virtualFilesMode);
    Folder *folder = addFolderInternal(definition, account.data(), std::move(vfs));
    if (folder) {
        // Limited to version 1, which a missing version counts as. FolderDefinition::save writes 2
        // or 3, so a record it has rewritten no longer resets the root pin state that the user may
        // have changed since.
        if (settings.value(versionKey, 1).toInt() == 1
            && settings.value(QStringLiteral("usePlaceholders"), false).toBool()) {
            qCInfo(lcFolderMan) << "Migrate: From usePlaceholders to PinState::OnlineOnly";
            folder->setRootPinState(PinState::OnlineOnly);
        }
        // The flags tell the folder which group to save itself to later. They come from the group
        // that was read, not from the record.
        if (backwardsCompatible)
            folder->setSaveInFoldersGroup();
        if (foldersWithPlaceholders)
            folder->setSaveInFoldersWithPlaceholdersGroup();
        scheduleFolder(folder);
        emit folderSyncStateChange(folder);
    }
}

// Tries each .cfg file with each known account and returns the number of folders in the map.
// _configDirPath is set first because setupLegacyFolder falls back on it.
int FolderMan::setupFoldersMigration()
{
    _configDirPath = ConfigFile().configPath();
    const QString legacyPath = ConfigFile::discoveredLegacyConfigPath();
    // With no legacy directory found, the program's own configuration directory is searched.
    const QString scanPath = legacyPath.isEmpty() ? _configDirPath : legacyPath;
    qCInfo(lcFolderMan) << "Setup folders from " << scanPath << "(migration)";

    const QDir dir(scanPath);
    const auto files
        = dir.entryList({QStringLiteral("*.cfg")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    const auto accounts = AccountManager::instance()->accounts();
    for (const QString &file : files) {
        // Trying every pair is harmless to the others: setupLegacyFolder returns early when the
        // file has no folders under that account's id.
        for (const auto &accountState : accounts)
            setupLegacyFolder(dir.filePath(file), accountState.data());
    }

    emit folderListChanged(_folderMap);
    return int(_folderMap.size());
}

// Checks that the file can be read and has content, then steps down to the account's Folders group
// and migrates the records in it. Each early return just logs, so setupFoldersMigration goes on to
// the next file or account.
void FolderMan::setupLegacyFolder(const QString &fileNamePath, AccountState *accountState)
{
    qCInfo(lcFolderMan) << "  ` -> setting up:" << fileNamePath;
    QString path = fileNamePath;
    // A name that does not exist as given is looked up in the configuration directory, in its
    // escaped form.
    if (!QFileInfo::exists(path))
        path = QDir(_configDirPath).filePath(escapeAlias(fileNamePath));
    if (!QFileInfo(path).isReadable()) {
        qCWarning(lcFolderMan) << "Cannot read folder definition for alias " << path;
        return;
    }

    QSettings settings(path, QSettings::IniFormat);
    qCInfo(lcFolderMan) << "    -> file path: " << settings.fileName();
    if (settings.childGroups().isEmpty()) {
        qCWarning(lcFolderMan) << "empty file:" << path;
        return;
    }
    if (!accountState) {
        qCCritical(lcFolderMan) << "can't create folder without an account";
        return;
    }

    const QString accountId = accountState->account()->id();
    settings.beginGroup(accountsGroup);
    qCDebug(lcFolderMan) << "try to migrate accountId:" << accountId;
    settings.beginGroup(accountId);
    settings.beginGroup(foldersGroup);
    const auto aliases = settings.childGroups();
    // Returning with three groups still open does no harm, as the settings object is local and
    // ends here.
    if (aliases.isEmpty()) {
        qCDebug(lcFolderMan) << "there are no legacy folders for accountId:" << accountId;
        return;
    }

    for (const QString &alias : aliases) {
        qCDebug(lcFolderMan) << "try to migrate folder alias:" << alias;
        settings.beginGroup(alias);
        migrateLegacyFolder(settings, alias, accountState);
        settings.endGroup();
    }
}

// One folder of an older client's file, read from its group.
void FolderMan::migrateLegacyFolder(QSettings &settings, const QString &alias,
                                    AccountState *accountState)
{
    const QString localPath = settings.value(QStringLiteral("localPath")).toString();
    const QString targetPath = settings.value(QStringLiteral("targetPath")).toString();
    const QString journalPath = settings.value(QStringLiteral("journalPath")).toString();
    const bool paused = settings.value(QStringLiteral("paused"), false).toBool();
    const bool ignoreHidden = settings.value(QStringLiteral("ignoreHiddenFiles"), false).toBool();
    const QStringList blackList = settings.value(QStringLiteral("blackList")).toStringList();
    // The older file must supply both paths and the journal itself; no default is put in for an
    // empty one. These returns come before a folder is made, and the caller closes the record's
    // group.
    if (localPath.isEmpty()) {
        qCDebug(lcFolderMan) << "localPath is empty";
        return;
    }
    if (targetPath.isEmpty()) {
        qCDebug(lcFolderMan) << "targetPath is empty";
        return;
    }
    if (journalPath.isEmpty()) {
        qCDebug(lcFolderMan) << "journalPath is empty";
        return;
    }

    FolderDefinition definition;
    definition.alias = alias;
    definition.localPath = localPath;
    definition.targetPath = targetPath;
    definition.journalPath = journalPath;
    definition.paused = paused;
    definition.ignoreHiddenFiles = ignoreHidden;
    // Legacy folders start without virtual files, matching the "off" backend passed below.
    definition.virtualFilesMode = Vfs::Off;

    Folder *folder
        = addFolderInternal(definition, accountState, createVfsOrFallBackToOff(Vfs::Off));
    if (folder) {
        bool ok = false;
        // Folders left out of sync can be noted in the journal, in the file's blackList, or in
        // both. The two lists are joined, and if the journal cannot be read, the entries of the
        // file are still carried over.
        QStringList list
            = folder->journalDb()->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        if (!ok)
            qCInfo(lcFolderMan) << "There was a problem retrieving the database selective sync for "
                                << folder;
        list.append(blackList);
        if (!list.isEmpty()) {
            qCInfo(lcFolderMan) << "Legacy selective sync list found:" << list;
            for (const QString &entry : std::as_const(list))
                folder->migrateBlockListPath(entry);
            // Removed from the old file after the entries have been handed to the folder, so a
            // later migration from this file does not bring them in again.
            settings.remove(QStringLiteral("blackList"));
        }
        folder->saveToSettings();
        qCInfo(lcFolderMan) << "Migrated!" << folder->path();
        // Writes the removal to the older client's file now instead of waiting for the settings
        // object to go.
        settings.sync();
        scheduleFolder(folder);
        emit folderSyncStateChange(folder);
    }
}

} // namespace ZAV
