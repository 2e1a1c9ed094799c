/*
 * Checks file system helpers on Linux against real files, folders, links, locks and volumes rather
 * than mocks. The tests share one temporary folder and stay apart by using their own subfolders or
 * file names in it. Where a test has a partner ending in _data, Qt Test runs it once for each row
 * of that table. The lock tests need a second process, so the program starts itself again with a
 * special argument, and main turns that run into a lock holder instead of a test run. Tests that
 * depend on the machine, such as a second volume or a user other than root, skip themselves when
 * the condition is not met.
 */
#include "filesystembase.h"
#include "platform/fileattributes.h"
#include "platform/filerename.h"
#include "platform/volumeinfo.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>

using namespace ZAV;
namespace fs = std::filesystem;

namespace {

// The child side of the lock tests: takes the lock, says so, and holds it until its
// standard input closes.
int holdLock(const char *mode, const char *path)
{
    // The file must exist already, since nothing creates it here. Write access is needed because
    // fcntl grants a write lock only on a descriptor open for writing.
    const int fd = ::open(path, O_RDWR);
    if (fd < 0)
        return 2;
    // Zeroing matters: a start and length of 0 cover the whole file however it grows, and
    // F_OFD_SETLK rejects the call unless l_pid is 0.
    struct flock lock
    { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Stays -1 for an unknown mode, so a mistyped mode ends with exit code 3 instead of reporting
    // a lock.
    int rc = -1;
    // flock waits for a competing lock while the two fcntl forms fail at once. The mode "open"
    // takes no lock and just keeps the descriptor open.
    if (qstrcmp(mode, "flock") == 0)
        rc = ::flock(fd, LOCK_EX);
    else if (qstrcmp(mode, "posix") == 0)
        rc = ::fcntl(fd, F_SETLK, &lock);
    else if (qstrcmp(mode, "ofd") == 0)
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    else if (qstrcmp(mode, "open") == 0)
        rc = 0;
    if (rc != 0)
        return 3;
    // The parent reads this line as the signal that the lock is held. Standard output is a pipe
    // here and so is buffered; without the flush the text would stay in this process while it
    // blocks below, and the parent would time out.
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    char buffer[16];
    // Blocks until the parent closes its end of the pipe, when read returns 0. It also ends if the
    // parent dies, so no holder is left behind. The lock goes away when the process exits and its
    // descriptor closes.
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) { }
    return 0;
}

// chmod sets exactly the given bits, whatever the umask is, so tests can rely on the starting
// mode.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Drops the file type bits: a regular file with st_mode 0100640 gives 0640. If stat fails, the
// zeroed structure makes the result 0. Links are followed.
mode_t modeOf(const QString &path)
{
    struct stat st
    { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// The folder is created with the test object and deleted with its contents when main returns.
// Files therefore survive from one test to the next, and a new test should pick names that no
// other test uses.
class TestFileSystemBase : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Only builds the path and creates nothing. The name must be relative.
    QString path(const QString &name) const { return _dir.filePath(name); }
    // Returns the full path of the new file. Callers pass names like "types/file.txt" before
    // anything has made that folder, so they count on writeFile to create it.
    QString makeFile(const QString &name, const QByteArray &content = "data") const
    {
        const QString p = path(name);
        // QVERIFY contains a plain return and cannot be used directly in a function that returns a
        // value, hence the lambda. A failed write marks the test as failed, but the path is still
        // returned and the caller goes on.
        [&] { QVERIFY(TestUtils::writeFile(p, content)); }();
        return p;
    }

private slots:
    // Qt Test calls this before the other tests and runs none of them if it fails, so they can use
    // the folder without checking it.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void testPathToUNC_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // With the C++ escapes removed, the expected text is \\?\C:\a\b: slashes are turned round
        // and the long path prefix is put in front.
        QTest::newRow("drive") << "C:/a/b"
                               << "\\\\?\\C:\\a\\b";
        QTest::newRow("network") << "//server/share/x"
                                 << "\\\\server\\share\\x";
        // A path that has the prefix already must come back unchanged, so converting twice does no
        // harm.
        QTest::newRow("extended") << "\\\\?\\C:\\x"
                                  << "\\\\?\\C:\\x";
        QTest::newRow("rooted") << "/x"
                                << "\\\\?\\x";
        // The ".." stays in the result; the conversion works on the text and does not resolve the
        // path.
        QTest::newRow("relative keeps dots") << "a/../b"
                                             << "\\\\?\\a\\..\\b";
    }
    void testPathToUNC()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(FileSystem::pathtoUNC(input), expected);
        // Both functions have to give the same result for each row.
        QCOMPARE(FileSystem::longWinPath(input), expected);
    }

