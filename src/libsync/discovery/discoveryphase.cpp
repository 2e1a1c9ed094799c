/*
 * Lists one directory at a time, on local disk or over WebDAV, for a sync discovery, and keeps the
 * state that discovery shares. Raw entries become LocalInfo or RemoteInfo records, and a remote
 * listing of an encrypted folder passes through its metadata, which swaps stored names for clear
 * ones, before it is handed over. Failures travel as signals or as an HttpError in place of the
 * list. DiscoveryPhase runs one root job at a time, then works through the queue of deleted
 * directories, holding their own items back until what lies below them is done. It also answers
 * selective-sync, rename and size-limit questions along the way.
 */
#include "discovery/discoveryphase.h"

#include "discovery/discovery.h"

#include "encryption/clientsideencryption.h"
#include "encryption/foldermetadata.h"
#include "encryption/getmetadataapijob.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "services/accountservices.h"
#include "services/clientstatusreportingcommon.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "checksums.h"
#include "config/configfile.h"
#include "encryption/encryptedfoldermetadatahandler.h"
#include "network/accessmanager.h"
#include "syncjournaldb.h"
#include "tarvo_vio_local.h"
#include "utility.h"
#include "vfs.h"
#include "webdavnamespaces.h"

#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace ZAV {

// The category starts at info level, so the qCDebug messages below stay silent unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcDiscovery, "brennicdrive.sync.discovery", QtInfoMsg)

namespace {

// Servers write WebDAV dates in the RFC 1123 form with the zone "GMT", which Qt 6.4's
// RFC 2822 reader does not take; its numeric form it does.
QDateTime dateFromServer(QString text)
{
    // For example, "10:00:00 GMT" becomes "10:00:00 +0000". Text that still does not parse gives
    // an invalid QDateTime, which callers have to expect.
    text.replace(QLatin1String("GMT"), QLatin1String("+0000"));
    return QDateTime::fromString(text, Qt::RFC2822Date);
}

bool isXmlContentType(const QString &contentType)
{
    // The charset is part of what is accepted: a bare "application/xml" does not match.
    static const QLatin1String accepted[] = {
        QLatin1String("application/xml; charset=utf-8"),
        QLatin1String("application/xml; charset=\"utf-8\""),
        QLatin1String("text/xml; charset=utf-8"),
        QLatin1String("text/xml; charset=\"utf-8\""),
    };
    // A substring test, so further parameters after the charset do no harm. It is case-sensitive:
    // "Text/XML; charset=utf-8" is turned down.
    return std::any_of(std::begin(accepted), std::end(accepted), [&](QLatin1String type) {
        return contentType.contains(type, Qt::CaseSensitive);
    });
}

} // namespace

// Writes just the fields whose property is in the map, so what the caller preset survives for the
// rest. The listing slot relies on this: it presets size to -1 and can still tell "no length sent"
// afterwards.
void propertyMapToRemoteInfo(const QMap<QString, QString> &map,
                             RemotePermissions::MountedPermissionAlgorithm algorithm,
                             RemoteInfo &result)
{
    // QMap iterates in ascending key order, whatever order the server used. The share-types branch
    // depends on that, so a container without sorted keys would break it.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString &property = it.key();
        const QString &value = it.value();

        if (property == QLatin1String("resourcetype")) {
            result.isDirectory = value.contains(QLatin1String("collection"));
        } else if (property == QLatin1String("getlastmodified")) {
            const QDateTime date = dateFromServer(value);
            // An unreadable date and one before 1970 both end as 0, so modtime is never negative
            // here.
            const qint64 seconds = date.isValid() ? date.toSecsSinceEpoch() : 0;
            result.modtime = seconds > 0 ? seconds : 0;
        } else if (property == QLatin1String("getcontentlength")) {
            bool ok = false;
            // Text that is no number, or a negative one, counts as 0. "1024" gives 1024, while
            // "-5" and "abc" give 0.
            const qint64 size = value.toLongLong(&ok);
            result.size = ok && size >= 0 ? size : 0;
        } else if (property == QLatin1String("getetag")) {
            result.etag = Utility::normalizeEtag(value.toUtf8());
        } else if (property == QLatin1String("id")) {
            result.fileId = value.toUtf8();
        } else if (property == QLatin1String("downloadURL")) {
            result.directDownloadUrl = value;
        } else if (property == QLatin1String("dDC")) {
            result.directDownloadCookies = value;
        } else if (property == QLatin1String("permissions")) {
            // The whole map goes along with the letters, so that the chosen algorithm can look at
            // other properties of the same entry.
            result.remotePerm = RemotePermissions::fromServerString(value, algorithm, map);
        } else if (property == QLatin1String("checksums")) {
            result.checksumHeader = findBestChecksum(value.toUtf8());
        } else if (property == QLatin1String("share-types") && !value.isEmpty()) {
            // Permissions sort before share types, so they are known here when sent.
            if (result.remotePerm.isNull()) {
                qCWarning(lcDiscovery) << "Server returned a share type, but no permissions?";
            } else {
                result.remotePerm.setPermission(RemotePermissions::Shared);
                result.sharedByMe = true;
            }
        } else if (property == QLatin1String("is-encrypted") && value == QLatin1String("1")) {
            result.isE2eEncrypted = true;
        } else if (property == QLatin1String("lock")) {
            // Any value other than "1", an empty one included, means unlocked. Without the
            // property the field keeps what it held before.
            result.locked = value == QLatin1String("1") ? SyncFileItem::LockStatus::LockedItem
                                                        : SyncFileItem::LockStatus::UnlockedItem;
        }

        // A second chain of its own: its keys are distinct from those above, so an entry handled
        // there matches nothing here.
        if (property == QLatin1String("lock-owner-displayname")) {
            result.lockOwnerDisplayName = value;
        } else if (property == QLatin1String("lock-owner")) {
            result.lockOwnerId = value;
        } else if (property == QLatin1String("lock-owner-type")) {
            // Parsed as unsigned and narrowed to 32 bits before the sign is applied, so
            // "4294967295" arrives as -1. Text that is not a number gives 0.
            result.lockOwnerType = static_cast<qint32>(static_cast<quint32>(value.toULongLong()));
        } else if (property == QLatin1String("lock-owner-editor")) {
            result.lockEditorApp = value;
        } else if (property == QLatin1String("lock-time")) {
            result.lockTime = static_cast<qint64>(value.toULongLong());
        } else if (property == QLatin1String("lock-timeout")) {
            result.lockTimeout = static_cast<qint64>(value.toULongLong());
        } else if (property == QLatin1String("lock-token")) {
            result.lockToken = value;
        } else if (property == QLatin1String("metadata-files-live-photo")) {
            // The property's presence is what marks a live photo, even if its value is empty.
            result.livePhotoFile = value;
            result.isLivePhoto = true;
        }
    }

    // Read in 64 bits: a folder of more than 2 GiB is common, and 0 would pass it off as
    // empty to the checks that compare folder sizes.
    if (result.isDirectory && map.contains(QStringLiteral("size"))) {
        // Done after the loop, where isDirectory is settled whatever the order of the keys. A
        // "size" sent for a plain file is left unused.
        bool ok = false;
        const qint64 size = map.value(QStringLiteral("size")).toLongLong(&ok);
        result.sizeOfFolder = ok ? size : 0;
    }
}

