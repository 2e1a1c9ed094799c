// What the shell extensions ask before the user acts: the state of a file, the fixed texts of
// the context menu and the entries of the menu for the current selection.
#include "socketapi/socketapi.h"

#include "account/capabilities.h"
#include "base/filesystem.h"
#include "base/guiutility.h"
#include "config/theme.h"
#include "engine/syncfilestatustracker.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "services/accountservices.h"
#include "socketapi/socketlistener.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <optional>

namespace ZAV {

namespace {

// The placeholder files of the suffix backend carry this ending; the server has the name
// without it.
const QLatin1String placeholderSuffix(".brennicdrive");

const QChar recordSeparator(0x1E);

QString menuFlags(bool enabled)
{
    return enabled ? QStringLiteral("::") : QStringLiteral(":d:");
}

bool isEncryptedPath(const SyncJournalFileRecord &record)
{
    return record._e2eEncryptionStatus
        != EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted
        || !record._e2eMangledName.isEmpty();
}

bool isEncryptedRoot(const SyncJournalFileRecord &record)
{
    return record._e2eEncryptionStatus
        != EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted
        && record._e2eMangledName.isEmpty();
}

bool isDirectory(const QString &localPath)
{
    return FileSystem::isDir(QFileInfo(localPath).absoluteFilePath());
}

// The availabilities of several items merged into one.
VfsItemAvailability combine(VfsItemAvailability lhs, VfsItemAvailability rhs)
{
    if (lhs == rhs)
        return lhs;
    const auto low = std::min(lhs, rhs);
    const auto high = std::max(lhs, rhs);
    if (low == VfsItemAvailability::AlwaysLocal && high == VfsItemAvailability::AllHydrated)
        return VfsItemAvailability::AllHydrated;
    if (low == VfsItemAvailability::AllDehydrated && high == VfsItemAvailability::OnlineOnly)
        return VfsItemAvailability::AllDehydrated;
    return VfsItemAvailability::Mixed;
}

} // namespace

// ---- paths

SocketApi::FileData SocketApi::FileData::forPath(const QString &localPath)
{
    FileData data;
    data.localPath = QDir::cleanPath(QDir::fromNativeSeparators(localPath));
    if (data.localPath.endsWith(QLatin1Char('/')) && data.localPath.size() > 1)
        data.localPath.chop(1);

    FolderMan *folderMan = FolderMan::instance();
    data.folder = folderMan ? folderMan->folderForPath(data.localPath) : nullptr;
    if (!data.folder)
        return data;

    data.pathInFolder = data.localPath.mid(data.folder->cleanPath().size() + 1);
    const QString remotePath = data.folder->remotePath();
    if (data.pathInFolder.isEmpty())
        data.serverPath = remotePath;
    else if (remotePath.endsWith(QLatin1Char('/')))
        data.serverPath = remotePath + data.pathInFolder;
    else
        data.serverPath = remotePath + QLatin1Char('/') + data.pathInFolder;
    if (data.serverPath.endsWith(placeholderSuffix))
        data.serverPath.chop(placeholderSuffix.size());
    return data;
}

SyncJournalFileRecord SocketApi::FileData::journalRecord() const
{
    SyncJournalFileRecord record;
    if (!folder)
        return record;
    if (!folder->journalDb()->getFileRecord(pathInFolder, &record)) {
        qCWarning(lcSocketApi) << "Failed to get journal record for path" << pathInFolder;
        return {};
    }
    return record;
}

SocketApi::FileData SocketApi::FileData::parentData() const
{
    return forPath(QFileInfo(localPath).path());
}

DirectEditor *SocketApi::directEditorFor(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder)
        return nullptr;
    AccountState *accountState = fileData.folder->accountState();
    if (!accountState || !accountState->isConnected())
        return nullptr;

    const SyncJournalFileRecord record = fileData.journalRecord();
    // A placeholder has no content to look into.
    const QMimeDatabase database;
    const QMimeType type = record.isVirtualFile()
        ? database.mimeTypeForFile(fileData.localPath, QMimeDatabase::MatchExtension)
        : database.mimeTypeForFile(fileData.localPath);
    const Capabilities &capabilities = accountState->account()->capabilities();
    if (DirectEditor *editor = capabilities.getDirectEditorForMimetype(type))
        return editor;
    return capabilities.getDirectEditorForOptionalMimetype(type);
}

// ---- states and strings

void SocketApi::command_RETRIEVE_FOLDER_STATUS(const QString &argument, SocketListener *listener)
{
    // One handler serves both: a folder's state is a file's state.
    command_RETRIEVE_FILE_STATUS(argument, listener);
}

