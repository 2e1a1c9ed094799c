#include "directorychangereader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {

// Names and both halves of renames, writes and attribute changes (the Windows filter of file
// name, folder name, attributes and last write), and the end of the watched folder itself.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
    | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW
    | IN_EXCL_UNLINK;

constexpr std::size_t smallestBuffer = sizeof(inotify_event) + NAME_MAX + 1;

std::atomic<int> watchLimitForTesting{0};

bool isSubfolderEntry(DIR *dir, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st
    { };
    return ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode);
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool isSameOrBelow(const QByteArray &path, const QByteArray &folder)
{
    return path.startsWith(folder)
        && (path.size() == folder.size() || path.at(folder.size()) == '/');
}

QByteArray joined(const QByteArray &folder, const char *name)
{
    if (folder.isEmpty())
        return QByteArray(name);
    return folder + '/' + name;
}

} // namespace

DirectoryChangeReader::DirectoryChangeReader()
{
    makeWakeEvent();
}

bool DirectoryChangeReader::makeWakeEvent()
{
    if (_wakeEvent >= 0)
        return true;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return false;
    int none = -1;
    if (!_wakeEvent.compare_exchange_strong(none, fd))
        ::close(fd);
    return true;
}

DirectoryChangeReader::~DirectoryChangeReader()
{
    close();
    if (_wakeEvent >= 0)
        ::close(_wakeEvent);
}

void DirectoryChangeReader::setWatchLimitForTesting(int limit)
{
    watchLimitForTesting = std::max(0, limit);
}

bool DirectoryChangeReader::open(const QString &folder, int *error)
{
    close();
    _unwatched.clear();
    _watchLimit = watchLimitForTesting;
    _root = QFile::encodeName(folder);
    while (_root.size() > 1 && _root.endsWith('/'))
        _root.chop(1);

    if (!makeWakeEvent()) {
        if (error)
            *error = errno;
        return false;
    }
    _inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_inotify < 0) {
        if (error)
            *error = errno;
        return false;
    }
    _rootWatch = ::inotify_add_watch(_inotify, _root.constData(), watchMask);
    if (_rootWatch < 0) {
        if (error)
            *error = errno;
        close();
        return false;
    }
    _pathOfWatch.insert(_rootWatch, QByteArray());
    _watchOfPath.insert(QByteArray(), _rootWatch);
    watchTree(QByteArray(), true);
    if (error)
        *error = 0;
    return true;
}

bool DirectoryChangeReader::isOpen() const
{
    return _inotify >= 0;
}

void DirectoryChangeReader::close()
{
    // Closing the instance drops all of its watches at once.
    if (_inotify >= 0)
        ::close(_inotify);
    _inotify = -1;
    _rootWatch = -1;
    _pathOfWatch.clear();
    _watchOfPath.clear();
    _folderMovesFrom.clear();
}

QByteArray DirectoryChangeReader::absolutePath(const QByteArray &relativePath) const
{
    if (relativePath.isEmpty())
        return _root;
    if (_root == "/")
        return _root + relativePath;
    return _root + '/' + relativePath;
}

int DirectoryChangeReader::addWatch(const QByteArray &relativePath)
{
    int wd = -1;
    if (_watchLimit > 0 && _pathOfWatch.size() >= _watchLimit)
        errno = ENOSPC;
    else
        wd = ::inotify_add_watch(_inotify, absolutePath(relativePath).constData(), watchMask);
    if (wd < 0) {
        // A folder we may not read, or one that went away meanwhile, has nothing to sync;
        // one that the limit leaves out is a hole in what we see.
        if (errno == ENOSPC || errno == ENOMEM)
            _unwatched.append(QFile::decodeName(absolutePath(relativePath)));
        return -1;
    }
    // The same folder can come twice (a walk meets one an event just added): one name each.
    const auto known = _pathOfWatch.constFind(wd);
    if (known != _pathOfWatch.constEnd() && known.value() != relativePath
        && _watchOfPath.value(known.value(), -1) == wd)
        _watchOfPath.remove(known.value());
    _pathOfWatch.insert(wd, relativePath);
    _watchOfPath.insert(relativePath, wd);
    return wd;
}

