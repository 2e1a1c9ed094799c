/*
 * Applies random edits to the two sides of a SyncEngineFixture, the server tree held by its
 * handler and the local folder, and tells a VersionLedger which file contents were written or
 * given up. A call to edit, serverEdit or localEdit goes through randomEdit, which draws one kind
 * of edit, picks a path for it and changes the tree. The paths are read from the fixture anew for
 * every edit, so no second model of the trees has to be kept in step. An edit that finds nothing
 * suitable returns false and the caller draws again. Old contents have to be read before a change,
 * because the ledger is told about them after it. Successful edits leave a line in the log, which
 * takeLog hands out.
 */
#include "randomedits.h"

#include "syncenginefixture.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Names that meet on both sides, odd but legal ones among them: spaces, characters that URLs
// and XML escape, letters beyond ASCII, a hidden file, one without an extension, a long one.
const QStringList &fileNames()
{
    // An entry must not contain a slash, since join, parentOf and nameOf treat it as the separator
    // between folders. The last entry is 5 + 120 + 4 = 129 characters long.
    static const QStringList names{
        QStringLiteral("f0.txt"),
        QStringLiteral("f1.txt"),
        QStringLiteral("f2.txt"),
        QStringLiteral("f3.txt"),
        QStringLiteral("f4.dat"),
        QStringLiteral("f5.dat"),
        QStringLiteral("with space.txt"),
        QStringLiteral("ünïcödé.md"),
        QStringLiteral("日本語.txt"),
        QStringLiteral("100% sure.txt"),
        QStringLiteral("a&b=c;d+e.txt"),
        QStringLiteral("[x]{y}(z) 'q' #1.txt"),
        QStringLiteral("emoji 😀.txt"),
        QStringLiteral(".hidden"),
        QStringLiteral("no_extension"),
        QStringLiteral("Mixed Case.TXT"),
        QStringLiteral("long-") + QString(120, QLatin1Char('n')) + QStringLiteral(".txt"),
    };
    return names;
}

// Separate from the file names, so that a file on one side and a folder on the other seldom share
// a name; freeName mixes the two lists now and then to bring that about.
const QStringList &folderNames()
{
    static const QStringList names{
        QStringLiteral("d0"),         QStringLiteral("d1"),    QStringLiteral("d2"),
        QStringLiteral("d3"),         QStringLiteral("sub folder"), QStringLiteral("ördner"),
        QStringLiteral("#hash & 50%"),
    };
    return names;
}

QString sideName(RandomEdits::Side side)
{
    return side == RandomEdits::Side::Server ? QStringLiteral("server") : QStringLiteral("local");
}

// The root, an empty path, has depth 0, "d0" has 1 and "d0/d1" has 2.
int depth(const QString &path)
{
    return path.isEmpty() ? 0 : int(path.count(QLatin1Char('/'))) + 1;
}

