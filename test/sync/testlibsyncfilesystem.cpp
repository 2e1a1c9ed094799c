/*
 * Checks the FileSystem helpers on real files: times, sizes, inodes, change detection, content
 * comparison, lock-file lookup, folder permissions and recursive removal. Reference values are set
 * and read with direct POSIX calls where possible, so a helper is not measured only against its
 * own counterpart. Most tests work in one temporary folder shared for the life of the test object
 * and keep apart by using their own file names. Checks that depend on access being denied are left
 * out for root, whom permission bits do not stop. Log messages are announced before the call that
 * should emit them, and a message that fails to come fails the test.
 */
#include "base/filesystem.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace ZAV;
using FileSystem::FileLockingInfo;
using FileSystem::FolderPermissions;

namespace {

// Describes the link itself when the path is a symbolic link. The structure starts zeroed, so a
// failed lstat gives zeros and not random values.
struct stat lstatOf(const QString &path)
{
    struct stat st
    { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Stamps access and modification time alike, in whole seconds, without going through
// FileSystem::setModTime, so the reading side can be tested on its own. AT_SYMLINK_NOFOLLOW makes
// it stamp a link and not its target.
bool setMtime(const QString &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Finds out by really creating a file and not by looking at mode bits, so the answer holds for the
// user running the test. The probe is removed again to leave the folder as it was.
bool canCreateFileIn(const QString &dir)
{
    QFile probe(dir + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

bool isReadOnlyFolder(const QString &path)
{
    // The path is passed on as the encoded bytes the file system uses, the same encoding as in the
    // POSIX calls above.
    return FileSystem::isFolderReadOnly(
        std::filesystem::path(QFile::encodeName(path).toStdString()));
}

} // namespace

// The temporary folder is created with the object and removed with it, so files stay in place from
// one test to the next.
class TestLibsyncFileSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    QString path(const QString &name) const { return _dir.filePath(name); }
    // Returns the full path, so a call can stand directly as an argument. Tests with data rows
    // call it with the same name for each row and count on the content being replaced.
    QString makeFile(const QString &name, const QByteArray &content = "data") const
    {
        const QString p = path(name);
        TestUtils::writeFile(p, content);
        return p;
    }

private slots:
    // Qt Test calls this before each test function and data row, so none runs without a usable
    // folder.
    void init() { QVERIFY(_dir.isValid()); }

    void testModTimeRoundTrip_data()
    {
        QTest::addColumn<qint64>("mtime");
        QTest::newRow("ordinary") << qint64(1700000000);
        // Larger than the signed 32-bit limit of 2147483647 but below 4294967296; the next row is
        // beyond the unsigned limit too. A time squeezed through 32 bits would come back changed.
        QTest::newRow("past 2038") << qint64(4102444800);
        QTest::newRow("past 32 unsigned bits") << qint64(5000000000);
        // One day before the epoch, so the sign has to survive. Zero has no row because
        // getModTime() treats it specially.
        QTest::newRow("before 1970") << qint64(-86400);
        QTest::newRow("one second") << qint64(1);
    }

    void testModTimeRoundTrip()
    {
        QFETCH(qint64, mtime);
        const QString file = makeFile(QStringLiteral("mtime.txt"));
        QVERIFY(FileSystem::setModTime(file, mtime));
        // Checked with lstat before the getter is used, so a mistake shared by setter and getter
        // cannot cancel out. The access time is expected to move along with the modification time.
        QCOMPARE(qint64(lstatOf(file).st_mtim.tv_sec), mtime);
        QCOMPARE(qint64(lstatOf(file).st_atim.tv_sec), mtime);
        QCOMPARE(FileSystem::getModTime(file), mtime);

        // Folders take the same round trip as files.
        const QString folder = path(QStringLiteral("mtimedir"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(FileSystem::setModTime(folder, mtime));
        QCOMPARE(FileSystem::getModTime(folder), mtime);
    }

    // A reported time of 0 is taken for "unknown" and asked of QFileInfo again.
    void testModTimeZeroFallsBack()
    {
        const QString file = makeFile(QStringLiteral("epoch.txt"));
        // The fallback arrives at 0 as well, so the result looks the same either way and only the
        // warning shows that the second lookup took place.
        QVERIFY(setMtime(file, 0));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Could not get modification time for .*epoch.txt"
                                                ".* with tarvo, using QFileInfo: 0"));
        QCOMPARE(FileSystem::getModTime(file), 0);
    }

    void testModTimeOfLinkIsTheLinksOwn()
    {
        const QString target = makeFile(QStringLiteral("target.txt"));
        QVERIFY(setMtime(target, 1600000000));
        const QString link = path(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(target, link));
        // Link and target carry different times, so following the link would return 1600000000
        // here.
        QVERIFY(setMtime(link, 1500000000));
        QCOMPARE(FileSystem::getModTime(link), 1500000000);
        QCOMPARE(FileSystem::getModTime(target), 1600000000);
    }

    void testSetModTimeFailure()
    {
        // The expected errno 2 is ENOENT, the error for a path that does not exist.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Error setting mtime for .*missing.txt.* failed: "
                                                "rc -1 , errno: 2"));
        QVERIFY(!FileSystem::setModTime(path(QStringLiteral("missing.txt")), 1700000000));
    }