void DirectoryChangeReader::watchTree(const QByteArray &relativePath, bool topWatched)
{
    // Each folder is watched before it is listed, so that nothing made in it meanwhile is
    // missed: what the listing does not show yet comes as a change.
    QVector<QByteArray> pending{relativePath};
    bool first = true;
    // A stop is for good: the rest of the tree is of no use to anyone, and whoever stopped
    // the reader waits for this thread.
    while (!pending.isEmpty() && !_stopped) {
        const QByteArray folder = pending.takeLast();
        const bool watched = first && topWatched;
        first = false;
        if (!watched && addWatch(folder) < 0)
            continue;
        DIR *dir = ::opendir(absolutePath(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (!isDotOrDotDot(entry->d_name) && isSubfolderEntry(dir, entry))
                pending.append(joined(folder, entry->d_name));
        }
        ::closedir(dir);
    }
}

void DirectoryChangeReader::forgetWatch(int wd)
{
    const auto it = _pathOfWatch.find(wd);
    if (it == _pathOfWatch.end())
        return;
    if (_watchOfPath.value(it.value(), -1) == wd)
        _watchOfPath.remove(it.value());
    _pathOfWatch.erase(it);
}

void DirectoryChangeReader::forgetTree(const QByteArray &relativePath)
{
    for (auto it = _watchOfPath.begin(); it != _watchOfPath.end();) {
        if (isSameOrBelow(it.key(), relativePath)) {
            ::inotify_rm_watch(_inotify, it.value());
            _pathOfWatch.remove(it.value());
            it = _watchOfPath.erase(it);
        } else {
            ++it;
        }
    }
}

void DirectoryChangeReader::renameTree(const QByteArray &from, const QByteArray &to)
{
    QVector<QPair<QByteArray, int>> moved;
    for (auto it = _watchOfPath.begin(); it != _watchOfPath.end();) {
        if (isSameOrBelow(it.key(), from)) {
            moved.append({to + it.key().mid(from.size()), it.value()});
            it = _watchOfPath.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[path, wd] : moved) {
        // A folder that the move replaced ends its watch on its own; its name is taken now.
        const auto replaced = _watchOfPath.constFind(path);
        if (replaced != _watchOfPath.constEnd() && replaced.value() != wd)
            _pathOfWatch.remove(replaced.value());
        _watchOfPath.insert(path, wd);
        _pathOfWatch.insert(wd, path);
    }
}

void DirectoryChangeReader::settleMovesOut()
{
    // The system queues both halves of a rename together: a first half whose second is not
    // in the queue moved the folder out of the tree, where its watches must not follow it.
    for (const QByteArray &path : std::as_const(_folderMovesFrom))
        forgetTree(path);
    _folderMovesFrom.clear();
}

void DirectoryChangeReader::settleMoveOut(int wd)
{
    // A moved folder hears of its own move after both halves of the rename: when the second
    // half has not come by then, the folder went out of the tree.
    const auto folder = _pathOfWatch.constFind(wd);
    if (folder == _pathOfWatch.constEnd())
        return;
    const QByteArray path = folder.value();
    for (auto it = _folderMovesFrom.begin(); it != _folderMovesFrom.end(); ++it) {
        if (it.value() == path) {
            _folderMovesFrom.erase(it);
            forgetTree(path);
            return;
        }
    }
}

bool DirectoryChangeReader::process(const char *buffer, std::size_t length,
                                    QVector<Change> *changes, ReadResult *stopResult)
{
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        offset += sizeof(inotify_event) + event->len;

        if (event->mask & IN_Q_OVERFLOW) {
            *stopResult = ReadResult::Overflow;
            return false;
        }
        if (event->wd == _rootWatch
            && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
            *stopResult = ReadResult::FolderLost;
            return false;
        }
        if (event->mask & IN_IGNORED) {
            forgetWatch(event->wd);
            continue;
        }
        if (event->mask & IN_MOVE_SELF) {
            settleMoveOut(event->wd);
            continue;
        }
        const auto folder = _pathOfWatch.constFind(event->wd);
        // A watch we dropped, or an event of a folder about itself: its parent reports it.
        if (folder == _pathOfWatch.constEnd() || event->len == 0 || event->name[0] == 0)
            continue;

        const QByteArray path = joined(folder.value(), event->name);
        const bool isDirectory = event->mask & IN_ISDIR;
        Action action = Action::Modified;
        if (event->mask & IN_CREATE) {
            action = Action::Added;
            if (isDirectory)
                watchTree(path, false);
        } else if (event->mask & IN_DELETE) {
            action = Action::Removed;
        } else if (event->mask & IN_MOVED_FROM) {
            action = Action::RenamedOldName;
            if (isDirectory)
                _folderMovesFrom.insert(event->cookie, path);
        } else if (event->mask & IN_MOVED_TO) {
            action = Action::RenamedNewName;
            if (isDirectory) {
                const auto from = _folderMovesFrom.find(event->cookie);
                if (from != _folderMovesFrom.end()) {
                    renameTree(from.value(), path);
                    _folderMovesFrom.erase(from);
                } else {
                    watchTree(path, false);
                }
            }
        } else if (event->mask & IN_ATTRIB) {
            // A folder that could not be read may have become readable: from now on it counts
            // as new, so that what is inside gets seen.
            if (isDirectory && !_watchOfPath.contains(path)) {
                watchTree(path, false);
                if (_watchOfPath.contains(path))
                    action = Action::Added;
            }
        } else if (!(event->mask & (IN_MODIFY | IN_CLOSE_WRITE))) {
            continue;
        }

        Change change{action, QFile::decodeName(path), isDirectory};
        // A write and its close say the same.
        if (!changes->isEmpty() && changes->constLast().action == change.action
            && changes->constLast().name == change.name)
            continue;
        changes->append(std::move(change));
    }
    return true;
}

DirectoryChangeReader::ReadResult DirectoryChangeReader::read(std::size_t bufferSize,
                                                              QVector<Change> *changes, int *error,
                                                              int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto waitTime = [&]() -> int {
        if (timeoutMs < 0)
            return -1;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<qint64>(left.count(), 0));
    };

    if (error)
        *error = 0;
    bufferSize = std::max(bufferSize, smallestBuffer);
    if (static_cast<std::size_t>(_buffer.size()) < bufferSize)
        _buffer.resize(static_cast<int>(bufferSize));

    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return ReadResult::Failed;
    };

    while (true) {
        if (_stopped)
            return ReadResult::Stopped;
        if (_inotify < 0)
            return fail(EBADF);

        const bool held = _held;
        pollfd fds[2] = {{_wakeEvent, POLLIN, 0}, {_inotify, POLLIN, 0}};
        // Pending first halves of folder moves want their second half: look without waiting.
        const bool settling = !held && !_folderMovesFrom.isEmpty();
        const int rc = ::poll(fds, held ? 1 : 2, settling ? 0 : waitTime());
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (rc == 0) {
            if (settling) {
                settleMovesOut();
                if (!changes->isEmpty())
                    return ReadResult::Changes;
                continue;
            }
            return changes->isEmpty() ? ReadResult::TimedOut : ReadResult::Changes;
        }
        if (fds[0].revents) {
            drainWakeUps();
            continue;
        }
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return fail(EIO);

        const ssize_t got = ::read(_inotify, _buffer.data(), bufferSize);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return fail(errno);
        }
        ReadResult stopResult = ReadResult::Failed;
        if (!process(_buffer.constData(), static_cast<std::size_t>(got), changes, &stopResult))
            return stopResult;
        if (_folderMovesFrom.isEmpty() && !changes->isEmpty())
            return ReadResult::Changes;
    }
}