// ---------------------------------------------------------------------------------------

DiscoverySingleLocalDirectoryJob::DiscoverySingleLocalDirectoryJob(const AccountPtr &account,
                                                                   const QString &localPath,
                                                                   const QSharedPointer<Vfs> &vfs,
                                                                   const QString &relativePath)
    : _localPath(localPath)
    , _relativePath(relativePath)
    , _vfs(vfs)
{
    Q_UNUSED(account)
    qRegisterMetaType<QVector<LocalInfo>>("QVector<ZAV::LocalInfo>");
    // The results are emitted from a pool thread. Queued delivery to a receiver on another thread
    // copies the arguments through the meta-type system, which has to know these types by then.
    qRegisterMetaType<SyncFileItemPtr>();
    while (_relativePath.endsWith(QLatin1Char('/')))
        _relativePath.chop(1);
}

// Listing comes first because list() reads through the backend, which is moved out of this job
// afterwards.
void DiscoverySingleLocalDirectoryJob::run()
{
    list();
    // Should this job hold the backend's last reference, the backend goes on its own
    // thread and not on this worker, where the pool deletes the job.
    if (_vfs) {
        // The raw pointer is taken before the capture moves _vfs out; afterwards _vfs is empty and
        // could no longer name the receiver. The queued call does nothing itself: destroying its
        // capture on the receiver's thread is the point.
        Vfs *vfs = _vfs.data();
        QMetaObject::invokeMethod(
            vfs, [keep = std::move(_vfs)] {}, Qt::QueuedConnection);
    }
}

// Ends with exactly one of finished, finishedNonFatalError and finishedFatalError. Undecodable
// names are reported while reading and do not stop the listing.
void DiscoverySingleLocalDirectoryJob::list()
{
    // Works on a copy with one trailing slash removed, which is also the form shown in the error
    // messages.
    QString localPath = _localPath;
    if (localPath.endsWith(QLatin1Char('/')))
        localPath.chop(1);

    tarvo_vio_handle_t *dh = tarvo_vio_local_opendir(localPath);
    if (!dh) {
        // errno is passed on at once, as a later library call could overwrite it.
        reportOpenError(localPath, errno);
        return;
    }

    QVector<LocalInfo> results;
    for (;;) {
        // A null entry means either the end of the directory or a failure, and errno alone tells
        // them apart. It is reset before each read because the work on the previous entry may have
        // left a value behind.
        errno = 0;
        const auto dirent = tarvo_vio_local_readdir(dh, _vfs.data());
        if (!dirent)
            break;
        if (dirent->type == ItemTypeSkip)
            continue;

        // One decoder per entry, so a broken name cannot spill into the next. It keeps a
        // leading byte-order mark, which is part of the name, and reports a sequence cut
        // off at the end as an error.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringConverter::Flag::Stateless
                                   | QStringConverter::Flag::ConvertInitialBom);
        const QString name = decoder.decode(dirent->path);
        // The decoder has to be asked after decoding. The name then holds replacement characters
        // for the broken bytes, good enough to show but not to find the file again.
        if (decoder.hasError()) {
            reportUndecodableName(name);
            continue;
        }
        results.push_back(localInfoOf(name, *dirent));
    }

    if (errno != 0) {
        // Saved before closing the handle, since closing may change errno. The entries read so far
        // are dropped: a partial list passed to finished() would look like a complete one.
        const int error = errno;
        tarvo_vio_local_closedir(dh);
        qCWarning(lcDiscovery) << "readdir failed for file in " << localPath
                               << " - errno: " << error;
        emit finishedFatalError(tr("Error while reading directory %1").arg(localPath));
        return;
    }

    errno = 0;
    // Every entry has been read by now, so a failure to close is logged and the list is still
    // delivered.
    if (tarvo_vio_local_closedir(dh) != 0 || errno != 0) {
        qCWarning(lcDiscovery) << "closedir failed for file in " << localPath
                               << " - errno: " << errno;
    }

    emit finished(results);
}

void DiscoverySingleLocalDirectoryJob::reportOpenError(const QString &localPath, int error)
{
    qCInfo(lcDiscovery) << "Error while opening directory" << localPath << error;
    // Missing permission is the one failure reported as non-fatal; a directory that is gone, or
    // any other error, goes out as fatal.
    if (error == EACCES) {
        emit finishedNonFatalError(tr("Directory not accessible on client, permission denied"));
    } else if (error == ENOENT) {
        emit finishedFatalError(tr("Directory not found: %1").arg(localPath));
    } else {
        emit finishedFatalError(tr("Error while opening directory %1").arg(localPath));
    }
}

// An entry whose name is not valid UTF-8 is reported as an ignored item instead of listed.
void DiscoverySingleLocalDirectoryJob::reportUndecodableName(const QString &name)
{
    // Goes out besides the item itself, so the receiver learns that this directory holds something
    // that was left out.
    emit childIgnored(true);
    auto item = SyncFileItemPtr::create();
    // A path below the sync root, as every other item carries.
    item->_file = _relativePath.isEmpty() ? name : _relativePath + QLatin1Char('/') + name;
    item->_instruction = TARVO_INSTRUCTION_IGNORE;
    item->_status = SyncFileItem::NormalError;
    item->_errorString = tr("Filename encoding is not valid");
    emit itemDiscovered(item);
}

LocalInfo DiscoverySingleLocalDirectoryJob::localInfoOf(const QString &name,
                                                        const tarvo_file_stat_s &dirent)
{
    // Copies the entry into a record that owns its data, as the results outlive the directory
    // handle. A placeholder waiting for its download still counts as a virtual file.
    LocalInfo info;
    info.name = name;
    info.modtime = dirent.modtime;
    info.size = dirent.size;
    info.inode = dirent.inode;
    info.type = dirent.type;
    info.isDirectory = dirent.type == ItemTypeDirectory;
    info.isHidden = dirent.isHidden;
    info.isVirtualFile
        = dirent.type == ItemTypeVirtualFile || dirent.type == ItemTypeVirtualFileDownload;
    info.isSymLink = dirent.type == ItemTypeSoftLink;
    info.isMetadataMissing = dirent.isNotPlaceholder;
    info.isPermissionsInvalid = dirent.isPermissionsInvalid;
    return info;
}

// ---------------------------------------------------------------------------------------

