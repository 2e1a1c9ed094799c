#include "vfs_suffix.h"

#include "asserts.h"
#include "base/filesystem.h"
#include "base/syncfileitem.h"
#include "filesystembase.h"
#include "syncjournaldb.h"
#include "tarvo_file_stat.h"

#include <QFile>
#include <QLoggingCategory>

namespace ZAV {

Q_LOGGING_CATEGORY(lcVfsSuffix, "brennicdrive.sync.vfs.suffix", QtInfoMsg)

namespace {

const char suffix[] = ".brennicdrive";
// All a placeholder file holds.
constexpr char placeholderByte = ' ';

} // namespace

VfsSuffix::VfsSuffix(QObject *parent)
    : Vfs(parent)
{ }

VfsSuffix::~VfsSuffix() = default;

QString VfsSuffix::fileSuffix()
{
    return QString::fromLatin1(suffix);
}

void VfsSuffix::startImpl(const VfsSetupParams &params)
{
    // Records of suffix names that are no placeholders are left-overs of another mode: the
    // next run finds the files again.
    QByteArrayList toDelete;
    const bool read = params.journal
        && params.journal->getFilesBelowPath(
            QByteArray(), [&toDelete](const SyncJournalFileRecord &rec) {
                if (rec._path.endsWith(suffix) && rec._type != ItemTypeVirtualFile
                    && rec._type != ItemTypeVirtualFileDownload) {
                    toDelete.append(rec._path);
                }
            });
    if (!read)
        qCWarning(lcVfsSuffix) << "Could not read the file records below the root of the journal";
    for (const QByteArray &path : std::as_const(toDelete)) {
        if (!params.journal->deleteFileRecord(QString::fromUtf8(path)))
            qCWarning(lcVfsSuffix) << "Failed to delete file record from local DB" << path;
    }
}

Result<void, QString> VfsSuffix::updateMetadata(const QString &filePath, qint64 modtime, qint64,
                                                const QByteArray &)
{
    if (modtime <= 0)
        return tr("Error updating metadata due to invalid modification time");
    qCDebug(lcVfsSuffix) << "setModTime" << filePath << modtime;
    FileSystem::setModTime(filePath, modtime);
    return {};
}

Result<void, QString> VfsSuffix::createPlaceholder(const SyncFileItem &item)
{
    if (item._modtime <= 0)
        return tr("Error updating metadata due to invalid modification time");

    const QString fn = params().folderLocalPath + item._file;
    if (!ASSERT(fn.endsWith(fileSuffix()), fn))
        return QStringLiteral("vfs file isn't ending with suffix");

    // A file of the placeholder's name that holds something else of the user's stays, also
    // a single byte that is not the placeholder's.
    const qint64 existingSize = FileSystem::fileExists(fn) ? FileSystem::getSize(fn) : 0;
    if ((existingSize > 1 || (existingSize == 1 && !holdsPlaceholderContent(fn)))
        && !FileSystem::verifyFileUnchanged(fn, item._size, item._modtime)) {
        return QStringLiteral(
            "Cannot create a placeholder because a file with the placeholder name already exist");
    }

    QFile file(fn);
    if (!file.open(QFile::ReadWrite | QFile::Truncate))
        return file.errorString();
    file.write(&placeholderByte, 1);
    file.close();

    qCDebug(lcVfsSuffix) << "setModTime" << fn << item._modtime;
    FileSystem::setModTime(fn, item._modtime);
    return {};
}

Result<void, QString> VfsSuffix::dehydratePlaceholder(const SyncFileItem &item)
{
    SyncFileItem virtualItem(item);
    virtualItem._file = item._renameTarget;
    const auto result = createPlaceholder(virtualItem);
    if (!result)
        return result;

    if (item._file != item._renameTarget)
        FileSystem::remove(params().folderLocalPath + item._file);

    // The pin state belongs to the placeholder now.
    if (SyncJournalDb *journal = params().journal) {
        const auto pin = journal->internalPinStates().rawForPath(item._file.toUtf8());
        if (pin && *pin != PinState::Inherited) {
            setPinState(item._renameTarget, *pin);
            setPinState(item._file, PinState::Inherited);
        }
    }

    // A file that is given back to the server is no longer to be kept here.
    const auto pin = pinState(item._renameTarget);
    if (pin && *pin == PinState::AlwaysLocal)
        setPinState(item._renameTarget, PinState::Unspecified);
    return {};
}

bool VfsSuffix::isDehydratedPlaceholder(const QString &filePath)
{
    return filePath.endsWith(fileSuffix()) && holdsPlaceholderContent(filePath);
}

bool VfsSuffix::holdsPlaceholderContent(const QString &filePath)
{
    // A file of one byte with the suffix may be the user's own (a note, a digit): only the
    // placeholder's byte is ours.
    if (!FileSystem::fileExists(filePath) || FileSystem::getSize(filePath) != 1)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char byte = 0;
    return file.read(&byte, 1) == 1 && byte == placeholderByte && file.atEnd();
}

bool VfsSuffix::statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *)
{
    if (stat->path.endsWith(suffix)) {
        stat->type = ItemTypeVirtualFile;
        return true;
    }
    return false;
}

bool VfsSuffix::setPinState(const QString &folderPath, PinState state)
{
    qCDebug(lcVfsSuffix) << "setPinState" << folderPath << state;
    return setPinStateInDb(folderPath, state);
}

Optional<PinState> VfsSuffix::pinState(const QString &folderPath)
{
    return pinStateInDb(folderPath);
}

Vfs::AvailabilityResult VfsSuffix::availability(const QString &folderPath, AvailabilityRecursivity)
{
    return availabilityInDb(folderPath);
}

} // namespace ZAV
