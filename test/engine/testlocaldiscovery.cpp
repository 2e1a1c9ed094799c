// The local side of discovery: one local folder read on a worker of the thread pool, with
// every kind of entry a Linux folder can hold.

#include "discovery/discoveryphase.h"
#include "tarvo_file_stat.h"
#include "testutils.h"
#include "vfsoff.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace ZAV;

namespace {

// Everything one run reported, in order, and on which thread it was sent.
struct LocalListing
{
    // One short word per signal, in the order the queued slots ran. The tests compare the whole
    // list, so a missing, doubled or misplaced signal fails them.
    QStringList events;
    QVector<LocalInfo> entries;
    QVector<SyncFileItemPtr> items;
    QString error;
    // Set only by the direct connection to finished, so it stays null when the run ends in either
    // error signal.
    QThread *emittingThread = nullptr;
    bool done = false;

    // Looks the entry up by its exact name and returns a pointer into entries, or null when the
    // name was not listed. The pointer is good only while the listing lives. Callers use it
    // without a null check, so compare the names or the number of entries first.
    const LocalInfo *entry(const QString &name) const
    {
        for (const auto &info : entries) {
            if (info.name == name)
                return &info;
        }
        return nullptr;
    }
};

// Runs one listing job on the global pool and returns only when its signals have arrived here. The
// path is handed on as given, with or without a slash at the end; relativePath is the same folder
// seen from the sync root, empty for the root itself.
LocalListing listOnPool(const QString &path, const QString &relativePath,
                        const QSharedPointer<Vfs> &vfs = {})
{
    LocalListing listing;
    auto *job = new DiscoverySingleLocalDirectoryJob(AccountPtr(), path, vfs, relativePath);
    // Lives on the calling thread, so the default connections below are queued when the worker
    // emits. It is declared after the listing and so destroyed before it, which cuts the
    // connections while the lambdas' reference is still good.
    QObject receiver;
    // Direct connections tell the thread the signals leave from; the queued ones bring
    // them to this thread as discovery gets them.
    QObject::connect(
        job, &DiscoverySingleLocalDirectoryJob::finished, &receiver,
        [&listing] { listing.emittingThread = QThread::currentThread(); }, Qt::DirectConnection);
    QObject::connect(job, &DiscoverySingleLocalDirectoryJob::childIgnored, &receiver,
                     [&listing](bool ignored) {
                         // The bool goes through arg as a number: true gives "childIgnored 1".
                         listing.events.append(QStringLiteral("childIgnored %1").arg(ignored));
                     });
    QObject::connect(job, &DiscoverySingleLocalDirectoryJob::itemDiscovered, &receiver,
                     [&listing](const SyncFileItemPtr &item) {
                         listing.events.append(QStringLiteral("item"));
                         listing.items.append(item);
                     });
    QObject::connect(job, &DiscoverySingleLocalDirectoryJob::finished, &receiver,
                     [&listing](const QVector<LocalInfo> &entries) {
                         listing.events.append(QStringLiteral("finished"));
                         listing.entries = entries;
                         listing.done = true;
                     });
    QObject::connect(job, &DiscoverySingleLocalDirectoryJob::finishedFatalError, &receiver,
                     [&listing](const QString &error) {
                         listing.events.append(QStringLiteral("fatal"));
                         listing.error = error;
                         listing.done = true;
                     });
    QObject::connect(job, &DiscoverySingleLocalDirectoryJob::finishedNonFatalError, &receiver,
                     [&listing](const QString &error) {
                         listing.events.append(QStringLiteral("nonFatal"));
                         listing.error = error;
                         listing.done = true;
                     });
    // Every connection has to exist by now, as the worker may emit at once. The job is not touched
    // after this line: a pool deletes a runnable once it has run, unless auto-deletion was
    // switched off.
    QThreadPool::globalInstance()->start(job);
    // Waits by running the event loop, without which no queued signal would be delivered. A
    // timeout only warns; the listing then comes back without an ending event, and the caller's
    // comparison of the events fails.
    if (!QTest::qWaitFor([&listing] { return listing.done; }, 10000))
        qWarning("The local listing did not finish");
    // The ending signal can arrive while the worker is still inside the job. Waiting for the pool
    // puts whatever it still sends into this thread's queue, where the next call delivers it and
    // the tests see it as an extra event.
    QThreadPool::globalInstance()->waitForDone(10000);
    // Nothing may arrive after the ending signal.
    QCoreApplication::processEvents();
    return listing;
}

using TestUtils::writeFile;

// A file under a name of raw bytes, which QFile would encode.
bool createRawFile(const QByteArray &path)
{
    // Mode "w" leaves an empty file. When the open fails, the short circuit below keeps fclose
    // from getting a null pointer.
    FILE *f = ::fopen(path.constData(), "w");
    return f && ::fclose(f) == 0;
}

// Placeholders are the files with the suffix ".tavrel": one marked for download.
class SuffixMarkingVfs : public VfsOff
{
public:
    // Both prefix checks look at the start of the path, so they match only when the job passes the
    // bare entry name. For any other suffix it returns false and leaves stat as it was, which is
    // how "real.txt" stays an ordinary file.
    bool statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *) override
    {
        if (!stat->path.endsWith(".tavrel"))
            return false;
        // "pinned.tavrel" becomes ItemTypeVirtualFileDownload; "plain.tavrel" and "broken.tavrel"
        // become ItemTypeVirtualFile.
        stat->type
            = stat->path.startsWith("pinned") ? ItemTypeVirtualFileDownload : ItemTypeVirtualFile;
        // Set for "broken.tavrel" alone among the test's files, and expected to come out of the
        // listing as isMetadataMissing.
        stat->isNotPlaceholder = stat->path.startsWith("broken");
        return true;
    }
};

