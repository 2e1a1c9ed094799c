// The lock watcher with real locks: an open-file-description lock, which counts even when this
// process holds it, taken and released on real files.
#include "folders/lockwatcher.h"

#include "testutils.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace ZAV;
using namespace std::chrono_literals;

namespace {

// A write lock on the whole file for as long as the object lives (or until release()).
class HeldLock
{
public:
    // A write lock needs a descriptor open for writing, hence O_RDWR. If opening fails, _fd is -1
    // and isHeld() reports it.
    explicit HeldLock(const QString &path)
        : _fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock
        { };
        // The empty braces set the other fields to zero: start 0 and length 0 cover the file to
        // its end however it grows, and this kind of lock requires a zero l_pid.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_OFD_SETLK does not wait. When another lock is in the way it fails at once, and the
        // object ends up not held.
        if (_fd >= 0 && ::fcntl(_fd, F_OFD_SETLK, &lock) != 0)
            release();
    }
    ~HeldLock() { release(); }
    // A copy would hold the same descriptor and close it a second time.
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    bool isHeld() const { return _fd >= 0; }
    // Closing the descriptor drops the lock. Setting _fd to -1 makes a second call harmless, such
    // as the destructor's after an explicit release.
    void release()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

QStringList reported(const QSignalSpy &spy)
{
    QStringList paths;
    for (const QList<QVariant> &call : spy)
        paths.append(call.at(0).toString());
    return paths;
}

} // namespace

class TestLockWatcher : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;

    // A failed write gives an empty path. HeldLock cannot open that, so the isHeld() check in the
    // tests catches it.
    QString makeFile(const QString &name)
    {
        const QString path = _temp.filePath(name);
        return TestUtils::writeFile(path, "document") ? path : QString();
    }

private slots:
    void testReleasedLockIsReportedOnce()
    {
        const QString path = makeFile(QStringLiteral("held.odt"));
        HeldLock lock(path);
        QVERIFY(lock.isHeld());

        LockWatcher watcher;
        QSignalSpy spy(&watcher, &LockWatcher::fileUnlocked);
        watcher.addFile(path);
        // Added twice on purpose: the release must still be reported once.
        watcher.addFile(path);
        // Still locked: tested at every poll, never reported.
        watcher.checkFiles();
        watcher.checkFiles();
        QCOMPARE(spy.count(), 0);

        lock.release();
        watcher.checkFiles();
        QCOMPARE(reported(spy), QStringList{path});
        // Forgotten once reported.
        watcher.checkFiles();
        QCOMPARE(spy.count(), 1);

        // A later lock of the same file is a new watch.
        HeldLock again(path);
        // The spy keeps its earlier entry, so the count stays at 1 while this lock is held and the
        // list ends with the path twice.
        QVERIFY(again.isHeld());
        watcher.addFile(path);
        watcher.checkFiles();
        QCOMPARE(spy.count(), 1);
        again.release();
        watcher.checkFiles();
        QCOMPARE(reported(spy), (QStringList{path, path}));
    }

    void testOnlyTheReleasedFilesAreReported()
    {
        const QString stays = makeFile(QStringLiteral("stays.docx"));
        const QString goes = makeFile(QStringLiteral("goes.docx"));
        const QString deleted = makeFile(QStringLiteral("deleted.docx"));
        HeldLock staysLock(stays);
        HeldLock goesLock(goes);
        HeldLock deletedLock(deleted);
        QVERIFY(staysLock.isHeld() && goesLock.isHeld() && deletedLock.isHeld());

        LockWatcher watcher;
        QSignalSpy spy(&watcher, &LockWatcher::fileUnlocked);
        for (const QString &path : {stays, goes, deleted})
            watcher.addFile(path);
        goesLock.release();
        // A file deleted in the meantime counts as released; the folder decides what follows.
        QVERIFY(QFile::remove(deleted));
        // deletedLock still holds its lock on the removed file, so the report comes from the path
        // being gone, not from a release.
        watcher.checkFiles();
        QStringList got = reported(spy);
        // The order of reports within one poll is not part of the test; sorted, "deleted" comes
        // before "goes".
        got.sort();
        QCOMPARE(got, (QStringList{deleted, goes}));
    }

    void testThePollFindsTheRelease()
    {
        const QString path = makeFile(QStringLiteral("polled.xlsx"));
        HeldLock lock(path);
        QVERIFY(lock.isHeld());
        LockWatcher watcher;
        // checkFiles() is not called in this test, so the watcher's own timer has to do the work.
        // At 50 ms, each wait of 200 ms leaves room for several polls.
        watcher.setCheckInterval(50ms);
        QSignalSpy spy(&watcher, &LockWatcher::fileUnlocked);
        watcher.addFile(path);
        QTest::qWait(200);
        QCOMPARE(spy.count(), 0);
        lock.release();
        QTRY_COMPARE(spy.count(), 1);
        // Further polls after the report must stay silent.
        QTest::qWait(200);
        QCOMPARE(spy.count(), 1);
    }

    void testLoggingCategoryShowsInfoByDefault()
    {
        QCOMPARE(lcLockWatcher().categoryName(), "brennicdrive.gui.lockwatcher");
        QVERIFY(lcLockWatcher().isInfoEnabled());
        QVERIFY(!lcLockWatcher().isDebugEnabled());
    }
};

// No widgets are used; a core application provides the event loop that the poll timer needs.
QTEST_GUILESS_MAIN(TestLockWatcher)
#include "testlockwatcher.moc"