DiscoverySingleDirectoryJob::DiscoverySingleDirectoryJob(
    const AccountPtr &account, const QString &path, const QString &remoteRootFolderPath,
    const QSet<QString> &topLevelE2eeFolderPaths, QObject *parent)
    : QObject(parent)
    , _subPath(remoteRootFolderPath + path)
    , _remoteRootFolderPath(remoteRootFolderPath)
    , _account(account)
    , _topLevelE2eeFolderPaths(topLevelE2eeFolderPaths)
{ }

// Has to be called before start() for encrypted folders: the journal is what the metadata is
// matched against, and where its counter and the synchronized entries left out of it are looked
// up.
void DiscoverySingleDirectoryJob::setJournal(SyncJournalDb *journal)
{
    _journal = journal;
}

// For messages to the user: the clear path if one was set, otherwise the path the server knows,
// whose parts may be stored names.
QString DiscoverySingleDirectoryJob::displayPath() const
{
    return _clearPath.isEmpty() ? _subPath : _clearPath;
}

// Requests the listing and returns at once. The entries arrive one by one in
// directoryListingIteratedSlot, and one of the two finishing slots then decides how the job ends.
void DiscoverySingleDirectoryJob::start()
{
    using WebDav::hxProperty;
    using WebDav::tlProperty;

    auto *lsColJob = new LsColJob(_account, _subPath);

    // What is requested here has to match the names read in propertyMapToRemoteInfo and
    // directoryListingIteratedSlot; a property missing from this list silently leaves its field at
    // the default.
    QList<QByteArray> props{
        "resourcetype",
        "getlastmodified",
        "getcontentlength",
        "getetag",
        tlProperty("size"),
        tlProperty("id"),
        tlProperty("fileid"),
        tlProperty("downloadURL"),
        tlProperty("dDC"),
        tlProperty("permissions"),
        tlProperty("checksums"),
        hxProperty("is-encrypted"),
        hxProperty("metadata-files-live-photo"),
    };
    if (_isRootFolder)
        props << tlProperty("data-fingerprint");
    if (_account->serverVersionInt() > 0x9FFFF)
        props << tlProperty("share-types");
    // The lock properties are requested as a group, and just from servers that offer file locking.
    // Elsewhere the lock fields keep their defaults.
    if (_account->capabilities().filesLockAvailable()) {
        props << hxProperty("lock") << hxProperty("lock-owner-displayname")
              << hxProperty("lock-owner") << hxProperty("lock-owner-type")
              << hxProperty("lock-owner-editor") << hxProperty("lock-time")
              << hxProperty("lock-timeout") << hxProperty("lock-token");
    }
    props << hxProperty("is-mount-root");
    lsColJob->setProperties(props);

    connect(lsColJob, &LsColJob::directoryListingIterated, this,
            &DiscoverySingleDirectoryJob::directoryListingIteratedSlot);
    connect(lsColJob, &LsColJob::finishedWithError, this,
            &DiscoverySingleDirectoryJob::lsJobFinishedWithErrorSlot);
    connect(lsColJob, &LsColJob::finishedWithoutError, this,
            &DiscoverySingleDirectoryJob::lsJobFinishedWithoutErrorSlot);
    lsColJob->start();

    _lsColJob = lsColJob;
}

// Acts on the listing request alone, and does nothing before that has a reply. A metadata request
// already under way is not touched.
void DiscoverySingleDirectoryJob::abort()
{
    if (_lsColJob && _lsColJob->reply())
        _lsColJob->reply()->abort();
}

// The folder's own permissions and those of its children are read with the same algorithm, so that
// the two can be compared.
RemotePermissions::MountedPermissionAlgorithm
DiscoverySingleDirectoryJob::mountedPermissionAlgorithm() const
{
    return _account->serverHasMountRootProperty() ? RemotePermissions::DeriveInsideMount
                                                  : RemotePermissions::KeepServerLetters;
}

// Called once per entry of the reply. The listed folder's own entry fills the folder fields, a
// direct child is appended to _results, and anything else is dropped with a warning.
void DiscoverySingleDirectoryJob::directoryListingIteratedSlot(
    const QString &path, const QMap<QString, QString> &properties)
{
    // The folder's own entry is the one whose path is the listed one, wherever the server
    // puts it: taking the first entry for it would read a child as the folder, and the
    // child would then be missing from the listing, as if deleted on the server.
    const QString listedPath = _lsColJob ? _lsColJob->listedPath() : QString();
    const auto etag = properties.constFind(QStringLiteral("getetag"));

    if (path == listedPath) {
        // The first entry for the folder wins; a second must not overwrite the fields or send the
        // permissions again.
        if (_folderEntrySeen) {
            qCWarning(lcDiscovery)
                << "The listing of" << _subPath << "holds the folder itself twice";
            return;
        }
        _folderEntrySeen = true;
        _folderHasIdOrPermissions = properties.contains(QStringLiteral("id"))
            || properties.contains(QStringLiteral("permissions"));
        const auto permissions = properties.constFind(QStringLiteral("permissions"));
        if (permissions != properties.constEnd()) {
            emit firstDirectoryPermissions(RemotePermissions::fromServerString(
                *permissions, mountedPermissionAlgorithm(), properties));
        }
        const auto fingerprint = properties.constFind(QStringLiteral("data-fingerprint"));
        if (fingerprint != properties.constEnd()) {
            _dataFingerprint = fingerprint->toUtf8();
            // An empty fingerprint that was sent must stay distinguishable from none at all, which
            // leaves the field empty. Hence the marker text.
            if (_dataFingerprint.isEmpty())
                _dataFingerprint = "[empty]";
        }
        const auto fileId = properties.constFind(QStringLiteral("fileid"));
        if (fileId != properties.constEnd())
            _folderNumericFileId = fileId->toUtf8();
        // This is the folder's own flag and decides later whether metadata is fetched. A child's
        // flag goes into its RemoteInfo instead.
        if (properties.value(QStringLiteral("is-encrypted")) == QLatin1String("1"))
            _encryptionStatus = EncryptionStatusEnums::ItemEncryptionStatus::Encrypted;
        if (etag != properties.constEnd())
            _folderEtag = parseEtag(etag->toUtf8().constData());
        return;
    }

    // With "/dav/Docs" listed, "/dav/Docs/a.txt" splits into "/dav/Docs" and "a.txt" and is
    // accepted. "/dav/Docs/sub/a.txt" leaves "/dav/Docs/sub" before its last slash and is
    // rejected.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || QStringView(path).left(slash) != listedPath) {
        // Only the folder's own children belong to it; anything deeper would be taken for
        // a child of that name.
        qCWarning(lcDiscovery) << "Ignoring" << path << "in the listing of" << listedPath
                               << ": not a direct child";
        return;
    }

    RemoteInfo result;
    result.name = path.mid(slash + 1);
    // A file for which the server sends no length keeps -1, while an unreadable length becomes 0.
    // Directories are set to 0 below whatever was sent.
    result.size = -1;
    propertyMapToRemoteInfo(properties, mountedPermissionAlgorithm(), result);
    if (result.isDirectory)
        result.size = 0;
    _results.push_back(result);

    // Without an ETag of its own, the folder's comes from its first child that has one.
    if (_firstChildEtag.isEmpty() && etag != properties.constEnd())
        _firstChildEtag = parseEtag(etag->toUtf8().constData());
}

