/*
 * Compares a server tree with what was mirrored last, turns the difference into a list of disk
 * steps, and carries those steps out inside one folder. plan reads the tree and moves the
 * remembered state forward on the caller's thread; execute works from the finished list, so it can
 * run either there or on the writer thread. load supplies the starting state, and without it
 * everything in the tree counts as new. The queue, its two flags and the report lines are shared
 * between the threads under one mutex, and plans are executed in the order they were queued.
 */
#include "foldermirror.h"

#include "apppasswordrecord.h"
#include "servertree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace FakeServer {

namespace {

// Sets whole seconds and leaves the access time alone (UTIME_OMIT). A symbolic link gets the time
// itself; its target is not touched.
bool setModificationTime(const QString &path, qint64 mtime)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Writes the file under a temporary name beside it and renames it into place, so that the
// folder never shows half a file. Nothing is synced to the device: the folder is there to be
// looked at, and a sync per file made each upload to the server wait for the disk (about a
// millisecond a file here, seconds for a folder of small files). Empty when it worked.
QString writeWhole(const QString &path, const QByteArray &content, qint64 size)
{
    // The tree's size can differ from the bytes it holds. Checking before the temporary file is
    // made leaves an earlier copy on disk as it was.
    if (content.size() != size)
        return QStringLiteral("the server did not keep the content");
    // The temporary file sits in the target's own folder because rename replaces a file in one
    // step only within one file system.
    QTemporaryFile file(QFileInfo(path).path() + QStringLiteral("/.tavrel-mirror-XXXXXX"));
    if (!file.open())
        return file.errorString();
    // flush hands Qt's buffer to the system before the rename, so a full disk shows up here, while
    // the old file is still in place.
    if (file.write(content) != size || !file.flush())
        return file.errorString();
    // QTemporaryFile creates files only their owner can read; this widens the mode to 0644.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData())
        != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Auto-removal stays on until the rename has worked, so each earlier return takes the
    // temporary file away with it.
    file.setAutoRemove(false);
    return {};
}

} // namespace

// The path is made absolute once, so a later change of working directory does not move the mirror.
// _ids is built from _folder, which relies on _folder being declared before it.
FolderMirror::FolderMirror(ServerTree &tree, const QString &folder)
    : _tree(tree)
    , _folder(QDir(folder).absolutePath())
    , _ids(_folder)
{ }

FolderMirror::~FolderMirror()
{
    if (!_writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep.
        _stopping = true;
    }
    _wake.notify_all();
    _writer.join();
}

// The order matters. The number counters move past those of the last run before the import gives
// out new ones, then restore puts back the recorded ids, and only then is the tree remembered, so
// that the first write-back compares with the final ETags.
bool FolderMirror::load()
{
    if (!QDir().mkpath(_folder))
        return false;
    _ids.load();
    _tree.continueNumbersAfter(_ids.lastFileId(), _ids.lastEtagNumber());
    // The side files, and what a write of one left behind when the server was stopped.
    if (!_tree.importLocalFolder(_folder, {}, isServerRecordPath))
        return false;
    // A side file that cannot be written is only logged; the tree is usable, so load still
    // succeeds.
    if (!_ids.restore(_tree))
        std::fprintf(stderr, "cannot record ids in %s: %s\n", qPrintable(_folder),
                     qPrintable(_ids.errorString()));
    const ServerItem *root = _tree.find(QString());
    _known.clear();
    remember(*root);
    _root = knownOf(*root);
    return true;
}

// Does no checking of its own: execute asks refusal about a path before it writes or removes
// there.
QString FolderMirror::localPath(const QString &path) const
{
    return path.isEmpty() ? _folder : _folder + QLatin1Char('/') + path;
}

// Walks the path from the top, so "a/b/c" has "a", "a/b" and "a/b/c" checked in turn. Looking at
// the last part alone would miss a linked folder higher up that leads elsewhere. The empty path is
// the mirrored folder itself and passes.
QString FolderMirror::refusal(const QString &path) const
{
    if (path.isEmpty())
        return {};
    if (isServerRecordPath(path))
        return QStringLiteral("the server keeps its own records under that name");
    // split keeps empty parts: "a//b" gives "a", "" and "b" and is refused, as is a leading or
    // trailing slash.
    const QStringList segments = path.split(QLatin1Char('/'));
    QString prefix;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QChar(0)))
            return QStringLiteral("not a plain name");
        prefix += (i ? QStringLiteral("/") : QString()) + segment;
        if (QFileInfo(localPath(prefix)).isSymLink())
            return QStringLiteral("a symbolic link is in the way");
    }
    return {};
}

QString FolderMirror::childPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

FolderMirror::Known FolderMirror::knownOf(const ServerItem &item)
{
    return {item.isDirectory, item.etag, item.mtime, item.size()};
}

QStringList FolderMirror::writeBack()
{
    // Older queued steps must reach the disk first, or they would overwrite newer ones; waiting
    // also keeps two threads from running execute at once.
    waitForWrites();
    return execute(plan());
}