// "d0/d1/f0.txt" gives "d0/d1"; an entry directly in the root gives the empty path, which stands
// for the root everywhere here.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString nameOf(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole path is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString join(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool isBelow(const QString &path, const QString &folder)
{
    // The added slash keeps "d10/x" from counting as below "d1", and a folder from counting as
    // below itself.
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

// The largest size newContent draws is 4 * largeSize - 1, and it casts 3 * largeSize to int, so
// largeSize has to stay under about 715 million.
RandomEdits::RandomEdits(SyncEngineFixture &fixture, VersionLedger &ledger,
                         std::mt19937_64 &random, std::function<qint64()> clock, qint64 largeSize,
                         const Kinds &kinds)
    : _f(fixture)
    , _ledger(ledger)
    , _random(random)
    , _clock(std::move(clock))
    , _largeSize(largeSize)
    , _kinds(kinds)
{ }

// A number from 0 to n - 1. For n of 1 or less the answer is 0 and the generator is not advanced,
// which matters when a sequence of draws is to be repeated.
int RandomEdits::below(int n)
{
    return n <= 1 ? 0 : int(_random() % quint64(n));
}

bool RandomEdits::isConflictCopy(const QString &path)
{
    // Every component counts, not just the last: an ordinary file inside a folder that is itself a
    // conflict copy is left out as well.
    for (const auto &component : path.split(QLatin1Char('/'))) {
        if (Utility::isConflictFile(component))
            return true;
    }
    return false;
}

// Looks at the last component only. The entry ".hidden" starts with a dot but lacks ".~", so it
// remains an ordinary file that can be edited.
bool RandomEdits::isEngineName(const QString &path)
{
    const QString name = nameOf(path);
    return (name.startsWith(QLatin1Char('.')) && name.contains(QLatin1String(".~")))
        || name.startsWith(QLatin1String(".sync_"));
}

QStringList RandomEdits::takeLog()
{
    // The exchange leaves an empty log behind, so the next call returns just the lines noted since
    // this one.
    return std::exchange(_log, QStringList());
}

// Of the 100 rolls, 0 to 7 give an empty file, 8 to 69 a size of 0 to 199, 70 to 93 one of 200 to
// 4199, and 94 to 99 a large one. With large files switched off, the last group falls into the
// middle sizes too.
QByteArray RandomEdits::newContent()
{
    const int roll = below(100);
    qsizetype size = 0;
    if (roll < 8)
        return QByteArray(""); // an empty file
    if (roll < 70)
        size = below(200);
    else if (roll < 94 || !_kinds.largeFiles)
        size = 200 + below(4000);
    else
        size = _largeSize + below(int(3 * _largeSize));
    // The ledger is handed below as its source of numbers, so its draws come from the same
    // generator as the edits.
    return _ledger.newVersion(size, [this](int n) { return below(n); });
}

QStringList RandomEdits::files(Side side) const
{
    QStringList result;
    if (side == Side::Server) {
        const ServerTree &tree = _f.handler().tree();
        for (const auto &path : tree.paths()) {
            if (!tree.find(path)->isDirectory && !isConflictCopy(path))
                result.append(path);
        }
    } else {
        for (const auto &path : _f.localPaths()) {
            // Names of the engine's own are skipped on this side, so that an edit does not pick a
            // file the user would not touch.
            if (!isConflictCopy(path) && !isEngineName(path)
                && !QFileInfo(_f.localPath(path)).isDir())
                result.append(path);
        }
    }
    return result;
}

QStringList RandomEdits::folders(Side side) const
{
    // The root always comes first, as an empty string. Callers that need a real folder rely on
    // this and drop the first entry with removeFirst or mid(1).
    QStringList result{QString()};
    if (side == Side::Server) {
        const ServerTree &tree = _f.handler().tree();
        for (const auto &path : tree.paths()) {
            if (tree.find(path)->isDirectory && !isConflictCopy(path))
                result.append(path);
        }
    } else {
        for (const auto &path : _f.localPaths()) {
            if (!isConflictCopy(path) && QFileInfo(_f.localPath(path)).isDir())
                result.append(path);
        }
    }
    return result;
}

// For the server, a missing path and a folder both give an empty array, the same as an empty file
// does.
QByteArray RandomEdits::contentOf(Side side, const QString &path) const
{
    if (side == Side::Server) {
        const ServerItem *item = _f.handler().tree().find(path);
        return item && !item->isDirectory ? item->content : QByteArray();
    }
    return _f.readLocal(path);
}

// Everything that goes with a folder when it is deleted or replaced.
QList<QByteArray> RandomEdits::contentsBelow(Side side, const QString &folder) const
{
    // Unlike files(), this does not leave out conflict copies or engine names: they vanish with
    // the folder as well, and the ledger has to hear of their contents.
    QList<QByteArray> contents;
    if (side == Side::Server) {
        const ServerTree &tree = _f.handler().tree();
        for (const auto &path : tree.paths()) {
            const ServerItem *item = tree.find(path);
            if (isBelow(path, folder) && !item->isDirectory)
                contents.append(item->content);
        }
    } else {
        for (const auto &path : _f.localPaths()) {
            if (isBelow(path, folder) && !QFileInfo(_f.localPath(path)).isDir())
                contents.append(_f.readLocal(path));
        }
    }
    return contents;
}

bool RandomEdits::exists(Side side, const QString &path) const
{
    return side == Side::Server ? _f.handler().tree().exists(path) : _f.existsLocal(path);
}

// A folder here where the server has a file, or a file on the server where a folder is
// here: the type changes whose drawing is switched off come about by moves and new names too.
bool RandomEdits::replacesTheOtherType(Side side, const QString &path, bool folder) const
{
    // Each check looks at the opposite side. With localFileToFolder off, a local folder "d0" is
    // refused while the server has a file "d0"; a path the server does not have is no obstacle.
    if (side == Side::Local && folder && !_kinds.localFileToFolder) {
        const ServerItem *item = _f.handler().tree().find(path);
        return item && !item->isDirectory;
    }
    if (side == Side::Server && !folder && !_kinds.serverFolderToFile)
        return QFileInfo(_f.localPath(path)).isDir();
    return false;
}

// Names that differ only in case are one name on the product's platform: a side never gets
// two of them in one folder from the user.
bool RandomEdits::nameTaken(Side side, const QString &path, const QString &except) const
{
    // The except path is left out of the comparison. This lets caseRename turn "f0.txt" into
    // "F0.txt": the only match is the source itself, while a different entry of that name would
    // still block it.
    const QString folder = parentOf(path);
    const QString name = nameOf(path);
    QStringList names;
    if (side == Side::Server) {
        names = _f.handler().tree().childNames(folder);
    } else {
        // Hidden has to be asked for, or ".hidden" would seem free although it is there.
        names = QDir(_f.localPath(folder))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    for (const auto &other : std::as_const(names)) {
        if (other.compare(name, Qt::CaseInsensitive) == 0 && join(folder, other) != except)
            return true;
    }
    return false;
}

// A name not yet taken in the folder; now and then a folder name for a file and the other way
// round.
QString RandomEdits::freeName(Side side, const QString &folder, bool forFolder)
{
    // Six draws, then an empty path, which callers take as a failure. In a crowded folder this can
    // happen even though a name is still free.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const bool folderName = chance(5) ? !forFolder : forFolder;
        const QString path = join(folder, pick(folderName ? folderNames() : fileNames()));
        // The check gets forFolder and not folderName, because what counts is the type of the
        // entry to be made, not the list its name came from.
        if (!nameTaken(side, path) && !replacesTheOtherType(side, path, forFolder))
            return path;
    }
    return {};
}

QString RandomEdits::folderForNewEntry(Side side)
{
    QStringList candidates;
    for (const auto &folder : folders(side)) {
        // Limits how deep the trees grow: a new entry gets at most depth 3. The root has depth 0
        // and always qualifies, so the list handed to pick is never empty.
        if (depth(folder) < 3)
            candidates.append(folder);
    }
    return pick(candidates);
}

// Creates the file or replaces its content. The ledger is left to the caller, who knows the old
// content; replaceByRename has an effect on the local side only.
void RandomEdits::write(Side side, const QString &path, const QByteArray &content,
                        bool replaceByRename)
{
    const qint64 mtime = _clock();
    if (side == Side::Server) {
        ServerTree &tree = _f.handler().tree();
        if (tree.exists(path))
            tree.setContent(path, content, mtime);
        else
            tree.insertFile(path, content, mtime);
        return;
    }
    if (!replaceByRename) {
        _f.writeLocal(path, content, mtime);
        return;
    }
    // As editors save: a new file renamed over the old one.
    const QString temporary = path + QStringLiteral(".~save");
    // The temporary file lies in the same folder, "d0/f0.txt.~save" for "d0/f0.txt", so the rename
    // stays within one file system.
    _f.writeLocal(temporary, content, mtime);
    // QFile::rename refuses to replace an existing file, so it could not stand in for std::rename
    // here.
    if (std::rename(QFile::encodeName(_f.localPath(temporary)).constData(),
                    QFile::encodeName(_f.localPath(path)).constData())
        != 0)
        qWarning("Cannot rename %s over %s", qPrintable(temporary), qPrintable(path));
}

// Tries 6 to 20 files on the server, 4 to 15 local ones and up to two folders. Failed attempts are
// not repeated, so there can be fewer. Both sides draw from the same short lists, which lets one
// path turn up on both with different contents.
void RandomEdits::fillInitialTrees()
{
    const int serverFiles = 6 + below(15);
    for (int i = 0; i < serverFiles; ++i)
        createFile(Side::Server);
    const int localFiles = 4 + below(12);
    for (int i = 0; i < localFiles; ++i)
        createFile(Side::Local);
    // Counting down draws the number once; as the loop's condition, below(3) would be drawn anew
    // in each round.
    for (int i = below(3); i > 0; --i)
        createFolder(below(2) ? Side::Server : Side::Local);
}

// Makes 1 to maxEdits edits. Each has ten attempts, with the side drawn again for each one, and is
// dropped when all of them fail.
void RandomEdits::edit(int maxEdits)
{
    const int count = 1 + below(maxEdits);
    for (int i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (randomEdit(below(2) ? Side::Server : Side::Local))
                break;
        }
    }
}