// To be called after the whole listing is in, since the fallback depends on the children seen. The
// time is that of the server's response and is invalid if the listing job is gone.
void DiscoverySingleDirectoryJob::emitEtag()
{
    const QDateTime time = _lsColJob
        ? dateFromServer(QString::fromUtf8(_lsColJob->responseTimestamp()))
        : QDateTime();
    emit etag(_folderEtag.isEmpty() ? _firstChildEtag : _folderEtag, time);
}

// A reply that parsed may still be unusable, so the folder's own entry is demanded first. After
// that an encrypted folder takes the detour through its metadata, and any other finishes with the
// entries as listed.
void DiscoverySingleDirectoryJob::lsJobFinishedWithoutErrorSlot()
{
    if (!_folderEntrySeen) {
        // Children without their folder are no listing to act on: taken as it stands, the
        // folder's permissions would be unknown and a child missing would be deleted.
        if (_results.isEmpty()) {
            finishWith(HttpError{0, tr("Server error: PROPFIND reply is not XML formatted!")});
        } else {
            qCWarning(lcDiscovery) << "The listing of" << _subPath << "lacks the folder itself";
            finishWith(
                HttpError{0,
                          tr("The server's listing of \"%1\" does not hold the folder itself.")
                              .arg(displayPath())});
        }
        return;
    }

    // A receiver of the etag signal may delete this job, so no member may be touched after the
    // emit without asking this pointer.
    QPointer<DiscoverySingleDirectoryJob> self(this);
    if (_encryptionStatus != EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted
        && _account->capabilities().clientSideEncryptionAvailable()) {
        emitEtag();
        if (self)
            fetchE2eMetadata();
        return;
    }

    // Also an encrypted folder on a server without end-to-end encryption: its entries keep
    // the names the server stores.
    emitEtag();
    if (self)
        finishWith(_results);
}

void DiscoverySingleDirectoryJob::lsJobFinishedWithErrorSlot(QNetworkReply *reply)
{
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const int httpCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The default text, replaced below if the transfer itself succeeded and the answer was the
    // trouble.
    QString msg = replyErrorText(*reply);
    qCWarning(lcDiscovery) << "LSCOL job error" << reply->errorString() << httpCode
                           << reply->error();

    if (reply->error() == QNetworkReply::NoError) {
        // The request went through, so the reply's own text says nothing; the listing job
        // knows what was wrong with the answer.
        const bool redirect = httpCode >= 300 && httpCode < 400;
        // A redirect is not expected to carry XML. A 302 with an HTML body therefore reports the
        // listing job's own error, while a 200 with the same body reports a reply that is not XML.
        if (!redirect && !isXmlContentType(contentType))
            msg = tr("Server error: PROPFIND reply is not XML formatted!");
        else if (_lsColJob)
            msg = _lsColJob->errorString();
    }

    // The server refused access, which may be due to terms not yet accepted. The account is told
    // first, and as its listeners may delete this job, the pointer is checked before finishing.
    if (reply->error() == QNetworkReply::ContentAccessDenied) {
        QPointer<DiscoverySingleDirectoryJob> self(this);
        emit _account->termsOfServiceNeedToBeChecked();
        if (!self)
            return;
    }

    finishWith(HttpError{httpCode, msg});
}

// Asks for the metadata by the numeric file id taken from the folder's own entry, so it can run
// only after the listing. The request ends in metadataReceived or metadataError, and both finish
// the job sooner or later.
void DiscoverySingleDirectoryJob::fetchE2eMetadata()
{
    // Without the account's own key no metadata opens: the folder is skipped with the reason,
    // rather than its stored names taken for files and its clear local names for deletions.
    if (!_account->e2e() || _account->e2e()->privateKey().isEmpty()) {
        qCWarning(lcDiscovery) << "End-to-end encrypted folder" << _subPath
                               << "skipped: the account has no end-to-end encryption keys";
        finishWith(HttpError{encryptionKeysMissingCode,
                             tr("The end-to-end encrypted folder \"%1\" cannot be synchronized: "
                                "the end-to-end encryption keys of this account are not set up")
                                 .arg(displayPath())});
        return;
    }

    auto *metadataJob = new GetMetadataApiJob(_account, _folderNumericFileId, this);
    connect(metadataJob, &GetMetadataApiJob::jsonReceived, this,
            &DiscoverySingleDirectoryJob::metadataReceived);
    connect(metadataJob, &GetMetadataApiJob::error, this,
            &DiscoverySingleDirectoryJob::metadataError);
    metadataJob->start();
}

void DiscoverySingleDirectoryJob::metadataReceived(const QJsonDocument &json, int statusCode)
{
    Q_UNUSED(statusCode)
    qCDebug(lcDiscovery) << "Metadata received, applying it to the result list";

    // The signature is not among the signal's arguments and has to be read from the sending job.
    // sender() is valid only while a signal is being delivered, so this slot cannot be called
    // directly.
    const auto *job = qobject_cast<GetMetadataApiJob *>(sender());
    if (!job) {
        qCDebug(lcDiscovery) << "metadataReceived must be called from GetMetadataApiJob's signal";
        finishWith(HttpError{0, tr("Encrypted metadata setup error!")});
        return;
    }

    // Finds the encrypted folder at the top of this one. With "/Secret" in the set, "/Secret/a"
    // yields "/Secret", and "/Secret" itself yields "/". The slash added to the prefix keeps
    // "/Secret2" from counting as below it. Without a match the value stays "/".
    QString topLevelFolderPath = QStringLiteral("/");
    for (const QString &topLevelPath : std::as_const(_topLevelE2eeFolderPaths)) {
        if (_subPath == topLevelPath) {
            topLevelFolderPath = QStringLiteral("/");
            break;
        }
        if (_subPath.startsWith(topLevelPath + QLatin1Char('/'))) {
            topLevelFolderPath = topLevelPath;
            break;
        }
    }

    // Only a server of version 2.0 or later signs its metadata; an older one sends none.
    if (job->signature().isEmpty()
        && _account->capabilities().clientSideEncryptionVersion() >= 2.0) {
        qCDebug(lcDiscovery) << "Initial signature is empty.";
        // There may be no services for the account, in which case the report is skipped; the job
        // fails with the error either way.
        if (const AccountServices *services = AccountServices::of(_account.data()))
            services->reportClientStatus(ClientStatusReportingStatus::EndToEndEncryptionError);
        finishWith(HttpError{
            0, tr("Encrypted metadata setup error: initial signature from server is empty.")});
        return;
    }

    // Held in a member because the setup reports back through a signal, after this slot has
    // returned. The connection is made after construction, so setupComplete must not be emitted
    // from within the constructor.
    _metadata = QSharedPointer<FolderMetadata>::create(
        _account, _remoteRootFolderPath, json.toJson(QJsonDocument::Compact),
        RootEncryptedFolderInfo(Utility::fullRemotePathToRemoteSyncRootRelative(
                                    topLevelFolderPath, _remoteRootFolderPath),
                                {}, {}, {}, 0),
        job->signature(), nullptr, _journal.data());
    connect(_metadata.data(), &FolderMetadata::setupComplete, this,
            &DiscoverySingleDirectoryJob::metadataSetUp);
}

