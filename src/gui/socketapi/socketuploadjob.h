#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace ZAV {

class SocketApiJobV2;
class SyncEngine;
class SyncJournalDb;

// Uploads the files of a local directory that match a pattern into a new server directory of
// one account, with a private sync run on a temporary journal, once the user has agreed.
// Answers its request exactly once and goes after that answer, once its run has ended.
class SocketUploadJob : public QObject
{
    Q_OBJECT

public:
    // The parent only takes an upload still waiting for the user along when it goes.
    explicit SocketUploadJob(const QSharedPointer<SocketApiJobV2> &job, QObject *parent = nullptr);
    ~SocketUploadJob() override;

    void start();

private:
    void fail(const QString &error);
    void goWhenIdle();
    void createRemoteDirectory();

    QSharedPointer<SocketApiJobV2> _apiJob;
    QString _localPath;
    QString _remotePath;
    QString _pattern;
    QString _accountName;
    QTemporaryFile _tmp;
    // The engine goes before the journal it writes to.
    std::unique_ptr<SyncJournalDb> _db;
    std::unique_ptr<SyncEngine> _engine;
    QStringList _syncedFiles;
    bool _answered = false;
};

} // namespace ZAV
