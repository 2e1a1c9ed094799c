// The local jobs on real folders: creating, removing and renaming files and folders, with the
// journal kept in step.

#include "propagatorfixture.h"
#include "testutils.h"

#include "base/filesystem.h"
#include "conflictrecord.h"
#include "excludedfiles.h"
#include "propagation/propagatelocaljobs.h"
#include "utility.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace ZAV;

namespace {

bool isReadOnlyFolder(const QString &path)
{
    // The path goes through QFile::encodeName, so that the bytes asked about are the ones Qt uses
    // on disk.
    return FileSystem::isFolderReadOnly(
        std::filesystem::path(QFile::encodeName(path).toStdString()));
}

void makeWritable(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// Makes every folder below root writable again, so that the temporary folder can go.
void makeTreeWritable(const QString &root)
{
    // Hidden folders are included, and links to folders are not followed, so nothing outside root
    // is changed. The walk needs to read and enter a folder, which a read-only one still allows.
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    makeWritable(root);
    while (it.hasNext())
        makeWritable(it.next());
}

// True only when the lookup worked and found something. A lookup that finds nothing also returns
// true but leaves the record invalid, so both parts are needed. False can therefore mean a failed
// lookup as well as a missing record.
bool hasRecord(SyncJournalDb *journal, const QString &path)
{
    SyncJournalFileRecord record;
    return journal->getFileRecord(path, &record) && record.isValid();
}

} // namespace

class TestLocalJobs : public QObject
{
    Q_OBJECT

private:
    // Runs one job outside a tree, as its folder would; it finishes within start.
    template<typename Job>
    static SyncFileItem::Status runJob(PropagatorFixture &f, const SyncFileItemPtr &item,
                                       const std::function<void(Job *)> &setUp = {})
    {
        // The setUp function runs between construction and start, which is the place for setters
        // such as setFileInTheWay.
        auto *job = new Job(f.propagator.get(), item);
        if (setUp)
            setUp(job);
        // Has to exist before the job is scheduled, because the signal comes from inside that
        // call.
        QSignalSpy finished(job, &PropagatorJob::finished);
        job->scheduleSelfOrChild();
        // No test expects NoStatus, so a job that has not finished by now makes the caller's
        // comparison fail instead of crashing on an empty spy.
        if (finished.isEmpty())
            return SyncFileItem::NoStatus;
        return finished.first().first().value<SyncFileItem::Status>();
    }

private slots:
    void testMkdir_data()
    {
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << "WDNVCK" << false;
        QTest::newRow("may add folders") << "WDNVK" << false;
        // Leaving out C alone still gives a writable folder; without both C and K it becomes
        // read-only. The row below shows that an empty permission string does not lock the folder.
        QTest::newRow("read-only share") << "WDNV" << true;
        QTest::newRow("unknown permissions") << "" << false;
    }

