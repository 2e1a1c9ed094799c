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

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudStore, "brennicdrive.sync.platform.cloudfiles.store", QtInfoMsg)

const char CloudPlaceholderStore::attributeName[] = "user.tavrel.cloudfile";

namespace {

const char probeName[] = "user.tavrel.probe";

// A record is a short line of fields; more than this is no record of ours.
constexpr ssize_t maxRecordSize = 4096;

// ---- sidecar

struct FileKey
{
    qint64 index = 0;
    qint64 birthNs = 0;
};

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
        for (sqlite3 *db : std::as_const(_open))
            sqlite3_close(db);
    }

    QMutex mutex;

    sqlite3 *database(const QString &rootPath)
    {
        const QString file = CloudPlaceholderStore::sidecarPath(rootPath);
        if (sqlite3 *db = _open.value(file))
            return db;
        QDir().mkpath(QFileInfo(file).path());
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            qCWarning(lcCloudStore)
                << "Cannot open the placeholder sidecar" << file << (db ? sqlite3_errmsg(db) : "");
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        char *error = nullptr;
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
        _open.insert(file, db);
        return db;
    }

    void close(const QString &rootPath)
    {
        const QString file = CloudPlaceholderStore::sidecarPath(rootPath);
        if (sqlite3 *db = _open.take(file))
            sqlite3_close(db);
    }

private:
    QHash<QString, sqlite3 *> _open;
};

Sidecars &sidecars()
{
    static Sidecars instance;
    return instance;
}

// A statement on the sidecar of the root for the file at the path, its key bound as ?1 and ?2;
// the sidecars' lock is held while the returned statement lives.
struct SidecarStatement
{
    QMutexLocker<QMutex> lock{&sidecars().mutex};
    sqlite3_stmt *statement = nullptr;
    int error = 0;

    SidecarStatement(const QString &rootPath, const QString &path, const char *sql)
    {
        FileKey key;
        if (!fileKey(path, &key)) {
            error = errno;
            return;
        }
        sqlite3 *db = sidecars().database(rootPath);
        if (!db || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            error = EIO;
            return;
        }
        sqlite3_bind_int64(statement, 1, key.index);
        sqlite3_bind_int64(statement, 2, key.birthNs);
    }
    ~SidecarStatement() { sqlite3_finalize(statement); }
    SidecarStatement(const SidecarStatement &) = delete;
    SidecarStatement &operator=(const SidecarStatement &) = delete;
};

int sidecarRead(const QString &rootPath, const QString &path, CloudPlaceholderRecord *record)
{
    SidecarStatement query(rootPath, path,
                           "SELECT record FROM placeholders WHERE fileindex = ?1 AND birth = ?2");
    if (query.error)
        return query.error;
    sqlite3_stmt *statement = query.statement;
    int result = CloudNotAPlaceholder;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray data(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                              sqlite3_column_bytes(statement, 0));
        result = CloudPlaceholderRecord::decode(data, record) ? 0 : int(CloudNotAPlaceholder);
    }
    return result;
}

int sidecarWrite(const QString &rootPath, const QString &path, const QByteArray *data)
{
    SidecarStatement change(rootPath, path,
                            data ? "INSERT OR REPLACE INTO placeholders VALUES (?1, ?2, ?3)"
                                 : "DELETE FROM placeholders WHERE fileindex = ?1 AND birth = ?2");
    if (change.error)
        return change.error;
    if (data)
        sqlite3_bind_blob(change.statement, 3, data->constData(), int(data->size()),
                          SQLITE_TRANSIENT);
    return sqlite3_step(change.statement) == SQLITE_DONE ? 0 : EIO;
}

} // namespace

// ---- record

QByteArray CloudPlaceholderRecord::encode() const
{
    QByteArray data = "v1";
    data += ";p=" + QByteArray::number(quint32(pinState));
    data += ";i=" + QByteArray::number(markedInSync ? 1 : 0);
    data += ";s=" + QByteArray::number(syncedSize);
    data += ";m=" + QByteArray::number(syncedMtimeNs);
    data += ";d=" + QByteArray::number(dehydrated ? 1 : 0);
    data += ";n=" + QByteArray::number(noOnDemandPopulation ? 1 : 0);
    data += ";f=" + fileIdentity.toHex();
    return data;
}

bool CloudPlaceholderRecord::decode(const QByteArray &data, CloudPlaceholderRecord *record)
{
    const QList<QByteArray> fields = data.split(';');
    if (fields.isEmpty() || fields.constFirst() != "v1")
        return false;
    CloudPlaceholderRecord decoded;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray &field = fields.at(i);
        if (field.size() < 2 || field.at(1) != '=')
            return false;
        const QByteArray value = field.mid(2);
        bool ok = true;
        switch (field.at(0)) {
        case 'p': {
            const uint pin = value.toUInt(&ok);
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
    if (::lsetxattr(native.constData(), probeName, "1", 1, 0) == 0) {
        ::lremovexattr(native.constData(), probeName);
        return Backend::ExtendedAttributes;
    }
    const int error = errno;
    qCInfo(lcCloudStore) << "No user attributes at" << rootPath << "(" << error
                         << "): placeholder states go to a sidecar";
    return Backend::Sidecar;
}

QString CloudPlaceholderStore::sidecarPath(const QString &rootPath)
{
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
        if (error == ENODATA || error == ENOTSUP || error == ERANGE)
            return CloudNotAPlaceholder;
        return error;
    }
    return CloudPlaceholderRecord::decode(QByteArray(buffer, int(length)), record)
        ? 0
        : int(CloudNotAPlaceholder);
}

int CloudPlaceholderStore::write(Backend backend, const QString &rootPath, const QString &path,
                                 const CloudPlaceholderRecord &record)
{
    const QByteArray data = record.encode();
    if (backend == Backend::Sidecar)
        return sidecarWrite(rootPath, path, &data);
    if (::lsetxattr(QFile::encodeName(path).constData(), attributeName, data.constData(),
                    size_t(data.size()), 0)
        != 0) {
        return errno;
    }
    return 0;
}

int CloudPlaceholderStore::remove(Backend backend, const QString &rootPath, const QString &path)
{
    if (backend == Backend::Sidecar)
        return sidecarWrite(rootPath, path, nullptr);
    if (::lremovexattr(QFile::encodeName(path).constData(), attributeName) != 0
        && errno != ENODATA) {
        return errno;
    }
    return 0;
}

void CloudPlaceholderStore::dropSidecar(const QString &rootPath)
{
    QMutexLocker lock(&sidecars().mutex);
    sidecars().close(rootPath);
    const QString file = sidecarPath(rootPath);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
}

} // namespace ZAV::Platform
