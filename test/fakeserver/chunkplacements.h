#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <map>
#include <memory>

namespace FakeServer {

class ChunkRegion;

// The files that upload folders put together, for the bodies of their chunk PUTs to go
// straight from the socket into place: a chunk's bytes are then neither held in a request
// of their own nor copied. Connections reserve the region of a chunk on their threads while
// the head has arrived; the handler's thread confirms it once it has taken the chunk, and a
// reservation that goes unconfirmed (the request was refused) gives its region back.
// Regions never overlap: bytes that another chunk has placed are never written over.
class ChunkPlacements
{
public:
    // The file of the upload folder at the full decoded URL path (below the server's base
    // path) is put together in buffer, total bytes; made by the handler's thread.
    void add(const QString &folderPath, std::shared_ptr<QByteArray> buffer, qint64 total);
    void remove(const QString &folderPath);

    // The region at offset, size bytes long, of the folder's file, when it lies inside the
    // file and clear of every other region taken or reserved; null otherwise. Any thread.
    std::shared_ptr<ChunkRegion> reserve(const QString &folderPath, qint64 offset, qint64 size);
    // For the PUT head of a chunk ("<folder>/<number>" with "TL-Chunk-Offset"); null when it
    // is none or its region is not free.
    std::shared_ptr<ChunkRegion> reserveForChunk(const QString &urlPath,
                                                 const QByteArray &offsetHeader, qint64 size);
    // The region a chunk had goes free again (the chunk was deleted or is put anew).
    void release(const QString &folderPath, qint64 offset);

private:
    friend class ChunkRegion;

    struct Assembly
    {
        std::shared_ptr<QByteArray> buffer;
        char *data = nullptr;
        qint64 total = 0;
        // Offset: size, of the regions taken or reserved.
        std::map<qint64, qint64> regions;
    };
    // Shared with the reservations, which may outlive this object on a connection's thread.
    struct State
    {
        QMutex mutex;
        QHash<QString, std::shared_ptr<Assembly>> assemblies;
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A region of an upload folder's file that a body is read into. It keeps the file's buffer
// alive while the bytes arrive; unconfirmed, it frees its region when it goes.
class ChunkRegion
{
public:
    ~ChunkRegion();
    ChunkRegion(const ChunkRegion &) = delete;
    ChunkRegion &operator=(const ChunkRegion &) = delete;

    char *data() const { return _data; }
    qint64 offset() const { return _offset; }
    qint64 size() const { return _size; }
    QString folderPath() const { return _folderPath; }
    // The handler took the chunk: the region stays taken.
    void confirm() { _confirmed = true; }

private:
    friend class ChunkPlacements;
    ChunkRegion() = default;

    std::shared_ptr<ChunkPlacements::State> _state;
    std::shared_ptr<ChunkPlacements::Assembly> _assembly; // keeps the buffer
    QString _folderPath;
    char *_data = nullptr;
    qint64 _offset = 0;
    qint64 _size = 0;
    bool _confirmed = false;
};

} // namespace FakeServer