void SocketApi::command_RETRIEVE_FILE_STATUS(const QString &argument, SocketListener *listener)
{
    const FileData fileData = FileData::forPath(argument);
    QString status;
    if (!fileData.folder) {
        status = SyncFileStatus(SyncFileStatus::TagNone).toSocketAPIString();
    } else {
        // From now on this connection hears of the changes in the file's directory.
        listener->markDirectory(SocketListener::directoryHash(fileData.localPath));
        status = fileData.folder->syncEngine()
                     .syncFileStatusTracker()
                     .fileStatus(fileData.pathInFolder)
                     .toSocketAPIString();
    }
    listener->sendMessage(QStringLiteral("STATUS:") + status + QLatin1Char(':')
                          + QDir::toNativeSeparators(argument));
}

void SocketApi::command_SHARE_MENU_TITLE(const QString &, SocketListener *listener)
{
    listener->sendMessage(QStringLiteral("SHARE_MENU_TITLE:") + Theme::instance()->appNameGUI());
}

void SocketApi::command_GET_STRINGS(const QString &argument, SocketListener *listener)
{
    static const QList<std::pair<QString, QString>> strings{
        {QStringLiteral("SHARE_MENU_TITLE"), tr("Share options")},
        {QStringLiteral("FILE_ACTIVITY_MENU_TITLE"), tr("Activity")},
        {QStringLiteral("CONTEXT_MENU_TITLE"), Theme::instance()->appNameGUI()},
        {QStringLiteral("COPY_PRIVATE_LINK_MENU_TITLE"), tr("Copy private link to clipboard")},
        {QStringLiteral("EMAIL_PRIVATE_LINK_MENU_TITLE"), tr("Send private link by email …")},
        {QStringLiteral("CONTEXT_MENU_ICON"), QStringLiteral("Brennic Drive")},
    };
    listener->sendMessage(QStringLiteral("GET_STRINGS:BEGIN"));
    for (const auto &[key, text] : strings) {
        if (argument.isEmpty() || argument == key)
            listener->sendMessage(QStringLiteral("STRING:%1:%2").arg(key, text));
    }
    listener->sendMessage(QStringLiteral("GET_STRINGS:END"));
}

// ---- the context menu

void SocketApi::command_GET_MENU_ITEMS(const QString &argument, SocketListener *listener)
{
    listener->sendMessage(QStringLiteral("GET_MENU_ITEMS:BEGIN"), true);
    const QStringList files = argument.split(recordSeparator);

    // The entries apply when the whole selection lies in one folder (paths of no folder
    // before the first one aside).
    FolderMan *folderMan = FolderMan::instance();
    Folder *syncFolder = nullptr;
    for (const QString &file : files) {
        Folder *folder = folderMan ? folderMan->folderForPath(file) : nullptr;
        if (!syncFolder) {
            syncFolder = folder;
        } else if (folder != syncFolder) {
            syncFolder = nullptr;
            break;
        }
    }

    if (syncFolder) {
        AccountState *accountState = syncFolder->accountState();
        if (files.size() == 1 && accountState && accountState->isConnected()) {
            const FileData fileData = FileData::forPath(files.first());
            const SyncJournalFileRecord record = fileData.journalRecord();
            const bool isOnServer = record.isValid();
            const bool encryptedPath = isEncryptedPath(record);
            const QString flags = menuFlags(isOnServer && !encryptedPath);
            const bool isFolder = isDirectory(fileData.localPath);

            if (!isFolder)
                sendLockFileInfoMenuEntries(fileData, record, listener);
            if (!isFolder)
                listener->sendMessage(QStringLiteral("MENU_ITEM:ACTIVITY") + flags
                                      + tr("Activity"));
            if (directEditorFor(fileData.localPath))
                listener->sendMessage(QStringLiteral("MENU_ITEM:EDIT") + flags
                                      + tr("Open in browser"));
            else
                listener->sendMessage(QStringLiteral("MENU_ITEM:OPEN_PRIVATE_LINK") + flags
                                      + tr("Open in browser"));
            sendEncryptFolderCommandMenuEntries(fileData, record, encryptedPath, listener);
            sendLockFileCommandMenuEntries(fileData, listener);
            sendSharingContextMenuOptions(fileData, record, listener);
            sendConflictMenuEntries(fileData, record, listener);
        }
        sendAvailabilityMenuEntries(syncFolder, files, listener);
    }
    listener->sendMessage(QStringLiteral("GET_MENU_ITEMS:END"));
}

