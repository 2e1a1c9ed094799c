/*
 * Drives the solver that renames one of two server files whose names differ only in case, using a
 * test server, a temporary folder and a real journal. Before each test init builds all three, and
 * the test fills them with setUpFolder before it makes a solver. The permission check runs through
 * checkIfAllowedToRename, the rename mostly through the solve helper, which waits for the solver's
 * first signal and returns what it reported. Tests in which the file should stay as it was end
 * with checkUntouched, which looks at the journal, the disk and the server.
 */
#include "conflictrecord.h"
#include "davfaults.h"
#include "engine/caseclashconflictsolver.h"
#include "loopbackaccount.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The texts are compared in full, so a new wording in the solver has to be made here as well.
const QString permissionText = QStringLiteral(
    "You don't have the permission to rename this file. Please ask the author of the file to "
    "rename it.");
const QString existsText = QStringLiteral(
    "Cannot rename file because a file with the same name already exists on the server. Please "
    "pick another name.");
const QString moveFailedText
    = QStringLiteral("Could not rename file. Please make sure you are connected to the server.");
const QString checkFailedText = QStringLiteral(
    "Could not check whether the new name is free on the server. Please make sure you are "
    "connected to the server.");

// The case-clash copy of Docs/report.txt, as the journal records it.
const QString copyName = QStringLiteral("Docs/report (case clash from 2024-05-01 101112).txt");

} // namespace

class TestCaseClashConflictSolver : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackAccount> _env;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<SyncJournalDb> _journal;
    QString _localPath;

    // The server holds Docs/Report.txt and the clashing Docs/report.txt below the folder's
    // server root; locally Report.txt sits under its name and report.txt in its copy.
    void setUpFolder(const QString &serverRoot)
    {
        ServerTree &tree = _env->handler().tree();
        // The root is put in front as it stands, so it has to be empty or end in a slash:
        // "Shared/Team/" leads to "Shared/Team/Docs/Report.txt".
        tree.insertFile(serverRoot + QStringLiteral("Docs/Report.txt"), QByteArray("upper"));
        tree.insertFile(serverRoot + QStringLiteral("Docs/report.txt"), QByteArray("lower"));

        QVERIFY(TestUtils::writeFile(_localPath + QStringLiteral("Docs/Report.txt"), "upper"));
        QVERIFY(TestUtils::writeFile(_localPath + copyName, "lower"));
        ConflictRecord record;
        // The record is found by the name of the local copy, while _initialBasePath keeps the name
        // the file still has on the server.
        record._path = copyName.toUtf8();
        record._initialBasePath = "Docs/report.txt";
        record._baseEtag = "etag";
        record._baseFileId = "00000002id";
        record._baseModtime = 1700000000;
        _journal->setCaseConflictRecord(record);
        QVERIFY(_journal->caseConflictRecordByPath(copyName).isValid());
    }

    std::unique_ptr<CaseClashConflictSolver> makeSolver(const QString &remotePath = "/")
    {
        // The two file paths are absolute, and joining them this way works because _localPath ends
        // in a slash. remotePath is the server folder that _localPath stands for.
        return std::make_unique<CaseClashConflictSolver>(
            _localPath + QStringLiteral("Docs/report.txt"), _localPath + copyName, remotePath,
            _localPath, _env->account(), _journal.get());
    }

    // Runs the rename to its end: done, failed, or a new error text.
    struct Outcome
    {
        // A name that is already taken leaves both counts at 0 and shows only in errorString, so
        // these two alone do not tell how a rename ended.
        int done = 0;
        int failed = 0;
        QString errorString;
        bool allowedToRename = false;
    };
    Outcome solve(CaseClashConflictSolver &solver, const QString &newName)
    {
        // The spies are in place before the call, so a signal sent from inside solveConflict is
        // counted too.
        QSignalSpy done(&solver, &CaseClashConflictSolver::done);
        QSignalSpy failed(&solver, &CaseClashConflictSolver::failed);
        QSignalSpy errorChanged(&solver, &CaseClashConflictSolver::errorStringChanged);
        solver.solveConflict(newName);
        // The wait ends with the first signal of any kind. Others count only if they were sent by
        // the time the condition is looked at again, as when a new error text comes together with
        // failed.
        const bool ended = QTest::qWaitFor(
            [&] { return done.size() + failed.size() + errorChanged.size() > 0; }, 10000);
        // The outcome is returned even then; its zero counts and the unchanged text make the
        // caller's comparisons fail.
        if (!ended)
            qWarning("The rename did not end");
        return {int(done.size()), int(failed.size()), solver.errorString(),
                solver.allowedToRename()};
    }

    void checkUntouched()
    {
        QVERIFY(_journal->caseConflictRecordByPath(copyName).isValid());
        QVERIFY(QFile::exists(_localPath + copyName));
        // The path has no server root in front, so this helper fits only tests that called
        // setUpFolder with an empty root.
        QCOMPARE(_env->handler().tree().find(QStringLiteral("Docs/report.txt"))->content,
                 QByteArray("lower"));
    }

