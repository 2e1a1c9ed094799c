#include "syncsimulation.h"

#include "faultplan.h"
#include "filesystem.h"
#include "networkjobs.h"
#include "propagateitemjob.h"
#include "syncenginefixture.h"
#include "tesselpropagator.h"
#include "utility.h"
#include "versionledger.h"
#include "workerpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaEnum>
#include <QSet>
#include <QTimer>

#include <cstdio>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Modification times start here, far from the machine's own clock.
constexpr qint64 startOfTime = 1704067200; // 2024-01-01 00:00:00 UTC
// Quiet runs come this much later, when every blacklist entry has run out.
constexpr qint64 laterThanEveryBlacklistDelay = 25 * 3600;
// A run of these small trees in process takes milliseconds; this is a hang.
constexpr int runDeadlineMs = 20000;
// An answer held back this long never arrives before the engine is gone.
constexpr int turnsThatNeverCome = 1000000;

// The engine's consistency checks report at critical level; each one is a fault.
QStringList &failedChecks()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void recordFailedChecks(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtCriticalMsg || type == QtFatalMsg)
        && (message.startsWith(QLatin1String("ASSERT")) || message.startsWith(QLatin1String("ENFORCE"))))
        failedChecks().append(message);
    if (previousHandler())
        previousHandler()(type, context, message);
}

int below(std::mt19937_64 &random, int n)
{
    return n <= 1 ? 0 : int(random() % quint64(n));
}

bool chance(std::mt19937_64 &random, int percent)
{
    return below(random, 100) < percent;
}

// The files of both sides at one moment.
struct Snapshot
{
    QMap<QString, QByteArray> server;
    QMap<QString, QByteArray> local;
    QMap<QString, QByteArray> copies; // conflict copies, "server:" or "local:" in front
    QMap<QString, QByteArray> engineFiles; // partial downloads and the like, local

    QSet<QByteArray> present() const
    {
        QSet<QByteArray> result;
        for (const auto *files : {&server, &local, &copies}) {
            for (const auto &content : *files)
                result.insert(content);
        }
        return result;
    }
    // On both sides at one path, or kept as a conflict copy.
    QSet<QByteArray> settled() const
    {
        QSet<QByteArray> result;
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            if (local.value(it.key()) == it.value())
                result.insert(it.value());
        }
        for (const auto &content : copies)
            result.insert(content);
        return result;
    }
    QStringList whereIs(const QByteArray &content) const
    {
        QStringList places;
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("server:") + it.key());
        }
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("local:") + it.key());
        }
        for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
            if (it.value() == content)
                places.append(QStringLiteral("copy ") + it.key());
        }
        return places;
    }
};

QString described(const QByteArray &content, const VersionLedger &ledger)
{
    const QString name = VersionLedger::nameOf(content);
    if (ledger.isWhole(content))
        return name;
    return QStringLiteral("%1 cut to %2 bytes").arg(name).arg(content.size());
}

bool isChangeRequest(const QByteArray &verb)
{
    return verb != "PROPFIND" && verb != "GET" && verb != "HEAD";
}

} // namespace

class SyncSimulation::Private
{
public:
    Private(quint64 seed, const Settings &settings);
    ~Private();

    SimulationOutcome run();

private:
    struct RunPlan
    {
        FaultPlan faults;
        int abortAtRequest = 0; // 0: none
        int abortAtItem = 0;
        bool abortAfterWork = false;
        bool crash = false;
        int editsBeforePropagation = 0;
        int serverEditAtRequest = 0;
        int localEditAtRequest = 0;
        QStringList describe() const;
    };

    void setUp();
    RunPlan drawPlan();
    void install(const RunPlan &plan);
    // Runs the engine until it finishes, hangs or is aborted; true when it reported success.
    bool runEngine(const RunPlan &plan);
    bool runOnce(bool mayFail);
    bool quietRuns();

