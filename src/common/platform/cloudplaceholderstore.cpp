/*
 * Keeps one short text record per placeholder, either in an extended attribute on the file or in
 * an SQLite sidecar database of its sync root. With the attribute backend, sealed records go to
 * the sidecar as well, and a read turns there when the attribute cannot be read or says the file
 * is sealed. Sidecar access goes through one process-wide object, whose mutex a SidecarStatement
 * holds from the key lookup until its result has been used. Ordinary attribute writes and removals
 * run under changeLock() instead, because they may alter the file's mode for a moment. Results are
 * 0, an errno value or one of the Cloud codes.
 */
#include "cloudplaceholderstore.h"

#include "platformroot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudStore, "brennicdrive.sync.platform.cloudfiles.store", QtInfoMsg)

const char CloudPlaceholderStore::attributeName[] = "user.tavrel.cloudfile";

namespace {

// A name apart from the record's attribute, so that probing cannot overwrite or delete a record
// the root folder itself carries.
const char probeName[] = "user.tavrel.probe";

// A record is a short line of fields; more than this is no record of ours.
constexpr ssize_t maxRecordSize = 4096;

// ---- sidecar

struct FileKey
{
    qint64 index = 0;
    // Tells a new file from an earlier one whose inode number it was given; 0 when the file system
    // reports no birth time.
    qint64 birthNs = 0;
};

// The key names the file and not its path, so a record is found again after a rename. A link is
// looked at itself, not followed. On false, errno is still that of statx, and SidecarStatement
// passes it on.
bool fileKey(const QString &path, FileKey *key)
{
    struct statx stx
    { };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_BTIME, &stx)
        != 0) {
        return false;
    }
    key->index = qint64(stx.stx_ino);
    // The mask that comes back, not the one asked for, says whether a birth time was supplied. A
    // birth at 5 s and 7 ns becomes 5000000007.
    key->birthNs = (stx.stx_mask & STATX_BTIME)
        ? qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec
        : 0;
    return true;
}

// One open sidecar database per sync root, shared by all threads under one lock.
class Sidecars
{
public:
    ~Sidecars()
    {
        // Statements go before their databases: sqlite3_close refuses a connection that still has
        // unfinalized statements.
        for (sqlite3_stmt *statement : std::as_const(_statements))
            sqlite3_finalize(statement);
        for (sqlite3 *db : std::as_const(_open))
            sqlite3_close(db);
    }

    // Guards both hashes and the connections, which are opened with SQLITE_OPEN_NOMUTEX and so
    // have no locking of their own. The methods below do not take it; the caller must hold it.
    QMutex mutex;

