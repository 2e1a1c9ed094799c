// The shell extensions' socket as its peers meet it: where it lives and who may use it, the
// lines and their errors, many and silent peers, and the messages pushed when the folder
// manager's folders change.
#include "folders/folderman.h"
#include "socketapi/socketapi.h"
#include "socketapi/socketlistener.h"
#include "socketapifixture.h"
#include "testutils.h"

#include <QDir>
#include <QJsonDocument>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ZAV;

namespace {

// The complete answer to VERSION. Many tests use it as a simple sign that a connection is served,
// so a change in this text belongs here alone.
const QString versionLine = QStringLiteral("VERSION:3.0.0stable:1.1");

// Messages about a folder name its root without a trailing slash, in the platform's separators.
// Expected lines are built from this helper, so that rule is kept in one place.
QString nativeRoot(Folder *folder)
{
    return QDir::toNativeSeparators(folder->cleanPath());
}

// The algorithm returns the iterator's difference type; the cast gives QCOMPARE an int on both
// sides.
int countStartingWith(const QStringList &lines, const QString &prefix)
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [&prefix](const QString &line) { return line.startsWith(prefix); }));
}

} // namespace

// The server runs in the test's own process and thread, so it gets to work just while the test
// lets the event loop run. That is why the tests use helpers that wait and collect instead of
// blocking calls. Silence is checked by collecting for a fixed time and comparing what came.
class TestSocketApiServer : public QObject
{
    Q_OBJECT

private slots:
    // ---- the socket

