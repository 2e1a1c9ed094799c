#include "findfile.h"

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace ZAV::Platform {

namespace {

struct SplitPath
{
    QString folder;
    QString name;
};

SplitPath splitPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QStringLiteral("."), trimmed};
    return {slash == 0 ? QStringLiteral("/") : trimmed.left(slash), trimmed.mid(slash + 1)};
}

bool entryExists(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The length of the name when all its bytes are ASCII, else -1.
qsizetype asciiLength(const char *name)
{
    qsizetype length = 0;
    for (; name[length]; ++length) {
        if (static_cast<unsigned char>(name[length]) >= 0x80)
            return -1;
    }
    return length;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Calls `found` for each matching name other than the exact one, until it returns false.
template<typename Found>
void scanFolder(const SplitPath &split, Found found)
{
    DIR *dir = ::opendir(QFile::encodeName(split.folder).constData());
    if (!dir)
        return;
    // Folders are scanned whole for every look-up: names made of ASCII only are compared as
    // bytes, without decoding each entry. Ignoring case, an ASCII name equals only ASCII names
    // of its own length, whose letters A-Z equal a-z.
    const QByteArray asciiName = isAscii(split.name) ? split.name.toLatin1() : QByteArray();
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (!asciiName.isEmpty()) {
            const qsizetype length = asciiLength(raw);
            if (length >= 0) {
                if (length != asciiName.size() || std::strcmp(raw, ".") == 0
                    || std::strcmp(raw, "..") == 0 || asciiName == raw)
                    continue;
                bool equal = true;
                for (qsizetype i = 0; i < length && equal; ++i)
                    equal = asciiLower(raw[i]) == asciiLower(asciiName.at(i));
                if (equal && !found(QString::fromLatin1(raw, length)))
                    break;
                continue;
            }
        }
        const QString entryName = QFile::decodeName(raw);
        if (entryName == split.name || entryName == QLatin1String(".")
            || entryName == QLatin1String(".."))
            continue;
        if (entryName.compare(split.name, Qt::CaseInsensitive) == 0 && !found(entryName))
            break;
    }
    ::closedir(dir);
}

} // namespace

QString findEntryIgnoringCase(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return {};
    if (entryExists(path))
        return split.name;
    QString result;
    scanFolder(split, [&result](const QString &name) {
        result = name;
        return false;
    });
    return result;
}

QStringList findEntriesIgnoringCase(const QString &path)
{
    const SplitPath split = splitPath(path);
    if (split.name.isEmpty())
        return {};
    QStringList result;
    if (entryExists(path))
        result.append(split.name);
    scanFolder(split, [&result](const QString &name) {
        result.append(name);
        return true;
    });
    return result;
}

} // namespace ZAV::Platform