    // Null without `create` when the root has no sidecar yet.
    sqlite3 *database(const QString &rootPath, bool create)
    {
        const QString file = CloudPlaceholderStore::sidecarPath(rootPath);
        if (sqlite3 *db = _open.value(file))
            return db;
        if (!create && !QFileInfo::exists(file))
            return nullptr;
        QDir().mkpath(QFileInfo(file).path());
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            qCWarning(lcCloudStore)
                << "Cannot open the placeholder sidecar" << file << (db ? sqlite3_errmsg(db) : "");
            // A failed open usually still hands back a handle, which carries the error text and
            // has to be closed too; closing null does nothing.
            sqlite3_close(db);
            return nullptr;
        }
        // Other processes may use the same database: wait up to five seconds for their lock
        // instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        char *error = nullptr;
        // The two-column primary key allows one row per file, which is what lets INSERT OR REPLACE
        // overwrite the earlier record.
        if (sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE IF NOT EXISTS placeholders (fileindex INTEGER NOT NULL,"
                         " birth INTEGER NOT NULL, record BLOB NOT NULL,"
                         " PRIMARY KEY (fileindex, birth))",
                         nullptr, nullptr, &error)
            != SQLITE_OK) {
            qCWarning(lcCloudStore) << "Cannot prepare the placeholder sidecar" << file << error;
            sqlite3_free(error);
            sqlite3_close(db);
            return nullptr;
        }
        // Cached only once the table is there, so that a failed preparation is tried afresh by the
        // next call.
        _open.insert(file, db);
        return db;
    }

    void close(const QString &rootPath)
    {
        const QString file = CloudPlaceholderStore::sidecarPath(rootPath);
        if (sqlite3 *db = _open.take(file)) {
            // The statements must go before the connection closes, and their entries with them: a
            // later connection may get the same address, and its lookups would then find finalized
            // statements.
            for (auto it = _statements.begin(); it != _statements.end();) {
                if (it.key().first == db) {
                    sqlite3_finalize(it.value());
                    it = _statements.erase(it);
                } else {
                    ++it;
                }
            }
            sqlite3_close(db);
        }
    }

    // A statement of the database, prepared once (every shut file reads and writes one).
    sqlite3_stmt *statement(sqlite3 *db, const char *sql)
    {
        // The SQL is part of the key by its text, so equal queries share one statement wherever
        // their literals live.
        const auto key = qMakePair(db, QByteArray(sql));
        if (sqlite3_stmt *prepared = _statements.value(key)) {
            // Resetting does not touch bound values, so they are cleared in a step of their own.
            sqlite3_reset(prepared);
            sqlite3_clear_bindings(prepared);
            return prepared;
        }
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            return nullptr;
        }
        _statements.insert(key, prepared);
        return prepared;
    }

private:
    QHash<QString, sqlite3 *> _open;
    QHash<QPair<sqlite3 *, QByteArray>, sqlite3_stmt *> _statements;
};

Sidecars &sidecars()
{
    // Built on first use, which the language makes thread-safe; its destructor closes the
    // databases when the process exits.
    static Sidecars instance;
    return instance;
}

// A statement on the sidecar of the root for the file at the path, its key bound as ?1 and ?2;
// the sidecars' lock is held while the returned statement lives.
struct SidecarStatement
{
    // Declared first, so that it is locked before the constructor body runs and released only
    // after the destructor body has reset the statement. The mutex is not recursive: a thread must
    // not create a second SidecarStatement while one is alive.
    QMutexLocker<QMutex> lock{&sidecars().mutex};
    sqlite3_stmt *statement = nullptr;
    // 0 goes with a usable statement; with an errno value here the statement is null and must not
    // be stepped.
    int error = 0;

