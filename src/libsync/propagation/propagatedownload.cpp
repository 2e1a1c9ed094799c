#include "propagation/propagatedownload.h"

#include "propagation/propagatedownloadencrypted.h"

#include "transfers/contentdecoder.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "conflictrecord.h"
#include "network/accessmanager.h"
#include "network/webdavjobs.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "transfers/lanereply.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <filesystem>

namespace ZAV {

// Larger downloads stay with the account's manager: their time goes into the body, which the
// lane would only hand on once more.
qint64 PropagateDownloadFile::laneMaximumBytes = 1024 * 1024;

Q_LOGGING_CATEGORY(lcPropagateDownload, "brennicdrive.sync.propagator.download", QtInfoMsg)

namespace {

constexpr char recallFileName[] = ".sys.admin#recall#";

// Longest file name the temporary name may have; the name part is cut to stay within it.
constexpr int maxTmpFileNameLength = 254;
constexpr int tmpFileNameOverhead = 12;
constexpr int tmpFileNameKept = maxTmpFileNameLength - tmpFileNameOverhead;
// A name's limit in bytes on the usual local file systems, and what the temporary name adds
// to it at most: "." in front, ".~" and four hex digits behind.
constexpr int maxNameBytes = 255;
constexpr int tmpFileNameOverheadBytes = 7;

// How often a new temporary name is drawn before a file under it is taken for a leftover.
constexpr int tmpFileNameDraws = 64;

// A download of a small file that takes longer than this is worth a line in the log.
constexpr qint64 slowSmallDownloadMsec = 5 * 1000;

Vfs::Mode vfsModeOf(const SyncOptions &options)
{
    return options._vfs ? options._vfs->mode() : Vfs::Off;
}

// A name that begins with "." hides its file here already: marking it as well would cost a
// mark set on the temporary file and taken off the downloaded one again, for every file.
bool hiddenByItsName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.'));
}

bool serverForbidsWriting(const SyncFileItem &item)
{
    return !item._remotePerm.isNull()
        && !item._remotePerm.hasPermission(RemotePermissions::MayWrite);
}

// Only web links are downloaded from: any other scheme would read something local.
bool isWebUrl(const QUrl &url)
{
    return url.isValid()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

QString createDownloadTmpFileName(const QString &previous)
{
    const auto slashPos = previous.lastIndexOf(QLatin1Char('/'));
    const QString folder = slashPos < 0 ? QString() : previous.left(slashPos);
    QString fileName = slashPos < 0 ? previous : previous.mid(slashPos + 1);

    if (fileName.size() + tmpFileNameOverhead > maxTmpFileNameLength)
        fileName.truncate(tmpFileNameKept);
    // The local file system counts bytes: a name of many multi-byte characters needs room
    // for the dot and the suffix as well. Whole characters go, never half a pair.
    while (!fileName.isEmpty()
           && fileName.toUtf8().size() + tmpFileNameOverheadBytes > maxNameBytes) {
        fileName.chop(1);
        if (!fileName.isEmpty() && fileName.back().isHighSurrogate())
            fileName.chop(1);
    }

    const QString tmpName = QLatin1Char('.') + fileName + QLatin1String(".~")
        + QString::number(uint(Utility::rand()), 16);
    return folder.isEmpty() ? tmpName : folder + QLatin1Char('/') + tmpName;
}

QString decryptedDownloadTmpFileName(const QString &tmpFileName)
{
    return tmpFileName + QLatin1String("_dec");
}

void removeDownloadTmpFiles(const QString &tmpPath)
{
    FileSystem::remove(tmpPath);
    const QString decrypted = decryptedDownloadTmpFileName(tmpPath);
    if (FileSystem::fileExists(decrypted))
        FileSystem::remove(decrypted);
}

QString makeRecallFileName(const QString &fn, const QDateTime &now)
{
    QString result = fn;
    // No extension (or only a leading dot, as in ".hidden"): at the end.
    int dotLocation = result.lastIndexOf(QLatin1Char('.'));
    if (dotLocation <= result.lastIndexOf(QLatin1Char('/')) + 1)
        dotLocation = result.size();

    const QString timeString = now.toUTC().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    result.insert(dotLocation, QLatin1String("_.sys.admin#recall#-") + timeString);
    return result;
}

void handleRecallFile(const QString &filePath, const QString &folderPath, SyncJournalDb &journal)
{
    qCDebug(lcPropagateDownload) << "handleRecallFile: " << filePath;

    FileSystem::setFileHidden(filePath, true);

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPropagateDownload) << "Could not open recall file" << file.errorString();
        return;
    }

    // Both prefixes end in "/": "sync/a" must not admit "sync/ab/x".
    const QString syncFolder = Utility::trailingSlashPath(QDir::cleanPath(folderPath));
    const QDir baseDir = QFileInfo(filePath).dir();
    const QString recallFolder = Utility::trailingSlashPath(QDir::cleanPath(baseDir.path()));

    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Lines end in a line feed, from some writers with a carriage return before it; the
        // last line may have neither.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);

        const QString recalledFile = QDir::cleanPath(baseDir.filePath(QString::fromUtf8(line)));
        if (!recalledFile.startsWith(syncFolder) || !recalledFile.startsWith(recallFolder)) {
            qCWarning(lcPropagateDownload) << "Ignoring recall of " << recalledFile;
            continue;
        }

        const QString localRecalledFile = recalledFile.mid(syncFolder.size());
        SyncJournalFileRecord record;
        if (!journal.getFileRecord(localRecalledFile, &record) || !record.isValid()) {
            qCWarning(lcPropagateDownload) << "No db entry for recall of" << localRecalledFile;
            continue;
        }

        qCInfo(lcPropagateDownload)
            << "Recalling" << localRecalledFile << "Checksum:" << record._checksumHeader;

        const QString targetPath
            = makeRecallFileName(recalledFile, QDateTime::currentDateTimeUtc());
        qCDebug(lcPropagateDownload)
            << "Copy recall file: " << recalledFile << " -> " << targetPath;
        // The copy never replaces an existing file.
        FileSystem::remove(targetPath);
        QFile::copy(recalledFile, targetPath);
    }
}

