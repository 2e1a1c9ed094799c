/*
 * Takes the upload settings of a run from the environment, keeps the chunk size limits in order
 * and holds the path filter. fillFromEnvironmentVariables writes the limits directly, past the
 * narrowing setters, so verifyChunkSizes has to run afterwards to make the range hold the initial
 * size again. setFilePattern and setPathPattern write the same expression, so the later call wins.
 */
#include "base/syncoptions.h"

#include "utility.h"
#include "vfsoff.h"

#include <algorithm>

namespace ZAV {

namespace {

// An unset or empty variable changes nothing; anything else that is not an unsigned 32-bit
// number reads as 0.
template<typename Apply>
void readUnsignedVariable(const char *name, Apply apply)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty())
        apply(static_cast<qint64>(value.toUInt()));
}

} // namespace

SyncOptions::SyncOptions()
    : _vfs(new VfsOff)
{ }

SyncOptions::SyncOptions(const SyncOptions &other) = default;
SyncOptions &SyncOptions::operator=(const SyncOptions &other) = default;
SyncOptions::~SyncOptions() = default;

void SyncOptions::fillFromEnvironmentVariables()
{
    readUnsignedVariable("TESSEL_CHUNK_SIZE", [this](qint64 v) { _initialChunkSize = v; });
    readUnsignedVariable("TESSEL_MIN_CHUNK_SIZE", [this](qint64 v) { _minChunkSize = v; });
    readUnsignedVariable("TESSEL_MAX_CHUNK_SIZE", [this](qint64 v) { _maxChunkSize = v; });
    readUnsignedVariable("TESSEL_TARGET_CHUNK_UPLOAD_DURATION", [this](qint64 v) {
        _targetChunkUploadDuration = std::chrono::milliseconds(v);
    });

    const QString maxParallel = qEnvironmentVariable("TESSEL_MAX_PARALLEL");
    if (!maxParallel.isEmpty()) {
        // toInt gives 0 for text that is no number, so such a value, like zero or a negative one,
        // leaves the job count alone.
        const int value = maxParallel.toInt();
        if (value > 0)
            _parallelNetworkJobs = value;
    }
}

void SyncOptions::verifyChunkSizes()
{
    // With an initial size of 1000000 and the default minimum of 5000000, the minimum drops to
    // 1000000. The initial size itself stays as it is.
    _minChunkSize = std::min(_minChunkSize, _initialChunkSize);
    _maxChunkSize = std::max(_maxChunkSize, _initialChunkSize);
}

void SyncOptions::setMinChunkSize(qint64 value)
{
    // With the default range, 1000000 leaves the minimum at 5000000, 10000000 raises it, and a
    // value above the maximum stops at the maximum.
    _minChunkSize = std::max(_minChunkSize, std::min(_maxChunkSize, value));
}

void SyncOptions::setMaxChunkSize(qint64 value)
{
    _maxChunkSize = std::max(_minChunkSize, std::min(_maxChunkSize, value));
}

QRegularExpression SyncOptions::fileRegex() const
{
    return _fileRegex;
}

void SyncOptions::setFilePattern(const QString &pattern)
{
    // The last component: after the start, a slash or a backslash, up to the end.
    setPathPattern(QStringLiteral("(^|/|\\\\)") + pattern + QLatin1Char('$'));
}

void SyncOptions::setPathPattern(const QString &pattern)
{
    _fileRegex.setPatternOptions(Utility::fsCasePreserving()
                                     ? QRegularExpression::CaseInsensitiveOption
                                     : QRegularExpression::NoPatternOption);
    _fileRegex.setPattern(pattern);
}

bool SyncOptions::isCmd() const
{
    return _isCmd;
}

void SyncOptions::setIsCmd(bool isCmd)
{
    _isCmd = isCmd;
}

} // namespace ZAV