    // Without `create`, a root without a sidecar gives ENODATA: nothing is recorded there.
    SidecarStatement(const QString &rootPath, const QString &path, const char *sql,
                     bool create = true)
    {
        FileKey key;
        if (!fileKey(path, &key)) {
            error = errno;
            return;
        }
        sqlite3 *db = sidecars().database(rootPath, create);
        if (!db && !create) {
            error = ENODATA;
            return;
        }
        statement = db ? sidecars().statement(db, sql) : nullptr;
        if (!statement) {
            error = EIO;
            return;
        }
        sqlite3_bind_int64(statement, 1, key.index);
        sqlite3_bind_int64(statement, 2, key.birthNs);
    }
    // The statement stays prepared for the next one; what it bound goes.
    ~SidecarStatement()
    {
        if (statement) {
            // A SELECT that stopped on a row keeps its read transaction open until it is reset,
            // and sidecarRead() steps only once.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
    SidecarStatement(const SidecarStatement &) = delete;
    SidecarStatement &operator=(const SidecarStatement &) = delete;
};

int sidecarRead(const QString &rootPath, const QString &path, CloudPlaceholderRecord *record,
                bool create = true)
{
    SidecarStatement query(rootPath, path,
                           "SELECT record FROM placeholders WHERE fileindex = ?1 AND birth = ?2",
                           create);
    if (query.error == ENODATA)
        return CloudNotAPlaceholder;
    if (query.error)
        return query.error;
    sqlite3_stmt *statement = query.statement;
    int result = CloudNotAPlaceholder;
    // The primary key allows one row at most, so a single step is enough.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // This makes a copy: the column's memory is valid only until the statement is stepped or
        // reset again.
        const QByteArray data(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                              sqlite3_column_bytes(statement, 0));
        // A row that does not decode counts as no record, and the caller's record stays as it was.
        result = CloudPlaceholderRecord::decode(data, record) ? 0 : int(CloudNotAPlaceholder);
    }
    return result;
}

// Null data deletes the row, other data inserts or replaces it. Only an insert may create the
// sidecar.
int sidecarWrite(const QString &rootPath, const QString &path, const QByteArray *data)
{
    // Nothing to delete where there is no sidecar.
    SidecarStatement change(rootPath, path,
                            data ? "INSERT OR REPLACE INTO placeholders VALUES (?1, ?2, ?3)"
                                 : "DELETE FROM placeholders WHERE fileindex = ?1 AND birth = ?2",
                            data != nullptr);
    if (change.error == ENODATA)
        return 0;
    if (change.error)
        return change.error;
    if (data)
        sqlite3_bind_blob(change.statement, 3, data->constData(), int(data->size()),
                          SQLITE_TRANSIENT);
    // A DELETE that matches no row ends in SQLITE_DONE too, so removing an absent record succeeds.
    return sqlite3_step(change.statement) == SQLITE_DONE ? 0 : EIO;
}

// ---- attributes

// A user attribute needs the file's write permission even from its owner: a read-only file of
// the user's gets the owner's write bit for the moment of the change. 0 or an errno value.
int withOwnerWrite(const QByteArray &native, const std::function<int()> &change)
{
    // Recursive, so a caller that already holds it around a read, change and write-back can come
    // through here.
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    // The change is tried with the mode as it is and may run a second time below, so it must bear
    // repeating. The errno is kept here because the calls that follow can overwrite it.
    int error = change() == 0 ? 0 : errno;
    struct stat st
    { };
    // Another try makes sense only where the mode may be the cause and is ours to change: EACCES
    // on a regular file owned by the effective user. The type check also keeps links out, which
    // chmod would follow. A file of mode 0444 becomes 0644 for the second try and goes back to
    // 0444.
    if (error != EACCES || ::lstat(native.constData(), &st) != 0 || st.st_uid != ::geteuid()
        || !S_ISREG(st.st_mode) || ::chmod(native.constData(), st.st_mode | S_IWUSR) != 0) {
        return error;
    }
    // Taken before the mode is put back, since that chmod may set errno itself.
    error = change() == 0 ? 0 : errno;
    ::chmod(native.constData(), st.st_mode & 07777);
    return error;
}

int setAttribute(const QByteArray &native, const QByteArray &data)
{
    // Flags of 0 let the call create the attribute or replace it.
    return withOwnerWrite(native, [&native, &data] {
        return ::lsetxattr(native.constData(), CloudPlaceholderStore::attributeName,
                           data.constData(), size_t(data.size()), 0);
    });
}

int removeAttribute(const QByteArray &native)
{
    const int error = withOwnerWrite(native, [&native] {
        return ::lremovexattr(native.constData(), CloudPlaceholderStore::attributeName);
    });
    // An attribute that was not there is as good as removed.
    return error == ENODATA ? 0 : error;
}

} // namespace

// ---- record

QByteArray CloudPlaceholderRecord::encode() const
{
    // Pin value 1, in sync at size 5 and time 7, dehydrated, identity bytes "ab" and sealed mode
    // 0644 give v1;p=1;i=1;s=5;m=7;d=1;n=0;f=6162;k=644.
    QByteArray data = "v1";
    data += ";p=" + QByteArray::number(quint32(pinState));
    data += ";i=" + QByteArray::number(markedInSync ? 1 : 0);
    data += ";s=" + QByteArray::number(syncedSize);
    data += ";m=" + QByteArray::number(syncedMtimeNs);
    data += ";d=" + QByteArray::number(dehydrated ? 1 : 0);
    data += ";n=" + QByteArray::number(noOnDemandPopulation ? 1 : 0);
    // Hex keeps the separator out of the field, whatever bytes the identity holds.
    data += ";f=" + fileIdentity.toHex();
    if (isSealed())
        data += ";k=" + QByteArray::number(sealedMode, 8);
    return data;
}

