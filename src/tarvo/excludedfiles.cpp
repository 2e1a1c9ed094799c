/*
 * Decides whether a file or folder below one local folder is left out, first by fixed rules on its
 * name and path, then by wildcard patterns from list files and from code. Patterns are kept per
 * folder that owns them and translated into six regular expressions for each such folder, held in
 * maps with the same keys. List files take effect in two steps, registering and then reloading. A
 * folder traversal uses cheap name expressions, then path expressions, and picks up new lists as
 * it meets folders; a single path is checked against full expressions that also look at its parent
 * folders.
 */
#include "excludedfiles.h"

#include "asserts.h"
#include "filesystembase.h"
#include "platform/volumeinfo.h"
#include "tavrelversion.h"
#include "utility.h"

#include <QFile>
#include <QLoggingCategory>

using namespace ZAV;

namespace {

Q_LOGGING_CATEGORY(lcExcludedFiles, "brennicdrive.sync.excluded", QtInfoMsg)

const QLatin1String perDirectoryListName(".sync-exclude.lst");
// Wants an "a" before the start of the text, so it matches nothing. It stands in for an empty
// group, because an empty alternative would match the empty string: "^(?:)(?:$|/)" accepts an
// empty path.
const QLatin1String matchNothing("a^");

// Without a '/' lastIndexOf() gives -1 and the whole text is returned; with a trailing '/' the
// name is empty, so callers strip that first.
QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder above a path: everything up to and including the last '/' that stands
// before the final character (a trailing '/' of the path itself does not count).
QString parentFolderOf(const QString &path)
{
    // For a single character, size() - 2 would be -1, which lastIndexOf() takes as "from the last
    // character", and "/" would come out as its own parent.
    if (path.size() < 2)
        return QString();
    // "/sync/a/b" and "/sync/a/b/" both give "/sync/a/". The result keeps its final '/', the form
    // in which the pattern maps are keyed.
    const auto slash = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
    return slash < 0 ? QString() : path.left(slash + 1);
}

QRegularExpression::PatternOptions expressionOptions()
{
    return Utility::fsCasePreserving() ? QRegularExpression::CaseInsensitiveOption
                                       : QRegularExpression::NoPatternOption;
}

bool isForbiddenCharacter(QChar c)
{
    switch (c.unicode()) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return c.unicode() < 32;
    }
}

// The rules that hold without any list. The first one that applies decides the code, so the order
// matters where a name breaks several of them.
TARVO_EXCLUDE_TYPE builtInExcludeCheck(const QString &path, bool excludeConflictFiles,
                                       int maxNameBytes)
{
    const QString name = nameOf(path);

    // The shortest name that can match below is ".sync_.db" with 9 characters, so shorter names
    // skip the comparisons.
    if (name.size() > 8 && name.startsWith(QLatin1Char('.'))) {
        // The journal database with its -wal/-shm companions, and the client's own log.
        if (name.contains(QLatin1String(".db"))
            && (name.startsWith(QLatin1String("._sync_"), Qt::CaseInsensitive)
                || name.startsWith(QLatin1String(".sync_"), Qt::CaseInsensitive)
                || name.startsWith(QLatin1String(".tarvo_journal.db"), Qt::CaseInsensitive)))
            return TARVO_EXCLUDE_SILENT;
        if (name.startsWith(QLatin1String(".brennicdrive.log"), Qt::CaseInsensitive))
            return TARVO_EXCLUDE_SILENT;
    }

    // 254 characters still pass, 255 do not. With a limit of 255 bytes, the check after this one
    // counts bytes from 86 characters on, since 86 * 3 = 258; 130 two-byte letters make 260 bytes
    // and are refused.
    if (name.size() > 254)
        return TARVO_EXCLUDE_LONG_FILENAME;
    // Counted in characters a name may still be too long for the local file system, which
    // counts bytes. No character takes more than three bytes, so short names need no count.
    if (qint64(name.size()) * 3 > maxNameBytes && name.toUtf8().size() > maxNameBytes)
        return TARVO_EXCLUDE_LONG_FILENAME;

    // Windows drops a trailing dot from names, so such a name could not be kept there as it is. A
    // lone "." is let through.
    if (name.size() > 1 && name.endsWith(QLatin1Char('.')))
        return TARVO_EXCLUDE_INVALID_CHARS;

    if (tarvo_is_windows_reserved_word(name))
        return TARVO_EXCLUDE_SILENT;

    // Looks at the whole path and not just the name, so an item is also refused when a folder
    // above it carries such a character. The separator '/' is not in the set, but '\' is.
    for (const QChar c : path) {
        if (isForbiddenCharacter(c))
            return TARVO_EXCLUDE_INVALID_CHARS;
    }

    if (name.compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0)
        return TARVO_EXCLUDE_SILENT;

    if (excludeConflictFiles) {
        // Asked before the general conflict check, so a name that both accept is reported as a
        // case clash.
        if (Utility::isCaseClashConflictFile(path))
            return TARVO_EXCLUDE_CASE_CLASH_CONFLICT;
        if (Utility::isConflictFile(path))
            return TARVO_EXCLUDE_CONFLICT_FILE;
    }
    return TARVO_EXCLUDE_NONE;
}