// Runs the checks in a fixed order: validity, then whether the document belongs to this folder,
// then the change of names. Each failed check finishes the job with its reason and leaves _results
// unused.
void DiscoverySingleDirectoryJob::metadataSetUp()
{
    // Moved into a local, so the document stays alive to the end of this slot even if finishing
    // deletes the job.
    const QSharedPointer<FolderMetadata> metadata = std::exchange(_metadata, {});
    if (!metadata || !metadata->isValid()) {
        // Why the document was refused is the user's to know: a hostile server and a broken
        // client call for different answers.
        QString message = tr("Encrypted metadata setup error!");
        if (metadata && !metadata->setupError().isEmpty())
            message += QLatin1Char(' ') + metadata->setupError();
        finishWith(HttpError{0, message});
        return;
    }
    // Must come before resultsUnderClearNames: the match needs the stored names in _results, and
    // those entries are moved out by the renaming.
    const QString refusal = metadataRefusal(*metadata);
    if (!refusal.isEmpty()) {
        finishWith(HttpError{0, refusal});
        return;
    }

    // These fields are set before finishWith, so that whoever receives finished() can already read
    // them from the job.
    _isFileDropDetected = metadata->isFileDropPresent();
    _encryptedMetadataNeedUpdate = metadata->encryptedMetadataNeedUpdate();
    _serverEncryptionStatus = EncryptionStatusEnums::encryptionStatusFromApiVersion(
        _account->capabilities().clientSideEncryptionVersion());
    // Replaces the plain "encrypted" noted from the listing with the status the metadata itself
    // states.
    _encryptionStatus = metadata->existingMetadataEncryptionStatus();
    _results = resultsUnderClearNames(*metadata);
    finishWith(_results);
}

// Returns the reason for refusing the document, or an empty string if it is accepted. Stored names
// with their file ids are compared with what the journal knows of this folder.
QString DiscoverySingleDirectoryJob::metadataRefusal(const FolderMetadata &metadata)
{
    QHash<QString, QByteArray> listedEntries;
    for (const RemoteInfo &result : std::as_const(_results))
        listedEntries.insert(result.name, result.fileId);
    switch (
        matchMetadataToListedFolder(_journal.data(), folderPathInSync(), listedEntries, metadata)) {
    case MetadataFolderMatch::Own:
        break;
    case MetadataFolderMatch::MissesSynchronizedEntries:
        return tr("The metadata the server handed out for the end-to-end encrypted folder \"%1\" "
                  "names none of its synchronized entries")
            .arg(displayPath());
    case MetadataFolderMatch::NamesCopiedEntries:
        return tr("The metadata the server handed out for the end-to-end encrypted folder \"%1\" "
                  "names copies of another folder's entries")
            .arg(displayPath());
    }
    // Checked last: the counter of a document taken is kept.
    if (!metadataCounterAccepted(_journal.data(), _folderNumericFileId, metadata)) {
        return tr("The server handed out older metadata of the end-to-end encrypted folder \"%1\" "
                  "than before")
            .arg(displayPath());
    }
    return {};
}

// Builds the list the receiver sees, with clear names in place of stored ones. An entry the
// metadata does not name survives only if the journal has it as synchronized; the others are left
// out with a warning.
QVector<RemoteInfo>
DiscoverySingleDirectoryJob::resultsUnderClearNames(const FolderMetadata &metadata)
{
    const auto files = metadata.files();
    QStringList listedNames;
    // Collected before the loop below, which moves entries out of _results.
    for (const RemoteInfo &result : std::as_const(_results))
        listedNames.append(result.name);
    const QHash<QString, QString> leftOut
        = synchronizedEntriesLeftOut(_journal.data(), folderPathInSync(), listedNames, metadata);
    const QString serverPathNoSlash = _subPath.mid(1);
    // The stored path is built before the name is overwritten, as it needs the old one. In
    // "/remote/Secret", the entry "abc1" with the clear name "plan.txt" gets the stored path
    // "remote/Secret/abc1", without a leading slash, and the name "plan.txt".
    const auto takeUnder = [&serverPathNoSlash](RemoteInfo &result, const QString &clearName) {
        result.isE2eEncrypted = true;
        result.e2eMangledName = serverPathNoSlash + QLatin1Char('/') + result.name;
        result.name = clearName;
    };
    QVector<RemoteInfo> results;
    results.reserve(_results.size());
    for (RemoteInfo &result : _results) {
        const auto found = std::find_if(files.cbegin(), files.cend(), [&result](const auto &file) {
            return file.encryptedName == result.name;
        });
        if (found == files.cend()) {
            // The journal keeps it as synchronized here: not a deletion while the server has
            // it, whoever left it out of the metadata.
            const auto kept = leftOut.constFind(result.name);
            if (kept != leftOut.constEnd()) {
                qCWarning(lcDiscovery)
                    << "The metadata of" << _subPath << "does not name" << result.name
                    << ", synchronized here as" << *kept << ": kept as it was";
                takeUnder(result, *kept);
                results.append(std::move(result));
                continue;
            }
            // Otherwise (what a change rolled back on the server left) it has no clear name and
            // no key: nobody can read it, and it is left alone.
            qCWarning(lcDiscovery) << "The metadata of" << _subPath << "does not name"
                                   << result.name << ": left alone";
            continue;
        }
        // The clear name becomes a local name: one that would leave this folder is no name.
        if (!isUsableClearName(found->plainName)) {
            qCWarning(lcDiscovery) << "Ignoring" << result.name << "in" << _subPath
                                   << ": its clear name is not a plain file name";
            continue;
        }
        // Has to be read before takeUnder, which sets isE2eEncrypted on every entry. It notes a
        // subfolder that the server does not flag although its parent is encrypted.
        result.isE2eFlagMissing = result.isDirectory && !result.isE2eEncrypted;
        takeUnder(result, found->plainName);
        results.append(std::move(result));
    }
    return results;
}

// The path relative to the synced remote folder, as the journal lookups take it. With the root
// "/remote/", "/remote/Secret" becomes "Secret".
QString DiscoverySingleDirectoryJob::folderPathInSync() const
{
    return _subPath.mid(_remoteRootFolderPath.size());
}

