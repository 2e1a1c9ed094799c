#pragma once

#include "tavrelsynclib.h"

#include "account/account.h"
#include "base/syncfileitem.h"
#include "syncjournaldb.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCleanupPolls)

    class Vfs;

// Finishes, before a run, the uploads that an earlier run left waiting for the server's
// processing: polls each entry's job-status URL in turn and records the uploaded file.
class TAVRELSYNC_EXPORT CleanupPollsJob : public QObject
{
    Q_OBJECT

public:
    CleanupPollsJob(const QList<SyncJournalDb::PollInfo> &pollInfos, AccountPtr account,
                    SyncJournalDb *journal, const QString &localPath,
                    const QSharedPointer<Vfs> &vfs, QObject *parent = nullptr);
    ~CleanupPollsJob() override;

    // Handles the next entry, or reports the end; the job deletes itself after reporting.
    void start();

signals:
    void finished();
    void aborted(const QString &error, ZAV::ErrorCategory errorCategory);

private slots:
    void slotPollFinished();

private:
    QList<SyncJournalDb::PollInfo> _pollInfos;
    AccountPtr _account;
    SyncJournalDb *_journal;
    QString _localPath;
    QSharedPointer<Vfs> _vfs;
};

} // namespace ZAV
