#pragma once

#include "account/account.h"
#include "vfs.h"

#include <QString>
#include <QUuid>

class QSettings;

namespace ZAV {

// The stored description of one sync folder: which local folder stays in step with which
// server folder, where its journal lives and how it behaves. A plain value, copied freely;
// kept in the configuration file under the account's group, one record per folder.
class FolderDefinition
{
public:
    // The record version this program writes for the mode: older programs that lack the
    // Cloud Files mode must not load such a record.
    static int recordVersion(Vfs::Mode mode);

    // Fills the definition from the record the settings are positioned in; escapedAlias is
    // the record's group name. Never fails: an absent key gives its default.
    static bool load(QSettings &settings, const QString &escapedAlias, FolderDefinition *folder);
    // Writes every key of the record into the group the settings are positioned in.
    static void save(QSettings &settings, const FolderDefinition &folder);

    // "/" separators and exactly one trailing "/".
    static QString prepareLocalPath(const QString &path);
    // A leading "/" and no trailing one; the server root is "/".
    static QString prepareTargetPath(const QString &path);

    // The journal's path: a relative journalPath lies in the local folder.
    QString absoluteJournalPath() const;
    // The journal name a new folder of the account gets (".sync_<hash>.db").
    QString defaultJournalPath(const AccountPtr &account) const;

    QString alias;
    QString localPath;
    QString journalPath;
    QString targetPath;
    bool paused = false;
    bool ignoreHiddenFiles = false;
    Vfs::Mode virtualFilesMode = Vfs::Off;
    QUuid navigationPaneClsid;
    // Not stored: a legacy record asked for placeholders, so the folder tries to move on to
    // the Cloud Files mode when it is built.
    bool upgradeVfsMode = false;
};

} // namespace ZAV