    Snapshot snapshot();
    bool checkAfterRun(const Snapshot &before, const Snapshot &after);
    bool checkSettled(const Snapshot &before, const Snapshot &after, bool success);
    bool checkNothingChanges();
    QStringList journalDivergences();
    QStringList withoutKeptFolders(const QStringList &lines);
    bool holdsOnlyConflictCopies(const QString &folder);
    bool hasCaseTwinHere(const QString &path);
    bool holdsACaseClash(const QString &folder);
    bool isCaseClash(const QString &path);
    bool renameHeldByACaseClash(const QString &path) const;
    bool belowACaseClash(const QString &path);
    bool heldByAMoveIntoACaseClash(const QString &path);
    bool keptByACaseClash(const Snapshot &after, const QByteArray &content);
    QStringList runErrors() const;
    static QString describeItem(const SyncFileItem &item);

    void note(const QString &line);
    void noteEdits();
    bool fail(const QString &violation, const QStringList &details);

    quint64 _seed;
    Settings _settings;
    std::mt19937_64 _setupRandom;
    std::mt19937_64 _editRandom;
    std::mt19937_64 _faultRandom;
    std::mt19937_64 _runRandom;
    qint64 _now = startOfTime;

    SyncEngineFixture _f;
    VersionLedger _ledger;
    SyncOptions _options;
    std::unique_ptr<RandomEdits> _edits;
    QString _optionsText;

    int _round = 0;
    int _runInRound = 0;
    bool _abortNow = false;
    bool _hung = false;
    bool _aborted = false;
    int _completedItems = 0;
    QStringList _log;
    SimulationOutcome _outcome;
};

SyncSimulation::Private::Private(quint64 seed, const Settings &settings)
    : _seed(seed)
    , _settings(settings)
    , _setupRandom(seed * 0x9E3779B97F4A7C15ULL + 1)
    , _editRandom(seed * 0x9E3779B97F4A7C15ULL + 2)
    , _faultRandom(seed * 0x9E3779B97F4A7C15ULL + 3)
    , _runRandom(seed * 0x9E3779B97F4A7C15ULL + 4)
    , _ledger(QByteArray::number(seed))
{
    _outcome.seed = seed;
    Utility::seedRand(seed);
    setBlacklistClock([this] { return _now; });
    failedChecks().clear();
}

SyncSimulation::Private::~Private()
{
    setBlacklistClock({});
    Utility::seedRand(std::nullopt);
}

void SyncSimulation::Private::note(const QString &line)
{
    _log.append(line);
    if (_settings.trace)
        std::fprintf(stderr, "sim %llu: %s\n", static_cast<unsigned long long>(_seed),
                     qPrintable(line));
}

void SyncSimulation::Private::noteEdits()
{
    for (const auto &line : _edits->takeLog())
        note(QStringLiteral("  ") + line);
}

void SyncSimulation::Private::setUp()
{
    _options._parallelNetworkJobs = 1 + below(_setupRandom, 6);
    static const qint64 chunkSizes[] = {16 * 1024, 32 * 1024, 64 * 1024};
    _options._initialChunkSize = chunkSizes[below(_setupRandom, 3)];
    _options.verifyChunkSizes();
    _options.setMaxChunkSize(_options._initialChunkSize);
    // Chunk sizes that follow the measured time would differ from machine to machine.
    _options._targetChunkUploadDuration = std::chrono::milliseconds(0);
    const bool chunkingNg = chance(_setupRandom, 70);
    const bool bulk = chance(_setupRandom, 60);
    const bool uploadConflictFiles = chance(_setupRandom, 30);
    _f.uploads().setChunkingNgAnnounced(chunkingNg);
    _f.uploads().setBulkUploadAnnounced(bulk);
    _f.handler().mergeCapabilities(
        QJsonObject{{QStringLiteral("uploadConflictFiles"), uploadConflictFiles}});
    _f.handler().tree().setFixedTime(_now);
    _f.refreshServerState();
    _f.recreateEngine(_options);
    _f.handler().setRequestLogEnabled(false);

    _optionsText = QStringLiteral("%1 parallel jobs, chunks of %2 bytes (%3), bulk upload %4, "
                                  "conflict copies %5")
                       .arg(_options._parallelNetworkJobs)
                       .arg(_options._initialChunkSize)
                       .arg(chunkingNg ? QStringLiteral("upload folders")
                                       : QStringLiteral("numbered chunks"),
                            bulk ? QStringLiteral("offered") : QStringLiteral("not offered"),
                            uploadConflictFiles ? QStringLiteral("uploaded")
                                                : QStringLiteral("kept local"));

    _edits = std::make_unique<RandomEdits>(
        _f, _ledger, _editRandom, [this] { return ++_now; }, _options._initialChunkSize,
        _settings.kinds);
}

