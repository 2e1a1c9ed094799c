// The pieces of the Cloud Files plug-in on their own, against the platform layer's stand-in and
// its registry store: sync-root registration and its registry key, the shell-handler
// registration, the placeholder wrappers with their pin states and errors, the backend's
// classification of directory entries and its availability walk, and the hydration job's
// ends (late cancel, failed listen, encrypted files, 204) with the test server in process.

#include "base/filesystem.h"
#include "cfapiwrapper.h"
#include "fakeresponse.h"
#include "hydrationjob.h"
#include "platform/cloudfiles.h"
#include "platform/cloudplaceholderstore.h"
#include "platform/localsocketguard.h"
#include "platform/useraccount.h"
#include "syncenginefixture.h"
#include "syncjournalfilerecord.h"
#include "tarvo_vio_local.h"
#include "testutils.h"
#include "utilitysystem.h"
#include "vfs_cfapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ZAV;
using namespace ZAV::Platform;
using namespace FakeServer;

namespace {

// What arrived of a fetch, written as the platform writes it: also into a file shut to
// programs.
bool writeAsThePlatform(const QString &path, const QByteArray &content)
{
    // As the platform does: the guard of the root does not take the moment's bits for the
    // user's.
    QMutexLocker lock(&CloudPlaceholderStore::changeLock());
    // The system calls below take the path as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    // lstat looks at the entry itself and not at what a link points to. A file with mode 0444 gets
    // 0644 for the moment, so that the write below can open it. If either call fails nothing has
    // been written and the mode is unchanged.
    if (::lstat(native.constData(), &st) != 0 || ::chmod(native.constData(), st.st_mode | S_IWUSR))
        return false;
    // The result is kept instead of returned at once, because the old mode has to go back on
    // whether or not the write worked. The mask 07777 leaves out the file type bits that st_mode
    // also carries.
    const bool written = TestUtils::writeFile(path, content);
    ::chmod(native.constData(), st.st_mode & 07777);
    return written;
}

// First part of each registry key name and the start of the handler names, which
// testShellExtensionRegistration spells out in full. A new value here needs those strings changed
// too.
const QString provider = QStringLiteral("Tavrel");
const RegistryKey machine(RegistryScope::LocalMachine);
const RegistryKey user(RegistryScope::CurrentUser);

// The test's own idea of the name, built apart from the wrapper so that the two can be compared.
// Account "anna" with alias "1" gives "Tavrel!<security id>!anna!1". The four-argument arg()
// replaces in one pass, so a "%1" inside an account name would stay as it is.
QString rootKeyName(const QString &account, const QString &alias)
{
    return QStringLiteral("%1!%2!%3!%4").arg(provider, currentUserSecurityId(), account, alias);
}

// Path of a sync root's key below the machine-wide scope. It goes with the constant "machine", not
// with "user".
QString rootKey(const QString &account, const QString &alias)
{
    return QLatin1String(CfApiWrapper::syncRootManagerKey) + QLatin1Char('\\')
        + rootKeyName(account, alias);
}

// Collects the names the walk reports below a machine-wide key. Tests compare the whole list, so a
// key left behind by an earlier test would show up as a failure there.
QStringList subKeys(const QString &key)
{
    QStringList names;
    Utility::registryWalkSubKeys(
        machine, key, [&names](const RegistryKey &, const QString &name) { names.append(name); });
    return names;
}

// Sets a job up as the backend does for a file of the folder.
void setUpJob(HydrationJob &job, const AccountPtr &account, const QString &localPath,
              SyncJournalDb *journal, const QString &requestId, const QString &folderPath)
{
    // The request id becomes the socket name: callers connect to socketPath(id) for the data and
    // socketPath(id + ":cancellation") for the signal. The job gets the journal as a plain pointer
    // and the folder path relative to the remote root "/".
    job.setAccount(account);
    job.setRemoteSyncRootPath(QStringLiteral("/"));
    job.setLocalPath(localPath);
    job.setJournal(journal);
    job.setRequestId(requestId);
    job.setFolderPath(folderPath);
}

} // namespace

// init() registers a new root for every test function and every data row, and cleanup() takes it
// away again, so placeholders do not carry over between rows. Tests that use a SyncEngineFixture
// work in the fixture's own folder instead of _root.
class TestVfsCfApi : public QObject
{
    Q_OBJECT

private:
    // Its path is handed to the platform layer through the environment in initTestCase(). As a
    // member it outlives all tests, which share whatever the layer keeps there.
    QTemporaryDir _platformRoot;
    QTemporaryDir _dir;
    // Ends with a slash, which path() relies on: it only joins the two strings.
    QString _root;

    QString path(const QString &relative) const { return _root + relative; }

    // The defaults are the account that cleanup() unregisters; a test that registers another one
    // has to unregister it itself. A failing check in this helper, as in the others below, leaves
    // only the helper: the test is marked as failed but runs on.
    void registerRoot(const QString &root, const QString &account = QStringLiteral("anna"),
                      const QString &alias = QStringLiteral("1"))
    {
        QVERIFY(QDir().mkpath(root));
        const auto result = CfApiWrapper::registerSyncRoot(
            root, provider, QStringLiteral("3.0.0"), alias,
            QStringLiteral("{11111111-2222-3333-4444-555555555555}"), QStringLiteral("Docs"),
            account);
        // The message may be evaluated on success too, so error() is asked for only when the
        // result really is a failure.
        QVERIFY2(result, qPrintable(result ? QString() : result.error()));
    }

    // Makes a placeholder that reports the given size but has no content on disk. All files share
    // the id "1", since these tests tell them apart by path.
    void createFile(const QString &relative, qint64 size = 100, qint64 mtime = 1700000000)
    {
        const auto result = CfApiWrapper::createPlaceholderInfo(path(relative), mtime, size, "1");
        QVERIFY2(result, qPrintable(result ? QString() : result.error()));
    }

    // The folder is made as a plain one first and then converted. A time of 0 is accepted here,
    // while testInvalidModificationTimes shows createPlaceholderInfo() refusing it for a file.
    void createFolder(const QString &relative)
    {
        // mkpath() also makes missing parents, but as plain folders: a parent that has to be a
        // placeholder is created by its own call beforehand, as "f" is before "f/sub".
        QVERIFY(QDir().mkpath(path(relative)));
        QVERIFY(CfApiWrapper::convertToPlaceholder(path(relative), 0, 0, "d", {}));
    }

