#include "settings/debugarchive.h"

#include "config/configfile.h"
#include "config/theme.h"
#include "folders/folderman.h"
#include "logging/logger.h"
#include "platform/usertempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace ZAV {

Q_LOGGING_CATEGORY(lcDebugArchive, "brennicdrive.gui.debugarchive", QtInfoMsg)

namespace {

const QString masked = QStringLiteral("***");
const QString appPasswordOption = QStringLiteral("--apppassword");

// "scheme://user:password@" and "scheme://token@": everything between "//" and "@".
const QRegularExpression &userInfoPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@]+@"));
    return pattern;
}

const QRegularExpression &appPasswordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(--apppassword[= ])\\S+"));
    return pattern;
}

// Keys of the configuration whose values are secrets wherever they stand.
bool isSecretKey(QStringView key)
{
    const qsizetype cut
        = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
    const QStringView name = cut < 0 ? key : key.mid(cut + 1);
    for (const char *word : {"pass", "secret", "token", "mnemonic", "privatekey"}) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isGzip(const QString &path)
{
    return path.endsWith(QLatin1String(".gz"));
}

QTemporaryFile *newPrivateTemporaryFile()
{
    QString folder = Platform::userTempPath();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    auto *file = new QTemporaryFile(folder + QStringLiteral("/debug-archive-XXXXXX"));
    if (!file->open()) {
        delete file;
        return nullptr;
    }
    return file;
}

using LineMask = QString (*)(const QString &);

// The text with the mask applied to each line; a last line without "\n" stays without it.
QByteArray maskedText(const QByteArray &text, LineMask mask)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        const bool ended = end >= 0;
        if (!ended)
            end = text.size();
        out += mask(QString::fromUtf8(text.mid(start, end - start))).toUtf8();
        if (ended)
            out += '\n';
        start = end + 1;
    }
    return out;
}

// A gzip-compressed log is inflated, masked and compressed again.
bool maskedGzipCopy(const QString &source, QTemporaryFile *target, QString *error)
{
    gzFile in = gzopen(QFile::encodeName(source).constData(), "rb");
    if (!in) {
        *error = QStringLiteral("cannot open");
        return false;
    }
    QByteArray content;
    char buffer[65536];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof(buffer))) > 0)
        content.append(buffer, got);
    const bool readOk = got == 0;
    gzclose(in);
    if (!readOk) {
        *error = QStringLiteral("damaged compressed file");
        return false;
    }
    const QByteArray text = maskedText(content, &DebugArchive::maskedLine);
    target->close();
    gzFile out = gzopen(QFile::encodeName(target->fileName()).constData(), "wb");
    if (!out) {
        *error = QStringLiteral("cannot write a temporary file");
        return false;
    }
    bool ok
        = text.isEmpty() || gzwrite(out, text.constData(), unsigned(text.size())) == text.size();
    ok = gzclose(out) == Z_OK && ok;
    if (!ok)
        *error = QStringLiteral("cannot write a temporary file");
    return ok;
}

bool maskedPlainCopy(const QString &source, LineMask mask, QTemporaryFile *target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QByteArray text = maskedText(in.readAll(), mask);
    if (target->write(text) != text.size() || !target->flush()) {
        *error = target->errorString();
        return false;
    }
    target->close();
    return true;
}

QString zipErrorText(zip_t *archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

QString DebugArchive::maskedLine(const QString &line)
{
    QString out = line;
    out.replace(userInfoPattern(), QStringLiteral("\\1") + masked + QLatin1Char('@'));
    out.replace(appPasswordPattern(), QStringLiteral("\\1") + masked);
    return out;
}

QString DebugArchive::maskedConfigurationLine(const QString &line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals > 0 && !line.startsWith(QLatin1Char('['))
        && isSecretKey(QStringView(line).left(equals).trimmed()))
        return line.left(equals + 1) + masked;
    return maskedLine(line);
}

QStringList DebugArchive::maskedArguments(const QStringList &arguments)
{
    QStringList out;
    bool nextIsSecret = false;
    for (const QString &argument : arguments) {
        if (nextIsSecret) {
            out.append(masked);
            nextIsSecret = false;
            continue;
        }
        if (argument == appPasswordOption) {
            nextIsSecret = true;
            out.append(argument);
        } else if (argument.startsWith(appPasswordOption + QLatin1Char('='))) {
            out.append(appPasswordOption + QLatin1Char('=') + masked);
        } else {
            out.append(maskedLine(argument));
        }
    }
    return out;
}