// The side applies to the kinds of edit that take one. A contested edit takes none, so this call
// can change the local side too.
void RandomEdits::serverEdit()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (randomEdit(Side::Server))
            return;
    }
}

void RandomEdits::localEdit()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (randomEdit(Side::Local))
            return;
    }
}

// The limits are cumulative: a roll of 40 is past 36 and under 45, so it removes a file, which
// makes that kind 9 in 100. Contested edits get the remaining 20. A kind that is switched off
// returns false, and the caller's next attempt rolls again.
bool RandomEdits::randomEdit(Side side)
{
    const int roll = below(100);
    if (roll < 18)
        return createFile(side);
    if (roll < 36)
        return modifyFile(side);
    if (roll < 45)
        return removeFile(side);
    if (roll < 49)
        return removeFolder(side);
    if (roll < 60)
        return move(side, false);
    if (roll < 67)
        return move(side, true);
    if (roll < 71)
        return createFolder(side);
    if (roll < 75)
        return _kinds.caseRenames && caseRename(side);
    if (roll < 80)
        return _kinds.typeChanges && typeChange(side);
    return contestedEdit();
}

bool RandomEdits::createFile(Side side)
{
    QString folder = folderForNewEntry(side);
    // Now and then in a new folder.
    if (chance(20) && depth(folder) < 3) {
        // The name is only chosen here, with no mkdir: the folder comes into being with the file
        // written into it. If no name is free, the file goes into the folder picked first.
        const QString newFolder = freeName(side, folder, true);
        if (!newFolder.isEmpty())
            folder = newFolder;
    }
    const QString path = freeName(side, folder, false);
    if (path.isEmpty())
        return false;
    const QByteArray content = newContent();
    write(side, path, content, false);
    _ledger.written(content);
    note(QStringLiteral("%1: create %2 (%3)")
             .arg(sideName(side), path, VersionLedger::nameOf(content)));
    return true;
}