    void hydrate(const QString &relative, const QByteArray &content)
    {
        // What the platform leaves after a fetch: the content, the same time and pin, and the
        // placeholder no longer dehydrated.
        const QString full = path(relative);
        // Pin and time are read before the revert, because after it the file is no placeholder and
        // the write gives it a new time.
        const PinState pin = pinOf(relative);
        const qint64 mtime = QFileInfo(full).lastModified().toSecsSinceEpoch();
        // The platform functions return 0 for success, unlike the wrapper's results, which are
        // true for it. The revert has to come before the write, as the content of a dehydrated
        // placeholder is closed to programs.
        QCOMPARE(CloudFiles::revertPlaceholder(CfApiWrapper::handleForPath(full).get()), 0);
        QVERIFY(TestUtils::writeFile(full, content));
        // Writing set the time to now. It goes back before the conversion, so that the file and
        // the time given to the placeholder agree.
        QVERIFY(FileSystem::setModTime(full, mtime));
        QVERIFY(CfApiWrapper::convertToPlaceholder(full, mtime, content.size(), "1", {}));
        // The conversion was given no replaced file to take a pin from, so the pin read at the
        // start is set again. NoRecurse limits this to the one entry.
        QVERIFY(CfApiWrapper::setPinState(full, pin, CfApiWrapper::NoRecurse));
        QVERIFY(!CfApiWrapper::isSparseFile(full));
    }

    // The pin state the platform keeps; Excluded stands for "no placeholder".
    static PinState pinAt(const QString &full)
    {
        // Two cases end as Excluded: no handle for the path, and a handle whose entry has no
        // placeholder information. The handle is tested first, so that get() is only used on a
        // valid one.
        const auto handle = CfApiWrapper::handleForPath(full);
        CloudPlaceholderInfo info;
        if (!handle || CloudFiles::placeholderInfo(handle.get(), &info) != 0)
            return PinState::Excluded;
        return CfApiWrapper::pinStateFor(info.pinState);
    }
    PinState pinOf(const QString &relative) { return pinAt(path(relative)); }

private slots:
    void initTestCase()
    {
        QVERIFY(_platformRoot.isValid());
        // QtTest runs this before the first init(), so the very first registration already lands
        // in the temporary folder.
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
    }

    void init()
    {
        // Set anew each time along with the registration, since cleanup() removed the folder.
        _root = _dir.path() + QStringLiteral("/root/");
        registerRoot(_root);
    }

    void cleanup()
    {
        // Unregistered while the folder still exists. The result is ignored on purpose:
        // testAccountsSharingAPrefix has already unregistered this root, and that is no failure
        // here.
        CfApiWrapper::unregisterSyncRoot(_root, provider, QStringLiteral("anna"));
        QDir(_root).removeRecursively();
        // Removed here and not in the test that writes it, so that it also goes when that test
        // stops halfway. The first check of testShellExtensionRegistration needs the library to be
        // absent.
        QFile::remove(QCoreApplication::applicationDirPath()
                      + QStringLiteral("/CfApiShellExtensions.dll"));
    }

    // ---- registration