    void testSize()
    {
        QCOMPARE(FileSystem::getSize(makeFile(QStringLiteral("five.bin"), "12345")), 5);
        QCOMPARE(FileSystem::getSize(makeFile(QStringLiteral("empty.bin"), "")), 0);
        // A missing file reports 0 just like an empty one, so the size alone does not tell them
        // apart.
        QCOMPARE(FileSystem::getSize(path(QStringLiteral("missing.bin"))), 0);

        // Beyond 4 GiB without writing the bytes: a sparse file.
        const QString big = makeFile(QStringLiteral("big.bin"), "");
        // Extends the empty file to 5368709120 bytes. Cut down to 32 bits that would read
        // 1073741824. The LL suffix is needed because the product does not fit an int.
        QVERIFY(::truncate(QFile::encodeName(big).constData(), 5LL * 1024 * 1024 * 1024) == 0);
        QCOMPARE(FileSystem::getSize(big), 5LL * 1024 * 1024 * 1024);
    }

    // A shortcut is measured as the file it is, never as what it points to.
    void testSizeOfShortcut()
    {
        QCOMPARE(FileSystem::getSize(makeFile(QStringLiteral("plain.lnk"), "shortcut")), 8);

        const QString target = makeFile(QStringLiteral("large.bin"), QByteArray(4096, 'x'));
        const QString shortcut = path(QStringLiteral("pointing.lnk"));
        // A symbolic link with a shortcut's extension. Its own size is the length of the path it
        // holds, far from the target's 4096 bytes, so a result of 4096 would mean the link was
        // followed.
        QVERIFY(QFile::link(target, shortcut));
        QCOMPARE(FileSystem::getSize(shortcut), qint64(lstatOf(shortcut).st_size));
        QVERIFY(FileSystem::getSize(shortcut) != 4096);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Could not get size for .*gone.lnk.* with tarvo"));
        QCOMPARE(FileSystem::getSize(path(QStringLiteral("gone.lnk"))), 0);
    }

    void testInode()
    {
        const QString file = makeFile(QStringLiteral("inode.txt"));
        quint64 inode = 0;
        QVERIFY(FileSystem::getInode(file, &inode));
        QCOMPARE(inode, quint64(lstatOf(file).st_ino));

        // An arbitrary marker value: a failed lookup must leave the caller's variable as it was.
        quint64 untouched = 77;
        QVERIFY(!FileSystem::getInode(path(QStringLiteral("missing")), &untouched));
        QCOMPARE(untouched, quint64(77));
    }

    void testChangeChecks_data()
    {
        // The two result columns belong to fileChanged() and verifyFileUnchanged(). They are kept
        // apart because the functions are not opposites: in two rows both answer true.
        QTest::addColumn<qint64>("actualMtime");
        QTest::addColumn<qint64>("previousSize");
        QTest::addColumn<qint64>("previousMtime");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("unchanged");

        // The file has 4 bytes.
        QTest::newRow("same") << 1000LL << 4LL << 1000LL << false << true;
        QTest::newRow("size differs") << 1000LL << 5LL << 1000LL << true << false;
        QTest::newRow("time differs") << 1000LL << 4LL << 999LL << true << false;
        // A stored time of 0 means different things to the two functions. fileChanged() sees 0
        // against 1000 and reports a change, while verifyFileUnchanged() goes by the size alone,
        // which matches here and fails in the next row.
        QTest::newRow("no previous time") << 1000LL << 4LL << 0LL << true << true;
        QTest::newRow("no previous time, size differs") << 1000LL << 3LL << 0LL << true << false;
        // With a negative time on disk, verifyFileUnchanged() accepts the file even though both
        // size (3 against 4) and time differ; fileChanged() still reports the change.
        QTest::newRow("negative current time") << -5LL << 3LL << 1000LL << true << true;
    }