// Fills a local record and copies it out only at the end, so a false result leaves the caller's
// untouched. A field that is absent keeps its default; of a repeated one the last counts.
bool CloudPlaceholderRecord::decode(const QByteArray &data, CloudPlaceholderRecord *record)
{
    const QList<QByteArray> fields = data.split(';');
    if (fields.isEmpty() || fields.constFirst() != "v1")
        return false;
    CloudPlaceholderRecord decoded;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray &field = fields.at(i);
        // A field is one letter, an equals sign and a value that may be empty. A trailing
        // semicolon makes an empty field, which fails the whole record.
        if (field.size() < 2 || field.at(1) != '=')
            return false;
        const QByteArray value = field.mid(2);
        bool ok = true;
        switch (field.at(0)) {
        case 'p': {
            const uint pin = value.toUInt(&ok);
            // Bounded by Inherit, so a number beyond the known states rejects the record.
            ok = ok && pin <= quint32(CloudPinState::Inherit);
            decoded.pinState = CloudPinState(pin);
            break;
        }
        case 'i':
            decoded.markedInSync = value == "1";
            break;
        case 's':
            decoded.syncedSize = value.toLongLong(&ok);
            break;
        case 'm':
            decoded.syncedMtimeNs = value.toLongLong(&ok);
            break;
        case 'd':
            decoded.dehydrated = value == "1";
            break;
        case 'n':
            decoded.noOnDemandPopulation = value == "1";
            break;
        case 'f':
            decoded.fileIdentity = QByteArray::fromHex(value);
            break;
        case 'k': {
            // Octal, as encode() writes it: 644 is read as 0644. The limit keeps out anything
            // beyond permission and special bits, and a field that passes always makes the record
            // sealed.
            const uint mode = value.toUInt(&ok, 8);
            ok = ok && mode <= 07777;
            decoded.sealedMode = int(mode);
            break;
        }
        default:
            // Fields of a later version are passed over.
            break;
        }
        if (!ok)
            return false;
    }
    *record = decoded;
    return true;
}

// ---- store

CloudPlaceholderStore::Backend CloudPlaceholderStore::probeBackend(const QString &rootPath)
{
    if (qEnvironmentVariableIntValue("TESSEL_CLOUDFILES_SIDECAR") == 1)
        return Backend::Sidecar;
    const QByteArray native = QFile::encodeName(rootPath);
    // Writing a throwaway attribute asks the file system directly. Any failure, a root we may not
    // write to included, leads to the sidecar.
    if (::lsetxattr(native.constData(), probeName, "1", 1, 0) == 0) {
        ::lremovexattr(native.constData(), probeName);
        return Backend::ExtendedAttributes;
    }
    // Saved before logging, which may change errno.
    const int error = errno;
    qCInfo(lcCloudStore) << "No user attributes at" << rootPath << "(" << error
                         << "): placeholder states go to a sidecar";
    return Backend::Sidecar;
}