// A group that took no part in the match starts at -1. No match at all and a match of the
// "trigger" group alone therefore both give TARVO_EXCLUDE_NONE; a caller that must tell them apart
// has to ask hasMatch() first.
TARVO_EXCLUDE_TYPE codeOf(const QRegularExpressionMatch &match)
{
    if (match.capturedStart(QStringLiteral("exclude")) >= 0)
        return TARVO_EXCLUDE_IGNORE_LIST;
    if (match.capturedStart(QStringLiteral("excluderemove")) >= 0)
        return TARVO_EXCLUDE_REMOVABLE;
    return TARVO_EXCLUDE_NONE;
}

QString orMatchNothing(const QStringList &alternatives)
{
    return alternatives.isEmpty() ? QString(matchNothing) : alternatives.join(QLatin1Char('|'));
}

// Compiles at once instead of at the first match. An expression that does not compile is logged
// and still returned; it matches nothing, so all patterns joined in it are without effect.
QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expr(pattern, expressionOptions());
    expr.optimize();
    if (!expr.isValid())
        qCWarning(lcExcludedFiles)
            << "Exclude expression does not compile:" << pattern << expr.errorString();
    return expr;
}

} // namespace

// Rewrites the bytes in place. The write position cannot overtake the read position, because an
// escape of two characters becomes one or stays two. A single backslash at the very end is copied
// as it is.
void tarvo_exclude_expand_escapes(QByteArray &input)
{
    char *line = input.data();
    const qsizetype size = input.size();
    qsizetype out = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (line[i] != '\\' || i + 1 == size) {
            line[out++] = line[i];
            continue;
        }
        // Zero means "not a known escape"; no escape in the table produces a zero byte.
        char replacement = 0;
        switch (line[i + 1]) {
        case '"':
            replacement = '"';
            break;
        case '#':
            replacement = '#';
            break;
        case '\'':
            replacement = '\'';
            break;
        case '?':
            replacement = '?';
            break;
        case 'a':
            replacement = '\a';
            break;
        case 'b':
            replacement = '\b';
            break;
        case 'f':
            replacement = '\f';
            break;
        case 'n':
            replacement = '\n';
            break;
        case 'r':
            replacement = '\r';
            break;
        case 't':
            replacement = '\t';
            break;
        case 'v':
            replacement = '\v';
            break;
        default:
            break;
        }
        if (replacement) {
            line[out++] = replacement;
        } else {
            // Unknown escapes stay as written, both characters.
            line[out++] = line[i];
            line[out++] = line[i + 1];
        }
        // Steps over the second character too, so an escaped backslash cannot start another
        // escape: in "\\t" the two backslashes are kept as a pair and the "t" stays a letter. The
        // pair is resolved later by convertToRegexpSyntax().
        ++i;
    }
    input.truncate(out);
}