    void testChangeChecks()
    {
        QFETCH(qint64, actualMtime);
        QFETCH(qint64, previousSize);
        QFETCH(qint64, previousMtime);
        const QString file = makeFile(QStringLiteral("change.txt"), "four");
        // Has to follow the writing, which would otherwise reset the time to now.
        QVERIFY(setMtime(file, actualMtime));
        QTEST(FileSystem::fileChanged(file, previousSize, previousMtime), "changed");
        QFETCH(bool, unchanged);
        // The message is logged only when the file is found changed, so announcing it for the
        // other rows would fail them.
        if (!unchanged)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("File .* has changed:"));
        QCOMPARE(FileSystem::verifyFileUnchanged(file, previousSize, previousMtime), unchanged);
    }

    void testFileEquals_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");

        // 49252 bytes: three stretches of 16384 and a remainder of 100. The altered bytes lie in
        // that remainder (index 49251) and in the second stretch (index 16385), so a comparison
        // that ended after the first stretch would miss both.
        const QByteArray blocks(3 * 16384 + 100, 'x');
        QByteArray lastByteDiffers = blocks;
        lastByteDiffers[lastByteDiffers.size() - 1] = 'y';
        QByteArray secondBlockDiffers = blocks;
        secondBlockDiffers[16384 + 1] = 'y';

        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("same small") << QByteArray("abc") << QByteArray("abc") << true;
        QTest::newRow("same, several blocks") << blocks << blocks << true;
        QTest::newRow("last byte differs") << blocks << lastByteDiffers << false;
        QTest::newRow("second block differs") << blocks << secondBlockDiffers << false;
        // The shorter content is the beginning of the longer one, so comparing only the common
        // part would wrongly call them equal.
        QTest::newRow("different sizes") << QByteArray("abc") << QByteArray("abcd") << false;
    }

