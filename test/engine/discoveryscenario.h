#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "discovery/discoveryphase.h"
#include "excludedfiles.h"
#include "fakeserverhandler.h"
#include "syncjournaldb.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace ZAV {
class ProcessDirectoryJob;
}

// One discovery run as the engine makes it, over three inputs a test writes: a server tree
// (answered in process by the test server), a local folder (a real temporary folder) and
// the journal's rows (a real journal file). Files are "synced" when all three agree, as a
// finished run leaves them; a test then changes one side and reads the run's decisions.
class DiscoveryScenario
{
public:
    // Every time the server and the local folder stamp, unless a test says otherwise.
    static constexpr qint64 baseTime = 1700000000;

    DiscoveryScenario();
    ~DiscoveryScenario();

    FakeServer::FakeServerHandler &server() { return _server; }
    FakeServer::ServerTree &remote() { return _server.tree(); }
    ZAV::AccountPtr account() const { return _account; }
    ZAV::SyncJournalDb &journal() { return *_journal; }
    ExcludedFiles &excludes() { return *_excludes; }
    // The server's answers changed: the account reads them again.
    void reloadCapabilities();

    // The local folder; the root ends in "/".
    QString localPath(const QString &relative = {}) const;
    void writeLocal(const QString &path, const QByteArray &content, qint64 mtime = baseTime);
    void mkdirLocal(const QString &path);
    void removeLocal(const QString &path);
    void moveLocal(const QString &from, const QString &to);

    // On the server, on disk and in the journal, as after a run. Parent folders follow.
    void syncedFile(const QString &path, const QByteArray &content = "content");
    void syncedFolder(const QString &path);
    // The journal's row of what the server and the disk hold now.
    void recordSynced(const QString &path);

    // Changes the phase after the engine's settings and before the run.
    std::function<void(ZAV::DiscoveryPhase &)> phaseSetup;
    // Makes the job the run starts with; the sync root's job when unset.
    std::function<ZAV::ProcessDirectoryJob *(ZAV::DiscoveryPhase &)> rootJob;

    struct Outcome
    {
        // In the order the phase reported them.
        QVector<ZAV::SyncFileItemPtr> items;
        QString fatalError;
        ZAV::ErrorCategory fatalCategory = ZAV::ErrorCategory::NoError;
        QStringList silentlyExcluded;
        bool finished = false;
        // Kept for what it learnt: renames, scheduled syncs, follow-up wishes.
        std::unique_ptr<ZAV::DiscoveryPhase> phase;

        // The item whose original path or destination is the path; null when none.
        ZAV::SyncFileItemPtr item(const QString &path) const;
        // "path INSTRUCTION direction" per item that asks for something (instruction not
        // NONE), "from -> to" for moves, sorted; instruction names without their prefix.
        QStringList decisions() const;
    };

    // Runs discovery to its end (or its fatal error).
    Outcome run();

private:
    QTemporaryDir _localDir;
    QTemporaryDir _journalDir;
    FakeServer::FakeServerHandler _server;
    ZAV::AccountPtr _account;
    std::unique_ptr<ZAV::SyncJournalDb> _journal;
    std::unique_ptr<ExcludedFiles> _excludes;
};

Q_DECLARE_METATYPE(std::function<void(DiscoveryScenario &)>)