QStringList SyncSimulation::Private::RunPlan::describe() const
{
    QStringList lines;
    for (const auto &line : faults.describe())
        lines.append(QStringLiteral("fault: ") + line);
    if (abortAtRequest > 0 || abortAtItem > 0) {
        lines.append(QStringLiteral("engine %1 at %2%3")
                         .arg(crash ? QStringLiteral("crashes") : QStringLiteral("is destroyed"),
                              abortAtRequest > 0
                                  ? QStringLiteral("request %1").arg(abortAtRequest)
                                  : QStringLiteral("completed item %1").arg(abortAtItem),
                              abortAtRequest > 0
                                  ? (abortAfterWork ? QStringLiteral(", after the server did its work")
                                                    : QStringLiteral(", before the server did its work"))
                                  : QString()));
    }
    if (editsBeforePropagation > 0)
        lines.append(QStringLiteral("%1 edit(s) between discovery and propagation")
                         .arg(editsBeforePropagation));
    if (serverEditAtRequest > 0)
        lines.append(QStringLiteral("a server edit at request %1").arg(serverEditAtRequest));
    if (localEditAtRequest > 0)
        lines.append(QStringLiteral("a local edit at request %1").arg(localEditAtRequest));
    return lines;
}

SyncSimulation::Private::RunPlan SyncSimulation::Private::drawPlan()
{
    RunPlan plan;
    if (_settings.faults && chance(_runRandom, 60)) {
        FaultPlan::Limits limits;
        limits.listingErrors = _settings.listingErrors;
        plan.faults = FaultPlan::draw(_faultRandom, 3, limits);
    }
    if (_settings.aborts && chance(_runRandom, 25)) {
        if (chance(_runRandom, 70))
            plan.abortAtRequest = 1 + below(_runRandom, 30);
        else
            plan.abortAtItem = 1 + below(_runRandom, 10);
        plan.abortAfterWork = chance(_runRandom, 50);
        plan.crash = chance(_runRandom, 50);
    }
    if (_settings.concurrentEdits) {
        if (chance(_runRandom, 25))
            plan.editsBeforePropagation = 1 + below(_runRandom, 3);
        if (chance(_runRandom, 15))
            plan.serverEditAtRequest = 1 + below(_runRandom, 30);
        if (_settings.localEditsDuringPropagation && chance(_runRandom, 10))
            plan.localEditAtRequest = 1 + below(_runRandom, 30);
    }
    return plan;
}

void SyncSimulation::Private::install(const RunPlan &plan)
{
    FakeServerHandler &handler = _f.handler();
    handler.clearInjections();
    plan.faults.install(handler);
    auto atRequest = [&handler](int index, std::function<void(const FakeRequest &)> onFire) {
        FaultInjection injection;
        injection.skip = index - 1;
        injection.times = 1;
        injection.onFire = std::move(onFire);
        return injection;
    };
    if (plan.abortAtRequest > 0) {
        FaultInjection injection = atRequest(plan.abortAtRequest,
                                             [this](const FakeRequest &) { _abortNow = true; });
        injection.afterWork = plan.abortAfterWork;
        if (!plan.abortAfterWork)
            injection.response = FakeResponse(503);
        injection.delayTurns = turnsThatNeverCome;
        handler.inject(injection);
    }
    if (plan.serverEditAtRequest > 0) {
        handler.inject(atRequest(plan.serverEditAtRequest, [this](const FakeRequest &) {
            _edits->serverEdit();
            note(QStringLiteral("   at a request:"));
            noteEdits();
        }));
    }
    if (plan.localEditAtRequest > 0) {
        handler.inject(atRequest(plan.localEditAtRequest, [this](const FakeRequest &) {
            _edits->localEdit();
            note(QStringLiteral("   at a request:"));
            noteEdits();
        }));
    }
    const int editsBeforePropagation = plan.editsBeforePropagation;
    _f.beforePropagation = [this, editsBeforePropagation] {
        if (editsBeforePropagation <= 0)
            return;
        _edits->edit(editsBeforePropagation);
        note(QStringLiteral("   between discovery and propagation:"));
        noteEdits();
    };
}