    void testFileEquals()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QTEST(FileSystem::fileEquals(makeFile(QStringLiteral("a.bin"), a),
                                     makeFile(QStringLiteral("b.bin"), b)),
              "equal");
    }

    void testFileEqualsUnreadable()
    {
        const QString a = makeFile(QStringLiteral("ua.bin"), "same");
        // A file that cannot be opened counts as different, with a warning instead of a separate
        // error result.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fileEquals: Failed to open "));
        QVERIFY(!FileSystem::fileEquals(a, path(QStringLiteral("missing.bin"))));

        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file");
        const QString b = makeFile(QStringLiteral("ub.bin"), "same");
        // Takes away the right to read. Both files hold the same bytes, so a false result can only
        // come from the failed open.
        QVERIFY(QFile::setPermissions(b, QFileDevice::WriteOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fileEquals: Failed to open "));
        QVERIFY(!FileSystem::fileEquals(a, b));
    }

    void testOfficeExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("office");
        for (const char *ext : {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "odp"})
            QTest::newRow(ext) << QStringLiteral("dir/file.") + QLatin1String(ext) << true;
        // The rows from here on fix the edges of the rule: case matters, a dot is required, and
        // only the text after the last dot counts. So "a.docx.txt" is judged by "txt" and
        // "a.docx." by an empty extension.
        QTest::newRow("upper case") << "a.DOCX" << false;
        QTest::newRow("bare extension") << "docx" << false;
        QTest::newRow("other") << "a.txt" << false;
        QTest::newRow("only the last counts") << "a.docx.txt" << false;
        QTest::newRow("dotted name") << "my.report.odt" << true;
        QTest::newRow("trailing dot") << "a.docx." << false;
    }

    void testOfficeExtension()
    {
        QFETCH(QString, path);
        QTEST(FileSystem::isMatchingOfficeFileExtension(path), "office");
    }

    void testLockFilePattern_data()
    {
        // The expected value is the prefix that matched, or an empty string for no match. Only the
        // last component of the path is looked at, and the prefix has to stand at its start; a
        // trailing slash is ignored.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("libreoffice") << "/d/.~lock.report.odt#"
                                     << ".~lock.";
        QTest::newRow("word") << "/d/~$report.docx"
                              << "~$";
        QTest::newRow("trailing slash") << "/d/~$report.docx/"
                                        << "~$";
        QTest::newRow("no lock") << "/d/report.docx"
                                 << "";
        QTest::newRow("prefix inside the name") << "/d/a~$b.docx"
                                                << "";
        QTest::newRow("only in the folder") << "/~$d/report.docx"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
        // No component is left once the slashes are gone, which has to end in "no match".
        QTest::newRow("only slashes") << "///"
                                      << "";
    }

    void testLockFilePattern()
    {
        QFETCH(QString, path);
        QTEST(FileSystem::filePathLockFilePatternMatch(path), "prefix");
    }

    void testFindAllLockFilesInDir()
    {
        const QString dir = path(QStringLiteral("locks"));
        // The subfolder's own name looks like a lock file. It must be neither listed nor searched,
        // so the lock file inside it does not appear in the result.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/~$sub")));
        TestUtils::writeFile(dir + QStringLiteral("/.~lock.a.odt#"), "");
        TestUtils::writeFile(dir + QStringLiteral("/~$b.docx"), "");
        TestUtils::writeFile(dir + QStringLiteral("/b.docx"), "");
        TestUtils::writeFile(dir + QStringLiteral("/~$sub/~$deeper.docx"), "");
        QStringList found = FileSystem::findAllLockFilesInDir(dir);
        // Sorted because the listing order is not part of what is checked. '.' sorts before '~',
        // which gives the order below.
        found.sort();
        QCOMPARE(found,
                 QStringList(
                     {dir + QStringLiteral("/.~lock.a.odt#"), dir + QStringLiteral("/~$b.docx")}));
        // A folder that does not exist gives an empty list.
        QVERIFY(FileSystem::findAllLockFilesInDir(path(QStringLiteral("nothing"))).isEmpty());
    }

    void testLockFileTarget_data()
    {
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<QString>("expected");

        // Both the prefix ".~lock." and the closing "#" have to be taken off to get the document's
        // name.
        QTest::newRow("libreoffice") << QStringList{"report.odt"} << ".~lock.report.odt#"
                                     << "report.odt";
        // Here "~$" has replaced the first two letters: "report.docx" becomes "~$port.docx". The
        // remaining "port.docx" is matched against document names without their first two
        // characters.
        QTest::newRow("word, shortened name") << QStringList{"report.docx"} << "~$port.docx"
                                              << "report.docx";
        // For a short name "~$" is put in front and nothing is lost, so the remainder is already
        // the full name.
        QTest::newRow("word, short name") << QStringList{"a.docx"} << "~$a.docx"
                                          << "a.docx";
        // The same lock file always names the same document, and a name shortened by two
        // characters wins over one that merely contains the text.
        QTest::newRow("shortened name beats containment")
            << QStringList{"my report.docx", "report.docx", "xport.docx"} << "~$port.docx"
            << "report.docx";
        // Both documents fit: "export.docx" without two characters is also "port.docx". The one
        // whose whole name equals the remainder wins.
        QTest::newRow("exact name beats shortened")
            << QStringList{"export.docx", "port.docx"} << "~$port.docx"
            << "port.docx";
        // Neither the whole name nor the name without two characters equals "report.docx", so a
        // document that merely contains it is taken.
        QTest::newRow("containment as the last resort")
            << QStringList{"my big report.docx"} << "~$report.docx"
            << "my big report.docx";
        QTest::newRow("no document") << QStringList{"other.docx"} << "~$report.docx"
                                     << "";
        // The remainder equals the document's name exactly, yet without an extension no target is
        // reported.
        QTest::newRow("no extension") << QStringList{"report"} << "~$report"
                                      << "";
    }

    void testLockFileTarget()
    {
        QFETCH(QStringList, documents);
        QFETCH(QString, lockFile);
        QFETCH(QString, expected);

        // A new folder for each row, so documents from an earlier row cannot become candidates.
        QTemporaryDir dir;
        // Folders above may look like lock names: only the file name is taken apart.
        const QString folder = dir.filePath(QStringLiteral("~$work.d"));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &document : std::as_const(documents))
            QVERIFY(TestUtils::writeFile(folder + QLatin1Char('/') + document, "doc"));
        const QString lockPath = folder + QLatin1Char('/') + lockFile;
        QVERIFY(TestUtils::writeFile(lockPath, "lock"));

        const QString prefix = FileSystem::filePathLockFilePatternMatch(lockPath);
        FileLockingInfo info = FileSystem::lockFileTargetFilePath(lockPath, prefix);
        // The lock file itself exists in these rows, but without a matching document there is
        // neither a path nor a state.
        if (expected.isEmpty()) {
            QVERIFY(info.path.isEmpty());
            QCOMPARE(info.type, FileLockingInfo::Type::Unset);
            return;
        }
        QCOMPARE(info.path, folder + QLatin1Char('/') + expected);
        QCOMPARE(info.type, FileLockingInfo::Type::Locked);

        // Closing the document removes the lock file.
        QVERIFY(QFile::remove(lockPath));
        // The document is still found from the lock file's name, although that file is gone.
        // Whether it exists decides between Locked and Unlocked.
        info = FileSystem::lockFileTargetFilePath(lockPath, prefix);
        QCOMPARE(info.path, folder + QLatin1Char('/') + expected);
        QCOMPARE(info.type, FileLockingInfo::Type::Unlocked);
    }

    void testLockFileTargetWithoutPattern()
    {
        const QString doc = makeFile(QStringLiteral("report.docx"));
        // The document exists, but an empty prefix means the name is no lock file, so nothing is
        // looked up.
        const FileLockingInfo info = FileSystem::lockFileTargetFilePath(doc, QString());
        QVERIFY(info.path.isEmpty());
        QCOMPARE(info.type, FileLockingInfo::Type::Unset);
    }

    void testFolderPermissions()
    {
        const QString folder = path(QStringLiteral("perm"));
        QVERIFY(QDir().mkpath(folder));
        // Sets mode 0770 explicitly so that the umask plays no part in the mode compared further
        // down.
        QVERIFY(QFile::setPermissions(folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup | QFileDevice::ExeGroup));
        QVERIFY(!isReadOnlyFolder(folder));

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("perm.* will be read only"));
        QVERIFY(FileSystem::setFolderPermissions(folder, FolderPermissions::ReadOnly));
        QVERIFY(isReadOnlyFolder(folder));
        // Only the write bits may go: 0770 becomes 0550. The mask drops the file type bits from
        // st_mode.
        QCOMPARE(lstatOf(folder).st_mode & 0777, 0550u);
        // Root can write into the folder whatever its mode, so the attempt says something only for
        // other users.
        if (!TestUtils::runningAsRoot())
            QVERIFY(!canCreateFileIn(folder));
        // Reading and listing stay allowed.
        QVERIFY(QDir(folder).exists());

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("perm.* will be read write"));
        QVERIFY(FileSystem::setFolderPermissions(folder, FolderPermissions::ReadWrite));
        QVERIFY(!isReadOnlyFolder(folder));
        QVERIFY(canCreateFileIn(folder));
    }

    void testFolderPermissionsOfMissingPath()
    {
        // A path that does not exist does not count as read-only.
        QVERIFY(!isReadOnlyFolder(path(QStringLiteral("missing"))));
        // The file system exception must not reach the caller: it is logged and turned into a
        // false result.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("exception when modifying folder permissions"));
        QVERIFY(!FileSystem::setFolderPermissions(path(QStringLiteral("missing")),
                                                  FolderPermissions::ReadOnly));
    }

    void testPermissionsRestoreGuard()
    {
        const QString folder = path(QStringLiteral("guarded"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(FileSystem::setFolderPermissions(folder, FolderPermissions::ReadOnly));
        {
            // The guard makes the folder writable when constructed and puts the old state back
            // when destroyed. The inner braces set the moment of restoring, which the check after
            // them depends on.
            const FileSystem::FilePermissionsRestore guard(folder, FolderPermissions::ReadWrite);
            QVERIFY(!isReadOnlyFolder(folder));
            QVERIFY(canCreateFileIn(folder));
        }
        QVERIFY(isReadOnlyFolder(folder));

        // Already as wanted: nothing to change, nothing to restore.
        QVERIFY(FileSystem::setFolderPermissions(folder, FolderPermissions::ReadWrite));
        {
            // If the guard blindly switched to read-only at the end of its scope, the check after
            // the block would fail.
            const FileSystem::FilePermissionsRestore guard(folder, FolderPermissions::ReadWrite);
            QVERIFY(!isReadOnlyFolder(folder));
        }
        QVERIFY(!isReadOnlyFolder(folder));
    }

    void testRemoveRecursively()
    {
        // parent (read-only) / tree / { a.txt, .hidden, ro.txt (read-only), sub (read-only) /
        // deep.txt, link -> outside }
        const QString parent = path(QStringLiteral("parent"));
        const QString tree = parent + QStringLiteral("/tree");
        const QString outside = path(QStringLiteral("outside"));
        QVERIFY(TestUtils::writeFile(tree + QStringLiteral("/a.txt"), "a"));
        QVERIFY(TestUtils::writeFile(tree + QStringLiteral("/.hidden"), "h"));
        QVERIFY(TestUtils::writeFile(tree + QStringLiteral("/ro.txt"), "r"));
        QVERIFY(TestUtils::writeFile(tree + QStringLiteral("/sub/deep.txt"), "d"));
        QVERIFY(TestUtils::writeFile(outside + QStringLiteral("/keep.txt"), "k"));
        // Points to a folder outside the tree. Following it would delete keep.txt, so the link has
        // to be removed as a single entry.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/link")));
        FileSystem::setFileReadOnly(tree + QStringLiteral("/ro.txt"), true);
        // Comes after deep.txt is written, since without write permission no file could be created
        // in the folder.
        QVERIFY(FileSystem::setFolderPermissions(tree + QStringLiteral("/sub"),
                                                 FolderPermissions::ReadOnly));
        // Removing the tree itself takes write permission on its parent, so the removal has to
        // lift this protection and restore it afterwards.
        QVERIFY(FileSystem::setFolderPermissions(parent, FolderPermissions::ReadOnly));

        QStringList deleted;
        QStringList errors;
        const bool removed = FileSystem::removeRecursively(
            tree,
            [&](const QString &p, bool isDir) {
                // Cuts off the parent's path and its slash and marks folders with a closing "/",
                // so the list also checks the isDir flag. The link is expected without one, even
                // though it points to a folder.
                deleted << p.mid(parent.size() + 1) + (isDir ? QStringLiteral("/") : QString());
            },
            &errors);
        QVERIFY2(removed, qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY(errors.isEmpty());
        QVERIFY(!QFileInfo::exists(tree));
        // Sorted because the order in which entries are removed depends on the directory listing.
        deleted.sort();
        QCOMPARE(deleted,
                 QStringList({"tree/", "tree/.hidden", "tree/a.txt", "tree/link", "tree/ro.txt",
                              "tree/sub/", "tree/sub/deep.txt"}));

        // The parent stays read-only, the link's target untouched.
        QVERIFY(isReadOnlyFolder(parent));
        QCOMPARE(TestUtils::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("k"));
        FileSystem::setFolderPermissions(parent, FolderPermissions::ReadWrite);
    }

    void testRemoveRecursivelyReportsFailures()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root can list and remove everything");
        const QString tree = path(QStringLiteral("stuck"));
        QVERIFY(TestUtils::writeFile(tree + QStringLiteral("/gone.txt"), "g"));
        const QString sealed = tree + QStringLiteral("/sealed");
        QVERIFY(TestUtils::writeFile(sealed + QStringLiteral("/inside.txt"), "i"));
        // A folder that cannot be listed cannot be emptied.
        QVERIFY(QFile::setPermissions(sealed, QFileDevice::Permissions()));

        QStringList deleted;
        QStringList errors;
        // The sealed folder still holds a file that cannot be seen, so removing the folder itself
        // fails too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error removing folder .*sealed"));
        const bool removed = FileSystem::removeRecursively(
            tree, [&](const QString &p, bool) { deleted << QFileInfo(p).fileName(); }, &errors);
        QVERIFY(!removed);
        // Only the folder that caused the failure is reported; the tree, which stays because it
        // still contains that folder, adds no second error.
        QCOMPARE(errors, QStringList{QStringLiteral("Could not remove folder \"%1\"").arg(sealed)});
        // One failure does not end the work: the sibling file is still deleted, and what could not
        // be removed is not announced as deleted.
        QCOMPARE(deleted, QStringList{QStringLiteral("gone.txt")});
        QVERIFY(QFileInfo::exists(tree));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/gone.txt")));

        // With access restored the same tree can be removed, which also leaves nothing locked in
        // the temporary folder. This call does without the callback and the error list, as both
        // are optional.
        QVERIFY(QFile::setPermissions(
            sealed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(FileSystem::removeRecursively(tree));
        QVERIFY(!QFileInfo::exists(tree));
    }
};

QTEST_GUILESS_MAIN(TestLibsyncFileSystem)
#include "testlibsyncfilesystem.moc"