void FolderMirror::writeBackLater()
{
    // Planned on the calling thread, because the plan reads the tree, which the writer thread
    // stays away from.
    Plan steps = plan();
    if (steps.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    // The thread starts with the first plan that has something to do. Its loop begins by taking
    // the mutex held here, so it first sees the queue with the plan in it.
    if (!_writer.joinable())
        _writer = std::thread([this] { writerLoop(); });
    _pending.push_back(std::move(steps));
    _wake.notify_all();
}

void FolderMirror::waitForWrites()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Both tests are needed: the queue is already empty while the last plan taken from it is still
    // being written.
    _idle.wait(lock, [this] { return _pending.empty() && !_writing; });
}

QStringList FolderMirror::takeReport()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_report, QStringList());
}

void FolderMirror::writerLoop()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        // Stopping alone does not end the loop. Plans still queued are taken one by one, and the
        // thread returns once the queue is empty.
        _wake.wait(lock, [this] { return _stopping || !_pending.empty(); });
        if (_pending.empty())
            return; // stopping, and nothing is left to write
        const Plan steps = std::move(_pending.front());
        _pending.pop_front();
        // Set before the lock is released, so waitForWrites never sees an empty queue and an idle
        // writer while this plan is in hand.
        _writing = true;
        // The disk work runs unlocked, so the tree's thread can queue further plans meanwhile.
        lock.unlock();
        const QStringList lines = execute(steps);
        lock.lock();
        _writing = false;
        _report += lines;
        if (_pending.empty())
            _idle.notify_all();
    }
}

// Moves _known and _root forward as if the steps had already been done, so each plan holds only
// what changed since the one before, even when that one is still queued.
FolderMirror::Plan FolderMirror::plan()
{
    Plan next;
    const ServerItem *root = _tree.find(QString());
    if (!root || (root->etag == _root.etag && root->mtime == _root.mtime))
        return next;
    // These are plain pointers into the tree. They are used only until _ids.change has read them,
    // and are cleared before returning.
    _written = {root};
    _removed.clear();

    planFolder(*root, next.steps);
    // Writing into a folder changes its time on disk: folders get theirs last, the deepest
    // first, the root as well when it changed.
    if (root->mtime != _root.mtime)
        next.steps.append({Operation::FolderTime, QString(), {}, 0, root->mtime, false});
    _root = knownOf(*root);
    next.ids = _ids.change(_tree, _written, _removed);
    _written.clear();
    _removed.clear();
    return next;
}

// With a file "a" and a folder "b" known, and a folder "a" and a file "c" in the tree, the steps
// are: remove a, remove b, enter a, whatever lies in a, leave a, write c.
void FolderMirror::planFolder(const ServerItem &folder, QList<Operation> &steps)
{
    // This reference outlives the recursion and forget below, since std::map keeps its other
    // entries in place when some are added or erased.
    KnownChildren &known = _known[folder.path];
    std::map<QString, const ServerItem *> current;
    for (const auto *item : _tree.children(folder.path))
        current.emplace(item->name(), item);

    for (auto knownIt = known.begin(); knownIt != known.end();) {
        const auto currentIt = current.find(knownIt->first);
        if (currentIt != current.end()
            && currentIt->second->isDirectory == knownIt->second.isDirectory) {
            ++knownIt;
            continue;
        }
        const QString path = childPath(folder.path, knownIt->first);
        // Otherwise a later folder of the same name would be compared with the children of the
        // removed one, and unchanged-looking files would not be written.
        if (knownIt->second.isDirectory)
            forget(path);
        knownIt = known.erase(knownIt);
        _removed.append(path);
        steps.append({Operation::Remove, path, {}, 0, 0, false});
    }

    for (const auto &[name, item] : current) {
        const auto knownIt = known.find(name);
        const bool isNew = knownIt == known.end();
        const Known before = isNew ? Known() : knownIt->second;
        if (!isNew && before.etag == item->etag && before.size == item->size()
            && before.mtime == item->mtime)
            continue;
        known[name] = knownOf(*item);
        if (item->isDirectory) {
            _written.append(item);
            steps.append({Operation::EnterFolder, item->path, {}, 0, 0, false});
            planFolder(*item, steps);
            steps.append({Operation::LeaveFolder, item->path, {}, 0, item->mtime, false});
            continue;
        }
        // When only the time differs this is false, and execute sets the time without rewriting
        // the file.
        const bool contentChanged
            = isNew || before.etag != item->etag || before.size != item->size();
        steps.append({Operation::WriteFile, item->path, item->content, item->size(), item->mtime,
                      contentChanged});
        _written.append(item);
    }
}

