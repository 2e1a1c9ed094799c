#pragma once

#include "assemblychecksum.h"
#include "checksumstream.h"
#include "chunkplacements.h"
#include "fakeresponse.h"
#include "servertree.h"
#include "webdavresponder.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>

#include <map>
#include <memory>
#include <utility>

namespace FakeServer {

class FakeServerHandler;

// One answer of the job-status endpoint while an asynchronous upload is processed.
struct PollReply
{
    enum class Kind { Status, Finished, Failed, Raw };

    // "init", "started" or any other word.
    static PollReply status(const QByteArray &status);
    // "finished" with the file id and ETag of the stored file.
    static PollReply finished();
    // A final status other than "finished".
    static PollReply failed(int errorCode, const QString &message,
                            const QByteArray &status = QByteArrayLiteral("error"));
    // Any answer at all, for replies that are not JSON or HTTP errors.
    static PollReply raw(int httpStatus, const QByteArray &body);

    Kind kind = Kind::Status;
    QByteArray statusWord;
    int errorCode = 0;
    QString message;
    int httpStatus = 200;
    QByteArray body;
};

// What the bulk reply says about one file instead of its real outcome.
enum class BulkFault {
    None,
    Refused, // "error": true with a message; the file is not stored
    ErrorKeyMissing, // stored, but the entry lacks the "error" key
    Omitted, // not stored and not mentioned in the reply
    NoFileId, // stored; the entry names no file id
};

// The upload protocols beyond the plain PUT, on top of a handler: numbered chunks of the
// older protocol ("<name>-chunking-<transfer>-<count>-<index>" with "TL-Chunked"), upload
// folders below "/remote.php/dav/uploads/<user>/" with their final MOVE of ".file", the
// multipart bulk POST with a JSON result per file, asynchronous assembly answered with 202
// and a job-status location, a quota per user, and the check of the checksum the client
// sends. It installs itself as routes of the handler, so its requests go through the
// handler's authentication, faults and log; it must outlive the handler's use.
class UploadService
{
public:
    static constexpr char uploadsRoot[] = "/remote.php/dav/uploads/";
    static constexpr char bulkPath[] = "/remote.php/dav/bulk";
    static constexpr char jobStatusRoot[] = "/remote.php/dav/job-status/";

    // Announces chunked uploads through upload folders and bulk uploads in the handler's
    // capabilities.
    explicit UploadService(FakeServerHandler &handler);
    ~UploadService();

    void setChunkingNgAnnounced(bool announced);
    void setBulkUploadAnnounced(bool announced);

    // Bytes the user may store in all; negative: no limit (the default). Uploads beyond it
    // are answered with 507.
    void setQuota(const QString &userId, qint64 bytes);

    // Whether "TL-Checksum" (and a bulk part's "X-File-MD5") must match what arrived; on
    // by default. Content the server did not keep is never checked.
    void setChecksumVerified(bool verified) { _checksumVerified = verified; }

    // Every stored upload is answered with 202 and a job-status location from now on; the
    // file is stored at once, the polls report it as the script says.
    void setAsynchronous(bool asynchronous) { _asynchronous = asynchronous; }
    // The answers to the polls of jobs created from now on, in order; the last one repeats.
    // By default a job reports "started" once, then "finished".
    void setPollScript(const QList<PollReply> &script) { _pollScript = script; }
    // How often each job was polled.
    QList<int> pollCounts() const;

    void setBulkFault(const QString &remotePath, BulkFault fault, const QString &message = {});