QList<DebugArchive::Entry> DebugArchive::collectEntries()
{
    QList<Entry> entries;
    const QString configFile = ConfigFile().configFile();
    entries.append({configFile, QFileInfo(configFile).fileName(), Kind::Configuration});

    const Logger *logger = Logger::instance();
    const QString logDir = logger->logDir();
    if (logDir.isEmpty()) {
        const QString logFile = logger->logFile();
        if (!logFile.isEmpty() && logFile != QLatin1String("-"))
            entries.append({logFile, QFileInfo(logFile).fileName(), Kind::Log});
    } else {
        const QDir dir(logDir);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : names)
            entries.append({dir.filePath(name), QStringLiteral("logs/") + name, Kind::Log});
    }

    if (const FolderMan *folderMan = FolderMan::instance()) {
        const Folder::Map folders = folderMan->map();
        for (Folder *folder : folders) {
            const QString journal = folder->journalDb()->databaseFilePath();
            entries.append({journal, QFileInfo(journal).fileName(), Kind::Journal});
            for (const char *suffix : {"-wal", "-shm"}) {
                const QString companion = journal + QLatin1String(suffix);
                if (QFileInfo::exists(companion))
                    entries.append({companion, QFileInfo(companion).fileName(), Kind::Journal});
            }
        }
    }
    return entries;
}

namespace {

// A copy of a configuration file or a log with its secrets masked, in a private temporary file;
// null, with the reason, when it cannot be made.
std::unique_ptr<QTemporaryFile> maskedCopy(const DebugArchive::Entry &entry, QString *error)
{
    std::unique_ptr<QTemporaryFile> copy(newPrivateTemporaryFile());
    *error = QStringLiteral("cannot make a temporary file");
    bool copied = false;
    if (copy && entry.kind == DebugArchive::Kind::Configuration)
        copied = maskedPlainCopy(entry.localFile, &DebugArchive::maskedConfigurationLine,
                                 copy.get(), error);
    else if (copy && isGzip(entry.localFile))
        copied = maskedGzipCopy(entry.localFile, copy.get(), error);
    else if (copy)
        copied = maskedPlainCopy(entry.localFile, &DebugArchive::maskedLine, copy.get(), error);
    if (!copied)
        copy.reset();
    return copy;
}

// Adds a text that the caller keeps until the archive is closed, as a plain file (mode 0644,
// time 0); false when libzip refuses it.
bool addText(zip_t *archive, const QString &name, const QByteArray &kept)
{
    zip_source_t *data = zip_source_buffer(archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    const zip_int64_t index
        = data ? zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        if (data)
            zip_source_free(data);
        return false;
    }
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(0100644) << 16);
    zip_file_set_mtime(archive, zip_uint64_t(index), 0, 0);
    return true;
}

} // namespace

DebugArchive::Result DebugArchive::write(const QString &fileName, const QList<Entry> &entries,
                                         const QStringList &arguments)
{
    Result result;
    int openError = 0;
    zip_t *archive
        = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        result.error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        qCWarning(lcDebugArchive) << "Cannot create" << fileName << ":" << result.error;
        return result;
    }

    // libzip reads the sources when the archive is closed: the masked copies and the written
    // texts live until then.
    std::vector<std::unique_ptr<QTemporaryFile>> copies;
    std::vector<QByteArray> texts;
    texts.reserve(2);

    for (const Entry &entry : entries) {
        const QFileInfo info(entry.localFile);
        if (!info.isFile() || !info.isReadable()) {
            result.skipped.append(entry.localFile);
            qCWarning(lcDebugArchive) << "Cannot read" << entry.localFile;
            continue;
        }
        QString source = entry.localFile;
        if (entry.kind != Kind::Journal) {
            QString error;
            std::unique_ptr<QTemporaryFile> copy = maskedCopy(entry, &error);
            if (!copy) {
                result.skipped.append(entry.localFile);
                qCWarning(lcDebugArchive) << "Cannot copy" << entry.localFile << ":" << error;
                continue;
            }
            source = copy->fileName();
            copies.push_back(std::move(copy));
        }
        zip_source_t *data = zip_source_file(archive, QFile::encodeName(source).constData(), 0, 0);
        const zip_int64_t index = data
            ? zip_file_add(archive, entry.archiveName.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8)
            : -1;
        if (index < 0) {
            if (data)
                zip_source_free(data);
            result.skipped.append(entry.localFile);
            qCWarning(lcDebugArchive)
                << "Cannot add" << entry.localFile << ":" << zipErrorText(archive);
        }
    }

    const Theme *theme = Theme::instance();
    const QList<QPair<QString, QByteArray>> written{
        {QStringLiteral("__halvix_client_parameters.txt"),
         maskedArguments(arguments).join(QLatin1Char(' ')).toUtf8()},
        {QStringLiteral("__halvix_client_buildinfo.txt"),
         (theme->aboutInfo() + QStringLiteral("\n\n") + theme->aboutDetails()).toUtf8()}};
    for (const auto &[name, text] : written) {
        texts.push_back(text);
        if (!addText(archive, name, texts.back())) {
            result.error = zipErrorText(archive);
            zip_discard(archive);
            return result;
        }
    }

    if (zip_close(archive) != 0) {
        result.error = zipErrorText(archive);
        qCWarning(lcDebugArchive) << "Cannot write" << fileName << ":" << result.error;
        zip_discard(archive);
        return result;
    }
    result.written = true;
    return result;
}

} // namespace ZAV