// Tells on which thread it was destroyed.
class WatchedVfs : public VfsOff
{
public:
    explicit WatchedVfs(QThread **destroyedOn)
        : _destroyedOn(destroyedOn)
    { }
    // Records the thread that really runs the destructor, through a pointer to a variable of the
    // test. That variable has to outlive the last reference to this object.
    ~WatchedVfs() override { *_destroyedOn = QThread::currentThread(); }

private:
    QThread **_destroyedOn;
};

} // namespace

class TestLocalDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void testEveryEntryType()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The listed folder lies one level below the root, so that the relative path has something
        // to add to the name of a reported item.
        const QString dir = root.path() + QStringLiteral("/sub");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder")));
        QVERIFY(writeFile(dir + QStringLiteral("/file.txt"), "twelve bytes"));
        QVERIFY(writeFile(dir + QStringLiteral("/.hidden"), "h"));
        QVERIFY(writeFile(dir + QStringLiteral("/\u00e9t\u00e9.txt"), "utf8"));
        QVERIFY(QFile::link(dir + QStringLiteral("/file.txt"), dir + QStringLiteral("/link")));
        QVERIFY(QFile::link(dir + QStringLiteral("/folder"), dir + QStringLiteral("/dirlink")));
        // The target is never created. A symbolic link can be made all the same, and it has to be
        // listed as a link, not dropped because following it fails.
        QVERIFY(QFile::link(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/dangling")));
        // A FIFO is neither file, folder nor link. It leaves no trace: its name is not among the
        // entries, and the one childIgnored below belongs to the broken name, as
        // testBadNamesAtTheRoot gets the same events without a FIFO.
        QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
        // A name of raw bytes that are not UTF-8, as Linux file systems allow.
        const QByteArray badName = QByteArray("caf\xe9.txt");
        const QByteArray badPath = QFile::encodeName(dir) + '/' + badName;
        QVERIFY(createRawFile(badPath));
        // Qt cannot name it to remove it with the temporary folder.
        const auto removeBad = qScopeGuard([&badPath] { ::unlink(badPath.constData()); });
        // What the file system itself says about file.txt, read before the listing and compared
        // with the reported time and inode.
        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(dir + QStringLiteral("/file.txt")).constData(), &st), 0);

        const LocalListing listing = listOnPool(dir + QLatin1Char('/'), QStringLiteral("sub"));
        QCOMPARE(listing.events, QStringList({"childIgnored 1", "item", "finished"}));
        QVERIFY(listing.emittingThread);
        QVERIFY(listing.emittingThread != QThread::currentThread());

        QStringList names;
        for (const auto &info : listing.entries)
            names.append(info.name);
        // A folder is read in no promised order. Sorting goes by code unit, which puts ".hidden"
        // first and the name starting with U+00E9 after the plain letters.
        names.sort();
        QCOMPARE(names,
                 QStringList({".hidden", "dangling", "dirlink", "file.txt", "folder", "link",
                              QStringLiteral("\u00e9t\u00e9.txt")}));

        // Cannot be null, as the names were compared just above; the same holds for the other
        // lookups in this test.
        const LocalInfo *file = listing.entry(QStringLiteral("file.txt"));
        QCOMPARE(file->type, ItemTypeFile);
        QCOMPARE(file->size, qint64(12));
        QCOMPARE(file->modtime, qint64(st.st_mtim.tv_sec));
        QCOMPARE(file->inode, quint64(st.st_ino));
        QVERIFY(!file->isDirectory && !file->isSymLink && !file->isVirtualFile && !file->isHidden);

        const LocalInfo *folder = listing.entry(QStringLiteral("folder"));
        QCOMPARE(folder->type, ItemTypeDirectory);
        QVERIFY(folder->isDirectory && !folder->isSymLink);

        // The link itself is judged, not its target: "dirlink" points to a folder and must still
        // not count as one, and "dangling" points to nothing.
        for (const char *linkName : {"link", "dirlink", "dangling"}) {
            const LocalInfo *link = listing.entry(QString::fromLatin1(linkName));
            QCOMPARE(link->type, ItemTypeSoftLink);
            QVERIFY(link->isSymLink);
            QVERIFY(!link->isDirectory);
        }
        QVERIFY(listing.entry(QStringLiteral(".hidden"))->isHidden);

        // The broken name is reported below the sync root, never listed.
        QCOMPARE(listing.items.size(), 1);
        const SyncFileItemPtr &item = listing.items.first();
        // The byte E9 opens a three-byte sequence, but a dot follows, so it alone turns into one
        // U+FFFD. The "sub/" in front comes from the relative path given to the job.
        QCOMPARE(item->_file, QStringLiteral("sub/caf\ufffd.txt"));
        QCOMPARE(item->_instruction, TARVO_INSTRUCTION_IGNORE);
        QCOMPARE(item->_status, SyncFileItem::NormalError);
        QCOMPARE(item->_errorString, QStringLiteral("Filename encoding is not valid"));
    }

    void testBadNamesAtTheRoot_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        // C3 opens a two-byte sequence and the name ends there, which gives exactly one
        // replacement character.
        QTest::newRow("cut off at the end") << QByteArray("abc\xc3") << QStringLiteral("abc\ufffd");
        // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow. An empty file
        // column leaves open how the name is shown and skips the last comparison.
        QTest::newRow("encoded surrogate") << QByteArray("x\xed\xa0\x80") << QString();
        // C0 AF is a two-byte spelling of 2F, the slash. A lenient decoder would put a path
        // separator into the name, which is what the check for a slash below rules out.
        QTest::newRow("overlong slash") << QByteArray("x\xc0\xaf") << QString();
    }

    void testBadNamesAtTheRoot()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, file);

        QTemporaryDir root;
        const QByteArray badPath = QFile::encodeName(root.path()) + '/' + name;
        QVERIFY(createRawFile(badPath));
        // Declared after the temporary folder, so it runs first and the folder is empty of the
        // broken name when it is removed. It also runs when a check ends the test early.
        const auto removeBad = qScopeGuard([&badPath] { ::unlink(badPath.constData()); });
        QVERIFY(writeFile(root.path() + QStringLiteral("/good"), "g"));

        const LocalListing listing = listOnPool(root.path() + QLatin1Char('/'), QString());
        // A broken name does not end the listing: the good file beside it is still delivered.
        QCOMPARE(listing.events, QStringList({"childIgnored 1", "item", "finished"}));
        QCOMPARE(listing.entries.size(), 1);
        QCOMPARE(listing.entries.first().name, QStringLiteral("good"));
        // The root's items carry the bare name.
        QVERIFY(!listing.items.first()->_file.contains(QLatin1Char('/')));
        if (!file.isEmpty())
            QCOMPARE(listing.items.first()->_file, file);
    }

    // A byte-order mark at the start is part of the name, not an encoding hint.
    void testLeadingByteOrderMarkKept()
    {
        QTemporaryDir root;
        QVERIFY(writeFile(root.path() + QStringLiteral("/\ufeffnotes.txt"), "n"));
        // A decoder that dropped the mark would report "notes.txt", a name that does not exist in
        // this folder.
        const LocalListing listing = listOnPool(root.path(), QString());
        QCOMPARE(listing.events, QStringList({"finished"}));
        QCOMPARE(listing.entries.first().name, QStringLiteral("\ufeffnotes.txt"));
    }

    void testEmptyFolder()
    {
        QTemporaryDir root;
        const LocalListing listing = listOnPool(root.path(), QString());
        // An empty folder is an ordinary result: finished still comes once, with no entries, and
        // neither error signal is sent.
        QCOMPARE(listing.events, QStringList({"finished"}));
        QVERIFY(listing.entries.isEmpty());
    }

    void testPlaceholders()
    {
        QTemporaryDir root;
        for (const char *name : {"plain.tavrel", "pinned.tavrel", "broken.tavrel", "real.txt"})
            QVERIFY(writeFile(root.path() + QLatin1Char('/') + QLatin1String(name), "x"));

        const LocalListing listing
            = listOnPool(root.path(), QString(), QSharedPointer<SuffixMarkingVfs>::create());
        // Guards the lookups below, which would return null for an entry that was left out.
        QCOMPARE(listing.entries.size(), 4);
        const LocalInfo *plain = listing.entry(QStringLiteral("plain.tavrel"));
        QCOMPARE(plain->type, ItemTypeVirtualFile);
        QVERIFY(plain->isVirtualFile && !plain->isMetadataMissing);
        const LocalInfo *pinned = listing.entry(QStringLiteral("pinned.tavrel"));
        QCOMPARE(pinned->type, ItemTypeVirtualFileDownload);
        QVERIFY(pinned->isVirtualFile);
        QVERIFY(listing.entry(QStringLiteral("broken.tavrel"))->isMetadataMissing);
        QVERIFY(!listing.entry(QStringLiteral("real.txt"))->isVirtualFile);
    }

    // The listing may hold the backend's last reference; the backend still goes on the
    // thread it belongs to.
    void testBackendReleasedOnItsThread()
    {
        QTemporaryDir root;
        QThread *destroyedOn = nullptr;
        auto vfs = QSharedPointer<WatchedVfs>::create(&destroyedOn);
        auto *job = new DiscoverySingleLocalDirectoryJob(AccountPtr(), root.path(), vfs, {});
        QSignalSpy finished(job, &DiscoverySingleLocalDirectoryJob::finished);
        // Gives up the test's own reference before the job starts, so that the backend's life no
        // longer depends on this function.
        vfs.reset();
        QThreadPool::globalInstance()->start(job);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // Runs the event loop, which a destruction handed over to this thread needs in order to
        // happen; waitForDone does not do that. Had the worker destroyed the backend, the pointer
        // would be set already and the next comparison would fail.
        QTRY_VERIFY(destroyedOn);
        QCOMPARE(destroyedOn, QThread::currentThread());
        QCOMPARE(finished.size(), 1);
    }

    void testOpenFailures_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");

        QTest::newRow("missing") << QStringLiteral("gone") << false << QStringLiteral("fatal")
                                 << QStringLiteral("Directory not found: %1");
        // The job gets ".../gone/" here, yet the message is expected to name ".../gone", without
        // the slash.
        QTest::newRow("missing, path with slash")
            << QStringLiteral("gone") << true << QStringLiteral("fatal")
            << QStringLiteral("Directory not found: %1");
        // A folder that exists but cannot be opened ends in the non-fatal signal, unlike a missing
        // one.
        QTest::newRow("unreadable")
            << QStringLiteral("locked") << true << QStringLiteral("nonFatal")
            << QStringLiteral("Directory not accessible on client, permission denied");
    }

    void testOpenFailures()
    {
        QFETCH(QString, relative);
        QFETCH(bool, trailingSlash);
        QFETCH(QString, event);
        QFETCH(QString, message);

        QTemporaryDir root;
        const QString path = root.path() + QLatin1Char('/') + relative;
        if (relative == QLatin1String("locked")) {
            // Permission bits do not stop root, so the listing would succeed and the row would
            // prove nothing.
            if (::geteuid() == 0)
                QSKIP("root reads every folder");
            QVERIFY(QDir().mkdir(path));
            // An empty set of permissions takes away every bit, so opening the folder for reading
            // fails.
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }

        const LocalListing listing
            = listOnPool(trailingSlash ? path + QLatin1Char('/') : path, relative);
        // Done before the comparisons, because a failing one returns from the test and would leave
        // the folder locked. In the rows with a missing folder the call fails, which does not
        // matter.
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(listing.events, QStringList({event}));
        // Only the messages with a placeholder take the path; the one for denied permission is
        // compared as it stands.
        QCOMPARE(listing.error,
                 message.contains(QLatin1String("%1")) ? message.arg(path) : message);
        QVERIFY(listing.entries.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalDiscovery)
#include "testlocaldiscovery.moc"