PropagateDownloadFile::PropagateDownloadFile(TesselPropagator *propagator,
                                             const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateDownloadFile::~PropagateDownloadFile()
{
    // The GET job writes into the temporary file: it goes first.
    delete _job.data();
}

bool PropagateDownloadFile::isLikelyFinishedQuickly()
{
    return _item->_size < propagator()->smallFileSize();
}

qint64 PropagateDownloadFile::committedDiskSpace() const
{
    if (_state == Running)
        return qBound(qint64(0), _item->_size - _resumeStart - _downloadProgress, _item->_size);
    return 0;
}

void PropagateDownloadFile::start()
{
    if (propagator()->_abortRequested)
        return;
    _isEncrypted = false;

    // A folder above that the run was to move into place is still at its old place here (a
    // download that goes with the removals runs whatever became of that move).
    if (const auto heldByAClash = propagator()->renameNotCarriedOutAbove(_item->_file)) {
        if (*heldByAClash) {
            done(SyncFileItem::FileNameClash,
                 tr("%1 waits for a local name clash above it to be resolved")
                     .arg(QDir::toNativeSeparators(_item->_file)),
                 ErrorCategory::GenericError);
        } else {
            propagator()->_anotherSyncNeeded = true;
            done(SyncFileItem::SoftError,
                 tr("The folder of %1 has not been moved into place yet")
                     .arg(QDir::toNativeSeparators(_item->_file)),
                 ErrorCategory::GenericError);
        }
        return;
    }

    qCDebug(lcPropagateDownload) << _item->_file << propagator()->activeJobCount();

    const auto slashPosition = _item->_file.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slashPosition >= 0 ? _item->_file.left(slashPosition) : QString();

    SyncJournalFileRecord parentRec;
    if (!propagator()->_journal->getFileRecord(parentPath, &parentRec)) {
        qCWarning(lcPropagateDownload) << "Could not get file from local DB" << parentPath;
        done(SyncFileItem::NormalError, tr("Could not get file %1 from local DB").arg(parentPath),
             ErrorCategory::GenericError);
        return;
    }

    const auto account = propagator()->account();
    // A file that the folder's metadata named has an encrypted name: its folder is encrypted
    // also while the folder, new here, has no record yet.
    const bool encryptedParent = (parentRec.isValid() && parentRec.isE2eEncrypted())
        || !_item->_encryptedFileName.isEmpty();
    if (account->capabilities().clientSideEncryptionAvailable() && encryptedParent) {
        // The file's key and IV come from its folder's metadata; the download then brings the
        // ciphertext and decrypts it before it takes the file's place.
        _downloadEncryptedHelper
            = new PropagateDownloadEncrypted(propagator(), parentPath, _item, this);
        connect(_downloadEncryptedHelper, &PropagateDownloadEncrypted::fileMetadataFound, this,
                [this] {
                    _isEncrypted = true;
                    startAfterIsEncryptedIsChecked();
                });
        connect(_downloadEncryptedHelper, &PropagateDownloadEncrypted::failed, this, [this] {
            done(SyncFileItem::NormalError,
                 tr("File %1 cannot be downloaded because encryption information is missing.")
                     .arg(QDir::toNativeSeparators(_item->_file)),
                 ErrorCategory::GenericError);
        });
        _downloadEncryptedHelper->start();
        return;
    }

    startAfterIsEncryptedIsChecked();
}

void PropagateDownloadFile::makeReadOnlyIfNotWritable()
{
    if (serverForbidsWriting(*_item))
        FileSystem::setFileReadOnly(propagator()->fullLocalPath(_item->_file), true);
}

void PropagateDownloadFile::startAfterIsEncryptedIsChecked()
{
    _stopwatch.start();

    const SyncOptions &syncOptions = propagator()->syncOptions();
    Vfs *vfs = syncOptions._vfs.data();
    // Every folder has a backend, "off" at least.
    ENFORCE(vfs);
    const Vfs::Mode mode = vfs->mode();
    const QString fsPath = propagator()->fullLocalPath(_item->_file);

    if (_item->_placeholderChangedHere) {
        replaceChangedPlaceholder(vfs);
        return;
    }

    if (_item->_type == ItemTypeVirtualFileDehydration) {
        dehydrateFile(vfs, fsPath);
        return;
    }

    if (mode == Vfs::Off && _item->_type == ItemTypeVirtualFile) {
        qCWarning(lcPropagateDownload) << "ignored virtual file type of" << _item->_file;
        _item->_type = ItemTypeFile;
    }

    if (_item->_type == ItemTypeVirtualFile && !propagator()->localFileNameClash(_item->_file)) {
        createVirtualFile(vfs, fsPath);
        return;
    }

    if (_deleteExisting && FileSystem::isDir(fsPath) && !removeFolderInTheWay(fsPath))
        return;

    if (_item->_modtime <= 0)
        qCWarning(lcPropagateDownload)
            << "invalid modified time" << _item->_file << _item->_modtime;

    if (startConflictChecksum(fsPath))
        return;

    startDownload();
}

// Turning a local file back into a placeholder.
void PropagateDownloadFile::dehydrateFile(Vfs *vfs, const QString &fsPath)
{
    if (!FileSystem::verifyFileUnchanged(fsPath, _item->_previousSize, _item->_previousModtime)) {
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError, tr("File has changed since discovery"),
             ErrorCategory::GenericError);
        return;
    }

    qCDebug(lcPropagateDownload) << "dehydrating file" << _item->_file;
    if (FileSystem::isLnkFile(fsPath)) {
        const auto result = vfs->convertToPlaceholder(fsPath, *_item, {}, Vfs::AllMetadata);
        if (!result) {
            qCWarning(lcPropagateDownload)
                << "error when converting a shortcut file to placeholder" << result.error();
        }
    }

    emit propagator()->touchedFile(fsPath);
    const auto result = vfs->dehydratePlaceholder(*_item);
    if (!result) {
        done(SyncFileItem::NormalError, result.error(), ErrorCategory::GenericError);
        return;
    }
    if (!propagator()->_journal->deleteFileRecord(_item->_originalFile)) {
        qCWarning(lcPropagateDownload)
            << "could not delete file from local DB" << _item->_originalFile;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(_item->_originalFile),
             ErrorCategory::GenericError);
        return;
    }
    updateMetadata(false);
    // A placeholder keeps the read-only state a file of the share would have.
    makeReadOnlyIfNotWritable();
}

void PropagateDownloadFile::createVirtualFile(Vfs *vfs, const QString &fsPath)
{
    qCDebug(lcPropagateDownload) << "creating virtual file" << _item->_file;
    emit propagator()->touchedFile(fsPath);
    const auto result = vfs->createPlaceholder(*_item);
    if (!result) {
        done(SyncFileItem::NormalError, result.error(), ErrorCategory::GenericError);
        return;
    }
    updateMetadata(false);
    makeReadOnlyIfNotWritable();
}

// A placeholder that a program changed here: what it holds goes aside as the user's conflict
// copy, and a new placeholder takes its place, with the pin state it had. A download that was
// asked for is left to the next run, which the conflict copy brings about anyway.
void PropagateDownloadFile::replaceChangedPlaceholder(Vfs *vfs)
{
    const bool downloadAsked = _item->_type == ItemTypeVirtualFileDownload;
    const QString suffix = vfs->mode() == Vfs::WithSuffix ? vfs->fileSuffix() : QString();
    if (!suffix.isEmpty() && !_item->_file.endsWith(suffix))
        _item->_file += suffix;
    _item->_type = ItemTypeVirtualFile;
    const QString plainName = _item->_file.chopped(suffix.size());
    // The platform's placeholders carry their pin state: it leaves with the copy otherwise.
    const auto pin
        = vfs->mode() == Vfs::WindowsCfApi ? vfs->pinState(_item->_file) : Optional<PinState>();

    const auto copy = propagator()->keepChangedPlaceholder(_item, _item->_file, plainName);
    if (!copy) {
        done(SyncFileItem::SoftError, copy.error(), ErrorCategory::GenericError);
        return;
    }
    qCInfo(lcPropagateDownload) << "The placeholder" << _item->_file << "was changed here; kept as"
                                << *copy;

    emit propagator()->touchedFile(propagator()->fullLocalPath(_item->_file));
    const auto created = vfs->createPlaceholder(*_item);
    if (!created) {
        done(SyncFileItem::NormalError, created.error(), ErrorCategory::GenericError);
        return;
    }
    if (pin && *pin != PinState::Inherited && !vfs->setPinState(_item->_file, *pin))
        qCWarning(lcPropagateDownload) << "Could not set pin state of" << _item->_file;
    _downloadAskedOfNewPlaceholder = downloadAsked;
    updateMetadata(true);
    makeReadOnlyIfNotWritable();
}

