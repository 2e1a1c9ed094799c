// The conflict solver on real files in a temporary folder: each solution against the states
// the two versions can be in, with the question and error boxes answered as a user would;
// afterwards the folder holds exactly what the choice keeps, and nothing else is lost.
#include "filedialogs/conflictsolver.h"
#include "modalbuttonpress.h"
#include "testutils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using ZAV::ConflictSolver;

namespace {

// The tag stands between the base name and the extension, so the rows can expect "report.pdf" or
// "report_1.pdf" once it is gone.
const QString reportCopy = QStringLiteral("report (conflicted copy 2024-05-01 101010).pdf");
// A tagged name with a user in the tag and no extension; rows expect "Docs_1" from it.
const QString docsCopy = QStringLiteral("Docs (conflicted copy alice 2024-05-01 101010)");

// Every entry below the folder, sorted: "name=content" for files, "name/" for folders and
// "name->target" for links.
QStringList snapshot(const QString &root)
{
    // Hidden entries are listed because the ".sync_" journals begin with a dot and their survival
    // is part of what the rows check. The iterator does not follow links, so a linked folder
    // appears as one entry without its content.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(path);
        // The link test has to come first: isDir() and reading both follow a link, so a link to a
        // folder would otherwise be listed as a plain folder.
        if (info.isSymLink())
            entries << relative + QStringLiteral("->") + info.symLinkTarget();
        else if (info.isDir())
            entries << relative + QLatin1Char('/');
        else
            entries << relative + QLatin1Char('=') + QString::fromUtf8(TestUtils::readFile(path));
    }
    // The file system promises no order, so both sides of a comparison rely on this one. It goes
    // by character code: space, then "/", then digits, then "_", which puts "Docs (conflicted..."
    // before "Docs/" and "Docs/" before "Docs_1/". Expected lists must be written in that order.
    entries.sort();
    return entries;
}

// Replaces the whole permission set rather than changing one bit, so group and others end up with
// nothing. In Unix terms a folder becomes 0700 or 0500 and a file 0600 or 0400.
void setWritable(const QString &path, bool writable)
{
    QFile::Permissions permissions = QFile::ReadOwner | QFile::ExeOwner;
    if (writable)
        permissions |= QFile::WriteOwner;
    // A folder keeps the execute bit even when read-only, because without it nobody could reach
    // the entries inside and the snapshot could not read them.
    if (!QFileInfo(path).isDir())
        permissions &= ~QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
}

} // namespace