    // The rows pin down the rule: the whole last part of the path must be ".sync-exclude.lst" or
    // "exclude.lst", in upper or lower case. Extra text before or after the name makes it an
    // ordinary file. The paths are plain text and need not exist.
    void testIsExcludeFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("root sync list") << ".sync-exclude.lst" << true;
        QTest::newRow("nested, upper case") << "Sub/.SYNC-EXCLUDE.LST" << true;
        QTest::newRow("plain list, upper case") << "EXCLUDE.LST" << true;
        QTest::newRow("absolute") << "/home/u/sync/exclude.lst" << true;
        QTest::newRow("prefix in name") << "myexclude.lst" << false;
        QTest::newRow("prefix in sync name") << "a/x.sync-exclude.lst" << false;
        QTest::newRow("other extension") << "exclude.lst.bak" << false;
    }
    void testIsExcludeFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(FileSystem::isExcludeFile(path), expected);
    }

    void testTypes()
    {
        const QString file = makeFile(QStringLiteral("types/file.txt"));
        const QString dir = path(QStringLiteral("types/dir"));
        QVERIFY(QDir().mkpath(dir));
        const QString link = path(QStringLiteral("types/link"));
        QVERIFY(QFile::link(file, link));
        const QString missing = path(QStringLiteral("types/missing"));

        QVERIFY(FileSystem::fileExists(file));
        QVERIFY(FileSystem::isFile(file, QFileInfo(file)));
        QVERIFY(!FileSystem::isDir(file));
        QVERIFY(FileSystem::isDir(dir, QFileInfo(dir)));
        QVERIFY(!FileSystem::isFile(dir));
        QVERIFY(FileSystem::isSymLink(link));
        QVERIFY(!FileSystem::isSymLink(file));
        QVERIFY(!FileSystem::fileExists(missing));

        // A file information of another path is not used.
        QVERIFY(!FileSystem::isDir(file, QFileInfo(dir)));
        // The opposite case: the information describes a file, yet the answer must be true because
        // the path itself is a folder.
        QVERIFY(FileSystem::isDir(dir, QFileInfo(file)));
    }

    // Names ending in ".lnk" are tested on their own, with a real file, a real folder and a
    // missing path behind them. The type must come from what is on disk, not from the ending.
    void testLnkRoad()
    {
        const QString lnkFile = makeFile(QStringLiteral("lnk/a.lnk"));
        const QString lnkDir = path(QStringLiteral("lnk/folder.lnk"));
        QVERIFY(QDir().mkpath(lnkDir));
        const QString missing = path(QStringLiteral("lnk/missing.lnk"));

        QVERIFY(FileSystem::isLnkFile(lnkFile));
        // The ending is matched with case, so ".LNK" does not count.
        QVERIFY(!FileSystem::isLnkFile(QStringLiteral("a.LNK")));

        QVERIFY(FileSystem::fileExists(lnkFile));
        QVERIFY(FileSystem::isFile(lnkFile));
        QVERIFY(!FileSystem::isDir(lnkFile));
        QVERIFY(FileSystem::isDir(lnkDir));
        QVERIFY(!FileSystem::isFile(lnkDir));
        QVERIFY(!FileSystem::isSymLink(lnkFile));

        QVERIFY(!FileSystem::fileExists(missing));
        QVERIFY(!FileSystem::isDir(missing));
        QVERIFY(!FileSystem::isFile(missing));
        // Unknown permissions have every bit set.
        QCOMPARE(FileSystem::filePermissionsWin(missing), fs::perms::unknown);
        // A missing path therefore passes both access tests although fileExists says false. Code
        // that needs the file to be there has to ask for that separately.
        QVERIFY(FileSystem::isReadable(missing));
        QVERIFY(FileSystem::isWritable(missing));

        // A link named like a shortcut is looked at itself, not its target.
        const QString linkToDir = path(QStringLiteral("lnk/tofolder.lnk"));
        QVERIFY(QFile::link(lnkDir, linkToDir));
        QVERIFY(!FileSystem::isDir(linkToDir));
    }

    void testJunction()
    {
        const QString dir = path(QStringLiteral("junction/dir"));
        QVERIFY(QDir().mkpath(dir));
        const QString link = path(QStringLiteral("junction/link"));
        // A symbolic link to a folder must not be taken for a junction.
        QVERIFY(QFile::link(dir, link));
        QVERIFY(!FileSystem::isJunction(dir));
        QVERIFY(!FileSystem::isJunction(link));
        QVERIFY(!FileSystem::isJunction(path(QStringLiteral("junction/missing"))));
        // The root is a mount point too, but it is its own parent, so there is no outer volume to
        // differ from.
        QVERIFY(!FileSystem::isJunction(QStringLiteral("/")));

        // A mounted volume is the counterpart of a mount-point junction.
        struct stat root
        {
        }, proc{};
        // Different device numbers show that /proc is a mount of its own. In some restricted
        // environments it is not, and then there is nothing to test.
        if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
            QSKIP("/proc is no separate mount here");
        QVERIFY(FileSystem::isJunction(QStringLiteral("/proc")));
    }

    void testHidden_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary") << "hidden/plain.txt";
        QTest::newRow("shortcut") << "hidden/short.lnk";
    }
    void testHidden()
    {
        QFETCH(QString, name);
        const QString file = makeFile(name);
        QVERIFY(!FileSystem::isFileHidden(file));

        FileSystem::setFileHidden(file, true);
        // setFileHidden gives no result to check, so the attribute is read back directly. If the
        // file system did not store it, the checks below could not hold.
        if (!Platform::hasHiddenAttribute(file))
            QSKIP("this file system keeps no user extended attributes");
        QVERIFY(FileSystem::isFileHidden(file));
        // Setting it twice changes nothing.
        FileSystem::setFileHidden(file, true);
        QVERIFY(FileSystem::isFileHidden(file));

        FileSystem::setFileHidden(file, false);
        QVERIFY(!FileSystem::isFileHidden(file));
        // Showing the file again must remove the stored attribute, not merely change what
        // isFileHidden answers.
        QVERIFY(!Platform::hasHiddenAttribute(file));
    }

    void testHiddenDotNameAndMissing()
    {
        const QString dotFile = makeFile(QStringLiteral("hidden/.profile"));
        // A leading dot is enough to hide a file, with no attribute set; the next check shows the
        // same for a ".lnk" name.
        QVERIFY(FileSystem::isFileHidden(dotFile));
        const QString dotLnk = makeFile(QStringLiteral("hidden/.x.lnk"));
        QVERIFY(FileSystem::isFileHidden(dotLnk));

        // Nothing happens for a path that is not there, and it is not hidden.
        const QString missing = path(QStringLiteral("hidden/missing.lnk"));
        FileSystem::setFileHidden(missing, true);
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!FileSystem::isFileHidden(missing));
        // Has no result to compare: the test is that an empty path gets through without a crash.
        FileSystem::setFileHidden(QString(), true);
    }

    void testReadOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary") << "ro/plain.txt";
        QTest::newRow("shortcut") << "ro/short.lnk";
    }
    void testReadOnly()
    {
        QFETCH(QString, name);
        const QString file = makeFile(name);
        // Starting at 0664 gives the group a write bit, which is needed to see the loss below:
        // read-only clears 0220, and writable again brings back just 0200.
        QVERIFY(setMode(file, 0664));

        FileSystem::setFileReadOnly(file, true);
        QCOMPARE(modeOf(file) & 0222, mode_t(0));
        QVERIFY((modeOf(file) & 0444) != 0);

        FileSystem::setFileReadOnly(file, false);
        // Writable again for the owner only: the group bit that was there is gone.
        QCOMPARE(modeOf(file) & 0222, mode_t(0200));

        // The weak form does not touch a file that is writable already...
        QVERIFY(setMode(file, 0660));
        // False here means that nothing was changed, because the file could be written already. It
        // is not an error report.
        QVERIFY(!FileSystem::setFileReadOnlyWeak(file, false));
        QCOMPARE(modeOf(file), mode_t(0660));
        // ... makes a read-only one writable ...
        QVERIFY(setMode(file, 0444));
        QVERIFY(FileSystem::setFileReadOnlyWeak(file, false));
        QCOMPARE(modeOf(file) & 0222, mode_t(0200));
        // ... and always makes files read-only.
        QVERIFY(FileSystem::setFileReadOnlyWeak(file, true));
        QCOMPARE(modeOf(file) & 0222, mode_t(0));
        // Asking for read-only on a file that is read-only already still returns true, unlike the
        // writable direction above.
        QVERIFY(FileSystem::setFileReadOnlyWeak(file, true));

        // Root may write whatever the mode bits say, so the access checks mean something only for
        // other users.
        if (!TestUtils::runningAsRoot()) {
            QVERIFY(!FileSystem::isWritable(file));
            QVERIFY(FileSystem::isReadable(file));
        }
        // The file is still read-only at this point, and removal has to work all the same.
        QVERIFY(FileSystem::remove(file));
        QVERIFY(!QFileInfo::exists(file));
    }

    void testPermissionsWin()
    {
        const QString file = makeFile(QStringLiteral("perms/a.lnk"));
        QVERIFY(setMode(file, 0640));
        QCOMPARE(FileSystem::filePermissionsWin(file), fs::perms(0640));

        // No write bit: read-only; any write bit: writable for the owner, never wider.
        FileSystem::setFilePermissionsWin(file, fs::perms(0555));
        // Only the write side of the request counts. 0555 has no write bit, so 0640 becomes 0440,
        // and the read and execute bits asked for others are not added. perms::all then adds just
        // the owner's write bit: 0440 becomes 0640.
        QCOMPARE(modeOf(file), mode_t(0440));
        FileSystem::setFilePermissionsWin(file, fs::perms::all);
        QCOMPARE(modeOf(file), mode_t(0640));

        // A path that is not there is left alone.
        FileSystem::setFilePermissionsWin(path(QStringLiteral("perms/none.lnk")), fs::perms::all);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("perms/none.lnk"))));
        // Below a file: the path cannot exist either.
        QCOMPARE(FileSystem::filePermissionsWin(file + QStringLiteral("/below")),
                 fs::perms::unknown);
    }

    void testPermissionsWinErrors()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root passes through closed folders");
        const QString closed = path(QStringLiteral("closed"));
        QVERIFY(QDir().mkpath(closed));
        const QString inside = makeFile(QStringLiteral("closed/a.lnk"));
        // Without search permission on the folder, looking at the file inside fails with
        // "permission denied" rather than "not found". This is the case that throws, while a
        // missing path gives perms::unknown.
        QVERIFY(setMode(closed, 0));
        // Runs even when a failed check leaves the test early. A folder left at mode 0 could not
        // be cleaned up with the temporary folder.
        const auto reopen = qScopeGuard([&] { setMode(closed, 0755); });

        bool thrown = false;
        try {
            FileSystem::filePermissionsWin(inside);
        } catch (const fs::filesystem_error &e) {
            thrown = true;
            QVERIFY2(QByteArray(e.what()).contains("status"), e.what());
            // Comparing two error codes looks at the category as well as the number. The exception
            // must carry a code of the generic category; the same number in the system category
            // would not be equal.
            QCOMPARE(e.code(), std::make_error_code(std::errc::permission_denied));
        }
        // Catches the case where no exception came, in which the checks inside the handler never
        // ran.
        QVERIFY(thrown);
        // The readable and writable tests answer false and log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("a\\.lnk.*status")));
        QVERIFY(!FileSystem::isReadable(inside));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("a\\.lnk.*status")));
        QVERIFY(!FileSystem::isWritable(inside));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("a\\.lnk.*read write.*status")));
        QVERIFY(!FileSystem::setFileReadOnlyWeak(inside, false));
    }

    void testRename_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("ordinary") << "ren/a.txt"
                                  << "ren/b.txt";
        QTest::newRow("shortcut") << "ren/a.lnk"
                                  << "ren/b.lnk";
        // The two names fall on different sides of the ".lnk" distinction, so a rename between
        // them is tried as well.
        QTest::newRow("into shortcut name") << "ren/c.txt"
                                            << "ren/c.lnk";
    }
    void testRename()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QString source = makeFile(from, "source");
        // The target is created first so that the first rename meets an existing file. It must
        // refuse and leave both contents as they were.
        const QString target = makeFile(to, "target");

        QString error;
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Error renaming file .* to .* failed: ")));
        QVERIFY(!FileSystem::rename(source, target, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(TestUtils::readFile(source), QByteArray("source"));
        QCOMPARE(TestUtils::readFile(target), QByteArray("target"));

        QVERIFY(QFile::remove(target));
        // Cleared so that the check after the successful rename looks at that call alone and not
        // at the text of the failed one.
        error.clear();
        QVERIFY(FileSystem::rename(source, target, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(TestUtils::readFile(target), QByteArray("source"));
        QVERIFY(QFile::remove(target));
    }

    void testUncheckedRenameReplace()
    {
        const QString source = makeFile(QStringLiteral("replace/.tmp"), "new");
        const QString target = makeFile(QStringLiteral("replace/final.txt"), "old");
        // A read-only target must not stop the replacement.
        QVERIFY(setMode(target, 0444));

        QString error;
        QVERIFY(FileSystem::uncheckedRenameReplace(source, target, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(TestUtils::readFile(target), QByteArray("new"));

        // Onto a missing target it is a plain move.
        const QString second = makeFile(QStringLiteral("replace/.tmp2"), "second");
        QVERIFY(FileSystem::uncheckedRenameReplace(second, path(QStringLiteral("replace/other")),
                                                   &error));
        QCOMPARE(TestUtils::readFile(path(QStringLiteral("replace/other"))), QByteArray("second"));

        // A missing source fails with the system's text.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Renaming temp file to final failed: ")));
        QVERIFY(!FileSystem::uncheckedRenameReplace(path(QStringLiteral("replace/none")), target,
                                                    &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(TestUtils::readFile(target), QByteArray("new"));
    }

    void testMovesAcrossVolumes()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/tavrel-test-XXXXXX"));
        struct stat here
        {
        }, there{};
        // Different device numbers prove that the two folders are on separate volumes. On one
        // volume a plain rename would do, and the copying path would not be tested.
        if (!other.isValid() || ::stat(QFile::encodeName(_dir.path()).constData(), &here) != 0
            || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0
            || here.st_dev == there.st_dev)
            QSKIP("no second volume to move to");

        const QString source = makeFile(QStringLiteral("cross/a"), "content");
        QVERIFY(setMode(source, 0640));
        // The first entry is the access time, the second the modification time. The date is far in
        // the past, so a copy that got a fresh time would be noticed.
        const struct timeval times[2] = {{1000000, 0}, {1500000000, 0}};
        QVERIFY(::utimes(QFile::encodeName(source).constData(), times) == 0);

        // Without replacing: the target must not exist.
        const QString existing = other.filePath(QStringLiteral("existing"));
        QVERIFY(TestUtils::writeFile(existing, "keep"));
        // The result is an error number, with 0 for success, so it is compared with EEXIST
        // directly.
        QCOMPARE(Platform::moveNoReplace(source, existing), EEXIST);
        QCOMPARE(TestUtils::readFile(existing), QByteArray("keep"));

        const QString moved = other.filePath(QStringLiteral("moved"));
        QCOMPARE(Platform::moveNoReplace(source, moved), 0);
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(TestUtils::readFile(moved), QByteArray("content"));
        // A rename cannot cross volumes, so the content is copied to a new file. Time and mode
        // have to be carried over explicitly, which this check and the next one cover.
        QCOMPARE(QFileInfo(moved).lastModified().toSecsSinceEpoch(), 1500000000);
        QCOMPARE(modeOf(moved), mode_t(0640));

        // Replacing: back over an existing file on the first volume.
        const QString back = makeFile(QStringLiteral("cross/back"), "old");
        QCOMPARE(Platform::moveReplace(moved, back), 0);
        QVERIFY(!QFileInfo::exists(moved));
        QCOMPARE(TestUtils::readFile(back), QByteArray("content"));
        QCOMPARE(QFileInfo(back).lastModified().toSecsSinceEpoch(), 1500000000);
        // Hidden entries are listed too, so a leftover temporary file with a dot name would show
        // up beside "back".
        QCOMPARE(QDir(path(QStringLiteral("cross")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("back")});
    }

    void testRemove()
    {
        const QString file = makeFile(QStringLiteral("rm/ro.txt"));
        QVERIFY(setMode(file, 0444));
        QString error;
        QVERIFY(FileSystem::remove(file, &error));
        QVERIFY(!QFileInfo::exists(file));

        QVERIFY(!FileSystem::remove(path(QStringLiteral("rm/missing")), &error));
        QVERIFY(!error.isEmpty());
        // The error argument may be left out.
        QVERIFY(!FileSystem::remove(path(QStringLiteral("rm/missing"))));
    }

    void testIsFileLocked_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("locked");
        QTest::newRow("flock") << "flock" << true;
        QTest::newRow("record lock") << "posix" << true;
        QTest::newRow("open file description lock") << "ofd" << true;
        // A file that another process merely has open does not count as locked.
        QTest::newRow("open only") << "open" << false;
    }
    void testIsFileLocked()
    {
        QFETCH(QString, mode);
        QFETCH(bool, locked);
        const QString file = makeFile(QStringLiteral("lock/") + mode);
        QVERIFY(!FileSystem::isFileLocked(file));

        QProcess child;
        // Starts this same program as the lock holder. The lock must be in another process because
        // locks of the test process itself do not count, as testIsFileLockedEdges shows.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--hold-lock"), mode, file});
        QVERIFY(child.waitForStarted());
        // Waiting for the line removes the race: once it has arrived, the child holds its lock.
        // The limit is 10 seconds.
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("locked"));

        QCOMPARE(FileSystem::isFileLocked(file), locked);

        // Ends the child's read loop. Waiting for its exit before the last check matters, since
        // the kernel drops the lock only when the descriptor is closed.
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!FileSystem::isFileLocked(file));
    }

    void testIsFileLockedEdges()
    {
        QVERIFY(!FileSystem::isFileLocked(path(QStringLiteral("lock/missing"))));
        QVERIFY(!FileSystem::isFileLocked(QString()));

        // This process's own locks do not lock it out.
        const QString file = makeFile(QStringLiteral("lock/own"));
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        // An flock lock belongs to the open file, not to the process, so a second open in this
        // process would normally conflict with it. isFileLocked still has to answer false.
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QVERIFY(!FileSystem::isFileLocked(file));
        ::close(fd);
    }

    void testMoveToTrash()
    {
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());
        // Under the freedesktop trash rules, files on another volume may go to a trash folder on
        // that volume, and the paths expected below would then be wrong.
        if (QStorageInfo(dataHome.path()).rootPath() != QStorageInfo(QDir::homePath()).rootPath())
            QSKIP("the temporary folder is not on the home volume");
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        // Puts the variable back even if a check fails. If it was not set before, it ends up
        // empty, which the XDG rules treat as not set.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });

        const QString file = makeFile(QStringLiteral("trash/gone.txt"), "bye");
        QString error;
        QVERIFY2(FileSystem::moveToTrash(file, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(file));
        const QString trashed = dataHome.filePath(QStringLiteral("Trash/files/gone.txt"));
        QCOMPARE(TestUtils::readFile(trashed), QByteArray("bye"));
        // The trash keeps the file itself under "files" and a record of its origin under "info",
        // with the same name plus ".trashinfo".
        const QByteArray info = TestUtils::readFile(
            dataHome.filePath(QStringLiteral("Trash/info/gone.txt.trashinfo")));
        QVERIFY(info.startsWith("[Trash Info]"));
        QVERIFY(info.contains("Path="));

        QVERIFY(!FileSystem::moveToTrash(path(QStringLiteral("trash/missing")), &error));
        QVERIFY(!error.isEmpty());

        // A data folder that does not exist yet (a fresh home): the trash still goes there,
        // not below the working directory.
        const QString freshDataHome = dataHome.filePath(QStringLiteral("fresh/share"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(freshDataHome));
        const QString second = makeFile(QStringLiteral("trash/second.txt"), "again");
        QVERIFY2(FileSystem::moveToTrash(second, &error), qPrintable(error));
        QCOMPARE(TestUtils::readFile(freshDataHome + QStringLiteral("/Trash/files/second.txt")),
                 QByteArray("again"));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/second.txt"))));
    }

    void testOpenAndSeekFileSharedRead()
    {
        const QString name = makeFile(QStringLiteral("read/a.bin"), "0123456789");

        QFile file(name);
        // Filled beforehand to show that a successful call clears old text.
        QString error = QStringLiteral("stale");
        QVERIFY(FileSystem::openAndSeekFileSharedRead(&file, &error, 4));
        QVERIFY(error.isEmpty());
        QCOMPARE(file.pos(), qint64(4));
        // Others may delete the file meanwhile; it stays readable here.
        QVERIFY(QFile::remove(name));
        // Reading starts at offset 4 of the ten bytes, which leaves "456789". On Linux the data of
        // a deleted file lives on until its last descriptor is closed.
        QCOMPARE(file.readAll(), QByteArray("456789"));
        file.close();

        // Past the end: allowed, nothing to read.
        makeFile(QStringLiteral("read/a.bin"), "0123456789");
        QFile past(name);
        // Also shows that the error pointer may be null.
        QVERIFY(FileSystem::openAndSeekFileSharedRead(&past, nullptr, 100));
        QCOMPARE(past.pos(), qint64(100));
        QVERIFY(past.read(10).isEmpty());

        QFile missing(path(QStringLiteral("read/missing")));
        QVERIFY(!FileSystem::openAndSeekFileSharedRead(&missing, &error, 0));
        QVERIFY(!error.isEmpty());
        QVERIFY(!missing.isOpen());
    }

    // The numbers are the f_type values that statfs reports. The column is 64 bits wide because
    // 0x9123683e does not fit a signed 32-bit integer, and the explicit casts are needed because a
    // row's values must match the column type exactly.
    void testFileSystemNames_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("vfat") << qint64(0x4d44) << "FAT";
        QTest::newRow("exfat") << qint64(0x2011bab0) << "exFAT";
        QTest::newRow("ntfs") << qint64(0x5346544e) << "NTFS";
        QTest::newRow("ntfs3") << qint64(0x7366746e) << "NTFS";
        QTest::newRow("ext4") << qint64(0xef53) << "ext4";
        QTest::newRow("btrfs") << qint64(0x9123683e) << "btrfs";
        QTest::newRow("xfs") << qint64(0x58465342) << "xfs";
        QTest::newRow("tmpfs") << qint64(0x01021994) << "tmpfs";
        // An unlisted type gives an empty name rather than an error.
        QTest::newRow("unknown") << qint64(0x12345678) << "";
    }
    void testFileSystemNames()
    {
        QFETCH(qint64, type);
        QFETCH(QString, name);
        QCOMPARE(Platform::fileSystemTypeName(type), name);
    }

    void testFileSystemOfPath()
    {
        struct statfs info
        { };
        QVERIFY(::statfs(QFile::encodeName(_dir.path()).constData(), &info) == 0);
        // The expected name is worked out from the volume the test happens to run on, so no
        // particular file system is required.
        const QString expected = Platform::fileSystemTypeName(static_cast<qint64>(info.f_type));
        QCOMPARE(Platform::fileSystemName(_dir.path()), expected);
        // A path that is not there yet belongs to the volume of its folder.
        QCOMPARE(Platform::fileSystemName(path(QStringLiteral("not/there/yet.db"))), expected);
        QCOMPARE(Platform::fileSystemName(QStringLiteral("relative/path")), QString());
        // Without a leading slash this is a relative path on Linux, so it gets an empty name like
        // the one above.
        QCOMPARE(Platform::fileSystemName(QStringLiteral("C:/Users")), QString());
        if (QFileInfo(QStringLiteral("/dev/shm")).isDir())
            QCOMPARE(Platform::fileSystemName(QStringLiteral("/dev/shm")), QStringLiteral("tmpfs"));
    }
};

int main(int argc, char *argv[])
{
    // Has to come before the test library sees the arguments, as it would not know this option. It
    // also keeps standard output free of test output, so that "locked" is the first line the
    // parent reads. The count of 4 is the program name, the option, the mode and the path.
    if (argc == 4 && qstrcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestFileSystemBase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "testfilesystembase.moc"
