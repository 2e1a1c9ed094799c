// The discovery of one directory, the names it leaves out: exclude rules, names the server or
// the file system does not take, selective sync and the copies of case clashes.

#include "discovery/discovery.h"

#include "excludedfiles.h"
#include "syncjournaldb.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace ZAV {

bool ProcessDirectoryJob::handleExcluded(const QString &path, const Entries &entries,
                                         const EntriesMap &allEntries, bool isHidden)
{
    const auto &localEntry = entries.localEntry;
    const bool isDirectory = localEntry.isDirectory || entries.serverEntry.isDirectory;

    auto excluded = excludedByPatternOrSpaces(path, isDirectory);
    // A partial download of this engine goes with its folder, also where its name is another
    // rule's as well (the download of "#notes" is ".#notes.~<hex>", an editor's lock file name).
    if (excluded == TARVO_EXCLUDE_IGNORE_LIST && !isDirectory
        && ExcludedFiles::isPartialDownloadName(path))
        excluded = TARVO_EXCLUDE_REMOVABLE;
    bool isInvalidPattern = false;
    if (excluded == TARVO_EXCLUDE_NONE
        && !_discoveryData->invalidFilenamePattern.pattern().isEmpty()
        && path.contains(_discoveryData->invalidFilenamePattern)) {
        excluded = TARVO_EXCLUDE_INVALID_CHARS;
        isInvalidPattern = true;
    } else if (excluded == TARVO_EXCLUDE_NONE && _discoveryData->ignoreHiddenFiles && isHidden) {
        excluded = TARVO_EXCLUDE_HIDDEN;
    }

    const QString &localName = localEntry.name;
    const ForbiddenMatch forbidden = forbiddenPartsOf(localName);
    if (excluded == TARVO_EXCLUDE_NONE && !localName.isEmpty()
        && (_discoveryData->serverBlacklistedFiles.contains(localName) || forbidden.any())) {
        excluded = TARVO_EXCLUDE_SERVER_BLACKLISTED;
    }

    if (excluded == TARVO_EXCLUDE_NONE && !localEntry.isSymLink)
        return false;

    if (excluded == TARVO_EXCLUDE_SILENT || excluded == TARVO_EXCLUDE_REMOVABLE) {
        emit _discoveryData->silentlyExcluded(path);
        return true;
    }

    auto item = SyncFileItemPtr::create();
    item->_file = path;
    item->_originalFile = path;
    item->_instruction = TARVO_INSTRUCTION_IGNORE;

    if (excluded == TARVO_EXCLUDE_CASE_CLASH_CONFLICT
        && canRemoveCaseClashConflictedCopy(path, allEntries)) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
        emit _discoveryData->itemDiscovered(item);
        return true;
    }

    if (localEntry.isSymLink) {
        item->_errorString = tr("Symbolic links are not supported in syncing.");
    } else {
        describeExclusion(item, excluded, localName, isDirectory, isInvalidPattern, forbidden);
    }

    if (_dirItem) {
        if (item->_status == SyncFileItem::FileNameInvalid)
            _dirItem->_isAnyInvalidCharChild = true;
        if (item->_status == SyncFileItem::FileNameClash)
            _dirItem->_isAnyCaseClashChild = true;
    }
    _childIgnored = true;
    const bool invalidName = item->_status == SyncFileItem::FileNameInvalid
        || item->_status == SyncFileItem::FileNameInvalidOnServer;
    if (invalidName && !_discoveryData->reportsInvalidName(_currentFolder._original))
        return true;
    emit _discoveryData->itemDiscovered(item);
    return true;
}

// The exclude rules, then spaces at either end of the name, which a user may accept.
TARVO_EXCLUDE_TYPE ProcessDirectoryJob::excludedByPatternOrSpaces(const QString &path,
                                                                  bool isDirectory) const
{
    auto excluded = _discoveryData->excludes ? _discoveryData->excludes->traversalPatternMatch(
                        path, isDirectory ? ItemTypeDirectory : ItemTypeFile)
                                             : TARVO_EXCLUDE_NONE;

    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (excluded == TARVO_EXCLUDE_NONE) {
        const bool leading = fileName.startsWith(QLatin1Char(' '));
        const bool trailing = fileName.endsWith(QLatin1Char(' '));
        if (leading && trailing) {
            excluded = TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE;
        } else if (trailing) {
            excluded = TARVO_EXCLUDE_TRAILING_SPACE;
        } else if (leading) {
            excluded = TARVO_EXCLUDE_LEADING_SPACE;
        }
    }

    if ((excluded == TARVO_EXCLUDE_TRAILING_SPACE || excluded == TARVO_EXCLUDE_LEADING_SPACE
         || excluded == TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE)
        && _discoveryData->acceptedInvalidFileNames.contains(_discoveryData->localDir + path)) {
        excluded = TARVO_EXCLUDE_NONE;
    }
    return excluded;
}

