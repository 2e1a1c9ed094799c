#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <random>

namespace FakeServer {
class FakeServerHandler;
}

// The faults of one run, drawn from a generator and played by the test server's fault hooks:
// error answers, connections dropped before or after the server did the work, cut-off
// bodies and answers held back while later ones overtake them, each on the n-th request of a
// kind. Requests of a run come in the same order every time, so a plan hits the same
// requests when the seed is replayed.
class FaultPlan
{
public:
    enum class Target {
        Listing, // PROPFIND
        Download, // GET
        Upload, // PUT of a whole file or an older-protocol chunk
        ChunkUpload, // PUT into an upload folder
        ChunkAssembly, // the MOVE that puts an upload folder's chunks together
        UploadFolder, // MKCOL of an upload folder
        Mkdir,
        Move,
        Delete,
        Bulk, // the multipart POST
        Any,
    };
    enum class Action {
        Error,
        ErrorAfterWork, // the server did the work, then answers the error
        DropBeforeWork,
        DropAfterWork,
        TruncatedBody,
        Delay,
    };

    struct Fault
    {
        Target target = Target::Any;
        Action action = Action::Error;
        int status = 0;
        int skip = 0; // matching requests that pass first
        int times = 1; // negative: every request after those
        int delayTurns = 0;
        qint64 keepBytes = 0; // of a truncated body
    };

    // What a plan may hold.
    struct Limits
    {
        // Error answers to listings (dropped connections and cut-off bodies stay).
        bool listingErrors = true;
    };

    // Between one and `maxFaults` faults.
    static FaultPlan draw(std::mt19937_64 &random, int maxFaults, const Limits &limits);

    void add(const Fault &fault) { _faults.append(fault); }
    bool isEmpty() const { return _faults.isEmpty(); }
    const QList<Fault> &faults() const { return _faults; }

    void install(FakeServer::FakeServerHandler &handler) const;
    QStringList describe() const;

    static QString targetName(Target target);
    static QString actionName(Action action);

private:
    QList<Fault> _faults;
};