void DiscoverySingleDirectoryJob::metadataError(const QByteArray &fileId, int httpReturnCode)
{
    qCWarning(lcDiscovery) << "E2EE Metadata job error. Trying to proceed without it." << fileId
                           << httpReturnCode;
    // Nothing to map in an empty folder. Otherwise the stored names would be taken for new
    // files and the clear local ones for deletions: the folder counts as not listed.
    if (_results.isEmpty()) {
        // An empty folder finishes as a success, with its status still the one noted from the
        // listing.
        finishWith(_results);
        return;
    }
    // A folder the server marks encrypted without metadata is what a folder encryption that
    // stopped half-way leaves.
    finishWith(HttpError{httpReturnCode,
                         httpReturnCode == 404
                             ? tr("The end-to-end encrypted folder \"%1\" has no metadata on the "
                                  "server: its entries cannot be read")
                                   .arg(displayPath())
                             : tr("The metadata of the end-to-end encrypted folder \"%1\" could "
                                  "not be read")
                                   .arg(displayPath())});
}

bool DiscoverySingleDirectoryJob::isUsableClearName(const QString &name)
{
    return FolderMetadata::isUsableClearName(name);
}

// The common end of the job, for results and errors alike, to be reached once. Deletion is
// deferred because this often runs inside a slot called by a child or by the listing job, which
// are still on the call stack.
void DiscoverySingleDirectoryJob::finishWith(const HttpResult<QVector<RemoteInfo>> &result)
{
    // The receiver may delete this job together with its parent.
    QPointer<DiscoverySingleDirectoryJob> self(this);
    emit finished(result);
    if (self)
        deleteLater();
}

// ---------------------------------------------------------------------------------------

QString adjustRenamedPath(const QMap<QString, QString> &renamedDirectories, const QString &original)
{
    // Tries the parents of the path from the deepest up, so the most specific rename wins. With
    // "A" renamed to "B" and "A/x" to "C", "A/x/f" becomes "C/f" and "A/y" becomes "B/y". The full
    // path itself is not looked up, just the directories above it.
    qsizetype slashPos = original.size();
    // Stopping at 0 leaves a leading slash alone. It also keeps the next start position from
    // becoming -1, which lastIndexOf takes as the end of the string and which would make the loop
    // start over.
    while ((slashPos = original.lastIndexOf(QLatin1Char('/'), slashPos - 1)) > 0) {
        const auto it = renamedDirectories.constFind(original.left(slashPos));
        if (it != renamedDirectories.constEnd())
            return *it + original.mid(slashPos);
    }
    return original;
}

// ---------------------------------------------------------------------------------------

DiscoveryPhase::ActiveJobSlot::ActiveJobSlot(DiscoveryPhase *phase)
    : _phase(phase)
    , _held(phase != nullptr)
{
    // Counts one running listing for as long as this object holds the unit. An object made with a
    // null phase holds nothing and counts nothing.
    if (phase)
        ++phase->currentlyActiveJobs;
}

// The unit changes hands without touching the counter. Clearing the other's flag is what keeps its
// destructor from giving the same unit back again.
DiscoveryPhase::ActiveJobSlot::ActiveJobSlot(ActiveJobSlot &&other) noexcept
    : _phase(std::move(other._phase))
    , _held(std::exchange(other._held, false))
{ }

DiscoveryPhase::ActiveJobSlot &
DiscoveryPhase::ActiveJobSlot::operator=(ActiveJobSlot &&other) noexcept
{
    // Moving an object onto itself must not give its unit back. Otherwise the unit held so far is
    // returned first, as it would be lost once the fields are overwritten.
    if (this != &other) {
        giveBack(true);
        _phase = std::move(other._phase);
        _held = std::exchange(other._held, false);
    }
    return *this;
}

DiscoveryPhase::ActiveJobSlot::~ActiveJobSlot()
{
    giveBack(true);
}

// For a listing that ended in the regular way: the unit is returned, and starting further jobs is
// left to the caller. The destructor then finds nothing held.
void DiscoveryPhase::ActiveJobSlot::release()
{
    giveBack(false);
}

void DiscoveryPhase::ActiveJobSlot::giveBack(bool scheduleJobs)
{
    if (!_held)
        return;
    // Cleared first, so that a further call has no effect and the counter goes down once per unit.
    // If the phase is already gone there is no counter left to correct.
    _held = false;
    if (!_phase)
        return;
    --_phase->currentlyActiveJobs;
    // A listing given up on reports nothing that would start further jobs; let the
    // phase use the unit on the next turn of the event loop.
    if (scheduleJobs)
        QTimer::singleShot(0, _phase.data(), &DiscoveryPhase::scheduleDirectoryJobs);
}

DiscoveryPhase::DiscoveryPhase() = default;

DiscoveryPhase::~DiscoveryPhase() = default;

// A missing backend counts as off, so callers need not test the pointer themselves.
bool DiscoveryPhase::isVfsOff() const
{
    return !syncOptions._vfs || syncOptions._vfs->mode() == Vfs::Off;
}

// Called when a path thought deleted turns up again, for instance as the source of a rename. It
// withdraws both an item already reported and a directory still queued. The result tells whether
// either was found, together with its etag; if both exist, the queued directory's etag is
// returned.
std::pair<bool, QByteArray> DiscoveryPhase::findAndCancelDeletedJob(const QString &sourcePath)
{
    bool result = false;
    QByteArray oldEtag;

    const auto it = deletedItems.find(sourcePath);
    if (it != deletedItems.end()) {
        // A reference of its own, since the map entry is removed further down while the item is
        // still needed.
        const SyncFileItemPtr item = *it;
        const SyncInstructions instruction = item->_instruction;
        const ItemType type = item->_type;
        const bool isRestoration = item->_isRestoration;
        if (instruction == TARVO_INSTRUCTION_IGNORE && type == ItemTypeVirtualFile) {
            // An ignored placeholder stays ignored.
        } else {
            // Besides a removal, a virtual file to be created anew and a restoration may be
            // cancelled. Anything else means the bookkeeping is inconsistent, and it is reported
            // as fatal.
            const bool isRemove = instruction == TARVO_INSTRUCTION_REMOVE;
            const bool isNewVirtualFile
                = type == ItemTypeVirtualFile && instruction == TARVO_INSTRUCTION_NEW;
            const bool isNewRestoration = isRestoration && instruction == TARVO_INSTRUCTION_NEW;
            if (!isRemove && !isNewVirtualFile && !isNewRestoration) {
                qCWarning(lcDiscovery) << "ENFORCE(FAILING)" << sourcePath;
                qCWarning(lcDiscovery) << "instruction == TARVO_INSTRUCTION_REMOVE" << isRemove;
                qCWarning(lcDiscovery) << "((*it)->_type == ItemTypeVirtualFile && instruction == "
                                          "TARVO_INSTRUCTION_NEW)"
                                       << isNewVirtualFile;
                qCWarning(lcDiscovery)
                    << "((*it)->_isRestoration && instruction == TARVO_INSTRUCTION_NEW))"
                    << isNewRestoration;
                qCWarning(lcDiscovery) << "instruction" << instruction;
                qCWarning(lcDiscovery) << "(*it)->_type" << type;
                qCWarning(lcDiscovery) << "(*it)->_isRestoration " << isRestoration;
                emit addErrorToGui(SyncFileItem::FatalError,
                                   tr("Error while canceling deletion of a file"), sourcePath,
                                   ErrorCategory::GenericError);
                emit fatalError(tr("Error while canceling deletion of %1").arg(sourcePath),
                                ErrorCategory::GenericError);
            }
            // Whoever else holds this item sees the change, so a removal that was already passed
            // on turns into no action.
            item->_instruction = TARVO_INSTRUCTION_NONE;
        }
        oldEtag = item->_etag;
        deletedItems.remove(sourcePath);
        result = true;
    }

    if (const auto queuedEtag = takeQueuedDeletedDirectory(sourcePath)) {
        oldEtag = *queuedEtag;
        result = true;
    }

    return {result, oldEtag};
}