bool RandomEdits::createFolder(Side side)
{
    const QString path = freeName(side, folderForNewEntry(side), true);
    if (path.isEmpty())
        return false;
    if (side == Side::Server)
        _f.handler().tree().mkdir(path, _clock());
    else
        _f.mkdirLocal(path);
    note(QStringLiteral("%1: mkdir %2").arg(sideName(side), path));
    return true;
}

bool RandomEdits::modifyFile(Side side)
{
    const QStringList candidates = files(side);
    if (candidates.isEmpty())
        return false;
    const QString path = pick(candidates);
    // Has to come before write, after which the old content can no longer be read for the ledger.
    const QByteArray old = contentOf(side, path);
    const QByteArray content = newContent();
    const bool byRename = side == Side::Local && chance(30);
    write(side, path, content, byRename);
    _ledger.written(content, old);
    note(QStringLiteral("%1: modify %2 (%3 over %4%5)")
             .arg(sideName(side), path, VersionLedger::nameOf(content),
                  VersionLedger::nameOf(old),
                  byRename ? QStringLiteral(", saved by rename") : QString()));
    return true;
}

bool RandomEdits::remove(Side side, const QString &path)
{
    // On the server the path must exist, since the result of find is used without a check. Callers
    // pass paths just taken from files() or folders().
    const bool folder = side == Side::Server ? _f.handler().tree().find(path)->isDirectory
                                             : QFileInfo(_f.localPath(path)).isDir();
    // Collected before the removal, while the contents can still be read, but released only once
    // it has succeeded. An empty folder releases nothing.
    const QList<QByteArray> gone = folder ? contentsBelow(side, path)
                                          : QList<QByteArray>{contentOf(side, path)};
    const bool done = side == Side::Server ? _f.handler().tree().remove(path)
                                           : _f.removeLocal(path);
    if (!done)
        return false;
    for (const auto &content : gone)
        _ledger.released(content);
    note(QStringLiteral("%1: delete %2").arg(sideName(side), path));
    return true;
}

