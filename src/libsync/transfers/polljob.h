#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "network/abstractnetworkjob.h"

#include <QElapsedTimer>

#include <chrono>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPollJob)

    class SyncJournalDb;

// Asks a job-status URL of the server, again and again, whether it has finished an upload
// that it answered with 202. The outcome goes into the item (status, error text, file id,
// ETag, HTTP code, response time); the journal's poll entry goes once the outcome is final.
class TAVRELSYNC_EXPORT PollJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    // The path comes from the server: absolute, or without leading "/"; it is always asked
    // on the account's own scheme, host and port.
    PollJob(AccountPtr account, const QString &path, const SyncFileItemPtr &item,
            SyncJournalDb *journal, const QString &localPath, QObject *parent);

    void start() override;

    SyncFileItemPtr item() const { return _item; }

    // The wait before asking again after "init" or "started", and after a request that
    // failed without a final answer. Tests shorten them.
    static std::chrono::milliseconds statusPollInterval;
    static std::chrono::milliseconds errorPollInterval;
    // How long one poll job keeps asking in all; a server that never finishes must not hold
    // the upload, or the start of every later run, for ever.
    static std::chrono::milliseconds maximumPollDuration;

signals:
    void finishedSignal();

protected:
    bool finished() override;

private:
    // Polls again later unless the time allowed is used up; true when it gave up.
    bool pollAgainOrGiveUp(std::chrono::milliseconds interval);
    void removePollInfo();

    SyncJournalDb *_journal;
    QString _localPath;
    SyncFileItemPtr _item;
    QElapsedTimer _sincePollingStarted;
};

} // namespace ZAV
