/*
 * Stores a registry-like tree on disk: each key is a folder, its values are text records in one
 * file inside it, and names are percent-encoded. Public calls split the key path, resolve it
 * folder by folder ignoring case, then read or rewrite that file. Changes run under StoreLock,
 * while reads take no lock and rely on the values file being replaced by a rename. Results are 0
 * or an errno number. The root counts as existing even before its folder is made, so several calls
 * turn its ENOENT into success.
 */
#include "registry.h"

#include "platformroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {

// Key folders never begin with a dot (see encodeName), so these cannot clash with keys.
const QByteArray valuesFileName = QByteArrayLiteral(".values");
const QByteArray lockFileName = QByteArrayLiteral(".lock");
// The leading dot makes listKeyFolders() skip a tree that is being removed, so it is neither
// listed nor matched as a key.
const QByteArray trashPrefix = QByteArrayLiteral(".deleting-");

struct NamedValue
{
    QString name;
    RegistryValue value;
};
using ValueList = QList<NamedValue>;

// Empty parts are dropped, so "\A\\B\" gives the same two components as "A\B". An empty list
// stands for the root of the store.
QStringList splitKeyPath(const QString &keyPath)
{
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Names go into file names and into one-line records, so everything that could end a
// name, a record or a path component is written as %XX: control characters, '%', '/', '='
// and '#'. All other bytes, UTF-8 sequences included, stay as they are. A leading dot is
// escaped too, which keeps "." and ".." and our own dot files out of the key namespace.
QByteArray encodeName(const QString &name, bool forFileName)
{
    // These bytes are handed to toPercentEncoding() as the ones to leave alone; whatever is
    // missing from the list gets escaped. For example "a/b=c" becomes "a%2Fb%3Dc", and a newline
    // becomes "%0A".
    static const QByteArray keptAsTheyAre = [] {
        QByteArray bytes;
        for (int c = 0x20; c <= 0xff; ++c) {
            if (c != 0x7f && c != '%' && c != '/' && c != '=' && c != '#')
                bytes += static_cast<char>(c);
        }
        return bytes;
    }();
    const QByteArray utf8 = name.toUtf8();
    // The dot is replaced by hand and only the rest is encoded; encoding the result again would
    // turn the new '%' into "%25". A key ".values" thus becomes "%2Evalues". Inside a record a
    // leading dot does no harm and is kept.
    if (forFileName && utf8.startsWith('.'))
        return "%2E" + utf8.mid(1).toPercentEncoding(keptAsTheyAre);
    return utf8.toPercentEncoding(keptAsTheyAre);
}

// Undoes both forms of encodeName(), as "%2E" decodes to a dot like any other escape.
QString decodeName(const QByteArray &encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

QByteArray typeWord(RegistryValueType type)
{
    switch (type) {
    case RegistryValueType::String:
        return QByteArrayLiteral("sz");
    case RegistryValueType::ExpandString:
        return QByteArrayLiteral("expand_sz");
    case RegistryValueType::Binary:
        return QByteArrayLiteral("binary");
    case RegistryValueType::DWord:
        return QByteArrayLiteral("dword");
    }
    return QByteArrayLiteral("dword");
}

// Writes one record per line after a header line that parseValues() skips as a comment. A DWord
// named "Count" with the number 5 becomes "Count=dword:5". A name that begins with '#' is escaped,
// so its record cannot be mistaken for a comment.
QByteArray formatValues(const ValueList &values)
{
    QByteArray out = QByteArrayLiteral("# name=type:data, names and texts percent-encoded\n");
    for (const auto &entry : values) {
        out += encodeName(entry.name, false);
        out += '=';
        out += typeWord(entry.value.type);
        out += ':';
        switch (entry.value.type) {
        case RegistryValueType::String:
        case RegistryValueType::ExpandString:
            out += encodeName(entry.value.text, false);
            break;
        case RegistryValueType::Binary:
            out += entry.value.bytes.toHex();
            break;
        case RegistryValueType::DWord:
            out += QByteArray::number(entry.value.dword);
            break;
        }
        out += '\n';
    }
    return out;
}

// Lines this version does not understand are skipped rather than failing the whole key.
ValueList parseValues(const QByteArray &content)
{
    ValueList values;
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // The colon is looked for after the '=' because names may hold unescaped colons. In
        // "a:b=sz:c:d" the '=' is at 3 and the colon found is at 6, which gives the type "sz" and
        // the data "c:d". An empty name is valid and puts the '=' at 0.
        const qsizetype colon = line.indexOf(':', equals + 1);
        if (equals < 0 || colon < 0)
            continue;
        const QByteArray type = line.mid(equals + 1, colon - equals - 1);
        const QByteArray data = line.mid(colon + 1);
        NamedValue entry{decodeName(line.left(equals)), {}};
        if (type == "sz" || type == "expand_sz") {
            entry.value = RegistryValue::fromString(decodeName(data),
                                                    type == "sz" ? RegistryValueType::String
                                                                 : RegistryValueType::ExpandString);
        } else if (type == "binary") {
            entry.value = RegistryValue::fromBinary(QByteArray::fromHex(data));
        } else if (type == "dword") {
            // Only decimal numbers from 0 to 4294967295 convert; a record with anything else is
            // left out.
            bool ok = false;
            const quint32 number = data.toUInt(&ok);
            if (!ok)
                continue;
            entry.value = RegistryValue::fromDWord(number);
        } else {
            continue;
        }
        values.append(entry);
    }
    return values;
}

// Value names compare without regard to case, and the first match wins. The answer is -1 when
// there is none.
qsizetype indexOfValue(const ValueList &values, const QString &name)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Answers 0 or the errno number. The content is complete only on 0; after a failed read it may
// hold the part that was read so far.
int readWholeFile(const QByteArray &path, QByteArray *content)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    content->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close() may change errno.
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        content->append(buffer, got);
    }
    ::close(fd);
    return 0;
}