bool tarvo_is_windows_reserved_word(QStringView name)
{
    const auto size = name.size();
    const auto startsWithAny = [&](std::initializer_list<const char *> words) {
        for (const char *word : words) {
            if (name.startsWith(QLatin1String(word), Qt::CaseInsensitive))
                return true;
        }
        return false;
    };

    // A bare drive such as "C:".
    if (size == 2 && name.at(1) == QLatin1Char(':')) {
        const char16_t drive = name.at(0).unicode();
        if ((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z'))
            return true;
    }

    // Device names are reserved with an extension as well. "con" and "con.txt" match, "console"
    // does not, because its fourth character is no dot.
    if ((size == 3 || (size > 3 && name.at(3) == QLatin1Char('.')))
        && startsWithAny({"CON", "PRN", "AUX", "NUL"}))
        return true;

    // Same rule with four characters: "COM1.log" matches, "COM10" does not, since a '0' stands
    // where the dot would have to be.
    if ((size == 4 || (size > 4 && name.at(4) == QLatin1Char('.')))
        && startsWithAny({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                          "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"}))
        return true;

    return name.compare(QLatin1String("CLOCK$"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("$Recycle.Bin"), Qt::CaseInsensitive) == 0;
}

// Reads no list yet. The path has to end in '/', because levels are compared with it by length and
// pattern anchors are cut off right behind it.
ExcludedFiles::ExcludedFiles(const QString &localPath)
    : localPath(localPath)
    , clientVersion(TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR, TAVREL_VERSION_PATCH)
{
    ASSERT(localPath.endsWith(QLatin1Char('/')));
}

ExcludedFiles::~ExcludedFiles() = default;

// Filled on first use and then kept. A value of zero or less counts as unknown, so the file system
// is asked again at the next call.
int ExcludedFiles::maxNameBytes() const
{
    // The folder may not exist yet when the rules are made; its file system is asked when
    // names are first checked.
    if (_maxNameBytes <= 0)
        _maxNameBytes = Platform::maxFileNameBytes(localPath);
    return _maxNameBytes;
}

// Only registers the list; its patterns apply after the next reloadExcludeFiles(). Adding the same
// path twice has no effect, which matters because a traversal adds a folder's list each time it
// passes that folder.
void ExcludedFiles::addExcludeFilePath(const QString &path)
{
    // The user's list applies to the whole folder wherever it is stored; any other list
    // applies to the folder that holds it.
    const bool isUserList
        = nameOf(path).compare(QLatin1String("sync-exclude.lst"), Qt::CaseInsensitive) == 0;
    QStringList &files = excludeFilesByBase[isUserList ? localPath : parentFolderOf(path)];
    if (!files.contains(path))
        files.append(path);
}

void ExcludedFiles::addManualExclude(const QString &expr)
{
    addManualExclude(expr, localPath);
}

// Takes effect at once, without a reload. The pattern goes into two maps: the combined one is
// emptied by every reload and gets its manual patterns back from the other.
void ExcludedFiles::addManualExclude(const QString &expr, const QString &basePath)
{
    ASSERT(basePath.endsWith(QLatin1Char('/')));
    manualPatternsByBase[basePath].append(expr);
    allPatternsByBase[basePath].append(expr);
    prepare(basePath);
}

// The combined map does not tell manual patterns from those of the lists, so it is rebuilt from
// the files after the manual ones are dropped.
void ExcludedFiles::clearManualExcludes()
{
    manualPatternsByBase.clear();
    reloadExcludeFiles();
}

// Needs no rebuild: the flag is read at each check and is not part of the expressions.
void ExcludedFiles::setExcludeConflictFiles(bool onoff)
{
    excludeConflictFiles = onoff;
}

// The flag changes how '*' and '?' are translated, so every expression is made again from the
// stored pattern text.
void ExcludedFiles::setWildcardsMatchSlash(bool onoff)
{
    wildcardsMatchSlash = onoff;
    prepare();
}

// Version directives are evaluated while a list is read. Patterns that are already loaded stay as
// they are until the next reloadExcludeFiles().
void ExcludedFiles::setClientVersion(Version version)
{
    clientVersion = version;
}

// Rebuilds everything from the registered files and the manual patterns. Returns false when a list
// exists but cannot be opened; the other lists are loaded all the same, and the unreadable one
// stays registered for the next try. A list that is gone is no failure.
bool ExcludedFiles::reloadExcludeFiles()
{
    allPatternsByBase.clear();
    traversalNameExprFile.clear();
    traversalNameExprDir.clear();
    traversalPathExprFile.clear();
    traversalPathExprDir.clear();
    fullExprFile.clear();
    fullExprDir.clear();

    bool success = true;
    for (auto base = excludeFilesByBase.begin(); base != excludeFilesByBase.end(); ++base) {
        QStringList &files = base.value();
        for (auto it = files.begin(); it != files.end();) {
            QFile file(*it);
            if (!file.exists()) {
                // Gone since it was found: forget it.
                it = files.erase(it);
                // erase() has already moved the iterator to the next entry, so the increment at
                // the end of the loop has to be skipped.
                continue;
            }
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcExcludedFiles)
                    << "System exclude list file could not be opened:" << *it;
                success = false;
            } else {
                loadExcludeFilePatterns(base.key(), file);
            }
            ++it;
        }
    }

    // Comes after the files, since the combined map was emptied above. A folder that has both
    // kinds is compiled a second time here, now with all its patterns.
    for (auto base = manualPatternsByBase.cbegin(); base != manualPatternsByBase.cend(); ++base) {
        allPatternsByBase[base.key()].append(base.value());
        prepare(base.key());
    }
    return success;
}

// Appends the patterns of one list to those its folder already has, then compiles them together.
// Trimming also removes the carriage return of Windows line ends.
void ExcludedFiles::loadExcludeFilePatterns(const QString &basePath, QFile &file)
{
    QStringList patterns;
    while (!file.atEnd()) {
        QByteArray line = file.readLine().trimmed();
        // A directive governs just the one line after it, which is dropped unread when the version
        // does not fit, even if it is blank. The directive itself then falls under the '#' test
        // below.
        if (line.startsWith("#!version")) {
            if (!versionDirectiveKeepNextLine(line))
                file.readLine();
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Done after the comment test, so a pattern that begins with '#' can be written as "\#".
        tarvo_exclude_expand_escapes(line);
        patterns.append(QString::fromUtf8(line));
    }
    if (!patterns.isEmpty())
        allPatternsByBase[basePath].append(patterns);
    // Asks through value(), which adds no entry. A list without patterns thus leaves the map
    // untouched, and the isEmpty() shortcuts of the matching methods keep working.
    if (!allPatternsByBase.value(basePath).isEmpty())
        prepare(basePath);
}

// Expects three parts separated by single spaces, as in "#!version < 2.5.0": client 2.4.1 keeps
// the next line, client 2.5.0 drops it. A malformed directive or an unknown operator keeps the
// line, so a typing error does not lose a pattern.
bool ExcludedFiles::versionDirectiveKeepNextLine(const QByteArray &directive) const
{
    const QList<QByteArray> parts = directive.split(' ');
    if (parts.size() != 3)
        return true;
    const QList<QByteArray> numbers = parts.at(2).split('.');
    if (numbers.size() != 3)
        return true;

    // Text that is no number counts as 0, so "2.x.1" is read as 2.0.1.
    const auto number = [](const QByteArray &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        return ok ? value : 0;
    };
    const Version version(number(numbers.at(0)), number(numbers.at(1)), number(numbers.at(2)));

    const QByteArray &op = parts.at(1);
    if (op == "<=")
        return clientVersion <= version;
    if (op == "<")
        return clientVersion < version;
    if (op == ">")
        return clientVersion > version;
    if (op == ">=")
        return clientVersion >= version;
    if (op == "==")
        return clientVersion == version;
    return true;
}

// Lists the folders above the item that have an expression, nearest first. With the root "/sync/"
// and the item "a/b/c", the candidates are "/sync/a/b/", "/sync/a/" and "/sync/". A folder is not
// its own candidate, so a list inside it governs its contents and not the folder itself.
QStringList ExcludedFiles::levelsOf(const QString &relativePath,
                                    const QMap<QString, QRegularExpression> &exprs) const
{
    QStringList levels;
    QString level = localPath + relativePath;
    while (level.size() > localPath.size()) {
        level = parentFolderOf(level);
        if (level.isEmpty())
            break;
        if (exprs.contains(level))
            levels.append(level);
    }
    return levels;
}

// Checks one item during a traversal that goes from parents to children. It relies on the caller
// not to enter excluded folders: name patterns are tried on the last component alone. The path is
// relative to the root and has no trailing '/'.
TARVO_EXCLUDE_TYPE ExcludedFiles::traversalPatternMatch(const QString &path,
                                                        TarvoEnums::ItemType filetype)
{
    // Comes before the search for a list, so a folder refused by the fixed rules does not get its
    // list loaded.
    const auto builtIn = builtInExcludeCheck(path, excludeConflictFiles, maxNameBytes());
    if (builtIn != TARVO_EXCLUDE_NONE)
        return builtIn;

    // Directories are traversed before their contents, so a list found here applies to
    // everything below the directory. Looked for even while no other list has patterns,
    // or a folder's own list would be ignored until some other list brings a pattern.
    if (filetype == TarvoEnums::ItemTypeDirectory) {
        const QString listPath = localPath + path + QLatin1Char('/') + perDirectoryListName;
        if (FileSystem::isReadable(listPath)) {
            addExcludeFilePath(listPath);
            // Reads all registered lists again, not just the new one, and refills the maps that
            // the lookups below use.
            reloadExcludeFiles();
        }
    }

    if (allPatternsByBase.isEmpty())
        return TARVO_EXCLUDE_NONE;

    const QMap<QString, QRegularExpression> *nameExprs = nullptr;
    const QMap<QString, QRegularExpression> *pathExprs = nullptr;
    if (filetype == TarvoEnums::ItemTypeFile) {
        nameExprs = &traversalNameExprFile;
        pathExprs = &traversalPathExprFile;
    } else if (filetype == TarvoEnums::ItemTypeDirectory) {
        nameExprs = &traversalNameExprDir;
        pathExprs = &traversalPathExprDir;
    } else {
        return TARVO_EXCLUDE_NONE;
    }

    // Name phase. A level without a match hands over to the level above, so the root's
    // patterns still apply below a folder with a list of its own, as in isExcluded().
    const QString name = nameOf(path);
    // Set when a name matched without a verdict, which means it fits the last component of some
    // path pattern. For most patterns this spares the longer path expressions for names that
    // cannot match.
    bool triggered = false;
    for (const QString &level : levelsOf(path, *nameExprs)) {
        const auto match = nameExprs->value(level).match(name);
        if (!match.hasMatch())
            continue;
        const auto code = codeOf(match);
        if (code != TARVO_EXCLUDE_NONE)
            return code;
        triggered = true;
    }
    if (!triggered)
        return TARVO_EXCLUDE_NONE;

    // Path phase: only when the name could be the last component of a path pattern.
    for (const QString &level : levelsOf(path, *pathExprs)) {
        const auto code = codeOf(pathExprs->value(level).match(path));
        if (code != TARVO_EXCLUDE_NONE)
            return code;
    }
    return TARVO_EXCLUDE_NONE;
}

// Checks a single path without a traversal before it, so the expressions also test the folders
// above the item. It looks for no new lists: only those already loaded count.
TARVO_EXCLUDE_TYPE ExcludedFiles::fullPatternMatch(const QString &path,
                                                   TarvoEnums::ItemType filetype) const
{
    const auto builtIn = builtInExcludeCheck(path, excludeConflictFiles, maxNameBytes());
    if (builtIn != TARVO_EXCLUDE_NONE)
        return builtIn;
    if (allPatternsByBase.isEmpty())
        return TARVO_EXCLUDE_NONE;

    const QMap<QString, QRegularExpression> *exprs = nullptr;
    if (filetype == TarvoEnums::ItemTypeFile)
        exprs = &fullExprFile;
    else if (filetype == TarvoEnums::ItemTypeDirectory)
        exprs = &fullExprDir;
    else
        return TARVO_EXCLUDE_NONE;

    QString relativePath = path;
    if (relativePath.startsWith(localPath))
        relativePath = relativePath.mid(localPath.size());

    for (const QString &level : levelsOf(relativePath, *exprs)) {
        const auto code = codeOf(exprs->value(level).match(path));
        if (code != TARVO_EXCLUDE_NONE)
            return code;
    }
    return TARVO_EXCLUDE_NONE;
}

// True for names with a leading dot, some text, ".~", lower-case hexadecimal digits and perhaps
// "_dec". ".report.pdf.~1a2b" matches; without the first dot it does not.
bool ExcludedFiles::isPartialDownloadName(const QString &path)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.~[0-9a-f]+(_dec)?$"));
    return pattern.match(QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1)).hasMatch();
}