bool RandomEdits::removeFile(Side side)
{
    const QStringList candidates = files(side);
    return !candidates.isEmpty() && remove(side, pick(candidates));
}

bool RandomEdits::removeFolder(Side side)
{
    QStringList candidates = folders(side);
    candidates.removeFirst(); // never the root
    return !candidates.isEmpty() && remove(side, pick(candidates));
}

// The ledger is not told, since a move neither adds nor ends any content.
bool RandomEdits::move(Side side, bool folder)
{
    QStringList sources = folder ? folders(side) : files(side);
    if (folder && !sources.isEmpty())
        sources.removeFirst();
    if (sources.isEmpty())
        return false;
    const QString source = pick(sources);
    QStringList parents;
    for (const auto &candidate : folders(side)) {
        // A folder cannot go into itself or anything below it: for the source "d0", both "d0" and
        // "d0/d1" are ruled out as parents, while "d2" remains.
        const bool inside = candidate == source || isBelow(candidate, source);
        if (!inside && depth(candidate) < 3)
            parents.append(candidate);
    }
    // A rename in place, or a move to another folder.
    const bool inPlace = chance(40) || parents.isEmpty();
    // The name is drawn anew in either case, so a move to another folder usually changes the name
    // as well.
    const QString target = freeName(side, inPlace ? parentOf(source) : pick(parents), folder);
    if (target.isEmpty())
        return false;
    const bool done = side == Side::Server ? _f.handler().tree().move(source, target)
                                           : _f.moveLocal(source, target);
    if (done)
        note(QStringLiteral("%1: move %2 to %3").arg(sideName(side), source, target));
    return done;
}

bool RandomEdits::caseRename(Side side)
{
    QStringList sources = chance(70) ? files(side) : folders(side).mid(1);
    if (sources.isEmpty())
        return false;
    const QString source = pick(sources);
    const QString name = nameOf(source);
    qsizetype letter = 0;
    // Finds the first letter, the one whose case is switched: "100% sure.txt" has it at index 5
    // and becomes "100% Sure.txt". A name without letters cannot be renamed this way.
    while (letter < name.size() && !name.at(letter).isLetter())
        ++letter;
    if (letter == name.size())
        return false;
    QString renamed = name;
    const QChar c = name.at(letter);
    renamed[letter] = c.isUpper() ? c.toLower() : c.toUpper();
    const QString target = join(parentOf(source), renamed);
    if (nameTaken(side, target, source))
        return false;
    const bool done = side == Side::Server ? _f.handler().tree().move(source, target)
                                           : _f.moveLocal(source, target);
    if (done)
        note(QStringLiteral("%1: rename %2 to %3 (case only)").arg(sideName(side), source, target));
    return done;
}