    void testRegistryKeyOfASyncRoot()
    {
        const QString key = rootKey(QStringLiteral("anna"), QStringLiteral("1"));
        QCOMPARE(Utility::registryGetKeyValue(machine, key, QStringLiteral("Flags")).toInt(), 34);
        QCOMPARE(Utility::registryGetKeyValue(machine, key, QStringLiteral("DisplayNameResource"))
                     .toString(),
                 QStringLiteral("Docs"));
        // The number after the comma is the index of the icon within the program file, counted
        // from 0.
        QCOMPARE(
            Utility::registryGetKeyValue(machine, key, QStringLiteral("IconResource")).toString(),
            QCoreApplication::applicationFilePath() + QStringLiteral(",0"));
        // The subkey holds one value for each user, named by the security id, with the local path
        // as its data. The path is kept with its final slash, exactly as it was registered.
        QCOMPARE(Utility::registryGetKeyValue(machine, key + QStringLiteral("\\UserSyncRoots"),
                                              currentUserSecurityId())
                     .toString(),
                 _root);
        // This class id and the next have to be the ones registerShellExtension() writes under
        // CLSID, or the root would name handlers that nobody registered.
        // testShellExtensionRegistration checks the same two ids from the other side.
        QCOMPARE(Utility::registryGetKeyValue(machine, key, QStringLiteral("CustomStateHandler"))
                     .toString(),
                 QStringLiteral("{1E62D59A-6EA4-476C-B707-4A32E88ED822}"));
        QCOMPARE(Utility::registryGetKeyValue(machine, key, QStringLiteral("ThumbnailProvider"))
                     .toString(),
                 QStringLiteral("{6FF9B5B6-389F-444A-9FDD-A286C36EA079}"));
        // This one is not a constant of the plug-in: it comes back exactly as registerRoot()
        // passed it in.
        QCOMPARE(
            Utility::registryGetKeyValue(machine, key, QStringLiteral("NamespaceCLSID")).toString(),
            QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        // The folder itself is checked as well as the registry: the platform marks a registered
        // root as a reparse point.
        QVERIFY(CloudFiles::fileAttributes(_root) & CloudAttributeReparsePoint);
    }

    void testAccountsSharingAPrefix()
    {
        // "anna" and "anna2" both start with "anna": only the exact key goes.
        const QString otherRoot = _dir.path() + QStringLiteral("/other/");
        // Lies beside _root and not in it, so removing _root does not touch it, and it needs its
        // own unregistering at the end of the test.
        registerRoot(otherRoot, QStringLiteral("anna2"), QStringLiteral("2"));
        QVERIFY(CfApiWrapper::isAnySyncRoot(provider, QStringLiteral("anna")));
        QVERIFY(CfApiWrapper::isAnySyncRoot(provider, QStringLiteral("anna2")));
        // "ann" begins both registered account names and still must not match: the account is
        // compared up to its closing "!" and not as a prefix.
        QVERIFY(!CfApiWrapper::isAnySyncRoot(provider, QStringLiteral("ann")));

        QVERIFY(CfApiWrapper::unregisterSyncRoot(_root, provider, QStringLiteral("anna")));
        QVERIFY(!CfApiWrapper::isAnySyncRoot(provider, QStringLiteral("anna")));
        QVERIFY(CfApiWrapper::isAnySyncRoot(provider, QStringLiteral("anna2")));
        // Comparing the full list proves two things at once: the key of "anna" is gone, and that
        // of "anna2" is still there under its exact name.
        QCOMPARE(subKeys(QLatin1String(CfApiWrapper::syncRootManagerKey)),
                 QStringList{rootKeyName(QStringLiteral("anna2"), QStringLiteral("2"))});
        // The platform forgot the root too.
        QVERIFY(!CloudFiles::isDehydratedPlaceholder(_root));
        // A root that is no longer registered cannot be connected either, which shows that more
        // than the registry entry was dropped.
        QVERIFY(!CfApiWrapper::connectSyncRoot(_root, nullptr));

        QVERIFY(CfApiWrapper::unregisterSyncRoot(otherRoot, provider, QStringLiteral("anna2")));
        QVERIFY(subKeys(QLatin1String(CfApiWrapper::syncRootManagerKey)).isEmpty());
    }

    void testFailingValueWriteLeavesNoKey()
    {
        // A file where the key of the user's roots belongs makes the fourth write fail.
        const QString keyFolder = Registry::defaultLocation(RegistryScope::LocalMachine)
            + QStringLiteral("/SOFTWARE/Microsoft/Windows/CurrentVersion/Explorer/SyncRootManager/")
            + rootKeyName(QStringLiteral("bert"), QStringLiteral("7"));
        // The store keeps keys as folders, so the key of "bert" can be prepared on disk before the
        // registration reaches it.
        QVERIFY(QDir().mkpath(keyFolder));
        QVERIFY(TestUtils::writeFile(keyFolder + QStringLiteral("/UserSyncRoots"), "in the way"));

        const QString root = _dir.path() + QStringLiteral("/bert/");
        // registerRoot() itself checks that the registration reports success, although the
        // registry part fails.
        registerRoot(root, QStringLiteral("bert"), QStringLiteral("7"));
        // The whole key has to go, including the values written before the failing one. A
        // half-filled key would leave a sync root with some of its entries missing.
        QVERIFY(!Utility::registryKeyExists(machine,
                                            rootKey(QStringLiteral("bert"), QStringLiteral("7"))));
        // The platform registration went ahead all the same.
        QCOMPARE(pinAt(root), PinState::Unspecified);
        // Unregistering succeeds although the root has no registry key left to delete.
        QVERIFY(CfApiWrapper::unregisterSyncRoot(root, provider, QStringLiteral("bert")));
    }

    // The machine-wide store, as a user without the right to change it has it, refuses the
    // sync root's key: the registration says so in warnings, asserts nothing, and goes ahead.
    void testRegistrationWhereTheMachineStoreRefuses()
    {
        // Permission bits do not hold root back, so the chmod below would refuse nothing.
        if (TestUtils::runningAsRoot())
            QSKIP("root changes every store");
        const QByteArray parent = QFile::encodeName(
            Registry::defaultLocation(RegistryScope::LocalMachine)
            + QStringLiteral(
                "/SOFTWARE/Microsoft/Windows/CurrentVersion/Explorer/SyncRootManager"));
        // The folder exists already, because init() has registered "anna" in it. Mode 0555 still
        // lets the keys be read and listed, but no new one can be made.
        QCOMPARE(::chmod(parent.constData(), 0555), 0);
        // Runs on every way out, a failed check included. Without it cleanup() could not delete
        // the key of "anna", and the following tests would fail as well.
        const auto restore = qScopeGuard([&parent] { ::chmod(parent.constData(), 0755); });

        // Begins after init(), so the counts below cover only what this test does.
        TestUtils::LogCapture log;
        const QString root = _dir.path() + QStringLiteral("/carl/");
        registerRoot(root, QStringLiteral("carl"), QStringLiteral("2"));
        QVERIFY(!Utility::registryKeyExists(machine,
                                            rootKey(QStringLiteral("carl"), QStringLiteral("2"))));
        // pinAt() gives Excluded for a folder that is no placeholder, so Unspecified proves that
        // the platform knows this root.
        QCOMPARE(pinAt(root), PinState::Unspecified);
        // Done before the log is counted, so the counts also show that unregistering a root
        // without a key neither asserts nor adds a second refusal.
        QVERIFY(CfApiWrapper::unregisterSyncRoot(root, provider, QStringLiteral("carl")));
        QCOMPARE(log.count(QStringLiteral("ASSERT")), 0);
        // Exactly one refusal: the registration gives up at the first refused write and does not
        // try the remaining values one after another.
        QCOMPARE(log.count(QStringLiteral("The registry refused a change of HKEY_LOCAL_MACHINE")),
                 1);
        QCOMPARE(log.count(QStringLiteral("Failed to set Registry keys for shell integration")), 1);
    }

    void testShellExtensionRegistration()
    {
        // Without the handler library beside the program nothing is written.
        QVERIFY(!cfapi::registerShellExtension());
        // A failed registration must not leave a part behind. The AppID key is the one both
        // handler classes refer to further down.
        QVERIFY(!Utility::registryKeyExists(
            user,
            QStringLiteral("Software\\Classes\\AppID\\{E314A650-DCA4-416E-974E-18EA37C213EA}")));

        const QString library
            = QCoreApplication::applicationDirPath() + QStringLiteral("/CfApiShellExtensions.dll");
        // Any file of this name is enough, since registering only writes keys and does not load
        // the library.
        QVERIFY(TestUtils::writeFile(library, "handlers"));
        // Called twice in a row, because registering over keys that already exist has to succeed
        // too.
        QVERIFY(cfapi::registerShellExtension());
        QVERIFY(cfapi::registerShellExtension());
        const QString appIdKey
            = QStringLiteral("Software\\Classes\\AppID\\{E314A650-DCA4-416E-974E-18EA37C213EA}");
        // An empty value name stands for the default value of a key.
        QCOMPARE(Utility::registryGetKeyValue(user, appIdKey, QString()).toString(),
                 QStringLiteral("Tavrel CfApi Shell Extensions"));
        QCOMPARE(
            Utility::registryGetKeyValue(user, appIdKey, QStringLiteral("DllSurrogate")).toString(),
            QString());
        // Both handlers sit in one library and share one AppID, so they differ only in class id
        // and display name, and the same checks serve for both.
        for (const auto &[classId, name] :
             {std::pair{QStringLiteral("{6FF9B5B6-389F-444A-9FDD-A286C36EA079}"),
                        QStringLiteral("Tavrel Thumbnail Handler")},
              std::pair{QStringLiteral("{1E62D59A-6EA4-476C-B707-4A32E88ED822}"),
                        QStringLiteral("Tavrel Custom State Handler")}}) {
            const QString classKey = QStringLiteral("Software\\Classes\\CLSID\\") + classId;
            QCOMPARE(Utility::registryGetKeyValue(user, classKey, QString()).toString(), name);
            QCOMPARE(
                Utility::registryGetKeyValue(user, classKey, QStringLiteral("AppID")).toString(),
                QStringLiteral("{E314A650-DCA4-416E-974E-18EA37C213EA}"));
            // The default value of InprocServer32 is where COM looks for the library, so it has to
            // be the full path and not just the file name.
            QCOMPARE(Utility::registryGetKeyValue(
                         user, classKey + QStringLiteral("\\InprocServer32"), QString())
                         .toString(),
                     library);
            QCOMPARE(Utility::registryGetKeyValue(user,
                                                  classKey + QStringLiteral("\\InprocServer32"),
                                                  QStringLiteral("ThreadingModel"))
                         .toString(),
                     QStringLiteral("Apartment"));
        }

        cfapi::unregisterShellExtensions();
        // All three keys are checked one by one, because each class has its own key beside the
        // shared AppID.
        QVERIFY(!Utility::registryKeyExists(user, appIdKey));
        QVERIFY(!Utility::registryKeyExists(
            user,
            QStringLiteral("Software\\Classes\\CLSID\\{6FF9B5B6-389F-444A-9FDD-A286C36EA079}")));
        QVERIFY(!Utility::registryKeyExists(
            user,
            QStringLiteral("Software\\Classes\\CLSID\\{1E62D59A-6EA4-476C-B707-4A32E88ED822}")));
        // Nothing left to remove is no failure.
        cfapi::unregisterShellExtensions();
    }

    // ---- placeholders

    void testPinStateMapping_data()
    {
        // The enumerations travel as ints, which QtTest can store and print without further
        // registration; the test casts them back.
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("cloud");
        QTest::newRow("inherited") << int(PinState::Inherited) << int(CloudPinState::Inherit);
        QTest::newRow("always local") << int(PinState::AlwaysLocal) << int(CloudPinState::Pinned);
        QTest::newRow("online only") << int(PinState::OnlineOnly) << int(CloudPinState::Unpinned);
        QTest::newRow("unspecified")
            << int(PinState::Unspecified) << int(CloudPinState::Unspecified);
        QTest::newRow("excluded") << int(PinState::Excluded) << int(CloudPinState::Excluded);
    }

    void testPinStateMapping()
    {
        QFETCH(int, pin);
        QFETCH(int, cloud);
        // Each direction is checked by itself. A pair of mistakes that cancel each other out would
        // pass a mere round trip.
        QCOMPARE(int(CfApiWrapper::cloudPinStateFor(PinState(pin))), cloud);
        QCOMPARE(int(CfApiWrapper::pinStateFor(CloudPinState(cloud))), pin);
        // Through a real placeholder and back.
        createFile(QStringLiteral("p.txt"));
        // A new p.txt exists for each row, as init() and cleanup() run around every one of them.
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("p.txt")), PinState(pin),
                                          CfApiWrapper::NoRecurse));
        QCOMPARE(int(pinOf(QStringLiteral("p.txt"))), pin);
        // Values outside the enumeration are written as excluded.
        QCOMPARE(CfApiWrapper::cloudPinStateFor(PinState(42)), CloudPinState::Excluded);
    }

    void testDefaultPinStateOfANewPlaceholder()
    {
        // The folder gets its pin before the file is created in it, because the new placeholder
        // takes its pin from the folder at that moment.
        createFolder(QStringLiteral("online"));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("online")), PinState::OnlineOnly,
                                          CfApiWrapper::NoRecurse));
        createFolder(QStringLiteral("plain"));
        createFile(QStringLiteral("online/a.txt"));
        createFile(QStringLiteral("plain/b.txt"));
        // The file carries OnlineOnly itself and does not just inherit it. Under a folder without
        // a pin of its own it gets Inherited.
        QCOMPARE(pinOf(QStringLiteral("online/a.txt")), PinState::OnlineOnly);
        QCOMPARE(pinOf(QStringLiteral("plain/b.txt")), PinState::Inherited);
    }

    void testConvertKeepsThePinOfTheReplacedFile()
    {
        createFile(QStringLiteral("old.txt"));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("old.txt")), PinState::AlwaysLocal,
                                          CfApiWrapper::NoRecurse));
        // Stands for a finished download that has not yet taken the place of old.txt. "downloaded"
        // has 10 bytes, which matches the size given to the conversion.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral(".new.tmp")), "downloaded"));
        // The last argument names the file to be replaced. It still exists at this point, so its
        // pin can be read; after a rename over it the user's choice would be lost.
        QVERIFY(CfApiWrapper::convertToPlaceholder(path(QStringLiteral(".new.tmp")), 1700000000, 10,
                                                   "1", path(QStringLiteral("old.txt"))));
        QCOMPARE(pinOf(QStringLiteral(".new.tmp")), PinState::AlwaysLocal);
        QVERIFY(CfApiWrapper::isPlaceHolderInSync(path(QStringLiteral(".new.tmp"))));
    }

    void testMarkInSyncRestoresThePinState()
    {
        createFile(QStringLiteral("m.txt"));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("m.txt")), PinState::OnlineOnly,
                                          CfApiWrapper::NoRecurse));
        // A program changed its time (its content it cannot open): out of sync until the engine
        // marks it again.
        QVERIFY(FileSystem::setModTime(path(QStringLiteral("m.txt")), 1700000500));
        // Moving the time from 1700000000 to 1700000500 is enough to put the placeholder out of
        // sync, even though its content was not touched.
        QVERIFY(!CfApiWrapper::isPlaceHolderInSync(path(QStringLiteral("m.txt"))));
        QVERIFY(CfApiWrapper::updatePlaceholderMarkInSync(path(QStringLiteral("m.txt")), "1"));
        QVERIFY(CfApiWrapper::isPlaceHolderInSync(path(QStringLiteral("m.txt"))));
        // Marking must not cost the user's pin: a file that lost OnlineOnly here would no longer
        // count as one to be freed.
        QCOMPARE(pinOf(QStringLiteral("m.txt")), PinState::OnlineOnly);
        // A path that is not a placeholder has nothing to mark, and counts as in sync.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("plain")), "p"));
        // The two answers differ on purpose. The update fails because there is no placeholder to
        // change, while the query says true, as there is no state that could be out of date.
        QVERIFY(!CfApiWrapper::updatePlaceholderMarkInSync(path(QStringLiteral("plain")), "1"));
        QVERIFY(CfApiWrapper::isPlaceHolderInSync(path(QStringLiteral("plain"))));
    }

    void testInvalidModificationTimes()
    {
        // A time of 0 is refused before anything is made, and the next check confirms that no file
        // was left behind.
        QVERIFY(!CfApiWrapper::createPlaceholderInfo(path(QStringLiteral("t")), 0, 1, "1"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("t"))));
        createFile(QStringLiteral("u"));
        // Negative times are refused just like 0. The error names the path and the offending
        // value.
        const auto update
            = CfApiWrapper::updatePlaceholderInfo(path(QStringLiteral("u")), -5, 1, "1");
        QVERIFY(!update);
        QCOMPARE(
            update.error(),
            QStringLiteral("Could not update metadata due to invalid modification time for %1: -5")
                .arg(path(QStringLiteral("u"))));
        // Dehydration follows the same rule. This matters more here, because it would throw the
        // content away.
        QVERIFY(!CfApiWrapper::dehydratePlaceholder(path(QStringLiteral("u")), 0, 1, "1"));
        // A path that does not exist gives a plain false and no error, so callers need not test
        // for existence first.
        QVERIFY(!CfApiWrapper::isSparseFile(path(QStringLiteral("missing"))));
    }

    void testDehydrateAPlainFile()
    {
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("d.txt")), QByteArray(9000, 'd')));
        // The file was never a placeholder, so this one call has to convert it first and then drop
        // its content.
        QVERIFY(CfApiWrapper::dehydratePlaceholder(path(QStringLiteral("d.txt")), 1700000000, 9000,
                                                   "1"));
        QVERIFY(CfApiWrapper::isSparseFile(path(QStringLiteral("d.txt"))));
        // The size reported stays at 9000 although the content is gone. Programs and the engine go
        // on seeing the real size.
        QCOMPARE(QFileInfo(path(QStringLiteral("d.txt"))).size(), qint64(9000));
        // Other bytes of the same length, so the second dehydration starts from a filled
        // placeholder.
        hydrate(QStringLiteral("d.txt"), QByteArray(9000, 'e'));
        // A placeholder already: updated and dehydrated in one go.
        QVERIFY(CfApiWrapper::dehydratePlaceholder(path(QStringLiteral("d.txt")), 1700000000, 9000,
                                                   "1"));
        QVERIFY(CfApiWrapper::isSparseFile(path(QStringLiteral("d.txt"))));
    }

    void testErrorMessageForHashPaths_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("explained");
        // What counts is a "#" at the start of any part of the path, folder or file name. In the
        // third row the "#" stands inside "mu#sic" and at the end of "a#", so it is not explained.
        QTest::newRow("leading hash folder") << QStringLiteral("#music/a.txt") << true;
        QTest::newRow("leading hash file") << QStringLiteral("music/#a.txt") << true;
        QTest::newRow("hash inside") << QStringLiteral("mu#sic/a#.txt") << false;
        QTest::newRow("no hash") << QStringLiteral("music/a.txt") << false;
    }

    void testErrorMessageForHashPaths()
    {
        QFETCH(QString, relative);
        QFETCH(bool, explained);
        // The full path is passed, with the root in front, so "leading" can only mean directly
        // after a slash and not at the start of the string.
        const QString message = CfApiWrapper::createErrorMessageForPlaceholderUpdateAndCreate(
            path(relative), QStringLiteral("Couldn't convert to placeholder"));
        if (explained) {
            QCOMPARE(message,
                     QStringLiteral("Couldn't convert to placeholder: Paths beginning with "
                                    "'#' character are not supported in VFS mode."));
        } else {
            QCOMPARE(message, QStringLiteral("Couldn't convert to placeholder"));
        }
    }

    // ---- the backend

    void testStatTypeVirtualFile()
    {
        // This backend is not started: sorting an entry needs only the entry's own placeholder
        // state and no folder setup.
        VfsCfApi vfs;
        createFile(QStringLiteral("online.txt"));
        // Dehydrated but pinned as always local: the user wants content that is not there, so it
        // has to be reported as a download.
        createFile(QStringLiteral("wanted.txt"));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("wanted.txt")), PinState::AlwaysLocal,
                                          CfApiWrapper::NoRecurse));
        createFile(QStringLiteral("free.txt"));
        // The reverse case: the content is there, but the pin below says online only, so the space
        // is to be freed.
        hydrate(QStringLiteral("free.txt"), QByteArray(100, 'f'));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("free.txt")), PinState::OnlineOnly,
                                          CfApiWrapper::NoRecurse));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral(".sync-exclude.lst")), "*.tmp"));
        // "*.tmp" has 5 bytes, as stated here. The file ends up in the same state as free.txt,
        // hydrated and online only, so only its name can make the result differ.
        QVERIFY(CfApiWrapper::convertToPlaceholder(path(QStringLiteral(".sync-exclude.lst")), 1, 5,
                                                   "x", {}));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral(".sync-exclude.lst")),
                                          PinState::OnlineOnly, CfApiWrapper::NoRecurse));
        createFolder(QStringLiteral("folder"));
        QVERIFY(CfApiWrapper::setPinState(path(QStringLiteral("folder")), PinState::OnlineOnly,
                                          CfApiWrapper::NoRecurse));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local.txt")), "mine"));

        // The pair holds the type and the flag that is true for entries that are no placeholders.
        QMap<QString, QPair<ItemType, bool>> seen;
        tarvo_vio_handle_t *handle = tarvo_vio_local_opendir(_root);
        QVERIFY(handle);
        // The backend is passed to each read, because the type on disk alone would show virtual
        // files as ordinary ones. The loop ends with the null entry after the last name, and the
        // handle is closed by hand.
        while (auto entry = tarvo_vio_local_readdir(handle, &vfs))
            seen.insert(QString::fromUtf8(entry->path),
                        {ItemType(entry->type), bool(entry->isNotPlaceholder)});
        tarvo_vio_local_closedir(handle);

        // Dehydrated with an inherited pin: nothing to fetch and nothing to free, so it stays a
        // plain virtual file.
        QCOMPARE(seen.value(QStringLiteral("online.txt")), qMakePair(ItemTypeVirtualFile, false));
        QCOMPARE(seen.value(QStringLiteral("wanted.txt")),
                 qMakePair(ItemTypeVirtualFileDownload, false));
        QCOMPARE(seen.value(QStringLiteral("free.txt")),
                 qMakePair(ItemTypeVirtualFileDehydration, false));
        // The exclude list is never freed, and a placeholder folder is a folder.
        QCOMPARE(seen.value(QStringLiteral(".sync-exclude.lst")), qMakePair(ItemTypeFile, false));
        QCOMPARE(seen.value(QStringLiteral("folder")), qMakePair(ItemTypeDirectory, false));
        // The only entry that was not converted, so the only one with the flag set. The engine can
        // tell from it that the file still needs converting.
        QCOMPARE(seen.value(QStringLiteral("local.txt")), qMakePair(ItemTypeFile, true));
    }

    void testAvailability()
    {
        // Started here, unlike in testStatTypeVirtualFile, because setPinState() and
        // availability() take paths relative to the folder given in the setup.
        VfsCfApi vfs;
        VfsSetupParams params;
        params.folderLocalPath = _root;
        vfs.start(params);

        createFolder(QStringLiteral("f"));
        createFile(QStringLiteral("f/a.txt"));
        createFile(QStringLiteral("f/b.txt"));
        createFolder(QStringLiteral("f/sub"));
        createFile(QStringLiteral("f/sub/c.txt"));
        // Set after the children exist, so the folder and its three files start from the same
        // state: pinned online only, with no content.
        QVERIFY(vfs.setPinState(QStringLiteral("f"), PinState::OnlineOnly));

        const auto recursive = Vfs::AvailabilityRecursivity::RecursiveAvailability;
        QCOMPARE(*vfs.availability(QStringLiteral("f"), recursive),
                 VfsItemAvailability::OnlineOnly);
        // Without recursion only the folder itself answers, and its pin is enough for the result.
        QCOMPARE(*vfs.availability(QStringLiteral("f"),
                                   Vfs::AvailabilityRecursivity::NotRecursiveAvailability),
                 VfsItemAvailability::OnlineOnly);
        // One of three files now has content. hydrate() leaves the pins alone, so Mixed comes from
        // the content and not from a changed pin.
        hydrate(QStringLiteral("f/sub/c.txt"), QByteArray(100, 'c'));
        QCOMPARE(*vfs.availability(QStringLiteral("f"), recursive), VfsItemAvailability::Mixed);

        // All there and pinned throughout: always local; one child pinned otherwise: all
        // hydrated only.
        hydrate(QStringLiteral("f/a.txt"), QByteArray(100, 'a'));
        hydrate(QStringLiteral("f/b.txt"), QByteArray(100, 'b'));
        // By now all three files are filled, c.txt since the step before, so changing the pin is
        // all that is left for AlwaysLocal.
        QVERIFY(vfs.setPinState(QStringLiteral("f"), PinState::AlwaysLocal));
        QCOMPARE(*vfs.availability(QStringLiteral("f"), recursive),
                 VfsItemAvailability::AlwaysLocal);
        // All content is still there, but one pin no longer agrees. The walk must not promise
        // AlwaysLocal for a file the platform may free.
        QVERIFY(vfs.setPinState(QStringLiteral("f/b.txt"), PinState::Unspecified));
        QCOMPARE(*vfs.availability(QStringLiteral("f"), recursive),
                 VfsItemAvailability::AllHydrated);
        // The same folder at the same moment, asked without the walk: b.txt is not looked at, so
        // the folder's own pin decides.
        QCOMPARE(*vfs.availability(QStringLiteral("f"),
                                   Vfs::AvailabilityRecursivity::NotRecursiveAvailability),
                 VfsItemAvailability::AlwaysLocal);

        QVERIFY(TestUtils::writeFile(path(QStringLiteral("plain.txt")), "p"));
        // The file is on disk but is no placeholder, and gives the same error as a path that does
        // not exist.
        QCOMPARE(vfs.availability(QStringLiteral("plain.txt"), recursive).error(),
                 Vfs::AvailabilityError::NoSuchItem);
        QCOMPARE(vfs.availability(QStringLiteral("missing"), recursive).error(),
                 Vfs::AvailabilityError::NoSuchItem);
        vfs.stop();
    }

    // ---- the hydration job

    void testHydrationJobEnds_data()
    {
        // A status of 0 means that no answer is injected and the server delivers the file itself.
        // The expected value is the job's state when it finishes, before abandon() is called in
        // the rows that use it.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("errorString");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("200") << QStringLiteral("a.txt") << 0 << int(HydrationJob::Success) << false
                             << false;
        QTest::newRow("204") << QStringLiteral("empty.txt") << 204 << int(HydrationJob::Success)
                             << false << false;
        QTest::newRow("404") << QStringLiteral("a.txt") << 404 << int(HydrationJob::Error) << true
                             << false;
        // The callback could not hand the content to the platform.
        QTest::newRow("200, abandoned by the callback")
            << QStringLiteral("a.txt") << 0 << int(HydrationJob::Success) << false << true;
        QTest::newRow("404, abandoned by the callback")
            << QStringLiteral("a.txt") << 404 << int(HydrationJob::Error) << true << true;
    }

    void testHydrationJobEnds()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(int, expected);
        QFETCH(bool, errorString);
        QFETCH(bool, abandoned);
        // The fixture brings its own server, local folder and journal, so the root from init()
        // plays no part here.
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArrayLiteral("content"), 1600000000);
        f.remote().insertFile(QStringLiteral("empty.txt"), QByteArray(), 1600000000);
        // Started before the run, so that the run lays the files out as virtual ones instead of
        // downloading them.
        const auto vfs = f.startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        QVERIFY(f.run());
        if (status) {
            // The injected answer carries the real etag of the item, in the quotes HTTP asks for,
            // so only the status sets it apart from a normal reply.
            const ServerItem *item = f.remote().find(file);
            f.handler().injectError("GET", f.handler().davPath(file), status, {},
                                    {{"ETag", "\"" + item->etag + "\""}});
        }

        HydrationJob job;
        setUpJob(job, f.account(), f.localPath(), &f.journal(), QStringLiteral("7a7a"), file);
        // Attached before start(), since a job can finish within that call, as
        // testFailedListenCreatesNoDataServer shows.
        QSignalSpy finished(&job, &HydrationJob::finished);
        job.start();

        QLocalSocket data;
        QLocalSocket signal;
        // From here the test plays the callback thread of the platform: one socket takes the
        // content, the other is where a cancellation would be announced.
        data.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("7a7a")));
        signal.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("7a7a:cancellation")));
        QVERIFY(data.waitForConnected(5000));
        QVERIFY(signal.waitForConnected(5000));
        QByteArray received;
        connect(&data, &QLocalSocket::readyRead, this, [&] { received += data.readAll(); });
        // The job closing the data socket marks the end of the content. The wait runs the event
        // loop, which lets the server, the job and the readyRead handler above work in this one
        // thread.
        QTRY_COMPARE(data.state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(finished.count(), 1);
        // Picks up bytes that were still in the buffer when the connection closed.
        received += data.readAll();
        QCOMPARE(int(job.status()), expected);
        QCOMPARE(!job.errorString().isEmpty(), errorString);
        // Holds for the 204 row too, where both sides are empty: an answer without content is a
        // complete file of size 0.
        if (expected == HydrationJob::Success)
            QCOMPARE(received, f.remote().find(file)->content);

        // A cancel after the end changes nothing: the download stays what it was.
        job.cancel();
        // Success and Error are final states. Were Cancelled to replace Success here, finalize()
        // would treat content that had fully arrived as missing.
        QCOMPARE(int(job.status()), expected);
        QCOMPARE(finished.count(), 1);
        // Given up by the callback, nothing of it reached the file: no content is recorded.
        if (abandoned) {
            // Unlike a late cancel this does change the state, even from Success: the download
            // worked, but the file did not get the bytes. It sends no second finished signal.
            job.abandon();
            QCOMPARE(job.status(), HydrationJob::Error);
            QCOMPARE(finished.count(), 1);
        } else {
            // Done before finalize(), which expects the file to be as the platform left it.
            QVERIFY(writeAsThePlatform(f.localPath(file), received));
        }
        // Read before finalize(), so the record is compared with what was on disk and not with
        // what finalize() made of it.
        const qint64 size = QFileInfo(f.localPath(file)).size();
        // finalize() needs the concrete backend; the cast would give null for another plug-in.
        job.finalize(qobject_cast<VfsCfApi *>(vfs.data()));
        QVERIFY(QFileInfo::exists(f.localPath(file)));
        // Only a success that also reached the file turns the record into an ordinary file. "200,
        // abandoned by the callback" expects Success from the job and still a virtual file in the
        // journal.
        QCOMPARE(f.record(file)._type,
                 expected == HydrationJob::Success && !abandoned ? ItemTypeFile
                                                                 : ItemTypeVirtualFile);
        QCOMPARE(f.record(file)._fileSize, size);
        vfs->unregisterFolder();
    }

    void testCancelledJobStaysCancelled()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArray(5000, 'x'), 1600000000);
        const auto vfs = f.startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        QVERIFY(f.run());
        // Keeps the answer back for 500 ms, so that the cancel below meets a download that is
        // still running.
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("a.txt")), 500);

        HydrationJob job;
        setUpJob(job, f.account(), f.localPath(), &f.journal(), QStringLiteral("c0c0"),
                 QStringLiteral("a.txt"));
        QSignalSpy finished(&job, &HydrationJob::finished);
        job.start();
        QLocalSocket data;
        QLocalSocket signal;
        // The sockets connect in the opposite order from testHydrationJobEnds; the job takes them
        // either way.
        signal.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("c0c0:cancellation")));
        data.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("c0c0")));
        QVERIFY(signal.waitForConnected(5000) && data.waitForConnected(5000));
        // Waits until the request has reached the server. A cancel before that would test a job
        // that had not begun its download.
        QTRY_VERIFY(!f.handler().requests("GET").isEmpty());

        job.cancel();
        // Checked without running the event loop in between, so cancel() has to set the state and
        // send the signal before it returns.
        QCOMPARE(job.status(), HydrationJob::Cancelled);
        QCOMPARE(finished.count(), 1);
        // Waits for either the bytes or the closed connection, whichever is noticed first. Bytes
        // that arrived before the close can still be read.
        QTRY_VERIFY(signal.bytesAvailable() > 0
                    || signal.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(signal.readAll(), QByteArrayLiteral("cancelled"));
        // The aborted download ends later without a second report and leaves no codes.
        QTest::qWait(800);
        // The 800 ms before this line outlast the delay of 500 ms, so the late end of the request
        // would have been counted by now.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job.errorCode(), 0);
        QCOMPARE(job.statusCode(), 0);
        QVERIFY(job.errorString().isEmpty());

        // Finalized, the placeholder is made anew and the record left alone.
        const SyncJournalFileRecord before = f.record(QStringLiteral("a.txt"));
        // Stands for the 7 bytes the platform had written when the user cancelled. The record was
        // read before, to compare it afterwards.
        QVERIFY(writeAsThePlatform(f.localPath(QStringLiteral("a.txt")), "partial"));
        job.finalize(qobject_cast<VfsCfApi *>(vfs.data()));
        QVERIFY(vfs->isDehydratedPlaceholder(f.localPath(QStringLiteral("a.txt"))));
        // Back to the full 5000 bytes of the server's file and not the 7 of the partial write,
        // which would look like a local change to the next sync.
        QCOMPARE(QFileInfo(f.localPath(QStringLiteral("a.txt"))).size(), qint64(5000));
        QCOMPARE(f.record(QStringLiteral("a.txt")), before);
        vfs->unregisterFolder();
    }

    // A callback thread held back until after the job's end still reaches its servers and
    // hears at once how it ended: a cancelled job says so, and no content comes.
    void testLateConnectionsHearHowTheJobEnded()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("a.txt"), QByteArray(5000, 'x'), 1600000000);
        const auto vfs = f.startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        QVERIFY(f.run());
        HydrationJob job;
        setUpJob(job, f.account(), f.localPath(), &f.journal(), QStringLiteral("1a7e"),
                 QStringLiteral("a.txt"));
        QSignalSpy finished(&job, &HydrationJob::finished);
        // No event loop runs between start() and cancel(), so the job ends before either
        // connection is made.
        job.start();
        job.cancel();
        QCOMPARE(finished.count(), 1);

        QLocalSocket data;
        QLocalSocket signal;
        // The names must still accept connections although the job has finished. Otherwise a
        // callback thread that comes late would wait for a server that is gone.
        data.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("1a7e")));
        signal.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("1a7e:cancellation")));
        QVERIFY(data.waitForConnected(5000));
        QVERIFY(signal.waitForConnected(5000));
        // The job closes the socket once the word is sent. Waiting for the close first is fine,
        // because the received bytes stay readable.
        QTRY_COMPARE(signal.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(signal.readAll(), QByteArrayLiteral("cancelled"));
        QTRY_COMPARE(data.state(), QLocalSocket::UnconnectedState);
        // The data connection is closed without a byte, so an empty stream alone does not mean an
        // empty file: the word on the other socket tells the two apart.
        QVERIFY(data.readAll().isEmpty());
        // The late connections must not start the download of a job that is already cancelled.
        QVERIFY(f.handler().requests("GET").isEmpty());
        QCOMPARE(finished.count(), 1);
        vfs->unregisterFolder();
    }

    void testFailedListenCreatesNoDataServer()
    {
        // A name the system cannot take for a socket (longer than a socket path may be).
        const QString requestId(200, QLatin1Char('d'));
        // The 200 characters of the id are by themselves more than a Unix socket address can hold,
        // so listening fails wherever the temporary folder lies.
        HydrationJob job;
        SyncJournalDb journal(_root + QStringLiteral(".db"));
        // An empty account is enough, as the job fails before it would need the network.
        setUpJob(job, Account::create(), _root, &journal, requestId, QStringLiteral("x"));
        QSignalSpy finished(&job, &HydrationJob::finished);
        job.start();
        // The failure is reported from within start(): there is no event loop between the two
        // lines.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job.status(), HydrationJob::Error);
        // findChildren() looks through all levels, so no server object may be left anywhere below
        // the job.
        QVERIFY(job.findChildren<QLocalServer *>().isEmpty());
    }

    void testEncryptedFileFailsInsteadOfWaiting()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("secret.bin"), QByteArray(100, 's'), 1600000000);
        const auto vfs = f.startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        QVERIFY(f.run());
        HydrationJob job;
        setUpJob(job, f.account(), f.localPath(), &f.journal(), QStringLiteral("e2e0"),
                 QStringLiteral("secret.bin"));
        // Has to be set before start(), like the rest of the setup.
        job.setIsEncryptedFile(true);
        job.setE2eMangledName(QStringLiteral("0123abcd"));
        QSignalSpy finished(&job, &HydrationJob::finished);
        job.start();
        QLocalSocket data;
        data.connectToServer(LocalSocketGuard::socketPath(QStringLiteral("e2e0")));
        // The data server opens for an encrypted file too, so the callback gets its connection and
        // then sees it end, instead of waiting for content. The signal socket is not needed for
        // this.
        QVERIFY(data.waitForConnected(5000));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(job.status(), HydrationJob::Error);
        // The job fails before it asks the server, so encrypted bytes cannot reach the file as if
        // they were its content.
        QVERIFY(f.handler().requests("GET").isEmpty());
        vfs->unregisterFolder();
    }

    void testOnlyThisProcessReachesTheJob()
    {
        // Another program of the user that guessed the name gets nothing.
        HydrationJob job;
        SyncJournalDb journal(_root + QStringLiteral(".db"));
        setUpJob(job, Account::create(), _root, &journal, QStringLiteral("0bad"),
                 QStringLiteral("x"));
        job.start();
        const QString socket = LocalSocketGuard::socketPath(QStringLiteral("0bad"));
        // The socket file exists as soon as start() returns, before any event is handled.
        QVERIFY(QFileInfo::exists(socket));
        // Group and others must have no access at all. The owner's bits are left out of the mask,
        // since the owner needs them to connect.
        QCOMPARE(
            QFileInfo(socket).permissions()
                & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions());
        // This process runs as the same user, so the file permissions let it in. It is the job's
        // side that has to turn the connection away.
        QProcess other;
        // The script connects, waits up to 2 seconds for data and prints how many bytes came. A
        // connection closed without data prints 0; a timeout raises an exception and prints
        // nothing, which fails the comparison below.
        other.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import socket,sys\n"
                                    "s=socket.socket(socket.AF_UNIX)\n"
                                    "s.connect(sys.argv[1])\n"
                                    "s.settimeout(2)\n"
                                    "d=s.recv(10)\n"
                                    "print(len(d))\n"),
                     socket});
        // The wait keeps this thread's event loop running, so the job's server can take the
        // connection and close it. Blocking until the process ends would leave the script without
        // an answer.
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 10000);
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArrayLiteral("0"));
    }
};

// Runs with a QCoreApplication and so without a display, while still providing the event loop that
// sockets and processes need.
QTEST_GUILESS_MAIN(TestVfsCfApi)
#include "testvfscfapi.moc"
