// The virtual-files interface: mode names, the plug-in loader against real plug-ins built
// by the test tree, the built-in "off" mode, and the journal services of the base class on
// a real journal file.

#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "vfs.h"
#include "vfsoff.h"
#include "volumeinfo.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ZAV;

// Qt Test keeps each data column as a QVariant, so a type used with addColumn() and QFETCH has to
// be known to the meta-type system. The macro specialises a Qt template and therefore has to stand
// at global scope, ahead of the unnamed namespace.
Q_DECLARE_METATYPE(QtMsgType)

namespace {

// Each variant has a folder of its own because several of them hold a library of the same file
// name: the patterns below expect both wrongiid/libTavrelsync_vfs_suffix.so and
// novfs/libTavrelsync_vfs_suffix.so. The macro must expand to a string literal, since it is joined
// to "/" at compile time.
QString pluginFolder(const QString &variant)
{
    return QStringLiteral(TAVREL_TEST_VFS_PLUGIN_DIR "/") + variant;
}

// Puts exactly these test folders on the library paths, so the loader sees nothing else.
void usePluginFolders(const QStringList &variants)
{
    QStringList paths;
    for (const auto &variant : variants)
        paths.append(pluginFolder(variant));
    // This replaces the whole list, default Qt folders included, and the setting is process-wide.
    // It lasts until the next call or until cleanup() puts the saved paths back. An empty list
    // leaves the loader no folder at all.
    QCoreApplication::setLibraryPaths(paths);
}

// A backend that answers pin states and availability from the journal, as the suffix mode
// does, and shows the base class's protected services.
class JournalVfs : public VfsOff
{
    Q_OBJECT

public:
    using VfsOff::VfsOff;

    // Overriding the mode does not bring any suffix behaviour with it: whatever is not overridden
    // here still comes from VfsOff.
    Mode mode() override { return WithSuffix; }
    bool setPinState(const QString &folderPath, PinState state) override
    {
        return setPinStateInDb(folderPath, state);
    }
    Optional<PinState> pinState(const QString &folderPath) override
    {
        return pinStateInDb(folderPath);
    }
    // The recursivity argument is dropped, because the journal lookup takes just the path. Both
    // values of the enumeration therefore give the same answer in this class.
    AvailabilityResult availability(const QString &folderPath, AvailabilityRecursivity) override
    {
        return availabilityInDb(folderPath);
    }

    // One copy of the parameters for each start(), in call order, so a test can check both how
    // often the backend was started and with what.
    QList<VfsSetupParams> started;

protected:
    void startImpl(const VfsSetupParams &params) override { started.append(params); }
};

// Counts the messages of the loader's category.
QList<QPair<QtMsgType, QString>> pluginMessages;
// Holds the handler that was active before countingHandler() was installed. countingHandler()
// calls it without a check, so it has to be set for as long as that handler is in use.
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only the loader's category is recorded. Messages of the journal or of Qt itself would
    // otherwise upset the tests that expect an empty list or exactly one entry.
    if (context.category && qstrcmp(context.category, "plugins") == 0)
        pluginMessages.append({type, message});
    // Every message is passed on, recorded or not, so the test log still shows it.
    previousHandler(type, context, message);
}

// One pin state to put into the journal before a test. The path is relative to the synced folder
// without a leading slash, and an empty path is the folder itself. It stays a plain aggregate so
// that the data rows can use brace lists.
struct PinEntry
{
    QByteArray path;
    PinState state;
};

// The two parts of a journal record that matter for availability. testAvailabilityInJournal()
// fills in the remaining fields with values that are the same for each record or derived from the
// path.
struct RecordEntry
{
    QByteArray path;
    ItemType type;
};

} // namespace

// The entry types have to be complete here and the macro needs global scope, hence the place right
// after the unnamed namespace closes.
Q_DECLARE_METATYPE(QList<PinEntry>)
Q_DECLARE_METATYPE(QList<RecordEntry>)

class TestVfs : public QObject
{
    Q_OBJECT

    QStringList _defaultLibraryPaths;

private slots:
    void initTestCase()
    {
        // Has to be read before any test narrows the paths, because cleanup() restores this copy
        // after each test.
        _defaultLibraryPaths = QCoreApplication::libraryPaths();
        // "Plugin doesn't exist" is a debug line; make it visible to the checks.
        QLoggingCategory::setFilterRules(
            QStringLiteral("plugins.debug=true\nbrennicdrive.sync.database*.info=false"));
        previousHandler = qInstallMessageHandler(countingHandler);
    }

    // The loader's answers below are those of an unprivileged process, whoever runs the test.
    void init()
    {
        // Set again before every data row, since cleanup() removes the probe after each one. A
        // test that needs another answer installs its own probe in its body, which runs after
        // this. The plus sign turns the lambda into a plain function pointer.
        setFilePermissionsOverrideProbe(+[] { return false; });
    }