bool DiscoveryPhase::hasRenameEntry(const QString &path) const
{
    return localRenames.contains(path) || remoteRenames.contains(path);
}

// Changes coming down from the server are looked up among the remote renames, any other direction
// among the local ones.
QString DiscoveryPhase::adjustRenamedPath(const QString &path,
                                          SyncFileItem::Direction direction) const
{
    return ZAV::adjustRenamedPath(direction == SyncFileItem::Down ? remoteRenames : localRenames,
                                  path);
}

bool DiscoveryPhase::isInSelectiveSyncBlackList(const QString &path) const
{
    if (selectiveSyncBlackList.isEmpty())
        return false;
    return SyncJournalDb::findPathInSelectiveSyncList(selectiveSyncBlackList, path);
}

// Kept sorted for the lookups in findPathInSelectiveSyncList.
void DiscoveryPhase::setSelectiveSyncBlackList(const QStringList &list)
{
    selectiveSyncBlackList = list;
    std::sort(selectiveSyncBlackList.begin(), selectiveSyncBlackList.end());
}

void DiscoveryPhase::setSelectiveSyncWhiteList(const QStringList &list)
{
    selectiveSyncWhiteList = list;
    std::sort(selectiveSyncWhiteList.begin(), selectiveSyncWhiteList.end());
}

// The callback gets true if the folder was announced through newBigFolder instead of being
// accepted, and false if it is to be synced. It may run before this method returns or much later,
// after a request for the size, so callers must cope with both.
void DiscoveryPhase::checkSelectiveSyncNewFolder(const QString &path, RemotePermissions remotePerm,
                                                 const std::function<void(bool)> &callback)
{
    if (syncOptions._confirmExternalStorage && isVfsOff()
        && remotePerm.hasPermission(RemotePermissions::MountRoot)) {
        // External storage the user has already accepted is synced.
        if (selectiveSyncWhiteList.contains(path + QLatin1Char('/'))) {
            callback(false);
            return;
        }
        emit newBigFolder(path, true);
        callback(true);
        return;
    }

    if (SyncJournalDb::findPathInSelectiveSyncList(selectiveSyncWhiteList, path)) {
        callback(false);
        return;
    }

    checkFolderSizeLimit(path, [this, path, callback](bool bigFolder) {
        if (bigFolder) {
            emit newBigFolder(path, false);
            callback(true);
            return;
        }
        // Accepted once, so that its subfolders are not checked again.
        QString entry = path;
        if (!entry.endsWith(QLatin1Char('/')))
            entry += QLatin1Char('/');
        // Inserting at the upper bound keeps the list sorted without sorting it again. "Docs" is
        // stored as "Docs/", the form in which entries are compared above.
        const auto pos
            = std::upper_bound(selectiveSyncWhiteList.begin(), selectiveSyncWhiteList.end(), entry);
        selectiveSyncWhiteList.insert(pos, entry);
        callback(false);
    });
}

// Only announces a folder that has grown past the limit; the sync of it goes on. The local
// conditions are tested first, so that no request is sent for a folder nobody is to be told about.
void DiscoveryPhase::checkSelectiveSyncExistingFolder(const QString &path)
{
    if (syncOptions._newBigFolderSizeLimit < 1 || !isVfsOff())
        return;
    if (!ConfigFile().notifyExistingFoldersOverLimit())
        return;
    if (SyncJournalDb::findPathInSelectiveSyncList(selectiveSyncWhiteList, path)
        || SyncJournalDb::findPathInSelectiveSyncList(selectiveSyncBlackList, path)) {
        return;
    }
    checkFolderSizeLimit(path, [this, path](bool bigFolder) {
        if (bigFolder)
            emit existingFolderNowBig(path);
    });
}

// Answers true if the folder reaches the limit. A limit of 0 or less, or an active virtual file
// backend, turns the check off and answers at once.
void DiscoveryPhase::checkFolderSizeLimit(const QString &path,
                                          const std::function<void(bool)> &callback)
{
    const qint64 limit = syncOptions._newBigFolderSizeLimit;
    if (limit <= 0 || !isVfsOff()) {
        callback(false);
        return;
    }

    // The phase is both parent and connection context, so the callback cannot run after the phase
    // is destroyed.
    auto *propfindJob = new PropfindJob(account, remoteFolder + path, this);
    propfindJob->setProperties({"resourcetype", WebDav::tlProperty("size")});
    // A folder whose size cannot be read is synced.
    connect(propfindJob, &PropfindJob::finishedWithError, this, [callback] { callback(false); });
    connect(propfindJob, &PropfindJob::result, this,
            [path, limit, callback](const QVariantMap &values) {
                // A missing size reads as 0, which stays below the limit, as that is positive
                // here. A folder of exactly the limit already counts as big.
                const qint64 size = values.value(QStringLiteral("size")).toLongLong();
                qCDebug(lcDiscovery) << "Folder size check complete for" << path
                                     << "result:" << size << "limit:" << limit;
                callback(size >= limit);
            });
    propfindJob->start();
}

// Takes no part in handling the item; it just raises two flags that describe the run as a whole
// and are not lowered here.
void DiscoveryPhase::slotItemDiscovered(const SyncFileItemPtr &item)
{
    if (item->_instruction == TARVO_INSTRUCTION_ERROR && item->_direction == SyncFileItem::Up)
        hasUploadErrorItems = true;
    if (item->_instruction == TARVO_INSTRUCTION_REMOVE && item->_direction == SyncFileItem::Down)
        hasDownloadRemovedItems = true;
}

