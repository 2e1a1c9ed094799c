#pragma once

#include "account.h"
#include "fakeserverhandler.h"
#include "servertree.h"
#include "syncengine.h"
#include "syncfileitem.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "syncoptions.h"
#include "uploadservice.h"
#include "vfs.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// What one run of the engine reported, in the order it did.
struct SyncRunReport
{
    bool finished = false;
    bool success = false;
    int startedCount = 0;
    QList<ZAV::SyncFileItemPtr> discovered;
    // Every completion, in order; an item may complete more than once.
    QList<QPair<ZAV::SyncFileItemPtr, ZAV::ErrorCategory>> completed;
    QList<QPair<QString, ZAV::ErrorCategory>> syncErrors;
    // The statuses of the progress reports, without repeats in a row.
    QList<ZAV::ProgressInfo::Status> progressStatuses;

    // The last completion of the path (its destination), or null.
    ZAV::SyncFileItemPtr completedItem(const QString &path) const;
    ZAV::ErrorCategory completedCategory(const QString &path) const;
    // Destinations of the completed items with the instruction (all when NONE).
    QStringList completedPaths(SyncInstructions instruction = TARVO_INSTRUCTION_NONE) const;
    // Destinations of the completed items that changed something: all but the ignored ones
    // (excluded names, conflict copies kept local), which every run reports again.
    QStringList changedPaths() const;
};

// A sync engine on a fresh local folder with a real journal, against the test server in
// process (no sockets): one account of the server's default user, the server's
// capabilities, and the upload service for chunked, bulk and asynchronous uploads. Runs go to
// completion through run(); what the journal, the folder and the server hold carries over
// from run to run, as it does for a folder of the desktop program.
class SyncEngineFixture
{
public:
    // What the server does with uploads beyond a plain PUT.
    enum class ServerUploads {
        Protocols, // chunked, bulk and asynchronous uploads, as a real server offers them
        PlainWebDav, // one PUT per file; a numbered chunk is kept as a file of its own
    };

    SyncEngineFixture();
    explicit SyncEngineFixture(ServerUploads uploads);
    // Another client of the same account, on a folder and journal of its own, against the
    // same server.
    explicit SyncEngineFixture(SyncEngineFixture &sameServer);
    ~SyncEngineFixture();

    FakeServer::FakeServerHandler &handler() { return *_handler; }
    FakeServer::ServerTree &remote() { return _handler->tree(); }
    // Not with a plain WebDAV server.
    FakeServer::UploadService &uploads() { return *_uploads; }
    ZAV::SyncEngine &engine() { return *_engine; }
    ZAV::SyncJournalDb &journal() { return *_journal; }
    ZAV::AccountPtr account() const { return _account; }

    // Hands the server's version and capabilities (after a test changed them) to the account.
    void refreshServerState();
    // A new engine with these options on the same folder, journal and account, as a program
    // that starts again.
    void recreateEngine(const ZAV::SyncOptions &options = ZAV::SyncOptions());
    // The journal's files as a crash would leave them now: what it has committed.
    using JournalFiles = QList<std::optional<QByteArray>>;
    JournalFiles journalAsCommitted() const;
    // The same as recreateEngine after a crash: the engine is gone without finishing, and the
    // journal holds only what it had committed at this moment, or at the moment `journal` was
    // taken.
    void restartAfterCrash(const ZAV::SyncOptions &options = ZAV::SyncOptions(),
                           const std::optional<JournalFiles> &journal = std::nullopt);

    // A backend of the mode made by its plug-in and started on this folder as a folder starts
    // it; the engine is made anew with it in its options. Null (and the engine unchanged) when
    // the plug-in cannot deliver one. The previous backend is stopped first.
    QSharedPointer<ZAV::Vfs> startVfs(ZAV::Vfs::Mode mode,
                                      ZAV::SyncOptions options = ZAV::SyncOptions());
    QSharedPointer<ZAV::Vfs> vfs() const { return _vfs; }
    // Server bodies reach the client in pieces of this size (0: at once).
    void setDownloadChunkSize(qint64 size);

    // Absolute path below the local folder; the folder itself ends with '/'.
    QString localPath(const QString &relative = QString()) const;

    // Local changes. Every write gets a modification time of its own unless one is given,
    // so that a change is seen even within the second of the last run.
    void writeLocal(const QString &relative, const QByteArray &content, qint64 mtime = -1);
    QByteArray readLocal(const QString &relative) const;
    bool existsLocal(const QString &relative) const;
    bool mkdirLocal(const QString &relative);
    bool removeLocal(const QString &relative);
    bool moveLocal(const QString &from, const QString &to);
    // Paths of the local files and folders below the folder (journal files left out), sorted.
    QStringList localPaths() const;

    // Starts a run the way owners do (a queued startSync) and waits until it has finished.
    // True when the run finished and reported success.
    bool run(int timeoutMs = 30000);
    // Starts a run and returns at once; waitForRun() waits for its end.
    void startRun();
    bool waitForRun(int timeoutMs = 30000);

    // Answers the engine's mass-deletion question: true cancels the run. Unset, the question
    // is answered with "go on".
    std::function<bool(ZAV::SyncFileItem::Direction)> answerRemoveAll;
    int removeAllAsked = 0;
    ZAV::SyncFileItem::Direction removeAllDirection = ZAV::SyncFileItem::None;
    // Called when discovery has handed its items over and propagation is about to start.
    std::function<void()> beforePropagation;

    // Of the run under way or the last one.
    SyncRunReport report;

    // The differences between the server tree and the local folder; empty when both hold
    // the same. Conflict copies are left out when `ignoreConflicts` is set.
    QStringList differences(bool ignoreConflicts = false) const;
    // Every server file and folder has a journal record with the server's ETag and file id,
    // and the journal has no record without a local entry; the mismatches, empty when none.
    QStringList journalMismatches() const;
    ZAV::SyncJournalFileRecord record(const QString &path) const;

    // The server's request log since the last call, as "VERB path" lines.
    QStringList takeRequests();
    // The paths of the logged requests of the verb, oldest first.
    QStringList requestPaths(const QByteArray &verb) const;

private:
    void connectEngine();

    QTemporaryDir _dir;
    std::shared_ptr<FakeServer::FakeServerHandler> _handler;
    std::shared_ptr<FakeServer::UploadService> _uploads;
    std::unique_ptr<ZAV::SyncJournalDb> _journal;
    ZAV::AccountPtr _account;
    std::unique_ptr<ZAV::SyncEngine> _engine;
    QSharedPointer<ZAV::Vfs> _vfs;
    qint64 _nextMtime = 0;
};
