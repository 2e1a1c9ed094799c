// The single-instance channel's parts in one process: the file-bound lock, and the local peer
// that owns a name, delivers one framed message per connection and reads what arrives without
// waiting on a sender. Senders run on a thread of their own, as a second process would.
#include "localsocketguard.h"
#include "qtlocalpeer.h"
#include "qtlockedfile.h"
#include "testutils.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <unistd.h>

using SharedTools::QtLocalPeer;
using SharedTools::QtLockedFile;

namespace {

// Delivers from another thread while this one keeps its event loop turning.
bool deliverFromThread(const QString &id, const QString &message, int timeout = 3000)
{
    // Written by the sender's thread and read here only after wait() has returned true. The end of
    // the thread orders the two accesses, so a plain bool is enough.
    bool delivered = false;
    std::unique_ptr<QThread> sender(QThread::create([&] {
        // Built inside the thread, so that the peer and the objects it creates belong to the
        // thread that uses them.
        QtLocalPeer peer(nullptr, id);
        delivered = peer.deliverMessage(message, timeout, false);
    }));
    sender->start();
    // wait() gives up after 5 ms and the loop then handles pending events. A receiver living in
    // the calling thread needs those turns to accept and read; a plain wait() would leave the
    // sender to run into its timeout.
    while (!sender->wait(QDeadlineTimer(5)))
        QCoreApplication::processEvents();
    return delivered;
}

} // namespace

// The lock tests share one path and the peer tests use one id each. Data rows reuse their test's
// id, which works because the receiver is destroyed at the end of every row and gives the name up.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    QString lockPath() const { return _dir.filePath(QStringLiteral("a.lock")); }