bool SyncSimulation::Private::runEngine(const RunPlan &plan)
{
    _abortNow = false;
    _hung = false;
    _aborted = false;
    _completedItems = 0;
    ++_outcome.runs;
    QMetaObject::Connection abortAtItem;
    if (plan.abortAtItem > 0) {
        abortAtItem = QObject::connect(&_f.engine(), &SyncEngine::itemCompleted, &_f.engine(),
                                       [this, count = plan.abortAtItem] {
                                           if (++_completedItems == count)
                                               _abortNow = true;
                                       });
    }

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] { _hung = true; });
    deadline.start(runDeadlineMs);
    _f.startRun();
    while (!_f.report.finished && !_abortNow && !_hung)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    deadline.stop();
    // The engine may outlive the run (it finished before the abort point): the point belongs
    // to this run only.
    QObject::disconnect(abortAtItem);

    if (!_f.report.finished && _abortNow) {
        _aborted = true;
        if (plan.crash)
            _f.restartAfterCrash(_options);
        else
            _f.recreateEngine(_options);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return _f.report.finished && _f.report.success;
}

QString SyncSimulation::Private::describeItem(const SyncFileItem &item)
{
    const auto instruction = QString::fromLatin1(
        QMetaEnum::fromType<SyncInstructions>().valueToKey(item._instruction));
    const auto status = QString::fromLatin1(
        QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(item._status));
    const auto direction = QString::fromLatin1(
        QMetaEnum::fromType<SyncFileItem::Direction>().valueToKey(item._direction));
    QString line = QStringLiteral("%1: %2 %3, %4").arg(item.destination(), instruction.mid(18),
                                                         direction, status);
    if (!item._errorString.isEmpty())
        line += QStringLiteral(": ") + item._errorString;
    return line;
}

// What the run reported as failed: its errors and the items that did not make it.
QStringList SyncSimulation::Private::runErrors() const
{
    QStringList errors;
    for (const auto &error : _f.report.syncErrors)
        errors.append(error.first);
    for (const auto &entry : _f.report.completed) {
        switch (entry.first->_status) {
        case SyncFileItem::FatalError:
        case SyncFileItem::NormalError:
        case SyncFileItem::SoftError:
        case SyncFileItem::DetailError:
        case SyncFileItem::BlacklistedError:
        case SyncFileItem::FileNameClash:
        case SyncFileItem::FileLocked:
            errors.append(describeItem(*entry.first));
            break;
        default:
            break;
        }
    }
    return errors;
}

// One run after edits, with what the plan draws for it.
bool SyncSimulation::Private::runOnce(bool mayFail)
{
    const RunPlan plan = drawPlan();
    note(QStringLiteral("-- run %1.%2").arg(_round).arg(++_runInRound));
    for (const auto &line : plan.describe())
        note(QStringLiteral("   ") + line);
    install(plan);
    _now += 1 + below(_runRandom, 120);
    const Snapshot before = snapshot();
    const bool success = runEngine(plan);
    _f.handler().clearInjections();
    _f.beforePropagation = {};
    if (_hung)
        return fail(QStringLiteral("the run did not finish"), runErrors());
    if (_aborted)
        note(QStringLiteral("   engine aborted"));
    else if (success)
        note(QStringLiteral("   run succeeded"));
    else
        note(QStringLiteral("   run failed: %1").arg(runErrors().join(QLatin1String("; "))));
    if (!mayFail && !success)
        return fail(QStringLiteral("a run without faults failed"), runErrors());
    return checkAfterRun(before, snapshot());
}