bool ExcludedFiles::isExcluded(const QString &filePath, const QString &basePath,
                               bool excludeHidden) const
{
    const auto cs = Utility::fsCasePreserving() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (!filePath.startsWith(basePath, cs))
        return true; // not inside this folder at all

    // Walks from the item up to the base folder, so one hidden folder on the way is enough. The
    // per-folder list is spared although its name starts with a dot.
    if (excludeHidden) {
        QString path = filePath;
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        while (path.size() > basePath.size()) {
            const QString name = nameOf(path);
            if (name != perDirectoryListName
                && (name.startsWith(QLatin1Char('.')) || FileSystem::isFileHidden(path)))
                return true;
            const auto slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash < 0)
                break;
            path.truncate(slash);
        }
    }

    QString relativePath = filePath.mid(basePath.size());
    while (relativePath.startsWith(QLatin1Char('/')))
        relativePath.remove(0, 1);
    while (relativePath.endsWith(QLatin1Char('/')))
        relativePath.chop(1);

    // The type is asked from the disk, so a path that is not a folder there is checked with the
    // file expressions and patterns for folders only do not hit its own name.
    const auto type
        = FileSystem::isDir(filePath) ? TarvoEnums::ItemTypeDirectory : TarvoEnums::ItemTypeFile;
    return fullPatternMatch(relativePath, type) != TARVO_EXCLUDE_NONE;
}

