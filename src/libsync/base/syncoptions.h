#pragma once

#include "tavrelsynclib.h"

#include "vfs.h"

#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

#include <chrono>

namespace ZAV {

// What the owner of a folder decides before a run. The engine keeps a copy for the run and
// hands it to discovery and the propagator; copies share one virtual-files backend.
class TAVRELSYNC_EXPORT SyncOptions
{
public:
    SyncOptions();
    SyncOptions(const SyncOptions &other);
    SyncOptions &operator=(const SyncOptions &other);
    ~SyncOptions();

    // A new server folder larger than this (bytes) needs the user's confirmation; -1: no
    // limit.
    qint64 _newBigFolderSizeLimit = -1;

    // New folders on external storage need the user's confirmation.
    bool _confirmExternalStorage = false;

    // Local deletions move files to the trash.
    bool _moveFilesToTrash = false;

    // The folder's virtual-files backend; mode off unless the owner sets one.
    QSharedPointer<Vfs> _vfs;

    // The first chunk of a chunked upload, in bytes.
    qint64 _initialChunkSize = 100 * 1024 * 1024;

    // How long one chunk upload should take; chunk sizes adapt towards it.
    std::chrono::milliseconds _targetChunkUploadDuration = std::chrono::minutes(1);

    // How many network jobs run at once.
    int _parallelNetworkJobs = 6;

    // Applies the TESSEL_ chunk and parallelism overrides of the environment.
    void fillFromEnvironmentVariables();

    // Widens the chunk range so that it holds the initial chunk size.
    void verifyChunkSizes();

    qint64 minChunkSize() const { return _minChunkSize; }
    // Both setters confine the value to the current range, so they can only narrow it.
    void setMinChunkSize(qint64 value);
    qint64 maxChunkSize() const { return _maxChunkSize; }
    void setMaxChunkSize(qint64 value);

    // The filter of the paths to propagate; not a valid expression (no filter) by default.
    QRegularExpression fileRegex() const;
    // A pattern for the last path component.
    void setFilePattern(const QString &pattern);
    // A pattern for the whole path.
    void setPathPattern(const QString &pattern);

    bool isCmd() const;
    void setIsCmd(bool isCmd);

private:
    // Not a valid expression: no filter.
    QRegularExpression _fileRegex = QRegularExpression(QStringLiteral("("));

    qint64 _minChunkSize = 5LL * 1000LL * 1000LL;
    qint64 _maxChunkSize = 5LL * 1000LL * 1000LL * 1000LL;

    // The run belongs to the console program.
    bool _isCmd = false;
};

} // namespace ZAV
