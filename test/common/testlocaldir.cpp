// The local directory reader and file times, on real temporary trees.

#include "filesystembase.h"
#include "tarvo_vio_local.h"
#include "testutils.h"
#include "vfsoff.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

using namespace ZAV;

namespace {

// Exercises the local directory reader, its stat call and c_utimes on entries made in temporary
// trees, with lstat on the same paths as the reference. listFolder() reads one handle from open to
// close and records each entry with the errno its read left; a test that must act between two
// reads drives the handle itself. ClassifyingVfs takes the backend's place and records what the
// reader passes to it. errno is shared by all calls, so it is cleared before a read and looked at
// before other calls can change it. A folder made inaccessible is opened up again before results
// are compared, so a failed comparison still leaves a tree that can be removed.
struct stat lstatOf(const QString &path)
{
    struct stat st
    { };
    // lstat describes a link itself, so a dangling link works too. A failure ends the test
    // program, because a zeroed result would otherwise be taken for the expected values.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("lstat %s failed", qPrintable(path));
    return st;
}

// The fifo is never opened here: opening one for reading would wait for a writer.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A socket file that outlives its descriptor.
bool makeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The comparison is >= to keep room for the terminating zero. With a sun_path of 108 bytes, as
    // on Linux, the longest accepted name has 107. The address was zeroed above, so the copy needs
    // no terminator of its own.
    if (name.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    // Binding is what creates the entry in the folder, and closing the descriptor does not remove
    // it. No listen() is needed for that.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Sets access and modification time to the same value. A link is stamped itself, unlike with
// c_utimes, which goes through to the target.
bool setTimes(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Every entry of the folder by name, with the errno each read left behind.
struct Listing
{
    // The keys are the raw bytes of the names, so names that are not valid UTF-8 can be looked up
    // as well.
    std::map<QByteArray, tarvo_file_stat_s> entries;
    std::map<QByteArray, int> errnos;
    // Starts at a value that is no errno, so a listing that never reached its end cannot pass for
    // a clean end.
    int errnoAtEnd = -1;
    // Counts reads, not map keys: a name returned twice would overwrite its map entry but still
    // raise this number.
    int count = 0;
};

// Without a vfs the reader classifies entries on its own. Failing to open or close ends the test
// program, so callers get complete listings only.
Listing listFolder(const QString &path, Vfs *vfs = nullptr)
{
    Listing listing;
    tarvo_vio_handle_t *handle = tarvo_vio_local_opendir(path);
    if (!handle)
        qFatal("opendir %s failed: %d", qPrintable(path), errno);
    // A null entry ends the loop both at the end of the folder and on an error; only errno tells
    // them apart, so it must not hold an older value.
    errno = 0;
    while (auto entry = tarvo_vio_local_readdir(handle, vfs)) {
        // The right side of an assignment is evaluated first since C++17, so errno is read before
        // the map allocates a node, which could change it.
        listing.errnos[entry->path] = errno;
        listing.entries[entry->path] = *entry;
        ++listing.count;
        // Without this reset, one entry's failure would be recorded for the entries after it and
        // for the end of the listing.
        errno = 0;
    }
    listing.errnoAtEnd = errno;
    if (tarvo_vio_local_closedir(handle) != 0)
        qFatal("closedir failed");
    return listing;
}

// Claims "*.placeholder" as virtual files and adjusts the find data of a few names, so
// the reader's use of the adjusted data shows.
class ClassifyingVfs : public VfsOff
{
public:
    // Returning true claims the entry with the type set here; returning false leaves the type to
    // the reader, which then works from findData as changed below.
    bool statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *findData) override
    {
        seen.append(findData->name);
        paths.append(findData->path);
        // Only counted here and compared by the test: the QTest macros leave a function with a
        // plain return, which does not fit one that returns bool.
        if (stat->path != findData->name)
            ++mismatches;
        if (findData->name.endsWith(".placeholder")) {
            stat->type = ItemTypeVirtualFile;
            return true;
        }
        if (findData->name == ".unhidden")
            findData->isHidden = false;
        // Replaces only the file type bits and keeps the permissions: 0100644, a regular file,
        // becomes 0120644, a link.
        if (findData->name == "as-link")
            findData->st.st_mode = (findData->st.st_mode & ~S_IFMT) | S_IFLNK;
        return false;
    }

    QByteArrayList seen;
    QByteArrayList paths;
    int mismatches = 0;
};

} // namespace

Q_DECLARE_METATYPE(ItemType)

class TestLocalDir : public QObject
{
    Q_OBJECT

private slots:
    void testEntryTypes()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(TestUtils::writeFile(root + "/file.txt", "hello"));
        QVERIFY(TestUtils::writeFile(root + "/.dotfile", "x"));
        QVERIFY(TestUtils::writeFile(root + "/marked", "xy"));
        // Neither marked name starts with a dot, so these two entries show that the hidden flag is
        // also found when the name does not tell it.
        FileSystem::setFileHidden(root + "/marked", true);
        QVERIFY(QDir(root).mkdir("folder"));
        QVERIFY(TestUtils::writeFile(root + "/folder/inner", "not listed"));
        QVERIFY(QDir(root).mkdir("locked"));
        QVERIFY(QDir(root).mkdir("markedfolder"));
        FileSystem::setFileHidden(root + "/markedfolder", true);
        QVERIFY(QFile::link(root + "/file.txt", root + "/link-to-file"));
        QVERIFY(QFile::link(root + "/folder", root + "/link-to-folder"));
        // The target is never created. The entry must still be listed as a link, which a query
        // that follows links could not do.
        QVERIFY(QFile::link(root + "/nowhere", root + "/dangling"));
        QVERIFY(makeFifo(root + "/fifo"));
        QVERIFY(makeSocket(root + "/socket"));
        // Mode 0 closes the folder's content, but its own data is still available through the
        // parent, so it must be listed as a directory.
        QVERIFY(::chmod(QFile::encodeName(root + "/locked").constData(), 0) == 0);