    void testSocketIsOwnerOnlyInThePrivateRuntimeFolder()
    {
        SocketApiFixture f;
        QVERIFY(f.socketApi().isListening());
        const QString path = SocketApi::serverPath();
        // The socket lies directly in the runtime folder, not in a folder below it. The variable's
        // value is cleaned because it may end in a slash.
        QCOMPARE(QFileInfo(path).path(), QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        // An ordinary file at this path would pass the other checks, so the file type is tested
        // too.
        QVERIFY(S_ISSOCK(TestUtils::modeOf(path)));
        // The mask covers the bits of the group and of all others: 0600 & 077 is 0, while 0660 &
        // 077 leaves 060.
        QCOMPARE(TestUtils::modeOf(path) & 077, 0u);
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("Tavrel-")));
    }

    void testStaleSocketOfACrashedProgramIsReplaced()
    {
        // Done before the fixture is made, so the file is already in the way when the server
        // starts to listen. On Unix, binding to a path that exists fails with "address in use".
        QVERIFY(TestUtils::leaveStaleSocket(SocketApi::serverPath()));
        SocketApiFixture f;
        QVERIFY(f.socketApi().isListening());
        // Listening alone is not enough: the answer shows that the file at this path now leads to
        // the new server.
        LineClient client(SocketApi::serverPath());
        QVERIFY(client.isConnected());
        QCOMPARE(client.request(QStringLiteral("VERSION"), QStringLiteral("VERSION")),
                 QStringList{versionLine});
    }

    // The check of the peer's user, through the server's trusted user: the tests run as one
    // user, and the socket's folder keeps every other one out before the check is reached.
    void testPeerOfAnotherUserIsRefused()
    {
        SocketApiFixture f;
        // With a folder in place, an accepted peer is greeted with a REGISTER_PATH line. That
        // makes the silence towards the stranger mean more than an empty greeting would.
        Folder *folder = f.addFolder(QStringLiteral("a"), QStringLiteral("A"));
        QVERIFY(folder);

        // Shifts the expected user by one: a test running as 1000 is compared with 1001 and does
        // not match. It has to be set before connecting, because the peer is judged when it
        // arrives.
        f.socketApi().setTrustedPeerUid(::geteuid() + 1);
        LineClient stranger(SocketApi::serverPath());
        QVERIFY(stranger.waitForDisconnected());
        // Sent on the closed connection. The list compared below would also contain a greeting
        // sent before the disconnect, so it has to be quite empty.
        stranger.send(QStringLiteral("VERSION"));
        stranger.collectFor(200);
        QCOMPARE(stranger.takeLines(), QStringList());

        // The same process gets in once the expected user is its own again, so the refusal came
        // from the user check and from nothing else.
        f.socketApi().setTrustedPeerUid(::geteuid());
        LineClient own(SocketApi::serverPath());
        QVERIFY(own.waitForLineStartingWith(QStringLiteral("REGISTER_PATH:")));
        QCOMPARE(own.request(QStringLiteral("VERSION"), QStringLiteral("VERSION")),
                 QStringList{versionLine});
    }

    // ---- lines

    void testLines_data()
    {
        // Each element is written separately, so a row can split a line or put several in one
        // write. The expected list is complete and in order: an extra line fails the row too.
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("expected");

        // The message is taken from Qt's own parser with the same broken text, so the row does not
        // depend on its wording.
        QJsonParseError error{};
        QJsonDocument::fromJson("{", &error);
        const QString parseError = error.errorString();

        QTest::newRow("trimmed, upper-cased, CR LF")
            << QList<QByteArray>{"version\r\n"} << QStringList{versionLine};
        QTest::newRow("two lines in one write")
            << QList<QByteArray>{"VERSION\nSHARE_MENU_TITLE\n"}
            << QStringList{versionLine, "SHARE_MENU_TITLE:Tavrel"};
        // Nothing is answered before the line break arrives; until then the pieces are kept and
        // joined.
        QTest::newRow("a line in pieces")
            << QList<QByteArray>{"VER", "SI", "ON\n"} << QStringList{versionLine};
        // The command's name becomes part of a method name, and the error gives the signature
        // looked for. The argument "bar" does not appear in it.
        QTest::newRow("unknown command")
            << QList<QByteArray>{"FOO:bar\n"}
            << QStringList{"ERROR:Function command_FOO(QString,SocketListener*) not found"};
        // An empty line is not skipped but treated as a command with an empty name.
        QTest::newRow("empty line")
            << QList<QByteArray>{"\n"}
            << QStringList{"ERROR:Function command_(QString,SocketListener*) not found"};
        // Just the first colon separates command and argument, so "C:/x/y.txt" stays whole. The
        // status is NOP because no folder contains the path.
        QTest::newRow("drive letter stays in the argument")
            << QList<QByteArray>{"RETRIEVE_FILE_STATUS:C:/x/y.txt\n"}
            << QStringList{"STATUS:NOP:C:/x/y.txt"};
        // The bytes CC 81 are the combining acute accent U+0301 after a plain "e". The answer has
        // the single character U+00E9, so both spellings of a name are treated as one.
        QTest::newRow("decomposed name is composed")
            << QList<QByteArray>{"RETRIEVE_FILE_STATUS:/nowhere/e\xcc\x81.txt\n"}
            << QStringList{QStringLiteral("STATUS:NOP:/nowhere/\u00e9.txt")};
        // The argument is an id and JSON, separated by a bar. The rejection repeats the id 7, by
        // which the peer can match it to its request.
        QTest::newRow("async without handler")
            << QList<QByteArray>{"ASYNC_FOO:7|{}\n"}
            << QStringList{
                   "ERROR:Function command_ASYNC_FOO(QSharedPointer<SocketApiJob>) not found",
                   "REJECT|7|command not found"};
        // "7" without a bar is one part where two are needed. There is no rejection for it, but
        // the connection goes on and the VERSION after it is answered.
        QTest::newRow("async argument count, the next line still read")
            << QList<QByteArray>{"ASYNC_FOO:7\nVERSION\n"}
            << QStringList{
                   "ERROR:Function command_ASYNC_FOO(QSharedPointer<SocketApiJob>) not found",
                   "ERROR:argument count is wrong", versionLine};
        QTest::newRow("broken JSON, the next line still read")
            << QList<QByteArray>{"V2/LIST_ACCOUNTS:{\nVERSION\n"}
            << QStringList{QStringLiteral("ERROR:") + parseError, versionLine};
        // The slash in the command becomes an underscore in the method name, so V2/FOO is looked
        // up as command_V2_FOO. The reply keeps the slash, adds _RESULT and returns the id.
        QTest::newRow("unknown JSON command")
            << QList<QByteArray>{"V2/FOO:{\"id\":\"1\",\"arguments\":{}}\n"}
            << QStringList{
                   "ERROR:Function command_V2_FOO(QSharedPointer<SocketApiJobV2>) not found",
                   "V2/FOO_RESULT:{\"arguments\":{\"error\":\"command not found\"},\"id\":\"1\"}"};
        // A missing id does not stop the command; it comes back as an empty string. The list of
        // accounts is empty because the test has not set one up.
        QTest::newRow("JSON command without id")
            << QList<QByteArray>{"V2/LIST_ACCOUNTS:{\"arguments\":{}}\n"}
            << QStringList{"V2/LIST_ACCOUNTS_RESULT:{\"arguments\":{\"accounts\":[]},\"id\":\"\"}"};
    }

    void testLines()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, expected);
        SocketApiFixture f;
        LineClient client(SocketApi::serverPath());
        QVERIFY(client.isConnected());
        // The short pause after each write lets the server read it before the next one, so that
        // the pieces do not simply arrive together.
        for (const QByteArray &bytes : std::as_const(writes)) {
            client.write(bytes);
            client.collectFor(20);
        }
        // Waits for at least the expected number of lines. The further 100 ms give a surplus line
        // time to arrive, which the exact comparison then reports.
        QVERIFY(QTest::qWaitFor(
            [&client, &expected] { return client.lines().size() >= expected.size(); }, 5000));
        client.collectFor(100);
        QCOMPARE(client.takeLines(), expected);
    }

    void testLongestLineIsServedLongerOneEndsTheConnection()
    {
        SocketApiFixture f;
        LineClient client(SocketApi::serverPath());
        // The closing slash already belongs to the path. That is why the expected answer is cut
        // one character before the prefix's end, so that it begins with the slash.
        const QString prefix = QStringLiteral("RETRIEVE_FILE_STATUS:/");
        // The prefix has 22 characters and the filler makes up the rest, so the line is exactly
        // maxLineLength long without its line break.
        const QString longest
            = prefix + QString(int(SocketApi::maxLineLength) - prefix.size(), 'a');
        const QStringList answer = client.request(longest, QStringLiteral("STATUS:"), 20000);
        QCOMPARE(answer.size(), 1);
        // The path comes back as it was sent.
        QCOMPARE(answer.constFirst(),
                 QStringLiteral("STATUS:NOP:") + longest.mid(prefix.size() - 1));

        LineClient flooding(SocketApi::serverPath());
        // No line break is sent, so the server cannot wait for the end of the line: it has to give
        // up once the limit is passed, or a peer could make it store input without bound.
        flooding.write(QByteArray(int(SocketApi::maxLineLength) + 4096, 'x'));
        QVERIFY(flooding.waitForDisconnected(20000));
        // The reason has to arrive before the connection closes, so the peer's author can see what
        // went wrong.
        QVERIFY(flooding.lines().contains(QStringLiteral("ERROR:line too long")));
        // The others go on.
        QCOMPARE(client.request(QStringLiteral("VERSION"), QStringLiteral("VERSION")),
                 QStringList{versionLine});
    }

    void testSilentPeerHoldsUpNobody()
    {
        SocketApiFixture f;
        LineClient silent(SocketApi::serverPath());
        // Half a command and no line break leaves the server with input it cannot act on yet.
        silent.write("VERS");
        LineClient other(SocketApi::serverPath());
        QElapsedTimer timer;
        // Started after both are connected, so it measures the second peer's request alone.
        timer.start();
        QCOMPARE(other.request(QStringLiteral("VERSION"), QStringLiteral("VERSION")),
                 QStringList{versionLine});
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(silent.isConnected());
        // The rest completes the first half, "VERS" and "ION". The piece was kept for this
        // connection and not mixed with the other peer's line.
        silent.write("ION\n");
        QVERIFY(silent.waitForLineStartingWith(QStringLiteral("VERSION")));
    }

    void testManyPeersAtOnce()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("m"), QStringLiteral("M"));
        QVERIFY(folder);
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("d/x.txt")), "x"));
        // After the run the file is known as synchronised, which gives every peer the same answer:
        // OK.
        QVERIFY(f.sync(folder));
        const QString file = f.pathOf(folder, QStringLiteral("d/x.txt"));

        std::vector<std::unique_ptr<LineClient>> peers;
        for (int i = 0; i < 40; ++i)
            peers.push_back(std::make_unique<LineClient>(SocketApi::serverPath()));
        // All peers are written to before any is read, so their commands are pending at the same
        // time.
        for (auto &peer : peers) {
            QVERIFY(peer->isConnected());
            peer->send(QStringLiteral("VERSION"));
            peer->send(QStringLiteral("RETRIEVE_FILE_STATUS:") + file);
        }
        for (auto &peer : peers) {
            // The status is the answer to the last command, so the greeting and the version have
            // arrived before it and can be checked together.
            QVERIFY(peer->waitForLineStartingWith(QStringLiteral("STATUS:")));
            const QStringList lines = peer->takeLines();
            // There is one folder, so one greeting each: a count of two would mean that a peer was
            // also told about another peer's arrival.
            QCOMPARE(countStartingWith(lines, QStringLiteral("REGISTER_PATH:")), 1);
            QVERIFY(lines.contains(versionLine));
            QVERIFY(lines.contains(QStringLiteral("STATUS:OK:") + QDir::toNativeSeparators(file)));
        }
        // Half of them go; a push reaches the rest and nobody gone.
        for (size_t i = 0; i < peers.size(); i += 2)
            peers[i]->socket().disconnectFromServer();
        // The push has to come after the server's side has closed these connections, so all of
        // them are waited for first.
        for (size_t i = 0; i < peers.size(); i += 2)
            QVERIFY(peers[i]->waitForDisconnected());
        // Every peer asked about this file before, which makes its directory one they hear about.
        // SYNC differs from the OK they already got, so an old line cannot pass for the push.
        f.socketApi().broadcastStatusPushMessage(file, SyncFileStatus(SyncFileStatus::TagSyncing));
        // The even positions have left; the odd ones, 1 to 39, are the twenty still connected.
        for (size_t i = 1; i < peers.size(); i += 2)
            QVERIFY(peers[i]->waitForLine([&file](const QString &line) {
                return line == QStringLiteral("STATUS:SYNC:") + QDir::toNativeSeparators(file);
            }));
    }

    // An outside program as peer, over the same socket.
    void testSocatAsPeer()
    {
        // The tool is not needed for the build, so the test is skipped where it is absent.
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            QSKIP("socat is not installed");
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("s"), QStringLiteral("S"));
        QVERIFY(folder);

        QProcess process;
        // shut-none: the end of the input does not end the connection, so the answers come.
        process.start(socat,
                      {QStringLiteral("-t3"), QStringLiteral("-"),
                       QStringLiteral("UNIX-CONNECT:") + SocketApi::serverPath()
                           + QStringLiteral(",shut-none")});
        QVERIFY(process.waitForStarted());
        process.write("VERSION\nGET_STRINGS:CONTEXT_MENU_ICON\nRETRIEVE_FILE_STATUS:"
                      + f.pathOf(folder, QString()).toUtf8() + "\n");
        // Ends the tool's input. After that it waits a little for answers and exits by itself,
        // which the next step relies on.
        process.closeWriteChannel();
        // Polls while the event loop runs. QProcess::waitForFinished would block this thread, and
        // with it the server that has to answer.
        QVERIFY(
            QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 20000));
        const QStringList lines
            = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // The whole output is compared: the greeting comes first, then the answers in the order of
        // the commands. GET_STRINGS is the one that answers with several lines, framed by BEGIN
        // and END.
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("REGISTER_PATH:") + nativeRoot(folder), versionLine,
                              "GET_STRINGS:BEGIN", "STRING:CONTEXT_MENU_ICON:Brennic Drive",
                              "GET_STRINGS:END",
                              QStringLiteral("STATUS:OK:")
                                  + QDir::toNativeSeparators(f.pathOf(folder, QString()))}));
    }

    // ---- pushes

    void testRegisteredFoldersAreToldOnConnect()
    {
        SocketApiFixture f;
        Folder *one = f.addFolder(QStringLiteral("1"), QStringLiteral("One"));
        Folder *two = f.addFolder(QStringLiteral("2"), QStringLiteral("Two"));
        Folder *paused = f.addFolder(QStringLiteral("3"), QStringLiteral("Paused"));
        QVERIFY(one && two && paused);
        // Paused before anyone connects, so the client gets no UNREGISTER_PATH for it; the folder
        // is simply left out of the greeting.
        paused->setSyncPaused(true);

        LineClient client(SocketApi::serverPath());
        // VERSION serves as an end mark: the greeting precedes every answer, so once the version
        // is here the list of folders is complete.
        client.send(QStringLiteral("VERSION"));
        QVERIFY(client.waitForLineStartingWith(QStringLiteral("VERSION")));
        const QStringList lines = client.takeLines();
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("REGISTER_PATH:") + nativeRoot(one),
                              QStringLiteral("REGISTER_PATH:") + nativeRoot(two), versionLine}));
    }

    void testRegisterOnceUntilUnregistered()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("r"), QStringLiteral("R"));
        QVERIFY(folder);
        LineClient client(SocketApi::serverPath());
        // The greeting is waited for and taken away, so the lists below contain nothing but the
        // effects of the calls made here.
        QVERIFY(client.waitForLineStartingWith(QStringLiteral("REGISTER_PATH:")));
        client.takeLines();

        // The manager registered it when it could sync; once is enough.
        f.socketApi().slotRegisterPath(folder->alias());
        client.collectFor(200);
        QCOMPARE(client.takeLines(), QStringList());

        // Each call is made twice, and four calls give two lines: a folder that is not registered
        // cannot be unregistered, and a registered one is not announced again.
        f.socketApi().slotUnregisterPath(folder->alias());
        f.socketApi().slotUnregisterPath(folder->alias());
        f.socketApi().slotRegisterPath(folder->alias());
        f.socketApi().slotRegisterPath(folder->alias());
        client.collectFor(200);
        QCOMPARE(client.takeLines(),
                 (QStringList{QStringLiteral("UNREGISTER_PATH:") + nativeRoot(folder),
                              QStringLiteral("REGISTER_PATH:") + nativeRoot(folder)}));
    }

    // What the folder manager tells the shell: added, paused, resumed, scheduled while it
    // cannot sync, started from scratch and removed.
    void testFolderManagerTellsTheShell()
    {
        SocketApiFixture f;
        QVERIFY(f.folders().connectAccount());
        // Connected before there is a folder, so the registration below is a push and not part of
        // a greeting.
        LineClient client(SocketApi::serverPath());
        client.collectFor(100);

        // The last argument is false here, and the test starts the first run itself with sync
        // further down.
        Folder *folder
            = f.addFolder(QStringLiteral("j"), QStringLiteral("J"), QStringLiteral("/"), false);
        QVERIFY(folder);
        const QString root = nativeRoot(folder);
        QVERIFY(client.waitForLine([&root](const QString &line) {
            return line == QStringLiteral("REGISTER_PATH:") + root;
        }));
        QVERIFY(f.sync(folder));
        // Lines already collected are dropped before each step. Otherwise the REGISTER_PATH from
        // adding the folder could pass for the one expected after resuming.
        client.takeLines();

        folder->setSyncPaused(true);
        QVERIFY(client.waitForLine([&root](const QString &line) {
            return line == QStringLiteral("UNREGISTER_PATH:") + root;
        }));
        client.takeLines();
        // A folder that cannot sync is not queued, but the shell refreshes its view of it.
        f.folderMan().scheduleFolder(folder);
        QVERIFY(client.waitForLine([&root](const QString &line) {
            return line == QStringLiteral("UPDATE_VIEW:") + root;
        }));
        // The refresh alone could also come from a run that was queued after all; the empty queue
        // rules that out.
        QVERIFY(f.folderMan().scheduleQueue().isEmpty());

        folder->setSyncPaused(false);
        QVERIFY(client.waitForLine([&root](const QString &line) {
            return line == QStringLiteral("REGISTER_PATH:") + root;
        }));
        // Lets the run that follows resuming finish, so the next step starts from a quiet folder.
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));
        client.takeLines();

        // Starting from scratch moves the folder's content aside: the shell lets go of it first.
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("content.txt")), "c"));
        // Gives the path and not the pointer. From here on the test uses its stored root and a new
        // folder, and does not touch the old one.
        QVERIFY(f.folderMan().startFromScratch(folder->path()));
        QVERIFY(client.waitForLine([&root](const QString &line) {
            return line == QStringLiteral("UNREGISTER_PATH:") + root;
        }));

        Folder *other = f.addFolder(QStringLiteral("k"), QStringLiteral("K"));
        QVERIFY(other);
        // Taken before the removal, since the folder can no longer be asked for its path
        // afterwards.
        const QString otherRoot = nativeRoot(other);
        client.takeLines();
        f.folderMan().removeFolder(other);
        QVERIFY(client.waitForLine([&otherRoot](const QString &line) {
            return line == QStringLiteral("UNREGISTER_PATH:") + otherRoot;
        }));
    }

    // A change in a directory reaches the connections that asked about a file of it.
    void testStatusPushesReachTheDirectoriesAskedAbout()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("p"), QStringLiteral("P"));
        QVERIFY(folder);
        // The changed file, one/b.txt, is not asked about by anyone. Its neighbour one/a.txt is,
        // so a push for it shows that the directory counts and not the single file.
        for (const char *name : {"one/a.txt", "one/b.txt", "two/c.txt"})
            QVERIFY(TestUtils::writeFile(f.pathOf(folder, QLatin1String(name)), "x"));
        QVERIFY(f.sync(folder));

        const QString one = f.pathOf(folder, QStringLiteral("one/a.txt"));
        const QString two = f.pathOf(folder, QStringLiteral("two/c.txt"));
        const QString changed = f.pathOf(folder, QStringLiteral("one/b.txt"));
        // Two directories may share the two bits of their hashes; these do not.
        SocketListener probe(nullptr);
        // A connection remembers directories as hash bits, which can claim one it was not asked
        // about but do not miss one it was. If the two directories shared their bits, the second
        // client would get the push too. This check reports that case here, not as a puzzling
        // failure below.
        probe.markDirectory(SocketListener::directoryHash(two));
        QVERIFY(!probe.mayHaveDirectory(SocketListener::directoryHash(changed)));

        LineClient askedOne(SocketApi::serverPath());
        LineClient askedTwo(SocketApi::serverPath());
        // The request does two things: it gets the status and marks the file's directory for this
        // connection. Each client asks about a different directory.
        QCOMPARE(askedOne.request(QStringLiteral("RETRIEVE_FILE_STATUS:") + one,
                                  QStringLiteral("STATUS:")),
                 QStringList{QStringLiteral("STATUS:OK:") + one});
        QCOMPARE(askedTwo.request(QStringLiteral("RETRIEVE_FILE_STATUS:") + two,
                                  QStringLiteral("STATUS:")),
                 QStringList{QStringLiteral("STATUS:OK:") + two});

        // The watcher sees the change, the tracker reports it under way, the run settles it.
        QVERIFY(TestUtils::writeFile(changed, "changed"));
        // The change goes the whole way through the watcher, hence the long limit.
        QVERIFY(askedOne.waitForLine(
            [&changed](const QString &line) {
                return line == QStringLiteral("STATUS:SYNC:") + changed;
            },
            20000));
        // Waiting for SYNC first makes sure that this OK belongs to the new run.
        QVERIFY(askedOne.waitForLine(
            [&changed](const QString &line) {
                return line == QStringLiteral("STATUS:OK:") + changed;
            },
            30000));
        // After this no further status for the change is to be expected, so the second client's
        // lines can be judged as complete.
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));
        const QStringList heardByTwo = askedTwo.takeLines();
        // Looks for the changed file alone, since other lines may rightly reach this client.
        QCOMPARE(countStartingWith(heardByTwo, QStringLiteral("STATUS:SYNC:") + changed), 0);
        QCOMPARE(countStartingWith(heardByTwo, QStringLiteral("STATUS:OK:") + changed), 0);
    }

    void testNoViewUpdateWhileARunIsUnderWay()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("u"), QStringLiteral("U"));
        QVERIFY(folder);
        f.remote().insertFile(QStringLiteral("slow.bin"), 4096, 's');
        // Holds back the download for 1500 ms, which keeps the run open. The checks inside it
        // collect for 100 and 300 ms, well within that time.
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("slow.bin")), 1500);
        LineClient client(SocketApi::serverPath());
        client.collectFor(100);
        client.takeLines();

        // Made before the run is scheduled, so its end cannot be missed.
        QSignalSpy finished(folder, &Folder::syncFinished);
        f.folderMan().scheduleFolderForImmediateSync(folder);
        QTRY_COMPARE(folder->syncResult().status(), SyncResult::SyncRunning);
        // The run's preparation was told; what is asked while it runs is not.
        client.collectFor(100);
        client.takeLines();
        // Confirms that the run is still going. If it had already ended, the silence that follows
        // would say nothing about a run under way.
        QCOMPARE(folder->syncResult().status(), SyncResult::SyncRunning);
        f.socketApi().slotUpdateFolderView(folder);
        client.collectFor(300);
        QCOMPARE(countStartingWith(client.takeLines(), QStringLiteral("UPDATE_VIEW:")), 0);

        // The wait succeeds on a signal that arrives after it starts, which the delayed download
        // ensures.
        QVERIFY(finished.wait(30000));
        // The view is refreshed once the run is over, so the request was held back for the run's
        // duration and the shell does not stay out of date.
        QVERIFY(client.waitForLine([folder](const QString &line) {
            return line == QStringLiteral("UPDATE_VIEW:") + nativeRoot(folder);
        }));
    }
};

QTEST_MAIN(TestSocketApiServer)
#include "testsocketapiserver.moc"