// Translates a wildcard pattern in one pass. Literal characters are collected as a run and escaped
// together when a special one ends it. "*.o" becomes "[^/]*\.o", or ".*\.o" when wildcards may
// cross folders; "a\*b" stands for a literal star.
QString ExcludedFiles::convertToRegexpSyntax(const QString &exclude, bool wildcardsMatchSlash)
{
    QString regex;
    const auto size = exclude.size();
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        regex += QRegularExpression::escape(exclude.mid(runStart, end - runStart));
    };

    qsizetype i = 0;
    while (i < size) {
        switch (exclude.at(i).unicode()) {
        case '*':
            flushRun(i);
            regex += wildcardsMatchSlash ? QLatin1String(".*") : QLatin1String("[^/]*");
            runStart = ++i;
            break;
        case '?':
            flushRun(i);
            regex += wildcardsMatchSlash ? QLatin1String(".") : QLatin1String("[^/]");
            runStart = ++i;
            break;
        // Bracket text is passed on unescaped, with "[!a-c]" turned into "[^a-c]". A ']' behind a
        // backslash does not close the bracket, and a '[' that is never closed is taken literally.
        case '[': {
            flushRun(i);
            qsizetype close = -1;
            for (qsizetype j = i + 1; j < size; ++j) {
                if (exclude.at(j) == QLatin1Char(']') && exclude.at(j - 1) != QLatin1Char('\\')) {
                    close = j;
                    break;
                }
            }
            if (close < 0) {
                regex += QLatin1String("\\[");
                ++i;
            } else {
                QString bracket = exclude.mid(i, close - i + 1);
                if (bracket.startsWith(QLatin1String("[!")))
                    bracket[1] = QLatin1Char('^');
                regex += bracket;
                i = close + 1;
            }
            // Both branches have written their part, so the next literal run starts behind it;
            // otherwise the bracket would be output twice.
            runStart = i;
            break;
        }
        case '\\':
            if (i + 1 == size) {
                flushRun(i);
                regex += QLatin1String("\\\\");
                runStart = ++i;
                break;
            }
            switch (exclude.at(i + 1).unicode()) {
            case '*':
            case '?':
            case '[':
            case '\\':
                flushRun(i);
                regex += QRegularExpression::escape(exclude.mid(i + 1, 1));
                i += 2;
                runStart = i;
                break;
            default:
                // Both characters stay in the run and come out literal.
                i += 2;
                break;
            }
            break;
        default:
            ++i;
            break;
        }
    }
    // Writes the literal text behind the last special character, which nothing else has flushed.
    flushRun(size);
    return regex;
}