bool DirectoryChangeReader::wakeUp()
{
    const uint64_t one = 1;
    return _wakeEvent >= 0 && ::write(_wakeEvent, &one, sizeof(one)) == sizeof(one);
}

void DirectoryChangeReader::drainWakeUps()
{
    uint64_t count = 0;
    while (::read(_wakeEvent, &count, sizeof(count)) == sizeof(count)) { }
}

void DirectoryChangeReader::stop()
{
    _stopped = true;
    wakeUp();
}

bool DirectoryChangeReader::isStopRequested() const
{
    return _stopped;
}

bool DirectoryChangeReader::waitForStop(int msecs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(msecs);
    while (!_stopped) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Without an event to wake us, look at the flag now and then.
        const int wakeEvent = _wakeEvent;
        pollfd fd{wakeEvent, POLLIN, 0};
        const int step = wakeEvent >= 0 ? static_cast<int>(left.count())
                                        : std::min(static_cast<int>(left.count()), 20);
        if (::poll(wakeEvent >= 0 ? &fd : nullptr, wakeEvent >= 0 ? 1 : 0, step) > 0)
            drainWakeUps();
    }
    return _stopped;
}

void DirectoryChangeReader::setReadsHeld(bool held)
{
    _held = held;
    wakeUp();
}

QStringList DirectoryChangeReader::takeUnwatchedFolders()
{
    return std::exchange(_unwatched, {});
}

int DirectoryChangeReader::watchedFolderCount() const
{
    return _pathOfWatch.size();
}

} // namespace ZAV::Platform
