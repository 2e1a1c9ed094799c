/*
 * Builds, reads, writes and removes the desktop entry files that start a program at login.
 * autostartEntryPath decides where an entry lies, and the functions that touch the disk go through
 * it, so they agree on the file. The text for writing is assembled separately from the write
 * itself, with two layers of escaping for the program's path. Writing and removing work on the
 * current user's entry alone, while looking one up takes either scope.
 */
#include "autostart.h"

#include "platformroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

namespace ZAV::Platform {

namespace {

// Carries both slashes, because the base folder and the file name are joined to it without any
// separator of their own.
const QString autostartFolderName = QStringLiteral("/autostart/");

// The escapes of a value of type string: a backslash and the characters that would end the line.
QString escapedValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: quoted when it holds a character the format reserves, with the
// four characters that stay special inside the quotes escaped; a percent sign is doubled, as it
// would otherwise start a field code.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString out;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%')) {
            out += QLatin1String("%%");
            continue;
        }
        if (needsQuotes
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
    }
    return needsQuotes ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

} // namespace

QString autostartEntryPath(RegistryScope scope, const QString &appName)
{
    const QString base
        = scope == RegistryScope::CurrentUser ? userConfigLocation() : systemConfigLocation();
    return base + autostartFolderName + appName + QStringLiteral(".desktop");
}

bool hasAutostartEntry(RegistryScope scope, const QString &appName)
{
    QFile file(autostartEntryPath(scope, appName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Switches count only inside the main group, so a Hidden=true below another group header is
    // passed over. A file that has no main group at all still counts as an entry.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}

QByteArray autostartEntryText(const QString &displayName, const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + escapedValue(displayName) + QLatin1Char('\n');
    // The order of the two escapes matters: the argument is quoted first, then the whole is
    // escaped as a string value. For /opt/My App/a$b the first gives "/opt/My App/a\$b" with its
    // quotes, and the second doubles the backslash to \\$, which a reader undoes in reverse.
    text += QStringLiteral("Exec=") + escapedValue(execArgument(program)) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

int writeAutostartEntry(const QString &appName, const QString &displayName, const QString &program)
{
    const QString path = autostartEntryPath(RegistryScope::CurrentUser, appName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return EACCES;
    // QSaveFile writes to a temporary file and renames it on commit, so a failure before that
    // leaves an older entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
    const QByteArray text = autostartEntryText(displayName, program);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return EIO;
    }
    return file.commit() ? 0 : EIO;
}

int removeAutostartEntry(const QString &appName)
{
    // unlink is called directly because its errno tells a missing entry (ENOENT) from other
    // failures.
    const QByteArray path
        = QFile::encodeName(autostartEntryPath(RegistryScope::CurrentUser, appName));
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

} // namespace ZAV::Platform