bool SyncSimulation::Private::quietRuns()
{
    note(QStringLiteral("-- quiet runs"));
    const Snapshot before = snapshot();
    bool success = false;
    for (int run = 0; run < 3; ++run) {
        // Time enough between the runs for every blacklist entry to run out.
        _now += laterThanEveryBlacklistDelay;
        success = runEngine(RunPlan());
        if (_hung)
            return fail(QStringLiteral("a quiet run did not finish"), runErrors());
        note(success ? QStringLiteral("   run succeeded")
                     : QStringLiteral("   run failed: %1").arg(runErrors().join(QLatin1String("; "))));
        if (_f.engine().isAnotherSyncNeeded() != FollowUpRunNow)
            break;
        note(QStringLiteral("   the engine asks for another run"));
    }
    const Snapshot after = snapshot();
    if (!checkAfterRun(before, after))
        return false;
    return checkSettled(before, after, success) && checkNothingChanges();
}

Snapshot SyncSimulation::Private::snapshot()
{
    Snapshot result;
    const ServerTree &tree = _f.handler().tree();
    for (const auto &path : tree.paths()) {
        const ServerItem *item = tree.find(path);
        if (item->isDirectory)
            continue;
        if (RandomEdits::isConflictCopy(path))
            result.copies.insert(QStringLiteral("server:") + path, item->content);
        else
            result.server.insert(path, item->content);
    }
    for (const auto &path : _f.localPaths()) {
        if (QFileInfo(_f.localPath(path)).isDir())
            continue;
        // A partial download stays one when its folder was moved aside as a conflict copy.
        if (RandomEdits::isEngineName(path))
            result.engineFiles.insert(path, _f.readLocal(path));
        else if (RandomEdits::isConflictCopy(path))
            result.copies.insert(QStringLiteral("local:") + path, _f.readLocal(path));
        else
            result.local.insert(path, _f.readLocal(path));
    }
    return result;
}

// What holds after every run, faults or not.
bool SyncSimulation::Private::checkAfterRun(const Snapshot &before, const Snapshot &after)
{
    if (!failedChecks().isEmpty())
        return fail(QStringLiteral("an internal consistency check of the engine failed"),
                    failedChecks());

    QStringList lost;
    const QSet<QByteArray> present = after.present();
    for (const auto &content : _ledger.owed()) {
        if (!present.contains(content)) {
            lost.append(QStringLiteral("%1: before the run at %2, now nowhere")
                            .arg(VersionLedger::nameOf(content),
                                 before.whereIs(content).join(QLatin1Char(' '))));
        }
    }
    if (!lost.isEmpty())
        return fail(QStringLiteral("versions the user wrote are gone"), lost);

    QStringList partial;
    auto checkWhole = [&](const QString &prefix, const QMap<QString, QByteArray> &files) {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!_ledger.isWhole(it.value()))
                partial.append(prefix + it.key() + QStringLiteral(" holds ")
                               + described(it.value(), _ledger));
        }
    };
    checkWhole(QStringLiteral("server:"), after.server);
    checkWhole(QStringLiteral("local:"), after.local);
    checkWhole(QString(), after.copies);
    if (!partial.isEmpty())
        return fail(QStringLiteral("a file under a real name holds no whole version"), partial);

    const QStringList divergences = journalDivergences();
    if (!divergences.isEmpty())
        return fail(QStringLiteral("the journal takes differing files for synced"), divergences);
    return true;
}

// Files whose record matches the server's ETag and the local size and time, so that the next
// run leaves them alone, but whose two copies differ.
QStringList SyncSimulation::Private::journalDivergences()
{
    QStringList result;
    const ServerTree &tree = _f.handler().tree();
    _f.journal().getFilesBelowPath({}, [&](const SyncJournalFileRecord &rec) {
        if (rec.isDirectory())
            return;
        const QString path = QString::fromUtf8(rec._path);
        const ServerItem *item = tree.find(path);
        if (!item || item->isDirectory || item->etag != rec._etag)
            return;
        const QString local = _f.localPath(path);
        const QFileInfo info(local);
        if (!info.isFile() || info.size() != rec._fileSize
            || FileSystem::getModTime(local) != rec._modtime)
            return;
        const QByteArray here = _f.readLocal(path);
        if (here != item->content) {
            result.append(QStringLiteral("%1: server %2, local %3")
                              .arg(path, described(item->content, _ledger),
                                   described(here, _ledger)));
        }
    });
    return result;
}