private slots:
    // --- the locked file ---------------------------------------------------------------

    void testWriterExcludesReadersAndWriters()
    {
        // Both objects live in one process and must still exclude each other, so the lock has to
        // belong to the open file. POSIX record locks, which belong to the process, would let the
        // second one through.
        QtLockedFile writer(lockPath());
        QVERIFY(writer.open(QIODevice::ReadWrite));
        QVERIFY(writer.lock(QtLockedFile::LockWrite, false));
        QCOMPARE(writer.lockMode(), QtLockedFile::LockWrite);

        QtLockedFile other(lockPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        // With false the call returns at once. Waiting here would never end, because the holder is
        // on this same thread.
        QVERIFY(!other.lock(QtLockedFile::LockWrite, false));
        QVERIFY(!other.lock(QtLockedFile::LockRead, false));
        QVERIFY(!other.hasLock());

        // A failed try keeps nothing: once the writer is gone, a newcomer gets the lock.
        QVERIFY(writer.unlock());
        QtLockedFile next(lockPath());
        QVERIFY(next.open(QIODevice::ReadWrite));
        QVERIFY(next.lock(QtLockedFile::LockWrite, false));
    }

    void testReadersShareAndTheFileStaysWhileOneReads()
    {
        QtLockedFile first(lockPath());
        QtLockedFile second(lockPath());
        QtLockedFile writer(lockPath());
        QVERIFY(first.open(QIODevice::ReadWrite) && second.open(QIODevice::ReadWrite));
        QVERIFY(first.lock(QtLockedFile::LockRead, false));
        QVERIFY(second.lock(QtLockedFile::LockRead, false));
        QVERIFY(writer.open(QIODevice::ReadWrite));
        QVERIFY(!writer.lock(QtLockedFile::LockWrite, false));

        QVERIFY(first.unlock());
        // One reader leaving must not remove the file under the other. A newcomer would otherwise
        // create a fresh file at the path and lock it while the second reader still holds the old
        // one.
        QVERIFY(QFile::exists(lockPath()));
        QVERIFY(!writer.lock(QtLockedFile::LockWrite, false));

        QVERIFY(second.unlock());
        QVERIFY(!QFile::exists(lockPath()));
        // The writer opened its file before the last reader removed it, and lock() has to succeed
        // for it all the same.
        QVERIFY(writer.lock(QtLockedFile::LockWrite, false));
    }

    void testLockIsGoneWithItsFile()
    {
        {
            // The inner scope ends the object without a call to unlock(), so the destructor alone
            // has to release the lock and remove the file.
            QtLockedFile holder(lockPath());
            QVERIFY(holder.open(QIODevice::ReadWrite));
            QVERIFY(holder.lock(QtLockedFile::LockWrite));
            QVERIFY(QFile::exists(lockPath()));
        }
        QVERIFY(!QFile::exists(lockPath()));
    }

    void testClosedFileCannotBeLocked()
    {
        QtLockedFile file(lockPath());
        // The expected message has to be registered before the call that logs it, and the test
        // also fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::lock(): file is not opened");
        QVERIFY(!file.lock(QtLockedFile::LockWrite));
        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::unlock(): file is not opened");
        QVERIFY(!file.unlock());
    }

    // The holder removes the file as it gives the lock up. Whoever waited on the removed file
    // must not count as holder, or a newcomer (who creates the file anew) would hold the
    // lock at the same time.
    void testWaiterOnARemovedFileTakesTheLockOnTheNewOne()
    {
        QtLockedFile holder(lockPath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QVERIFY(holder.lock(QtLockedFile::LockWrite));

        std::atomic<bool> waiting{false};
        std::atomic<bool> locked{false};
        std::atomic<bool> release{false};
        std::thread waiter([&] {
            QtLockedFile file(lockPath());
            if (!file.open(QIODevice::ReadWrite))
                return;
            // Set before the blocking call, since nothing can be reported from inside it. It
            // therefore says only that the file is open and the lock is about to be asked for.
            waiting = true;
            locked = file.lock(QtLockedFile::LockWrite, true);
            // Keeps the file object alive and the lock held. Returning earlier would release it,
            // and the newcomer below would get the lock.
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QTRY_VERIFY(waiting);
        // Gives the waiter time to get from setting the flag into the blocking lock() on the file
        // that is about to be removed.
        QTest::qWait(50);
        QVERIFY(holder.unlock());
        QTRY_VERIFY(locked);

        QVERIFY(QFile::exists(lockPath()));
        QtLockedFile newcomer(lockPath());
        QVERIFY(newcomer.open(QIODevice::ReadWrite));
        // Refused only if the waiter's lock is on the file now at the path. Had it stayed on the
        // removed one, this try would succeed.
        QVERIFY(!newcomer.lock(QtLockedFile::LockWrite, false));
        // Has to come before join(), as the waiter's loop ends only on this flag.
        release = true;
        waiter.join();
    }

    // --- the local peer ----------------------------------------------------------------

    void testNameIsScopedToTheUser()
    {
        // "123456789" is the check input of the X.25 CRC: 0x906e.
        QCOMPARE(QtLocalPeer::sessionScopedName(QStringLiteral("123456789")),
                 QStringLiteral("qtsingleapplication-906e-") + QString::number(::geteuid(), 16));
        // The name goes into the path unchanged, so callers pass one that is already scoped, such
        // as socketName().
        QCOMPARE(QtLocalPeer::lockFilePath(QStringLiteral("name")),
                 ZAV::Platform::LocalSocketGuard::socketFolder()
                     + QStringLiteral("/name-lockfile"));
    }

    void testOwnerListensUntilItIsGone()
    {
        const QString id = QStringLiteral("Tavrel-owner");
        auto owner = std::make_unique<QtLocalPeer>(nullptr, id);
        // Asking is what claims the name: a false answer means this peer now holds the lock and
        // listens. The receivers in the other tests are set up by the same call.
        QVERIFY(!owner->isClient());
        QVERIFY(!owner->isClient()); // asking again changes nothing
        const QString socket = ZAV::Platform::LocalSocketGuard::socketPath(owner->socketName());
        QVERIFY(QFile::exists(socket));
        QVERIFY(QFile::exists(QtLocalPeer::lockFilePath(owner->socketName())));

        QtLocalPeer other(nullptr, id);
        QVERIFY(other.isClient());

        owner.reset();
        QVERIFY(!QFile::exists(socket));
        QVERIFY(!QFile::exists(QtLocalPeer::lockFilePath(other.socketName())));
        // The same object that was a client before becomes the owner now, so an earlier answer of
        // true must not be remembered.
        QVERIFY(!other.isClient());
    }

    void testMessageArrivesWhole_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QStringLiteral("MSG_SHOWMAINDIALOG");
        // An empty message still has to raise the signal once. A null and an empty QString compare
        // equal, so the text check holds too.
        QTest::newRow("empty") << QString();
        QTest::newRow("separator and non-ASCII")
            << QStringLiteral("MSG_PARSEOPTIONS:/usr/bin/Tavrel|/home/ana/日本|x.brennicdrive");
        // Unlikely to arrive in a single read, so the receiver has to gather the pieces before it
        // reports the message.
        QTest::newRow("one MiB") << QString(1024 * 1024, QLatin1Char('x'));
    }

    void testMessageArrivesWhole()
    {
        QFETCH(QString, message);
        const QString id = QStringLiteral("Tavrel-receiver");
        QtLocalPeer receiver(nullptr, id);
        QVERIFY(!receiver.isClient());
        QSignalSpy received(&receiver, &QtLocalPeer::messageReceived);

        QVERIFY(deliverFromThread(id, message));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toString(), message);
    }

    void testNobodyListening()
    {
        const QString id = QStringLiteral("Tavrel-nobody");
        QVERIFY(!deliverFromThread(id, QStringLiteral("hello")));
        // Asking left no claim on the name behind.
        QVERIFY(!QFile::exists(QtLocalPeer::lockFilePath(QtLocalPeer::sessionScopedName(id))));
    }

    void testTooLongToSend()
    {
        const QString id = QStringLiteral("Tavrel-long");
        QtLocalPeer receiver(nullptr, id);
        QVERIFY(!receiver.isClient());
        QSignalSpy received(&receiver, &QtLocalPeer::messageReceived);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too long to send"));
        // One ASCII character above the limit, the smallest message that has to be refused. The
        // sender itself gives the warning, and nothing may reach the receiver.
        QVERIFY(!deliverFromThread(id, QString(QtLocalPeer::MaxMessageSize + 1, QLatin1Char('x'))));
        // Lets a wrongly sent message arrive first; without the wait a count of zero would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
    }

    // A peer that connects and says nothing holds up nobody, and is dropped in the end.
    void testSilentPeerBlocksNothing()
    {
        const QString id = QStringLiteral("Tavrel-silent");
        QtLocalPeer receiver(nullptr, id);
        // Short enough for the silent connection to be dropped well within the time QTRY_COMPARE
        // keeps trying.
        receiver.setReceiveTimeout(300);
        QVERIFY(!receiver.isClient());
        QSignalSpy received(&receiver, &QtLocalPeer::messageReceived);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Message reception failed.*no data"));
        QLocalSocket silent;
        silent.connectToServer(ZAV::Platform::LocalSocketGuard::socketPath(receiver.socketName()));
        // The silent peer is connected before the real sender starts, so it is ahead in the queue.
        QVERIFY(silent.waitForConnected(1000));

        QVERIFY(deliverFromThread(id, QStringLiteral("meanwhile")));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("meanwhile"));

        QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
        // Dropping the silent peer must not count as a message.
        QCOMPARE(received.count(), 1);
    }

    // Frames that lie about their length or end early deliver nothing, and cost nothing.
    void testBrokenFramesDeliverNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfterwards");
        QTest::addColumn<QString>("warning");
        // 0xffffffff is 4294967295. The connection stays open and the expected warning is about
        // the length, so the header alone has to be enough for the refusal.
        QTest::newRow("4 GiB announced")
            << TestUtils::lengthPrefixed(0xffffffffu, "MSG_SHOWMAINDIALOG") << false
            << "announced 4294967295 bytes";
        QTest::newRow("one byte over the limit")
            << TestUtils::lengthPrefixed(QtLocalPeer::MaxMessageSize + 1, "x") << false
            << "announced";
        // The header promises 18 bytes, the length of MSG_SHOWMAINDIALOG, but only the 8 of
        // MSG_SHOW follow.
        QTest::newRow("cut short, sender gone")
            << TestUtils::lengthPrefixed(18, "MSG_SHOW") << true << "closed the connection early";
        // The size is given because the text starts with a null byte: without it the array would
        // be empty. Two of the four header bytes are sent.
        QTest::newRow("half a header, sender gone")
            << QByteArray("\0\0", 2) << true << "closed the connection early";
        // The same bytes as in the row cut short above, but with the connection left open, so only
        // the receive timeout can end it.
        QTest::newRow("cut short, sender silent")
            << TestUtils::lengthPrefixed(18, "MSG_SHOW") << false << "no data";
    }

    void testBrokenFramesDeliverNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfterwards);
        QFETCH(QString, warning);
        const QString id = QStringLiteral("Tavrel-broken");
        QtLocalPeer receiver(nullptr, id);
        receiver.setReceiveTimeout(300);
        QVERIFY(!receiver.isClient());
        QSignalSpy received(&receiver, &QtLocalPeer::messageReceived);

        QLocalSocket sender;
        sender.connectToServer(ZAV::Platform::LocalSocketGuard::socketPath(receiver.socketName()));
        QVERIFY(sender.waitForConnected(1000));
        sender.write(bytes);
        QVERIFY(sender.waitForBytesWritten(1000));
        // Early enough although the bytes are already written: the receiver lives in this thread
        // and reads only once the event loop turns below.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Message reception failed.*")
                                                + QRegularExpression::escape(warning)));
        if (closeAfterwards)
            sender.disconnectFromServer();
        else
            QTRY_COMPARE(sender.state(), QLocalSocket::UnconnectedState);
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
        // A refused frame must not be acknowledged, or its sender would take it as delivered.
        QVERIFY(sender.bytesAvailable() == 0 || !sender.readAll().contains("ack"));

        // And the next sender is heard as usual.
        QVERIFY(deliverFromThread(id, QStringLiteral("after")));
        QTRY_COMPARE(received.count(), 1);
    }

    void testConnectionsAtOnceAreBounded()
    {
        const QString id = QStringLiteral("Tavrel-crowded");
        QtLocalPeer receiver(nullptr, id);
        // Longer than the 50 ms wait and the refused sender's 300 ms together, so the silent
        // connections still hold their places while that sender tries.
        receiver.setReceiveTimeout(400);
        QVERIFY(!receiver.isClient());
        const QString path = ZAV::Platform::LocalSocketGuard::socketPath(receiver.socketName());

        // Each call covers one message, so every silent connection needs its own.
        for (int i = 0; i < QtLocalPeer::MaxPendingConnections; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no data"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too many connections"));
        // The sockets have to outlive the loop, since destroying one would close its connection
        // and free a place.
        std::vector<std::unique_ptr<QLocalSocket>> crowd;
        for (int i = 0; i < QtLocalPeer::MaxPendingConnections; ++i) {
            crowd.push_back(std::make_unique<QLocalSocket>());
            crowd.back()->connectToServer(path);
            QVERIFY(crowd.back()->waitForConnected(1000));
        }
        QTest::qWait(50);
        QVERIFY(!deliverFromThread(id, QStringLiteral("refused"), 300));

        // Once the silent connections have timed out their places are free again, which the last
        // delivery shows.
        for (const auto &socket : crowd)
            QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
        QVERIFY(deliverFromThread(id, QStringLiteral("heard")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "testsingleinstance.moc"