    void testMkdir()
    {
        QFETCH(QString, permissions);
        QFETCH(bool, readOnly);
        PropagatorFixture f;
        // Only the last level is the job's to make; testMkdirWhoseParentIsGone covers a missing
        // parent.
        QVERIFY(QDir().mkpath(f.localPath("a/b")));
        auto item = makeDirItem("a/b/new", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        item->_remotePerm = RemotePermissions::fromDbValue(permissions.toUtf8());
        // Connected before the run, to see that the job announces its own change on disk.
        QSignalSpy touched(f.propagator.get(), &TesselPropagator::touchedFile);

        QCOMPARE(runJob<PropagateLocalMkdir>(f, item), SyncFileItem::Success);
        QVERIFY(QFileInfo(f.localPath("a/b/new")).isDir());
        QCOMPARE(isReadOnlyFolder(f.localPath("a/b/new")), readOnly);
        QVERIFY(!touched.isEmpty());

        // The real ETag follows once the contents are in.
        SyncJournalFileRecord record;
        // The record is written along with the folder, under the item's path and file id, so later
        // lookups find it before any content arrives.
        QVERIFY(f.journal->getFileRecord(QStringLiteral("a/b/new"), &record));
        QCOMPARE(record._etag, QByteArray("_invalid_"));
        QCOMPARE(record._fileId, item->_fileId);
        // Needed for the read-only row, so that the temporary folder can be removed; for the
        // others it changes nothing that matters.
        makeWritable(f.localPath("a/b/new"));
    }

    // The folders above a new one were made or found by the run: one gone now was moved or
    // renamed away by the user since discovery and is not made again beside the moved one.
    void testMkdirWhoseParentIsGone()
    {
        PropagatorFixture f;
        // "a" is there but "a/b" is not, so the folder to be made has no parent.
        QVERIFY(QDir().mkpath(f.localPath("a")));
        auto item = makeDirItem("a/b/new", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        QCOMPARE(runJob<PropagateLocalMkdir>(f, item), SyncFileItem::SoftError);
        QVERIFY(!QFileInfo::exists(f.localPath("a/b")));
        // The job does not repair the tree itself. It ends with a soft error and asks for another
        // run, whose discovery sees where things are now.
        QVERIFY(f.propagator->_anotherSyncNeeded);
        SyncJournalFileRecord record;
        // The lookup itself must work; it is the invalid record that shows nothing was written for
        // the folder.
        QVERIFY(f.journal->getFileRecord(QStringLiteral("a/b/new"), &record));
        QVERIFY(!record.isValid());
    }

    void testMkdirInReadOnlyParent()
    {
        PropagatorFixture f;
        QVERIFY(QDir().mkpath(f.localPath("locked")));
        QVERIFY(FileSystem::setFolderPermissions(f.localPath("locked"),
                                                 FileSystem::FolderPermissions::ReadOnly));
        auto item = makeDirItem("locked/new", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        QCOMPARE(runJob<PropagateLocalMkdir>(f, item), SyncFileItem::Success);
        QVERIFY(QFileInfo(f.localPath("locked/new")).isDir());
        // Making an entry needs write permission on the parent, so the job has to open it for a
        // moment. This checks that it was locked again afterwards.
        QVERIFY(isReadOnlyFolder(f.localPath("locked")));
        makeWritable(f.localPath("locked"));
    }

    void testMkdirWhereAFileIs_data()
    {
        QTest::addColumn<int>("instruction");
        QTest::addColumn<bool>("fileInTheWay");
        QTest::addColumn<bool>("changedSinceSync");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fileKept");

        // The server turned the file into a folder and the local file is unchanged: it is removed,
        // its content is found nowhere, and the folder takes its name.
        QTest::newRow("type change") << int(TARVO_INSTRUCTION_TYPE_CHANGE) << true << false
                                     << int(SyncFileItem::Success) << false;
        // The same change on the server, but the file no longer matches its record. The job leaves
        // it in place and ends with a soft error.
        QTest::newRow("type change, the file written since the last sync")
            << int(TARVO_INSTRUCTION_TYPE_CHANGE) << true << true << int(SyncFileItem::SoftError)
            << true;
        // In a conflict the folder gets the name and the file lives on under another one.
        QTest::newRow("conflict") << int(TARVO_INSTRUCTION_CONFLICT) << false << false
                                  << int(SyncFileItem::Conflict) << true;
        // With a plain new folder the job has no leave to move or remove the file, so it fails and
        // the file stays where it is.
        QTest::newRow("new") << int(TARVO_INSTRUCTION_NEW) << false << false
                             << int(SyncFileItem::NormalError) << true;
    }

    void testMkdirWhereAFileIs()
    {
        QFETCH(int, instruction);
        QFETCH(bool, fileInTheWay);
        QFETCH(bool, changedSinceSync);
        QFETCH(int, status);
        QFETCH(bool, fileKept);

        PropagatorFixture f;
        // The two texts have 15 and 12 characters, so a later write changes the size and shows
        // even when both writes fall into the same second.
        QVERIFY(TestUtils::writeFile(f.localPath("thing"),
                                     changedSinceSync ? "before the edit" : "file content"));
        // Taken between the two writes: in the edited row the journal describes the old content,
        // in the others the current one.
        f.recordAsSynced(QStringLiteral("thing"));
        if (changedSinceSync)
            QVERIFY(TestUtils::writeFile(f.localPath("thing"), "file content"));
        auto item
            = makeDirItem("thing", static_cast<SyncInstructions>(instruction), SyncFileItem::Down);
        const auto result
            = runJob<PropagateLocalMkdir>(f, item, [fileInTheWay](PropagateLocalMkdir *job) {
                  job->setFileInTheWay(fileInTheWay);
              });
        QCOMPARE(result, static_cast<SyncFileItem::Status>(status));

        // Kept means: as the folder's content is unknown, the file is somewhere.
        bool fileFound = false;
        // Searches the whole folder by content, because the conflict row moves the file to a name
        // the test does not fix.
        QDirIterator it(f.localPath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (TestUtils::readFile(it.next()) == "file content")
                fileFound = true;
        }
        QCOMPARE(fileFound, fileKept);
        // A soft error leaves the file under its name, success and conflict leave a folder there,
        // and the normal error is checked by its message.
        if (result == SyncFileItem::SoftError)
            QVERIFY(QFileInfo(f.localPath("thing")).isFile());
        else if (result != SyncFileItem::NormalError)
            QVERIFY(QFileInfo(f.localPath("thing")).isDir());
        else
            QCOMPARE(item->_errorString, "Could not create folder " + f.localPath("thing"));
    }

    void testMkdirCaseClash()
    {
        PropagatorFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        QVERIFY(QDir().mkpath(f.localPath("Folder")));
        auto item = makeDirItem("folder", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        QCOMPARE(runJob<PropagateLocalMkdir>(f, item), SyncFileItem::FileNameClash);
        // Passes only if the disk itself tells the two spellings apart; on one that does not, this
        // lookup would find "Folder".
        QVERIFY(!QFileInfo::exists(f.localPath("folder")));
    }

    void testRemoveFile()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("dir/file"), "x"));
        QVERIFY(f.journal->setFileRecord(makeRecord("dir/file")));
        // Its name begins with "dir/file" without lying below it. A removal that matched records
        // by bare prefix would take it too.
        QVERIFY(f.journal->setFileRecord(makeRecord("dir/file2")));
        f.recordAsSynced("dir/file");

        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeItem("dir/file", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::Success);
        QVERIFY(!QFileInfo::exists(f.localPath("dir/file")));
        QVERIFY(!hasRecord(f.journal.get(), "dir/file"));
        QVERIFY(hasRecord(f.journal.get(), "dir/file2"));

        // Already gone: still a success, and the record goes.
        QVERIFY(f.journal->setFileRecord(makeRecord("gone")));
        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeItem("gone", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::Success);
        QVERIFY(!hasRecord(f.journal.get(), "gone"));
    }

    // As the unprivileged user: read-only folders and files inside the tree are removed all
    // the same, and so is a read-only file in a read-only folder.
    void testRemoveReadOnlyTree()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("tree/a.txt"), "a"));
        QVERIFY(TestUtils::writeFile(f.localPath("tree/sub/b.txt"), "b"));
        QVERIFY(TestUtils::writeFile(f.localPath("ro/c.txt"), "c"));
        // The attributes are set after all files are written and before the folders are locked.
        FileSystem::setFileReadOnly(f.localPath("tree/sub/b.txt"), true);
        FileSystem::setFileReadOnly(f.localPath("ro/c.txt"), true);
        // Removing an entry needs write permission on the folder that holds it. "tree/sub" has to
        // be opened before b.txt can go, and "tree" before "sub" can.
        for (const auto *folder : {"tree/sub", "tree", "ro"}) {
            QVERIFY(FileSystem::setFolderPermissions(f.localPath(folder),
                                                     FileSystem::FolderPermissions::ReadOnly));
        }
        for (const auto *path : {"tree", "tree/a.txt", "tree/sub", "tree/sub/b.txt"})
            QVERIFY(f.journal->setFileRecord(makeRecord(path)));
        // Comes after the writes and the permission changes, so that the journal describes the
        // entries as the job will find them.
        f.recordAsSynced("tree");
        f.recordAsSynced("ro/c.txt");

        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeDirItem("tree", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::Success);
        QVERIFY(!QFileInfo::exists(f.localPath("tree")));
        QVERIFY(!hasRecord(f.journal.get(), "tree"));
        // Removing the folder takes the records of everything below it, not just its own.
        QVERIFY(!hasRecord(f.journal.get(), "tree/sub/b.txt"));

        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeItem("ro/c.txt", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::Success);
        QVERIFY(!QFileInfo::exists(f.localPath("ro/c.txt")));
        // The folder keeps its read-only state.
        QVERIFY(isReadOnlyFolder(f.localPath("ro")));
        makeWritable(f.localPath("ro"));
    }

    // One folder cannot even be listed: what could go is gone, and forgotten by the journal;
    // what is left keeps its records.
    void testRemoveTreeFailsHalfWay()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root can list and remove any folder");
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("tree/a.txt"), "a"));
        QVERIFY(TestUtils::writeFile(f.localPath("tree/sub/b.txt"), "b"));
        // Starts with "tree/sub" but is a neighbour of that folder, not part of it. Its record has
        // to go because the file itself is removed.
        QVERIFY(TestUtils::writeFile(f.localPath("tree/subx.txt"), "x"));
        QVERIFY(TestUtils::writeFile(f.localPath("tree/sealed/c.txt"), "c"));
        for (const auto *path : {"tree", "tree/a.txt", "tree/sub", "tree/sub/b.txt",
                                 "tree/subx.txt", "tree/sealed", "tree/sealed/c.txt"}) {
            QVERIFY(f.journal->setFileRecord(makeRecord(path)));
        }
        // Recorded while every folder can still be read. The next line takes all permissions from
        // "tree/sealed", so its content can be neither listed nor removed.
        f.recordAsSynced("tree");
        ::chmod(QFile::encodeName(f.localPath("tree/sealed")).constData(), 0);

        // A folder that cannot be removed is a normal error, not the soft error used for something
        // that changed since discovery.
        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeDirItem("tree", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::NormalError);
        ::chmod(QFile::encodeName(f.localPath("tree/sealed")).constData(), 0755);

        // The permissions were given back just before, because even asking whether
        // "tree/sealed/c.txt" exists needs access to its folder.
        QVERIFY(!QFileInfo::exists(f.localPath("tree/a.txt")));
        QVERIFY(!QFileInfo::exists(f.localPath("tree/sub")));
        QVERIFY(QFileInfo::exists(f.localPath("tree/sealed/c.txt")));
        // Of the seven records these four go with what was removed, "tree/sub" together with the
        // file in it.
        for (const auto *path : {"tree/a.txt", "tree/sub", "tree/sub/b.txt", "tree/subx.txt"})
            QVERIFY2(!hasRecord(f.journal.get(), path), path);
        // The sealed file is still there, so the folders above it are too, and all three keep
        // their records. Forgetting them would make them look like new local entries to the next
        // run.
        for (const auto *path : {"tree", "tree/sealed", "tree/sealed/c.txt"})
            QVERIFY2(hasRecord(f.journal.get(), path), path);
        // The failure is reported for the item the job was given.
        QVERIFY(f.completedStatus.contains("tree"));
    }

    void testRemoveToTrash()
    {
        // The trash of the home folder takes what lies on its volume.
        const QString home = QDir::homePath();
        PropagatorFixture f(home);
        QVERIFY(f.dir.isValid());
        // Set on the propagator before the job is made, so that the removal turns into a move to
        // the trash.
        SyncOptions options;
        options._moveFilesToTrash = true;
        f.propagator->setSyncOptions(options);
        QVERIFY(TestUtils::writeFile(f.localPath("to-trash.txt"), "keep me"));
        f.recordAsSynced("to-trash.txt");
        // The trash is made inside the data folder, which a fresh home may lack.
        const QString dataHome
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QDir().mkpath(dataHome));

        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeItem("to-trash.txt", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::Success);
        QVERIFY(!QFileInfo::exists(f.localPath("to-trash.txt")));

        bool inTrash = false;
        // Searched by prefix, since the trash may have to change a name that is already taken; the
        // content tells which file is ours.
        QDirIterator it(dataHome + "/Trash/files", {"to-trash*"}, QDir::Files);
        while (it.hasNext()) {
            const QString trashed = it.next();
            if (TestUtils::readFile(trashed) == "keep me") {
                inTrash = true;
                // A copy left behind would let a later run of this test pass without anything
                // reaching the trash.
                QFile::remove(trashed);
            }
        }
        QVERIFY(inTrash);
    }

    // What discovery did not see stays: the next run finds it changed on this side of a
    // deletion on the server, and keeps it.
    void testRemoveKeepsWhatChangedSinceDiscovery_data()
    {
        QTest::addColumn<QString>("removed"); // item path, a folder when it ends in '/'
        QTest::addColumn<QString>("change"); // what happens after discovery
        QTest::addColumn<bool>("kept");

        // An empty change matches none of the verbs in the test, so the disk stays as recorded.
        // Otherwise the column holds a verb, a space and a path.
        QTest::newRow("file unchanged") << "a.txt"
                                        << "" << false;
        QTest::newRow("file rewritten") << "a.txt"
                                        << "rewrite a.txt" << true;
        // The name still exists but is no longer a file, so a check for existence alone would not
        // notice the change.
        QTest::newRow("file replaced by a folder") << "a.txt"
                                                   << "folder a.txt" << true;
        // Discovery removes it when its clash is over; it has no record.
        QTest::newRow("copy of a case clash") << "b (case clash from B).txt"
                                              << "create b (case clash from B).txt" << false;
        QTest::newRow("folder unchanged") << "tree/"
                                          << "" << false;
        QTest::newRow("file in the folder rewritten") << "tree/"
                                                      << "rewrite tree/sub/b.txt" << true;
        // A file without a record is something discovery never saw. It saves itself and the whole
        // folder around it.
        QTest::newRow("new file in the folder") << "tree/"
                                                << "create tree/sub/new.txt" << true;
        // ".b.txt.~1f2e" matches the pattern "].*.~*" set up in the test. Such leftovers do not
        // hold the folder back.
        QTest::newRow("partial download in the folder") << "tree/"
                                                        << "create tree/sub/.b.txt.~1f2e" << false;
        // ".#b.txt.~1f2e" matches both ".#*" and "].*.~*". The first alone would keep the file, so
        // this row shows that the second still counts.
        QTest::newRow("partial download of a name another rule takes")
            << "tree/"
            << "create tree/sub/.#b.txt.~1f2e" << false;
        // None of the patterns added by the test matches this name, yet it does not hold the
        // folder either.
        QTest::newRow("system file in the folder") << "tree/"
                                                   << "create tree/sub/desktop.ini" << false;
        // Kept out of every run, and a folder that holds them is kept: they are the user's.
        QTest::newRow("conflict copy kept here moved into the folder")
            << "tree/"
            << "create tree/sub/b (conflicted copy 2024-01-02 010049).txt" << true;
        QTest::newRow("file of a name the user ignores in the folder")
            << "tree/"
            << "create tree/sub/notes.txt~" << true;
        // Its twins went with the folder on the server: discovery removes it.
        QTest::newRow("copy of a case clash in the folder")
            << "tree/"
            << "clash tree/sub/b (case clash from B).txt" << false;
        // The same name as in the row above but with the verb "create", which writes no conflict
        // record. The name alone does not make it a copy the client may remove.
        QTest::newRow("copy of a case clash moved into the folder")
            << "tree/"
            << "create tree/sub/b (case clash from B).txt" << true;
        QTest::newRow("folder replaced by a file") << "tree/"
                                                   << "file tree" << true;
    }

    void testRemoveKeepsWhatChangedSinceDiscovery()
    {
        QFETCH(QString, removed);
        QFETCH(QString, change);
        QFETCH(bool, kept);

        PropagatorFixture f;
        ExcludedFiles excludes(f.localPath());
        // Of the three patterns only this one starts with "]", and only files matching it may go
        // along with their folder; compare the rows for ".b.txt.~1f2e" and "notes.txt~".
        excludes.addManualExclude(QStringLiteral("].*.~*"));
        excludes.addManualExclude(QStringLiteral(".#*"));
        excludes.addManualExclude(QStringLiteral("*~"));
        // Takes conflict copies out of syncing, which sets up the row where such a copy keeps its
        // folder.
        excludes.setExcludeConflictFiles(true);
        f.propagator->setExcludedFiles(&excludes);
        QVERIFY(TestUtils::writeFile(f.localPath("a.txt"), "a"));
        QVERIFY(TestUtils::writeFile(f.localPath("tree/sub/b.txt"), "b"));
        // The journal is filled before the change below is made, so that change is what happened
        // after discovery.
        f.recordAsSynced("a.txt");
        f.recordAsSynced("tree");

        // The slash at the end only marks a folder in the table; items and records use the path
        // without it.
        const QString path = removed.endsWith('/') ? removed.chopped(1) : removed;
        const QString verb = change.section(' ', 0, 0);
        // Takes everything after the first space, so a path may contain spaces: "create b (case
        // clash from B).txt" gives "b (case clash from B).txt".
        const QString target = f.localPath(change.section(' ', 1));
        if (verb == "rewrite") {
            QVERIFY(TestUtils::writeFile(target, "changed after discovery"));
        } else if (verb == "create" || verb == "clash") {
            QVERIFY(TestUtils::writeFile(target, "new"));
            if (verb == "clash") {
                // This record is what tells "clash" from "create": it makes the copy known to the
                // journal.
                ConflictRecord record;
                record._path = change.section(' ', 1).toUtf8();
                record._initialBasePath = "tree/sub/B.txt";
                f.journal->setCaseConflictRecord(record);
            }
        } else if (verb == "folder") {
            // The file has to go first, as a folder cannot be made under a name that is taken. The
            // branch below does the same the other way round.
            QVERIFY(QFile::remove(target));
            QVERIFY(QDir().mkpath(target));
        } else if (verb == "file") {
            QVERIFY(QDir(target).removeRecursively());
            QVERIFY(TestUtils::writeFile(target, "a file now"));
        }

        const auto item = removed.endsWith('/')
            ? makeDirItem(path, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)
            : makeItem(path, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down);
        const auto status = runJob<PropagateLocalRemove>(f, item);
        // One flag decides everything: what is kept stays on disk, keeps its record, ends with a
        // soft error and asks for another run; what is not kept is gone from both places with
        // success.
        QCOMPARE(status, kept ? SyncFileItem::SoftError : SyncFileItem::Success);
        QCOMPARE(QFileInfo::exists(f.localPath(path)), kept);
        // The case-clash copy never had a record, so for that row this holds from the start.
        QCOMPARE(hasRecord(f.journal.get(), path), kept);
        QCOMPARE(f.propagator->_anotherSyncNeeded, kept);
        if (kept)
            QVERIFY2(item->_errorString.endsWith("has changed since discovery"),
                     qPrintable(item->_errorString));
    }

    void testRemoveCaseClash()
    {
        PropagatorFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        QVERIFY(TestUtils::writeFile(f.localPath("File.txt"), "x"));
        // The item names "file.txt" but the disk has "File.txt". Removing what a case-blind lookup
        // finds would delete a different file.
        QCOMPARE(runJob<PropagateLocalRemove>(
                     f, makeItem("file.txt", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)),
                 SyncFileItem::FileNameClash);
        QVERIFY(QFileInfo::exists(f.localPath("File.txt")));
    }

    void testRenameFile()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("old.txt"), "content"));
        // The rename does not have to make the target's folder; it is there beforehand.
        QVERIFY(QDir().mkpath(f.localPath("target")));
        QVERIFY(f.journal->setFileRecord(makeRecord("old.txt")));

        auto item = makeItem("old.txt", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        item->_renameTarget = "target/new.txt";
        // With no checksum on the item, the one in the new record can only come from the old
        // record.
        item->_checksumHeader.clear();
        QCOMPARE(runJob<PropagateLocalRename>(f, item), SyncFileItem::Success);

        QVERIFY(!QFileInfo::exists(f.localPath("old.txt")));
        QCOMPARE(TestUtils::readFile(f.localPath("target/new.txt")), QByteArray("content"));
        QVERIFY(!hasRecord(f.journal.get(), "old.txt"));
        SyncJournalFileRecord record;
        QVERIFY(f.journal->getFileRecord(QStringLiteral("target/new.txt"), &record));
        // The content is the same: the old checksum still holds.
        QCOMPARE(record._checksumHeader, QByteArray("SHA1:abc"));
    }

    void testRenameOntoExisting()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("a.txt"), "a"));
        QVERIFY(TestUtils::writeFile(f.localPath("b.txt"), "b"));
        QVERIFY(f.journal->setFileRecord(makeRecord("a.txt")));

        auto item = makeItem("a.txt", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        item->_renameTarget = "b.txt";
        // The target is already there and is not overwritten. Both files keep their content and
        // the record stays under the old name, so disk and journal still agree.
        QCOMPARE(runJob<PropagateLocalRename>(f, item), SyncFileItem::NormalError);
        QVERIFY(!item->_errorString.isEmpty());
        QCOMPARE(TestUtils::readFile(f.localPath("a.txt")), QByteArray("a"));
        QCOMPARE(TestUtils::readFile(f.localPath("b.txt")), QByteArray("b"));
        QVERIFY(hasRecord(f.journal.get(), "a.txt"));
    }

    void testRenameBetweenReadOnlyFolders()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("from/file"), "x"));
        QVERIFY(QDir().mkpath(f.localPath("to")));
        // A move takes an entry out of one folder and puts it into another, so it needs write
        // permission on both. The job has to open both and lock both again.
        for (const auto *folder : {"from", "to"}) {
            QVERIFY(FileSystem::setFolderPermissions(f.localPath(folder),
                                                     FileSystem::FolderPermissions::ReadOnly));
        }
        auto item = makeItem("from/file", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        item->_renameTarget = "to/file";
        QCOMPARE(runJob<PropagateLocalRename>(f, item), SyncFileItem::Success);
        QVERIFY(QFileInfo::exists(f.localPath("to/file")));
        QVERIFY(isReadOnlyFolder(f.localPath("from")));
        QVERIFY(isReadOnlyFolder(f.localPath("to")));
        makeTreeWritable(f.localPath());
    }

    // The records below move to the new prefix, later jobs find the moved entries, and the
    // selective-sync entries follow.
    void testRenameFolder()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("a/x/file"), "x"));
        // "ab" begins with "a" but does not lie below it. It shows that records are matched by
        // whole path parts and not by their first letters.
        for (const auto *path : {"a", "a/x", "a/x/file", "ab", "ab/file"})
            QVERIFY(f.journal->setFileRecord(makeRecord(path)));
        QVERIFY(f.journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                {"a/", "a/x/", "ab/"}));

        auto folder = makeDirItem("a", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        folder->_renameTarget = "c";
        QCOMPARE(runJob<PropagateLocalRename>(f, folder), SyncFileItem::Success);

        QVERIFY(QFileInfo::exists(f.localPath("c/x/file")));
        QVERIFY(hasRecord(f.journal.get(), "c/x"));
        QVERIFY(hasRecord(f.journal.get(), "c/x/file"));
        QVERIFY(!hasRecord(f.journal.get(), "a/x/file"));
        QVERIFY(!hasRecord(f.journal.get(), "a"));
        QVERIFY(hasRecord(f.journal.get(), "ab/file"));
        // Maps the old folder name to the new one, for jobs whose items still use the old path.
        QCOMPARE(f.propagator->_renamedDirectories.value("a"), QString("c"));
        bool ok = false;
        QStringList blockList
            = f.journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        QVERIFY(ok);
        // Sorted because the order of the stored list is not promised. "a/" became "c/" and "a/x/"
        // became "c/x/", while "ab/" is untouched.
        blockList.sort();
        QCOMPARE(blockList, (QStringList{"ab/", "c/", "c/x/"}));

        // An entry of the renamed folder: only its record moves, nothing on disk.
        auto child = makeItem("c/x/file", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        // The old path is given here while the item's path and its target are the same, so the job
        // can tell that the folder's rename has already moved the file.
        child->_originalFile = "a/x/file";
        child->_renameTarget = "c/x/file";
        // The folder's rename took this record along, so it is put back to give the child
        // something to move. There is no file at this path any more, and an attempt to move one
        // would fail.
        QVERIFY(f.journal->setFileRecord(makeRecord("a/x/file")));
        QCOMPARE(runJob<PropagateLocalRename>(f, child), SyncFileItem::Success);
        QVERIFY(!hasRecord(f.journal.get(), "a/x/file"));
        QVERIFY(hasRecord(f.journal.get(), "c/x/file"));
        QCOMPARE(TestUtils::readFile(f.localPath("c/x/file")), QByteArray("x"));
    }

    void testRenameCaseOnlyIsNoClash()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("a.txt"), "a"));
        auto item = makeItem("a.txt", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        item->_renameTarget = "A.txt";
        // The only name that differs from the target just in case is the source itself, and that
        // must not count as a clash.
        QCOMPARE(runJob<PropagateLocalRename>(f, item), SyncFileItem::Success);
        QVERIFY(QFileInfo::exists(f.localPath("A.txt")));
        QVERIFY(!QFileInfo::exists(f.localPath("a.txt")));
    }

    void testRenameOntoCaseClash_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }

    void testRenameOntoCaseClash()
    {
        QFETCH(bool, folder);
        PropagatorFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        // Differs from the rename target "target.txt" only in its first letter.
        QVERIFY(TestUtils::writeFile(f.localPath("Target.txt"), "there"));
        if (folder)
            QVERIFY(TestUtils::writeFile(f.localPath("source/inner"), "inner"));
        else
            QVERIFY(TestUtils::writeFile(f.localPath("source"), "moving"));

        auto item = folder ? makeDirItem("source", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down)
                           : makeItem("source", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        item->_renameTarget = "target.txt";
        QCOMPARE(runJob<PropagateLocalRename>(f, item), SyncFileItem::FileNameClash);
        QCOMPARE(TestUtils::readFile(f.localPath("Target.txt")), QByteArray("there"));
        QVERIFY(!QFileInfo::exists(f.localPath("target.txt")));
        // The two kinds end differently under the same status: a file is moved aside and recorded,
        // a folder stays where it was with its content.
        if (!folder) {
            // The moving file is kept as a case-clash copy.
            QVERIFY(!QFileInfo::exists(f.localPath("source")));
            QStringList copies;
            // The copy's exact name is not fixed here, so it is found by its pattern. The target
            // that was there before does not match and is not counted.
            for (const QString &name : QDir(f.localPath()).entryList(QDir::Files)) {
                if (Utility::isCaseClashConflictFile(name))
                    copies.append(name);
            }
            QCOMPARE(copies.size(), 1);
            QCOMPARE(TestUtils::readFile(f.localPath(copies.first())), QByteArray("moving"));
            // The journal has to know the copy by its new name;
            // testRemoveKeepsWhatChangedSinceDiscovery shows that a copy without such a record is
            // treated as the user's own file.
            QVERIFY(f.journal->caseConflictRecordByPath(copies.first()).isValid());
        } else {
            QVERIFY(QFileInfo::exists(f.localPath("source/inner")));
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalJobs)
#include "testlocaljobs.moc"