// After the quiet runs: both sides the same, every owed version settled, the journal in step.
bool SyncSimulation::Private::checkSettled(const Snapshot &before, const Snapshot &after,
                                           bool success)
{
    const QStringList differences = withoutKeptFolders(_f.differences(true));
    if (!differences.isEmpty())
        return fail(QStringLiteral("the trees differ after the quiet runs"), differences);

    QStringList unsettled;
    const QSet<QByteArray> settled = after.settled();
    for (const auto &content : _ledger.owed()) {
        if (!settled.contains(content) && !keptByACaseClash(after, content)) {
            unsettled.append(QStringLiteral("%1: before the quiet runs at %2, now at %3")
                                 .arg(VersionLedger::nameOf(content),
                                      before.whereIs(content).join(QLatin1Char(' ')),
                                      after.whereIs(content).join(QLatin1Char(' '))));
        }
    }
    if (!unsettled.isEmpty())
        return fail(QStringLiteral("versions neither on both sides nor kept as conflict copies"),
                    unsettled);
    if (!success)
        return fail(QStringLiteral("the quiet run failed"), runErrors());

    const QStringList mismatches = withoutKeptFolders(_f.journalMismatches());
    if (!mismatches.isEmpty())
        return fail(QStringLiteral("journal and trees disagree after the quiet runs"), mismatches);
    return true;
}

// A run after the quiet ones sends no change to the server and changes nothing here.
bool SyncSimulation::Private::checkNothingChanges()
{
    FakeServerHandler &handler = _f.handler();
    handler.clearRequestLog();
    handler.setRequestLogEnabled(true);
    const bool success = runEngine(RunPlan());
    handler.setRequestLogEnabled(false);
    if (_hung)
        return fail(QStringLiteral("the run after the quiet runs did not finish"), runErrors());
    QStringList changes;
    for (const auto &request : handler.requestLog()) {
        const bool download = request.verb == "GET" && request.path.startsWith(handler.davPath());
        // A server name whose local twin differs only in case comes down as a case-clash copy
        // in every run: the journal cannot call it synced while only the copy is here.
        if (download && hasCaseTwinHere(request.path.mid(handler.davPath().size())))
            continue;
        if (isChangeRequest(request.verb) || download)
            changes.append(QString::fromLatin1(request.verb) + QLatin1Char(' ') + request.path);
    }
    handler.clearRequestLog();
    for (const auto &entry : _f.report.completed) {
        const SyncFileItemPtr &item = entry.first;
        // Records that learn what the server said of a new upload change nothing on a side.
        if (item->_instruction == TARVO_INSTRUCTION_IGNORE
            || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA
            || (item->_status == SyncFileItem::FileNameClash
                && (hasCaseTwinHere(item->_file) || renameHeldByACaseClash(item->_file))))
            continue;
        changes.append(QStringLiteral("item ") + describeItem(*item));
    }
    if (!changes.isEmpty())
        return fail(QStringLiteral("a run after the quiet runs still changes something"), changes);
    if (!success)
        return fail(QStringLiteral("the run after the quiet runs failed"), runErrors());
    return true;
}

