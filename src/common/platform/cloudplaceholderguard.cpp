/*
 * A worker thread, started by the constructor, alternates between walking the whole tree and
 * reading batches of changes from the directory reader. Both routes end in check(), which leaves
 * the decision to CloudFiles::shutAgain(), so passing it an ordinary file is expected. The thread
 * runs until _stopped is set, and the destructor joins it.
 */
#include "cloudplaceholderguard.h"

#include "cloudfiles.h"
#include "systemerror.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QVector>

#include <sys/stat.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudGuard, "brennicdrive.sync.platform.cloudfiles.guard", QtInfoMsg)

namespace {

constexpr std::size_t changeBufferSize = 64 * 1024;
// A root that cannot be watched is tried again, less often each time.
constexpr int firstRetryDelayMs = 1000;
constexpr int lastRetryDelayMs = 60000;

} // namespace

CloudPlaceholderGuard::CloudPlaceholderGuard(const QString &rootPath)
    : _rootPath(rootPath)
{
    // Started in the body, when all members are constructed, because run() uses them at once.
    _thread = std::thread([this] { run(); });
}

CloudPlaceholderGuard::~CloudPlaceholderGuard()
{
    // The join needs the stop first: run() has no other way out of its loop.
    stop();
    if (_thread.joinable())
        _thread.join();
}

void CloudPlaceholderGuard::stop()
{
    // Set before the reader is stopped, so that a loop coming back from the reader finds the flag
    // and ends.
    _stopped = true;
    _reader.stop();
}

void CloudPlaceholderGuard::run()
{
    using Reader = DirectoryChangeReader;
    QVector<Reader::Change> changes;
    int retryDelayMs = firstRetryDelayMs;
    while (!_stopped) {
        int error = 0;
        // Watched first, then gone through: nothing changed in between is missed.
        if (!_reader.open(_rootPath, &error)) {
            qCWarning(lcCloudGuard)
                << "Cannot watch the placeholders of" << _rootPath << systemErrorText(error);
            // While there is no watch, this pass before each wait is all that finds reopened
            // placeholders.
            sweep();
            _reader.waitForStop(retryDelayMs);
            // Waits grow 1000, 2000, 4000 up to 32000 ms; 64000 is then capped to 60000.
            retryDelayMs = qMin(2 * retryDelayMs, lastRetryDelayMs);
            continue;
        }
        retryDelayMs = firstRetryDelayMs;
        if (const QStringList unwatched = _reader.takeUnwatchedFolders(); !unwatched.isEmpty()) {
            qCWarning(lcCloudGuard)
                << "The system's limit of watches leaves" << unwatched.size() << "folders of"
                << _rootPath << "unwatched: their placeholders are shut at the next start";
        }
        sweep();
        Reader::ReadResult result = Reader::ReadResult::Changes;
        while (!_stopped && result == Reader::ReadResult::Changes) {
            changes.clear();
            result = _reader.read(changeBufferSize, &changes, &error);
            // Runs before the result is tested again, so changes delivered along with a final
            // result are still checked.
            for (const Reader::Change &change : std::as_const(changes)) {
                if (!change.isDirectory && change.action != Reader::Action::Removed
                    && change.action != Reader::Action::RenamedOldName) {
                    check(_rootPath + QLatin1Char('/') + change.name);
                }
            }
        }
        _reader.close();
        // Other results go straight back to opening and sweeping, which makes up for changes that
        // were not delivered.
        if (result == Reader::ReadResult::Failed || result == Reader::ReadResult::FolderLost)
            _reader.waitForStop(firstRetryDelayMs);
    }
}

void CloudPlaceholderGuard::sweep()
{
    QDirIterator it(_rootPath, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // Testing the flag for each file lets a stop interrupt the walk of a large tree.
    while (!_stopped && it.hasNext()) {
        const QString path = it.next();
        struct stat st
        { };
        // A shut file (no bits) is as it should be; most hydrated files are no placeholder.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && (st.st_mode & 07777) != 0) {
            check(path);
        }
    }
}

void CloudPlaceholderGuard::check(const QString &path)
{
    if (CloudFiles::shutAgain(path))
        qCInfo(lcCloudGuard) << "A dehydrated placeholder got permissions: shut again" << path;
}

} // namespace ZAV::Platform