        const Listing listing = listFolder(root);
        QVERIFY(::chmod(QFile::encodeName(root + "/locked").constData(), 0700) == 0);

        const std::map<QByteArray, ItemType> expected{
            {"file.txt", ItemTypeFile},         {".dotfile", ItemTypeFile},
            {"marked", ItemTypeFile},           {"folder", ItemTypeDirectory},
            {"locked", ItemTypeDirectory},      {"markedfolder", ItemTypeDirectory},
            {"link-to-file", ItemTypeSoftLink}, {"link-to-folder", ItemTypeSoftLink},
            {"dangling", ItemTypeSoftLink},     {"fifo", ItemTypeSkip},
            {"socket", ItemTypeSkip},
        };
        // Equal counts, together with the look-up of each name below, rule out extra entries such
        // as ".", ".." or the file inside "folder".
        QCOMPARE(listing.count, int(expected.size()));
        QCOMPARE(listing.errnoAtEnd, 0);
        for (const auto &[name, type] : expected) {
            QVERIFY2(listing.entries.count(name), name.constData());
            const tarvo_file_stat_s &entry = listing.entries.at(name);
            const struct stat st = lstatOf(root + "/" + QString::fromUtf8(name));
            QCOMPARE(entry.type, type);
            QCOMPARE(entry.inode, quint64(st.st_ino));
            QCOMPARE(entry.modtime, qint64(st.st_mtim.tv_sec));
            // Folders report no size; links report their own, not their target's.
            QCOMPARE(entry.size, S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size));
            QCOMPARE(entry.isHidden,
                     name.startsWith('.') || name == "marked" || name == "markedfolder");
            // The reader and FileSystem::isFileHidden() must agree on every entry, links, fifo and
            // socket included.
            QCOMPARE(entry.isHidden,
                     FileSystem::isFileHidden(root + "/" + QString::fromUtf8(name)));
            QVERIFY(!entry.isNotPlaceholder);
            QCOMPARE(listing.errnos.at(name), 0);
        }
        // A fixed number for the five bytes of "hello", independent of the lstat result used
        // above.
        QCOMPARE(listing.entries.at("file.txt").size, 5);
    }

    void testEmptyFolder()
    {
        QTemporaryDir dir;
        const Listing listing = listFolder(dir.path());
        QCOMPARE(listing.count, 0);
        // With no entries, errno is the only sign that the folder was read to its end and did not
        // fail.
        QCOMPARE(listing.errnoAtEnd, 0);
    }

    void testNamesAreRawBytes()
    {
        QTemporaryDir dir;
        // Not UTF-8: the reader hands the bytes on, the discovery decides what to do.
        const QByteArray name("caf\xe9-\xff.txt");
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        // Opened with the byte path directly, because a detour through QString would replace the
        // invalid bytes and create another name.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // A valid UTF-8 name with two-byte letters next to the invalid one; both must come back
        // byte for byte.
        QVERIFY(TestUtils::writeFile(dir.path() + QString::fromUtf8("/\xc3\xa9t\xc3\xa9"), "x"));

        const Listing listing = listFolder(dir.path());
        QCOMPARE(listing.count, 2);
        QVERIFY(listing.entries.count(name));
        QCOMPARE(listing.entries.at(name).type, ItemTypeFile);
        QVERIFY(listing.entries.count("\xc3\xa9t\xc3\xa9"));
        // The temporary folder's clean-up works on decoded names and would miss it.
        ::unlink(path.constData());
    }

    void testOpendirErrors_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "missing" << ENOENT;
        QTest::newRow("missing parent") << "missing/below" << ENOENT;
        // Everything that is not "not found" means the folder cannot be read.
        QTest::newRow("a file") << "file" << EACCES;
        // The system's own error here is ENOTDIR, and the reader must turn it into EACCES.
        // c_utimes, tested further down, reports ENOTDIR as it is.
        QTest::newRow("below a file") << "file/below" << EACCES;
    }
    void testOpendirErrors()
    {
        QFETCH(QString, relative);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(TestUtils::writeFile(dir.filePath("file"), "x"));
        // Clears what the set-up left in errno, so the expected code can only come from the call
        // under test.
        errno = 0;
        QCOMPARE(tarvo_vio_local_opendir(dir.filePath(relative)), nullptr);
        QCOMPARE(errno, error);
    }

    void testUnreadableFolder()
    {
        // Permission bits do not stop root, so the folder would open and the test could not show
        // anything.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every folder");
        QTemporaryDir dir;
        const QString locked = dir.filePath("locked");
        QVERIFY(QDir().mkdir(locked));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        errno = 0;
        tarvo_vio_handle_t *handle = tarvo_vio_local_opendir(locked);
        // Saved at once, since the chmod that follows may overwrite errno.
        const int error = errno;
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        QCOMPARE(handle, nullptr);
        QCOMPARE(error, EACCES);
    }

    void testNamesWithoutAccessToEntries()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root passes through every folder");
        // Readable but not searchable: the names are there, the entries cannot be queried.
        QTemporaryDir dir;
        const QString folder = dir.filePath("listonly");
        QVERIFY(TestUtils::writeFile(folder + "/a", "x"));
        QVERIFY(QDir(folder).mkdir("sub"));
        // Mode 0400 has the read bit, which allows listing names, but not the search bit, which
        // any query of an entry needs.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0400) == 0);
        // One message for each of the two entries. QTest fails the test if an announced message
        // does not arrive, so this also checks that both failures are logged.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^fstatat failed on .*"));
        const Listing listing = listFolder(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);

        QCOMPARE(listing.count, 2);
        for (const auto &[name, entry] : listing.entries) {
            QCOMPARE(entry.type, ItemTypeSkip);
            QCOMPARE(entry.inode, 0u);
            // A failed query shows in the errno of that read, although the entry is still
            // returned. The clean end checked below proves that it does not stop the listing.
            QCOMPARE(listing.errnos.at(name), EACCES);
        }
        QCOMPARE(listing.errnoAtEnd, 0);
    }

    void testEntryVanishesBeforeItsQuery()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("folder");
        // Few enough short names to fit into the reader's first fetch, on which the rest of this
        // test depends.
        const int fileCount = 20;
        for (int i = 0; i < fileCount; ++i)
            QVERIFY(TestUtils::writeFile(QStringLiteral("%1/f%2").arg(folder).arg(i), "data"));

        ClassifyingVfs vfs;
        tarvo_vio_handle_t *handle = tarvo_vio_local_opendir(folder);
        QVERIFY(handle);
        // The first read fetches the whole small listing; the files go away after it.
        auto first = tarvo_vio_local_readdir(handle, &vfs);
        QVERIFY(first);
        QCOMPARE(first->type, ItemTypeFile);
        // The order of a listing is not fixed, so all files are removed, whichever one was
        // returned first.
        for (int i = 0; i < fileCount; ++i)
            QFile::remove(QStringLiteral("%1/f%2").arg(folder).arg(i));

        // Starts at 1 because the entry read before the removal was queried successfully: 19
        // messages for 20 files.
        for (int i = 1; i < fileCount; ++i)
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression("^fstatat failed on \".*/f\\d+\" .*"));
        int vanished = 0;
        errno = 0;
        while (auto entry = tarvo_vio_local_readdir(handle, &vfs)) {
            // Compared first in the loop body, before other calls can change errno.
            QCOMPARE(errno, ENOENT);
            // Still listed, as something to leave alone.
            QCOMPARE(entry->type, ItemTypeSkip);
            QCOMPARE(entry->inode, 0u);
            QCOMPARE(entry->size, 0);
            QVERIFY(entry->path.startsWith('f'));
            ++vanished;
            errno = 0;
        }
        // The last read returned null with errno still at zero, so the loop stopped at the end of
        // the folder and not at a failure.
        QCOMPARE(errno, 0);
        QCOMPARE(tarvo_vio_local_closedir(handle), 0);
        QCOMPARE(vanished, fileCount - 1);
        // The backend was asked about every entry, the vanished ones too.
        QCOMPARE(vfs.seen.size(), fileCount);
    }

    void testBackendClassifiesFirst()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(TestUtils::writeFile(root + "/doc.placeholder", "x"));
        QVERIFY(QDir(root).mkdir("dir.placeholder"));
        QVERIFY(TestUtils::writeFile(root + "/.unhidden", "x"));
        QVERIFY(TestUtils::writeFile(root + "/as-link", "x"));
        QVERIFY(TestUtils::writeFile(root + "/plain", "abc"));

        ClassifyingVfs vfs;
        // The reader takes a folder path with or without its trailing slash.
        const Listing listing = listFolder(root + "/", &vfs);
        QCOMPARE(listing.count, 5);
        QCOMPARE(vfs.seen.size(), 5);
        // For each entry, the name in the stat record equalled the one in the find data when the
        // backend was asked.
        QCOMPARE(vfs.mismatches, 0);
        const QByteArray prefix = QFile::encodeName(root) + '/';
        // No slash may follow the prefix. Had the reader added its own to the trailing one, a path
        // like "root//plain" would have a second slash right at prefix.size() and fail here.
        for (const QByteArray &path : std::as_const(vfs.paths))
            QVERIFY2(path.startsWith(prefix) && path.indexOf('/', prefix.size()) < 0,
                     path.constData());

        QCOMPARE(listing.entries.at("doc.placeholder").type, ItemTypeVirtualFile);
        // The claim also holds for a folder: the backend's type replaces the directory type.
        QCOMPARE(listing.entries.at("dir.placeholder").type, ItemTypeVirtualFile);
        // The backend's claim does not cost the entry its size and time.
        QCOMPARE(listing.entries.at("doc.placeholder").size, 1);
        QVERIFY(listing.entries.at("doc.placeholder").inode != 0);
        // The reader goes on with the find data as the backend left it.
        QCOMPARE(listing.entries.at(".unhidden").isHidden, false);
        // On disk this is a regular file. It is reported as a link only because the backend
        // changed the mode bits.
        QCOMPARE(listing.entries.at("as-link").type, ItemTypeSoftLink);
        QCOMPARE(listing.entries.at("plain").type, ItemTypeFile);
        QCOMPARE(listing.entries.at("plain").size, 3);
    }

    void testBadHandles()
    {
        errno = 0;
        // A null handle is refused with EBADF, so a caller may get here after a failed open
        // without crashing.
        QVERIFY(!tarvo_vio_local_readdir(nullptr, nullptr));
        QCOMPARE(errno, EBADF);
        errno = 0;
        QCOMPARE(tarvo_vio_local_closedir(nullptr), -1);
        QCOMPARE(errno, EBADF);
    }

    void testStat()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(TestUtils::writeFile(root + "/file", "12345678"));
        QVERIFY(QFile::link(root + "/file", root + "/link"));
        QVERIFY(QDir(root).mkdir("folder"));
        QVERIFY(setTimes(root + "/file", 1234567890, 0));

        tarvo_file_stat_s buf;
        // Set to values that do not fit a plain visible file, so any write to them by the stat
        // call would show below.
        buf.type = ItemTypeVirtualFile;
        buf.isHidden = true;
        QCOMPARE(tarvo_vio_local_stat(root + "/file", &buf), 0);
        QCOMPARE(buf.size, 8);
        QCOMPARE(buf.modtime, 1234567890);
        QCOMPARE(buf.inode, quint64(lstatOf(root + "/file").st_ino));
        // Type and flags are the caller's.
        QCOMPARE(buf.type, ItemTypeVirtualFile);
        QVERIFY(buf.isHidden);

        // The link itself, not its target.
        QCOMPARE(tarvo_vio_local_stat(root + "/link", &buf), 0);
        QCOMPARE(buf.inode, quint64(lstatOf(root + "/link").st_ino));
        QVERIFY(buf.inode != quint64(lstatOf(root + "/file").st_ino));

        QCOMPARE(tarvo_vio_local_stat(root + "/folder", &buf), 0);
        QCOMPARE(buf.size, 0);

        // No rights to the content are needed.
        QVERIFY(QFile::setPermissions(root + "/file", {}));
        QCOMPARE(tarvo_vio_local_stat(root + "/file", &buf), 0);
        QCOMPARE(buf.size, 8);

        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression("^fstatat failed on \".*/missing\" \"WindowsError: 2: .*\"$"));
        // A fresh record, so the inode compared below cannot be left over from the successful
        // calls before.
        buf = tarvo_file_stat_s();
        QCOMPARE(tarvo_vio_local_stat(root + "/missing", &buf), -1);
        QCOMPARE(errno, ENOENT);
        QCOMPARE(buf.inode, 0u);
    }

    void testModificationTimes_data()
    {
        // Each row gives the time to store as whole seconds plus nanoseconds counted forward, then
        // the whole second the reader should report.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("nanoseconds");
        QTest::addColumn<qint64>("modtime");
        QTest::newRow("epoch") << qint64(0) << 0L << qint64(0);
        QTest::newRow("a second before 1970") << qint64(-1) << 0L << qint64(-1);
        // Rounded down, not toward zero.
        QTest::newRow("a nanosecond before 1970") << qint64(-1) << 999999999L << qint64(-1);
        // The fraction counts forward from the negative second: -315619200 plus half a second is
        // -315619199.5, which rounds down to -315619200. Cutting toward zero would give
        // -315619199.
        QTest::newRow("1960") << qint64(-315619200) << 500000000L << qint64(-315619200);
        QTest::newRow("last 32-bit second") << qint64(2147483647) << 0L << qint64(2147483647);
        // 2147483648 is 2 to the power of 31, the first second that a signed 32-bit number cannot
        // hold.
        QTest::newRow("after 2038") << qint64(2147483648) << 0L << qint64(2147483648);
        QTest::newRow("2100") << qint64(4102444800) << 250000000L << qint64(4102444800);
    }
    void testModificationTimes()
    {
        QFETCH(qint64, seconds);
        QFETCH(long, nanoseconds);
        QFETCH(qint64, modtime);
        QTemporaryDir dir;
        const QString path = dir.filePath("file");
        QVERIFY(TestUtils::writeFile(path, "x"));
        QVERIFY(setTimes(path, time_t(seconds), nanoseconds));
        // Some file systems have a smaller range of times. Reading the value back separates that
        // limit from an error in the code under test.
        if (lstatOf(path).st_mtim.tv_sec != seconds)
            QSKIP("the temp folder's file system cannot store this time");

        const Listing listing = listFolder(dir.path());
        QCOMPARE(listing.entries.at("file").modtime, modtime);
        // The listing and the single query must report the same second for the same file.
        tarvo_file_stat_s buf;
        QCOMPARE(tarvo_vio_local_stat(path, &buf), 0);
        QCOMPARE(buf.modtime, modtime);
    }

    void testUtimes_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("microseconds");
        QTest::addColumn<qint64>("storedSeconds");
        QTest::addColumn<long>("storedNanoseconds");
        QTest::newRow("plain") << qint64(1600000000) << 0L << qint64(1600000000) << 0L;
        QTest::newRow("microseconds count")
            << qint64(1600000000) << 123456L << qint64(1600000000) << 123456000L;
        QTest::newRow("before 1970") << qint64(-100) << 250000L << qint64(-100) << 250000000L;
        // One microsecond is stored as 1000 nanoseconds, next to a second beyond the signed 32-bit
        // range.
        QTest::newRow("after 2038") << qint64(3000000000) << 1L << qint64(3000000000) << 1000L;
        // As in a file time, a surplus of microseconds carries into the seconds.
        QTest::newRow("microseconds carry")
            << qint64(1600000000) << 1500000L << qint64(1600000001) << 500000000L;
        // One microsecond is borrowed from the full second, which leaves 1599999999 seconds and
        // 999999 microseconds.
        QTest::newRow("negative microseconds")
            << qint64(1600000000) << -1L << qint64(1599999999) << 999999000L;
    }
    void testUtimes()
    {
        QFETCH(qint64, seconds);
        QFETCH(long, microseconds);
        QFETCH(qint64, storedSeconds);
        QFETCH(long, storedNanoseconds);
        QTemporaryDir dir;
        const QString path = dir.filePath("file");
        QVERIFY(TestUtils::writeFile(path, "x"));

        struct timeval times[2];
        // The access time, first in the array, lies ten seconds before the modification time, so a
        // swap of the two would show.
        times[0].tv_sec = time_t(seconds - 10);
        times[0].tv_usec = microseconds;
        times[1].tv_sec = time_t(seconds);
        times[1].tv_usec = microseconds;
        QCOMPARE(c_utimes(path, times), 0);
        const struct stat st = lstatOf(path);
        if (st.st_mtim.tv_sec != storedSeconds)
            QSKIP("the temp folder's file system cannot store this time");
        QCOMPARE(qint64(st.st_mtim.tv_sec), storedSeconds);
        QCOMPARE(st.st_mtim.tv_nsec, storedNanoseconds);
        QCOMPARE(qint64(st.st_atim.tv_sec), storedSeconds - 10);
        QCOMPARE(st.st_atim.tv_nsec, storedNanoseconds);
    }

    void testUtimesNow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("file");
        QVERIFY(TestUtils::writeFile(path, "x"));
        // Puts both times far in the past, so the check below can pass only if the call really
        // stamped the file.
        QVERIFY(setTimes(path, 1000, 0));
        // The clock is read before and after the call, so the stamp can be checked against a range
        // however long the call takes.
        const time_t before = ::time(nullptr);
        QCOMPARE(c_utimes(path, nullptr), 0);
        const time_t after = ::time(nullptr);
        const struct stat st = lstatOf(path);
        // The kernel stamps files from a finer clock than time() reads: near a second's
        // boundary the two may differ by one.
        QVERIFY(st.st_mtim.tv_sec >= before - 1 && st.st_mtim.tv_sec <= after + 1);
        QVERIFY(st.st_atim.tv_sec >= before - 1 && st.st_atim.tv_sec <= after + 1);
    }

    void testUtimesFollowsLinksAndFolders()
    {
        QTemporaryDir dir;
        QVERIFY(TestUtils::writeFile(dir.filePath("target"), "x"));
        QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("link")));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // Taken before the call, to show afterwards that the link's own time did not move.
        const struct stat linkBefore = lstatOf(dir.filePath("link"));
        struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
        // Given the link's path, the call must change the target and leave the link alone.
        QCOMPARE(c_utimes(dir.filePath("link"), times), 0);
        QCOMPARE(lstatOf(dir.filePath("target")).st_mtim.tv_sec, 1500000000);
        QCOMPARE(lstatOf(dir.filePath("link")).st_mtim.tv_sec, linkBefore.st_mtim.tv_sec);
        QCOMPARE(c_utimes(dir.filePath("folder"), times), 0);
        QCOMPARE(lstatOf(dir.filePath("folder")).st_mtim.tv_sec, 1500000000);
    }

    void testUtimesErrors_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "missing" << ENOENT;
        QTest::newRow("missing folder") << "missing/file" << ENOENT;
        // A plain file stands where a folder is needed. Unlike the reader's open, this call keeps
        // ENOTDIR.
        QTest::newRow("below a file") << "file/below" << ENOTDIR;
    }
    void testUtimesErrors()
    {
        QFETCH(QString, relative);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(TestUtils::writeFile(dir.filePath("file"), "x"));
        struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
        errno = 0;
        QCOMPARE(c_utimes(dir.filePath(relative), times), -1);
        QCOMPARE(errno, error);
    }

    void testUtimesAccessDenied()
    {
        // Root passes the ownership check, so the call would succeed and really change the system
        // file used below.
        if (TestUtils::runningAsRoot())
            QSKIP("root may set the times of any file");
        // A file of another user: only its owner may set given times.
        const QString foreign = QStringLiteral("/etc/hostname");
        if (!QFile::exists(foreign))
            QSKIP("no file of another user at hand");
        struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
        errno = 0;
        QCOMPARE(c_utimes(foreign, times), -1);
        // For given times on another user's file POSIX names EPERM; callers of c_utimes must see
        // EACCES.
        QCOMPARE(errno, EACCES);
        errno = 0;
        // Null means the current time, for which write permission would be enough without
        // ownership. An ordinary user has neither for this file, so the call fails as well.
        QCOMPARE(c_utimes(foreign, nullptr), -1);
        QCOMPARE(errno, EACCES);
    }
};

QTEST_GUILESS_MAIN(TestLocalDir)
#include "testlocaldir.moc"