// Gives an expression for the last component of a path pattern, used to sort out names early. It
// may fire too often, as the path expression decides afterwards, but a name it misses is not
// looked at again. "src/b*c" gives "b.*c".
QString ExcludedFiles::extractBnameTrigger(const QString &exclude, bool wildcardsMatchSlash)
{
    // A bracket can hide a wildcard or a '/' from the scan below and give a trigger that
    // misses names the pattern matches. Such patterns fire on every name; the path
    // expression decides.
    if (exclude.contains(QLatin1Char('[')))
        return QStringLiteral(".*");

    const QString name = nameOf(exclude);
    if (!wildcardsMatchSlash)
        return convertToRegexpSyntax(name, true);

    // With '*' able to span folders, only what follows the last wildcard is sure to be
    // in the name.
    const auto isWildcard = [](QChar c) { return c == QLatin1Char('*') || c == QLatin1Char('?'); };
    // Wildcards at the end are stepped over first and stay in the trigger. For "a/b*c?" the scan
    // passes '?' and 'c' and stops at '*', which leaves "c?" and, with the star put in front,
    // "*c?".
    auto i = name.size() - 1;
    while (i >= 0 && isWildcard(name.at(i)))
        --i;
    while (i >= 0 && !isWildcard(name.at(i)))
        --i;
    QString trigger = name.mid(i + 1);
    if (i >= 0)
        trigger.prepend(QLatin1Char('*'));
    return convertToRegexpSyntax(trigger, true);
}

