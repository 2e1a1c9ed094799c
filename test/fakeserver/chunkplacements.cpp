/*
 * Hands out non-overlapping regions of a file's buffer, so that chunk bodies can be written in
 * place from several threads. A mutex guards the map of folders and their taken regions, while the
 * bytes are written through the region's own pointer outside it. A reservation enters its region
 * at once, and its destructor takes the region out again unless confirm() was called. It shares
 * ownership of the map's state and of the buffer, so it works even after the folder or the whole
 * object is gone.
 */
#include "chunkplacements.h"

#include <QMutexLocker>

namespace FakeServer {

void ChunkPlacements::add(const QString &folderPath, std::shared_ptr<QByteArray> buffer,
                          qint64 total)
{
    auto assembly = std::make_shared<Assembly>();
    // Taken while nothing else holds the buffer, so that it never detaches later.
    assembly->data = buffer->data();
    assembly->buffer = std::move(buffer);
    assembly->total = total;
    QMutexLocker locker(&_state->mutex);
    _state->assemblies.insert(folderPath, std::move(assembly));
}

void ChunkPlacements::remove(const QString &folderPath)
{
    QMutexLocker locker(&_state->mutex);
    _state->assemblies.remove(folderPath);
}

// With regions 0-9 and 20-29 taken, offset 10 and size 10 fits exactly. Size 11 would reach the
// region at 20, and offset 9 would fall into the first one; both give null.
std::shared_ptr<ChunkRegion> ChunkPlacements::reserve(const QString &folderPath, qint64 offset,
                                                      qint64 size)
{
    QMutexLocker locker(&_state->mutex);
    const auto found = _state->assemblies.constFind(folderPath);
    if (found == _state->assemblies.cend() || offset < 0 || size <= 0)
        return nullptr;
    const std::shared_ptr<Assembly> &assembly = *found;
    if (offset + size > assembly->total)
        return nullptr;
    // The region before and the one from the offset on must both end before it, or begin
    // after it.
    auto next = assembly->regions.lower_bound(offset);
    if (next != assembly->regions.end() && next->first < offset + size)
        return nullptr;
    if (next != assembly->regions.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second > offset)
            return nullptr;
    }
    assembly->regions.emplace(offset, size);
    // The constructor is private and open to this class as a friend, which std::make_shared could
    // not use.
    std::shared_ptr<ChunkRegion> reservation(new ChunkRegion);
    reservation->_state = _state;
    reservation->_assembly = assembly;
    reservation->_folderPath = folderPath;
    reservation->_data = assembly->data + offset;
    reservation->_offset = offset;
    reservation->_size = size;
    return reservation;
}

// "/up/folder/3" with offset header "4096" reserves at byte 4096 in "/up/folder". The number only
// shows that the path names a chunk; the position comes from the header alone.
std::shared_ptr<ChunkRegion> ChunkPlacements::reserveForChunk(const QString &urlPath,
                                                              const QByteArray &offsetHeader,
                                                              qint64 size)
{
    const auto slash = urlPath.lastIndexOf(QLatin1Char('/'));
    bool numeric = false;
    bool hasOffset = false;
    if (slash <= 0)
        return nullptr;
    const qint64 number = QStringView(urlPath).mid(slash + 1).toLongLong(&numeric);
    const qint64 offset = offsetHeader.trimmed().toLongLong(&hasOffset);
    if (!numeric || number < 0 || !hasOffset)
        return nullptr;
    return reserve(urlPath.left(slash), offset, size);
}

// Takes the start of the region as its key, so the offset must be the one it was reserved at. An
// unknown folder or offset is ignored.
void ChunkPlacements::release(const QString &folderPath, qint64 offset)
{
    QMutexLocker locker(&_state->mutex);
    const auto found = _state->assemblies.constFind(folderPath);
    if (found != _state->assemblies.cend())
        (*found)->regions.erase(offset);
}

// Gives the region back when nobody confirmed it, so that the same chunk can be sent again.
ChunkRegion::~ChunkRegion()
{
    if (_confirmed)
        return;
    QMutexLocker locker(&_state->mutex);
    // Only in the file it was made in: the folder may have been made anew meanwhile.
    const auto found = _state->assemblies.constFind(_folderPath);
    if (found != _state->assemblies.cend() && *found == _assembly)
        (*found)->regions.erase(_offset);
}

} // namespace FakeServer