ProcessDirectoryJob::ForbiddenMatch
ProcessDirectoryJob::forbiddenPartsOf(const QString &localName) const
{
    // The name up to its first dot, and after its last dot when it has one.
    const qsizetype firstDot = localName.indexOf(QLatin1Char('.'));
    const QString baseName = firstDot < 0 ? localName : localName.left(firstDot);
    ForbiddenMatch match;
    match.extensionText
        = firstDot < 0 ? QString() : localName.mid(localName.lastIndexOf(QLatin1Char('.')) + 1);

    match.filename = _forbiddenNames.names.contains(localName);
    match.basename = _forbiddenNames.basenames.contains(baseName);
    match.extension = _forbiddenNames.extensions.contains(match.extensionText);
    for (const auto &character : std::as_const(_forbiddenNames.characters)) {
        if (!character.isEmpty() && localName.contains(character)) {
            match.character = character;
            break;
        }
    }
    return match;
}

// The user's text and the item's status for an excluded name.
void ProcessDirectoryJob::describeExclusion(const SyncFileItemPtr &item,
                                            TARVO_EXCLUDE_TYPE excluded, const QString &localName,
                                            bool isDirectory, bool isInvalidPattern,
                                            const ForbiddenMatch &forbidden) const
{
    switch (excluded) {
    case TARVO_EXCLUDE_IGNORE_LIST:
        item->_errorString = tr("File is listed on the ignore list.");
        break;
    case TARVO_EXCLUDE_INVALID_CHARS:
        item->_errorString = invalidNameMessage(item->_file, isDirectory, isInvalidPattern);
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_TRAILING_SPACE:
        item->_errorString = tr("Filename contains trailing spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LEADING_SPACE:
        item->_errorString = tr("Filename contains leading spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE:
        item->_errorString = tr("Filename contains leading and trailing spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LONG_FILENAME:
        item->_errorString = longNameMessage(item->_file, localName);
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_HIDDEN:
        item->_errorString = tr("File/Folder is ignored because it's hidden.");
        break;
    case TARVO_EXCLUDE_CONFLICT_FILE:
        item->_errorString
            = tr("Conflict: Server version downloaded, local copy renamed and not uploaded.");
        item->_status = SyncFileItem::Conflict;
        break;
    case TARVO_EXCLUDE_CASE_CLASH_CONFLICT:
        item->_errorString
            = tr("Case Clash Conflict: Server file downloaded and renamed to avoid clash.");
        item->_status = SyncFileItem::FileNameClash;
        break;
    case TARVO_EXCLUDE_SERVER_BLACKLISTED:
        item->_errorString = serverBlacklistMessage(forbidden);
        item->_status = SyncFileItem::FileNameInvalidOnServer;
        break;
    case TARVO_EXCLUDE_NONE:
    case TARVO_EXCLUDE_SILENT:
    case TARVO_EXCLUDE_REMOVABLE:
    case TARVO_EXCLUDE_STAT_FAILED:
    case TARVO_EXCLUDE_CANNOT_ENCODE:
        break;
    }
}

QString ProcessDirectoryJob::invalidNameMessage(const QString &file, bool isDirectory,
                                                bool isInvalidPattern)
{
    // The local file system may well hold these names (Linux does): they are refused because
    // the server's other clients, on Windows, could not, and the message says so.
    if (file.endsWith(QLatin1Char('.')))
        return tr("File names ending with a period are not supported on the systems of other "
                  "clients (Windows).");
    const QString entityName = isDirectory
        //: name of folder entity to use when warning about invalid name
        ? tr("Folder")
        //: name of folder entity to use when warning about invalid name
        : tr("File");
    static const QString invalidCharacters = QStringLiteral("\\:?*\"<>|");
    const auto found = std::find_if(invalidCharacters.cbegin(), invalidCharacters.cend(),
                                    [&](QChar character) { return file.contains(character); });
    const auto control = std::find_if(file.cbegin(), file.cend(),
                                      [](QChar character) { return character.unicode() < 32; });
    if (found != invalidCharacters.cend()) {
        //: folder or file impossible to sync due to an invalid name, placeholders
        //: will be file or folder and the invalid character
        return tr("%1 name containing the character \"%2\" is not supported on the systems of "
                  "other clients (Windows).")
            .arg(entityName, QString(*found));
    }
    if (control != file.cend()) {
        // Invisible in the text itself: named by its code.
        //: folder or file impossible to sync due to a control character in its
        //: name, placeholders will be file or folder and the character's code
        return tr("%1 name containing the control character U+%2 is not supported on the "
                  "systems of other clients (Windows).")
            .arg(entityName,
                 QStringLiteral("%1").arg(control->unicode(), 4, 16, QLatin1Char('0')).toUpper());
    }
    if (isInvalidPattern)
        return tr("%1 name contains at least one invalid character").arg(entityName);
    return tr("%1 name is a reserved name on the systems of other clients (Windows).")
        .arg(entityName);
}

// Short enough in characters, too long in bytes: say which limit it is.
QString ProcessDirectoryJob::longNameMessage(const QString &path, const QString &localName) const
{
    const qsizetype bytes = localName.isEmpty()
        ? path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8().size()
        : localName.toUtf8().size();
    const int limit = _discoveryData->excludes->maxNameBytes();
    return bytes > limit ? tr("Filename is too long for the local file system: %1 bytes, where "
                              "at most %2 are possible.")
                               .arg(bytes)
                               .arg(limit)
                         : tr("Filename is too long.");
}

QString ProcessDirectoryJob::serverBlacklistMessage(const ForbiddenMatch &forbidden) const
{
    // Later findings name the more specific reason.
    QString reason;
    if (forbidden.filename)
        reason = tr("Reason: the entire filename is forbidden.");
    if (forbidden.basename)
        reason = tr("Reason: the filename has a forbidden base name (filename start).");
    if (forbidden.extension)
        reason
            = tr("Reason: the file has a forbidden extension (.%1).").arg(forbidden.extensionText);
    if (forbidden.hasCharacter())
        reason = tr("Reason: the filename contains a forbidden character (%1).")
                     .arg(forbidden.character);
    const QString text = tr("The filename is blacklisted on the server.");
    return reason.isEmpty() ? text : QStringLiteral("%1 %2").arg(text, reason);
}

bool ProcessDirectoryJob::canRemoveCaseClashConflictedCopy(const QString &path,
                                                           const EntriesMap &allEntries)
{
    const auto conflictRecord
        = _discoveryData->statedb->caseConflictRecordByPath(QString::fromUtf8(path.toUtf8()));
    const QString originalName = QFileInfo(_discoveryData->localDir + QLatin1Char('/')
                                           + QString::fromUtf8(conflictRecord._initialBasePath))
                                     .fileName();

    if (allEntries.find(originalName) == allEntries.end()) {
        qCDebug(lcDiscovery) << "original entry:" << originalName
                             << "is no longer on the server, remove conflicted copy:" << path;
        return true;
    }

    int clashes = 0;
    bool twinLeaving = false;
    for (const auto &[name, entry] : allEntries) {
        if (name.compare(originalName, Qt::CaseInsensitive) != 0)
            continue;
        // The other name, synced and now gone from one side, goes from the other in this run.
        if (name != originalName && _queryLocal == NormalQuery && entry.dbEntry.isValid()
            && entry.localEntry.isValid() != entry.serverEntry.isValid())
            twinLeaving = true;
        // A twin only here (a folder the server removed that stays for what it holds, or one
        // not uploaded yet) still keeps the server's name from being made here.
        const bool onServer = !entry.serverEntry.name.isNull();
        if (onServer || (name != originalName && entry.localEntry.isValid()))
            ++clashes;
    }
    if (clashes >= 2) {
        // The clash ends with this run: the listing of the next one judges the copy.
        if (twinLeaving)
            _discoveryData->anotherSyncNeeded = true;
        return false;
    }
    qCDebug(lcDiscovery) << "original entry:" << originalName
                         << "is present on the server, but there is no case-clas conflict anymore, "
                            "remove conflicted copy:"
                         << path;
    _discoveryData->anotherSyncNeeded = true;
    return true;
}

void ProcessDirectoryJob::processBlacklisted(const PathTuple &path, const LocalInfo &localEntry,
                                             const SyncJournalFileRecord &dbEntry)
{
    if (!localEntry.isValid())
        return;

    auto item = SyncFileItem::fromSyncJournalFileRecord(dbEntry);
    item->_file = path._target;
    item->_originalFile = path._original;
    item->_inode = localEntry.inode;
    item->_isSelectiveSync = true;

    if (dbEntry.isValid()
        && ((dbEntry._modtime == localEntry.modtime && dbEntry._fileSize == localEntry.size)
            || (localEntry.isDirectory && dbEntry.isDirectory()))) {
        // The unchanged local copy of a deselected entry goes.
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else {
        // Local changes and new local entries are kept.
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        item->_status = SyncFileItem::FileIgnored;
        item->_errorString = tr("Ignored because of the \"choose what to sync\" blacklist");
        qCInfo(lcDiscovery) << item->_errorString << item->_file << "direction" << item->_direction;
        _childIgnored = true;
    }

    qCInfo(lcDiscovery) << "Discovered (blacklisted) " << item->_file << item->_instruction
                        << item->_direction << item->isDirectory();

    if (item->isDirectory() && item->_instruction != TARVO_INSTRUCTION_IGNORE) {
        auto *job = new ProcessDirectoryJob(path, item, NormalQuery, InBlackList,
                                            _lastSyncTimestamp, this);
        connect(job, &ProcessDirectoryJob::finished, this, &ProcessDirectoryJob::subJobFinished);
        _queuedJobs.push_back(job);
    } else {
        emit _discoveryData->itemDiscovered(item);
    }
}

} // namespace ZAV