// A file becomes a folder of the same name (with a file in it), or a folder a file.
bool RandomEdits::typeChange(Side side)
{
    const bool toFolder = chance(50);
    // Four switches, one for each side and direction. The general typeChanges switch has already
    // been checked in randomEdit.
    const bool allowed = side == Side::Local
        ? (toFolder ? _kinds.localFileToFolder : _kinds.localFolderToFile)
        : (toFolder ? _kinds.serverFileToFolder : _kinds.serverFolderToFile);
    if (!allowed)
        return false;
    const QStringList candidates = toFolder ? files(side) : folders(side).mid(1);
    if (candidates.isEmpty())
        return false;
    const QString path = pick(candidates);
    if (!remove(side, path))
        return false;
    // Drops the deletion that remove has just noted, so that the log shows the change of type as
    // one edit. The old contents are already released by then, which is why written gets no old
    // content below.
    _log.removeLast();
    const QByteArray content = newContent();
    if (toFolder) {
        // The folder is new and holds nothing else, so any name will do without freeName.
        const QString child = join(path, pick(fileNames()));
        write(side, child, content, false);
        _ledger.written(content);
        note(QStringLiteral("%1: file %2 becomes a folder with %3 (%4)")
                 .arg(sideName(side), path, child, VersionLedger::nameOf(content)));
    } else {
        write(side, path, content, false);
        _ledger.written(content);
        note(QStringLiteral("%1: folder %2 becomes a file (%3)")
                 .arg(sideName(side), path, VersionLedger::nameOf(content)));
    }
    return true;
}

// The same file changed on both sides: edited on both, or edited on one and deleted on the
// other.
bool RandomEdits::contestedEdit()
{
    const QStringList serverFiles = files(Side::Server);
    QStringList shared;
    for (const auto &path : files(Side::Local)) {
        if (serverFiles.contains(path))
            shared.append(path);
    }
    if (shared.isEmpty())
        return false;
    const QString path = pick(shared);
    // Both old contents are read before either side changes, for the same reason as in modifyFile.
    const QByteArray oldThere = contentOf(Side::Server, path);
    const QByteArray oldHere = contentOf(Side::Local, path);
    const int kind = below(3);
    // New content is drawn for both sides whatever the kind. Where one side deletes, its content
    // stays unused and is not reported to the ledger as written.
    const QByteArray there = newContent();
    const QByteArray here = newContent();
    if (kind == 0) {
        write(Side::Server, path, there, false);
        write(Side::Local, path, here, chance(30));
        _ledger.written(there, oldThere);
        _ledger.written(here, oldHere);
        note(QStringLiteral("both: modify %1 (server %2, local %3)")
                 .arg(path, VersionLedger::nameOf(there), VersionLedger::nameOf(here)));
    } else if (kind == 1) {
        // The edit replaces the server's old content and the deletion gives up the local one. The
        // two can differ when the sides were not in step, so each is reported separately.
        write(Side::Server, path, there, false);
        _f.removeLocal(path);
        _ledger.written(there, oldThere);
        _ledger.released(oldHere);
        note(QStringLiteral("both: server modifies %1 (%2), local deletes it")
                 .arg(path, VersionLedger::nameOf(there)));
    } else {
        write(Side::Local, path, here, false);
        _f.handler().tree().remove(path);
        _ledger.written(here, oldHere);
        _ledger.released(oldThere);
        note(QStringLiteral("both: local modifies %1 (%2), server deletes it")
                 .arg(path, VersionLedger::nameOf(here)));
    }
    return true;
}
