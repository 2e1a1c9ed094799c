/*
 * Gives the program one registered folder host, and offers helpers that turn aliases into settings
 * keys and back and find the folder that holds a local path. Subclasses supply the folder map and
 * the scheduling these helpers rely on.
 */
#include "folderhost.h"

#include "folder.h"
#include "utility.h"

#include <QDir>
#include <QPointer>

#include <array>
#include <utility>

namespace ZAV {

namespace {

// Becomes null by itself when the host is destroyed, so instance() returns null rather than a
// dangling pointer.
QPointer<FolderHost> registered;

// In this order both ways; the tokens hold none of the characters.
const std::array<std::pair<QLatin1String, QLatin1String>, 12> aliasTokens{{
    {QLatin1String("/"), QLatin1String("__SLASH__")},
    {QLatin1String("\\"), QLatin1String("__BSLASH__")},
    {QLatin1String("?"), QLatin1String("__QMARK__")},
    {QLatin1String("%"), QLatin1String("__PERCENT__")},
    {QLatin1String("*"), QLatin1String("__STAR__")},
    {QLatin1String(":"), QLatin1String("__COLON__")},
    {QLatin1String("|"), QLatin1String("__PIPE__")},
    {QLatin1String("\""), QLatin1String("__QUOTE__")},
    {QLatin1String("<"), QLatin1String("__LESS_THAN__")},
    {QLatin1String(">"), QLatin1String("__GREATER_THAN__")},
    {QLatin1String("["), QLatin1String("__PAR_OPEN__")},
    {QLatin1String("]"), QLatin1String("__PAR_CLOSE__")},
}};

} // namespace

FolderHost::FolderHost(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

FolderHost::~FolderHost()
{
    // A host created later has replaced this one; destroying the older must not unregister the
    // newer.
    if (registered == this)
        registered.clear();
}

FolderHost *FolderHost::instance()
{
    return registered.data();
}

void FolderHost::forceSyncForFolder(Folder *folder)
{
    if (!folder)
        return;
    // The pause is lifted first, so the folder is no longer paused when it is scheduled.
    folder->setSyncPaused(false);
    scheduleFolderForImmediateSync(folder);
}

QString FolderHost::escapeAlias(const QString &alias)
{
    // "a/b:c" becomes "a__SLASH__b__COLON__c". The way back is exact as long as the alias itself
    // holds no token.
    QString escaped = alias;
    for (const auto &[character, token] : aliasTokens)
        escaped.replace(character, token, Qt::CaseSensitive);
    return escaped;
}

QString FolderHost::unescapeAlias(const QString &alias)
{
    QString unescaped = alias;
    for (const auto &[character, token] : aliasTokens)
        unescaped.replace(token, character, Qt::CaseSensitive);
    return unescaped;
}

Folder *FolderHost::folderForPath(const QString &path) const
{
    // The "/" on both sides keeps "/data/sync2/x" from matching the folder "/data/sync", while the
    // folder's own path still matches.
    const QString wanted = Utility::trailingSlashPath(QDir::cleanPath(path));
    Folder *matchIgnoringCase = nullptr;
    for (Folder *folder : map()) {
        const QString folderPath = Utility::trailingSlashPath(folder->cleanPath());
        if (wanted.startsWith(folderPath, Qt::CaseSensitive))
            return folder;
        // Only remembered, since a later folder may still match in exact case and then wins.
        if (!matchIgnoringCase && Utility::fsCasePreserving()
            && wanted.startsWith(folderPath, Qt::CaseInsensitive))
            matchIgnoringCase = folder;
    }
    return matchIgnoringCase;
}

} // namespace ZAV