    // Runs after each data row, a failed one included, so library paths, probe and recorded
    // messages do not leak into the next row. Without the clear(), the checks on the number of
    // messages would count those of earlier rows.
    void cleanup()
    {
        QCoreApplication::setLibraryPaths(_defaultLibraryPaths);
        setFilePermissionsOverrideProbe(nullptr);
        pluginMessages.clear();
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void testModeToString_data()
    {
        // The column is an int because two rows carry numbers that are no enumerator. The test
        // casts them to Vfs::Mode to see that modeToString() answers "off" for them.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << int(Vfs::Off) << "off";
        QTest::newRow("suffix") << int(Vfs::WithSuffix) << "suffix";
        QTest::newRow("cfapi") << int(Vfs::WindowsCfApi) << "wincfapi";
        QTest::newRow("xattr") << int(Vfs::XAttr) << "xattr";
        QTest::newRow("out of range") << 7 << "off";
        QTest::newRow("negative") << -1 << "off";
    }
    void testModeToString()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(Vfs::modeToString(static_cast<Vfs::Mode>(mode)), text);
    }

    void testModeFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::newRow("off") << "off" << true << Vfs::Off;
        QTest::newRow("suffix") << "suffix" << true << Vfs::WithSuffix;
        QTest::newRow("wincfapi") << "wincfapi" << true << Vfs::WindowsCfApi;
        // Written by modeToString, but no configuration may select it.
        QTest::newRow("xattr") << "xattr" << false << Vfs::Off;
        // The match is exact: a capital letter, the plug-in's short name "cfapi" in place of
        // "wincfapi", or a trailing blank each make the text unknown. Nothing is trimmed or
        // folded.
        QTest::newRow("capital") << "Off" << false << Vfs::Off;
        QTest::newRow("plug-in name") << "cfapi" << false << Vfs::Off;
        QTest::newRow("blank") << "suffix " << false << Vfs::Off;
        QTest::newRow("empty") << "" << false << Vfs::Off;
    }
    void testModeFromString()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(Vfs::Mode, mode);
        const auto result = Vfs::modeFromString(text);
        QCOMPARE(bool(result), known);
        // An unknown text gives an empty result, which must not be dereferenced. The Vfs::Off in
        // those rows is therefore a filler that is never compared.
        if (known)
            QCOMPARE(*result, mode);
    }

    // Pins the enumerator names and numbers that are visible through Qt's meta-object system.
    // Renaming, reordering or adding enumerators fails here, for example when "Locked" is no
    // longer number 2.
    void testEnumerationKeys()
    {
        const auto mode = QMetaEnum::fromType<Vfs::Mode>();
        QCOMPARE(mode.valueToKey(Vfs::WindowsCfApi), "WindowsCfApi");
        QCOMPARE(mode.keyCount(), 4);
        const auto flags = QMetaEnum::fromType<Vfs::UpdateMetadataTypes>();
        QVERIFY(flags.isFlag());
        // The two bits together must come out as the single name of the combined enumerator, not
        // as two names joined with a bar.
        QCOMPARE(flags.valueToKeys(Vfs::DatabaseMetadata | Vfs::FileMetadata),
                 QByteArray("AllMetadata"));
        QCOMPARE(QMetaEnum::fromType<Vfs::ConvertToPlaceholderResult>().valueToKey(2), "Locked");
        QCOMPARE(QMetaEnum::fromType<Vfs::AvailabilityError>().valueToKey(1), "NoSuchItem");
        QCOMPARE(QMetaEnum::fromType<Vfs::AvailabilityRecursivity>().valueToKey(1),
                 "NotRecursiveAvailability");
    }

    // The message column is a regular expression for the one line the loader may log. A row
    // without a pattern demands that nothing is logged, and its message type is then just a
    // filler.
    void testPluginAvailable_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QtMsgType>("messageType");
        QTest::addColumn<QString>("message");

        const QString none;
        QTest::newRow("off needs no plug-in")
            << QStringList() << Vfs::Off << true << QtDebugMsg << none;
        QTest::newRow("good") << QStringList{"suffix"} << Vfs::WithSuffix << true << QtDebugMsg
                              << none;
        QTest::newRow("xattr") << QStringList{"xattr"} << Vfs::XAttr << true << QtDebugMsg << none;
        // A good plug-in is on the path, but for another mode. The loader must look for the
        // library of the mode asked for and not settle for what it finds.
        QTest::newRow("missing") << QStringList{"cfapi"} << Vfs::WithSuffix << false << QtDebugMsg
                                 << "^Plugin doesn't exist \"Tavrelsync_vfs_suffix\"$";
        // A library without plug-in metadata is reported like one that is not there, at debug
        // level. Metadata that can be read but does not fit gives a warning in the rows below.
        QTest::newRow("no metadata") << QStringList{"notaplugin"} << Vfs::WithSuffix << false
                                     << QtDebugMsg << "^Plugin doesn't exist ";
        QTest::newRow("wrong iid")
            << QStringList{"wrongiid"} << Vfs::WithSuffix << false << QtWarningMsg
            << "^Plugin has wrong IID \"[^\"]*/wrongiid/libTavrelsync_vfs_suffix.so\" "
               "\"com.example.NotAPluginFactory\"$";
        QTest::newRow("wrong type")
            << QStringList{"wrongtype"} << Vfs::WithSuffix << false << QtWarningMsg
            << "^Plugin has wrong type \"[^\"]*\" \"notvfs\"$";
        // The client's version text without its suffix is another version.
        QTest::newRow("wrong version")
            << QStringList{"wrongversion"} << Vfs::WithSuffix << false << QtWarningMsg
            << "^Plugin has wrong version \"[^\"]*\" \"3.0.0\"$";
        // The metadata of this plug-in passes, so the failure comes from loading it. The pattern
        // looks for the undefined symbol in the reason given, which shows that the linker's own
        // text is kept in the log line.
        QTest::newRow("does not load")
            << QStringList{"unloadable"} << Vfs::WithSuffix << false << QtWarningMsg
            << "^Plugin failed to load: .*tavrel_test_vfs_symbol_defined_nowhere";
        // Availability looks at metadata and loading only; what the root object does is
        // creation's business.
        QTest::newRow("no factory")
            << QStringList{"nofactory"} << Vfs::WithSuffix << true << QtDebugMsg << none;
        QTest::newRow("no backend")
            << QStringList{"novfs"} << Vfs::WithSuffix << true << QtDebugMsg << none;
        // The number 7 names no plug-in, so the answer is no without even a "doesn't exist" line,
        // although a working suffix plug-in is on the path.
        QTest::newRow("mode out of range")
            << QStringList{"suffix"} << static_cast<Vfs::Mode>(7) << false << QtDebugMsg << none;
    }
    void testPluginAvailable()
    {
        QFETCH(QStringList, folders);
        QFETCH(Vfs::Mode, mode);
        QFETCH(bool, available);
        QFETCH(QtMsgType, messageType);
        QFETCH(QString, message);

        usePluginFolders(folders);
        QCOMPARE(isVfsPluginAvailable(mode), available);
        if (message.isEmpty()) {
            // value(0) returns a default pair for an empty list, so the failure text can be built
            // even when the check passes. Indexing with [0] would not allow that.
            QVERIFY2(pluginMessages.isEmpty(), qPrintable(pluginMessages.value(0).second));
        } else {
            // QCOMPARE leaves the test function on a mismatch, so the [0] accesses below are
            // reached only with exactly one message in the list.
            QCOMPARE(pluginMessages.size(), 1);
            QCOMPARE(pluginMessages[0].first, messageType);
            QVERIFY2(QRegularExpression(message).match(pluginMessages[0].second).hasMatch(),
                     qPrintable(pluginMessages[0].second));
        }
        // Nothing is cached: the answer follows the library paths of the moment.
        usePluginFolders({});
        // With no folder left, just the built-in mode remains available. This second call may log
        // again, which is harmless because the messages have been checked already and cleanup()
        // drops them.
        QCOMPARE(isVfsPluginAvailable(mode), mode == Vfs::Off);
    }

    // The pattern is for the last message only, because creation first asks for availability and
    // that can log a line of its own. For "missing" the debug line "Plugin doesn't exist" comes
    // ahead of the critical one.
    void testCreateVfsFromPlugin_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("lastMessage");

        QTest::newRow("suffix") << "suffix" << Vfs::WithSuffix << true
                                << "^Created VFS instance from plugin \"Tavrelsync_vfs_suffix\"$";
        QTest::newRow("cfapi") << "cfapi" << Vfs::WindowsCfApi << true
                               << "^Created VFS instance from plugin \"Tavrelsync_vfs_cfapi\"$";
        QTest::newRow("xattr") << "xattr" << Vfs::XAttr << true
                               << "^Created VFS instance from plugin";
        QTest::newRow("missing") << "cfapi" << Vfs::WithSuffix << false
                                 << "^Could not load plugin: not existent or bad metadata "
                                    "\"Tavrelsync_vfs_suffix\"$";
        QTest::newRow("wrong version") << "wrongversion" << Vfs::WithSuffix << false
                                       << "^Could not load plugin: not existent or bad metadata";
        QTest::newRow("does not load") << "unloadable" << Vfs::WithSuffix << false
                                       << "^Could not load plugin: not existent or bad metadata";
        // This row and "no backend" count as available in testPluginAvailable() and fail only
        // here, where the root object is asked for a factory and the factory for a backend.
        QTest::newRow("no factory") << "nofactory" << Vfs::WithSuffix << false
                                    << "^Plugin \"[^\"]*/nofactory/libTavrelsync_vfs_suffix.so\" "
                                       "does not implement PluginFactory$";
        QTest::newRow("no backend") << "novfs" << Vfs::WithSuffix << false
                                    << "^Plugin \"[^\"]*/novfs/libTavrelsync_vfs_suffix.so\" does "
                                       "not create a Vfs instance$";
        QTest::newRow("mode out of range") << "suffix" << static_cast<Vfs::Mode>(7) << false << "";
    }
    void testCreateVfsFromPlugin()
    {
        QFETCH(QString, folder);
        QFETCH(Vfs::Mode, mode);
        QFETCH(bool, created);
        QFETCH(QString, lastMessage);

        usePluginFolders({folder});
        const std::unique_ptr<Vfs> vfs = createVfsFromPlugin(mode);
        QCOMPARE(bool(vfs), created);
        if (created) {
            QCOMPARE(vfs->mode(), mode);
            // The caller owns the backend through the unique_ptr. A QObject parent would be a
            // second owner and would delete the object as well.
            QCOMPARE(vfs->parent(), nullptr);
        }
        if (lastMessage.isEmpty()) {
            QVERIFY(pluginMessages.isEmpty());
        } else {
            QVERIFY(!pluginMessages.isEmpty());
            const auto &[type, text] = pluginMessages.last();
            // Success ends with an info line and any failure with a critical one, so the type
            // follows from the created column and needs no column of its own.
            QCOMPARE(type, created ? QtInfoMsg : QtCriticalMsg);
            QVERIFY2(QRegularExpression(lastMessage).match(text).hasMatch(), qPrintable(text));
        }
    }

    void testFallBackToOff_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::addColumn<Vfs::Mode>("made");
        QTest::newRow("available") << QStringList{"suffix"} << Vfs::WithSuffix << Vfs::WithSuffix;
        QTest::newRow("missing") << QStringList() << Vfs::WindowsCfApi << Vfs::Off;
        QTest::newRow("damaged") << QStringList{"unloadable"} << Vfs::WithSuffix << Vfs::Off;
        QTest::newRow("no backend") << QStringList{"novfs"} << Vfs::WithSuffix << Vfs::Off;
        QTest::newRow("off") << QStringList() << Vfs::Off << Vfs::Off;
    }
    void testFallBackToOff()
    {
        QFETCH(QStringList, folders);
        QFETCH(Vfs::Mode, mode);
        QFETCH(Vfs::Mode, made);
        usePluginFolders(folders);
        // Starts with text on purpose: the rows that get the mode they asked for expect an empty
        // error, so the function has to clear the string and not just leave it alone.
        QString error = QStringLiteral("stale");
        const std::unique_ptr<Vfs> vfs = createVfsOrFallBackToOff(mode, &error);
        QVERIFY(vfs);
        QCOMPARE(vfs->mode(), made);
        QCOMPARE(vfs->parent(), nullptr);
        // Asking for "off" and getting it is no fallback, so that row expects no error even though
        // no plug-in folder is set.
        if (made == mode) {
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(qobject_cast<VfsOff *>(vfs.get()));
            // The text must name the mode that was asked for, not the one that was made. In the
            // "missing" row it has to contain "wincfapi".
            QVERIFY2(error.contains(Vfs::modeToString(mode)), qPrintable(error));
        }
    }

    void testCreateOffNeedsNoLoader()
    {
        // Even with a broken plug-in of every name on the path, "off" is built in.
        usePluginFolders({"wrongversion", "notaplugin"});
        const auto vfs = createVfsFromPlugin(Vfs::Off);
        QVERIFY(vfs);
        QVERIFY(qobject_cast<VfsOff *>(vfs.get()));
        QCOMPARE(vfs->parent(), nullptr);
        // Even a successful creation from a plug-in logs a line, so an empty list shows that the
        // built-in mode takes another way.
        QVERIFY(pluginMessages.isEmpty());
    }

    void testEachCreationIsIndependent()
    {
        usePluginFolders({"suffix"});
        auto first = createVfsFromPlugin(Vfs::WithSuffix);
        auto second = createVfsFromPlugin(Vfs::WithSuffix);
        QVERIFY(first && second);
        // Both objects are alive at this point, so different addresses do mean different
        // instances.
        QVERIFY(first.get() != second.get());
        // The folder destroys its backend through the virtual destructor.
        QSignalSpy destroyed(first.get(), &QObject::destroyed);
        first.reset();
        QCOMPARE(destroyed.size(), 1);
        // Destroying the first backend must leave the second usable, although both came from the
        // same library.
        QCOMPARE(second->mode(), Vfs::WithSuffix);
    }

    void testBestAvailableVfsMode_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::newRow("none") << QStringList() << Vfs::Off;
        QTest::newRow("suffix") << QStringList{"suffix"} << Vfs::WithSuffix;
        QTest::newRow("xattr") << QStringList{"xattr"} << Vfs::XAttr;
        // The folders are listed against the order of preference, here and in the next row, to
        // show that the mode decides and not the position on the library path. Cloud Files comes
        // before suffix, suffix before xattr, and "off" is what remains.
        QTest::newRow("suffix before xattr") << QStringList{"xattr", "suffix"} << Vfs::WithSuffix;
        QTest::newRow("cfapi first")
            << QStringList{"suffix", "xattr", "cfapi"} << Vfs::WindowsCfApi;
        QTest::newRow("bad metadata only") << QStringList{"wrongversion"} << Vfs::Off;
    }
    void testBestAvailableVfsMode()
    {
        QFETCH(QStringList, folders);
        QFETCH(Vfs::Mode, mode);
        usePluginFolders(folders);
        QCOMPARE(bestAvailableVfsMode(), mode);
    }

    // Where the process may ignore file permissions, programs read a shut Cloud Files
    // placeholder as zeros: the mode is neither offered nor started, the next mode comes
    // first, and the reason is there for the user wherever the plug-in itself is there. The
    // probe stands in for root (the tests run unprivileged); the suffix mode never depends on it.
    void testCloudFilesWithheldWherePermissionsAreIgnored_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<Vfs::Mode>("best");
        QTest::addColumn<bool>("reasonGiven");

        const QStringList both{"suffix", "cfapi"};
        QTest::newRow("unprivileged") << both << false << Vfs::WindowsCfApi << false;
        QTest::newRow("privileged") << both << true << Vfs::WithSuffix << true;
        QTest::newRow("privileged, no suffix plug-in")
            << QStringList{"cfapi"} << true << Vfs::Off << true;
        // Without the Cloud Files plug-in there is nothing to withhold, so no reason is given: the
        // mode would be missing for an unprivileged process too.
        QTest::newRow("privileged, no Cloud Files plug-in")
            << QStringList{"suffix"} << true << Vfs::WithSuffix << false;
    }
    void testCloudFilesWithheldWherePermissionsAreIgnored()
    {
        QFETCH(QStringList, folders);
        QFETCH(bool, privileged);
        QFETCH(Vfs::Mode, best);
        QFETCH(bool, reasonGiven);
        usePluginFolders(folders);
        // Replaces the probe that init() has set, and cleanup() removes it again. The plus signs
        // turn both lambdas into the same function pointer type, so that they can be the two
        // branches of one conditional.
        setFilePermissionsOverrideProbe(privileged ? +[] { return true; } : +[] { return false; });
        const bool cloudFilesPlugin = folders.contains(QLatin1String("cfapi"));

        QCOMPARE(isVfsPluginAvailable(Vfs::WindowsCfApi), cloudFilesPlugin && !privileged);
        QCOMPARE(isVfsPluginAvailable(Vfs::WithSuffix), folders.contains(QLatin1String("suffix")));
        QCOMPARE(bestAvailableVfsMode(), best);
        const QString reason = vfsModeWithheldReason(Vfs::WindowsCfApi);
        QCOMPARE(!reason.isEmpty(), reasonGiven);
        if (reasonGiven) {
            QVERIFY2(reason.contains(QLatin1String("right to ignore file permissions")),
                     qPrintable(reason));
        }
        QVERIFY(vfsModeWithheldReason(Vfs::WithSuffix).isEmpty());
        QVERIFY(vfsModeWithheldReason(Vfs::Off).isEmpty());

        // A folder of the mode does not start it either, and learns why.
        QCOMPARE(bool(createVfsFromPlugin(Vfs::WindowsCfApi)), cloudFilesPlugin && !privileged);
        QString error;
        const auto vfs = createVfsOrFallBackToOff(Vfs::WindowsCfApi, &error);
        // Falling back means "off", not the next best mode. In the "privileged" row
        // bestAvailableVfsMode() gives WithSuffix, while a folder that asks for Cloud Files still
        // ends up with Off.
        QCOMPARE(vfs->mode(), cloudFilesPlugin && !privileged ? Vfs::WindowsCfApi : Vfs::Off);
        if (reasonGiven)
            QCOMPARE(error, reason);

        // The log says it (once loudly) where the plug-in is there.
        bool logged = false;
        // The calls above have logged several lines by now, so the whole list is searched and no
        // position is assumed.
        for (const auto &[type, text] : std::as_const(pluginMessages))
            logged = logged || text.startsWith(QLatin1String("Plugin withheld:"));
        QCOMPARE(logged, reasonGiven);
        if (reasonGiven) {
            QVERIFY(std::any_of(pluginMessages.cbegin(), pluginMessages.cend(), [](const auto &m) {
                return m.first == QtCriticalMsg
                    && m.second.startsWith(
                        QLatin1String("Could not load plugin: withheld, the process may ignore "
                                      "file permissions"));
            }));
        }
    }

    void testCheckAvailability_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");

        // /proc keeps no user attributes: it stands for a volume the placeholders cannot use.
        QTest::newRow("no plug-in, no attributes") << QStringList() << "/proc" << true;
        // The file system matters only where the Cloud Files plug-in is available. With the suffix
        // plug-in alone the same path is accepted.
        QTest::newRow("suffix, no attributes") << QStringList{"suffix"} << "/proc" << true;
        QTest::newRow("cfapi, no attributes") << QStringList{"cfapi"} << "/proc" << false;
        // The folder does not exist yet, so the answer has to come from what exists above it. The
        // last row asks the same below the temp folder and expects yes.
        QTest::newRow("cfapi, not there yet, no attributes")
            << QStringList{"cfapi"} << "/proc/tavrel-missing/folder" << false;
        // This row and the next one need a temp folder on a file system with extended attributes
        // on the machine that runs the test.
        QTest::newRow("cfapi, temp folder") << QStringList{"cfapi"} << QDir::tempPath() << true;
        QTest::newRow("cfapi, not there yet")
            << QStringList{"cfapi"} << QDir::tempPath() + "/tavrel-missing/folder" << true;
    }
    void testCheckAvailability()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, path);
        QFETCH(bool, ok);
        usePluginFolders(folders);
        const auto result = Vfs::checkAvailability(path);
        QCOMPARE(bool(result), ok);
        if (ok) {
            QCOMPARE(*result, true);
        } else {
            // The message carries the path as it was asked for, including parts that do not exist
            // yet, and not the existing folder above it.
            QCOMPARE(result.error(),
                     QStringLiteral("The Virtual filesystem feature requires a file system with "
                                    "extended attributes, %1 is using %2")
                         .arg(path, Platform::fileSystemName(path)));
        }
    }

    void testVfsOff()
    {
        VfsOff vfs;
        QCOMPARE(vfs.mode(), Vfs::Off);
        QCOMPARE(vfs.fileSuffix(), QString());
        QVERIFY(!vfs.socketApiPinStateActionsShown());
        QVERIFY(!vfs.isHydrating());
        // With the mode off every file is an ordinary one: always in sync, never dehydrated. The
        // answers do not depend on the path, which is just a made-up name here.
        QVERIFY(vfs.isPlaceHolderInSync(QStringLiteral("/any")));
        QVERIFY(!vfs.isDehydratedPlaceholder(QStringLiteral("/any")));
        QVERIFY(!vfs.statTypeVirtualFile(nullptr, nullptr));
        QVERIFY(vfs.updateMetadata(QStringLiteral("/any"), 1, 2, "id"));

        const auto mark = vfs.updatePlaceholderMarkInSync(QStringLiteral("/any"), "id");
        // The mark is refused, but with an empty error text, so a caller has to test the result
        // itself and cannot go by the text.
        QVERIFY(!mark);
        QCOMPARE(mark.error(), QString());

        // Pin states are accepted and answered without a journal.
        QVERIFY(vfs.setPinState(QStringLiteral("a"), PinState::OnlineOnly));
        // The OnlineOnly set just above was accepted and dropped. Success from setPinState() does
        // not mean in this mode that the state can be read back.
        QCOMPARE(*vfs.pinState(QStringLiteral("a")), PinState::AlwaysLocal);
        const auto availability = vfs.availability(
            QStringLiteral("a"), Vfs::AvailabilityRecursivity::RecursiveAvailability);
        QCOMPARE(*availability, VfsItemAvailability::AlwaysLocal);

        VfsSetupParams params;
        params.folderAlias = QStringLiteral("alias");
        vfs.start(params);
        QCOMPARE(vfs.params().folderAlias, QStringLiteral("alias"));
    }

    void testStartKeepsParameters()
    {
        JournalVfs vfs;
        QCOMPARE(vfs.params().journal, nullptr);
        QCOMPARE(vfs.params().hasSeveralAccounts, false);

        VfsSetupParams params;
        params.folderLocalPath = QStringLiteral("/data/folder/");
        params.folderRemotePath = QStringLiteral("/remote/");
        params.hasSeveralAccounts = true;
        vfs.start(params);
        // Changes the caller's struct after start() to prove that the backend holds a copy and not
        // a reference.
        params.folderLocalPath.clear();

        QCOMPARE(vfs.started.size(), 1);
        QCOMPARE(vfs.started[0].folderRemotePath, QStringLiteral("/remote/"));
        QCOMPARE(vfs.params().folderLocalPath, QStringLiteral("/data/folder/"));
        QVERIFY(vfs.params().hasSeveralAccounts);
    }

    void testPinStatesInJournal()
    {
        // The order of declaration matters: the backend goes first at the end, then the journal it
        // points to, and the folder with the database file last.
        QTemporaryDir dir;
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_test.db")));
        JournalVfs vfs;

        // Not started: there is no journal to ask or to write.
        QVERIFY(!vfs.pinState(QStringLiteral("A")));
        QVERIFY(!vfs.setPinState(QStringLiteral("A"), PinState::OnlineOnly));

        VfsSetupParams params;
        params.journal = &journal;
        vfs.start(params);
        QCOMPARE(*vfs.pinState(QStringLiteral("A")), PinState::AlwaysLocal);

        // The root state has to be set first. Setting a state wipes the entries below its path, so
        // setting the root last would remove "A", "A/x" and "AB" again.
        QVERIFY(vfs.setPinState(QString(), PinState::OnlineOnly));
        QVERIFY(vfs.setPinState(QStringLiteral("A"), PinState::AlwaysLocal));
        QVERIFY(vfs.setPinState(QStringLiteral("A/x"), PinState::Unspecified));
        QVERIFY(vfs.setPinState(QStringLiteral("AB"), PinState::AlwaysLocal));
        // The nearest entry at or above the path wins. "A/x/y" has none and takes Unspecified from
        // "A/x", "A/b" takes AlwaysLocal from "A", and "B" falls through to the OnlineOnly of the
        // root.
        QCOMPARE(*vfs.pinState(QStringLiteral("A/x/y")), PinState::Unspecified);
        QCOMPARE(*vfs.pinState(QStringLiteral("A/b")), PinState::AlwaysLocal);
        QCOMPARE(*vfs.pinState(QStringLiteral("B")), PinState::OnlineOnly);

        // A new state replaces everything below the path.
        QVERIFY(vfs.setPinState(QStringLiteral("A"), PinState::OnlineOnly));
        auto pins = journal.internalPinStates();
        // The raw lookup does not climb to the parents: Inherited means that "A/x" has no entry of
        // its own any more. The next line asks for the effective state, which now comes from "A".
        QCOMPARE(*pins.rawForPath("A/x"), PinState::Inherited);
        QCOMPARE(*vfs.pinState(QStringLiteral("A/x/y")), PinState::OnlineOnly);

        // Inherited leaves no entry at or below the path; the sibling "AB" is not below "A".
        QVERIFY(vfs.setPinState(QStringLiteral("A"), PinState::Inherited));
        const auto list = pins.rawList();
        QVERIFY(list);
        QList<QByteArray> paths;
        for (const auto &entry : *list)
            paths.append(entry.first);
        // Sorted so that the comparison does not depend on the order in which the journal returns
        // its entries.
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QList<QByteArray>{"", "AB"}));
        QCOMPARE(*vfs.pinState(QStringLiteral("A/x")), PinState::OnlineOnly);
    }

    void testPinStateFailureIsReported()
    {
        QTemporaryDir dir;
        JournalVfs vfs;

        // A journal that can never be opened: under a plain file.
        QVERIFY(TestUtils::writeFile(dir.filePath(QStringLiteral("file")), "x"));
        SyncJournalDb unreachable(dir.filePath(QStringLiteral("file/.sync_test.db")));
        VfsSetupParams params;
        params.journal = &unreachable;
        vfs.start(params);
        // Storing a state, removing one with Inherited and reading one all have to report the
        // failure. None may answer with the default as if the journal were just empty.
        QVERIFY(!vfs.setPinState(QStringLiteral("A"), PinState::OnlineOnly));
        QVERIFY(!vfs.setPinState(QStringLiteral("A"), PinState::Inherited));
        QVERIFY(!vfs.pinState(QStringLiteral("A")));

        // A journal whose store of the new state fails after the wipe went through.
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_test.db")));
        params.journal = &journal;
        // A second start() on the same backend replaces the parameters, so the calls below go to
        // the working journal.
        vfs.start(params);
        QVERIFY(vfs.setPinState(QStringLiteral("A"), PinState::AlwaysLocal));
        journal.failCountdown = 1;
        QVERIFY(!vfs.setPinState(QStringLiteral("A"), PinState::OnlineOnly));
        // Shows that the countdown has been used up, so the failure above is the injected one and
        // not some other.
        QCOMPARE(journal.failCountdown, -1);
        // The new OnlineOnly must not show. AlwaysLocal is both the earlier state of "A" and the
        // answer of a journal without entries.
        QCOMPARE(*vfs.pinState(QStringLiteral("A")), PinState::AlwaysLocal);
    }

    void testAvailabilityInJournal_data()
    {
        QTest::addColumn<QList<RecordEntry>>("records");
        QTest::addColumn<QList<PinEntry>>("pins");
        QTest::addColumn<QString>("path");
        // An availability when ok, else the error.
        QTest::addColumn<bool>("ok");
        // Holds a number of one of two enumerations, and the ok column tells which:
        // VfsItemAvailability when true, Vfs::AvailabilityError when false. An int column can
        // carry both.
        QTest::addColumn<int>("value");

        using A = VfsItemAvailability;
        using E = Vfs::AvailabilityError;
        // A file that waits for dehydration still counts as hydrated here, just as in the next
        // list one that waits for its download still counts as dehydrated.
        const QList<RecordEntry> hydrated{{"A", ItemTypeDirectory},
                                          {"A/f", ItemTypeFile},
                                          {"A/sub", ItemTypeDirectory},
                                          {"A/sub/g", ItemTypeVirtualFileDehydration}};
        const QList<RecordEntry> dehydrated{{"A", ItemTypeDirectory},
                                            {"A/f", ItemTypeVirtualFile},
                                            {"A/g", ItemTypeVirtualFileDownload}};
        const QList<RecordEntry> mixed{{"A", ItemTypeDirectory},
                                       {"A/f", ItemTypeFile},
                                       {"A/sub", ItemTypeDirectory},
                                       {"A/sub/v", ItemTypeVirtualFile}};

        QTest::newRow("hydrated, pinned local by default")
            << hydrated << QList<PinEntry>() << "A" << true << int(A::AlwaysLocal);
        QTest::newRow("hydrated, unspecified")
            << hydrated << QList<PinEntry>{{"A", PinState::Unspecified}} << "A" << true
            << int(A::AllHydrated);
        // AlwaysLocal needs the same pin state everywhere below the path. One entry that differs,
        // here on "A/sub", lowers the answer to AllHydrated even though the state of "A" itself is
        // AlwaysLocal.
        QTest::newRow("hydrated, other pin below")
            << hydrated << QList<PinEntry>{{"A/sub", PinState::OnlineOnly}} << "A" << true
            << int(A::AllHydrated);
        QTest::newRow("hydrated, the file itself")
            << hydrated << QList<PinEntry>() << "A/sub/g" << true << int(A::AlwaysLocal);
        QTest::newRow("dehydrated, online only")
            << dehydrated << QList<PinEntry>{{"", PinState::OnlineOnly}} << "A" << true
            << int(A::OnlineOnly);
        // Pin state and content disagree: the default says AlwaysLocal while nothing has been
        // downloaded. The answer then describes the content and not the pin.
        QTest::newRow("dehydrated, pinned local")
            << dehydrated << QList<PinEntry>() << "A" << true << int(A::AllDehydrated);
        QTest::newRow("mixed") << mixed << QList<PinEntry>{{"A", PinState::OnlineOnly}} << "A"
                               << true << int(A::Mixed);
        // Only what is at or below the path counts, so the dehydrated "A/sub/v" plays no part. The
        // file inherits OnlineOnly but is hydrated, which gives AllHydrated.
        QTest::newRow("mixed, only the hydrated part")
            << mixed << QList<PinEntry>{{"A", PinState::OnlineOnly}} << "A/f" << true
            << int(A::AllHydrated);
        QTest::newRow("whole folder") << mixed << QList<PinEntry>() << "" << true << int(A::Mixed);
        // Folders have no content of their own to be hydrated or not. A tree without files is
        // therefore answered like a path that is not in the journal.
        QTest::newRow("only folders")
            << QList<RecordEntry>{{"A", ItemTypeDirectory}, {"A/B", ItemTypeDirectory}}
            << QList<PinEntry>() << "A" << false << int(E::NoSuchItem);
        QTest::newRow("nothing there")
            << mixed << QList<PinEntry>() << "Z" << false << int(E::NoSuchItem);
        // "AB" is no part of "A".
        QTest::newRow("sibling with the same prefix")
            << QList<RecordEntry>{{"A", ItemTypeDirectory}, {"AB", ItemTypeFile}}
            << QList<PinEntry>() << "A" << false << int(E::NoSuchItem);
    }
    void testAvailabilityInJournal()
    {
        QFETCH(QList<RecordEntry>, records);
        QFETCH(QList<PinEntry>, pins);
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(int, value);

        QTemporaryDir dir;
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_test.db")));
        for (const auto &entry : records) {
            SyncJournalFileRecord record;
            record._path = entry.path;
            record._type = entry.type;
            record._inode = quint64(qHash(entry.path));
            record._modtime = 1700000000;
            record._etag = "etag";
            record._fileId = "id-" + entry.path;
            QVERIFY(journal.setFileRecord(record));
        }
        // The states go straight into the journal because the backend has not been started yet and
        // could not store them.
        for (const auto &entry : pins)
            journal.internalPinStates().setForPath(entry.path, entry.state);

        JournalVfs vfs;
        VfsSetupParams params;
        params.journal = &journal;
        vfs.start(params);
        const auto result
            = vfs.availability(path, Vfs::AvailabilityRecursivity::RecursiveAvailability);
        QCOMPARE(bool(result), ok);
        if (ok)
            QCOMPARE(*result, static_cast<VfsItemAvailability>(value));
        else
            QCOMPARE(result.error(), static_cast<Vfs::AvailabilityError>(value));
    }

    void testAvailabilityWithoutJournal()
    {
        QTemporaryDir dir;
        JournalVfs vfs;
        const auto recursive = Vfs::AvailabilityRecursivity::RecursiveAvailability;
        // A missing journal must give DbError, not NoSuchItem: a caller has to be able to tell
        // "cannot say" from "nothing there". The unreachable database below has to give the same
        // answer.
        QCOMPARE(vfs.availability(QStringLiteral("A"), recursive).error(),
                 Vfs::AvailabilityError::DbError);

        QVERIFY(TestUtils::writeFile(dir.filePath(QStringLiteral("file")), "x"));
        SyncJournalDb unreachable(dir.filePath(QStringLiteral("file/.sync_test.db")));
        VfsSetupParams params;
        params.journal = &unreachable;
        vfs.start(params);
        QCOMPARE(vfs.availability(QStringLiteral("A"), recursive).error(),
                 Vfs::AvailabilityError::DbError);
    }
};

// The guiless variant creates a QCoreApplication, which the library path functions work with, and
// needs no display. The moc include after it is required because classes with Q_OBJECT are defined
// in this source file.
QTEST_GUILESS_MAIN(TestVfs)
#include "testvfs.moc"