// Each data row starts with an empty folder: init() creates it, makeFixture() fills it, a solver
// runs on the two returned paths, and cleanup() removes it. Where a box may open, a
// ModalButtonPress is created before exec() with the button to press, and read afterwards for what
// was shown. Rows therefore do not depend on one another's files.
class TestConflictSolver : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // One level below the temporary folder, which leaves room beside it for things that must lie
    // outside the synced folder.
    QString _root;

    // Builds the state a row names below _root; returns the local and the remote version.
    std::pair<QString, QString> makeFixture(const QString &state)
    {
        // QVERIFY leaves the enclosing function with a plain return, which makeFixture() could not
        // compile since it returns a pair. Inside the lambda a failed write marks the test as
        // failed and ends only that one put. Nothing else creates the parents of paths such as
        // "Docs/a.txt", so writeFile() has to.
        const auto put = [this](const QString &relative, const QByteArray &content) {
            QVERIFY(TestUtils::writeFile(_root + QLatin1Char('/') + relative, content));
        };
        // These are the defaults for states that do not assign their own paths. A path is returned
        // even if its file was never written, which is how "local missing" and "remote missing"
        // hand the solver a name with nothing behind it.
        QString local = _root + QLatin1Char('/') + reportCopy;
        QString remote = _root + QStringLiteral("/report.pdf");

        if (state == QLatin1String("both")) {
            put(reportCopy, "local");
            put(QStringLiteral("report.pdf"), "server");
        } else if (state == QLatin1String("numbered taken")) {
            put(reportCopy, "local");
            put(QStringLiteral("report.pdf"), "server");
            // Occupies the first number, so keeping both versions has to go on to "report_2.pdf".
            put(QStringLiteral("report_1.pdf"), "older copy");
        } else if (state == QLatin1String("local missing")) {
            put(QStringLiteral("report.pdf"), "server");
        } else if (state == QLatin1String("remote missing")) {
            put(reportCopy, "local");
        } else if (state == QLatin1String("folders")) {
            // The two folders differ in content and in depth, so a merge, a partial move or an
            // incomplete deletion would each show in the snapshot.
            put(docsCopy + QStringLiteral("/a.txt"), "local a");
            put(docsCopy + QStringLiteral("/sub/b.txt"), "local b");
            put(QStringLiteral("Docs/a.txt"), "server a");
            local = _root + QLatin1Char('/') + docsCopy;
            remote = _root + QStringLiteral("/Docs");
        } else if (state == QLatin1String("read-only remote")) {
            put(reportCopy, "local");
            put(QStringLiteral("report.pdf"), "server");
            // Permissions are taken away only after the content is written. Here the file alone is
            // read-only and its folder stays writable, the reverse of the next state.
            setWritable(remote, false);
        } else if (state == QLatin1String("read-only folder")) {
            put(QStringLiteral("in/") + reportCopy, "local");
            put(QStringLiteral("in/report.pdf"), "server");
            local = _root + QStringLiteral("/in/") + reportCopy;
            remote = _root + QStringLiteral("/in/report.pdf");
            // The folder is locked last, since nothing could be created in it afterwards. The
            // files inside keep their own permissions.
            setWritable(_root + QStringLiteral("/in"), false);
        } else if (state == QLatin1String("untagged")) {
            put(QStringLiteral("report copy.pdf"), "local");
            put(QStringLiteral("report.pdf"), "server");
            local = _root + QStringLiteral("/report copy.pdf");
        } else if (state == QLatin1String("tag only in folder name")) {
            // The file's own name carries no tag, only its parent's does. "Docs/a.txt" is returned
            // as the remote version but is not created.
            put(docsCopy + QStringLiteral("/a.txt"), "local a");
            local = _root + QLatin1Char('/') + docsCopy + QStringLiteral("/a.txt");
            remote = _root + QStringLiteral("/Docs/a.txt");
        } else if (state == QLatin1String("whole folder")) {
            // A row without a path: both versions are the sync folder's own root.
            put(QStringLiteral(".sync_0123456789ab.db"), "journal");
            put(QStringLiteral("report.pdf"), "server");
            // The trailing slash is what joining the root, a slash and an empty relative path
            // gives.
            local = remote = _root + QLatin1Char('/');
        } else if (state == QLatin1String("remote is the folder")) {
            // A conflict record without a base name: the file's own name is the folder.
            put(QStringLiteral(".sync_0123456789ab.db"), "journal");
            put(reportCopy, "local");
            remote = _root + QLatin1Char('/');
        } else if (state == QLatin1String("folder with journal")) {
            // The journal lies inside the folder given as the local version, so deleting that
            // version would take the journal and the server file with it.
            put(QStringLiteral("Sync/.sync_0123456789ab.db"), "journal");
            put(QStringLiteral("Sync/report.pdf"), "server");
            local = _root + QStringLiteral("/Sync");
            remote = _root + QStringLiteral("/Sync/report.pdf");
        } else {
            // Stops the whole run, so a misspelt state in a data row cannot pass as an empty
            // folder.
            qFatal("unknown fixture %s", qPrintable(state));
        }
        return {local, remote};
    }