QString CloudPlaceholderStore::sidecarPath(const QString &rootPath)
{
    // The digest turns a path of any length into a file name without separators. Another spelling
    // of the same folder gives another file, so callers must pass the root spelled alike each
    // time.
    const QByteArray digest
        = QCryptographicHash::hash(QFile::encodeName(rootPath), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    return userDataLocation() + QStringLiteral("/tavrel-cloudfiles/") + QString::fromLatin1(digest)
        + QStringLiteral(".db");
}

int CloudPlaceholderStore::read(Backend backend, const QString &rootPath, const QString &path,
                                CloudPlaceholderRecord *record, const struct stat *st)
{
    const QByteArray native = QFile::encodeName(path);
    if (!st) {
        // Static because st points to it after this block has ended, and thread-local so that
        // concurrent reads do not share it.
        static thread_local struct stat own;
        if (::lstat(native.constData(), &own) != 0)
            return errno;
        st = &own;
    }
    // Links are never placeholders: they have no content of their own.
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode))
        return CloudNotAPlaceholder;

    if (backend == Backend::Sidecar)
        return sidecarRead(rootPath, path, record);

    char buffer[maxRecordSize];
    const ssize_t length = ::lgetxattr(native.constData(), attributeName, buffer, sizeof(buffer));
    if (length < 0) {
        const int error = errno;
        // ERANGE means the value is longer than the buffer and so, by the size limit, no record.
        if (error == ENODATA || error == ENOTSUP || error == ERANGE)
            return CloudNotAPlaceholder;
        // A shut file: its record is in the sidecar of its root.
        if (error == EACCES && S_ISREG(st->st_mode) && !rootPath.isEmpty())
            return sidecarRead(rootPath, path, record, false);
        return error;
    }
    CloudPlaceholderRecord decoded;
    if (!CloudPlaceholderRecord::decode(QByteArray(buffer, int(length)), &decoded))
        return CloudNotAPlaceholder;
    // The copy a shut file kept in its attribute, readable once the user gave the file its
    // permissions back: what the sidecar knows is newer.
    if (decoded.isSealed() && !rootPath.isEmpty()
        && sidecarRead(rootPath, path, record, false) == 0) {
        // sidecarRead() has already filled the caller's record. If it finds none or fails, the
        // attribute's copy is used instead.
        return 0;
    }
    *record = decoded;
    return 0;
}

int CloudPlaceholderStore::write(Backend backend, const QString &rootPath, const QString &path,
                                 const CloudPlaceholderRecord &record)
{
    const QByteArray data = record.encode();
    if (backend == Backend::Sidecar)
        return sidecarWrite(rootPath, path, &data);
    const QByteArray native = QFile::encodeName(path);
    if (record.isSealed()) {
        if (rootPath.isEmpty())
            return CloudNotUnderSyncRoot;
        // The sidecar goes first, as read() depends on it once the file is shut; if it fails, the
        // attribute is left alone.
        if (const int result = sidecarWrite(rootPath, path, &data))
            return result;
        // The attribute keeps a copy while the file can still take one (before it is shut).
        ::lsetxattr(native.constData(), attributeName, data.constData(), size_t(data.size()), 0);
        // The attribute's outcome does not count here, because the sidecar already holds the
        // record.
        return 0;
    }
    // A sidecar row from an earlier sealing stays until forgetSealed(). It does not override this
    // record, since read() turns to the sidecar only for a sealed or unreadable attribute.
    return setAttribute(native, data);
}

int CloudPlaceholderStore::remove(Backend backend, const QString &rootPath, const QString &path)
{
    if (backend == Backend::Sidecar)
        return sidecarWrite(rootPath, path, nullptr);
    // Only when the attribute is gone does the sidecar row follow; on an error both stay.
    if (const int result = removeAttribute(QFile::encodeName(path)))
        return result;
    forgetSealed(backend, rootPath, path);
    return 0;
}

void CloudPlaceholderStore::forgetSealed(Backend backend, const QString &rootPath,
                                         const QString &path)
{
    // With the sidecar backend the row is the record itself and not a second copy, so it must not
    // be deleted here.
    if (backend == Backend::ExtendedAttributes && !rootPath.isEmpty())
        sidecarWrite(rootPath, path, nullptr);
}

QRecursiveMutex &CloudPlaceholderStore::changeLock()
{
    static QRecursiveMutex lock;
    return lock;
}

void CloudPlaceholderStore::dropSidecar(const QString &rootPath)
{
    // Held to the end, so that no other thread of the process reopens the database between its
    // closing and the removal of its files.
    QMutexLocker lock(&sidecars().mutex);
    sidecars().close(rootPath);
    const QString file = sidecarPath(rootPath);
    // In WAL mode SQLite keeps these two files beside the database. Those that do not exist are
    // simply passed over.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
}

} // namespace ZAV::Platform
