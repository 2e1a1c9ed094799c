// The Cloud Files stand-in of the platform layer against real files: sync roots kept in the
// registry store, placeholders with their states (in user attributes, or in the sidecar when
// TESSEL_CLOUDFILES_SIDECAR=1), sparse dehydrated files, and fetches that call a provider of
// this test back on threads of their own.

#include "filesystembase.h"
#include "platform/cloudfiles.h"
#include "platform/cloudplaceholderstore.h"
#include "platform/cloudsyncroottable.h"
#include "platform/registry.h"
#include "testutils.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAV;
using namespace ZAV::Platform;

namespace {

// The piece size fetchData sends, and the unit for several file sizes below: 5 * block + 123 is
// 20603 bytes.
constexpr qint64 block = 4096;

// Placeholder metadata takes times as one 64-bit file time, so the tests' Unix seconds go through
// the client's own conversion.
qint64 fileTimeOf(qint64 unixSeconds)
{
    Utility::LargeIntegerFileTime time;
    Utility::UnixTimeToLargeIntegerFiletime(unixSeconds, &time);
    return time.quadPart();
}

mode_t currentUmask()
{
    // umask() returns the old mask only while setting a new one, so the mask is read by setting 0
    // and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Uses lstat, so for a symbolic link it describes the link and not its target.
struct stat statOf(const QString &path)
{
    struct stat st
    { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A provider of the test: it answers fetches from the contents it was given, in the way the
// test asks for.
struct TestProvider
{
    // Chosen by a test before it asks for a fetch; fetchData copies the value once per call, so a
    // later change affects only later fetches.
    enum class Answer {
        Blocks, // aligned blocks of 4096 bytes, the rest at the end
        Misaligned, // a first piece of 100 bytes
        Partial, // all but the last block
        Fail, // a failure over the requested range
        Hang, // nothing until the fetch is cancelled
    };

    // Guards the plain fields below, which the callbacks touch on fetch threads. The counters are
    // atomic and the semaphore synchronises itself, so those are used without the lock.
    QMutex mutex;
    Answer answer = Answer::Blocks;
    // Keyed by full path, the same string fetchData puts together from the callback info.
    QHash<QString, QByteArray> contents;
    // What transferData returned for the pieces sent, so a test can see that a piece was refused
    // and not merely that the fetch failed.
    QList<qint32> transferResults;
    quint32 lastRequester = 0;
    QString lastPath;
    std::atomic<int> fetches{0};
    std::atomic<int> cancels{0};
    // Holds back a Hang answer until cancelFetchData releases it. A release that comes before the
    // acquire is not lost, so the order of the two callbacks does not matter.
    QSemaphore cancelled;
};

// Passes one piece to the platform layer and records the status it returns. The lock is taken only
// after transferData has returned, so the provider's mutex is not held during a call into the
// platform.
void send(const CloudCallbackInfo *info, qint32 status, const char *data, qint64 offset,
          qint64 length, TestProvider *provider)
{
    const qint32 result = CloudFiles::transferData(info->connectionKey, info->transferKey, status,
                                                   data, offset, length);
    QMutexLocker lock(&provider->mutex);
    provider->transferResults.append(result);
}

// Runs on a fetch thread. It takes a copy of the content and the answer under the lock, then sends
// without it; send() locks the same non-recursive mutex, so holding it across the switch would
// deadlock.
void fetchData(const CloudCallbackInfo *info, const CloudCallbackParameters *parameters)
{
    auto *provider = static_cast<TestProvider *>(info->callbackContext);
    ++provider->fetches;
    // The two parts joined give the full local path, which is what testFetch compares and what
    // contents is keyed by.
    const QString path = info->volumeDosName + info->normalizedPath;
    QByteArray content;
    TestProvider::Answer answer;
    {
        QMutexLocker lock(&provider->mutex);
        provider->lastRequester = info->processInfo.processId;
        provider->lastPath = path;
        // An unknown path gives an empty array, for which the Blocks and Partial answers send no
        // piece.
        content = provider->contents.value(path);
        answer = provider->answer;
    }
    switch (answer) {
    case TestProvider::Answer::Blocks:
    case TestProvider::Answer::Partial: {
        qint64 end = content.size();
        // Rounds down to a block start before the end, so even a whole number of blocks loses its
        // last one: 12289 bytes give 12288, and 8192 give 4096.
        if (answer == TestProvider::Answer::Partial)
            end = (end - 1) / block * block;
        // A size of 20603 goes out as five pieces of 4096 and a last one of 123 at offset 20480.
        // Only the piece that reaches the end may be shorter than a block.
        for (qint64 offset = 0; offset < end; offset += block) {
            const qint64 length = qMin(block, end - offset);
            send(info, 0, content.constData() + offset, offset, length, provider);
        }
        break;
    }
    case TestProvider::Answer::Misaligned:
        send(info, 0, content.constData(), 0, 100, provider);
        break;
    // A failure carries no data; the range it covers is the one the platform asked for.
    case TestProvider::Answer::Fail:
        send(info, cloudStatusUnsuccessful, nullptr, parameters->requiredFileOffset,
             parameters->requiredLength, provider);
        break;
    // Keeps the fetch thread here until cancelFetchData runs, so a test with this answer has to
    // bring the fetch to a timeout or a cancel.
    case TestProvider::Answer::Hang:
        provider->cancelled.acquire();
        break;
    }
}

void cancelFetchData(const CloudCallbackInfo *info, const CloudCallbackParameters *)
{
    auto *provider = static_cast<TestProvider *>(info->callbackContext);
    // Counted before the release, so the count is already up when the waiting fetchData goes on.
    ++provider->cancels;
    provider->cancelled.release();
}

// connectSyncRoot gets this table without a length; the None entry marks its end.
const CloudCallbackRegistration callbacks[] = {
    {CloudCallbackType::FetchData, fetchData},
    {CloudCallbackType::CancelFetchData, cancelFetchData},
    {CloudCallbackType::None, nullptr},
};

// Makes a new provider id on each call, so registering a root again with the update flag also
// replaces the id.
CloudSyncRootRegistration registration()
{
    CloudSyncRootRegistration result;
    result.providerName = QStringLiteral("Tavrel");
    result.providerVersion = QStringLiteral("3.0.0");
    result.providerId = QUuid::createUuid();
    return result;
}

// A handle that closes itself.
struct Handle
{
    explicit Handle(const QString &path)
    {
        // Folders and files are opened by different calls, so the kind is looked up first. The
        // result is kept in status because a constructor cannot return it; info() passes it on.
        const bool directory = QFileInfo(path).isDir();
        status = directory ? CloudFiles::openDirectory(path, &handle)
                           : CloudFiles::openFile(path, &handle);
    }
    ~Handle() { CloudFiles::closeHandle(handle); }
    CloudFileHandle *handle = nullptr;
    qint32 status = 0;
};

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test function and each data
// row. A test therefore starts with an empty root that is registered and connected to a provider
// with zeroed counters.
class TestCloudFiles : public QObject
{
    Q_OBJECT

private:
    // Stays for the whole run as the platform layer's root. It is apart from _dir, so removing the
    // sync root in cleanup does not touch it.
    QTemporaryDir _platformRoot;
    // Parent of the sync root; it also gives the tests paths that lie outside the root.
    QTemporaryDir _dir;
    QString _root;
    // Owned by the fixture: made in init, handed to connectSyncRoot as the callback context, and
    // deleted in cleanup once the connection is gone.
    TestProvider *_provider = nullptr;
    // Key of the current connection. Connecting again replaces it, so whoever disconnects and
    // reconnects in a test must store the new key here for cleanup.
    CloudConnectionKey _key = 0;

    QString path(const QString &relative) const { return _root + QLatin1Char('/') + relative; }

    // Creates one placeholder and returns the platform's status unchecked, so that a test can also
    // expect a failure such as EEXIST.
    qint32 createFile(const QString &relative, qint64 size, qint64 mtime,
                      quint32 flags = CloudCreateMarkInSync,
                      const QByteArray &identity = QByteArrayLiteral("id"))
    {
        const QString full = path(relative);
        CloudPlaceholderCreateInfo entry;
        // The entry carries the last part of the path and the call gets the parent as its base:
        // "f/sub/deep.txt" becomes "deep.txt" under the root's "f/sub".
        entry.relativeFileName = QFileInfo(full).fileName();
        entry.metadata.lastWriteTime = fileTimeOf(mtime);
        entry.metadata.lastAccessTime = fileTimeOf(mtime);
        entry.metadata.attributes = CloudAttributeNormal;
        entry.metadata.fileSize = size;
        entry.fileIdentity = identity;
        entry.flags = flags;
        int created = 0;
        return CloudFiles::createPlaceholders(QFileInfo(full).path(), &entry, 1, 0, &created);
    }

    // Unlike a file, a folder gets no size, times or identity, and its attribute word says that it
    // is a directory.
    qint32 createFolder(const QString &relative)
    {
        const QString full = path(relative);
        CloudPlaceholderCreateInfo entry;
        entry.relativeFileName = QFileInfo(full).fileName();
        entry.metadata.attributes = CloudAttributeDirectory;
        entry.flags = CloudCreateMarkInSync | CloudCreateDisableOnDemandPopulation;
        return CloudFiles::createPlaceholders(QFileInfo(full).path(), &entry, 1, 0, nullptr);
    }

    // Opens the entry for this one query and closes it on return. A caller that expects a failure
    // has to pass status, because the returned info does not tell one; an empty relative path
    // names the root itself.
    CloudPlaceholderInfo info(const QString &relative, qint32 *status = nullptr)
    {
        Handle handle(path(relative));
        CloudPlaceholderInfo result;
        // An open error takes precedence, and the query is not made without an open handle.
        const qint32 rc
            = handle.status ? handle.status : CloudFiles::placeholderInfo(handle.handle, &result);
        if (status)
            *status = rc;
        return result;
    }

    // Writes into a file as a user's program would: size and time change.
    static void editFile(const QString &full, const QByteArray &content)
    {
        // ReadWrite does not truncate, so the bytes go over the old ones from offset 0: "changed"
        // over "content" leaves the size at 7 bytes. The data is flushed when the file object
        // closes at the end of the function.
        QFile file(full);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(content);
    }

    // No provider is connected while the change is made (the client does not run); it connects
    // again afterwards.
    void whileNoProviderIsConnected(const std::function<void()> &change)
    {
        // Uses up the current key; the connect below stores a new one in _key. The change runs in
        // between, on the calling thread, so it is complete before a provider connects again.
        QCOMPARE(CloudFiles::disconnectSyncRoot(_key), 0);
        change();
        QCOMPARE(CloudFiles::connectSyncRoot(
                     _root, callbacks, _provider,
                     CloudConnectRequireProcessInfo | CloudConnectRequireFullFilePath, &_key),
                 0);
    }

    // A failed QCOMPARE marks the test as failed but returns from this helper only, so the calling
    // test goes on. The same holds for checks inside the lambdas below.
    static void setMode(const QString &full, mode_t mode)
    {
        QCOMPARE(::chmod(QFile::encodeName(full).constData(), mode), 0);
    }

    // Asks for the content as a program with the given process id would. The id travels to the
    // provider, where fetchData records it as lastRequester.
    std::shared_ptr<CloudFetch> fetch(const QString &relative, quint32 requester = 4242)
    {
        CloudProcessInfo process;
        process.processId = requester;
        return CloudFiles::requestFetch(path(relative), process);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_platformRoot.isValid());
        // Set before the first init, whose registerSyncRoot is the first platform call of the run.
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
    }

    // The order matters: the folder must exist before it is registered, and the root must be
    // registered before a provider can connect. The tests below check the error for either step
    // missing.
    void init()
    {
        QVERIFY(_dir.isValid());
        _root = _dir.path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(_root));
        QCOMPARE(CloudFiles::registerSyncRoot(_root, registration(), {}, CloudRegisterNone), 0);
        _provider = new TestProvider;
        QCOMPARE(CloudFiles::connectSyncRoot(
                     _root, callbacks, _provider,
                     CloudConnectRequireProcessInfo | CloudConnectRequireFullFilePath, &_key),
                 0);
        // Set again for each test, because testFetchTimesOutAndCancels lowers it to 200.
        CloudFiles::setFetchTimeout(10000);
    }

    // The results are not checked: some tests have already disconnected or unregistered the root
    // themselves, and then these calls report an error.
    void cleanup()
    {
        CloudFiles::disconnectSyncRoot(_key);
        CloudFiles::unregisterSyncRoot(_root);
        // Fetch threads may still hold the provider for a moment after a test.
        QTest::qWait(50);
        delete _provider;
        _provider = nullptr;
        // The next test creates its root under the same path, so nothing of this one may be left
        // there.
        QDir(_root).removeRecursively();
    }

    void testSyncRootRegistration()
    {
        // Kept in the user's registry store, and the root itself is an in-sync placeholder.
        CloudSyncRootEntry entry;
        // Nothing exists at "a/b", so the table has to find the root from the path alone.
        QVERIFY(CloudSyncRootTable::instance().findRoot(path(QStringLiteral("a/b")), &entry));
        QCOMPARE(entry.path, _root);
        QCOMPARE(entry.registration.providerName, QStringLiteral("Tavrel"));
        QStringList keys;
        QCOMPARE(Registry(RegistryScope::CurrentUser)
                     .subKeyNames(QLatin1String(CloudSyncRootTable::registryKeyPath), &keys),
                 0);
        // The root made in init is the only one registered; cleanup takes the root of an earlier
        // test out again.
        QCOMPARE(keys.size(), 1);
        // Starts at -1, so the 0 compared below can only come from info().
        qint32 status = -1;
        QCOMPARE(info(QString(), &status).inSyncState, CloudInSyncState::InSync);
        QCOMPARE(status, 0);

        // Registering again needs the update flag; roots do not nest either way.
        QCOMPARE(CloudFiles::registerSyncRoot(_root, registration(), {}, CloudRegisterNone),
                 qint32(CloudSyncRootAlreadyRegistered));
        QCOMPARE(CloudFiles::registerSyncRoot(_root, registration(), {}, CloudRegisterUpdate), 0);
        // First a folder below the root, then the parent of the root. Both pass the update flag,
        // so the refusal is about nesting and not about a missing flag.
        QVERIFY(QDir().mkpath(path(QStringLiteral("inner"))));
        QCOMPARE(CloudFiles::registerSyncRoot(path(QStringLiteral("inner")), registration(), {},
                                              CloudRegisterUpdate),
                 qint32(CloudSyncRootNested));
        QCOMPARE(CloudFiles::registerSyncRoot(_dir.path(), registration(), {}, CloudRegisterUpdate),
                 qint32(CloudSyncRootNested));
        QCOMPARE(CloudFiles::registerSyncRoot(_dir.path() + QStringLiteral("/missing"),
                                              registration(), {}, CloudRegisterNone),
                 qint32(ENOENT));

        // One provider per root.
        CloudConnectionKey second = 0;
        // The connection from init is still open. The key goes into a variable of its own, so _key
        // still names the first connection for cleanup.
        QCOMPARE(CloudFiles::connectSyncRoot(_root, callbacks, _provider, 0, &second),
                 qint32(CloudProviderAlreadyConnected));

        // Placeholder calls outside every root fail.
        QVERIFY(TestUtils::writeFile(_dir.path() + QStringLiteral("/outside/file"), "x"));
        // The entry itself is an ordinary one; what makes the call fail is its folder, which lies
        // beside the root and not in it.
        CloudPlaceholderCreateInfo entry2;
        entry2.relativeFileName = QStringLiteral("new");
        QCOMPARE(CloudFiles::createPlaceholders(_dir.path() + QStringLiteral("/outside"), &entry2,
                                                1, 0, nullptr),
                 qint32(CloudNotUnderSyncRoot));
    }

    void testPlaceholderCreation()
    {
        const qint64 mtime = 1700000000;
        QCOMPARE(createFile(QStringLiteral("big.bin"), 10 * 1024 * 1024, mtime), 0);
        const QString full = path(QStringLiteral("big.bin"));
        // st_size is the logical size. The file reports 10 MiB although no data is stored for it,
        // which is checked separately below.
        const struct stat st = statOf(full);
        // The right size, the server's time, and no data at all.
        QCOMPARE(qint64(st.st_size), qint64(10 * 1024 * 1024));
        QCOMPARE(qint64(st.st_mtim.tv_sec), mtime);
        QVERIFY(TestUtils::holdsNoData(full));
        QVERIFY(CloudFiles::isDehydratedPlaceholder(full));
        // Shut to every program, with the permissions a new file gets kept for its content.
        QVERIFY(TestUtils::isShut(full));
        // Append is given because WriteOnly alone would imply truncation. Both opens must fail, as
        // a reader would get zeros and a writer would mix its bytes with content that is not
        // there.
        QFile reader(full);
        QVERIFY(!reader.open(QIODevice::ReadOnly));
        QVERIFY(!reader.open(QIODevice::WriteOnly | QIODevice::Append));
        quint32 kept = 0;
        QVERIFY(CloudFiles::sealedPermissions(full, &kept));
        // A new file asks for 0666 and the umask takes bits away: with a umask of 022 the kept
        // permissions are 0644.
        QCOMPARE(kept, quint32(0666 & ~currentUmask()));
        const quint32 attributes = CloudFiles::fileAttributes(full);
        QVERIFY(attributes & CloudAttributeSparse);
        QVERIFY(attributes & CloudAttributeReparsePoint);
        QCOMPARE(info(QStringLiteral("big.bin")).inSyncState, CloudInSyncState::InSync);
        QCOMPARE(info(QStringLiteral("big.bin")).fileIdentity, QByteArrayLiteral("id"));

        // A folder is a placeholder too, but it has no content to lack, so it does not count as
        // dehydrated.
        QCOMPARE(createFolder(QStringLiteral("folder")), 0);
        QVERIFY(QFileInfo(path(QStringLiteral("folder"))).isDir());
        QVERIFY(!CloudFiles::isDehydratedPlaceholder(path(QStringLiteral("folder"))));
        QVERIFY(CloudFiles::fileAttributes(path(QStringLiteral("folder")))
                & CloudAttributeDirectory);

        // An existing name is not replaced; nothing is left of a failed entry.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("taken")), "user data"));
        // createFile returns the status of the call, here the system's own code for a name already
        // in use.
        QCOMPARE(createFile(QStringLiteral("taken"), 3, mtime), qint32(EEXIST));
        QCOMPARE(TestUtils::readFile(path(QStringLiteral("taken"))),
                 QByteArrayLiteral("user data"));

        // A plain file is no placeholder and has plain attributes.
        qint32 status = 0;
        // Only the status matters here, so the returned info is dropped.
        info(QStringLiteral("taken"), &status);
        QCOMPARE(status, qint32(CloudNotAPlaceholder));
        QCOMPARE(CloudFiles::fileAttributes(path(QStringLiteral("taken"))),
                 quint32(CloudAttributeNormal));
        // A missing path has a value of its own, so it cannot be taken for a plain file with
        // normal attributes.
        QCOMPARE(CloudFiles::fileAttributes(path(QStringLiteral("missing"))),
                 cloudInvalidAttributes);
    }

    void testInSyncFollowsTheContent()
    {
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("a.txt")), "content"));
        // This handle stays open while editFile writes through a descriptor of its own, so the
        // change is noticed without going through the handle.
        Handle file(path(QStringLiteral("a.txt")));
        QCOMPARE(CloudFiles::convertToPlaceholder(file.handle, "id", CloudConvertMarkInSync), 0);
        QCOMPARE(info(QStringLiteral("a.txt")).inSyncState, CloudInSyncState::InSync);
        // A program writes the file: the system takes it out of sync.
        editFile(path(QStringLiteral("a.txt")), "changed");
        QCOMPARE(info(QStringLiteral("a.txt")).inSyncState, CloudInSyncState::NotInSync);
        // The provider marks it again.
        Handle handle(path(QStringLiteral("a.txt")));
        // With no metadata, no identity and no ranges, the call changes nothing but the in-sync
        // mark.
        QCOMPARE(CloudFiles::updatePlaceholder(handle.handle, nullptr, {}, nullptr, 0,
                                               CloudUpdateMarkInSync),
                 0);
        QCOMPARE(info(QStringLiteral("a.txt")).inSyncState, CloudInSyncState::InSync);
    }

    void testStateFollowsRenames()
    {
        QCOMPARE(createFile(QStringLiteral("old"), 5000, 1700000000), 0);
        // The rename does not go through CloudFiles, so the state has to be found under the new
        // name without the platform being told of it.
        QVERIFY(QFile::rename(path(QStringLiteral("old")), path(QStringLiteral("new"))));
        QVERIFY(CloudFiles::isDehydratedPlaceholder(path(QStringLiteral("new"))));
        QCOMPARE(info(QStringLiteral("new")).fileIdentity, QByteArrayLiteral("id"));
        // A file written in place of it is a new file, with no state.
        QVERIFY(QFile::remove(path(QStringLiteral("new"))));
        // The name is the one the placeholder had, so state kept by path alone would wrongly turn
        // up here.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("new")), "fresh"));
        QVERIFY(!CloudFiles::isDehydratedPlaceholder(path(QStringLiteral("new"))));
    }

    void testPinStates_data()
    {
        // The enum values travel as int through the data table; the flag is cast back and the pin
        // states are compared as int.
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("folderPin");
        QTest::addColumn<int>("childPin");
        QTest::newRow("item only") << int(CloudSetPinFlag::None) << int(CloudPinState::Pinned)
                                   << int(CloudPinState::Unspecified);
        QTest::newRow("recurse") << int(CloudSetPinFlag::Recurse) << int(CloudPinState::Pinned)
                                 << int(CloudPinState::Pinned);
        QTest::newRow("recurse only")
            << int(CloudSetPinFlag::RecurseOnly) << int(CloudPinState::Unspecified)
            << int(CloudPinState::Pinned);
    }

    // Pins the folder under each flag and reads back the folder and two levels below it. This
    // tells a pin on the folder alone from one that also reaches, or only reaches, what is inside.
    void testPinStates()
    {
        QFETCH(int, flag);
        QFETCH(int, folderPin);
        QFETCH(int, childPin);
        QCOMPARE(createFolder(QStringLiteral("f")), 0);
        // The file lies in a subfolder, so a recursion that stopped at the direct children would
        // leave it without the pin.
        QCOMPARE(createFolder(QStringLiteral("f/sub")), 0);
        QCOMPARE(createFile(QStringLiteral("f/sub/deep.txt"), 10, 1700000000), 0);
        // A new local file is not a placeholder and takes no pin.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("f/local.txt")), "new"));

        Handle handle(path(QStringLiteral("f")));
        // Succeeds in all rows although the folder also holds a plain file: recursion passes over
        // it and does not fail.
        QCOMPARE(
            CloudFiles::setPinState(handle.handle, CloudPinState::Pinned, CloudSetPinFlag(flag)),
            0);
        QCOMPARE(int(info(QStringLiteral("f")).pinState), folderPin);
        QCOMPARE(int(info(QStringLiteral("f/sub")).pinState), childPin);
        QCOMPARE(int(info(QStringLiteral("f/sub/deep.txt")).pinState), childPin);
        qint32 status = 0;
        info(QStringLiteral("f/local.txt"), &status);
        QCOMPARE(status, qint32(CloudNotAPlaceholder));

        // The attribute word shows pinned and unpinned entries.
        const quint32 attributes
            = CloudFiles::fileAttributes(path(QStringLiteral("f/sub/deep.txt")));
        // The pinned bit is expected in the two recursing rows. In the "item only" row the file
        // stays unspecified and shows neither bit.
        QCOMPARE(bool(attributes & CloudAttributePinned), childPin == int(CloudPinState::Pinned));
        QVERIFY(!(attributes & CloudAttributeUnpinned));
    }

    void testDehydrationKeepsSizeAndTime()
    {
        const QString full = path(QStringLiteral("doc.txt"));
        // 3 * 4096 + 17 = 12305 bytes, so the file does not end on a block boundary.
        const QByteArray content(3 * block + 17, 'd');
        QVERIFY(TestUtils::writeFile(full, content));
        // A time well in the past, set before the conversion, tells a kept time from one that
        // dehydrating would have left behind.
        const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(full).constData(), times, 0), 0);
        Handle handle(full);
        QCOMPARE(CloudFiles::convertToPlaceholder(handle.handle, "fid", CloudConvertMarkInSync), 0);
        QVERIFY(!CloudFiles::isDehydratedPlaceholder(full));
        // Converting adds state and leaves the content in place.
        QCOMPARE(TestUtils::readFile(full), content);

        // A file with content does not change its size through an update.
        CloudFsMetadata metadata;
        // Any size other than the real 12305 would cut or pad data the user has, so the update is
        // refused as a whole.
        metadata.fileSize = 5;
        QCOMPARE(CloudFiles::updatePlaceholder(handle.handle, &metadata, {}, nullptr, 0,
                                               CloudUpdateMarkInSync),
                 qint32(EINVAL));
        // Only whole files are dehydrated.
        const CloudFileRange part{0, 10};
        QCOMPARE(CloudFiles::updatePlaceholder(handle.handle, nullptr, {}, &part, 1,
                                               CloudUpdateMarkInSync | CloudUpdateDehydrate),
                 qint32(EINVAL));

        // The range has to run from 0 to the full size. With it the data is dropped, while size,
        // time and the in-sync state stay as they were.
        const CloudFileRange whole{0, content.size()};
        QCOMPARE(CloudFiles::updatePlaceholder(handle.handle, nullptr, {}, &whole, 1,
                                               CloudUpdateMarkInSync | CloudUpdateDehydrate),
                 0);
        const struct stat st = statOf(full);
        QCOMPARE(qint64(st.st_size), qint64(content.size()));
        QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1600000000));
        QVERIFY(TestUtils::holdsNoData(full));
        QVERIFY(CloudFiles::isDehydratedPlaceholder(full));
        QCOMPARE(info(QStringLiteral("doc.txt")).inSyncState, CloudInSyncState::InSync);

        // A dehydrated placeholder takes the server's new size.
        metadata.fileSize = 2 * content.size();
        metadata.lastWriteTime = fileTimeOf(1650000000);
        QCOMPARE(CloudFiles::updatePlaceholder(handle.handle, &metadata, {}, nullptr, 0,
                                               CloudUpdateMarkInSync),
                 0);
        QCOMPARE(QFileInfo(full).size(), qint64(2 * content.size()));
        QCOMPARE(QFileInfo(full).lastModified().toSecsSinceEpoch(), qint64(1650000000));
    }

    void testContentReadersRefuseDehydratedFiles()
    {
        QCOMPARE(createFile(QStringLiteral("online.bin"), 8192, 1700000000), 0);
        const QString full = path(QStringLiteral("online.bin"));
        // The check answers for code that reads files itself, which would otherwise take the zeros
        // of a sparse file for content.
        QCOMPARE(CloudFiles::checkContentReadable(full), qint32(CloudFileNotHydrated));
        QFile file(full);
        QString error;
        // The client's own way of opening a file for reading must refuse too, and must give a
        // message to show.
        QVERIFY(!FileSystem::openAndSeekFileSharedRead(&file, &error, 0));
        QVERIFY(!error.isEmpty());
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("plain")), "x"));
        QCOMPARE(CloudFiles::checkContentReadable(path(QStringLiteral("plain"))), 0);
    }

    // The rows cover where a transfer may end: on a block boundary, inside a block, within the
    // first block, and with no data at all. In the three failing rows the content stays incomplete
    // or is refused.
    void testFetch_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("hydrated");
        QTest::newRow("blocks") << int(TestProvider::Answer::Blocks) << int(5 * block + 123)
                                << true;
        QTest::newRow("whole blocks")
            << int(TestProvider::Answer::Blocks) << int(2 * block) << true;
        QTest::newRow("small") << int(TestProvider::Answer::Blocks) << 10 << true;
        QTest::newRow("empty") << int(TestProvider::Answer::Blocks) << 0 << true;
        // Of 12289 bytes the provider sends 12288. One missing byte is enough for the fetch to
        // fail and the file to stay dehydrated.
        QTest::newRow("partial") << int(TestProvider::Answer::Partial) << int(3 * block + 1)
                                 << false;
        // 100 bytes of 8192 are neither a whole block nor the end of the file, so the piece is
        // refused.
        QTest::newRow("misaligned")
            << int(TestProvider::Answer::Misaligned) << int(2 * block) << false;
        QTest::newRow("failed") << int(TestProvider::Answer::Fail) << int(block) << false;
    }

    void testFetch()
    {
        QFETCH(int, answer);
        QFETCH(int, size);
        QFETCH(bool, hydrated);
        QByteArray content(size, Qt::Uninitialized);
        // The pattern repeats after 23 bytes, which does not divide 4096, so a block at a wrong
        // offset shows: offset 0 holds 'a' and offset 4096 holds 'c', as 4096 % 23 is 2.
        for (int i = 0; i < size; ++i)
            content[i] = char('a' + i % 23);
        const QString full = path(QStringLiteral("data.bin"));
        {
            QMutexLocker lock(&_provider->mutex);
            _provider->answer = TestProvider::Answer(answer);
            _provider->contents.insert(full, content);
        }
        QCOMPARE(createFile(QStringLiteral("data.bin"), size, 1700000000), 0);

        const auto request = fetch(QStringLiteral("data.bin"), 4242);
        QVERIFY(request->waitForFinished(10000));
        // Only success or failure is compared, because the failing rows end with different codes.
        QCOMPARE(request->result() == 0, hydrated);
        {
            QMutexLocker lock(&_provider->mutex);
            QCOMPARE(_provider->lastRequester, quint32(4242));
            QCOMPARE(_provider->lastPath, full);
        }
        // Either the whole content is there, or none of it; the time is the server's.
        QCOMPARE(QFileInfo(full).size(), qint64(size));
        QCOMPARE(QFileInfo(full).lastModified().toSecsSinceEpoch(), qint64(1700000000));
        // An empty file has nothing to fetch and so does not count as dehydrated.
        QCOMPARE(CloudFiles::isDehydratedPlaceholder(full), !hydrated && size > 0);
        if (hydrated) {
            // Open to programs again, with the permissions it was made with.
            QCOMPARE(TestUtils::readFile(full), content);
            // The mask 07777 takes off the file type bits that st_mode also holds.
            QCOMPARE(statOf(full).st_mode & 07777, 0666 & ~currentUmask());
            QCOMPARE(info(QStringLiteral("data.bin")).inSyncState, CloudInSyncState::InSync);
        } else {
            QVERIFY(TestUtils::holdsNoData(full));
            QVERIFY(TestUtils::isShut(full));
        }
        if (answer == int(TestProvider::Answer::Misaligned)) {
            QMutexLocker lock(&_provider->mutex);
            // In this mode fetchData sends a single piece, so the list holds exactly one result.
            QCOMPARE(_provider->transferResults, QList<qint32>{qint32(CloudTransferMisaligned)});
        }

        // A hydrated file needs no further fetch.
        if (hydrated && size > 0) {
            // Read before the second request. That request must be finished as soon as it is
            // returned, without waiting, and the count must not have moved.
            const int fetches = _provider->fetches;
            const auto again = fetch(QStringLiteral("data.bin"));
            QVERIFY(again->isFinished());
            QCOMPARE(again->result(), 0);
            QCOMPARE(_provider->fetches.load(), fetches);
        }
    }

    void testFetchOfReadOnlyPlaceholder()
    {
        const QString full = path(QStringLiteral("ro.txt"));
        _provider->contents.insert(full, QByteArrayLiteral("shared, read only"));
        // The size given has to match the provider's content, which is 17 bytes long.
        QCOMPARE(createFile(QStringLiteral("ro.txt"), 17, 1700000000), 0);
        // The bits become 0440, so the content has to be written into a file that grants nobody
        // write permission, and the same bits must be in force afterwards.
        QVERIFY(QFile::setPermissions(full, QFile::ReadOwner | QFile::ReadGroup));
        const auto request = fetch(QStringLiteral("ro.txt"));
        QVERIFY(request->waitForFinished(10000));
        QCOMPARE(request->result(), 0);
        QCOMPARE(TestUtils::readFile(full), QByteArrayLiteral("shared, read only"));
        QCOMPARE(statOf(full).st_mode & 07777, mode_t(0440));
    }

    // The read-only state of a shut placeholder is the one its content gets: changing it never
    // opens the file.
    void testShutPlaceholderKeepsItsReadOnlyState()
    {
        const QString full = path(QStringLiteral("shared.txt"));
        _provider->contents.insert(full, QByteArrayLiteral("of a read-only share"));
        QCOMPARE(createFile(QStringLiteral("shared.txt"), 20, 1700000000), 0);
        // With a umask of 022 this is 0644. Making the file read-only leaves 0444, and the weak
        // call then adds the owner's bit: (0644 & ~0222) | 0200 is 0644 again.
        const quint32 made = 0666 & ~currentUmask();

        FileSystem::setFileReadOnly(full, true);
        QVERIFY(TestUtils::isShut(full));
        quint32 kept = 0;
        QVERIFY(CloudFiles::sealedPermissions(full, &kept));
        QCOMPARE(kept, made & ~0222u);
        // The client's own permission query reports the kept bits, not those of the shut file.
        QCOMPARE(FileSystem::filePermissionsWin(full), std::filesystem::perms(kept));

        // Writable again for its owner, and still shut.
        QVERIFY(FileSystem::setFileReadOnlyWeak(full, false));
        QVERIFY(TestUtils::isShut(full));
        QVERIFY(CloudFiles::sealedPermissions(full, &kept));
        // Only the owner gets write permission back: with a umask of 002 the file starts at 0664
        // and ends here at 0644.
        QCOMPARE(kept, (made & ~0222u) | 0200u);
        // The file is already writable by its owner, so the call changes nothing and returns
        // false.
        QVERIFY(!FileSystem::setFileReadOnlyWeak(full, false));

        FileSystem::setFileReadOnly(full, true);
        const auto request = fetch(QStringLiteral("shared.txt"));
        QVERIFY(request->waitForFinished(10000));
        QCOMPARE(request->result(), 0);
        QCOMPARE(TestUtils::readFile(full), QByteArrayLiteral("of a read-only share"));
        QCOMPARE(statOf(full).st_mode & 07777, made & ~0222u);
        // Once the content is there, its permissions are on the file itself and none are kept
        // aside.
        QVERIFY(!CloudFiles::sealedPermissions(full, &kept));
    }

    void testRevertGivesThePlainFileBack()
    {
        QCOMPARE(createFile(QStringLiteral("r.txt"), 300, 1700000000), 0);
        const QString full = path(QStringLiteral("r.txt"));
        Handle handle(full);
        QCOMPARE(CloudFiles::revertPlaceholder(handle.handle), 0);
        QVERIFY(!TestUtils::isShut(full));
        QCOMPARE(statOf(full).st_mode & 07777, 0666 & ~currentUmask());
        QVERIFY(!CloudFiles::isDehydratedPlaceholder(full));
        qint32 status = 0;
        info(QStringLiteral("r.txt"), &status);
        QCOMPARE(status, qint32(CloudNotAPlaceholder));
        // Reverting does not fetch anything: the size stays, and the 300 bytes that were never
        // filled read as zeros.
        QCOMPARE(TestUtils::readFile(full), QByteArray(300, '\0'));
        // Nothing to do for a plain file.
        QCOMPARE(CloudFiles::revertPlaceholder(handle.handle), 0);
    }

    // The user opened a placeholder by hand and wrote into it: a fetch that fails leaves what
    // the user wrote.
    void testFailedFetchLeavesWhatTheUserWrote()
    {
        // Every fetch now fails, so what is in the file at the end can only be what was there
        // before.
        _provider->answer = TestProvider::Answer::Fail;
        QCOMPARE(createFile(QStringLiteral("mine.txt"), 10, 1700000000), 0);
        const QString full = path(QStringLiteral("mine.txt"));
        // Quicker than the guard would be: no provider is connected.
        whileNoProviderIsConnected([&] {
            QVERIFY(QFile::setPermissions(full, QFile::ReadOwner | QFile::WriteOwner));
            QFile file(full);
            // Append puts the 8 bytes after the 10 that were never filled, so the file grows to 18
            // bytes.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            QCOMPARE(file.write("my line\n"), qint64(8));
        });
        // The bits are still 0600 after the provider has connected again: a file that holds bytes
        // of the user's is not shut.
        QCOMPARE(statOf(full).st_mode & 07777, mode_t(0600));
        QVERIFY(CloudFiles::isDehydratedPlaceholder(full));
        QCOMPARE(info(QStringLiteral("mine.txt")).inSyncState, CloudInSyncState::NotInSync);

        const auto request = fetch(QStringLiteral("mine.txt"));
        QVERIFY(request->waitForFinished(10000));
        QVERIFY(request->result() != 0);
        // Clearing the file after the failed fetch would have lost the line, and cutting it back
        // to the placeholder's size of 10 would have too.
        QCOMPARE(TestUtils::readFile(full), QByteArray(10, '\0') + "my line\n");
    }

    // While a provider is connected, a dehydrated placeholder given permission bits is shut
    // again at once, so that no program reads its zeros; the bits are the ones its content
    // gets. A hydrated file keeps whatever bits it is given.
    void testPlaceholderGivenPermissionsIsShutAgain_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("readable to all") << 0444u;
        QTest::newRow("read and write") << 0640u;
        // Grants no reading at all, so it shows that a placeholder is shut whichever bits it was
        // given.
        QTest::newRow("write only") << 0200u;
    }

    void testPlaceholderGivenPermissionsIsShutAgain()
    {
        QFETCH(uint, mode);
        const QString full = path(QStringLiteral("given.txt"));
        // 6111 bytes arrive as two pieces, one of 4096 and one of 2015.
        const QByteArray content(6111, 'g');
        _provider->contents.insert(full, content);
        QCOMPARE(createFile(QStringLiteral("given.txt"), content.size(), 1700000000), 0);
        QVERIFY(TestUtils::isShut(full));

        setMode(full, mode);
        // The guard works on its own time, so the check is repeated until the file is shut or the
        // try runs out.
        QTRY_VERIFY(TestUtils::isShut(full));
        quint32 kept = 0;
        QVERIFY(CloudFiles::sealedPermissions(full, &kept));
        // The bits just set replace the ones kept since creation; with a umask of 022 those were
        // 0644.
        QCOMPARE(kept, quint32(mode));
        QVERIFY(CloudFiles::isDehydratedPlaceholder(full));
        // A change of the permission bits is no change of the content, so the file stays in sync.
        QCOMPARE(info(QStringLiteral("given.txt")).inSyncState, CloudInSyncState::InSync);

        const auto request = fetch(QStringLiteral("given.txt"));
        QVERIFY(request->waitForFinished(10000));
        QCOMPARE(request->result(), 0);
        QCOMPARE(statOf(full).st_mode & 07777, mode_t(mode));
        // Needed for the "write only" row, where the content could not be read back. It is also
        // the change to a hydrated file that the guard must leave alone, as checked at the end.
        setMode(full, 0600);
        QVERIFY(TestUtils::readFile(full) == content);

        // The guard has seen the hydrated file's change when it has seen a later one.
        QCOMPARE(createFile(QStringLiteral("later.txt"), 10, 1700000000), 0);
        setMode(path(QStringLiteral("later.txt")), 0644);
        QTRY_VERIFY(TestUtils::isShut(path(QStringLiteral("later.txt"))));
        QCOMPARE(statOf(full).st_mode & 07777, mode_t(0600));
    }

    // What a program did to a placeholder while no provider was connected: one given bits is
    // shut when a provider connects; one that holds bytes of the user's (written into, made
    // longer or emptied) is left as it is, for the next run to keep.
    void testPlaceholderChangedWhileNoProviderWasConnected_data()
    {
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<qint64>("size");
        // Whether the file is shut after the provider connects. It is so in the rows that leave
        // the size at 100 and write no data.
        QTest::addColumn<bool>("shut");
        QTest::newRow("given bits") << QByteArray() << qint64(100) << true;
        QTest::newRow("given bits and a time") << QByteArray() << qint64(100) << true;
        QTest::newRow("written into") << QByteArray("mine") << qint64(104) << false;
        QTest::newRow("made longer") << QByteArray() << qint64(200) << false;
        QTest::newRow("emptied") << QByteArray() << qint64(0) << false;
    }

    void testPlaceholderChangedWhileNoProviderWasConnected()
    {
        QFETCH(QByteArray, appended);
        QFETCH(qint64, size);
        QFETCH(bool, shut);
        const QString full = path(QStringLiteral("away.txt"));
        QCOMPARE(createFile(QStringLiteral("away.txt"), 100, 1700000000), 0);
        whileNoProviderIsConnected([&] {
            setMode(full, 0644);
            // The row's name selects this step, so renaming the row would drop the time change.
            // UTIME_OMIT leaves the access time and only the modification time moves, by 500
            // seconds.
            if (QByteArray(QTest::currentDataTag()).endsWith("time")) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000500, 0}};
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(full).constData(), times, 0), 0);
            }
            if (!appended.isEmpty()) {
                QFile file(full);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
                QCOMPARE(file.write(appended), qint64(appended.size()));
            } else if (size != 100) {
                // truncate works both ways: to 200 it adds zeros, to 0 it drops everything. The
                // "written into" row has size 104 but takes the branch above.
                QCOMPARE(::truncate(QFile::encodeName(full).constData(), size), 0);
            }
        });
        // The guard has gone through the tree when it has seen a change made after it started.
        QCOMPARE(createFile(QStringLiteral("later.txt"), 10, 1700000000), 0);
        // Files are shut by the guard after it has started, so once this one is shut the state of
        // the first file can be checked without a fixed wait.
        setMode(path(QStringLiteral("later.txt")), 0644);
        QTRY_VERIFY(TestUtils::isShut(path(QStringLiteral("later.txt"))));

        QCOMPARE(TestUtils::isShut(full), shut);
        QCOMPARE(statOf(full).st_size, off_t(size));
        // Holds in all rows, also for the emptied file: a size changed from outside does not make
        // the placeholder hydrated.
        QVERIFY(CloudFiles::isDehydratedPlaceholder(full));
        if (shut) {
            quint32 kept = 0;
            QVERIFY(CloudFiles::sealedPermissions(full, &kept));
            QCOMPARE(kept, 0644u);
        } else {
            QCOMPARE(statOf(full).st_mode & 07777, mode_t(0644));
            // The old 100 bytes cut to the new size, then what was appended, then zeros for the
            // rest. For 104 that is 100 zeros and "mine", for 200 it is 100 + 100 zeros, and for 0
            // nothing, as qMax keeps the rest from being negative.
            QCOMPARE(TestUtils::readFile(full),
                     QByteArray(100, '\0').left(int(size)) + appended
                         + QByteArray(int(qMax<qint64>(0, size - 100 - appended.size())), '\0'));
        }
    }

    void testFetchTimesOutAndCancels()
    {
        _provider->answer = TestProvider::Answer::Hang;
        // Short enough for the timeout to come well before the wait of 5000 below; init raises it
        // again for the next test.
        CloudFiles::setFetchTimeout(200);
        QCOMPARE(createFile(QStringLiteral("slow.bin"), 100, 1700000000), 0);
        const auto request = fetch(QStringLiteral("slow.bin"));
        // A second program that opens the file waits for the same fetch.
        const auto joined = fetch(QStringLiteral("slow.bin"));
        // Compares the objects themselves: the second request shares the first one and does not
        // start a fetch of its own.
        QCOMPARE(joined.get(), request.get());
        QVERIFY(request->waitForFinished(5000));
        QCOMPARE(request->result(), qint32(CloudTransferTimedOut));
        // The callback may run after the request has finished, so the count is waited for.
        QTRY_COMPARE(_provider->cancels.load(), 1);
        QVERIFY(CloudFiles::isDehydratedPlaceholder(path(QStringLiteral("slow.bin"))));
        // Nothing the provider sends after that lands in the file.
        QCOMPARE(CloudFiles::transferData(_key, request->transferKey(), 0, "x", 0, 1),
                 qint32(CloudTransferUnknown));
    }

    void testCancelReachesTheProvider()
    {
        _provider->answer = TestProvider::Answer::Hang;
        QCOMPARE(createFile(QStringLiteral("c.bin"), 100, 1700000000), 0);
        const auto request = fetch(QStringLiteral("c.bin"));
        // Waits until the provider has been called, so the cancel meets a fetch that is under way
        // and not one that has yet to start.
        QTRY_COMPARE(_provider->fetches.load(), 1);
        QCOMPARE(CloudFiles::cancelFetch(request->transferKey()), 0);
        QVERIFY(request->waitForFinished(5000));
        QCOMPARE(_provider->cancels.load(), 1);
        // A cancelled fetch ends with another code than one that timed out, so callers can tell
        // the two apart.
        QCOMPARE(request->result(), qint32(CloudFetchUnsuccessful));
    }

    void testFetchWithoutProvider()
    {
        QCOMPARE(createFile(QStringLiteral("x.bin"), 100, 1700000000), 0);
        QCOMPARE(CloudFiles::disconnectSyncRoot(_key), 0);
        const auto request = fetch(QStringLiteral("x.bin"));
        // Finished on return: with nobody to ask, the request does not wait for the timeout.
        QVERIFY(request->isFinished());
        QCOMPARE(request->result(), qint32(CloudProviderNotConnected));
        QCOMPARE(_provider->fetches.load(), 0);
        // The entry point that names no requesting process has to give the same answer.
        QCOMPARE(CloudFiles::requestFetchFromProvider(path(QStringLiteral("x.bin")), 2000),
                 qint32(CloudProviderNotConnected));
    }

    void testAnotherProgramOpensAPlaceholder()
    {
        const QString full = path(QStringLiteral("for reader.txt"));
        // 4101 bytes, so the reader gets content that arrived in two pieces, the last of 5 bytes.
        const QByteArray content(block + 5, 'r');
        _provider->contents.insert(full, content);
        QCOMPARE(createFile(QStringLiteral("for reader.txt"), content.size(), 1700000000), 0);

        QProcess reader;
        // The reader is a program of its own, found beside the test's executable, so the request
        // comes from another process with its own id.
        reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_cf_reader"),
                     {QStringLiteral("--timeout"), QStringLiteral("10000"), full});
        QVERIFY(reader.waitForStarted());
        // Read while the process is running, because QProcess gives 0 once it has ended.
        const qint64 readerPid = reader.processId();
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput(), content);
        // The reader is the requester, as the socket's peer tells.
        QMutexLocker lock(&_provider->mutex);
        QCOMPARE(qint64(_provider->lastRequester), readerPid);
    }

    void testReaderOfAFailingProvider()
    {
        _provider->answer = TestProvider::Answer::Fail;
        QCOMPARE(createFile(QStringLiteral("broken.txt"), 10, 1700000000), 0);
        QProcess reader;
        reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_cf_reader"),
                     {path(QStringLiteral("broken.txt"))});
        QVERIFY(reader.waitForFinished(20000));
        // A failed fetch must show in the exit code and on standard error, with nothing on
        // standard output, so that no zeros pass for the file's content.
        QCOMPARE(reader.exitCode(), 1);
        QVERIFY(reader.readAllStandardOutput().isEmpty());
        QVERIFY(!reader.readAllStandardError().isEmpty());
    }

    void testUnregisterForgetsTheRoot()
    {
        // The provider is disconnected first, then the root is unregistered. The calls that
        // cleanup makes afterwards find nothing left to do.
        QCOMPARE(CloudFiles::disconnectSyncRoot(_key), 0);
        QCOMPARE(CloudFiles::unregisterSyncRoot(_root), 0);
        QVERIFY(!CloudSyncRootTable::instance().findRoot(_root, nullptr));
        QCOMPARE(CloudFiles::unregisterSyncRoot(_root), qint32(CloudSyncRootNotRegistered));
        // The folder itself still exists, so what stops the connection is the missing
        // registration.
        QCOMPARE(CloudFiles::connectSyncRoot(_root, callbacks, _provider, 0, &_key),
                 qint32(CloudSyncRootNotRegistered));
    }
};

// Supplies a QCoreApplication, which QProcess, applicationDirPath() and the waits rely on, without
// needing a display.
QTEST_GUILESS_MAIN(TestCloudFiles)
#include "testcloudfiles.moc"