// Differences by design: a folder removed on one side stays on the other while it holds
// conflict copies that are never uploaded; a server name that differs from a local one only in
// case cannot be held beside it here and is kept as a case-clash copy, and what the server
// renamed onto such a name stays here at its old name; what lies below two names
// of one folder that differ only in case (here or on the server) is not synced, nor are the
// records there brought up to date, until the user resolves the clash; a folder that holds
// such a clash anywhere below it gets no record until then; at the clashing name itself the two
// sides may hold different files. Lost versions are checked apart.
QStringList SyncSimulation::Private::withoutKeptFolders(const QStringList &lines)
{
    QStringList result;
    for (const auto &line : lines) {
        QString path = line.mid(line.indexOf(QLatin1String(": ")) + 2);
        const qsizetype space = path.indexOf(QLatin1String(" ("));
        if (line.startsWith(QLatin1String("different content")) && space > 0)
            path = path.left(space);
        // A partial download that a crash left behind is never synced.
        bool designed = (line.startsWith(QLatin1String("only locally"))
                         && RandomEdits::isEngineName(path))
            || (line.startsWith(QLatin1String("no record")) && holdsACaseClash(path));
        const bool structural = !line.startsWith(QLatin1String("different content"));
        // At a name that clashes in case only the two sides hold two files, as intended.
        if (!structural && isCaseClash(path))
            designed = true;
        while (!path.isEmpty() && !designed) {
            designed = holdsOnlyConflictCopies(path) || hasCaseTwinHere(path)
                || (structural
                    && (isCaseClash(path) || renameHeldByACaseClash(path)
                        || heldByAMoveIntoACaseClash(path)));
            path = path.left(qMax(qsizetype(0), path.lastIndexOf(QLatin1Char('/'))));
        }
        if (!designed)
            result.append(line);
    }
    return result;
}

// A version on one side below a name that clashes with another in case only: the clash keeps
// it there until the user resolves it.
bool SyncSimulation::Private::keptByACaseClash(const Snapshot &after, const QByteArray &content)
{
    for (const auto *side : {&after.server, &after.local}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            if (it.value() != content)
                continue;
            if (belowACaseClash(it.key()))
                return true;
        }
    }
    return false;
}

