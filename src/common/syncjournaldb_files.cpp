/*
 * Reads and writes the metadata rows of the journal, converting them to and from
 * SyncJournalFileRecord. Full-record reads share one column list and one reader, and the listings
 * pass each record to a callback while _mutex is held. Except for mapChecksumType, which relies on
 * its caller for lock and connection, each method locks _mutex itself; some call one another under
 * that lock, so the mutex has to be recursive. fileTableEmpty lets record lookups answer without a
 * query until setFileRecord stores a row. etagStorageFilter carries directories scheduled for
 * discovery over to later writes, so their ETags stay invalid.
 */
#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include "checksums.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

// File records: the metadata table, one row per synchronised path, keyed by the path hash.

namespace ZAV {

using JournalInternal::ErrorLog;

namespace {

// The 27 columns every record statement returns, in the order fillRecordFromRow
// reads them.
#define JOURNAL_RECORD_SELECT                                                                      \
    "SELECT path, inode, modtime, type, md5, fileid, remotePerm, filesize,"                        \
    "  ignoredChildrenRemote, contentchecksumtype.name || ':' || contentChecksum, e2eMangledName," \
    "  isE2eEncrypted, lock, lockOwnerDisplayName, lockOwnerId, lockType, lockOwnerEditor,"        \
    "  lockTime, lockTimeout, lockToken, isShared, lastShareStateFetchedTimestmap, sharedByMe,"    \
    "  isLivePhoto, livePhotoFile, recordedAt, uploadUnseen"                                       \
    " FROM metadata"                                                                               \
    "  LEFT JOIN checksumtype as contentchecksumtype ON metadata.contentChecksumTypeId == "        \
    "contentchecksumtype.id"

// The numbers are positions in JOURNAL_RECORD_SELECT, so a column added or moved there must be
// added or moved here too. Column 9 is the type name, a colon and the checksum joined in SQL; if
// the LEFT JOIN finds no type row, the name is NULL and so is the whole expression. The query must
// stand on a row, that is, a step must just have reported data.
void fillRecordFromRow(SyncJournalFileRecord &rec, SqlQuery &query)
{
    rec._path = query.baValue(0);
    rec._inode = static_cast<quint64>(query.int64Value(1));
    rec._modtime = query.int64Value(2);
    rec._type = static_cast<ItemType>(query.intValue(3));
    rec._etag = query.baValue(4);
    rec._fileId = query.baValue(5);
    rec._remotePerm = RemotePermissions::fromDbValue(query.baValue(6));
    rec._fileSize = query.int64Value(7);
    rec._serverHasIgnoredFiles = (query.intValue(8) > 0);
    rec._checksumHeader = query.baValue(9);
    rec._e2eMangledName = query.baValue(10);
    rec._e2eEncryptionStatus
        = static_cast<EncryptionStatusEnums::JournalDbEncryptionStatus>(query.intValue(11));
    rec._lockstate._locked = query.intValue(12) > 0;
    rec._lockstate._lockOwnerDisplayName = query.stringValue(13);
    rec._lockstate._lockOwnerId = query.stringValue(14);
    rec._lockstate._lockOwnerType = query.int64Value(15);
    rec._lockstate._lockEditorApp = query.stringValue(16);
    rec._lockstate._lockTime = query.int64Value(17);
    rec._lockstate._lockTimeout = query.int64Value(18);
    rec._lockstate._lockToken = query.stringValue(19);
    rec._isShared = query.intValue(20) > 0;
    rec._lastShareStateFetchedTimestamp = query.int64Value(21);
    rec._sharedByMe = query.intValue(22) > 0;
    rec._isLivePhoto = query.intValue(23) > 0;
    rec._livePhotoFile = query.stringValue(24);
    rec._recordedAt = query.int64Value(25);
    rec._uploadUnseen = query.intValue(26) > 0;
}

// Whether a||'/' sorts before b||'/' in byte order, without making either.
bool lessWithSlashAppended(const QByteArray &a, const QByteArray &b)
{
    // The shared prefix decides first. memcmp compares unsigned bytes, and the uchar casts below
    // do the same, so UTF-8 bytes above 127 sort after '/' in both places. With plain char, where
    // it is signed, they would sort before it and the two steps would disagree.
    const qsizetype common = qMin(a.size(), b.size());
    const int order = std::memcmp(a.constData(), b.constData(), size_t(common));
    if (order != 0)
        return order < 0;
    // Here the shorter name is a prefix of the longer, and its appended '/' meets the longer one's
    // next byte. For "a" and "a/b" that is '/' <= '/', so the directory comes before its child.
    // For "a" and "a-b" it is 47 <= 45, which is false, so "a-b" comes before "a". Equality counts
    // as less because "a/" is then a prefix of the longer string.
    if (a.size() < b.size())
        return uchar('/') <= uchar(b.at(common));
    // The mirror case must be strict: "a/b" against "a" gives '/' < '/', false, matching the true
    // of the opposite call. Equal names end in false as well, since std::sort needs an ordering in
    // which nothing is less than itself.
    if (a.size() > b.size())
        return uchar(a.at(common)) < uchar('/');
    return false;
}

// Walks the rows of a record statement that ran; false when it or a step failed.
bool walkRecords(const JournalInternal::QueryResult &query,
                 const SyncJournalDb::RecordCallback &rowCallback)
{
    // The callback runs between two steps of the open statement, with the caller's mutex still
    // locked. Records already passed on are not taken back when a later step fails, so false can
    // follow a partial listing, and a caller must not take what it collected for complete.
    if (!query)
        return false;
    forever {
        const auto next = query.nextRow();
        if (!next.ok)
            return false;
        if (!next.hasData)
            return true;
        SyncJournalFileRecord rec;
        fillRecordFromRow(rec, *query);
        rowCallback(rec);
    }
}

// A directory scheduled for discovery, and its ancestors, keep the invalid ETag until the
// next run starts. A file that took the place of such a directory keeps its own ETag.
void filterEtag(SyncJournalFileRecord *record, const QList<QByteArray> &etagStorageFilter)
{
    if (etagStorageFilter.isEmpty() || !record->isDirectory())
        return;
    // Entries in the filter end in a slash, so the record's path gets one too before the
    // comparison. With "a/b/" in the filter, the records "a" and "a/b" match through "a/" and
    // "a/b/", while "a/bc" and the deeper "a/b/c" do not and keep their ETags.
    const QByteArray prefix = record->_path + "/";
    for (const QByteArray &it : etagStorageFilter) {
        if (it.startsWith(prefix)) {
            qCInfo(lcDb) << "Filtered writing the etag of" << prefix << "because it is a prefix of"
                         << it;
            record->_etag = "_invalid_";
            return;
        }
    }
}

void logRecordUpdate(const SyncJournalFileRecord &record)
{
    // The lock token is a credential of the lock; the log only tells whether there is one.
    qCInfo(lcDb) << "Updating file record for path:" << record.path() << "inode:" << record._inode
                 << "modtime:" << record._modtime << "type:" << record._type
                 << "etag:" << record._etag << "fileId:" << record._fileId
                 << "remotePerm:" << record._remotePerm.toString()
                 << "fileSize:" << record._fileSize << "checksum:" << record._checksumHeader
                 << "e2eMangledName:" << record.e2eMangledName()
                 << "isE2eEncrypted:" << record.isE2eEncrypted()
                 << "lock:" << (record._lockstate._locked ? "true" : "false")
                 << "lock owner type:" << record._lockstate._lockOwnerType
                 << "lock owner:" << record._lockstate._lockOwnerDisplayName
                 << "lock owner id:" << record._lockstate._lockOwnerId
                 << "lock editor:" << record._lockstate._lockEditorApp
                 << "lock time:" << record._lockstate._lockTime
                 << "lock timeout:" << record._lockstate._lockTimeout
                 << "lock token:" << (record._lockstate._lockToken.isEmpty() ? "none" : "present")
                 << "isShared:" << record._isShared
                 << "lastShareStateFetchedTimestamp:" << record._lastShareStateFetchedTimestamp
                 << "sharedByMe:" << record._sharedByMe << "isLivePhoto:" << record._isLivePhoto
                 << "livePhotoFile:" << record._livePhotoFile << "recordedAt:" << record._recordedAt
                 << "uploadUnseen:" << record._uploadUnseen;
}

} // namespace

// The return value tells whether the lookup worked, not whether a row was found: a missing row, an
// empty name and an empty table all give true. Callers must test rec->isValid() afterwards. On a
// miss only _path is cleared, so the other fields of a reused record still hold whatever they held
// before.
bool SyncJournalDb::getFileRecord(const QByteArray &filename, SyncJournalFileRecord *rec)
{
    QMutexLocker locker(&_mutex);

    // A miss leaves an invalid record.
    rec->_path.clear();
    ASSERT(!rec->isValid());

    if (fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    if (filename.isEmpty())
        return true;

    const auto query = runQuery(PreparedSqlQueryManager::SelectFileRecordByPhash,
                                QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE phash=?1"),
                                ErrorLog::Debug, getPHash(filename));
    if (!query)
        return false;

    const auto next = query->next();
    if (!next.ok) {
        // The error text is copied before close(), so the log reports the failed step and not the
        // state after closing. With the connection closed, the next call goes through
        // checkConnect() again.
        const QString err = query->error();
        qCWarning(lcDb) << "No journal entry found for" << filename << "Error:" << err;
        close();
        return false;
    }
    if (next.hasData)
        fillRecordFromRow(*rec, *query);
    return true;
}

// Follows the same contract as getFileRecord, but matches the complete stored mangled name,
// folders included. To search by the last part of the name alone there is getFileRecordsByE2eName.
bool SyncJournalDb::getFileRecordByE2eMangledName(const QString &mangledName,
                                                  SyncJournalFileRecord *rec)
{
    QMutexLocker locker(&_mutex);

    rec->_path.clear();
    ASSERT(!rec->isValid());

    if (fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    if (mangledName.isEmpty())
        return true;

    const auto query = runQuery(PreparedSqlQueryManager::SelectFileRecordByMangledName,
                                QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE e2eMangledName=?1"),
                                ErrorLog::Debug, mangledName);
    if (!query)
        return false;

    const auto next = query->next();
    if (!next.ok) {
        const QString err = query->error();
        qCWarning(lcDb) << "No journal entry found for mangled name" << mangledName
                        << "Error: " << err;
        close();
        return false;
    }
    if (next.hasData)
        fillRecordFromRow(*rec, *query);
    return true;
}

// Inode 0 means that none is known, and avoidRenamesOnNextSync writes it on purpose to cut a row
// off from its file. Querying for it would return some unrelated row, so it counts as a miss. If
// several rows share an inode, the first one SQLite delivers is used, and no order is requested.
bool SyncJournalDb::getFileRecordByInode(quint64 inode, SyncJournalFileRecord *rec)
{
    QMutexLocker locker(&_mutex);

    rec->_path.clear();
    ASSERT(!rec->isValid());

    if (!inode || fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    const auto query = runQuery(PreparedSqlQueryManager::SelectFileRecordByInode,
                                QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE inode=?1"),
                                ErrorLog::Debug, inode);
    if (!query)
        return false;
    const auto next = query.nextRow();
    if (!next.ok)
        return false;
    if (next.hasData)
        fillRecordFromRow(*rec, *query);
    return true;
}

// An empty id is answered without a query, because avoidRenamesOnNextSync blanks the fileid of
// whole subtrees and those rows have nothing else in common. Several rows may carry the same id;
// each is passed to the callback, in no particular order.
bool SyncJournalDb::getFileRecordsByFileId(const QByteArray &fileId,
                                           const RecordCallback &rowCallback)
{
    QMutexLocker locker(&_mutex);

    if (fileId.isEmpty() || fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    return walkRecords(runQuery(PreparedSqlQueryManager::SelectFileRecordsByFileId,
                                QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE fileid=?1"),
                                ErrorLog::Debug, fileId),
                       rowCallback);
}

// Passes on the records below path but not the one of path itself; an empty path means the whole
// table. For "a" the range runs from "a/" to "a0": "a/b" lies inside, while "a", "a-b" and "ab"
// lie outside. The path must come without a trailing slash, as the query appends its own. The
// range is also tried on the mangled names, so an encrypted folder can be given by either name.
bool SyncJournalDb::getFilesBelowPath(const QByteArray &path, const RecordCallback &rowCallback)
{
    QMutexLocker locker(&_mutex);

    if (fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    // Ordering by path||'/' puts every directory right before its subtree.
    if (path.isEmpty()) {
        return walkRecords(
            runQuery(PreparedSqlQueryManager::SelectAllFileRecords,
                     QByteArrayLiteral(JOURNAL_RECORD_SELECT " ORDER BY path||'/' ASC"),
                     ErrorLog::Debug),
            rowCallback);
    }

    // '0' is the character after '/': the range holds exactly the paths below.
    return walkRecords(
        runQuery(PreparedSqlQueryManager::SelectFileRecordsBelowPath,
                 QByteArrayLiteral(JOURNAL_RECORD_SELECT
                                   " WHERE (path > (?1||'/') AND path < (?1||'0'))"
                                   " OR (e2eMangledName > (?1||'/') AND e2eMangledName < (?1||'0'))"
                                   " ORDER BY path||'/' ASC"),
                 ErrorLog::Debug, path),
        rowCallback);
}

bool SyncJournalDb::getFileRecordsByE2eName(const QSet<QString> &encryptedNames,
                                            const RecordCallback &rowCallback)
{
    QMutexLocker locker(&_mutex);

    if (encryptedNames.isEmpty() || fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    // No index serves the last part of a name: the rows of encrypted entries are read once,
    // each whole only when its name is asked for.
    SqlQuery query(_db);
    // An unmangled row has an empty or NULL name, and neither is greater than '', so this
    // condition leaves just the rows that have a mangled name.
    if (query.prepare(JOURNAL_RECORD_SELECT " WHERE e2eMangledName > ''") != 0 || !query.exec()) {
        JournalInternal::logDatabaseError(ErrorLog::Warning, query);
        return false;
    }
    // Only the part after the last slash is compared, so "x/y/abc" is found under "abc". Without a
    // slash lastIndexOf gives -1 and mid(0) keeps the whole name. Testing column 10 before
    // fillRecordFromRow saves reading the other columns of rows nobody asked for.
    forever {
        const auto next = query.next();
        if (!next.ok) {
            JournalInternal::logDatabaseError(ErrorLog::Warning, query);
            return false;
        }
        if (!next.hasData)
            return true;
        const QByteArray mangledName = query.baValue(10);
        const QString name = QString::fromUtf8(mangledName.mid(mangledName.lastIndexOf('/') + 1));
        if (!encryptedNames.contains(name))
            continue;
        SyncJournalFileRecord rec;
        fillRecordFromRow(rec, query);
        rowCallback(rec);
    }
}

// Passes on the direct children of path, with an empty path standing for the top level. The query
// relies on parent_hash(path) giving the same number as getPHash of the parent's path, so the two
// must change together.
bool SyncJournalDb::listFilesInPath(const QByteArray &path, const RecordCallback &rowCallback)
{
    QMutexLocker locker(&_mutex);

    if (fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    // The rows come in the index's order and are put in path||'/' order here: SQLite's sort
    // copied each of them, every column, into a sorter and out again, which made this listing
    // a third of a run without changes.
    const auto query
        = runQuery(PreparedSqlQueryManager::SelectFileRecordsByParent,
                   QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE parent_hash(path) = ?1"),
                   ErrorLog::Debug, getPHash(path));
    if (!query)
        return false;

    // Rows of another parent with the same hash must not pass for children of this one.
    const QByteArray prefix = path.isEmpty() ? QByteArray() : path + '/';
    // Unlike walkRecords, this collects every row before the first callback, because the order is
    // known only once all of them are there. The price is that the records of the whole directory
    // are in memory at the same time.
    std::vector<SyncJournalFileRecord> records;
    bool stepped = true;
    forever {
        const auto next = query.nextRow();
        if (!next.ok || !next.hasData) {
            stepped = next.ok;
            break;
        }
        SyncJournalFileRecord rec;
        fillRecordFromRow(rec, *query);
        if (!rec._path.startsWith(prefix) || rec._path.indexOf('/', prefix.size()) != -1) {
            // For the path "a" the prefix is "a/": "a/b" passes, "x/b" fails the prefix test, and
            // "a/b/c" fails because another slash follows the prefix. At the top level the prefix
            // is empty and a slash anywhere rules the row out.
            qCWarning(lcDb) << "hash collision" << path << rec.path();
            continue;
        }
        records.push_back(std::move(rec));
    }
    // Rows written in the order of a listing mostly come in order already.
    std::vector<const SyncJournalFileRecord *> ordered;
    // Sorting pointers avoids moving the large records around. They point into the records vector,
    // which must not grow or be reordered from here on, or they would dangle.
    ordered.reserve(records.size());
    for (const SyncJournalFileRecord &rec : records)
        ordered.push_back(&rec);
    const auto less = [](const SyncJournalFileRecord *a, const SyncJournalFileRecord *b) {
        return lessWithSlashAppended(a->_path, b->_path);
    };
    if (!std::is_sorted(ordered.begin(), ordered.end(), less))
        std::sort(ordered.begin(), ordered.end(), less);
    // After a failed step the rows read so far are still delivered, in order, and the false
    // returned below tells the caller that the list is incomplete.
    for (const SyncJournalFileRecord *rec : ordered)
        rowCallback(*rec);
    return stepped;
}

// The status range is half open: from Encrypted, inclusive, up to status, exclusive. Unencrypted
// folders are therefore left out, and a status equal to Encrypted or lower yields no rows but
// still returns true. Type 2 restricts the result to directories.
bool SyncJournalDb::listAllE2eeFoldersWithEncryptionStatusLessThan(
    int status, const RecordCallback &rowCallback)
{
    QMutexLocker locker(&_mutex);

    if (fileTableEmpty)
        return true;

    if (!checkConnect())
        return false;

    return walkRecords(
        runQuery(
            PreparedSqlQueryManager::SelectE2eeFoldersBelowStatus,
            QByteArrayLiteral(JOURNAL_RECORD_SELECT " WHERE type == 2 AND isE2eEncrypted >= ?1 AND "
                                                    "isE2eEncrypted < ?2 ORDER BY path||'/' ASC"),
            ErrorLog::Debug,
            static_cast<int>(EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted), status),
        rowCallback);
}

// Stores the record as a complete row, replacing one with the same path hash, and returns an error
// text on failure. The ETag that ends up in the table can differ from the caller's, as filterEtag
// may replace it.
Result<void, QString> SyncJournalDb::setFileRecord(const SyncJournalFileRecord &_record)
{
    // The copy lets filterEtag change the ETag without touching the caller's record. The filter
    // runs before logging, so the log shows the ETag that is really written.
    SyncJournalFileRecord record = _record;
    QMutexLocker locker(&_mutex);

    filterEtag(&record, etagStorageFilter);
    logRecordUpdate(record);

    const qint64 phash = getPHash(record._path);
    if (!checkConnect()) {
        qCWarning(lcDb) << "Failed to connect database.";
        return tr("Failed to connect database.");
    }

    // A header without a colon stores no checksum.
    QByteArray checksumType;
    QByteArray checksum;
    parseChecksumHeader(record._checksumHeader, &checksumType, &checksum);
    // This may itself insert into checksumtype and runs statements, so it has to come after
    // checkConnect(). It yields 0 for an empty type, and the row then refers to no named checksum
    // type.
    const int contentChecksumTypeId = mapChecksumType(checksumType);

    const auto &lock = record._lockstate;
    // INSERT OR REPLACE removes the old row and writes a new one, so nothing of the old row
    // survives: a column missing from this list would fall back to its default on each update.
    // Column names, placeholders and the arguments after phash must stay in the same order, since
    // they are bound by position.
    const auto query = runQuery(
        PreparedSqlQueryManager::UpsertFileRecord,
        QByteArrayLiteral(
            "INSERT OR REPLACE INTO metadata "
            "(phash, pathlen, path, inode, uid, gid, mode, modtime, type, md5, fileid, "
            "remotePerm, filesize, ignoredChildrenRemote, contentChecksum, "
            "contentChecksumTypeId, e2eMangledName, isE2eEncrypted, lock, lockType, "
            "lockOwnerDisplayName, lockOwnerId, lockOwnerEditor, lockTime, lockTimeout, "
            "lockToken, isShared, lastShareStateFetchedTimestmap, sharedByMe, "
            "isLivePhoto, livePhotoFile, recordedAt, uploadUnseen) "
            "VALUES (?1 , ?2, ?3 , ?4 , ?5 , ?6 , ?7,  ?8 , ?9 , ?10, ?11, ?12, ?13, "
            "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
            "?28, ?29, ?30, ?31, ?32, ?33);"),
        ErrorLog::Warning, phash, record._path.size(), record._path, record._inode,
        0, // uid, not used
        0, // gid, not used
        0, // mode, not used
        record._modtime, static_cast<int>(record._type), record._etag, record._fileId,
        record._remotePerm.toDbValue(), record._fileSize, record._serverHasIgnoredFiles ? 1 : 0,
        checksum, contentChecksumTypeId, record._e2eMangledName,
        static_cast<int>(record._e2eEncryptionStatus), lock._locked ? 1 : 0, lock._lockOwnerType,
        lock._lockOwnerDisplayName, lock._lockOwnerId, lock._lockEditorApp, lock._lockTime,
        lock._lockTimeout, lock._lockToken, record._isShared,
        record._lastShareStateFetchedTimestamp, record._sharedByMe, record._isLivePhoto,
        record._livePhotoFile, record._recordedAt, record._uploadUnseen ? 1 : 0);
    if (!query)
        return query->error();

    // A file has nothing below it: rows there belong to a folder that stood in its place, and
    // would claim that folder's contents for synced.
    if (!record.isDirectory()) {
        // For a file "a" this removes "a/b" and "a/b/c" but not the row of "a" just written,
        // because "a" is not greater than "a/". The key DeleteFileRecordsBelowPath also serves
        // deleteFileRecord with the same SQL text; the two must stay identical, as a key
        // identifies one prepared statement.
        const auto below = _queryManager.get(
            PreparedSqlQueryManager::DeleteFileRecordsBelowPath,
            QByteArrayLiteral("DELETE FROM metadata WHERE (path > (?1||'/') AND path < (?1||'0'))"),
            _db);
        if (!below) {
            qCWarning(lcDb) << "database error:" << below->error();
            return below->error();
        }
        below->bindValue(1, record.path());
        if (!below->exec()) {
            qCWarning(lcDb) << "database error:" << below->error();
            return below->error();
        }
    }

    // The table has a row now.
    fileTableEmpty = false;
    return {};
}

// Deleting a path that has no row succeeds. fileTableEmpty is left alone even if the last row
// goes: a flag that stays false merely costs later lookups a query, whereas a wrong true would
// hide rows.
bool SyncJournalDb::deleteFileRecord(const QString &filename, bool recursively)
{
    QMutexLocker locker(&_mutex);

    if (!checkConnect()) {
        qCWarning(lcDb) << "Failed to connect database.";
        return false;
    }

    // The row is keyed by the hash, so a path that shares it goes as well; the recursive
    // delete compares the path text.
    if (!runQuery(PreparedSqlQueryManager::DeleteFileRecordByPhash,
                  QByteArrayLiteral("DELETE FROM metadata WHERE phash=?1"), ErrorLog::Warning,
                  getPHash(filename.toUtf8())))
        return false;

    // Without recursively the result is true at this point, since the row's own delete has already
    // succeeded. With it, the range delete takes the rows below; the path's own row is not in that
    // range, which is why both statements are needed.
    return !recursively
        || runQuery(
            PreparedSqlQueryManager::DeleteFileRecordsBelowPath,
            QByteArrayLiteral("DELETE FROM metadata WHERE (path > (?1||'/') AND path < (?1||'0'))"),
            ErrorLog::Warning, filename);
}

// True means that the statement ran, not that a row changed: for a path without a row the UPDATE
// matches nothing and creates nothing. Type and checksum are written together, so a reader does
// not see a new checksum under the old type name.
bool SyncJournalDb::updateFileRecordChecksum(const QString &filename,
                                             const QByteArray &contentChecksum,
                                             const QByteArray &contentChecksumType)
{
    QMutexLocker locker(&_mutex);

    qCInfo(lcDb) << "Updating file checksum" << filename << contentChecksum << contentChecksumType;

    const qint64 phash = getPHash(filename.toUtf8());
    if (!checkConnect()) {
        qCWarning(lcDb) << "Failed to connect database.";
        return false;
    }

    const int checksumTypeId = mapChecksumType(contentChecksumType);
    return bool(runQuery(PreparedSqlQueryManager::UpdateFileRecordChecksum,
                         QByteArrayLiteral("UPDATE metadata"
                                           " SET contentChecksum = ?2, contentChecksumTypeId = ?3"
                                           " WHERE phash == ?1;"),
                         ErrorLog::Warning, phash, contentChecksum, checksumTypeId));
}

// Changes only inode, modification time, size and the lock columns; ETag, file id, checksum and
// the rest keep their values, unlike with setFileRecord. As with the checksum update, a path
// without a row is not an error and gets none.
bool SyncJournalDb::updateLocalMetadata(const QString &filename, qint64 modtime, qint64 size,
                                        quint64 inode, const SyncJournalFileLockInfo &lockInfo)
{
    QMutexLocker locker(&_mutex);

    qCInfo(lcDb) << "Updating local metadata for:" << filename << modtime << size << inode;

    const qint64 phash = getPHash(filename.toUtf8());
    if (!checkConnect()) {
        qCWarning(lcDb) << "Failed to connect database.";
        return false;
    }

    return bool(runQuery(
        PreparedSqlQueryManager::UpdateFileRecordLocalMetadata,
        QByteArrayLiteral("UPDATE metadata SET inode=?2, modtime=?3, filesize=?4, lock=?5, "
                          "lockType=?6, lockOwnerDisplayName=?7, lockOwnerId=?8, "
                          "lockOwnerEditor = ?9, lockTime=?10, lockTimeout=?11, lockToken=?12 "
                          "WHERE phash == ?1;"),
        ErrorLog::Warning, phash, inode, modtime, size, lockInfo._locked ? 1 : 0,
        lockInfo._lockOwnerType, lockInfo._lockOwnerDisplayName, lockInfo._lockOwnerId,
        lockInfo._lockEditorApp, lockInfo._lockTime, lockInfo._lockTimeout, lockInfo._lockToken));
}

// Turns a type name into its id in checksumtype, adding the name if it is new. The caller must
// hold _mutex and be connected, since neither is done here. The result 0 stands for an empty name
// as well as for a failed lookup, and it is not cached, so a later call tries again.
int SyncJournalDb::mapChecksumType(const QByteArray &checksumType)
{
    if (checksumType.isEmpty())
        return 0;

    const auto it = checksumTypeCache.constFind(checksumType);
    if (it != checksumTypeCache.cend())
        return *it;

    // Make sure the type is in the table, then read its id.
    if (!runQuery(PreparedSqlQueryManager::InsertChecksumType,
                  QByteArrayLiteral("INSERT OR IGNORE INTO checksumtype (name) VALUES (?1)"),
                  ErrorLog::Debug, checksumType))
        return 0;

    // The id is read back by name because OR IGNORE inserts nothing when the name already exists,
    // and the last insert id would then belong to another row.
    const auto query = runQuery(PreparedSqlQueryManager::SelectChecksumTypeId,
                                QByteArrayLiteral("SELECT id FROM checksumtype WHERE name=?1"),
                                ErrorLog::Debug, checksumType);
    if (!query)
        return 0;
    const auto next = query.nextRow();
    if (!next.ok)
        return 0;
    if (!next.hasData) {
        qCWarning(lcDb) << "No checksum type mapping found for" << checksumType;
        return 0;
    }
    const int id = query->intValue(0);
    checksumTypeCache[checksumType] = id;
    return id;
}

// The reverse of mapChecksumType, read from the table on each call and not through the cache,
// which is keyed by name. An unknown id and a database error both give an empty array; only the
// log differs.
QByteArray SyncJournalDb::getChecksumType(int checksumTypeId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return QByteArray();

    const auto query = runQuery(PreparedSqlQueryManager::SelectChecksumTypeName,
                                QByteArrayLiteral("SELECT name FROM checksumtype WHERE id=?1"),
                                ErrorLog::Debug, checksumTypeId);
    if (!query)
        return QByteArray();
    const auto next = query.nextRow();
    if (!next.ok)
        return QByteArray();
    if (!next.hasData) {
        qCWarning(lcDb) << "No checksum type mapping found for" << checksumTypeId;
        return QByteArray();
    }
    return query->baValue(0);
}

// Works in two halves: the UPDATE invalidates the ETags already stored, and the filter entry
// catches those that setFileRecord writes later. Scheduling the same path twice adds a second
// equal entry, which changes nothing in the outcome.
void SyncJournalDb::schedulePathForRemoteDiscovery(const QByteArray &fileName)
{
    QMutexLocker locker(&_mutex);

    if (!checkConnect())
        return;

    // Remove a trailing slash.
    QByteArray argument = fileName;
    if (argument.endsWith('/'))
        argument.chop(1);

    // The directory itself and every directory above it.
    SqlQuery query(_db);
    // This is the subtree range turned round: the argument is tested against each row, which finds
    // the ancestors. For "a/b/c" the row "a" matches, as the argument lies between "a/" and "a0",
    // and so does "a/b"; "a/bc" does not. Type 2 keeps the ETags of files untouched.
    execOrFail(
        query,
        "UPDATE metadata SET md5='_invalid_' "
        "WHERE (?1 == path OR (?1 > (path||'/') AND ?1 < (path||'0'))) AND type == 2;",
        QStringLiteral("schedulePathForRemoteDiscovery path: %1").arg(QString::fromUtf8(fileName)),
        argument);

    // A later setFileRecord in this run must not put the real ETag back.
    etagStorageFilter.append(argument + "/");
}

// Renames are recognised by file id or inode, so both are blanked for the path and everything
// below it. getFileRecordByInode and getFileRecordsByFileId refuse exactly these blank values,
// which keeps the rows from being found that way. The nested call locks _mutex a second time on
// the same thread.
void SyncJournalDb::avoidRenamesOnNextSync(const QByteArray &path)
{
    QMutexLocker locker(&_mutex);

    if (!checkConnect())
        return;

    SqlQuery query(_db);
    execOrFail(query,
               "UPDATE metadata SET fileid = '', inode = '0' "
               "WHERE (path == ?1 OR (path > (?1||'/') AND path < (?1||'0')))",
               QStringLiteral("avoidRenamesOnNextSync path: %1").arg(QString::fromUtf8(path)),
               path);

    // Also make sure that the folder is listed from the server again.
    schedulePathForRemoteDiscovery(path);
}

// Marks virtual files below path for download, or all of them if path is empty, then invalidates
// the directory ETags. A virtual file stored at path itself is outside the range and keeps its
// type.
void SyncJournalDb::markVirtualFileForDownloadRecursively(const QByteArray &path)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // The SQL below spells the item types as the literals 4 and 5, so renumbering the enum has to
    // stop the build here.
    static_assert(ItemTypeVirtualFile == 4 && ItemTypeVirtualFileDownload == 5, "");
    SqlQuery query("UPDATE metadata SET type=5 WHERE "
                   "((path > (?1||'/') AND path < (?1||'0')) OR ?1 == '') "
                   "AND type=4;",
                   _db);
    query.bindValue(1, path);
    if (!query.exec()) {
        JournalInternal::logDatabaseError(ErrorLog::Debug, query);
        sqlFail(QStringLiteral(
                    "markVirtualFileForDownloadRecursively UPDATE metadata SET type=5 path: %1")
                    .arg(QString::fromUtf8(path)),
                query);
    }

    // The subtree and the folders above it must be listed again to find what to download.
    if (!_db.isOpen() && !checkConnect())
        return;
    // Three groups of directories are hit: those below path, path itself, and its ancestors
    // through the reversed range. For "a/b" these are for instance "a/b/c", "a/b" and "a". The
    // ancestors matter because a parent with an unchanged ETag would not be listed, and the folder
    // beneath it would not be reached.
    query.prepare("UPDATE metadata SET md5='_invalid_' WHERE "
                  "((path > (?1||'/') AND path < (?1||'0')) OR ?1 == '' "
                  "OR (?1 == path OR (?1 > (path||'/') AND ?1 < (path||'0')))) AND type == 2;");
    query.bindValue(1, path);
    if (!query.exec()) {
        JournalInternal::logDatabaseError(ErrorLog::Debug, query);
        sqlFail(QStringLiteral("markVirtualFileForDownloadRecursively UPDATE metadata SET "
                               "md5='_invalid_' path: %1")
                    .arg(QString::fromUtf8(path)),
                query);
    }
}

// An empty Optional means that the question could not be answered, while a result with both flags
// false means that no such file exists at or below the path. Callers have to keep the two apart.
// An empty filename covers the whole table.
Optional<SyncJournalDb::HasHydratedDehydrated>
SyncJournalDb::hasHydratedOrDehydratedFiles(const QByteArray &filename)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return {};

    const auto query = runQuery(
        PreparedSqlQueryManager::SelectItemTypesBelowPath,
        QByteArrayLiteral(
            "SELECT DISTINCT type FROM metadata"
            " WHERE ((path == ?1 OR (path > (?1||'/') AND path < (?1||'0'))) OR ?1 == '');"),
        ErrorLog::Debug, filename);
    if (!query)
        return {};

    // DISTINCT leaves at most one row per item type, so the loop stays short however large the
    // subtree is. Both flags can end up true, and directories set neither. A file marked by
    // markVirtualFileForDownloadRecursively still counts as dehydrated, as only its type has
    // changed so far.
    HasHydratedDehydrated result;
    forever {
        const auto next = query.nextRow();
        if (!next.ok)
            return {};
        if (!next.hasData)
            break;
        const auto type = static_cast<ItemType>(query->intValue(0));
        if (type == ItemTypeFile || type == ItemTypeVirtualFileDehydration)
            result.hasHydrated = true;
        if (type == ItemTypeVirtualFile || type == ItemTypeVirtualFileDownload)
            result.hasDehydrated = true;
    }
    return result;
}

// False means that no such file was found or that the lookup failed; the two cannot be told apart
// here. The row of exceptPath is skipped, so a file does not match itself.
bool SyncJournalDb::hasVirtualFileOfSize(qint64 size, const QByteArray &exceptPath)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return false;
    // Stops at the first one: no record is read, nothing sorted.
    const auto query
        = runQuery(PreparedSqlQueryManager::SelectVirtualFileOfSize,
                   QByteArrayLiteral("SELECT 1 FROM metadata WHERE type IN (?1, ?2) AND filesize=?3"
                                     " AND path<>?4 LIMIT 1;"),
                   ErrorLog::Debug, int(ItemTypeVirtualFile), int(ItemTypeVirtualFileDownload),
                   size, exceptPath);
    if (!query)
        return false;
    const auto next = query.nextRow();
    return next.ok && next.hasData;
}

// False means a failed lookup; true does not by itself mean that an ancestor was found. If none is
// encrypted, rec ends up with the outcome of the last lookup, which can be a valid but unencrypted
// top-level folder, so callers must test isE2eEncrypted() on a valid record.
bool SyncJournalDb::findEncryptedAncestorForRecord(const QString &filename,
                                                   SyncJournalFileRecord *rec)
{
    QMutexLocker locker(&_mutex);

    rec->_path.clear();

    const int slash = filename.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash >= 0 ? filename.left(slash) : QString();
    // For "a/b/f" the candidates are "a/b" and then "a". A top-level name has an empty parent,
    // which split turns into a list with one empty string, so the loop runs once with an empty
    // path, and getFileRecord treats that as a miss.
    QStringList pathComponents = parentPath.split(QLatin1Char('/'));

    // From the nearest parent up to the top-level component.
    while (!pathComponents.isEmpty()) {
        const QString candidate = pathComponents.join(QLatin1Char('/'));
        if (!getFileRecord(candidate.toUtf8(), rec)) {
            qCDebug(lcDb) << "could not get file from local DB" << candidate;
            return false;
        }
        // The validity test comes first because a miss clears only the path, and the encryption
        // status could still be that of the record looked up before.
        if (rec->isValid() && rec->isE2eEncrypted())
            return true;
        pathComponents.removeLast();
    }
    return true;
}

bool SyncJournalDb::getRootE2eFolderRecord(const QString &remoteFolderPath,
                                           SyncJournalFileRecord *rec)
{
    QMutexLocker locker(&_mutex);

    rec->_path.clear();

    if (remoteFolderPath.isEmpty() || remoteFolderPath == QLatin1String("/")) {
        qCWarning(lcDb) << "Invalid folder path!";
        return false;
    }

    // Skipping empty parts drops leading, trailing and doubled slashes, so "/a/b/" is looked up as
    // "a/b". A path made of slashes alone leaves no components and is refused like an empty one.
    QStringList pathComponents = remoteFolderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pathComponents.isEmpty()) {
        qCWarning(lcDb) << "Invalid folder path!";
        return false;
    }

    // The top encrypted folder is the one whose own name is not mangled.
    while (!pathComponents.isEmpty()) {
        const QString candidate = pathComponents.join(QLatin1Char('/'));
        if (!getFileRecord(candidate.toUtf8(), rec)) {
            qCDebug(lcDb) << "could not get file from local DB" << candidate;
            return false;
        }
        // With "top" encrypted under its plain name and "top/sub" carrying a mangled one, a search
        // from "top/sub" passes over the first candidate and stops at "top". Unlike
        // findEncryptedAncestorForRecord, the search starts with the given folder itself, so the
        // root folder finds itself.
        if (rec->isE2eEncrypted() && rec->_e2eMangledName.isEmpty())
            return true;
        pathComponents.removeLast();
    }
    return true;
}

} // namespace ZAV