    // The upload folders of a user, for assertions.
    ServerTree &uploadTree(const QString &userId = {});
    // Chunks of the older protocol that arrived but do not yet make a whole file.
    int pendingV1Chunks() const;

private:
    struct V1Chunk
    {
        QByteArray content;
        qint64 discarded = 0;
    };
    // The file of an upload folder put together as its chunks arrive: each chunk that names
    // its offset lands in place at once, over HTTP straight from the socket (ChunkPlacements),
    // else copied there (its own bytes are dropped, the listing keeps its size), and the
    // checksum runs (on a worker) over the bytes that lie without a gap from the start. The
    // final MOVE then has little left to do, and no second copy of the file is made.
    struct Assembly
    {
        qint64 total = -1;
        // Shared with the placements while the folder is open for chunks.
        std::shared_ptr<QByteArray> buffer;
        // Chunk number: offset and size of its bytes in the buffer.
        std::map<qint64, std::pair<qint64, qint64>> placed;
        // Reset before a region it has read is given to another chunk: it waits for its
        // worker when it goes.
        std::unique_ptr<AssemblyChecksum> checksum;
        // The bytes given to the checksum so far.
        qint64 checksummedUpTo = 0;
    };
    struct AsyncJob
    {
        QString user;
        QString path;
        QByteArray fileId;
        QByteArray etag;
        QList<PollReply> script;
        int polls = 0;
    };

    FakeResponse put(const FakeRequest &request);
    FakeResponse putV1Chunk(const FakeRequest &request, const QString &user, const QString &path,
                            const QStringList &parts);
    FakeResponse uploads(const FakeRequest &request);
    FakeResponse assemble(const FakeRequest &request, const QString &user,
                          const QString &transferId);
    void placeChunk(Assembly &assembly, const QString &folderPath, ServerItem &chunk, qint64 number,
                    qint64 offset, ChunkRegion *placedBody);
    // Frees the region chunk `number` had, which a new one of that number replaces.
    void unplace(Assembly &assembly, const QString &folderPath, qint64 number);
    // The full decoded URL path of an upload folder, as the placements know it.
    QString folderUrlPath(const QString &user, const QString &transferId) const;
    void advanceChecksum(Assembly &assembly) const;
    static QString assemblyKey(const QString &user, const QString &transferId);
    FakeResponse bulk(const FakeRequest &request);
    QJsonObject bulkPart(const FakeRequest &request, const HeaderList &headers,
                         const QByteArray &body);
    FakeResponse jobStatus(const FakeRequest &request, int id);

    // Stores a whole file as a PUT would, after the quota and checksum checks; answers 202
    // instead of success when uploads are asynchronous.
    FakeResponse commit(const FakeRequest &request, const QString &user, const QString &path,
                        const QByteArray &content, qint64 discarded, const HeaderList &headers,
                        bool mayBeAsynchronous = true, const QByteArray &knownChecksum = {});
    std::optional<FakeResponse> quotaRefusal(const QString &user, const QString &path, qint64 size);
    // knownChecksum, "TYPE:value", spares the computation when it has the header's type.
    std::optional<FakeResponse> checksumRefusal(const QByteArray &checksumHeader,
                                                const QByteArray &content, qint64 discarded,
                                                const QByteArray &knownChecksum = {}) const;

    DavContext filesContext(const FakeRequest &request, const QString &user) const;
    DavContext uploadsContext(const FakeRequest &request, const QString &user) const;
    QString serverUrl(const FakeRequest &request) const;

    FakeServerHandler &_handler;
    QHash<QString, qint64> _quota;
    bool _checksumVerified = true;
    bool _asynchronous = false;
    QList<PollReply> _pollScript;
    std::map<int, AsyncJob> _jobs;
    int _lastJobId = 0;
    QHash<QString, std::pair<BulkFault, QString>> _bulkFaults;
    std::map<QString, ServerTree> _uploadTrees;
    // Per user, target path, transfer id and chunk count: the chunks by index.
    std::map<QString, QMap<int, V1Chunk>> _v1Chunks;
    // Per user and transfer id.
    std::map<QString, Assembly> _assemblies;
    // Reached from the connections' threads as well.
    std::shared_ptr<ChunkPlacements> _placements = std::make_shared<ChunkPlacements>();
    // The type the file of an upload folder is checked with while it is put together.
    QByteArray _checksumType;
};

} // namespace FakeServer
