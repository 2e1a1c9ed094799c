// Owner-only local sockets: where they live, the socket file's mode, and the check of the
// user at the other end, against real Unix sockets.
#include "localsocketguard.h"
#include "testutils.h"
#include "usertempdir.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using ZAV::Platform::LocalSocketGuard;

namespace {

// Sets XDG_RUNTIME_DIR for one test and puts the old value back.
class RuntimeDirOverride
{
public:
    // The initialisers read the old value and whether there was one before the body changes the
    // environment. With set false the value is ignored and the variable is removed.
    explicit RuntimeDirOverride(const QByteArray &value, bool set = true)
        : _old(qgetenv("XDG_RUNTIME_DIR"))
        , _hadOld(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        if (set)
            qputenv("XDG_RUNTIME_DIR", value);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // Runs at the end of the test function, also when a failed check returns early, so the next
    // test starts with the environment as it was.
    ~RuntimeDirOverride()
    {
        if (_hadOld)
            qputenv("XDG_RUNTIME_DIR", _old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray _old;
    // Tells a variable that was set but empty from one that was not set, so that the destructor
    // unsets it instead of leaving an empty value behind.
    bool _hadOld;
};

} // namespace

class TestLocalSocketGuard : public QObject
{
    Q_OBJECT

private slots:
    void testSocketsLiveInThePrivateRuntimeFolder()
    {
        QTemporaryDir base;
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        // The mode is set explicitly because what mkdir leaves depends on the umask. The folder
        // has to be closed to others to be accepted: the next test shows 0755 being turned down.
        QVERIFY(QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Declared after the temporary folder, so the variable is restored before the folder it
        // names is deleted.
        RuntimeDirOverride override(QFile::encodeName(runtime));

        QCOMPARE(LocalSocketGuard::socketFolder(), runtime);
        QCOMPARE(LocalSocketGuard::socketPath(QStringLiteral("name")),
                 runtime + QStringLiteral("/name"));
    }

    void testUnsafeRuntimeFolderFallsBackToThePrivateTempFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unset") << "unset";
        QTest::newRow("relative") << "relative";
        QTest::newRow("missing") << "missing";
        QTest::newRow("open to others") << "open";
        QTest::newRow("symbolic link to a private folder") << "link";
    }

    void testUnsafeRuntimeFolderFallsBackToThePrivateTempFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("runtime"));
        // The "missing" row uses this value unchanged: an absolute path at which nothing is
        // created.
        QByteArray value = QFile::encodeName(folder);
        if (kind == QLatin1String("relative")) {
            value = "runtime";
        } else if (kind == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(value.constData(), 0755) == 0);
        } else if (kind == QLatin1String("link")) {
            // The target is a private folder with mode 0700, so the link itself is the only reason
            // left to turn the path down.
            const QString target = base.filePath(QStringLiteral("private"));
            QVERIFY(QDir().mkdir(target));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
            QVERIFY(QFile::link(target, folder));
        }
        RuntimeDirOverride override(value, kind != QLatin1String("unset"));

        const QString fallback = ZAV::Platform::userTempPath();
        QVERIFY(!fallback.isEmpty());
        QCOMPARE(LocalSocketGuard::socketFolder(), fallback);
        // The mask drops the file type bits and keeps the permissions: owner only, nothing for
        // group or others.
        QCOMPARE(TestUtils::modeOf(fallback) & 0777, 0700u);
    }

    void testListeningSocketIsOwnerOnlyAndReplacesAStaleOne()
    {
        const QString path = LocalSocketGuard::socketPath(QStringLiteral("guard-test"));
        // A socket file left behind by a dead server makes a new bind to that path fail with
        // "address in use", so listen succeeds here only if the old file is out of the way.
        QVERIFY(TestUtils::leaveStaleSocket(path));
        QVERIFY(S_ISSOCK(TestUtils::modeOf(path)));

        QLocalServer server;
        QVERIFY2(LocalSocketGuard::listen(server, QStringLiteral("guard-test")),
                 qPrintable(server.errorString()));
        QCOMPARE(server.fullServerName(), path);
        QVERIFY(S_ISSOCK(TestUtils::modeOf(path)));
        // 077 selects the bits of group and others, so both 0600 and 0700 would pass.
        QCOMPARE(TestUtils::modeOf(path) & 077, 0u);
    }

    void testBothEndsSeeTheUserOfTheOther()
    {
        QLocalServer server;
        QVERIFY(LocalSocketGuard::listen(server, QStringLiteral("guard-peers")));
        QLocalSocket client;
        // Client and server share one thread. This works because the kernel queues the connection
        // on the listening socket before the server accepts it.
        client.connectToServer(server.fullServerName());
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(server.waitForNewConnection(2000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);

        // Both ends belong to this process, so each must report its effective user.
        QCOMPARE(LocalSocketGuard::peerUid(*accepted), std::optional<uid_t>(::geteuid()));
        QCOMPARE(LocalSocketGuard::peerUid(client), std::optional<uid_t>(::geteuid()));
        QVERIFY(LocalSocketGuard::isTrustedPeer(*accepted));
        QVERIFY(LocalSocketGuard::isTrustedPeer(client));
        // A peer is trusted only as the user it runs as.
        QVERIFY(!LocalSocketGuard::isTrustedPeer(*accepted, ::geteuid() + 1));
    }

    void testSocketWithoutConnectionHasNoPeer()
    {
        QLocalSocket socket;
        // No connection gives an empty optional rather than some user number, and the trust check
        // has to treat that as a refusal.
        QCOMPARE(LocalSocketGuard::peerUid(socket), std::optional<uid_t>());
        QVERIFY(!LocalSocketGuard::isTrustedPeer(socket));
    }

    // Needs two users; runs when the tests have root's rights, so a child can become another.
    void testProcessOfAnotherUserIsRefused()
    {
        if (!TestUtils::runningAsRoot())
            QSKIP("needs root's rights to run a process as another user");
        QTemporaryDir shared;
        // A temporary folder is created for its owner only. Opening it lets the other user reach
        // the socket inside.
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);
        QLocalServer server;
        // Listens through QLocalServer directly, with a socket open to everyone, so that file
        // permissions do not stop the child and the check of the peer is what refuses it.
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        QVERIFY(server.listen(shared.filePath(QStringLiteral("open-socket"))));

        // The server already listens at this point, so the child cannot try to connect too early.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group has to change first: once the user is no longer root, setgid is not
            // permitted. The child leaves through _exit, which skips the destructors and exit
            // handlers it inherited from the test.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            QLocalSocket socket;
            socket.connectToServer(server.fullServerName());
            // The child stays connected until the parent aborts the connection or two seconds
            // pass, so the parent can examine a live peer.
            const bool connected = socket.waitForConnected(2000);
            socket.waitForDisconnected(2000);
            ::_exit(connected ? 0 : 3);
        }
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QCOMPARE(LocalSocketGuard::peerUid(*accepted), std::optional<uid_t>(65534));
        QVERIFY(!LocalSocketGuard::isTrustedPeer(*accepted));
        // Dropping the connection ends the child's wait, so waitpid does not have to sit out the
        // child's timeout.
        accepted->abort();
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // 0 means the child did connect, so the refusal above came from the peer check. 2 stands
        // for a failed change of user, 3 for a failed connection.
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalSocketGuard)
#include "testlocalsocketguard.moc"