// Another local entry of the same folder whose name differs from the path's only in case.
bool SyncSimulation::Private::hasCaseTwinHere(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString name = path.mid(slash + 1);
    const QDir dir(_f.localPath(folder));
    for (const auto &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Two names of the path's folder, here or on the server, that differ only in case, one of
// them the path's own: the engine keeps such a clash out of the run until the user resolves it.
bool SyncSimulation::Private::isCaseClash(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString name = path.mid(slash + 1);
    QStringList names = _f.handler().tree().childNames(folder);
    names += QDir(_f.localPath(folder))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const auto &entry : std::as_const(names)) {
        if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An entry here that the server renamed onto a name clashing in case only with another one:
// the rename waits at the old name, run after run, until the user resolves the clash.
bool SyncSimulation::Private::renameHeldByACaseClash(const QString &path) const
{
    for (const auto &entry : _f.report.completed) {
        const SyncFileItemPtr &item = entry.first;
        if (item->_status == SyncFileItem::FileNameClash
            && item->_instruction == TARVO_INSTRUCTION_RENAME && item->_file == path
            && item->_direction == SyncFileItem::Down)
            return true;
    }
    return false;
}

bool SyncSimulation::Private::belowACaseClash(const QString &path)
{
    for (QString at = path; !at.isEmpty();
         at = at.left(qMax(qsizetype(0), at.lastIndexOf(QLatin1Char('/'))))) {
        if (isCaseClash(at) || renameHeldByACaseClash(at))
            return true;
    }
    return false;
}

// One end of a move whose other end lies at or below a name that clashes in case only: the
// move waits, and the entry stays at its old place on one side, until the user resolves the
// clash. The other end is found by the server's file id that the journal recorded, or for a
// file by its content (every version the edits write is unique).
bool SyncSimulation::Private::heldByAMoveIntoACaseClash(const QString &path)
{
    const ServerTree &tree = _f.handler().tree();
    SyncJournalFileRecord record;
    const bool recorded = _f.journal().getFileRecord(path, &record) && record.isValid()
        && !record._fileId.isEmpty();
    const ServerItem *onServer = tree.find(path);
    const QByteArray serverContent
        = onServer && !onServer->isDirectory ? onServer->content : QByteArray();
    const QFileInfo here(_f.localPath(path));
    const QByteArray localContent = here.isFile() && !onServer ? _f.readLocal(path) : QByteArray();
    for (const auto &other : tree.paths()) {
        if (other == path)
            continue;
        const ServerItem *item = tree.find(other);
        const bool sameEntry = recorded && item->id == record._fileId;
        const bool sameFile
            = !localContent.isEmpty() && !item->isDirectory && item->content == localContent;
        if ((sameEntry || sameFile) && belowACaseClash(other))
            return true;
    }
    if (serverContent.isEmpty())
        return false;
    for (const auto &other : _f.localPaths()) {
        if (other != path && QFileInfo(_f.localPath(other)).isFile()
            && _f.readLocal(other) == serverContent && belowACaseClash(other))
            return true;
    }
    return false;
}

// A server entry below the folder that clashes in case only with another name here.
bool SyncSimulation::Private::holdsACaseClash(const QString &folder)
{
    const QString prefix = folder + QLatin1Char('/');
    for (const auto &path : _f.handler().tree().paths()) {
        if (path.startsWith(prefix) && hasCaseTwinHere(path))
            return true;
    }
    return false;
}

bool SyncSimulation::Private::holdsOnlyConflictCopies(const QString &folder)
{
    if (!QFileInfo(_f.localPath(folder)).isDir())
        return false;
    // A folder's conflict copy counts too, however empty: the engine keeps it as it stood.
    bool copies = false;
    for (const auto &path : _f.localPaths()) {
        if (!path.startsWith(folder + QLatin1Char('/')))
            continue;
        const bool copy = RandomEdits::isConflictCopy(path);
        if (QFileInfo(_f.localPath(path)).isDir() && !copy)
            continue;
        if (!copy)
            return false;
        copies = true;
    }
    return copies;
}

bool SyncSimulation::Private::fail(const QString &violation, const QStringList &details)
{
    _outcome.passed = false;
    _outcome.violation = violation;
    QString report = QStringLiteral("seed %1, round %2: %3").arg(_seed).arg(_round).arg(violation);
    for (const auto &line : details)
        report += QStringLiteral("\n    ") + line;
    report += QStringLiteral("\n  replay: ") + SyncSimulation::replayCommand(_seed);
    report += QStringLiteral("\n  engine: ") + _optionsText;
    report += QStringLiteral("\n  the round so far:");
    for (const auto &line : _log)
        report += QStringLiteral("\n    ") + line;
    report += QStringLiteral("\n  local folder now: ") + _f.localPaths().join(QLatin1String(", "));
    report += QStringLiteral("\n  server now: ") + _f.handler().tree().paths().join(QLatin1String(", "));
    _outcome.report = report;
    return false;
}

SimulationOutcome SyncSimulation::Private::run()
{
    setUp();
    note(QStringLiteral("-- starting trees (%1)").arg(_optionsText));
    _edits->fillInitialTrees();
    noteEdits();
    for (_round = 0; _round < _settings.rounds; ++_round) {
        _runInRound = 0;
        const int runs = _round == 0 ? 1 : 1 + below(_runRandom, 2);
        for (int i = 0; i < runs; ++i) {
            if (_round > 0) {
                note(QStringLiteral("-- edits"));
                _edits->edit(6);
                noteEdits();
            }
            if (!runOnce(true))
                return _outcome;
        }
        if (!quietRuns())
            return _outcome;
        _log.clear();
    }
    return _outcome;
}

// ---- the public face

SyncSimulation::Settings SyncSimulation::standardSettings()
{
    return Settings();
}

void SyncSimulation::prepareProcess(bool trace)
{
    // Hashes iterate in one order in every process.
    QHashSeed::setDeterministicGlobalSeed();
    WorkerPool::setQueuesOnEventLoop(true);
    TesselPropagator::schedulingDelay = std::chrono::milliseconds(0);
    LsColJob::eventLoopPassesBeforeParsing = 1;
    if (!trace)
        QLoggingCategory::setFilterRules(
            QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    previousHandler() = qInstallMessageHandler(recordFailedChecks);
}

QString SyncSimulation::replayCommand(quint64 seed)
{
    return QStringLiteral("TAVREL_SIM_SEEDS=%1 %2/testsyncrandom testSeeds")
        .arg(seed)
        .arg(QCoreApplication::applicationDirPath());
}

SyncSimulation::SyncSimulation(quint64 seed, const Settings &settings)
    : d(std::make_unique<Private>(seed, settings))
{ }

SyncSimulation::~SyncSimulation() = default;

SimulationOutcome SyncSimulation::run()
{
    return d->run();
}