// Compiles again from the patterns in memory; no file is read.
void ExcludedFiles::prepare()
{
    traversalNameExprFile.clear();
    traversalNameExprDir.clear();
    traversalPathExprFile.clear();
    traversalPathExprDir.clear();
    fullExprFile.clear();
    fullExprDir.clear();
    for (auto it = allPatternsByBase.cbegin(); it != allPatternsByBase.cend(); ++it)
        prepare(it.key());
}

// The regular expressions of one folder's patterns, by what they match: a name or a path,
// any item or folders only, and whether a match may go with its folder; with the name
// triggers of the path patterns.
struct ExcludedFiles::PatternGroups
{
    // "Any" holds patterns for files and folders, "Dir" those written with a final '/'.
    // "Removable" marks patterns written with a leading ']'. Triggers are not split that way,
    // since they give no verdict themselves.
    QStringList nameAny, nameAnyRemovable, nameDir, nameDirRemovable;
    QStringList pathAny, pathAnyRemovable, pathDir, pathDirRemovable;
    QStringList triggerAny, triggerDir;
};

void ExcludedFiles::prepare(const QString &basePath)
{
    compileGroups(basePath, groupPatterns(basePath));
}

ExcludedFiles::PatternGroups ExcludedFiles::groupPatterns(const QString &basePath) const
{
    // Path patterns are anchored at the list's folder. The folder's own name is literal:
    // a folder called "[old]" must not turn into a character class.
    const QString anchor = basePath.startsWith(localPath)
        ? QRegularExpression::escape(basePath.mid(localPath.size()))
        : QString();

    PatternGroups groups;
    const QStringList patterns = allPatternsByBase.value(basePath);
    for (QString exclude : patterns) {
        // Lines of a list are trimmed before escapes are expanded, so there such a start comes
        // from a written "\n" or "\r".
        if (exclude.startsWith(QLatin1Char('\n')) || exclude.startsWith(QLatin1Char('\r')))
            continue;

        // Both markers are taken off before the search for a '/'. "build/" is therefore a name
        // pattern for folders at any depth, while "]a/b/" is a removable path pattern "a/b" for
        // folders.
        bool dirOnly = false;
        if (exclude.endsWith(QLatin1Char('/'))) {
            exclude.chop(1);
            dirOnly = true;
        }
        bool removable = false;
        if (exclude.startsWith(QLatin1Char(']'))) {
            exclude.remove(0, 1);
            removable = true;
        }
        const bool isPathPattern = exclude.contains(QLatin1Char('/'));

        QString regex = convertToRegexpSyntax(exclude, wildcardsMatchSlash);
        // Everything but bracket text comes out escaped, so only patterns with a bracket
        // can be malformed. Joined with the others, one bad pattern would void every
        // pattern of this folder; it is dropped alone instead.
        if (exclude.contains(QLatin1Char('['))) {
            const QRegularExpression alone(regex, expressionOptions());
            // The text is also tried inside a group, because that is how it is used when the
            // patterns are joined.
            const QRegularExpression grouped(QLatin1String("(?:") + regex + QLatin1Char(')'),
                                             expressionOptions());
            if (!alone.isValid() || !grouped.isValid()) {
                qCWarning(lcExcludedFiles)
                    << "Ignoring exclude pattern that is not valid:" << exclude << "in" << basePath
                    << (alone.isValid() ? grouped : alone).errorString();
                continue;
            }
        }

        if (isPathPattern) {
            regex.prepend(anchor);
            (dirOnly ? groups.triggerDir : groups.triggerAny)
                .append(extractBnameTrigger(exclude, wildcardsMatchSlash));
            if (dirOnly)
                (removable ? groups.pathDirRemovable : groups.pathDir).append(regex);
            else
                (removable ? groups.pathAnyRemovable : groups.pathAny).append(regex);
        } else {
            if (dirOnly)
                (removable ? groups.nameDirRemovable : groups.nameDir).append(regex);
            else
                (removable ? groups.nameAnyRemovable : groups.nameAny).append(regex);
        }
    }
    return groups;
}

