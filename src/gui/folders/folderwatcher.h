#pragma once

#include "account/account.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class TestFolderWatcher;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcFolderWatcher)

class FolderWatcherPrivate;

// Watches the local tree of one sync folder and reports every changed path to it; the folder
// filters them (ignored and excluded names, its own changes) before it schedules a run.
// Beside that it tells which documents an office program locked or released (by their lock
// files), runs a self-test with a hidden file in the folder, and passes on that the system
// dropped notifications, so that the folder's next run reads the whole tree.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    // The intervals of the watcher; tests shorten them.
    struct Intervals
    {
        // A batch equal to the last one is dropped within this time.
        std::chrono::milliseconds repeatedBatch{1000};
        // Lock changes are reported after this much quiet.
        std::chrono::milliseconds lockDebounce{500};
        // The self-test waits in these steps for the thread to watch.
        std::chrono::milliseconds readyPoll{1000};
        // The self-test's notification must come within this time.
        std::chrono::milliseconds notificationTest{5000};
    };

    // The folder becomes the parent. The account (the folder's, when it has one) tells
    // whether released locks are of interest; the watcher follows its capabilities.
    explicit FolderWatcher(QObject *folder, const AccountPtr &account = {});
    ~FolderWatcher() override;

    // Starts watching the tree below the path (the folder's local path); a second call starts
    // over.
    void init(const QString &path);

    // Touches the file (made hidden when missing) and expects its notification in time.
    void startNotificationTest(const QString &path);

    // False once the self-test failed or part of the tree could not be watched: changes may
    // then go unreported, and the folder must not trust the journal for what is on disk.
    bool isReliable() const;

    void setIntervals(const Intervals &intervals);

public slots:
    // One changed path as the thread reports it; a folder stands for everything below it.
    void changeDetected(const QString &path);
    // One batch of changed paths.
    void changeDetected(const QStringList &paths);
    // The engine met a newly created office lock file during a run.
    void slotLockFileDetectedExternally(const QString &path);
    void folderAccountCapabilitiesChanged();
    // Changes may go unnoticed from now on; said once per watcher.
    void slotBecameUnreliable(const QString &message);

signals:
    void pathChanged(const QString &path);
    void filesLockReleased(const QSet<QString> &files);
    void filesLockImposed(const QSet<QString> &files);
    void lockedFilesFound(const QSet<QString> &files);
    void lostChanges();
    void becameUnreliable(const QString &message);

private slots:
    void startNotificationTestWhenReady();
    void lockChangeDebouncingTimerTimedOut();

private:
    friend class ::TestFolderWatcher;

    // The path and, for a folder, every entry below it (not hidden), depth first.
    QStringList withEntriesBelow(const QString &path) const;

    std::unique_ptr<FolderWatcherPrivate> _d;
    QElapsedTimer _timer;
    QSet<QString> _lastPaths;
    QPointer<Account> _account;
    bool _isReliable = true;
    bool _shouldWatchForFileUnlocking = false;
    QString _testNotificationPath;
    QSet<QString> _unlockedFiles;
    QSet<QString> _lockedFiles;
    QTimer _lockChangeDebouncingTimer;
    Intervals _intervals;
};

} // namespace ZAV