// A key without a values file simply has no values.
int readValues(const QByteArray &keyDir, ValueList *values)
{
    QByteArray content;
    const int result = readWholeFile(keyDir + '/' + valuesFileName, &content);
    // A key folder that vanished after it was resolved also gives ENOENT here, and so reads as a
    // key without values.
    if (result == ENOENT) {
        values->clear();
        return 0;
    }
    if (result != 0)
        return result;
    *values = parseValues(content);
    return 0;
}

// Written beside the old file and renamed over it, so a reader sees either the old or
// the new set of values, never a half-written one.
int writeValues(const QByteArray &keyDir, const ValueList &values)
{
    // mkostemp() needs the six X at the end and fills them in within this buffer. Being in the
    // key's own folder keeps the later rename() on one file system, where it replaces the old file
    // in one step.
    QByteArray temporary = keyDir + '/' + valuesFileName + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    const QByteArray content = formatValues(values);
    int error = 0;
    // mkostemp() creates the file for its owner only. The wider mode lets other users read the
    // values wherever the folders above let them in.
    if (::fchmod(fd, 0644) != 0)
        error = errno;
    qsizetype written = 0;
    // write() may take only part of the data, so the loop goes on from what was written. An
    // interrupted call is simply repeated.
    while (error == 0 && written < content.size()) {
        const ssize_t done = ::write(fd, content.constData() + written,
                                     static_cast<size_t>(content.size() - written));
        if (done < 0 && errno != EINTR)
            error = errno;
        else if (done > 0)
            written += done;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // a file whose content never arrived.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // close() stands first in the condition so that the descriptor is released after an earlier
    // failure too, while the first error is the one kept.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0
        && ::rename(temporary.constData(), QByteArray(keyDir + '/' + valuesFileName).constData())
            != 0)
        error = errno;
    // On failure the old values file is still in place, and only the temporary one has to go.
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

bool isDirectory(const QByteArray &path)
{
    struct stat info
    { };
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Lists the encoded names of the key folders below dir.
int listKeyFolders(const QByteArray &dir, QList<QByteArray> *entries)
{
    DIR *stream = ::opendir(dir.constData());
    if (!stream)
        return errno;
    entries->clear();
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        // Some file systems do not tell the entry type in readdir(); only then is the extra stat()
        // made.
        if (entry->d_type == DT_DIR
            || (entry->d_type == DT_UNKNOWN && isDirectory(dir + '/' + name)))
            entries->append(name);
    }
    ::closedir(stream);
    return 0;
}

// The folder of one key below parent. The exact spelling is tried first; keys compare
// without regard to case, so a differently spelt folder matches too.
int findChild(const QByteArray &parent, const QString &name, QByteArray *child)
{
    const QByteArray exact = parent + '/' + encodeName(name, true);
    struct stat info
    { };
    if (::stat(exact.constData(), &info) == 0) {
        // Something other than a folder under this name is no key.
        if (!S_ISDIR(info.st_mode))
            return ENOENT;
        *child = exact;
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    // A folder we may search but not list still answers the exact spelling above.
    QList<QByteArray> entries;
    if (listKeyFolders(parent, &entries) != 0)
        return ENOENT;
    // When several folders differ only in case, the first in the folder's own order is taken.
    for (const QByteArray &entry : entries) {
        if (decodeName(entry).compare(name, Qt::CaseInsensitive) == 0) {
            *child = parent + '/' + entry;
            return 0;
        }
    }
    return ENOENT;
}

// Walks down one component at a time and sets *dir only when all of them were found. With no
// components it answers the store folder without looking whether that exists, so callers meet a
// missing store in their next step.
int resolveKey(const QByteArray &storeDir, const QStringList &components, QByteArray *dir)
{
    QByteArray current = storeDir;
    for (const QString &component : components) {
        QByteArray next;
        if (const int result = findChild(current, component, &next))
            return result;
        current = next;
    }
    *dir = current;
    return 0;
}

// Empties the folder depth first, because rmdir() only takes an empty one. The first error ends
// the work, and what was not yet removed stays.
int removeRecursively(const QByteArray &path)
{
    DIR *stream = ::opendir(path.constData());
    if (!stream)
        return errno;
    int error = 0;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = path + '/' + name;
        struct stat info
        { };
        // lstat() reports a symbolic link as itself, so the link is unlinked and the folder it
        // points to is not entered.
        if (::lstat(child.constData(), &info) != 0) {
            error = errno;
            break;
        }
        const int result = S_ISDIR(info.st_mode) ? removeRecursively(child)
                                                 : (::unlink(child.constData()) == 0 ? 0 : errno);
        if (result != 0) {
            error = result;
            break;
        }
    }
    ::closedir(stream);
    if (error == 0 && ::rmdir(path.constData()) != 0)
        error = errno;
    return error;
}

// Serialises the changes of all processes on one store. flock() locks belong to the open
// file description, so they exclude other threads of this process as well, and the
// kernel drops them when a writer dies.
class StoreLock
{
public:
    // Creates the store folder if needed and then waits, without a time limit, until the lock is
    // free. A constructor cannot return an error number, so callers must check error() before they
    // change anything.
    StoreLock(const QString &location, RegistryScope scope)
    {
        const QByteArray storeDir = QFile::encodeName(location);
        if (!isDirectory(storeDir)) {
            QDir().mkpath(QFileInfo(location).absolutePath());
            // The user's tree is nobody else's business.
            const mode_t mode = scope == RegistryScope::CurrentUser ? 0700 : 0755;
            // EEXIST means that another process made the folder since the check above. A failure
            // of mkpath() is not looked at, as mkdir() then fails and supplies the error number.
            if (::mkdir(storeDir.constData(), mode) != 0 && errno != EEXIST) {
                _error = errno;
                return;
            }
        }
        // flock() needs no write access to the file, so opening it read-only is enough.
        _fd = ::open(QByteArray(storeDir + '/' + lockFileName).constData(),
                     O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (_fd < 0) {
            _error = errno;
            return;
        }
        while (::flock(_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                _error = errno;
                return;
            }
        }
    }
    ~StoreLock()
    {
        // Closing the descriptor releases the lock, so it is held for as long as the object lives.
        if (_fd >= 0)
            ::close(_fd);
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    int error() const { return _error; }

private:
    int _fd = -1;
    int _error = 0;
};

// Finds or makes each folder along the path. The caller must already hold the StoreLock: taking a
// second one here would open the lock file again and wait for ever on the caller's own lock. If a
// later component fails, the folders made before it stay.
int createKeyUnlocked(const QByteArray &storeDir, const QStringList &components, QByteArray *dir)
{
    QByteArray current = storeDir;
    for (const QString &component : components) {
        QByteArray next;
        int result = findChild(current, component, &next);
        if (result == ENOENT) {
            // Only a missing component is spelt as the caller gave it; an existing folder keeps
            // its own spelling. Creating "a\B" where "A" exists makes "B" inside "A".
            next = current + '/' + encodeName(component, true);
            result = ::mkdir(next.constData(), 0755) == 0 || errno == EEXIST ? 0 : errno;
        }
        if (result != 0)
            return result;
        current = next;
    }
    *dir = current;
    return 0;
}

} // namespace

RegistryValue RegistryValue::fromString(const QString &text, RegistryValueType type)
{
    RegistryValue value;
    // Any type but ExpandString becomes String, so a text is never labelled as a number or as
    // bytes.
    value.type = type == RegistryValueType::ExpandString ? type : RegistryValueType::String;
    value.text = text;
    return value;
}

RegistryValue RegistryValue::fromDWord(quint32 number)
{
    RegistryValue value;
    value.type = RegistryValueType::DWord;
    value.dword = number;
    return value;
}

RegistryValue RegistryValue::fromBinary(const QByteArray &bytes)
{
    RegistryValue value;
    value.type = RegistryValueType::Binary;
    value.bytes = bytes;
    return value;
}

// Compares only the member that the type uses. A String and an ExpandString with the same text are
// not equal.
bool RegistryValue::operator==(const RegistryValue &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString:
        return text == other.text;
    case RegistryValueType::Binary:
        return bytes == other.bytes;
    case RegistryValueType::DWord:
        return dword == other.dword;
    }
    return false;
}

RegistryKey::RegistryKey(RegistryScope scope, const QString &path)
    : _scope(scope)
    , _path(path)
{ }

// An empty path is the root, so no separator is put before or after an empty side. "A" with "B\C"
// gives "A\B\C".
RegistryKey RegistryKey::subKey(const QString &relativePath) const
{
    if (_path.isEmpty())
        return RegistryKey(_scope, relativePath);
    if (relativePath.isEmpty())
        return *this;
    return RegistryKey(_scope, _path + QLatin1Char('\\') + relativePath);
}

Registry::Registry(RegistryScope scope)
    : _location(defaultLocation(scope))
    , _scope(scope)
{ }

QString Registry::defaultLocation(RegistryScope scope)
{
    const QString base
        = scope == RegistryScope::CurrentUser ? userConfigLocation() : systemConfigLocation();
    return base + QStringLiteral("/tavrel-registry");
}

int Registry::checkKey(const QString &keyPath, Access access) const
{
    const QByteArray storeDir = QFile::encodeName(_location);
    const QStringList components = splitKeyPath(keyPath);
    QByteArray dir;
    if (const int result = resolveKey(storeDir, components, &dir)) {
        // The root exists before anything was ever written to it.
        return components.isEmpty() && result == ENOENT ? 0 : result;
    }
    // Reading takes the right to list the folder and to enter it. Writing asks for write access to
    // the folder rather than to the values file, because writeValues() creates a new file there
    // and renames it.
    const int mode = access == Access::Read ? (R_OK | X_OK) : (W_OK | X_OK);
    // AT_EACCESS checks with the effective user and group, the ones that real file operations use;
    // plain access() would take the real ones.
    if (::faccessat(AT_FDCWD, dir.constData(), mode, AT_EACCESS) != 0)
        return components.isEmpty() && errno == ENOENT ? 0 : errno;
    if (access == Access::Read) {
        const QByteArray valuesFile = dir + '/' + valuesFileName;
        // A missing values file is no obstacle, as the key then just has no values.
        if (::faccessat(AT_FDCWD, valuesFile.constData(), R_OK, AT_EACCESS) != 0 && errno != ENOENT)
            return errno;
    }
    return 0;
}

// Succeeds as well when the key already exists. Missing parent keys are created along the way.
int Registry::createKey(const QString &keyPath)
{
    const QByteArray storeDir = QFile::encodeName(_location);
    StoreLock lock(_location, _scope);
    if (lock.error())
        return lock.error();
    QByteArray dir;
    return createKeyUnlocked(storeDir, splitKeyPath(keyPath), &dir);
}

// ENOENT stands for a missing key as well as for a missing value. The value pointer may be null
// when only the existence matters.
int Registry::readValue(const QString &keyPath, const QString &name, RegistryValue *value) const
{
    QByteArray dir;
    if (const int result = resolveKey(QFile::encodeName(_location), splitKeyPath(keyPath), &dir))
        return result;
    ValueList values;
    if (const int result = readValues(dir, &values))
        return result;
    const qsizetype index = indexOfValue(values, name);
    if (index < 0)
        return ENOENT;
    if (value)
        *value = values.at(index).value;
    return 0;
}

int Registry::writeValue(const QString &keyPath, const QString &name, const RegistryValue &value)
{
    const QByteArray storeDir = QFile::encodeName(_location);
    // The lock covers the whole run from reading to writing. Without it, two writers could start
    // from the same set of values, and the later rename would drop the other's change.
    StoreLock lock(_location, _scope);
    if (lock.error())
        return lock.error();
    QByteArray dir;
    if (const int result = createKeyUnlocked(storeDir, splitKeyPath(keyPath), &dir))
        return result;
    ValueList values;
    if (const int result = readValues(dir, &values))
        return result;
    const qsizetype index = indexOfValue(values, name);
    // An existing entry keeps its place and the spelling of its name: writing "COUNT" over "Count"
    // changes only the data.
    if (index >= 0)
        values[index].value = value;
    else
        values.append({name, value});
    return writeValues(dir, values);
}

int Registry::deleteValue(const QString &keyPath, const QString &name)
{
    const QByteArray storeDir = QFile::encodeName(_location);
    QByteArray dir;
    // A missing key is answered without creating the store or waiting for its lock.
    if (const int result = resolveKey(storeDir, splitKeyPath(keyPath), &dir))
        return result;
    StoreLock lock(_location, _scope);
    if (lock.error())
        return lock.error();
    // Resolved again because the key may have been deleted, or made anew with another spelling,
    // while this call waited for the lock.
    if (const int result = resolveKey(storeDir, splitKeyPath(keyPath), &dir))
        return result;
    ValueList values;
    if (const int result = readValues(dir, &values))
        return result;
    const qsizetype index = indexOfValue(values, name);
    if (index < 0)
        return ENOENT;
    values.removeAt(index);
    // Removing the last value leaves a file with just the header line, and the key itself remains.
    return writeValues(dir, values);
}

int Registry::deleteTree(const QString &keyPath)
{
    const QStringList components = splitKeyPath(keyPath);
    // The root cannot be deleted; its folder also holds the lock file.
    if (components.isEmpty())
        return EPERM;
    const QByteArray storeDir = QFile::encodeName(_location);
    QByteArray dir;
    if (const int result = resolveKey(storeDir, components, &dir))
        return result;
    StoreLock lock(_location, _scope);
    if (lock.error())
        return lock.error();
    if (const int result = resolveKey(storeDir, components, &dir))
        return result;
    // Moved aside in one step first, so other processes see the whole key vanish at once.
    QByteArray aside = storeDir + '/' + trashPrefix + QByteArrayLiteral("XXXXXX");
    // mkdtemp() reserves an unused name by making an empty folder in the store. rename() may
    // replace an empty folder with another one, so the key takes over that name.
    if (!::mkdtemp(aside.data()))
        return errno;
    if (::rename(dir.constData(), aside.constData()) != 0) {
        const int error = errno;
        ::rmdir(aside.constData());
        return error;
    }
    // The lock is still held here, so no other writer can create the key again before a failed
    // removal is moved back.
    const int result = removeRecursively(aside);
    if (result != 0) {
        // What could not be removed stays reachable rather than hidden in a side folder.
        ::rename(aside.constData(), dir.constData());
    }
    return result;
}

int Registry::subKeyNames(const QString &keyPath, QStringList *names) const
{
    const QStringList components = splitKeyPath(keyPath);
    QByteArray dir;
    if (const int result = resolveKey(QFile::encodeName(_location), components, &dir))
        return components.isEmpty() && result == ENOENT ? (names->clear(), 0) : result;
    QList<QByteArray> entries;
    // For the root resolveKey() succeeds without touching the disk, so a store that was never
    // created shows up here as ENOENT. The comma expression then empties the list and yields 0.
    if (const int result = listKeyFolders(dir, &entries))
        return components.isEmpty() && result == ENOENT ? (names->clear(), 0) : result;
    // The caller's list is replaced only once the folder was read; on an error it keeps its old
    // content.
    names->clear();
    for (const QByteArray &entry : entries)
        names->append(decodeName(entry));
    // readdir() gives no useful order, so the names are sorted, ignoring case as key look-ups do.
    std::sort(names->begin(), names->end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return 0;
}

int Registry::valueNames(const QString &keyPath, QStringList *names) const
{
    QByteArray dir;
    const QStringList components = splitKeyPath(keyPath);
    if (const int result = resolveKey(QFile::encodeName(_location), components, &dir))
        return components.isEmpty() && result == ENOENT ? (names->clear(), 0) : result;
    ValueList values;
    // A store that does not exist yet ends here as an empty list, because readValues() takes a
    // missing file as no values.
    if (const int result = readValues(dir, &values))
        return result;
    names->clear();
    // The names come in the order of the file, where writeValue() appends new ones at the end;
    // unlike subKeyNames() they are not sorted.
    for (const auto &entry : values)
        names->append(entry.name);
    return 0;
}

} // namespace ZAV::Platform