// One root job runs at a time; the next may start only after slotRootJobFinished has cleared the
// pointer.
void DiscoveryPhase::startJob(ProcessDirectoryJob *job)
{
    ENFORCE(!_currentRootJob);
    // This method runs again for each queued deleted directory. Without the unique connection, the
    // slot would be called once more per item after every start.
    connect(this, &DiscoveryPhase::itemDiscovered, this, &DiscoveryPhase::slotItemDiscovered,
            Qt::UniqueConnection);
    connect(job, &ProcessDirectoryJob::finished, this, [this, job] {
        ASSERT(_currentRootJob == job);
        slotRootJobFinished();
    });
    // Set before the start, since the job may finish or ask for more jobs while start() is still
    // running, and both look at this pointer.
    _currentRootJob = job;
    job->start();
}

// Answers whether the caller should report this name by itself. Past the maximum, names are only
// counted per folder, for the summary at the end.
bool DiscoveryPhase::reportsInvalidName(const QString &folder)
{
    if (_reportedInvalidNames < maxReportedInvalidNames) {
        ++_reportedInvalidNames;
        return true;
    }
    ++_unlistedInvalidNames[folder];
    return false;
}

// Emits one message per folder with the number left over: three names too many in "a/b" give "3
// further names". The sync root has an empty key and is shown as "/".
void DiscoveryPhase::reportUnlistedInvalidNames()
{
    for (auto it = _unlistedInvalidNames.cbegin(); it != _unlistedInvalidNames.cend(); ++it) {
        const QString folder = it.key().isEmpty() ? QStringLiteral("/") : it.key();
        qCWarning(lcDiscovery) << it.value() << "further names in" << folder
                               << "cannot be synced; they are not reported one by one";
        emit addErrorToGui(SyncFileItem::FileNameInvalid,
                           tr("%1 further names in \"%2\" cannot be synced.")
                               .arg(QString::number(it.value()), folder),
                           folder, ErrorCategory::GenericError);
    }
    _unlistedInvalidNames.clear();
}

void DiscoveryPhase::slotRootJobFinished()
{
    ProcessDirectoryJob *job = _currentRootJob;
    // Cleared before anything is emitted or started, because startJob insists on there being no
    // current job.
    _currentRootJob = nullptr;
    if (!job)
        return;
    // A deleted directory's own item follows its contents, including the deleted
    // directories below it, which run as root jobs of their own later.
    if (job->_dirItem && job->isSettlementDeferred()) {
        // Kept alive and filed under its path; releaseWalkedDeletedDirectories will emit its item
        // and delete it.
        walkedDeletedDirectories.insert(currentDeletedDirectory, job);
    } else {
        if (job->_dirItem)
            emit itemDiscovered(job->_dirItem);
        job->deleteLater();
    }
    // Runs while the next directory is still in the queue, so an ancestor of that one keeps
    // waiting. With the queue empty, everything held back is released before finished() goes out.
    releaseWalkedDeletedDirectories(queuedDeletedDirectories.isEmpty());

    if (queuedDeletedDirectories.isEmpty()) {
        reportUnlistedInvalidNames();
        emit finished();
        return;
    }
    // The smallest key comes first, so a directory is walked before those below it. The loop over
    // the queue is made of these calls: each finished job starts the next.
    currentDeletedDirectory = queuedDeletedDirectories.firstKey();
    startedDeletedDirectories.insert(currentDeletedDirectory);
    ProcessDirectoryJob *next = queuedDeletedDirectories.take(currentDeletedDirectory);
    startJob(next);
}

// Emits the items of walked directories that have nothing pending below them, deepest first. With
// all set, the waiting ones go too, in the same order.
void DiscoveryPhase::releaseWalkedDeletedDirectories(bool all)
{
    const auto hasEntryBelow
        = [](const QMap<QString, ProcessDirectoryJob *> &map, const QString &path) {
              // The slash keeps siblings apart: for "a" the search starts at "a/", so "a/b" is
              // found while "a-b" and "ab" are not.
              const QString prefix = path + QLatin1Char('/');
              const auto it = map.lowerBound(prefix);
              return it != map.cend() && it.key().startsWith(prefix);
          };
    // Descendants sort after their ancestors: walking backwards reaches them first.
    auto it = walkedDeletedDirectories.end();
    while (it != walkedDeletedDirectories.begin()) {
        --it;
        const QString path = it.key();
        if (!all
            && (hasEntryBelow(queuedDeletedDirectories, path)
                || hasEntryBelow(walkedDeletedDirectories, path)))
            continue;
        ProcessDirectoryJob *job = it.value();
        // erase() returns the entry after the removed one, and the step back at the top of the
        // loop then reaches the one before it.
        it = walkedDeletedDirectories.erase(it);
        // Settled before its state is passed upwards and its item is emitted, so both carry the
        // final outcome.
        job->settleDirectoryItem();
        // Looks for the nearest ancestor still waiting. For "a/b/c" it tries "a/b" and then "a",
        // and stops at the first hit, which will in turn pass the state on when it is released.
        for (QString parent = path; parent.contains(QLatin1Char('/'));) {
            parent.truncate(parent.lastIndexOf(QLatin1Char('/')));
            if (ProcessDirectoryJob *above = walkedDeletedDirectories.value(parent)) {
                above->takeOverChildState(*job);
                break;
            }
        }
        emit itemDiscovered(job->_dirItem);
        job->deleteLater();
    }
}

void DiscoveryPhase::scheduleDirectoryJobs()
{
    // At least one job is allowed, as a setting of 0 would stall the discovery. With a limit of 6
    // and 4 active, the root job may start 2 more.
    const int limit = qMax(1, syncOptions._parallelNetworkJobs);
    if (_currentRootJob && currentlyActiveJobs < limit)
        _currentRootJob->processSubJobs(limit - currentlyActiveJobs);
}

// Takes over the job, which is run later as a root job or deleted if the deletion is cancelled.
void DiscoveryPhase::enqueueDirectoryToDelete(const QString &path, ProcessDirectoryJob *job)
{
    queuedDeletedDirectories[path] = job;
    // Marks the job so that slotRootJobFinished holds its item back until the directories below it
    // are done.
    job->deferSettlement();
    const SyncFileItemPtr &item = job->_dirItem;
    if (item && item->_isRestoration && item->_direction == SyncFileItem::Down
        && item->_instruction == TARVO_INSTRUCTION_NEW) {
        directoriesToRestoreOnPropagation.append(path);
    }
}

// Removes a queued directory and deletes its job at once, so pointers to it held elsewhere become
// invalid. No value means nothing was queued, which differs from an empty etag of a job without an
// item.
Optional<QByteArray> DiscoveryPhase::takeQueuedDeletedDirectory(const QString &path)
{
    ProcessDirectoryJob *job = queuedDeletedDirectories.take(path);
    if (!job)
        return {};
    // Copied before the job is deleted, since the item may go with it.
    QByteArray etag = job->_dirItem ? job->_dirItem->_etag : QByteArray();
    delete job;
    return etag;
}

} // namespace ZAV