private slots:
    // Runs before every data row. If a check fails here, Qt Test does not run the row's test
    // function.
    void init()
    {
        QVERIFY(_dir.isValid());
        _root = _dir.path() + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(_root));
    }

    void cleanup()
    {
        // Read-only fixtures must not stop the next row from clearing the folder.
        QDirIterator it(_root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // Deleting an entry needs write permission on the folder that holds it, not on the entry,
        // so only folders are unlocked. This has to happen before the removal below: "in" at 0500
        // would keep both of its files.
        while (it.hasNext())
            setWritable(it.next(), true);
        QVERIFY(QDir(_root).removeRecursively());
    }

    // The answer is the button pressed if a box opens, and box is the title expected, empty when
    // none may appear. The result is what exec() returns, and after is the sorted snapshot. Rows
    // that must be refused silently pass Yes, so that a question shown by mistake would be
    // confirmed and the loss would appear in the snapshot.
    void testSolutionOnDisk_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<ConflictSolver::Solution>("solution");
        QTest::addColumn<QDialogButtonBox::StandardButton>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("after");

        const auto keepLocal = ConflictSolver::KeepLocalVersion;
        const auto keepRemote = ConflictSolver::KeepRemoteVersion;
        const auto keepBoth = ConflictSolver::KeepBothVersions;
        const auto yes = QDialogButtonBox::Yes;
        const auto no = QDialogButtonBox::No;
        const auto ok = QDialogButtonBox::Ok;
        const QString question = QStringLiteral("Confirm deletion");
        const QString error = QStringLiteral("Error");
        const QStringList both
            = {QStringLiteral("report (conflicted copy 2024-05-01 101010).pdf=local"),
               QStringLiteral("report.pdf=server")};

        // The local file takes over the plain name and the server's content is replaced without a
        // question; only deleting the conflict copy asks first.
        QTest::newRow("both, keep local")
            << "both" << keepLocal << ok << true << QString() << QStringList{"report.pdf=local"};
        QTest::newRow("both, keep server")
            << "both" << keepRemote << yes << true << question << QStringList{"report.pdf=server"};
        // Declining counts as not solved: exec() returns false and both files stay.
        QTest::newRow("both, keep server, answered no")
            << "both" << keepRemote << no << false << question << both;
        // The server version keeps its name and the conflict copy is the one renamed, with its tag
        // exchanged for a number.
        QTest::newRow("both, keep both") << "both" << keepBoth << ok << true << QString()
                                         << QStringList{"report.pdf=server", "report_1.pdf=local"};
        QTest::newRow("numbered name taken, keep both")
            << "numbered taken" << keepBoth << ok << true << QString()
            << QStringList{"report.pdf=server", "report_1.pdf=older copy", "report_2.pdf=local"};

        // With no local file there is nothing to move or delete, so each solution returns false
        // without a box. The key of the enum value keeps the three row names distinct.
        for (const auto solution : {keepLocal, keepRemote, keepBoth}) {
            QTest::addRow("local missing, %s",
                          QMetaEnum::fromType<ConflictSolver::Solution>().valueToKey(solution))
                << "local missing" << solution << yes << false << QString()
                << QStringList{"report.pdf=server"};
        }

        QTest::newRow("remote missing, keep local") << "remote missing" << keepLocal << ok << true
                                                    << QString() << QStringList{"report.pdf=local"};
        // Keeping the server version only deletes the local one and does not require the remote
        // file to exist, so this row ends with an empty folder.
        QTest::newRow("remote missing, keep server")
            << "remote missing" << keepRemote << yes << true << question << QStringList();
        // The number is added even though "report.pdf" is free: the conflict copy does not take
        // the plain name under this choice.
        QTest::newRow("remote missing, keep both")
            << "remote missing" << keepBoth << ok << true << QString()
            << QStringList{"report_1.pdf=local"};

        const QStringList folders = {docsCopy + QStringLiteral("/"),
                                     docsCopy + QStringLiteral("/a.txt=local a"),
                                     docsCopy + QStringLiteral("/sub/"),
                                     docsCopy + QStringLiteral("/sub/b.txt=local b"),
                                     QStringLiteral("Docs/"),
                                     QStringLiteral("Docs/a.txt=server a")};
        // A folder does not replace a folder that has content: the move fails and both stay.
        QTest::newRow("folders, keep local")
            << "folders" << keepLocal << ok << false << error << folders;
        // The whole local tree goes, including "sub/b.txt", which has no counterpart on the server
        // side.
        QTest::newRow("folders, keep server") << "folders" << keepRemote << yes << true << question
                                              << QStringList{"Docs/", "Docs/a.txt=server a"};
        // The folder is renamed as a unit, so its content arrives unchanged under "Docs_1".
        QTest::newRow("folders, keep both")
            << "folders" << keepBoth << ok << true << QString()
            << QStringList{"Docs/",       "Docs/a.txt=server a",
                           "Docs_1/",     "Docs_1/a.txt=local a",
                           "Docs_1/sub/", "Docs_1/sub/b.txt=local b"};

        // Replacing a file by a move asks for write permission on the folder, not on the file
        // replaced, so a read-only "report.pdf" does not stop it.
        QTest::newRow("read-only remote, keep local")
            << "read-only remote" << keepLocal << ok << true << QString()
            << QStringList{"report.pdf=local"};
        // Index 0 is the conflict copy's entry, reused with the "in/" prefix; the list stays
        // sorted because both files share that prefix.
        const QStringList readOnlyFolder
            = {QStringLiteral("in/"), QStringLiteral("in/") + both.at(0),
               QStringLiteral("in/report.pdf=server")};
        QTest::newRow("read-only folder, keep local")
            << "read-only folder" << keepLocal << ok << false << error << readOnlyFolder;
        // A failed removal shows nothing: the file is simply still there.
        QTest::newRow("read-only folder, keep server")
            << "read-only folder" << keepRemote << yes << false << question << readOnlyFolder;
        // The rename fails for want of write permission on the folder, and unlike a failed removal
        // it is reported in an error box.
        QTest::newRow("read-only folder, keep both")
            << "read-only folder" << keepBoth << ok << false << error << readOnlyFolder;

        // Without a tag there is no place to put a number, so the solver declines with no box and
        // touches neither file.
        QTest::newRow("untagged, keep both")
            << "untagged" << keepBoth << ok << false << QString()
            << QStringList{"report copy.pdf=local", "report.pdf=server"};
        // Only the last part of the path counts when looking for a tag; the tagged parent folder
        // must not be renamed on behalf of the file in it.
        QTest::newRow("tag only in a folder name, keep both")
            << "tag only in folder name" << keepBoth << ok << false << QString()
            << QStringList{docsCopy + QStringLiteral("/"),
                           docsCopy + QStringLiteral("/a.txt=local a")};

        const QStringList wholeFolder = {QStringLiteral(".sync_0123456789ab.db=journal"),
                                         QStringLiteral("report.pdf=server")};
        // Local and remote are the same folder here, so any move or deletion would hit the whole
        // sync folder. All three solutions are refused before a question is asked.
        for (const auto solution : {keepLocal, keepRemote, keepBoth}) {
            QTest::addRow("whole folder, %s",
                          QMetaEnum::fromType<ConflictSolver::Solution>().valueToKey(solution))
                << "whole folder" << solution << yes << false << QString() << wholeFolder;
        }
        // Moving the copy onto the sync folder itself is refused up front: no error box appears,
        // unlike a move that was tried and failed.
        QTest::newRow("remote is the folder, keep local")
            << "remote is the folder" << keepLocal << ok << false << QString()
            << QStringList{".sync_0123456789ab.db=journal", reportCopy + QStringLiteral("=local")};
        // Yes is ready to be pressed, yet the question must not even open, because the folder
        // holds a journal.
        QTest::newRow("folder with a journal, keep server")
            << "folder with journal" << keepRemote << yes << false << QString()
            << QStringList{"Sync/", "Sync/.sync_0123456789ab.db=journal", "Sync/report.pdf=server"};
    }

    void testSolutionOnDisk()
    {
        QFETCH(QString, state);
        QFETCH(ConflictSolver::Solution, solution);
        QFETCH(QDialogButtonBox::StandardButton, answer);
        QFETCH(bool, result);
        QFETCH(QString, box);
        QFETCH(QStringList, after);

        // Root is not bound by permission bits, so the expected failures would not happen. The
        // prefix covers both "read-only remote" and "read-only folder", and the skip comes before
        // anything is created.
        if (state.startsWith(QLatin1String("read-only")) && TestUtils::runningAsRoot())
            QSKIP("root writes where the folder forbids it");

        const auto [local, remote] = makeFixture(state);
        ConflictSolver solver;
        solver.setLocalVersionFilename(local);
        solver.setRemoteVersionFilename(remote);

        // Has to exist before exec() is called, because exec() returns only after its box has been
        // answered.
        ModalButtonPress press(answer);
        QCOMPARE(solver.exec(solution), result);
        QCOMPARE(press.title, box);
        // Checks the count as well as the title, so a second box is caught too. "read-only folder,
        // keep server" expects one: the question, with no error after the failed removal.
        QCOMPARE(press.answered, box.isEmpty() ? 0 : 1);
        QCOMPARE(snapshot(_root), after);
    }

    // The two rows pin the two wordings, one for a file and one for a directory with its contents.
    void testDeletionQuestion_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");

        QTest::newRow("file") << "both"
                              << "Do you want to delete the file <i>" + reportCopy
                + "</i> permanently?";
        QTest::newRow("folder") << "folders"
                                << "Do you want to delete the directory <i>" + docsCopy
                + "</i> and all its contents permanently?";
    }

    // The question names the entry by its own name, never by its whole path.
    void testDeletionQuestion()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);

        const auto [local, remote] = makeFixture(state);
        ConflictSolver solver;
        // The remote path is left unset on purpose: the question concerns only the local version.
        // Answering No keeps the fixture in place.
        solver.setLocalVersionFilename(local);
        ModalButtonPress press(QDialogButtonBox::No);
        QVERIFY(!solver.exec(ConflictSolver::KeepRemoteVersion));
        QCOMPARE(press.text, text);
    }

    // A name that looks like markup is shown as the name it is.
    void testDeletionQuestionEscapesTheName()
    {
        // The name holds a tag that is opened and closed, one that is left open, and a bare
        // ampersand. In the expected text these become "&lt;", "&gt;" and "&amp;", while the "<i>"
        // around the name stays real markup.
        const QString name = QStringLiteral("<b>a<i> & b (conflicted copy 2024-05-01 101010).txt");
        QVERIFY(TestUtils::writeFile(_root + QLatin1Char('/') + name, "local"));
        ConflictSolver solver;
        solver.setLocalVersionFilename(_root + QLatin1Char('/') + name);
        ModalButtonPress press(QDialogButtonBox::No);
        QVERIFY(!solver.exec(ConflictSolver::KeepRemoteVersion));
        QCOMPARE(press.text,
                 QStringLiteral("Do you want to delete the file <i>&lt;b&gt;a&lt;i&gt; &amp; b "
                                "(conflicted copy 2024-05-01 101010).txt</i> permanently?"));
    }

    // A conflict copy that is a link goes as the link; the folder it points to is kept whole.
    void testKeepServerRemovesALinkNotItsTarget()
    {
        // Lies beside _root, so that losing its content could only come from following the link.
        // cleanup() does not reach it, which is why the test removes it itself at the end.
        const QString outside = _dir.path() + QStringLiteral("/outside");
        QVERIFY(TestUtils::writeFile(outside + QStringLiteral("/precious.txt"), "keep me"));
        const QString link = _root + QLatin1Char('/') + docsCopy;
        QVERIFY(QFile::link(outside, link));

        ConflictSolver solver;
        solver.setLocalVersionFilename(link);
        ModalButtonPress press(QDialogButtonBox::Yes);
        QVERIFY(solver.exec(ConflictSolver::KeepRemoteVersion));
        // The link leads to a folder, but the question says "file": it describes the entry that
        // will be deleted, not what it points to.
        QCOMPARE(press.text, "Do you want to delete the file <i>" + docsCopy + "</i> permanently?");
        // exists() follows links and is also false for one whose target is gone. The isSymLink()
        // check rules out that the link is still there while its target was deleted.
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
        QCOMPARE(TestUtils::readFile(outside + QStringLiteral("/precious.txt")), "keep me");
        QVERIFY(QDir(outside).removeRecursively());
    }

    // The tag is dropped and "_1" goes in front of the extension, if the name has one. Only the
    // last part of the path is examined.
    void testNumberedNames_data()
    {
        QTest::addColumn<QString>("conflictCopy");
        QTest::addColumn<QString>("kept");

        QTest::newRow("extension") << reportCopy << "report_1.pdf";
        QTest::newRow("no extension") << "README (conflicted copy 2024-05-01 101010)"
                                      << "README_1";
        // The dot in "v1.2" must not be taken for the start of an extension, which would put the
        // number into the folder's name.
        QTest::newRow("dot in a folder name") << "v1.2/README (conflicted copy 2024-05-01 101010)"
                                              << "v1.2/README_1";
        // A dot at the very start makes a hidden name, not an extension, so the number goes to the
        // end: ".env_1" and not "_1.env".
        QTest::newRow("leading dot") << ".env (conflicted copy 2024-05-01 101010)"
                                     << ".env_1";
        // Only the last dot begins the extension: the number lands after "archive.tar" and before
        // ".gz".
        QTest::newRow("two dots") << "archive.tar (conflicted copy 2024-05-01 101010).gz"
                                  << "archive.tar_1.gz";
        // This form of the tag is joined by underscores instead of standing in brackets, and must
        // disappear just as completely.
        QTest::newRow("older tag") << "notes_conflict-20240501-101010.txt"
                                   << "notes_1.txt";
        QTest::newRow("user in the tag") << "plan (conflicted copy bob 2024-05-01 101010).odt"
                                         << "plan_1.odt";
    }

    void testNumberedNames()
    {
        QFETCH(QString, conflictCopy);
        QFETCH(QString, kept);

        QVERIFY(TestUtils::writeFile(_root + QLatin1Char('/') + conflictCopy, "local"));
        ConflictSolver solver;
        // No remote path is set, because the new name is derived from the local one alone.
        solver.setLocalVersionFilename(_root + QLatin1Char('/') + conflictCopy);
        QVERIFY(solver.exec(ConflictSolver::KeepBothVersions));
        QCOMPARE(TestUtils::readFile(_root + QLatin1Char('/') + kept), QByteArray("local"));
        QVERIFY(!QFileInfo::exists(_root + QLatin1Char('/') + conflictCopy));
    }

    // Every value that names no solution keeps both versions.
    void testUnknownSolutionKeepsBoth()
    {
        const auto [local, remote] = makeFixture(QStringLiteral("both"));
        ConflictSolver solver;
        solver.setLocalVersionFilename(local);
        solver.setRemoteVersionFilename(remote);
        // The value 7 lies outside the enumerators, so the cast stands for a caller passing a
        // number that means nothing to the solver.
        QVERIFY(solver.exec(static_cast<ConflictSolver::Solution>(7)));
        // The extra parentheses are required: the preprocessor does not treat braces as grouping,
        // so the comma in the list would split the macro's arguments.
        QCOMPARE(snapshot(_root), (QStringList{"report.pdf=server", "report_1.pdf=local"}));
    }

    // Keeping the local version needs both paths, the other two solutions only the local one.
    // Keeping the server version without a remote path is therefore no row here; it works, as the
    // test with the link shows.
    void testEmptyPaths_data()
    {
        QTest::addColumn<ConflictSolver::Solution>("solution");
        QTest::addColumn<bool>("setLocal");
        QTest::addColumn<bool>("setRemote");

        QTest::newRow("keep local without remote")
            << ConflictSolver::KeepLocalVersion << true << false;
        QTest::newRow("keep local without local")
            << ConflictSolver::KeepLocalVersion << false << true;
        QTest::newRow("keep server without local")
            << ConflictSolver::KeepRemoteVersion << false << true;
        QTest::newRow("keep both without local")
            << ConflictSolver::KeepBothVersions << false << true;
    }

    void testEmptyPaths()
    {
        QFETCH(ConflictSolver::Solution, solution);
        QFETCH(bool, setLocal);
        QFETCH(bool, setRemote);

        // Both files exist, so a refusal can only come from the path that was not set.
        const auto [local, remote] = makeFixture(QStringLiteral("both"));
        const QStringList before = snapshot(_root);
        ConflictSolver solver;
        if (setLocal)
            solver.setLocalVersionFilename(local);
        if (setRemote)
            solver.setRemoteVersionFilename(remote);
        // Yes is prepared so that a deletion started by mistake would be carried through and
        // change the snapshot.
        ModalButtonPress press(QDialogButtonBox::Yes);
        QVERIFY(!solver.exec(solution));
        QCOMPARE(press.answered, 0);
        QCOMPARE(snapshot(_root), before);
    }

    void testPathsAndSignals()
    {
        ConflictSolver solver;
        QVERIFY(solver.localVersionFilename().isEmpty());
        QVERIFY(solver.remoteVersionFilename().isEmpty());
        QSignalSpy localSpy(&solver, &ConflictSolver::localVersionFilenameChanged);
        QSignalSpy remoteSpy(&solver, &ConflictSolver::remoteVersionFilenameChanged);

        solver.setLocalVersionFilename(QStringLiteral("/a"));
        // Setting the same value again must not emit the signal, so the count stays at 1 after two
        // calls.
        solver.setLocalVersionFilename(QStringLiteral("/a"));
        QCOMPARE(localSpy.count(), 1);
        QCOMPARE(remoteSpy.count(), 0);
        // setProperty() returns true only for a property declared in the class; for an unknown
        // name it would create a dynamic one and return false.
        QVERIFY(solver.setProperty("remoteVersionFilename", QStringLiteral("/b")));
        QCOMPARE(remoteSpy.count(), 1);
        QCOMPARE(solver.property("localVersionFilename").toString(), QStringLiteral("/a"));
        QCOMPARE(solver.remoteVersionFilename(), QStringLiteral("/b"));

        const QMetaEnum solutions = QMetaEnum::fromType<ConflictSolver::Solution>();
        QCOMPARE(solutions.valueToKey(ConflictSolver::KeepLocalVersion), "KeepLocalVersion");
        // Pins the number as well as the name, so reordering the enumerators breaks this check.
        QCOMPARE(solutions.valueToKey(2), "KeepBothVersions");
    }

    // Boxes belong to the widget the solver was given, and stand alone without one.
    void testBoxParent()
    {
        // One fixture serves both halves, since answering No leaves the files as they are.
        const auto [local, remote] = makeFixture(QStringLiteral("both"));
        {
            // The block ends the first solver and its button press before the second pair is
            // created, so each count starts from zero.
            ConflictSolver solver;
            solver.setLocalVersionFilename(local);
            ModalButtonPress press(QDialogButtonBox::No);
            QVERIFY(!solver.exec(ConflictSolver::KeepRemoteVersion));
            QCOMPARE(press.answered, 1);
            QVERIFY(!press.hadParent);
        }
        QWidget window;
        // The window owns the solver and deletes it as its child, so there is no delete here.
        auto *solver = new ConflictSolver(&window);
        QCOMPARE(solver->parent(), &window);
        solver->setLocalVersionFilename(local);
        ModalButtonPress press(QDialogButtonBox::No);
        QVERIFY(!solver->exec(ConflictSolver::KeepRemoteVersion));
        QCOMPARE(press.answered, 1);
        QVERIFY(press.hadParent);
    }

    // Each call works on the disk as it is then: after a failed move the user may choose again.
    void testExecAgainAfterFailure()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes where the folder forbids it");
        const auto [local, remote] = makeFixture(QStringLiteral("read-only folder"));
        ConflictSolver solver;
        solver.setLocalVersionFilename(local);
        solver.setRemoteVersionFilename(remote);
        {
            // The block ends this button press before the second attempt, which is expected to
            // succeed without a box.
            ModalButtonPress press(QDialogButtonBox::Ok);
            QVERIFY(!solver.exec(ConflictSolver::KeepLocalVersion));
            QVERIFY(press.text.startsWith(QStringLiteral("Moving file failed:\n\n")));
            // The reason after the blank line comes from the system and varies, so the test asks
            // only that there is one.
            QVERIFY(press.text.size() > QStringLiteral("Moving file failed:\n\n").size());
        }
        setWritable(_root + QStringLiteral("/in"), true);
        // The same solver is used with its paths still set: a failure neither clears them nor
        // blocks another attempt.
        QVERIFY(solver.exec(ConflictSolver::KeepLocalVersion));
        QCOMPARE(snapshot(_root), (QStringList{"in/", "in/report.pdf=local"}));
    }
};

// The boxes and the QWidget need a QApplication, which this macro creates when Qt Widgets is in
// use. The moc file is included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestConflictSolver)
#include "testconflictsolver.moc"