// A step that fails adds a line to the report and the next one goes on. Uses no state of the
// plan's making except the plan itself, as it may run while the tree changes.
QStringList FolderMirror::execute(const Plan &plan)
{
    QStringList report;
    // Folders that could not be brought to disk: nothing below them is written.
    QStringList skipped;
    // What the side file of the ids must not take as written.
    QSet<QString> notWritten;
    // The slash matters: a skipped "a" holds back "a/b" but not "ab". Nor does it match "a"
    // itself, which is why LeaveFolder looks in the list again.
    const auto isSkipped = [&skipped](const QString &path) {
        for (const QString &folder : std::as_const(skipped)) {
            if (path.startsWith(folder + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    // The folders entered, whose times are set once they are left, the deepest first.
    QList<std::pair<QString, qint64>> timedFolders;

    for (const Operation &step : plan.steps) {
        if (step.kind != Operation::FolderTime && isSkipped(step.path)) {
            notWritten.insert(step.path);
            continue;
        }
        const QString local = localPath(step.path);
        switch (step.kind) {
        case Operation::Remove: {
            if (const QString why = refusal(step.path); !why.isEmpty()) {
                report.append(QStringLiteral("refused to remove ") + step.path
                              + QStringLiteral(": ") + why);
                break;
            }
            const QFileInfo info(local);
            // An entry that is already gone counts as removed, since the result is the same.
            const bool removed = !info.exists()
                || (info.isDir() ? QDir(local).removeRecursively() : QFile::remove(local));
            report.append((removed ? QStringLiteral("removed ") : QStringLiteral("cannot remove "))
                          + step.path);
            break;
        }
        case Operation::EnterFolder: {
            if (const QString why = refusal(step.path); !why.isEmpty()) {
                report.append(QStringLiteral("refused ") + step.path + QStringLiteral(": ") + why);
                skipped.append(step.path);
                notWritten.insert(step.path);
                break;
            }
            const QFileInfo info(local);
            if (info.exists() && !info.isDir()) {
                report.append(QStringLiteral("refused ") + step.path
                              + QStringLiteral(": something else has that name"));
                skipped.append(step.path);
                notWritten.insert(step.path);
                break;
            }
            if (!info.exists()) {
                if (!QDir().mkdir(local)) {
                    report.append(QStringLiteral("cannot create ") + step.path);
                    skipped.append(step.path);
                    notWritten.insert(step.path);
                    break;
                }
                report.append(QStringLiteral("created ") + step.path + QLatin1Char('/'));
            }
            break;
        }
        case Operation::LeaveFolder:
            if (!skipped.contains(step.path))
                timedFolders.append({step.path, step.mtime});
            break;
        case Operation::WriteFile: {
            if (const QString why = refusal(step.path); !why.isEmpty()) {
                report.append(QStringLiteral("refused ") + step.path + QStringLiteral(": ") + why);
                notWritten.insert(step.path);
                break;
            }
            const QFileInfo info(local);
            if (info.exists() && !info.isFile()) {
                report.append(QStringLiteral("refused ") + step.path
                              + QStringLiteral(": something else has that name"));
                notWritten.insert(step.path);
                break;
            }
            // A file that has vanished from the disk is written again even when only its time
            // changed; the step carries the content for that.
            const bool write = step.contentChanged || !info.exists();
            if (write) {
                if (const QString error = writeWhole(local, step.content, step.size);
                    !error.isEmpty()) {
                    report.append(QStringLiteral("cannot write ") + step.path + QStringLiteral(": ")
                                  + error);
                    notWritten.insert(step.path);
                    break;
                }
            }
            // Comes after the write, because the renamed file arrives with the current time.
            if (!setModificationTime(local, step.mtime)) {
                report.append(QStringLiteral("cannot set the time of ") + step.path);
                notWritten.insert(step.path);
            } else if (write)
                report.append(QStringLiteral("written ") + step.path);
            break;
        }
        case Operation::FolderTime:
            timedFolders.append({step.path, step.mtime});
            break;
        }
    }
    // Entries are in the order of leaving: "a/b" comes before "a", and the root, if it changed, is
    // last.
    for (const auto &[path, mtime] : std::as_const(timedFolders))
        setModificationTime(localPath(path), mtime);
    // Recorded after the disk work, when the paths that did not make it are known.
    if (!_ids.record(plan.ids, notWritten))
        report.append(QStringLiteral("cannot record ids: ") + _ids.errorString());
    return report;
}

void FolderMirror::remember(const ServerItem &folder)
{
    KnownChildren &known = _known[folder.path];
    known.clear();
    for (const auto *item : _tree.children(folder.path)) {
        known[item->name()] = knownOf(*item);
        if (item->isDirectory)
            remember(*item);
    }
}

// Relies on the map's sorting: everything below "a" starts with "a/" and stands in one run. "a"
// itself is erased separately, because names such as "a-b" sort between "a" and "a/" and must
// stay.
void FolderMirror::forget(const QString &folder)
{
    const QString below = folder + QLatin1Char('/');
    _known.erase(folder);
    for (auto it = _known.lower_bound(below); it != _known.end() && it->first.startsWith(below);)
        it = _known.erase(it);
}

} // namespace FakeServer
