#include "consolesyncrunner.h"

#include "base/syncoptions.h"
#include "cmd.h"
#include "config/configfile.h"
#include "consolelog.h"
#include "engine/syncengine.h"
#include "excludedfiles.h"
#include "syncjournaldb.h"
#include "unsyncedfolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <memory>

namespace ZAV {

namespace {

const QString excludeLoadFailure
    = QStringLiteral("Cannot load system exclude list or list supplied via --exclude");

// An exclude list applies from the folder that holds it, unless it carries the name of the
// folder-wide list. The list given on the command line is meant for the whole folder, and
// usually lives outside it, so the engine gets a private copy under that name.
QString folderWideCopyOf(const QString &excludeFile, const QTemporaryDir &copyFolder)
{
    if (!copyFolder.isValid())
        return {};
    const QString copy = copyFolder.filePath(QStringLiteral("sync-exclude.lst"));
    QFile::remove(copy);
    return QFile::copy(excludeFile, copy) ? copy : QString();
}

} // namespace

ConsoleSyncRunner::ConsoleSyncRunner(const ConsoleOptions &options, AccountPtr account,
                                     const QUrl &url, const QString &user)
    : _options(options)
    , _account(std::move(account))
    , _url(url)
    , _user(user)
{ }

QStringList ConsoleSyncRunner::unsyncedFolders() const
{
    if (_options.unsyncedFoldersFile.isEmpty())
        return {};
    bool ok = false;
    const QStringList folders = readUnsyncedFoldersFile(_options.unsyncedFoldersFile, &ok);
    if (!ok) {
        qCCritical(lcCmd) << "Could not open file containing the list of unsynced folders: "
                          << _options.unsyncedFoldersFile;
    }
    return folders;
}

int ConsoleSyncRunner::run()
{
    _restartCount = 0;
    for (;;) {
        bool anotherSyncNeeded = false;
        const int status = runOnce(&anotherSyncNeeded);
        if (!anotherSyncNeeded)
            return status;
        if (_restartCount >= _options.maxSyncRetries) {
            qCWarning(lcCmd)
                << "Another sync is needed, but not done because restart count is exceeded"
                << _restartCount;
            return status;
        }
        ++_restartCount;
        qCDebug(lcCmd) << "Restarting Sync, because another sync is needed" << _restartCount;
    }
}

int ConsoleSyncRunner::runOnce(bool *anotherSyncNeeded)
{
    const QStringList folders = unsyncedFolders();
    Cmd cmd;

    const QString journalPath = _options.sourceDir
        + SyncJournalDb::makeDbName(_options.sourceDir, _url, _options.remotePath, _user);
    SyncJournalDb journal(journalPath);
    if (!folders.isEmpty())
        applySelectiveSyncList(journal, folders);

    SyncOptions syncOptions;
    syncOptions.fillFromEnvironmentVariables();
    syncOptions.verifyChunkSizes();
    syncOptions.setIsCmd(true);

    QTemporaryDir excludeCopyFolder;
    {
        // The engine goes before the journal it works on.
        SyncEngine engine(_account, _options.sourceDir, syncOptions, _options.remotePath, &journal);
        engine.setIgnoreHiddenFiles(_options.ignoreHiddenFiles);
        engine.setNetworkLimits(_options.uploadLimit, _options.downloadLimit);

        QObject::connect(&engine, &SyncEngine::finished, &engine,
                         [](bool success) { QCoreApplication::exit(success ? 0 : 1); });
        QObject::connect(&engine, &SyncEngine::transmissionProgress, &cmd,
                         &Cmd::transmissionProgressSlot);
        QObject::connect(&engine, &SyncEngine::syncError, &engine,
                         [](const QString &message, ErrorCategory) {
                             qCWarning(lcCmd) << "Sync error:" << message;
                         });
        // Nobody sits at a console run to answer a question: it is answered at once, the way
        // this program is meant to work. Mass deletions go ahead, as the engine never asks a
        // console run about them; leftover folders in read-only server folders stay where
        // they are, and their contents are reported as errors.
        QObject::connect(&engine, &SyncEngine::aboutToRemoveAllFiles, &engine,
                         [](SyncFileItem::Direction, const std::function<void(bool)> &answer) {
                             answer(false);
                         });
        QObject::connect(&engine, &SyncEngine::aboutToRemoveRemnantsReadOnlyFolders, &engine,
                         [](const QList<SyncFileItemPtr> &folders, const QString &,
                            const std::function<void(bool)> &answer) {
                             for (const auto &folder : folders) {
                                 qCWarning(lcCmd)
                                     << "Kept in a read-only server folder:" << folder->_file;
                             }
                             answer(false);
                         });

        // Every list that is named must be there: a missing one would otherwise be skipped
        // without a word, and the run would synchronise what it was meant to leave out.
        const QString systemList = ConfigFile::excludeFileFromSystem();
        if (_options.excludeFile.isEmpty()) {
            if (!QFile::exists(systemList))
                consoleFatal(excludeLoadFailure);
            engine.excludedFiles().addExcludeFilePath(systemList);
        } else {
            const QString copy = folderWideCopyOf(_options.excludeFile, excludeCopyFolder);
            if (copy.isEmpty())
                consoleFatal(excludeLoadFailure);
            engine.excludedFiles().addExcludeFilePath(copy);
            if (QFile::exists(systemList))
                engine.excludedFiles().addExcludeFilePath(systemList);
        }
        if (!engine.excludedFiles().reloadExcludeFiles())
            consoleFatal(excludeLoadFailure);

        QMetaObject::invokeMethod(&engine, &SyncEngine::startSync, Qt::QueuedConnection);
        const int status = QCoreApplication::exec();
        *anotherSyncNeeded = engine.isAnotherSyncNeeded() != NoFollowUpRun;
        return status;
    }
}

} // namespace ZAV