// The folder that stands where the file comes goes first; false when that ended the job.
bool PropagateDownloadFile::removeFolderInTheWay(const QString &fsPath)
{
    emit propagator()->touchedFile(fsPath);
    if (!removeUnchangedContents(_item->_file)) {
        // What changed in the folder is kept, under a conflict name.
        QString error;
        if (!propagator()->createConflict(_item, associatedComposite(), &error)) {
            done(SyncFileItem::NormalError, error, ErrorCategory::GenericError);
            return false;
        }
    }
    if (_state == Finished)
        return false;
    // The folder is gone from its place, and with it what the journal knew below it.
    if (!propagator()->_journal->deleteFileRecord(_item->_file, true)) {
        qCWarning(lcPropagateDownload) << "could not delete file from local DB" << _item->_file;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(_item->_file),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

// A conflict of two equal files needs no download: the local file's checksum is compared with
// the server's first. True when that comparison started.
bool PropagateDownloadFile::startConflictChecksum(const QString &fsPath)
{
    const QByteArray &header = _item->_checksumHeader;
    if (_item->_instruction != TARVO_INSTRUCTION_CONFLICT || _item->_size != _item->_previousSize
        || header.isEmpty()
        || !(header.startsWith("SHA") || header.startsWith("MD5:")
             || _item->_modtime == _item->_previousModtime))
        return false;
    qCDebug(lcPropagateDownload) << _item->_file << "may not need download, computing checksum";
    _item->_recordedAt = QDateTime::currentSecsSinceEpoch();
    auto *computeChecksum = new ComputeChecksum(this);
    computeChecksum->setChecksumType(parseChecksumHeaderType(header));
    connect(computeChecksum, &ComputeChecksum::done, this,
            &PropagateDownloadFile::conflictChecksumComputed);
    enterActiveJobList();
    computeChecksum->start(fsPath);
    return true;
}

bool PropagateDownloadFile::removeUnchangedContents(const QString &folder)
{
    const QString fsFolder = propagator()->fullLocalPath(folder);
    const QFileInfoList entries = QDir(fsFolder).entryInfoList(
        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString relative = folder + QLatin1Char('/') + entry.fileName();
        SyncJournalFileRecord record;
        const bool known
            = propagator()->_journal->getFileRecord(relative, &record) && record.isValid();
        if (entry.isDir() && !entry.isSymLink()) {
            // A folder only the user made is a change of its own.
            if (known && record.isDirectory())
                removeUnchangedContents(relative);
            continue;
        }
        const QString fsPath = entry.absoluteFilePath();
        bool unchanged = known && !record.isDirectory() && !entry.isSymLink()
            && record._fileSize == FileSystem::getSize(fsPath)
            && record._modtime == FileSystem::getModTime(fsPath);
        if (unchanged && record.isRacilyClean()) {
            // Recorded within the second of its time: only its content tells.
            const QByteArray type = parseChecksumHeaderType(record._checksumHeader);
            unchanged = !type.isEmpty()
                && makeChecksumHeader(type, ComputeChecksum::computeNowOnFile(fsPath, type))
                    == record._checksumHeader;
        }
        if (!unchanged) {
            qCInfo(lcPropagateDownload) << "Keeping" << relative << "changed locally";
            continue;
        }
        emit propagator()->touchedFile(fsPath);
        QString error;
        if (!FileSystem::remove(fsPath, &error))
            qCWarning(lcPropagateDownload) << "Could not remove" << fsPath << error;
    }
    emit propagator()->touchedFile(fsFolder);
    return QDir().rmdir(fsFolder);
}

void PropagateDownloadFile::conflictChecksumComputed(const QByteArray &checksumType,
                                                     const QByteArray &checksum)
{
    leaveActiveJobList();
    if (makeChecksumHeader(checksumType, checksum) != _item->_checksumHeader) {
        qCDebug(lcPropagateDownload) << _item->_file << "local and remote checksum differ";
        startDownload();
        return;
    }

    qCDebug(lcPropagateDownload) << _item->_file << "remote and local checksum match";

    const QString invalidTime
        = tr("File %1 has invalid modified time reported by server. Do not save it.")
              .arg(QDir::toNativeSeparators(_item->_file));
    if (_item->_modtime <= 0) {
        done(SyncFileItem::NormalError, invalidTime, ErrorCategory::GenericError);
        return;
    }

    // The local file takes the server's time, so that the next run sees both sides equal.
    const QString fn = propagator()->fullLocalPath(_item->_file);
    if (_item->_modtime != _item->_previousModtime) {
        emit propagator()->touchedFile(fn);
        FileSystem::setModTime(fn, _item->_modtime);
    }
    _item->_modtime = FileSystem::getModTime(fn);
    if (_item->_modtime <= 0) {
        done(SyncFileItem::NormalError, invalidTime, ErrorCategory::GenericError);
        return;
    }
    updateMetadata(false);
}

void PropagateDownloadFile::startDownload()
{
    if (propagator()->_abortRequested)
        return;

    if (propagator()->localFileNameClash(_item->_file))
        markCaseClashConflict();

    propagator()->reportProgress(*_item, 0);

    QByteArray expectedEtagForResume;
    _tmpFileDrawnFree = false;
    const QString tmpFileName = temporaryFileToWrite(&expectedEtagForResume);
    _tmpFile.setFileName(propagator()->fullLocalPath(tmpFileName));

    _resumeStart = _tmpFileDrawnFree ? 0 : _tmpFile.size();
    if (_resumeStart > 0 && _resumeStart == _item->_size) {
        qCInfo(lcPropagateDownload) << "File is already complete, no need to download";
        checkCompleteTemporaryFile();
        return;
    }

    // The journal names the temporary file before it exists: a program killed at any moment
    // after leaves no file that a later run would not resume or remove.
    recordDownloadStart(tmpFileName);
    if (!openTemporaryFile() || !enoughDiskSpaceForDownload())
        return;
    startGetJob(expectedEtagForResume);
}

void PropagateDownloadFile::checkCompleteTemporaryFile()
{
    // The attempt that left it may have ended in an error after the listed number of bytes:
    // the size alone proves nothing, the server's checksum does. A complete ciphertext is
    // still no file of the user's: its decryption checks its tag.
    const QByteArray header
        = _isEncrypted ? QByteArray() : findBestChecksum(_item->_checksumHeader);
    if (header.isEmpty()) {
        finalizeDownload();
        return;
    }
    auto *validator = new ValidateChecksumHeader(this);
    connect(validator, &ValidateChecksumHeader::validated, this,
            [this](const QByteArray &type, const QByteArray &checksum) {
                leaveActiveJobList();
                transmissionChecksumValidated(type, checksum);
            });
    connect(validator, &ValidateChecksumHeader::validationFailed, this,
            [this](const QString &, const QByteArray &, const QByteArray &,
                   ValidateChecksumHeader::FailureReason reason) {
                leaveActiveJobList();
                if (reason != ValidateChecksumHeader::ChecksumMismatch) {
                    // A checksum this client cannot read says nothing either way.
                    finalizeDownload();
                    return;
                }
                qCWarning(lcPropagateDownload)
                    << "The temporary file" << _tmpFile.fileName() << "of" << _item->_file
                    << "does not hold the listed content; downloading it again";
                removeTemporaryFile();
                propagator()->_journal->setDownloadInfo(_item->_file,
                                                        SyncJournalDb::DownloadInfo());
                startDownload();
            });
    enterActiveJobList();
    validator->start(_tmpFile.fileName(), header);
}

void PropagateDownloadFile::markCaseClashConflict()
{
    _item->_instruction = TARVO_INSTRUCTION_CASE_CLASH_CONFLICT;
    qCInfo(lcPropagateDownload) << "setting instruction to" << _item->_instruction << _item->_file;
    if (_item->_type == ItemTypeVirtualFile) {
        _item->_type = ItemTypeVirtualFileDownload;
        Vfs *vfs = propagator()->syncOptions()._vfs.data();
        if (vfs && vfs->mode() == Vfs::WithSuffix)
            _item->_file.chop(vfs->fileSuffix().size());
        qCInfo(lcPropagateDownload) << "setting type to" << _item->_type << _item->_file;
    }
}

QString PropagateDownloadFile::temporaryFileToWrite(QByteArray *expectedEtagForResume)
{
    const SyncJournalDb::DownloadInfo progressInfo
        = propagator()->_journal->getDownloadInfo(_item->_file);
    if (progressInfo._valid) {
        if (progressInfo._etag != _item->_etag) {
            // The part downloaded before belongs to another version.
            removeDownloadTmpFiles(propagator()->fullLocalPath(progressInfo._tmpfile));
            propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
        } else {
            *expectedEtagForResume = progressInfo._etag;
            if (!progressInfo._tmpfile.isEmpty())
                return progressInfo._tmpfile;
        }
    }

    // A file under a new name belongs to no download the journal knows, and may be the
    // user's own (such names are never synchronised): another name is drawn. Only when every
    // draw meets a file (a folder full of leftovers of an older program) does the last one go,
    // as resuming on top of it would mix two files.
    QString tmpFileName;
    for (int draw = 0; draw < tmpFileNameDraws; ++draw) {
        tmpFileName = createDownloadTmpFileName(_item->_file);
        if (!FileSystem::fileExists(propagator()->fullLocalPath(tmpFileName))
            && !FileSystem::fileExists(
                propagator()->fullLocalPath(decryptedDownloadTmpFileName(tmpFileName)))) {
            _tmpFileDrawnFree = true;
            return tmpFileName;
        }
    }
    const QString stale = propagator()->fullLocalPath(tmpFileName);
    qCWarning(lcPropagateDownload) << "Removing a stale temporary file" << stale;
    removeDownloadTmpFiles(stale);
    return tmpFileName;
}

bool PropagateDownloadFile::openTemporaryFile()
{
    // A read-only leftover cannot be opened for appending.
    if (!_tmpFileDrawnFree && _tmpFile.exists())
        FileSystem::setFileReadOnly(_tmpFile.fileName(), false);

    makeParentFolderWritable();

    if (!_tmpFile.open(QIODevice::Append | QIODevice::Unbuffered)) {
        qCWarning(lcPropagateDownload) << "could not open temporary file" << _tmpFile.fileName();
        if (_resumeStart == 0)
            propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
        done(SyncFileItem::NormalError, _tmpFile.errorString(), ErrorCategory::GenericError);
        return false;
    }
    if (!hiddenByItsName(_tmpFile.fileName()))
        FileSystem::setFileHidden(_tmpFile.fileName(), true);
    return true;
}

void PropagateDownloadFile::makeParentFolderWritable()
{
    try {
        _parentFolderPath = QFileInfo(_tmpFile.fileName()).absolutePath();
        if (FileSystem::isFolderReadOnly(std::filesystem::path(_parentFolderPath.toStdString()))) {
            FileSystem::setFolderPermissions(_parentFolderPath,
                                             FileSystem::FolderPermissions::ReadWrite);
            emit propagator()->touchedFile(_parentFolderPath);
            _needParentFolderRestorePermissions = true;
        }
    } catch (const std::filesystem::filesystem_error &e) {
        qCWarning(lcPropagateDownload) << "exception when checking parent folder access rights"
                                       << e.what() << e.path1().c_str() << e.path2().c_str();
    }
}

bool PropagateDownloadFile::enoughDiskSpaceForDownload()
{
    const auto diskSpaceResult = propagator()->diskSpaceCheck();
    if (diskSpaceResult == TesselPropagator::DiskSpaceEnough)
        return true;

    // Nothing of the new file stays behind, but a part from an earlier run may be
    // resumed once there is space again.
    if (_resumeStart == 0) {
        _tmpFile.close();
        FileSystem::remove(_tmpFile.fileName());
        propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
    }
    if (diskSpaceResult == TesselPropagator::DiskSpaceBelowLimit) {
        // A detail error keeps the item out of the summary; the run reports the low
        // disk space once, in general.
        done(SyncFileItem::DetailError,
             tr("The download would reduce free local disk space below the limit"),
             ErrorCategory::GenericError);
        emit propagator()->insufficientLocalStorage();
    } else {
        done(SyncFileItem::FatalError,
             tr("Free space on disk is less than %1")
                 .arg(Utility::octetsToString(criticalFreeSpaceLimit())),
             ErrorCategory::GenericError);
    }
    return false;
}

void PropagateDownloadFile::recordDownloadStart(const QString &tmpFileName)
{
    SyncJournalDb::DownloadInfo info;
    info._etag = _item->_etag;
    info._tmpfile = tmpFileName;
    info._valid = true;
    propagator()->_journal->setDownloadInfo(_item->_file, info);
    // At once, before the temporary file is made: a crash in the download must leave the
    // journal naming it, or nothing ever resumes or removes it.
    propagator()->_journal->commit(QStringLiteral("download file start"));
}

void PropagateDownloadFile::startGetJob(const QByteArray &expectedEtagForResume)
{
    if (!_item->_directDownloadUrl.isEmpty()
        && !isWebUrl(QUrl::fromUserInput(_item->_directDownloadUrl))) {
        qCWarning(lcPropagateDownload)
            << "Ignoring a direct download link that is no web link" << _item->_directDownloadUrl;
        _item->_directDownloadUrl.clear();
    }

    QMap<QByteArray, QByteArray> headers;
    const auto account = propagator()->account();
    if (_item->_directDownloadUrl.isEmpty()) {
        const QString remotePath
            = propagator()->fullRemotePath(_isEncrypted ? _item->_encryptedFileName : _item->_file);
        _job = new GETFileJob(account, remotePath, &_tmpFile, headers, expectedEtagForResume,
                              _resumeStart, this);
    } else {
        qCInfo(lcPropagateDownload)
            << "directDownloadUrl given for " << _item->_file << _item->_directDownloadUrl;
        if (!_item->_directDownloadCookies.isEmpty())
            headers["Cookie"] = _item->_directDownloadCookies.toUtf8();
        const QUrl url = QUrl::fromUserInput(_item->_directDownloadUrl);
        _job = new GETFileJob(account, url, &_tmpFile, headers, expectedEtagForResume, _resumeStart,
                              this);
    }
    // An encrypted file is larger on the server than the listing says of its content.
    if (!_isEncrypted) {
        _job->setAnnouncedFile(_item->_size, _item->_etag);
        SyncJournalFileRecord record;
        if (propagator()->_journal->getFileRecord(_item->_file, &record) && record.isValid()
            && !record.isDirectory())
            _job->setEtagOfLocalVersion(record._etag);
    }
    _job->setBandwidthManager(&propagator()->_bandwidthManager);
    // A throttled download stays with the bandwidth manager, on this thread.
    if (!_isEncrypted && _item->_directDownloadUrl.isEmpty() && _resumeStart == 0
        && _item->_size <= laneMaximumBytes && propagator()->_downloadLimit == 0
        && LaneReply::canSend(account, account->url())) {
        auto &lane = propagator()->_downloadLanes[propagator()->_nextDownloadLane++
                                                  % propagator()->_downloadLanes.size()];
        if (!lane)
            lane = std::make_shared<TransferLane>();
        _job->setLane(lane);
    }
    connect(_job.data(), &GETFileJob::bodyAccepted, this, &PropagateDownloadFile::slotBodyAccepted);
    connect(_job.data(), &GETFileJob::finishedSignal, this,
            &PropagateDownloadFile::slotGetFinished);
    connect(_job.data(), &GETFileJob::downloadProgress, this,
            &PropagateDownloadFile::slotDownloadProgress);
    enterActiveJobList();
    _job->start();
}

namespace {

// The checksum a reply's body is checked against.
QByteArray transmissionChecksumHeader(const QNetworkReply &reply)
{
    QByteArray checksumHeader = findBestChecksum(reply.rawHeader("TL-Checksum"));
    const QByteArray contentMd5Header = reply.rawHeader("Content-MD5");
    if (checksumHeader.isEmpty() && !contentMd5Header.isEmpty())
        checksumHeader = "MD5:" + contentMd5Header;
    return checksumHeader;
}

} // namespace

void PropagateDownloadFile::slotBodyAccepted()
{
    // The checksums the file is checked with and recorded under are computed on the way to
    // the disk: reading it again afterwards cost as long as the transfer.
    if (!_job || !_job->reply())
        return;
    _job->addBodyChecksum(parseChecksumHeaderType(transmissionChecksumHeader(*_job->reply())));
    _job->addBodyChecksum(propagator()->account()->capabilities().preferredUploadChecksumType());
}

void PropagateDownloadFile::slotDownloadProgress(qint64 received, qint64 total)
{
    Q_UNUSED(total)
    if (!_job)
        return;
    _downloadProgress = received;
    propagator()->reportProgress(*_item, _resumeStart + received);
}

void PropagateDownloadFile::removeTemporaryFile()
{
    _tmpFile.close();
    FileSystem::remove(_tmpFile.fileName());
}

void PropagateDownloadFile::slotGetFinished()
{
    leaveActiveJobList();

    GETFileJob *job = _job;
    if (!ASSERT(job))
        return;
    QNetworkReply *reply = job->reply();

    _item->_httpErrorCode
        = quint16(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    _item->_requestId = job->requestId();

    const QNetworkReply::NetworkError err = job->transferError();
    if (err != QNetworkReply::NoError) {
        getFailed(job, err);
        return;
    }

    if (reply->hasRawHeader("Date"))
        _item->_responseTimeStamp = job->responseTimestamp();

    // The size the listing announced, which the file must have, and the version it named.
    const qint64 announcedSize = _item->_size;
    const QByteArray listedEtag = _item->_etag;

    // Empty for direct downloads: the other host's ETag means nothing here.
    if (!job->etag().isEmpty())
        _item->_etag = parseEtag(job->etag().constData());
    if (job->lastModified()) {
        _item->_modtime = job->lastModified();
        if (_item->_modtime <= 0)
            qCWarning(lcPropagateDownload)
                << "invalid modified time" << _item->_file << _item->_modtime;
    }

    _tmpFile.close();
    _tmpFile.flush();

    if (!receivedSizeIsSound(job, announcedSize, listedEtag))
        return;

    takeConflictHeaders(*reply);
    validateTransmissionChecksum(job);
}

void PropagateDownloadFile::getFailed(GETFileJob *job, QNetworkReply::NetworkError err)
{
    // What the GET itself refused softly asks for a new listing.
    if (job->errorStatus() == SyncFileItem::SoftError)
        propagator()->_anotherSyncNeeded = true;
    // A range the server cannot serve: the next run starts from the beginning.
    const bool badRangeHeader = job->resumeStart() > 0 && _item->_httpErrorCode == 416;
    if (badRangeHeader) {
        qCWarning(lcPropagateDownload)
            << "server replied 416 to our range request, trying again without";
        propagator()->_anotherSyncNeeded = true;
    }

    const bool fileNotFound = _item->_httpErrorCode == 404;
    if (fileNotFound)
        qCWarning(lcPropagateDownload) << "server replied 404, assuming file was deleted";
    else if (_item->_httpErrorCode == 423) {
        qCWarning(lcPropagateDownload) << "server replied 423, file is Locked";
        // A lock is no error of the folder, whose ETag is kept: without this the next run
        // would not look at the file again.
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
    }

    // A part worth resuming stays, with its download info; a body the job refused is none.
    if ((_tmpFile.exists() && _tmpFile.size() == 0) || badRangeHeader || fileNotFound
        || job->bodyRefused()) {
        removeTemporaryFile();
        propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
    }

    if (!_item->_directDownloadUrl.isEmpty() && err != QNetworkReply::OperationCanceledError) {
        qCWarning(lcPropagateDownload) << "Direct download of" << _item->_directDownloadUrl
                                       << "failed. Retrying through the WebDAV path.";
        _item->_directDownloadUrl.clear();
        _tmpFile.close();
        start();
        return;
    }

    const bool ownMessage = setOwnErrorOfFailedGet(job, err, badRangeHeader, fileNotFound);
    QByteArray errorBody;
    const QString errorString = _item->_httpErrorCode >= 400 && !ownMessage
        ? job->errorStringParsingBody(&errorBody)
        : job->errorString();

    SyncFileItem::Status status = job->errorStatus();
    if (status == SyncFileItem::NoStatus) {
        status = classifyError(err, _item->_httpErrorCode, &propagator()->_anotherSyncNeeded,
                               errorBody);
    }

    done(status, errorString, errorCategoryFromNetworkError(err));
}

bool PropagateDownloadFile::setOwnErrorOfFailedGet(GETFileJob *job, QNetworkReply::NetworkError err,
                                                   bool badRangeHeader, bool fileNotFound)
{
    const QVariant customSoftError = job->reply()->property("tessel-custom-soft-error-string");
    if (err == QNetworkReply::OperationCanceledError && customSoftError.isValid()) {
        job->setErrorString(customSoftError.toString());
        job->setErrorStatus(SyncFileItem::SoftError);
        return true;
    }
    if (badRangeHeader) {
        job->setErrorStatus(SyncFileItem::SoftError);
        return false;
    }
    if (fileNotFound) {
        job->setErrorString(tr("File was deleted from server"));
        job->setErrorStatus(SyncFileItem::SoftError);
        // The server folder is listed again next time.
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        return true;
    }
    return false;
}

bool PropagateDownloadFile::receivedSizeIsSound(GETFileJob *job, qint64 announcedSize,
                                                const QByteArray &listedEtag)
{
    QNetworkReply *reply = job->reply();
    const QByteArray sizeHeader = reply->rawHeader("Content-Length");
    qint64 bodySize = sizeHeader.toLongLong();
    bool hasSizeHeader = !sizeHeader.isEmpty();

    // The header gives the compressed length of a body that was decoded on its way into the
    // file: it cannot be compared with the file. The listing's size is, below.
    if (!ContentDecoder::isIdentity(reply->rawHeader("content-encoding"))) {
        bodySize = 0;
        hasSizeHeader = false;
    }

    if (hasSizeHeader && _tmpFile.size() > 0 && bodySize == 0) {
        // Seen from a faulty web server or firewall when resuming: a range header but an
        // empty body.
        qCWarning(lcPropagateDownload)
            << bodySize << _item->_size << _tmpFile.size() << job->resumeStart();
        FileSystem::remove(_tmpFile.fileName());
        done(SyncFileItem::SoftError,
             QStringLiteral(
                 "Broken webserver returning empty content length for non-empty file on resume"),
             ErrorCategory::GenericError);
        return false;
    }

    if (bodySize > 0 && bodySize != _tmpFile.size() - job->resumeStart()) {
        qCDebug(lcPropagateDownload) << bodySize << _tmpFile.size() << job->resumeStart();
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError, tr("The file could not be downloaded completely."),
             ErrorCategory::GenericError);
        return false;
    }

    if (_tmpFile.size() == 0 && _item->_size > 0) {
        FileSystem::remove(_tmpFile.fileName());
        done(SyncFileItem::NormalError,
             tr("The downloaded file is empty, but the server said it should have been %1.")
                 .arg(Utility::octetsToString(_item->_size)),
             ErrorCategory::GenericError);
        return false;
    }

    // The version the server listed has the size it listed; another size is no such
    // version, whatever the answer's own length said. An answer of another version than the
    // listed one has no size to be checked against: it may be a newer version or a cut body
    // under a name the listing never gave. Its checksum tells them apart, once the body is
    // checked against it; without one it waits for a listing that names its version.
    const qint64 receivedSize = _tmpFile.size();
    if (!_isEncrypted && announcedSize >= 0 && receivedSize != announcedSize) {
        const bool anotherVersion
            = !listedEtag.isEmpty() && !_item->_etag.isEmpty() && _item->_etag != listedEtag;
        if (anotherVersion && !transmissionChecksumHeader(*reply).isEmpty()) {
            qCInfo(lcPropagateDownload)
                << "Received" << receivedSize << "bytes of" << _item->_file << "in the version"
                << _item->_etag << "instead of the listed" << listedEtag << "of" << announcedSize
                << "bytes: taken if its checksum matches";
            return true;
        }
        qCWarning(lcPropagateDownload) << "Received" << receivedSize << "bytes of" << _item->_file
                                       << "listed with" << announcedSize;
        removeTemporaryFile();
        propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("The server sent %1 bytes of a file it listed with %2 bytes.")
                 .arg(receivedSize)
                 .arg(announcedSize),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

void PropagateDownloadFile::takeConflictHeaders(const QNetworkReply &reply)
{
    // The server marks a file that is itself a conflict copy; the record is written once the
    // file is in place.
    if (reply.rawHeader("TL-Conflict") != "1")
        return;
    _conflictRecord._path = _item->_file.toUtf8();
    _conflictRecord._initialBasePath = reply.rawHeader("TL-ConflictInitialBasePath");
    _conflictRecord._baseFileId = reply.rawHeader("TL-ConflictBaseFileId");
    _conflictRecord._baseEtag = reply.rawHeader("TL-ConflictBaseEtag");
    const QByteArray mtimeHeader = reply.rawHeader("TL-ConflictBaseMtime");
    if (!mtimeHeader.isEmpty())
        _conflictRecord._baseModtime = mtimeHeader.toLongLong();
}

void PropagateDownloadFile::validateTransmissionChecksum(GETFileJob *job)
{
    auto *validator = new ValidateChecksumHeader(this);
    connect(validator, &ValidateChecksumHeader::validated, this,
            &PropagateDownloadFile::transmissionChecksumValidated);
    connect(validator, &ValidateChecksumHeader::validationFailed, this,
            &PropagateDownloadFile::slotChecksumFail);
    const QByteArray checksumHeader = transmissionChecksumHeader(*job->reply());
    const QByteArray transmissionType = parseChecksumHeaderType(checksumHeader);
    _contentChecksumType = propagator()->account()->capabilities().preferredUploadChecksumType();
    _contentChecksum = job->bodyChecksum(_contentChecksumType);
    validator->start(_tmpFile.fileName(), checksumHeader, transmissionType,
                     job->bodyChecksum(transmissionType));
}

void PropagateDownloadFile::slotChecksumFail(const QString &errMsg,
                                             const QByteArray &calculatedChecksumType,
                                             const QByteArray &calculatedChecksum,
                                             ValidateChecksumHeader::FailureReason reason)
{
    const auto account = propagator()->account();
    if (reason == ValidateChecksumHeader::ChecksumMismatch
        && account->isChecksumRecalculateRequestSupported()) {
        // The server's stored checksum may be the stale one: it computes it again, and a
        // result equal to ours accepts the file.
        const QByteArray calculatedChecksumHeader
            = calculatedChecksumType + ':' + calculatedChecksum;
        const QString fullRemotePathForFile
            = propagator()->fullRemotePath(_isEncrypted ? _item->_encryptedFileName : _item->_file);
        auto *job = new SimpleFileJob(account, fullRemotePathForFile, this);
        connect(job, &SimpleFileJob::finishedSignal, this,
                [this, calculatedChecksumHeader, errMsg](QNetworkReply *reply) {
                    processChecksumRecalculate(reply, calculatedChecksumHeader, errMsg);
                });

        qCWarning(lcPropagateDownload)
            << "Checksum validation has failed for file:" << fullRemotePathForFile
            << " Requesting checksum recalculation on the server...";
        QNetworkRequest req;
        req.setRawHeader("X-Recalculate-Hash", calculatedChecksumType);
        job->startRequest(QByteArrayLiteral("PATCH"), req);
        return;
    }

    checksumValidateFailedAbortDownload(errMsg);
}

void PropagateDownloadFile::processChecksumRecalculate(QNetworkReply *reply,
                                                       const QByteArray &originalChecksumHeader,
                                                       const QString &errorMessage)
{
    if (reply->error() != QNetworkReply::NoError) {
        qCCritical(lcPropagateDownload)
            << "Checksum recalculation has failed for file:" << reply->url()
            << " Recalculation request has finished with error:" << reply->errorString();
        checksumValidateFailedAbortDownload(errorMessage);
        return;
    }

    const QByteArray checksumHeaderFromReply = reply->rawHeader("TL-Checksum");
    const QList<QByteArray> parts = checksumHeaderFromReply.split(':');
    if (checksumHeaderFromReply == originalChecksumHeader && parts.size() > 1) {
        transmissionChecksumValidated(parts.first(), parts.last());
        return;
    }

    qCCritical(lcPropagateDownload)
        << "Checksum recalculation has failed for file:" << reply->url()
        << " TL-Checksum header from the server:" << checksumHeaderFromReply;
    checksumValidateFailedAbortDownload(errorMessage);
}

void PropagateDownloadFile::checksumValidateFailedAbortDownload(const QString &errMsg)
{
    FileSystem::remove(_tmpFile.fileName());
    propagator()->_anotherSyncNeeded = true;
    done(SyncFileItem::SoftError, errMsg, ErrorCategory::GenericError);
}

void PropagateDownloadFile::transmissionChecksumValidated(const QByteArray &checksumType,
                                                          const QByteArray &checksum)
{
    const QByteArray contentChecksumType
        = propagator()->account()->capabilities().preferredUploadChecksumType();

    // The checksum the transfer was checked with serves as the content checksum when it has
    // the type uploads use.
    if (contentChecksumType.isEmpty() || checksumType == contentChecksumType) {
        contentChecksumComputed(checksumType, checksum);
        return;
    }

    if (contentChecksumType == _contentChecksumType && !_contentChecksum.isEmpty()) {
        contentChecksumComputed(_contentChecksumType, _contentChecksum);
        return;
    }

    auto *computeChecksum = new ComputeChecksum(this);
    computeChecksum->setChecksumType(contentChecksumType);
    connect(computeChecksum, &ComputeChecksum::done, this,
            &PropagateDownloadFile::contentChecksumComputed);
    computeChecksum->start(_tmpFile.fileName());
}

void PropagateDownloadFile::contentChecksumComputed(const QByteArray &checksumType,
                                                    const QByteArray &checksum)
{
    _item->_checksumHeader = makeChecksumHeader(checksumType, checksum);

    // The local file may already hold the new content (it was uploaded from here and only
    // the ETag changed): then it stays as it is.
    const QString localFilePath = propagator()->fullLocalPath(_item->_file);
    SyncJournalFileRecord record;
    if (_item->_instruction != TARVO_INSTRUCTION_CONFLICT && !_item->_checksumHeader.isEmpty()
        && FileSystem::fileExists(localFilePath)
        && propagator()->_journal->getFileRecord(_item->_file, &record) && record.isValid()
        && record._modtime == _item->_modtime && record._etag != _item->_etag
        && _item->_type == ItemTypeFile) {
        qCDebug(lcPropagateDownload) << _item->_file << "computing the local file's checksum";
        _item->_recordedAt = QDateTime::currentSecsSinceEpoch();
        auto *computeChecksum = new ComputeChecksum(this);
        computeChecksum->setChecksumType(checksumType);
        connect(computeChecksum, &ComputeChecksum::done, this,
                &PropagateDownloadFile::localFileContentChecksumComputed);
        computeChecksum->start(localFilePath);
        return;
    }

    finalizeDownload();
}

void PropagateDownloadFile::localFileContentChecksumComputed(const QByteArray &checksumType,
                                                             const QByteArray &checksum)
{
    if (_item->_checksumHeader == makeChecksumHeader(checksumType, checksum)) {
        qCDebug(lcPropagateDownload)
            << _item->_file << "the local file already has the new content";
        FileSystem::remove(_tmpFile.fileName());
        updateMetadata(false);
        return;
    }

    finalizeDownload();
}

void PropagateDownloadFile::finalizeDownload()
{
    if (_isEncrypted) {
        if (!_downloadEncryptedHelper->decryptFile(_tmpFile)) {
            // Ciphertext that does not decrypt is of no use to a later run either.
            removeTemporaryFile();
            done(SyncFileItem::NormalError, _downloadEncryptedHelper->errorString(),
                 ErrorCategory::GenericError);
            return;
        }
    }
    downloadFinished();
}

void PropagateDownloadFile::downloadFinished()
{
    ASSERT(!_tmpFile.isOpen());

    const SyncOptions &syncOptions = propagator()->syncOptions();
    Vfs *vfs = syncOptions._vfs.data();
    const Vfs::Mode mode = vfsModeOf(syncOptions);
    const QString filename = propagator()->fullLocalPath(_item->_file);

    if (!applyServerModTime())
        return;

    if (propagator()->localFileNameClash(_item->_file))
        _item->_instruction = TARVO_INSTRUCTION_CASE_CLASH_CONFLICT;
    else
        askForARunAfterAnEndedCaseClash();

    bool previousFileExists = FileSystem::fileExists(filename)
        && _item->_instruction != TARVO_INSTRUCTION_CASE_CLASH_CONFLICT;
    if (previousFileExists && !takeOverFromPreviousFile(filename, vfs))
        return;

    applyReadOnlyOfDownload();

    bool isConflict = downloadIsConflict(filename);
    if (isConflict) {
        if (!setConflictAside(filename, &isConflict))
            return;
        previousFileExists = false;
    }

    if (previousFileExists
        && (mode == Vfs::WindowsCfApi || _item->_type != ItemTypeVirtualFileDownload)
        && !previousFileUnchangedSinceDiscovery(filename))
        return;

    // From the rename on, a write of the user's bears a time of this second or after.
    _item->_recordedAt = QDateTime::currentSecsSinceEpoch();
    if (!moveDownloadIntoPlace(filename, previousFileExists))
        return;

    restoreParentFolderPermissions();
    // A part that an earlier run left may carry the mark.
    if (_resumeStart > 0 || !hiddenByItsName(_tmpFile.fileName()))
        FileSystem::setFileHidden(filename, false);

    // The journal gets the size of what arrived, which may be a newer version than the one
    // discovery saw.
    _item->_size = FileSystem::getSize(filename);

    if (_conflictRecord.isValid())
        propagator()->_journal->setConflictRecord(_conflictRecord);

    if (mode == Vfs::WithSuffix && vfs && !replaceSuffixPlaceholder(vfs))
        return;

    updateMetadata(isConflict);
}

bool PropagateDownloadFile::applyServerModTime()
{
    const QString invalidTime
        = tr("File %1 has invalid modified time reported by server. Do not save it.")
              .arg(QDir::toNativeSeparators(_item->_file));
    if (_item->_modtime <= 0) {
        FileSystem::remove(_tmpFile.fileName());
        done(SyncFileItem::NormalError, invalidTime, ErrorCategory::GenericError);
        return false;
    }

    FileSystem::setModTime(_tmpFile.fileName(), _item->_modtime);
    // The journal holds the time as the file system stored it.
    _item->_modtime = FileSystem::getModTime(_tmpFile.fileName());
    if (_item->_modtime <= 0) {
        FileSystem::remove(_tmpFile.fileName());
        done(SyncFileItem::NormalError, invalidTime, ErrorCategory::GenericError);
        return false;
    }
    return true;
}

bool PropagateDownloadFile::takeOverFromPreviousFile(const QString &filename, Vfs *vfs)
{
    // The new version keeps the permissions the user gave the old one.
    try {
        const auto existingPermissions = FileSystem::filePermissionsWin(filename);
        if (existingPermissions != FileSystem::filePermissionsWin(_tmpFile.fileName()))
            FileSystem::setFilePermissionsWin(_tmpFile.fileName(), existingPermissions);
    } catch (const std::filesystem::filesystem_error &e) {
        qCWarning(lcPropagateDownload) << "exception when modifying permissions"
                                       << _item->_instruction << _item->_file << e.what();
    }

    if (vfs) {
        const auto result
            = vfs->convertToPlaceholder(_tmpFile.fileName(), *_item, filename, Vfs::AllMetadata);
        if (!result) {
            done(SyncFileItem::NormalError, result.error(), ErrorCategory::GenericError);
            return false;
        }
    }
    return true;
}

void PropagateDownloadFile::applyReadOnlyOfDownload()
{
    const QString accountUser = propagator()->account()->davUser();
    if (_item->_locked == SyncFileItem::LockedItem
        && (_item->_lockOwnerType != SyncFileItem::UserLock
            || _item->_lockOwnerId != accountUser)) {
        qCDebug(lcPropagateDownload)
            << _tmpFile.fileName() << "file is locked: making it read only";
        FileSystem::setFileReadOnly(_tmpFile.fileName(), true);
    } else {
        _readOnlyWeakOfDownload = serverForbidsWriting(*_item);
        FileSystem::setFileReadOnlyWeak(_tmpFile.fileName(), *_readOnlyWeakOfDownload);
    }
}

// The file comes down under its own name although an earlier run kept it aside as a case-clash
// copy: the clash has ended, and the listing of another run finds the copy no longer needed.
void PropagateDownloadFile::askForARunAfterAnEndedCaseClash()
{
    const ConflictRecord record
        = propagator()->_journal->caseConflictRecordByBasePath(_item->_file);
    if (record.isValid()
        && QString::fromUtf8(record._path).contains(QStringLiteral("(case clash from")))
        propagator()->_anotherSyncNeeded = true;
}

bool PropagateDownloadFile::downloadIsConflict(const QString &filename) const
{
    return (_item->_instruction == TARVO_INSTRUCTION_CONFLICT
            && (QFileInfo(filename).isDir()
                || !FileSystem::fileEquals(filename, _tmpFile.fileName())))
        || _item->_instruction == TARVO_INSTRUCTION_CASE_CLASH_CONFLICT;
}

bool PropagateDownloadFile::setConflictAside(const QString &filename, bool *isConflict)
{
    if (_item->_instruction == TARVO_INSTRUCTION_CASE_CLASH_CONFLICT) {
        qCInfo(lcPropagateDownload) << "downloading case clashed file" << _item->_file;
        const auto caseClashConflictResult
            = propagator()->createCaseClashConflict(_item, _tmpFile.fileName());
        if (caseClashConflictResult) {
            done(SyncFileItem::SoftError, *caseClashConflictResult, ErrorCategory::GenericError);
        } else {
            done(SyncFileItem::FileNameClash,
                 tr("File %1 downloaded but it resulted in a local file name clash!")
                     .arg(QDir::toNativeSeparators(_item->_file)),
                 ErrorCategory::GenericError);
        }
        return false;
    }

    // A folder in the way keeps only what changed in it; without anything of that it simply
    // goes.
    const bool folderInTheWay = QFileInfo(filename).isDir();
    if (folderInTheWay && removeUnchangedContents(_item->_file)) {
        *isConflict = false;
    } else {
        // The user's version goes aside under a conflict name, whatever it holds by now.
        QString error;
        if (!propagator()->createConflict(_item, associatedComposite(), &error)) {
            done(SyncFileItem::SoftError, error, ErrorCategory::GenericError);
            return false;
        }
    }
    if (folderInTheWay && !propagator()->_journal->deleteFileRecord(_item->_file, true)) {
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(_item->_file),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

bool PropagateDownloadFile::previousFileUnchangedSinceDiscovery(const QString &filename)
{
    // What the user changed since discovery must not be overwritten.
    if (FileSystem::verifyFileUnchanged(filename, _item->_previousSize, _item->_previousModtime))
        return true;
    propagator()->_anotherSyncNeeded = true;
    done(SyncFileItem::SoftError, tr("File has changed since discovery"),
         ErrorCategory::GenericError);
    return false;
}

bool PropagateDownloadFile::moveDownloadIntoPlace(const QString &filename, bool previousFileExists)
{
    QString error;
    emit propagator()->touchedFile(filename);
    // Where no file was, none is replaced: one the user created meanwhile stays.
    const bool moved = previousFileExists
        ? FileSystem::uncheckedRenameReplace(_tmpFile.fileName(), filename, &error)
        : FileSystem::rename(_tmpFile.fileName(), filename, &error);
    if (moved)
        return true;

    qCWarning(lcPropagateDownload)
        << QStringLiteral("Rename failed: %1 => %2").arg(_tmpFile.fileName(), filename);
    // A locked file is tried again once it is free; anything else at once.
    if (FileSystem::isFileLocked(filename))
        emit propagator()->seenLockedFile(filename);
    else
        propagator()->_anotherSyncNeeded = true;
    done(SyncFileItem::SoftError, error, ErrorCategory::GenericError);
    return false;
}

void PropagateDownloadFile::restoreParentFolderPermissions()
{
    if (!_needParentFolderRestorePermissions)
        return;
    FileSystem::setFolderPermissions(_parentFolderPath, FileSystem::FolderPermissions::ReadWrite);
    emit propagator()->touchedFile(_parentFolderPath);
    _needParentFolderRestorePermissions = false;
}

bool PropagateDownloadFile::replaceSuffixPlaceholder(Vfs *vfs)
{
    // The placeholder of the file goes, and its pin state moves to the file.
    if (_item->_type == ItemTypeVirtualFileDownload) {
        const QString virtualFile = _item->_file + vfs->fileSuffix();
        const QString fn = propagator()->fullLocalPath(virtualFile);
        qCDebug(lcPropagateDownload) << "Download of previous virtual file finished" << fn;
        QFile::remove(fn);
        if (!propagator()->_journal->deleteFileRecord(virtualFile)) {
            qCWarning(lcPropagateDownload) << "could not delete file from local DB" << virtualFile;
            done(SyncFileItem::NormalError,
                 tr("Could not delete file record %1 from local DB").arg(virtualFile),
                 ErrorCategory::GenericError);
            return false;
        }

        const auto pin
            = propagator()->_journal->internalPinStates().rawForPath(virtualFile.toUtf8());
        if (pin && *pin != PinState::Inherited) {
            if (!vfs->setPinState(_item->_file, *pin))
                qCWarning(lcPropagateDownload) << "Could not set pin state of" << _item->_file;
            if (!vfs->setPinState(virtualFile, PinState::Inherited))
                qCWarning(lcPropagateDownload)
                    << "Could not set pin state of" << virtualFile << " to inherited";
        }
    }

    // A hydrated file is no longer online-only.
    const auto pin = vfs->pinState(_item->_file);
    if (pin && *pin == PinState::OnlineOnly) {
        if (!vfs->setPinState(_item->_file, PinState::Unspecified))
            qCWarning(lcPropagateDownload)
                << "Could not set pin state of" << _item->_file << "to unspecified";
    }
    return true;
}

void PropagateDownloadFile::updateMetadata(bool isConflict)
{
    const QString fn = propagator()->fullLocalPath(_item->_file);
    const auto result = propagator()->updateMetadata(*_item);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(_item->_file),
             ErrorCategory::GenericError);
        return;
    }

    // The download asked for of a placeholder made again waits for the next run.
    if (_downloadAskedOfNewPlaceholder) {
        SyncJournalFileRecord record;
        if (propagator()->_journal->getFileRecord(_item->_file, &record) && record.isValid()) {
            record._type = ItemTypeVirtualFileDownload;
            if (!propagator()->_journal->setFileRecord(record))
                qCWarning(lcPropagateDownload) << "Could not keep the download of" << _item->_file;
        }
    }

    propagator()->_journal->setDownloadInfo(_item->_file, SyncJournalDb::DownloadInfo());
    propagator()->commitJournalSoon(QStringLiteral("download file start2"));

    done(isConflict ? SyncFileItem::Conflict : SyncFileItem::Success, QString(),
         ErrorCategory::NoError);

    // An administrator's list of files to bring back, outside shares only.
    if (!_item->_remotePerm.hasPermission(RemotePermissions::Shared)
        && (_item->_file == QLatin1String(recallFileName)
            || _item->_file.endsWith(QLatin1Char('/') + QLatin1String(recallFileName)))) {
        handleRecallFile(fn, propagator()->localPath(), *propagator()->_journal);
    }

    const QString accountUser = propagator()->account()->davUser();
    const bool lockOwnedByCurrentUser = _item->_lockOwnerId == accountUser;
    const bool userLockOwnedByCurrentUser
        = _item->_lockOwnerType == SyncFileItem::UserLock && lockOwnedByCurrentUser;
    const bool tokenLockOwnedByCurrentUser
        = _item->_lockOwnerType == SyncFileItem::TokenLock && lockOwnedByCurrentUser;
    if (_item->_locked == SyncFileItem::LockedItem && !userLockOwnedByCurrentUser
        && !tokenLockOwnedByCurrentUser) {
        qCDebug(lcPropagateDownload) << fn << "file is locked: making it read only";
        FileSystem::setFileReadOnly(fn, true);
    } else {
        const bool readOnly = serverForbidsWriting(*_item);
        qCDebug(lcPropagateDownload)
            << fn << "file is not locked: making it" << (readOnly ? "read only" : "read write");
        // The download that was moved here got that already, and nothing since touched it.
        if (_readOnlyWeakOfDownload != readOnly
            || vfsModeOf(propagator()->syncOptions()) != Vfs::Off)
            FileSystem::setFileReadOnlyWeak(fn, readOnly);
    }

    const qint64 duration = _stopwatch.elapsed();
    if (isLikelyFinishedQuickly() && duration > slowSmallDownloadMsec) {
        qCWarning(lcPropagateDownload)
            << "WARNING: Unexpectedly slow connection, took" << duration << "msec for"
            << _item->_size - _resumeStart << "bytes for" << _item->_file;
    }
}

void PropagateDownloadFile::abort(PropagatorJob::AbortType abortType)
{
    if (_job && _job->reply())
        _job->reply()->abort();

    if (abortType == AbortType::Asynchronous)
        emit abortFinished();
}

} // namespace ZAV