// Joins each group with '|' and stores six expressions under the folder, replacing earlier ones.
// The named groups "exclude" and "excluderemove" are what codeOf() reads, so their names must
// agree with it.
void ExcludedFiles::compileGroups(const QString &basePath, const PatternGroups &groups)
{
    // One pass of arg(): pattern text holding "%1" must not be substituted again.
    const QString gNameAny = orMatchNothing(groups.nameAny);
    const QString gNameAnyRemovable = orMatchNothing(groups.nameAnyRemovable);
    const QString gNameDir = orMatchNothing(groups.nameDir);
    const QString gNameDirRemovable = orMatchNothing(groups.nameDirRemovable);
    const QString gPathAny = orMatchNothing(groups.pathAny);
    const QString gPathAnyRemovable = orMatchNothing(groups.pathAnyRemovable);
    const QString gPathDir = orMatchNothing(groups.pathDir);
    const QString gPathDirRemovable = orMatchNothing(groups.pathDirRemovable);
    const QString gTriggerAny = orMatchNothing(groups.triggerAny);
    const QString gTriggerDir = orMatchNothing(groups.triggerDir);

    // The alternatives are tried from left to right at the start of the name, so a plain exclusion
    // wins over a removable one, and "trigger" is reported only when neither fits.
    traversalNameExprFile[basePath]
        = compiled(QStringLiteral("^(?P<exclude>%1)$|^(?P<excluderemove>%2)$|^(?P<trigger>%3)$")
                       .arg(gNameAny, gNameAnyRemovable, gTriggerAny));
    traversalNameExprDir[basePath] = compiled(
        QStringLiteral("^(?P<exclude>%1|%2)$|^(?P<excluderemove>%3|%4)$|^(?P<trigger>%5|%6)$")
            .arg(gNameAny, gNameDir, gNameAnyRemovable, gNameDirRemovable, gTriggerAny,
                 gTriggerDir));
    // "(?:$|/)" ends the match at a component border: "a/b" covers "a/b" and "a/b/c" but not
    // "a/bc".
    traversalPathExprFile[basePath]
        = compiled(QStringLiteral("^(?P<exclude>%1)(?:$|/)|^(?P<excluderemove>%2)(?:$|/)")
                       .arg(gPathAny, gPathAnyRemovable));
    traversalPathExprDir[basePath]
        = compiled(QStringLiteral("^(?P<exclude>%1|%2)(?:$|/)|^(?P<excluderemove>%3|%4)(?:$|/)")
                       .arg(gPathAny, gPathDir, gPathAnyRemovable, gPathDirRemovable));
    // Names may match at any component of the path. Patterns for folders only must be followed by
    // '/': "build/" covers the file "build/x.o" but not a file that is itself called "build".
    fullExprFile[basePath] = compiled(
        QStringLiteral("(?P<exclude>^(?:%1)(?:$|/)|(?:^|/)(?:%2)(?:$|/)|(?:^|/)(?:%3)/)"
                       "|(?P<excluderemove>^(?:%4)(?:$|/)|(?:^|/)(?:%5)(?:$|/)|(?:^|/)(?:%6)/)")
            .arg(gPathAny, gNameAny, gNameDir, gPathAnyRemovable, gNameAnyRemovable,
                 gNameDirRemovable));
    // The item is a folder here, so patterns for folders only may also match its own last
    // component.
    fullExprDir[basePath]
        = compiled(QStringLiteral("(?P<exclude>^(?:%1|%2)(?:$|/)|(?:^|/)(?:%3|%4)(?:$|/))"
                                  "|(?P<excluderemove>^(?:%5|%6)(?:$|/)|(?:^|/)(?:%7|%8)(?:$|/))")
                       .arg(gPathAny, gPathDir, gNameAny, gNameDir, gPathAnyRemovable,
                            gPathDirRemovable, gNameAnyRemovable, gNameDirRemovable));
}