private slots:
    // Qt Test calls init and cleanup around each data row, so injected answers and logged requests
    // do not carry over from one row to the next.
    void init()
    {
        _env = std::make_unique<LoopbackAccount>();
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // The helpers append relative names directly, so the slash at the end is needed. The
        // journal lies beside this folder, not in it.
        _localPath = _dir->path() + QStringLiteral("/folder/");
        _journal = std::make_unique<SyncJournalDb>(_dir->path() + QStringLiteral("/journal.db"));
        QVERIFY(_journal->open());
    }

    void cleanup()
    {
        // The journal file is inside the temporary folder, so it is closed before the folder is
        // deleted; some platforms refuse to delete an open file.
        _journal.reset();
        _dir.reset();
        _env.reset();
    }

    void testCheckIfAllowedToRename_data()
    {
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<int>("permissionStatus"); // an injected answer instead, when not 0
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("error");

        // Both N and V are needed: leaving out either letter turns the answer to false, with the
        // same text for each.
        QTest::newRow("rename and move") << "WDNVR" << 0 << true << QString();
        QTest::newRow("no rename") << "WDVR" << 0 << false << permissionText;
        QTest::newRow("no move") << "WDNR" << 0 << false << permissionText;
        QTest::newRow("neither") << "R" << 0 << false << permissionText;
        // These rows keep the full set of letters, so the status alone decides. A 404 allows the
        // rename without a text, while 500 and 403 refuse it and name their code.
        QTest::newRow("not found") << "WDNVR" << 404 << true << QString();
        QTest::newRow("server error")
            << "WDNVR" << 500 << false
            << QStringLiteral("Failed to fetch permissions with error 500");
        QTest::newRow("forbidden") << "WDNVR" << 403 << false
                                   << QStringLiteral("Failed to fetch permissions with error 403");
    }

    void testCheckIfAllowedToRename()
    {
        QFETCH(QString, permissions);
        QFETCH(int, permissionStatus);
        QFETCH(bool, allowed);
        QFETCH(QString, error);

        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        handler.tree().find(QStringLiteral("Docs/report.txt"))->permissions = permissions;
        // With 0 the server answers by itself, from the permissions just set on the tree.
        if (permissionStatus)
            handler.injectError("PROPFIND", handler.davPath(QStringLiteral("Docs/report.txt")),
                                permissionStatus);

        auto solver = makeSolver();
        QSignalSpy allowedChanged(solver.get(), &CaseClashConflictSolver::allowedToRenameChanged);
        QSignalSpy errorChanged(solver.get(), &CaseClashConflictSolver::errorStringChanged);
        solver->checkIfAllowedToRename();
        // The signal is expected for a refusal as well as for a permission, so it marks the end of
        // the check in every row.
        QVERIFY(allowedChanged.wait(10000));

        QCOMPARE(solver->allowedToRename(), allowed);
        QCOMPARE(solver->errorString(), error);
        // The error signal belongs to a new text only; an allowed rename must not send it.
        QCOMPARE(errorChanged.size(), error.isEmpty() ? 0 : 1);

        // One request has to fetch both properties. The elements are looked for as literal text,
        // so the way the namespace is written is part of the check.
        const auto sent = handler.requests("PROPFIND");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().path, handler.davPath(QStringLiteral("Docs/report.txt")));
        const QByteArray permissionsElement
            = "<permissions xmlns=\"" + QByteArray(WebDav::tlNamespace) + "\" />";
        const QByteArray mountRootElement
            = "<is-mount-root xmlns=\"" + QByteArray(WebDav::hxNamespace) + "\" />";
        QVERIFY(sent.constFirst().body.contains(permissionsElement));
        QVERIFY(sent.constFirst().body.contains(mountRootElement));
        // Asking for the permission must not begin the rename.
        checkUntouched();
    }

    // Without the permissions in the answer the rename is allowed; listed as not found,
    // the property reads as an empty set of letters, which allows nothing.
    void testPermissionsMissingFromTheAnswer_data()
    {
        QTest::addColumn<bool>("listedAsNotFound");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("left out") << false << true;
        QTest::newRow("in a 404 propstat") << true << false;
    }

    void testPermissionsMissingFromTheAnswer()
    {
        QFETCH(bool, listedAsNotFound);
        QFETCH(bool, allowed);

        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        const QString path = handler.davPath(QStringLiteral("Docs/report.txt"));
        if (listedAsNotFound) {
            const QByteArray tl(WebDav::tlNamespace);
            const QByteArray hx(WebDav::hxNamespace);
            // This answer has two propstat blocks: is-mount-root with status 200 and permissions
            // with 404. The element is therefore in the XML, but without letters, and the expected
            // result is a refusal.
            handler.injectError(
                "PROPFIND", path, 207,
                "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\" xmlns:tl=\"" + tl
                    + "\" xmlns:hx=\"" + hx + "\"><d:response><d:href>" + path.toUtf8()
                    + "</d:href><d:propstat><d:prop><hx:is-mount-root>false</hx:is-mount-root>"
                      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat>"
                      "<d:prop><tl:permissions/></d:prop><d:status>HTTP/1.1 404 Not Found"
                      "</d:status></d:propstat></d:response></d:multistatus>",
                {{"Content-Type", "application/xml; charset=utf-8"}});
        } else {
            // Here the property is to be absent altogether, which has to be told apart from an
            // empty one.
            DavFaults::injectPropfindFault(handler, QStringLiteral("Docs/report.txt"),
                                           DavFaults::Fault::MissingProperty,
                                           QString::fromLatin1(WebDav::tlProperty("permissions")));
        }

        auto solver = makeSolver();
        QSignalSpy allowedChanged(solver.get(), &CaseClashConflictSolver::allowedToRenameChanged);
        solver->checkIfAllowedToRename();
        QVERIFY(allowedChanged.wait(10000));
        QCOMPARE(solver->allowedToRename(), allowed);
        // Only the refusal carries a text, and it is the same one that a file with too few letters
        // gets.
        QCOMPARE(solver->errorString(), allowed ? QString() : permissionText);
    }

    // The blank check looks at the file name of the name last given to solveConflict.
    void testLeadingAndTrailingBlanks_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("error");
        QTest::newRow("leading") << " new.txt"
                                 << "Filename contains leading spaces.";
        QTest::newRow("trailing") << "new.txt "
                                  << "Filename contains trailing spaces.";
        QTest::newRow("both") << " new.txt "
                              << "Filename contains leading and trailing spaces.";
        // The blank ends the folder name, not the file name "new.txt", so no blank is reported and
        // the text of the refused rename stays.
        QTest::newRow("blank in the folder only") << "Docs /new.txt" << existsText;
    }

    void testLeadingAndTrailingBlanks()
    {
        QFETCH(QString, newName);
        QFETCH(QString, error);

        setUpFolder(QString());
        // The name is taken, so the rename stops at once and leaves the name for the check.
        _env->handler().tree().insertFile(newName, QByteArray("taken"));
        auto solver = makeSolver();
        QCOMPARE(solve(*solver, newName).errorString, existsText);

        QSignalSpy allowedChanged(solver.get(), &CaseClashConflictSolver::allowedToRenameChanged);
        solver->checkIfAllowedToRename();
        QVERIFY(allowedChanged.wait(10000));
        QCOMPARE(solver->errorString(), error);
        // In the folder row the rename is allowed although errorString still holds existsText: the
        // check does not clear a text that an earlier attempt left.
        QCOMPARE(solver->allowedToRename(), error == existsText);
    }

    // A free name: the file moves on the server without replacing anything, the journal
    // forgets the clash, the local copy goes, and done comes last.
    void testRenameToFreeName_data()
    {
        QTest::addColumn<QString>("serverRoot");
        QTest::addColumn<QString>("newName");
        QTest::newRow("account root") << "/"
                                      << "Docs/report (2).txt";
        // The sub-folder is given with and without a slash at the end, and one name has a letter
        // outside ASCII, so both the joining of paths and their encoding are covered.
        QTest::newRow("sub-folder") << "/Shared/Team"
                                    << "Docs/report ü.txt";
        QTest::newRow("sub-folder with slash") << "/Shared/Team/"
                                               << "Docs/renamed.txt";
    }

    void testRenameToFreeName()
    {
        QFETCH(QString, serverRoot);
        QFETCH(QString, newName);

        // Tree paths have no slash in front. "/Shared/Team/" is cleaned to "/Shared/Team", loses
        // its first character and gets a slash at the end, giving "Shared/Team/"; "/" becomes
        // empty.
        const QString treeRoot = serverRoot == QLatin1String("/")
            ? QString()
            : QDir::cleanPath(serverRoot).mid(1) + QLatin1Char('/');
        setUpFolder(treeRoot);
        FakeServerHandler &handler = _env->handler();
        auto solver = makeSolver(serverRoot);

        bool stateAtDone = false;
        // The state is read inside the handler, because a look after solve returns could not tell
        // whether the cleaning up came before or after the signal.
        connect(solver.get(), &CaseClashConflictSolver::done, this, [&] {
            stateAtDone = !_journal->caseConflictRecordByPath(copyName).isValid()
                && !QFile::exists(_localPath + copyName);
        });
        const Outcome outcome = solve(*solver, newName);
        QCOMPARE(outcome.done, 1);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.errorString, QString());
        QVERIFY(stateAtDone);

        const ServerTree &tree = handler.tree();
        QVERIFY(!tree.exists(treeRoot + QStringLiteral("Docs/report.txt")));
        // The content tells the two files apart: "lower" has to arrive under the new name while
        // "upper" stays where it was.
        QCOMPARE(tree.find(treeRoot + newName)->content, QByteArray("lower"));
        QCOMPARE(tree.find(treeRoot + QStringLiteral("Docs/Report.txt"))->content,
                 QByteArray("upper"));
        QVERIFY(QFile::exists(_localPath + QStringLiteral("Docs/Report.txt")));

        // Destination, then source, then the move that may not replace anything.
        const auto propfinds = handler.requests("PROPFIND");
        QCOMPARE(propfinds.size(), 2);
        QCOMPARE(propfinds.at(0).path, handler.davPath(treeRoot + newName));
        QCOMPARE(propfinds.at(1).path,
                 handler.davPath(treeRoot + QStringLiteral("Docs/report.txt")));
        const auto moves = handler.requests("MOVE");
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.constFirst().path,
                 handler.davPath(treeRoot + QStringLiteral("Docs/report.txt")));
        // The header arrives percent-encoded, with "ü" as %C3%BC, so it is decoded before it is
        // compared with the plain path.
        QCOMPARE(QUrl::fromPercentEncoding(moves.constFirst().header("Destination")),
                 handler.davPath(treeRoot + newName));
        // In WebDAV, "F" makes the server refuse the move when the destination exists, which
        // guards the time between the check and the move.
        QCOMPARE(moves.constFirst().header("Overwrite"), QByteArray("F"));
    }

    void testTakenName()
    {
        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        handler.tree().insertFile(QStringLiteral("Docs/taken.txt"), QByteArray("taken"));
        auto solver = makeSolver();

        const Outcome outcome = solve(*solver, QStringLiteral("Docs/taken.txt"));
        // A taken name is an answer to the user rather than a failed run: neither signal is sent,
        // and only the text changes.
        QCOMPARE(outcome.done, 0);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.errorString, existsText);
        QVERIFY(!outcome.allowedToRename);
        // The one request is the check of the new name; the source is not asked for once the name
        // is known to be taken.
        QCOMPARE(handler.requests("PROPFIND").size(), 1);
        QVERIFY(handler.requests("MOVE").isEmpty());
        QCOMPARE(handler.tree().find(QStringLiteral("Docs/taken.txt"))->content,
                 QByteArray("taken"));
        checkUntouched();
    }

    // Only "not found" says the name is free: a check that fails in any other way stops
    // the rename before anything is moved onto a name that may be taken.
    void testFailedCheckOfTheNewName_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::newRow("server error") << 500;
        QTest::newRow("unavailable") << 503;
        QTest::newRow("forbidden") << 403;
        QTest::newRow("connection dropped") << 0;
    }

    void testFailedCheckOfTheNewName()
    {
        QFETCH(int, status);

        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        // The name really is taken, so a solver that read a failed check as "free" would go on to
        // a move and be caught below.
        handler.tree().insertFile(QStringLiteral("Docs/taken.txt"), QByteArray("taken"));
        const QString destination = handler.davPath(QStringLiteral("Docs/taken.txt"));
        if (status)
            handler.injectError("PROPFIND", destination, status);
        else
            handler.injectDrop("PROPFIND", destination, FakeResponse::Drop::BeforeHeaders);
        auto solver = makeSolver();

        const Outcome outcome = solve(*solver, QStringLiteral("Docs/taken.txt"));
        QCOMPARE(outcome.done, 0);
        // In contrast to a taken name, a check without a clear answer does send failed, along with
        // its own text.
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.errorString, checkFailedText);
        QVERIFY(handler.requests("MOVE").isEmpty());
        QCOMPARE(handler.tree().find(QStringLiteral("Docs/taken.txt"))->content,
                 QByteArray("taken"));
        checkUntouched();
    }

    // A name taken between the check and the move is not replaced either.
    void testNameTakenBeforeTheMove()
    {
        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        handler.tree().insertFile(QStringLiteral("Docs/taken.txt"), QByteArray("taken"));
        // The file is in the tree, but the check is told 404. To the solver this looks as if
        // someone had created the file just after the check.
        handler.injectError("PROPFIND", handler.davPath(QStringLiteral("Docs/taken.txt")), 404);
        auto solver = makeSolver();

        const Outcome outcome = solve(*solver, QStringLiteral("Docs/taken.txt"));
        // This time the move is sent, and the server's refusal has to lead to the same text as a
        // name found taken by the check.
        QCOMPARE(handler.requests("MOVE").size(), 1);
        QCOMPARE(outcome.done, 0);
        QCOMPARE(outcome.errorString, existsText);
        QVERIFY(!outcome.allowedToRename);
        QCOMPARE(handler.tree().find(QStringLiteral("Docs/taken.txt"))->content,
                 QByteArray("taken"));
        checkUntouched();
    }

    void testSourceGoneFromTheServer()
    {
        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        // The file goes from the server only, so the journal row and the local copy are still
        // there to be lost by mistake.
        QVERIFY(handler.tree().remove(QStringLiteral("Docs/report.txt")));
        auto solver = makeSolver();

        const Outcome outcome = solve(*solver, QStringLiteral("Docs/new.txt"));
        QCOMPARE(outcome.failed, 1);
        // The run fails without any text, so failed is the only sign a caller gets.
        QCOMPARE(outcome.errorString, QString());
        QVERIFY(handler.requests("MOVE").isEmpty());
        // The two local checks are written out because checkUntouched would look up the server
        // file that this test has removed.
        QVERIFY(_journal->caseConflictRecordByPath(copyName).isValid());
        QVERIFY(QFile::exists(_localPath + copyName));
    }

    void testMoveFails()
    {
        setUpFolder(QString());
        FakeServerHandler &handler = _env->handler();
        // Both lookups get their normal answers, so the rename reaches its last step and fails
        // only there.
        handler.injectError("MOVE", handler.davPath(QStringLiteral("Docs/report.txt")), 500);
        auto solver = makeSolver();

        // Own spies are used because solve does not return how often the error text changed, and a
        // failed move has to change it exactly once.
        QSignalSpy errorChanged(solver.get(), &CaseClashConflictSolver::errorStringChanged);
        QSignalSpy failed(solver.get(), &CaseClashConflictSolver::failed);
        solver->solveConflict(QStringLiteral("Docs/new.txt"));
        // Waiting for failed itself makes sure that the signal comes in addition to the new text.
        QVERIFY(failed.wait(10000));
        QCOMPARE(errorChanged.size(), 1);
        QCOMPARE(solver->errorString(), moveFailedText);
        QVERIFY(!handler.tree().exists(QStringLiteral("Docs/new.txt")));
        checkUntouched();
    }
};

QTEST_GUILESS_MAIN(TestCaseClashConflictSolver)
#include "testcaseclashconflictsolver.moc"
