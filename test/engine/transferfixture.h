#pragma once

#include "loopbackaccount.h"
#include "propagatorfixture.h"

#include "base/syncfileitem.h"
#include "syncjournaldb.h"
#include "vfsoff.h"

#include <QHash>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A virtual-files backend whose mode, suffix and placeholder answers a test chooses.
class ScriptedVfs : public ZAV::VfsOff
{
    Q_OBJECT

public:
    Mode mode() override { return _mode; }
    QString fileSuffix() override { return _suffix; }
    ZAV::Result<ConvertToPlaceholderResult, QString>
    convertToPlaceholder(const QString &filename, const ZAV::SyncFileItem &item,
                         const QString &replacesFile, UpdateMetadataTypes updateType) override;

    Mode _mode = Off;
    QString _suffix;
    // Answered for every conversion when set.
    std::optional<ConvertToPlaceholderResult> _convertResult;
};

// A run's propagator on a fresh local folder with a real journal, talking to the test
// server over loopback HTTP with real credentials. Items get the jobs the engine gives
// them: downloads, remote deletes, moves and folder creations.
class TransferFixture
{
public:
    TransferFixture();
    ~TransferFixture();

    FakeServer::FakeServerHandler &server() { return _loopback.handler(); }
    FakeServer::ServerTree &tree() { return _loopback.handler().tree(); }
    ZAV::AccountPtr account() const { return _loopback.account(); }
    QString localPath(const QString &relative = QString()) const;
    // The full decoded URL path of a file on the server.
    QString davPath(const QString &relative) { return server().davPath(relative); }

    // A fresh propagator, as every run gets one; the journal stays.
    void newPropagator();
    TestPropagator &propagator() { return *_propagator; }

    // Runs the items and waits for the end; NoStatus when the run did not end in time.
    ZAV::SyncFileItem::Status run(ZAV::SyncFileItemVector items, int timeoutMs = 10000);
    // Runs one item; its own status.
    ZAV::SyncFileItem::Status runItem(const ZAV::SyncFileItemPtr &item, int timeoutMs = 10000);

    // A download of the server's file as discovery would decide it.
    ZAV::SyncFileItemPtr downloadItem(const QString &path,
                                      SyncInstructions instruction = TARVO_INSTRUCTION_NEW);

    // A journal record of the server's file as after a completed download.
    void recordServerFile(const QString &path);

    // Names of the entries in the local folder (recursively), journal files left out.
    QStringList localEntries() const;

    ZAV::SyncJournalDb &journal() { return *_journal; }
    QSharedPointer<ScriptedVfs> vfs() const { return _vfs; }

    // What the last run reported.
    QHash<QString, ZAV::SyncFileItemPtr> completed;
    int insufficientLocalStorage = 0;
    bool anotherSyncNeeded = false;

private:
    LoopbackAccount _loopback;
    QTemporaryDir _dir;
    std::unique_ptr<ZAV::SyncJournalDb> _journal;
    QSet<QString> _bulkBlockList;
    QSharedPointer<ScriptedVfs> _vfs;
    std::unique_ptr<TestPropagator> _propagator;
};