void SocketApi::sendLockFileInfoMenuEntries(const FileData &fileData,
                                            const SyncJournalFileRecord &record,
                                            SocketListener *listener) const
{
    const AccountPtr account = fileData.folder->accountState()->account();
    auto *services = AccountServices::of(account.data());
    if (!services || !account->capabilities().filesLockAvailable()
        || services->fileLockStatus(fileData.folder->journalDb(), fileData.pathInFolder)
            != SyncFileItem::LockStatus::LockedItem)
        return;
    listener->sendMessage(QStringLiteral("MENU_ITEM:LOCKED_FILE_OWNER:d:")
                          + tr("Locked by %1").arg(record._lockstate._lockOwnerDisplayName));
    const qint64 expiry = record._lockstate._lockTime + record._lockstate._lockTimeout;
    const qint64 seconds = expiry - QDateTime::currentSecsSinceEpoch();
    const int minutes = seconds > 0 ? int(seconds / 60) : 0;
    listener->sendMessage(
        QStringLiteral("MENU_ITEM:LOCKED_FILE_DATE:d:")
        + tr("Expires in %n minutes", "remaining time before lock expires", minutes));
}

bool SocketApi::isEncryptableFolder(const FileData &fileData, const SyncJournalFileRecord &record)
{
    if (!fileData.folder || fileData.pathInFolder.isEmpty())
        return false;
    AccountState *accountState = fileData.folder->accountState();
    if (!accountState || !accountState->account()
        || !accountState->account()->capabilities().clientSideEncryptionAvailable())
        return false;
    if (!isDirectory(fileData.localPath) || isEncryptedPath(record))
        return false;
    if (!QDir(fileData.localPath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
        return false;

    // No encrypted folder above it, and right in the folder's root: the parent has no record.
    const FileData parent = fileData.parentData();
    for (FileData ancestor = parent; ancestor.folder && !ancestor.pathInFolder.isEmpty();
         ancestor = ancestor.parentData()) {
        const SyncJournalFileRecord ancestorRecord = ancestor.journalRecord();
        if (!ancestorRecord.isValid())
            break;
        if (ancestorRecord.isE2eEncrypted())
            return false;
    }
    return !parent.journalRecord().isValid();
}

void SocketApi::sendEncryptFolderCommandMenuEntries(const FileData &fileData,
                                                    const SyncJournalFileRecord &record,
                                                    bool isE2eEncryptedPath,
                                                    SocketListener *listener) const
{
    if (isE2eEncryptedPath || !isEncryptableFolder(fileData, record))
        return;
    listener->sendMessage(QStringLiteral("MENU_ITEM:ENCRYPT") + menuFlags(record.isValid())
                          + tr("Encrypt"));
}

void SocketApi::sendLockFileCommandMenuEntries(const FileData &fileData,
                                               SocketListener *listener) const
{
    const AccountPtr account = fileData.folder->accountState()->account();
    auto *services = AccountServices::of(account.data());
    if (!services || isDirectory(fileData.localPath)
        || !account->capabilities().filesLockAvailable())
        return;
    SyncJournalDb *journal = fileData.folder->journalDb();
    const auto status = services->fileLockStatus(journal, fileData.pathInFolder);
    if (status == SyncFileItem::LockStatus::UnlockedItem) {
        listener->sendMessage(QStringLiteral("MENU_ITEM:LOCK_FILE::") + tr("Lock file"));
    } else if (status == SyncFileItem::LockStatus::LockedItem
               && services->fileCanBeUnlocked(journal, fileData.pathInFolder)) {
        listener->sendMessage(QStringLiteral("MENU_ITEM:UNLOCK_FILE::") + tr("Unlock file"));
    }
}

void SocketApi::sendSharingContextMenuOptions(const FileData &fileData,
                                              const SyncJournalFileRecord &record,
                                              SocketListener *listener) const
{
    const AccountPtr account = fileData.folder->accountState()->account();
    const Capabilities &capabilities = account->capabilities();
    const bool isOnServer = record.isValid();
    const bool encryptedPath = isEncryptedPath(record);
    const bool secureFileDrop = isEncryptedRoot(record) && account->secureFileDropSupported();
    const QString flags = menuFlags(isOnServer && (!encryptedPath || secureFileDrop));

    const Theme *theme = Theme::instance();
    if (!capabilities.shareAPI()
        || !(theme->userGroupSharing() || (theme->linkSharing() && capabilities.sharePublicLink())))
        return;

    if (record._isShared && !record._sharedByMe)
        listener->sendMessage(QStringLiteral("MENU_ITEM:LEAVESHARE") + flags
                              + tr("Leave this share"));

    if (isOnServer && !record._remotePerm.isNull()
        && !record._remotePerm.hasPermission(RemotePermissions::MayReshare)) {
        listener->sendMessage(QStringLiteral("MENU_ITEM:DISABLED:d:")
                              + (record.isDirectory() ? tr("Resharing this folder is not allowed")
                                                      : tr("Resharing this file is not allowed")));
    } else {
        listener->sendMessage(QStringLiteral("MENU_ITEM:SHARE") + flags + tr("Share options"));
    }
    if (!encryptedPath)
        listener->sendMessage(QStringLiteral("MENU_ITEM:COPY_PRIVATE_LINK") + flags
                              + tr("Copy internal link"));
}

bool SocketApi::isDeletableLocalItem(const FileData &fileData, const SyncJournalFileRecord &record)
{
    return fileData.folder && !fileData.pathInFolder.isEmpty()
        && (Utility::isConflictFile(fileData.pathInFolder) || !record.isValid());
}

void SocketApi::sendConflictMenuEntries(const FileData &fileData,
                                        const SyncJournalFileRecord &record,
                                        SocketListener *listener) const
{
    const bool isOnServer = record.isValid();
    const bool isConflict = Utility::isConflictFile(fileData.pathInFolder);
    if (!isConflict && isOnServer)
        return;

    const SyncJournalFileRecord parentRecord = fileData.parentData().journalRecord();
    const bool isFolder = isDirectory(fileData.localPath);
    const bool canAddToDir = !parentRecord.isValid()
        || (!isFolder && parentRecord._remotePerm.hasPermission(RemotePermissions::MayAddFiles))
        || (isFolder && parentRecord._remotePerm.hasPermission(RemotePermissions::MayAddFolders));
    const bool canChangeFile = !isOnServer
        || (record._remotePerm.hasPermission(RemotePermissions::MayDelete)
            && record._remotePerm.hasPermission(RemotePermissions::MayMove)
            && record._remotePerm.hasPermission(RemotePermissions::MayRename));

    if (isConflict && canChangeFile) {
        if (canAddToDir) {
            listener->sendMessage(QStringLiteral("MENU_ITEM:RESOLVE_CONFLICT::")
                                  + tr("Resolve conflict …"));
        } else {
            listener->sendMessage(
                QStringLiteral("MENU_ITEM:MOVE_ITEM::")
                + (isOnServer ? tr("Move and rename …") : tr("Move, rename and upload …")));
            listener->sendMessage(QStringLiteral("MENU_ITEM:DELETE_ITEM::")
                                  + tr("Delete local changes"));
        }
    } else if (!isConflict && !isOnServer && !canAddToDir) {
        listener->sendMessage(QStringLiteral("MENU_ITEM:MOVE_ITEM::") + tr("Move and upload …"));
        listener->sendMessage(QStringLiteral("MENU_ITEM:DELETE_ITEM::") + tr("Delete"));
    }
}

void SocketApi::sendAvailabilityMenuEntries(Folder *folder, const QStringList &files,
                                            SocketListener *listener) const
{
    if (!folder->virtualFilesEnabled() || !folder->vfs().socketApiPinStateActionsShown())
        return;

    std::optional<VfsItemAvailability> combined;
    for (const QString &file : files) {
        const FileData fileData = FileData::forPath(file);
        if (fileData.folder != folder)
            continue;
        const auto availability = folder->vfs().availability(
            fileData.pathInFolder, Vfs::AvailabilityRecursivity::RecursiveAvailability);
        VfsItemAvailability value = VfsItemAvailability::Mixed;
        if (availability) {
            value = *availability;
        } else if (availability.error() == Vfs::AvailabilityError::NoSuchItem) {
            continue;
        }
        combined = combined ? combine(*combined, value) : value;
    }
    if (!combined)
        return;

    const VfsItemAvailability pin = *combined;
    listener->sendMessage(QStringLiteral("MENU_ITEM:CURRENT_PIN:d:")
                          + Utility::vfsCurrentAvailabilityText(pin));
    if (!Theme::instance()->enforceVirtualFilesSyncFolder()) {
        listener->sendMessage(
            QStringLiteral("MENU_ITEM:MAKE_AVAILABLE_LOCALLY:")
            + (pin != VfsItemAvailability::AlwaysLocal ? QStringLiteral(":") : QStringLiteral("d:"))
            + Utility::vfsPinActionText());
    }
    const bool canFree
        = pin != VfsItemAvailability::AllDehydrated && pin != VfsItemAvailability::OnlineOnly;
    listener->sendMessage(QStringLiteral("MENU_ITEM:MAKE_ONLINE_ONLY:")
                          + (canFree ? QStringLiteral(":") : QStringLiteral("d:"))
                          + Utility::vfsFreeSpaceActionText());
}

} // namespace ZAV
