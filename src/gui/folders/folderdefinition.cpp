/*
 * Turns one folder's settings record into a FolderDefinition and back, and puts its paths into the
 * form the rest of the program expects. The caller positions the QSettings in the record's group
 * first; load and save then use plain keys relative to it. load also translates the older
 * usePlaceholders key into a mode plus an upgrade flag, which Folder::upgradeVfsModeOnConstruction
 * acts on. The journal helpers build on localPath and targetPath, so these have to be filled in
 * before them.
 */
#include "folders/folderdefinition.h"

#include "creds/abstractcredentials.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDir>
#include <QSettings>

namespace ZAV {

namespace {
const QString localPathKey = QStringLiteral("localPath");
const QString journalPathKey = QStringLiteral("journalPath");
const QString targetPathKey = QStringLiteral("targetPath");
const QString pausedKey = QStringLiteral("paused");
const QString ignoreHiddenFilesKey = QStringLiteral("ignoreHiddenFiles");
const QString virtualFilesModeKey = QStringLiteral("virtualFilesMode");
const QString versionKey = QStringLiteral("version");
const QString navigationPaneClsidKey = QStringLiteral("navigationPaneClsid");
const QString usePlaceholdersKey = QStringLiteral("usePlaceholders");
} // namespace

// WindowsCfApi gives 3 and the other modes give 2; both lie within the limit of 5 that FolderMan
// accepts for a record.
int FolderDefinition::recordVersion(Vfs::Mode mode)
{
    return mode == Vfs::WindowsCfApi ? 3 : 2;
}

bool FolderDefinition::load(QSettings &settings, const QString &escapedAlias,
                            FolderDefinition *folder)
{
    folder->alias = FolderManInterface::unescapeAlias(escapedAlias);
    folder->localPath = settings.value(localPathKey).toString();
    folder->journalPath = settings.value(journalPathKey).toString();
    folder->targetPath = settings.value(targetPathKey).toString();
    folder->paused = settings.value(pausedKey, false).toBool();
    folder->ignoreHiddenFiles = settings.value(ignoreHiddenFilesKey, true).toBool();
    folder->navigationPaneClsid = settings.value(navigationPaneClsidKey).toUuid();

    folder->virtualFilesMode = Vfs::Off;
    const QString modeText = settings.value(virtualFilesModeKey).toString();
    // A mode text takes precedence, and usePlaceholders is looked at only when there is none. An
    // unknown text gives Off, even if usePlaceholders is true.
    if (!modeText.isEmpty()) {
        if (const auto mode = Vfs::modeFromString(modeText)) {
            folder->virtualFilesMode = *mode;
        } else {
            qCWarning(lcFolder) << "Unknown virtualFilesMode:" << modeText << "assuming 'off'";
        }
    } else if (settings.value(usePlaceholdersKey).toBool()) {
        folder->virtualFilesMode = Vfs::WithSuffix;
        // Set here but not cleared on the other paths, so load expects a freshly made definition.
        folder->upgradeVfsMode = true;
    }

    // The paths are prepared on reading too, so a record edited by hand with "/data/sync" still
    // yields "/data/sync/".
    folder->localPath = prepareLocalPath(folder->localPath);
    folder->targetPath = prepareTargetPath(folder->targetPath);
    return true;
}

void FolderDefinition::save(QSettings &settings, const FolderDefinition &folder)
{
    settings.setValue(localPathKey, folder.localPath);
    settings.setValue(journalPathKey, folder.journalPath);
    settings.setValue(targetPathKey, folder.targetPath);
    settings.setValue(pausedKey, folder.paused);
    settings.setValue(ignoreHiddenFilesKey, folder.ignoreHiddenFiles);
    settings.setValue(virtualFilesModeKey, Vfs::modeToString(folder.virtualFilesMode));
    // The version follows the mode: a folder taken from WindowsCfApi to Off is written with 2
    // again.
    settings.setValue(versionKey, recordVersion(folder.virtualFilesMode));
    // A null id removes the key, so that an id from an earlier save does not come back at the next
    // load.
    if (folder.navigationPaneClsid.isNull())
        settings.remove(navigationPaneClsidKey);
    else
        settings.setValue(navigationPaneClsidKey, folder.navigationPaneClsid);
}

QString FolderDefinition::prepareLocalPath(const QString &path)
{
    return Utility::trailingSlashPath(QDir::fromNativeSeparators(path));
}

QString FolderDefinition::prepareTargetPath(const QString &path)
{
    // "photos/" becomes "photos" and then "/photos". The root "/" is first cut to an empty text
    // and then gets its slash back, and an empty path also ends as "/".
    QString prepared = path;
    if (prepared.endsWith(QLatin1Char('/')))
        prepared.chop(1);
    if (!prepared.startsWith(QLatin1Char('/')))
        prepared.prepend(QLatin1Char('/'));
    return prepared;
}

QString FolderDefinition::absoluteJournalPath() const
{
    // QDir::filePath returns an absolute journalPath unchanged, so this also works for records
    // that still hold one.
    return QDir(localPath).filePath(journalPath);
}

QString FolderDefinition::defaultJournalPath(const AccountPtr &account) const
{
    // An account without credentials counts as having an empty user name. The name is derived from
    // the paths as well, so call this after they have been prepared.
    const QString user = account->credentials() ? account->credentials()->user() : QString();
    return SyncJournalDb::makeDbName(localPath, account->url(), targetPath, user);
}

} // namespace ZAV
