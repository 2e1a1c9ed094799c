/*
 * Drives ConfigFile through its getters, setters and static helpers and checks the results against
 * the raw INI file, the registry and the keychain. The larger tests are tables whose rows carry a
 * small lambda: a row seeds the file or registry, the lambda reads or writes through ConfigFile,
 * and one shared body compares. The configuration folder is state of the whole process, so
 * initTestCase points it at a temporary folder first and init clears the file and the registry
 * keys before every row. The migration test needs a process in which that folder is still open,
 * and the keychain tests skip themselves when their environment is not there.
 */
#include "config/configfile.h"
#include "excludedfiles.h"
#include "platform/registry.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <qt6keychain/keychain.h>

#include <functional>

using namespace ZAV;
using namespace std::chrono_literals;
using Platform::Registry;
using Platform::RegistryScope;
using Platform::RegistryValue;

using Reader = std::function<QVariant(const ConfigFile &)>;
using Writer = std::function<void(ConfigFile &)>;

// Where a test puts a value in the registry.
struct RegistryEntry
{
    // MachineDefault and MachinePolicy both go to the local machine scope and differ only in the
    // key path; UserPolicy shares its path with MachinePolicy but goes to the current user.
    enum Where { MachineDefault, UserPolicy, MachinePolicy };
    Where where;
    QString key; // as the settings name it: "BWLimit/uploadLimit"
    // Whatever is neither text nor bytes passes through toUInt, so a bool would be written as 0 or
    // 1.
    QVariant value; // int: a DWORD, QString: a string, QByteArray: binary
};
using RegistryEntries = QList<RegistryEntry>;

// Test data columns accept only types declared to the meta-type system, and the rows carry these
// aliases as columns. The declarations have to stand at global scope and ahead of the first
// addColumn that uses them.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(RegistryEntries)

#define READ(expression)                                                                           \
    Reader([](const ConfigFile &cfg) { return QVariant::fromValue(expression); })
#define WRITE(statement) Writer([](ConfigFile &cfg) { statement; })

namespace {

// Both paths leave out the hive, which is chosen separately as a RegistryScope; that lets
// policyPath serve the machine and the user alike. The init method deletes the same paths, so a
// value written elsewhere would leak into later rows.
const QString machineDefaultsPath = QStringLiteral("Software\\Brennic Inc\\Tavrel");
const QString policyPath = QStringLiteral("Software\\Policies\\Brennic Inc\\Tavrel");

// The last part of the key becomes the value name and the parts before it become sub-keys.
// "BWLimit/uploadLimit" writes the value uploadLimit into the sub-key BWLimit, while "moveToTrash"
// has no such part and lands directly in the base path.
void writeRegistry(const RegistryEntry &entry)
{
    const RegistryScope scope = entry.where == RegistryEntry::UserPolicy
        ? RegistryScope::CurrentUser
        : RegistryScope::LocalMachine;
    QString keyPath
        = entry.where == RegistryEntry::MachineDefault ? machineDefaultsPath : policyPath;
    QStringList parts = entry.key.split(QLatin1Char('/'));
    // Splitting keeps empty parts, so the list has at least one element even for a key without a
    // slash, and takeLast has something to take.
    const QString name = parts.takeLast();
    for (const QString &part : std::as_const(parts))
        keyPath += QLatin1Char('\\') + part;

    RegistryValue value;
    // Text and bytes have to be sorted out before the numeric branch: toUInt gives 0 for a text
    // that is no number, and a host name would quietly become a DWORD of 0.
    if (entry.value.typeId() == QMetaType::QString)
        value = RegistryValue::fromString(entry.value.toString());
    else if (entry.value.typeId() == QMetaType::QByteArray)
        value = RegistryValue::fromBinary(entry.value.toByteArray());
    else
        value = RegistryValue::fromDWord(entry.value.toUInt());
    // A mismatch marks the running test as failed but returns from this helper only, so the
    // calling test still goes on to its own comparison.
    QCOMPARE(Registry(scope).writeValue(keyPath, name, value), 0);
}

// Turns a duration into a plain number that fits a QVariant and can stand in a table as qint64.
// Whole seconds convert on the way in, so 60 s gives 60000; a finer unit than milliseconds would
// not compile.
qint64 ms(std::chrono::milliseconds duration)
{
    return duration.count();
}

// Builds the expected side of the size limit rows. It has the same shape as the overload below, a
// list of a bool and a number, so that QVariant can compare the two element by element.
QVariantList pair(bool enabled, qint64 megabytes)
{
    return {enabled, megabytes};
}

// Flattens what the getter returns: a pair of false and 500 becomes the list {false, 500}, which
// equals pair(false, 500).
QVariantList pair(const QPair<bool, qint64> &value)
{
    return {value.first, value.second};
}

// Every message of the process while alive, still handed on to the test framework.
class MessageLog
{
public:
    MessageLog()
    {
        // Set before the handler goes in, because handler uses this pointer without a null check
        // and a message may come at any moment.
        current = this;
        _previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog()
    {
        // The order mirrors the constructor: the handler has to be out of use before current
        // becomes null.
        qInstallMessageHandler(_previous);
        current = nullptr;
    }

    // Looks for the text anywhere inside each message, with case respected. The tests use it in
    // the negative, to show that a password appears in no message.
    bool contains(const QString &text) const
    {
        for (const QString &message : _messages) {
            if (message.contains(text))
                return true;
        }
        return false;
    }

private:
    // Static, since Qt takes a plain function pointer; the object is reached through current.
    // Passing the message on matters as much as keeping it: QTest::ignoreMessage is served by the
    // previous handler, and without the forward every announced message would count as missing.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        current->_messages.append(message);
        current->_previous(type, context, message);
    }

    // One pointer for the whole process, so logs must not overlap: the end of an inner one would
    // leave it null while the outer one still expects messages.
    static inline MessageLog *current = nullptr;
    QtMessageHandler _previous = nullptr;
    QStringList _messages;
};

// The store as it is, past the chunk jobs.
QKeychain::Error rawStoreRead(const QString &entry, QByteArray *data = nullptr)
{
    QKeychain::ReadPasswordJob job(QStringLiteral("Tavrel"));
    // Keychain jobs delete themselves when they finish unless told not to. This one lives on the
    // stack and would otherwise be destroyed twice.
    job.setAutoDelete(false);
    job.setKey(entry);
    // The job answers through a signal, so a local event loop turns it into a blocking call. The
    // connection is made before start; a finished signal that came without a listener would leave
    // exec waiting for good.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // The data is filled in whatever the outcome, so it means something only when the returned
    // error is NoError.
    if (data)
        *data = job.binaryData();
    return job.error();
}

// Judges by the environment alone and does not contact the store. The first variable counts as
// soon as it is set, whatever its value; the bus address has to be set and not empty.
bool storeReachable()
{
    return !qEnvironmentVariableIsSet("TAVREL_TEST_STORE_UNREACHABLE")
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

// QtTest runs the private slots in the order of their declaration. A slot whose name ends in _data
// fills the table of its namesake, initTestCase runs once at the start, and init runs before every
// test function and again before every data row.
class TestConfigFile : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;
    QTemporaryDir _platformRoot;
    // Taken from ConfigFile once, in initTestCase. It stays empty in a migration run, where that
    // method returns early, and the removal in init then has nothing to act on.
    QString _configFile;

    // The configuration folder settles once per process; the migration runs in entries of its
    // own and must find it unsettled.
    static bool migrationRun() { return qEnvironmentVariableIsSet("TAVREL_TEST_CONFIG_MIGRATION"); }

    // Reads past ConfigFile, so a test sees what is stored and not what a getter makes of it. An
    // absent key gives an invalid QVariant, which the tests use to tell "not stored" from any
    // stored value.
    QVariant rawValue(const QString &key) const
    {
        QSettings settings(_configFile, QSettings::IniFormat);
        return settings.value(key);
    }

    // Adds to what the file already holds; keys that are not named stay as they are, and an empty
    // map changes nothing. The values are written out when the local QSettings is destroyed, so
    // the file is complete when the method returns.
    void setRawValues(const QVariantMap &values) const
    {
        QSettings settings(_configFile, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    // The bytes as they stand, for searches that must not depend on the key: a password stored
    // under an unexpected name would still be found.
    QByteArray rawFile() const { return TestUtils::readFile(_configFile); }

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        QVERIFY(_platformRoot.isValid());
        // Put into the environment before anything in this class touches the registry. The path is
        // encoded first because qputenv takes bytes and not a QString.
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
        if (migrationRun())
            return;
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        _configFile = ConfigFile().configFile();
        // The later tests read and remove this path directly, so a different file name has to show
        // up here and not as a string of puzzling failures.
        QCOMPARE(_configFile, _configDir.path() + QStringLiteral("/Tavrel.cfg"));
    }

    // Gives every row an empty file and empty registry keys, without which a "default" row could
    // pick up the value of the row before it. Keychain entries and other files in the
    // configuration folder are not touched; the tests that create them remove them.
    void init()
    {
        QFile::remove(_configFile);
        // These three pairs match the three targets that writeRegistry can choose. A new target
        // there needs a pair here as well. The result of deleteTree is ignored because often there
        // is no such key to delete.
        for (const auto &[scope, path] :
             {qMakePair(RegistryScope::LocalMachine, machineDefaultsPath),
              qMakePair(RegistryScope::LocalMachine, policyPath),
              qMakePair(RegistryScope::CurrentUser, policyPath)}) {
            Registry(scope).deleteTree(path);
        }
    }

    // Earlier ConfigFile objects may already have set the name and the format, so both are first
    // put to wrong values. The comparisons can then pass only if the constructor sets them again.
    // This also leaves the right values behind for the tests that follow.
    void testConstruction()
    {
        QCoreApplication::setApplicationName(QStringLiteral("other"));
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        const ConfigFile cfg;
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tavrel"));
        QCOMPARE(QSettings::defaultFormat(), QSettings::IniFormat);
        QCOMPARE(cfg.defaultConnection(), QStringLiteral("Tavrel"));
    }

    // An empty stored map asks for the built-in default. Where a getter has a limit, rows sit on
    // both sides of it or directly at it, such as 4999 and 5000 for the poll interval. The warning
    // column holds a regular expression, and an empty one means that no message is announced.
    void testKeyTable_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("warning");

        // The default log folder depends on the temporary folder, so its expected value is put
        // together at run time. It goes into the expected column because the READ lambdas capture
        // nothing and could not see this variable.
        const QString configPath = ConfigFile().configPath();
        // The braces in the rows can only become a QVariantMap when a parameter names that type;
        // the stream operator could not deduce it. The streamed order has to match the addColumn
        // calls above.
        auto row = [](const char *name, const QVariantMap &stored, const Reader &reader,
                      const QVariant &expected, const QString &warning = QString()) {
            QTest::newRow(name) << stored << reader << expected << warning;
        };

        // Chunked upload and network timing.
        row("chunkSize default", {}, READ(cfg.chunkSize()), qint64(104857600));
        row("chunkSize stored", {{"chunkSize", 2000000}}, READ(cfg.chunkSize()), qint64(2000000));
        // The default steps in for an absent key only. A value that is present but does not
        // convert to a number gives 0, not 104857600.
        row("chunkSize not a number", {{"chunkSize", "lots"}}, READ(cfg.chunkSize()), qint64(0));
        row("minChunkSize default", {}, READ(cfg.minChunkSize()), qint64(5000000));
        row("maxChunkSize default", {}, READ(cfg.maxChunkSize()), qint64(5000000000));
        // 6000000000 is above 4294967295, the largest unsigned 32-bit number, so a getter that
        // passed through a 32-bit type would return something else.
        row("maxChunkSize beyond 32 bits", {{"maxChunkSize", "6000000000"}},
            READ(cfg.maxChunkSize()), qint64(6000000000));
        row("targetChunkUploadDuration default", {}, READ(ms(cfg.targetChunkUploadDuration())),
            qint64(60000));
        row("timeout default", {}, READ(cfg.timeout()), 300);
        row("timeout stored", {{"timeout", 20}}, READ(cfg.timeout()), 20);

        // Intervals in the application's group, with their clamps.
        row("remotePollInterval default", {}, READ(ms(cfg.remotePollInterval())), qint64(30000));
        // Too small a value is dropped in favour of the default: 4999 gives 30000 and not the
        // limit of 5000.
        row("remotePollInterval below five seconds", {{"Tavrel/remotePollInterval", 4999}},
            READ(ms(cfg.remotePollInterval())), qint64(30000),
            "^Remote Interval is less than 5 seconds, reverting to 30000$");
        // The limit itself is allowed, so 5000 comes back unchanged and without a warning.
        row("remotePollInterval at five seconds", {{"Tavrel/remotePollInterval", 5000}},
            READ(ms(cfg.remotePollInterval())), qint64(5000));
        row("remotePollInterval at the top level is not read", {{"remotePollInterval", 60000}},
            READ(ms(cfg.remotePollInterval())), qint64(30000));
        // The connection name selects the group. With "other" the 90000 is returned, and the 60000
        // of the application's own group plays no part.
        row("remotePollInterval of another connection",
            {{"Tavrel/remotePollInterval", 60000}, {"other/remotePollInterval", 90000}},
            READ(ms(cfg.remotePollInterval(QStringLiteral("other")))), qint64(90000));
        row("forceSyncInterval default", {}, READ(ms(cfg.forceSyncInterval())), qint64(7200000));
        // The lower bound is not fixed but is the poll interval in effect. None is stored here, so
        // its default of 30000 applies and 10000 is raised to that.
        row("forceSyncInterval below the poll interval", {{"Tavrel/forceSyncInterval", 10000}},
            READ(ms(cfg.forceSyncInterval())), qint64(30000),
            "^Force sync interval is less than the remote poll interval, reverting to 30000$");
        row("fullLocalDiscoveryInterval default", {}, READ(ms(cfg.fullLocalDiscoveryInterval())),
            qint64(3600000));
        row("fullLocalDiscoveryInterval has no clamp", {{"Tavrel/fullLocalDiscoveryInterval", 10}},
            READ(ms(cfg.fullLocalDiscoveryInterval())), qint64(10));
        row("notificationRefreshInterval default", {}, READ(ms(cfg.notificationRefreshInterval())),
            qint64(60000));
        // Here the value is raised to the limit of 60000. The default is the same number, so the
        // warning text is what shows that the limit was at work.
        row("notificationRefreshInterval below a minute",
            {{"Tavrel/notificationRefreshInterval", 59999}},
            READ(ms(cfg.notificationRefreshInterval())), qint64(60000),
            "^Notification refresh interval smaller than one minute, setting to one minute$");
        row("updateCheckInterval default", {}, READ(ms(cfg.updateCheckInterval())),
            qint64(36000000));
        // Raised to the limit as well: 299999 gives 300000, far from the default of 36000000,
        // unlike the poll interval, which falls back to its default.
        row("updateCheckInterval below five minutes", {{"Tavrel/updateCheckInterval", 299999}},
            READ(ms(cfg.updateCheckInterval())), qint64(300000),
            "^Update check interval less than five minutes, resetting to 5 minutes$");

        // Deletions, big folders, external storage.
        row("deleteFilesThreshold default", {}, READ(cfg.deleteFilesThreshold()), 100);
        row("promptDeleteAllFiles default", {}, READ(cfg.promptDeleteFiles()), false);
        row("promptDeleteAllFiles stored", {{"promptDeleteAllFiles", true}},
            READ(cfg.promptDeleteFiles()), true);
        row("moveToTrash default", {}, READ(cfg.moveToTrash()), false);
        row("newBigFolderSizeLimit default", {}, READ(pair(cfg.newBigFolderSizeLimit())),
            pair(true, 500));
        // A negative number switches the limit off and is reported as 0, although the switch
        // itself is not stored.
        row("newBigFolderSizeLimit negative", {{"newBigFolderSizeLimit", -1}},
            READ(pair(cfg.newBigFolderSizeLimit())), pair(false, 0));
        // Zero is a real limit and leaves the switch on; only numbers below zero turn it off.
        row("newBigFolderSizeLimit zero", {{"newBigFolderSizeLimit", 0}},
            READ(pair(cfg.newBigFolderSizeLimit())), pair(true, 0));
        // The switch does not wipe the number: 500 is still returned next to false.
        row("newBigFolderSizeLimit switched off",
            {{"newBigFolderSizeLimit", 500}, {"useNewBigFolderSizeLimit", false}},
            READ(pair(cfg.newBigFolderSizeLimit())), pair(false, 500));
        row("notifyExistingFoldersOverLimit default", {},
            READ(cfg.notifyExistingFoldersOverLimit()), false);
        // Without a value of its own this setting takes that of notifyExistingFoldersOverLimit.
        // The next row shows that its own value wins once it is stored.
        row("stopSyncing follows notify", {{"notifyExistingFoldersOverLimit", true}},
            READ(cfg.stopSyncingExistingFoldersOverLimit()), true);
        row("stopSyncing stored",
            {{"notifyExistingFoldersOverLimit", true},
             {"stopSyncingExistingFoldersOverLimit", false}},
            READ(cfg.stopSyncingExistingFoldersOverLimit()), false);
        row("confirmExternalStorage default", {}, READ(cfg.confirmExternalStorage()), true);

        // Logging.
        row("logDebug default", {}, READ(cfg.logDebug()), false);
        // The configuration path already ends in a slash, so the expected text has two of them
        // before "logs". The comparison is one of text and not of paths.
        row("logDir default", {}, READ(cfg.logDir()),
            QString(configPath + QStringLiteral("/logs")));
        row("logDir stored", {{"logDir", "/var/log/tavrel"}}, READ(cfg.logDir()),
            QStringLiteral("/var/log/tavrel"));
        row("logExpire default", {}, READ(cfg.logExpire()), 24);
        row("logFlush default", {}, READ(cfg.logFlush()), false);
        row("logToTemporaryLogDir stored", {{"logToTemporaryLogDir", true}},
            READ(cfg.automaticLogDir()), true);

        // Bandwidth.
        row("useUploadLimit default", {}, READ(cfg.useUploadLimit()), 0);
        // The setting is a number and not a bool, and -1 has to come through with its sign.
        row("useUploadLimit automatic", {{"BWLimit/useUploadLimit", -1}},
            READ(cfg.useUploadLimit()), -1);
        row("useDownloadLimit default", {}, READ(cfg.useDownloadLimit()), 0);
        row("uploadLimit default", {}, READ(cfg.uploadLimit()), 10);
        row("downloadLimit default", {}, READ(cfg.downloadLimit()), 80);
        row("downloadLimit stored", {{"BWLimit/downloadLimit", 250}}, READ(cfg.downloadLimit()),
            250);

        // Proxy.
        row("Proxy/type default", {}, READ(cfg.proxyType()), 0);
        row("Proxy/type stored", {{"Proxy/type", 3}}, READ(cfg.proxyType()), 3);
        row("Proxy/host stored", {{"Proxy/host", "proxy.example"}}, READ(cfg.proxyHostName()),
            QStringLiteral("proxy.example"));
        row("Proxy/port default", {}, READ(cfg.proxyPort()), 0);
        row("Proxy/needsAuth default", {}, READ(cfg.proxyNeedsAuth()), false);
        row("Proxy/user stored", {{"Proxy/user", "alice"}}, READ(cfg.proxyUser()),
            QStringLiteral("alice"));

        // Updates, version and subscription.
        row("autoUpdateCheck default", {}, READ(cfg.autoUpdateCheck()), true);
        row("autoUpdateCheck in the group", {{"Tavrel/autoUpdateCheck", false}},
            READ(cfg.autoUpdateCheck()), false);
        // The top level is asked first and the group only when the top level is silent. The two
        // values differ here, so the result tells which one was used.
        row("autoUpdateCheck top level beats group",
            {{"Tavrel/autoUpdateCheck", false}, {"autoUpdateCheck", true}},
            READ(cfg.autoUpdateCheck()), true);
        row("skipUpdateCheck default", {}, READ(cfg.skipUpdateCheck()), false);
        row("skipUpdateCheck top level", {{"skipUpdateCheck", true}}, READ(cfg.skipUpdateCheck()),
            true);
        row("desktopEnterpriseChannel default", {}, READ(cfg.desktopEnterpriseChannel()),
            QStringLiteral("stable"));
        row("serverHasValidSubscription default", {}, READ(cfg.serverHasValidSubscription()),
            false);
        row("clientVersion default", {}, READ(cfg.clientVersionString()), QString());

        // User interface and start-up.
        row("monoIcons default", {}, READ(cfg.monoIcons()), false);
        row("optionalServerNotifications default", {}, READ(cfg.optionalServerNotifications()),
            true);
        row("showCallNotifications default", {}, READ(cfg.showCallNotifications()), true);
        row("showChatNotifications default", {}, READ(cfg.showChatNotifications()), true);
        // The general switch has the last word: the chat setting is stored as true, yet the result
        // is false while optionalServerNotifications is off.
        row("chat notifications follow optional ones",
            {{"optionalServerNotifications", false}, {"showChatNotifications", true}},
            READ(cfg.showChatNotifications()), false);
        row("call notifications follow optional ones",
            {{"optionalServerNotifications", false}, {"showCallNotifications", true}},
            READ(cfg.showCallNotifications()), false);
        row("call notifications switched off", {{"showCallNotifications", false}},
            READ(cfg.showCallNotifications()), false);
        row("showInExplorerNavigationPane default", {}, READ(cfg.showInExplorerNavigationPane()),
            true);
        row("launchOnSystemStartup default", {}, READ(cfg.launchOnSystemStartup()), true);
        row("crashReporter default", {}, READ(cfg.crashReporter()), true);
        row("forceLoginV2 default", {}, READ(cfg.forceLoginV2()), false);
        row("showConfigBackupWarning default", {}, READ(cfg.showConfigBackupWarning()), false);
        row("showExperimentalOptions stored", {{"showExperimentalOptions", true}},
            READ(cfg.showExperimentalOptions()), true);
        row("showMainDialogAsNormalWindow default", {}, READ(cfg.showMainDialogAsNormalWindow()),
            false);
        row("isVfsEnabled default", {}, READ(cfg.isVfsEnabled()), false);
        row("overrideServerUrl stored", {{"overrideServerUrl", "https://cloud.example"}},
            READ(cfg.overrideServerUrl()), QStringLiteral("https://cloud.example"));
        row("overrideLocalDir default", {}, READ(cfg.overrideLocalDir()), QString());

        // Client certificate: an older client's value in the application's group still counts.
        row("http_certificatePath in the group", {{"Tavrel/http_certificatePath", "/old.p12"}},
            READ(cfg.certificatePath()), QStringLiteral("/old.p12"));
        row("http_certificatePath at the top level", {{"http_certificatePath", "/top.p12"}},
            READ(cfg.certificatePath()), QStringLiteral("/top.p12"));
    }

    void testKeyTable()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(Reader, reader);
        QFETCH(QVariant, expected);
        QFETCH(QString, warning);

        setRawValues(stored);
        // Has to be announced before the getter runs, since messages are matched as they arrive.
        // An announced message that never comes fails the test, so the row checks the warning as
        // well as the value.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        const ConfigFile cfg;
        QCOMPARE(reader(cfg), expected);
    }

    // A row may name several keys, which lets it also state where nothing may be written. Each row
    // starts with no file at all, so whatever is found afterwards was put there by the setter.
    void testSetters_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QVariantMap>("expected"); // raw key → text; an empty text: absent
        QTest::addColumn<QString>("warning");

        auto row = [](const char *name, const Writer &writer, const QVariantMap &expected,
                      const QString &warning = QString()) {
            QTest::newRow(name) << writer << expected << warning;
        };

        row("deleteFilesThreshold", WRITE(cfg.setDeleteFilesThreshold(7)),
            {{"deleteFilesThreshold", "7"}});
        row("promptDeleteAllFiles", WRITE(cfg.setPromptDeleteFiles(true)),
            {{"promptDeleteAllFiles", "true"}});
        row("moveToTrash", WRITE(cfg.setMoveToTrash(true)), {{"moveToTrash", "true"}});
        row("newBigFolderSizeLimit pair", WRITE(cfg.setNewBigFolderSizeLimit(false, 42)),
            {{"newBigFolderSizeLimit", "42"}, {"useNewBigFolderSizeLimit", "false"}});
        row("notifyExistingFoldersOverLimit", WRITE(cfg.setNotifyExistingFoldersOverLimit(true)),
            {{"notifyExistingFoldersOverLimit", "true"}});
        row("stopSyncingExistingFoldersOverLimit",
            WRITE(cfg.setStopSyncingExistingFoldersOverLimit(true)),
            {{"stopSyncingExistingFoldersOverLimit", "true"}});
        row("confirmExternalStorage", WRITE(cfg.setConfirmExternalStorage(false)),
            {{"confirmExternalStorage", "false"}});

        // The second key guards against a write at the top level, where the getter would not look
        // for the interval. 5000 ms is the smallest value that is accepted.
        row("remotePollInterval into the group", WRITE(cfg.setRemotePollInterval(5000ms)),
            {{"Tavrel/remotePollInterval", "5000"}, {"remotePollInterval", ""}});
        row("remotePollInterval of another connection",
            WRITE(cfg.setRemotePollInterval(60s, QStringLiteral("other"))),
            {{"other/remotePollInterval", "60000"}});
        // The setter refuses what the getter would replace: the call gives a warning and the key
        // stays absent, so 4999 never reaches the file.
        row("remotePollInterval below five seconds refused",
            WRITE(cfg.setRemotePollInterval(4999ms)), {{"Tavrel/remotePollInterval", ""}},
            "^Remote Poll interval of 4999 is below five seconds\\.$");
        // The null connection name ends up in the application's own group, while the getter also
        // accepts a value at the top level, as the key table shows.
        row("autoUpdateCheck into the group", WRITE(cfg.setAutoUpdateCheck(false, QString())),
            {{"Tavrel/autoUpdateCheck", "false"}});
        row("skipUpdateCheck into the group", WRITE(cfg.setSkipUpdateCheck(true, QString())),
            {{"Tavrel/skipUpdateCheck", "true"}});

        row("logDebug", WRITE(cfg.setLogDebug(true)), {{"logDebug", "true"}});
        row("logDir", WRITE(cfg.setLogDir(QStringLiteral("/logs"))), {{"logDir", "/logs"}});
        row("logExpire", WRITE(cfg.setLogExpire(48)), {{"logExpire", "48"}});
        row("logFlush", WRITE(cfg.setLogFlush(true)), {{"logFlush", "true"}});
        row("logToTemporaryLogDir", WRITE(cfg.setAutomaticLogDir(true)),
            {{"logToTemporaryLogDir", "true"}});

        row("useUploadLimit", WRITE(cfg.setUseUploadLimit(-1)), {{"BWLimit/useUploadLimit", "-1"}});
        row("useDownloadLimit", WRITE(cfg.setUseDownloadLimit(1)),
            {{"BWLimit/useDownloadLimit", "1"}});
        row("uploadLimit", WRITE(cfg.setUploadLimit(12)), {{"BWLimit/uploadLimit", "12"}});
        row("downloadLimit", WRITE(cfg.setDownloadLimit(34)), {{"BWLimit/downloadLimit", "34"}});

        // The other arguments are dropped and not written as empty values, so none of the three
        // keys comes into being.
        row("no proxy stores the type alone",
            WRITE(cfg.setProxyType(2, QStringLiteral("proxy.example"), 8080, true,
                                   QStringLiteral("alice"), QString())),
            {{"Proxy/type", "2"}, {"Proxy/host", ""}, {"Proxy/port", ""}, {"Proxy/user", ""}});

        row("updateChannel stable", WRITE(cfg.setUpdateChannel(QStringLiteral("stable"))),
            {{"updateChannel", "stable"}});
        // A refused channel leaves the file without the key. The pattern leaves room around
        // "stable" because the message prints a list there.
        row("updateChannel beta refused by a branded client",
            WRITE(cfg.setUpdateChannel(QStringLiteral("beta"))), {{"updateChannel", ""}},
            "^Received invalid update channel: \"beta\" can only accept .*\"stable\".* \\. "
            "Ignoring\\.$");
        row("desktopEnterpriseChannel",
            WRITE(cfg.setDesktopEnterpriseChannel(QStringLiteral("enterprise"))),
            {{"desktopEnterpriseChannel", "enterprise"}});
        row("serverHasValidSubscription", WRITE(cfg.setServerHasValidSubscription(true)),
            {{"serverHasValidSubscription", "true"}});
        row("clientVersion", WRITE(cfg.setClientVersionString(QStringLiteral("3.0.0stable"))),
            {{"clientVersion", "3.0.0stable"}});

        row("monoIcons", WRITE(cfg.setMonoIcons(true)), {{"monoIcons", "true"}});
        row("optionalServerNotifications", WRITE(cfg.setOptionalServerNotifications(false)),
            {{"optionalServerNotifications", "false"}});
        row("showCallNotifications", WRITE(cfg.setShowCallNotifications(false)),
            {{"showCallNotifications", "false"}});
        row("showChatNotifications", WRITE(cfg.setShowChatNotifications(false)),
            {{"showChatNotifications", "false"}});
        row("showInExplorerNavigationPane", WRITE(cfg.setShowInExplorerNavigationPane(false)),
            {{"showInExplorerNavigationPane", "false"}});
        row("launchOnSystemStartup", WRITE(cfg.setLaunchOnSystemStartup(false)),
            {{"launchOnSystemStartup", "false"}});
        row("crashReporter", WRITE(cfg.setCrashReporter(false)), {{"crashReporter", "false"}});
        row("forceLoginV2", WRITE(cfg.setForceLoginV2(true)), {{"forceLoginV2", "true"}});
        row("isVfsEnabled", WRITE(cfg.setVfsEnabled(true)), {{"isVfsEnabled", "true"}});
        row("overrideServerUrl",
            WRITE(cfg.setOverrideServerUrl(QStringLiteral("https://c.example"))),
            {{"overrideServerUrl", "https://c.example"}});
        row("overrideLocalDir", WRITE(cfg.setOverrideLocalDir(QStringLiteral("/home/a/Tavrel"))),
            {{"overrideLocalDir", "/home/a/Tavrel"}});
        row("http_certificatePath", WRITE(cfg.setCertificatePath(QStringLiteral("/c.p12"))),
            {{"http_certificatePath", "/c.p12"}});
    }

    void testSetters()
    {
        QFETCH(Writer, writer);
        QFETCH(QVariantMap, expected);
        QFETCH(QString, warning);

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // The object is still alive when the keys are read back, so a setter that kept its value
        // until the destructor would fail.
        ConfigFile cfg;
        writer(cfg);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString want = it.value().toString();
            const QVariant have = rawValue(it.key());
            // An empty text in the table stands for an absent key. A row can therefore not ask for
            // a key that is stored with an empty value.
            if (want.isEmpty())
                QVERIFY2(!have.isValid(), qPrintable(it.key()));
            else
                QCOMPARE(have.toString(), want);
        }
    }

    // The getter still honours the value an older client left in the application's group. The
    // setter therefore has to remove that value while writing the new one, or two paths would
    // compete.
    void testCertificatePathMeetsItsSetter()
    {
        setRawValues({{"Tavrel/http_certificatePath", "/old.p12"}});
        ConfigFile cfg;
        cfg.setCertificatePath(QStringLiteral("/new.p12"));
        QCOMPARE(cfg.certificatePath(), QStringLiteral("/new.p12"));
        QVERIFY(!rawValue(QStringLiteral("Tavrel/http_certificatePath")).isValid());
    }

    // Taken together the rows fix an order: user policy, machine policy, the file, the machine
    // default, the built-in default. A setting does not have to take part in every step;
    // chunkSize, for one, ignores the registry altogether.
    void testRegistryAndPolicies_data()
    {
        QTest::addColumn<RegistryEntries>("registry");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QVariant>("expected");

        using E = RegistryEntry;
        auto row = [](const char *name, const RegistryEntries &registry, const QVariantMap &stored,
                      const Reader &reader, const QVariant &expected) {
            QTest::newRow(name) << registry << stored << reader << expected;
        };

        row("machine default when the file is silent", {{E::MachineDefault, "moveToTrash", 1}}, {},
            READ(cfg.moveToTrash()), true);
        // The value is present in the file and is false. A lookup that took false for "not set"
        // would go on to the registry and return true.
        row("file beats machine default", {{E::MachineDefault, "moveToTrash", 1}},
            {{"moveToTrash", false}}, READ(cfg.moveToTrash()), false);
        row("machine default below a sub-key", {{E::MachineDefault, "BWLimit/uploadLimit", 55}}, {},
            READ(cfg.uploadLimit()), 55);
        row("machine default as text",
            {{E::MachineDefault, "Proxy/host", QStringLiteral("p.example")}}, {},
            READ(cfg.proxyHostName()), QStringLiteral("p.example"));
        row("machine default in the group", {{E::MachineDefault, "Tavrel/autoUpdateCheck", 0}}, {},
            READ(cfg.autoUpdateCheck()), false);
        row("file-only key ignores the registry", {{E::MachineDefault, "chunkSize", 1}}, {},
            READ(cfg.chunkSize()), qint64(104857600));
        // 9000 is above the limit of five seconds, so the 30000 cannot come from the clamp; the
        // registry value was not read. The group alone does not decide this, since autoUpdateCheck
        // in the same group does have a machine default.
        row("group key ignores the registry",
            {{E::MachineDefault, "Tavrel/remotePollInterval", 9000}}, {},
            READ(ms(cfg.remotePollInterval())), qint64(30000));
        // The same name does work under the policy path, as a later row shows. Being known as a
        // policy does not make a key a machine default.
        row("policy keys are not machine defaults", {{E::MachineDefault, "crashReporter", 0}}, {},
            READ(cfg.crashReporter()), true);

        row("machine policy beats file", {{E::MachinePolicy, "confirmExternalStorage", 0}},
            {{"confirmExternalStorage", true}}, READ(cfg.confirmExternalStorage()), false);
        // The file and the machine policy both say false, so true can only have come from the user
        // policy.
        row("user policy beats machine policy",
            {{E::MachinePolicy, "confirmExternalStorage", 0},
             {E::UserPolicy, "confirmExternalStorage", 1}},
            {{"confirmExternalStorage", false}}, READ(cfg.confirmExternalStorage()), true);
        row("policy beats machine default",
            {{E::MachineDefault, "moveToTrash", 1},
             {E::MachinePolicy, "notifyExistingFoldersOverLimit", 1}},
            {}, READ(cfg.notifyExistingFoldersOverLimit()), true);
        row("crash reporter policy", {{E::UserPolicy, "crashReporter", 0}},
            {{"crashReporter", true}}, READ(cfg.crashReporter()), false);
        // The policy replaces only the number, 900 by 20. Nothing is set for the switch, which
        // keeps its default of true.
        row("big folder limit policy", {{E::MachinePolicy, "newBigFolderSizeLimit", 20}},
            {{"newBigFolderSizeLimit", 900}}, READ(pair(cfg.newBigFolderSizeLimit())),
            pair(true, 20));
        // The other half of the pair: the policy turns the switch off and the number stays at its
        // default of 500.
        row("big folder switch policy", {{E::UserPolicy, "useNewBigFolderSizeLimit", 0}}, {},
            READ(pair(cfg.newBigFolderSizeLimit())), pair(false, 500));
        // The fallback from one setting to the other looks at the value in effect, so a policy on
        // the first setting reaches the second.
        row("stop syncing follows the notify policy",
            {{E::MachinePolicy, "notifyExistingFoldersOverLimit", 1}}, {},
            READ(cfg.stopSyncingExistingFoldersOverLimit()), true);
        row("update check policy beats the top level", {{E::MachinePolicy, "autoUpdateCheck", 0}},
            {{"autoUpdateCheck", true}}, READ(cfg.autoUpdateCheck()), false);
        row("skip update policy", {{E::UserPolicy, "skipUpdateCheck", 1}}, {},
            READ(cfg.skipUpdateCheck()), true);
    }

    void testRegistryAndPolicies()
    {
        QFETCH(RegistryEntries, registry);
        QFETCH(QVariantMap, stored);
        QFETCH(Reader, reader);
        QFETCH(QVariant, expected);

        // Registry and file are both filled before the ConfigFile is created, so the result does
        // not depend on when it reads them.
        for (const RegistryEntry &entry : std::as_const(registry))
            writeRegistry(entry);
        setRawValues(stored);
        QCOMPARE(reader(ConfigFile()), expected);
    }

    // The folder belongs to the class and not to an object: cfg is created once, before any
    // change, and still has to report each new folder.
    void testSetConfDir()
    {
        const ConfigFile cfg;
        const QString original = cfg.configPath();
        QTemporaryDir other;
        // The result is dropped on purpose. The call makes sure that the settings have been given
        // their file while the original folder is still in place, which the comparison further
        // down relies on, even when this test runs alone.
        ConfigFile::settingsWithGroup(QStringLiteral("Accounts"));

        // An empty path and the path of a plain file are both refused, and a refusal must leave
        // the folder in use as it was.
        QVERIFY(!ConfigFile::setConfDir(QString()));
        QVERIFY(TestUtils::writeFile(other.filePath(QStringLiteral("plain-file")), "x"));
        QVERIFY(!ConfigFile::setConfDir(other.filePath(QStringLiteral("plain-file"))));
        QCOMPARE(cfg.configPath(), original);

        // None of the three levels exists yet, so setConfDir has to create the whole chain and not
        // just the last folder.
        const QString missing = other.filePath(QStringLiteral("a/b/config"));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^Using custom config dir ")));
        QVERIFY(ConfigFile::setConfDir(missing));
        QVERIFY(QFileInfo(missing).isDir());
        QCOMPARE(cfg.configPath(), missing + QLatin1Char('/'));

        // The settings objects keep the file they were first given.
        const auto settings = ConfigFile::settingsWithGroup(QStringLiteral("Accounts"));
        QCOMPARE(settings->fileName(), _configFile);

        // The folder is shared by all tests that follow, and the temporary one vanishes at the end
        // of this method, so the original goes back in.
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        QCOMPARE(cfg.configPath(), original);
    }

    void testSettingsWithGroup()
    {
        // Declared outside the inner block, so the parent outlives the settings handle that refers
        // to it.
        QObject parent;
        {
            const auto settings
                = ConfigFile::settingsWithGroup(QStringLiteral("Accounts"), &parent);
            QCOMPARE(settings->fileName(), _configFile);
            QCOMPARE(settings->group(), QStringLiteral("Accounts"));
            QCOMPARE(settings->parent(), &parent);
            QCOMPARE(settings->format(), QSettings::IniFormat);
            // The key is relative to the group: "0/url" inside "Accounts" is found as
            // "Accounts/0/url" in the raw file. The block ends before that read, and with it the
            // life of the handle.
            settings->setValue(QStringLiteral("0/url"), QStringLiteral("https://cloud.example"));
        }
        QCOMPARE(rawValue(QStringLiteral("Accounts/0/url")).toString(),
                 QStringLiteral("https://cloud.example"));
    }

    // The backup stands beside the original and its name is the full path plus ".backup_", eight
    // digits, an underscore, six digits and, when a client version is stored, another underscore
    // and that version, such as "_3.0.0stable". The path is escaped because it may contain
    // characters with a meaning in a pattern.
    void testBackup()
    {
        ConfigFile cfg;
        cfg.setClientVersionString(QStringLiteral("3.0.0stable"));
        const QString withVersion = cfg.backup(QStringLiteral("Tavrel.cfg"));
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\.backup_\\d{8}_\\d{6}_3\\.0\\.0stable$")
                                        .arg(QRegularExpression::escape(_configFile)))
                     .match(withVersion)
                     .hasMatch(),
                 qPrintable(withVersion));
        QCOMPARE(TestUtils::readFile(withVersion), rawFile());

        // With the version cleared the suffix falls away altogether, without a trailing
        // underscore. That also keeps the two names apart when both backups are made within the
        // same second.
        cfg.setClientVersionString(QString());
        const QString withoutVersion = cfg.backup(QStringLiteral("Tavrel.cfg"));
        QVERIFY2(QRegularExpression(QStringLiteral("\\.backup_\\d{8}_\\d{6}$"))
                     .match(withoutVersion)
                     .hasMatch(),
                 qPrintable(withoutVersion));
        QVERIFY(QFile::exists(withoutVersion));

        // A missing source gives a warning, yet the name of the intended backup is still returned.
        // A returned name is therefore no proof that the file exists.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Failed to create a backup of the config file ")));
        const QString missing = cfg.backup(QStringLiteral("missing.cfg"));
        QVERIFY(missing.startsWith(cfg.configPath() + QStringLiteral("missing.cfg.backup_")));
        QVERIFY(!QFile::exists(missing));

        // The init method removes only the configuration file, so the copies are cleared away
        // here.
        QFile::remove(withVersion);
        QFile::remove(withoutVersion);
    }

    // Every row is set up in the user folder and in the legacy folder, and both are expected to
    // choose the same name.
    void testExcludeFile_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QString>("expected");

        // With no list present the current name is returned all the same, so the caller may get a
        // path at which there is no file.
        QTest::newRow("neither list") << QStringList() << QStringList() << "sync-exclude.lst";
        QTest::newRow("only the old name")
            << QStringList{"exclude.lst"} << QStringList() << "exclude.lst";
        QTest::newRow("both names") << QStringList{"exclude.lst", "sync-exclude.lst"}
                                    << QStringList() << "sync-exclude.lst";
        // A list that cannot be read counts as absent, and the older name gets its turn.
        QTest::newRow("new name unreadable") << QStringList{"exclude.lst", "sync-exclude.lst"}
                                             << QStringList{"sync-exclude.lst"} << "exclude.lst";
    }

    void testExcludeFile()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, unreadable);
        QFETCH(QString, expected);
        // Permission bits do not stop root from reading, so the unreadable file could not be
        // staged.
        if (!unreadable.isEmpty() && TestUtils::runningAsRoot())
            QSKIP("root reads every file");

        QTemporaryDir legacy;
        const ConfigFile cfg;
        // The configuration path ends in a slash already and the temporary one does not, hence the
        // added character for the second folder only.
        for (const QString &dir : {cfg.configPath(), QString(legacy.path() + QLatin1Char('/'))}) {
            for (const QString &name : present)
                QVERIFY(TestUtils::writeFile(dir + name, "*.tmp\n"));
            for (const QString &name : unreadable)
                QVERIFY(QFile::setPermissions(dir + name, QFileDevice::WriteOwner));
        }
        ConfigFile::setDiscoveredLegacyConfigPath(legacy.path());

        QCOMPARE(cfg.excludeFile(ConfigFile::UserScope), cfg.configPath() + expected);
        QCOMPARE(cfg.excludeFile(ConfigFile::LegacyScope),
                 legacy.path() + QLatin1Char('/') + expected);

        // Without a legacy folder the name is resolved against the current directory, and it is
        // the newer name in every row. The shared path is also cleared here for the tests that
        // follow.
        ConfigFile::setDiscoveredLegacyConfigPath(QString());
        QCOMPARE(cfg.excludeFile(ConfigFile::LegacyScope),
                 QDir::current().absoluteFilePath(QStringLiteral("sync-exclude.lst")));
        // The user folder outlives this test, and a list left in it would change the next row. The
        // legacy copies go with their temporary folder.
        for (const QString &name : present)
            QFile::remove(cfg.configPath() + name);
    }

    // Needs an exclude list in the folder of the test program. The last check looks into its
    // content, so the right path alone is not enough.
    void testSystemExcludeFileShipsBesideTheProgram()
    {
        const QString system = ConfigFile().excludeFile(ConfigFile::SystemScope);
        QCOMPARE(system, ConfigFile::excludeFileFromSystem());
        QCOMPARE(system,
                 QCoreApplication::applicationDirPath() + QStringLiteral("/sync-exclude.lst"));
        QVERIFY(TestUtils::readFile(system).contains("]Thumbs.db"));
    }

    // The rows walk down the order of preference: a user list is kept, otherwise the legacy list
    // is copied into its place, otherwise the system list. When the copy cannot be made, the
    // system list is used from where it is. The word "system" in the last column stands for its
    // content.
    void testSetupDefaultExcludeFilePaths_data()
    {
        QTest::addColumn<QByteArray>("userList"); // empty: none
        QTest::addColumn<QByteArray>("legacyList");
        QTest::addColumn<bool>("configDirWritable");
        QTest::addColumn<QString>("addedLog");
        QTest::addColumn<QString>("excludedName");
        QTest::addColumn<QByteArray>("userListAfter"); // empty: still none; "system": a copy of it

        QTest::newRow("system list copied")
            << QByteArray() << QByteArray() << true << "^Adding user defined ignore list to tarvo:"
            << "Thumbs.db" << QByteArray("system");
        QTest::newRow("legacy list copied") << QByteArray() << QByteArray("*.legacy\n") << true
                                            << "^Adding user defined ignore list to tarvo:"
                                            << "old.legacy" << QByteArray("*.legacy\n");
        QTest::newRow("user list kept") << QByteArray("*.mine\n") << QByteArray("*.legacy\n")
                                        << true << "^Adding user defined ignore list to tarvo:"
                                        << "x.mine" << QByteArray("*.mine\n");
        QTest::newRow("copy fails: system list used")
            << QByteArray() << QByteArray() << false << "^Adding system ignore list to tarvo:"
            << "Thumbs.db" << QByteArray();
    }

    void testSetupDefaultExcludeFilePaths()
    {
        QFETCH(QByteArray, userList);
        QFETCH(QByteArray, legacyList);
        QFETCH(bool, configDirWritable);
        QFETCH(QString, addedLog);
        QFETCH(QString, excludedName);
        QFETCH(QByteArray, userListAfter);
        if (!configDirWritable && TestUtils::runningAsRoot())
            QSKIP("root writes into every folder");

        const ConfigFile cfg;
        const QString userPath = cfg.configPath() + QStringLiteral("sync-exclude.lst");
        // Such a list may be left from an earlier test, since init does not remove it, and it
        // would be taken for the user's own.
        QFile::remove(userPath);
        if (!userList.isEmpty())
            QVERIFY(TestUtils::writeFile(userPath, userList));
        QTemporaryDir legacy;
        if (!legacyList.isEmpty())
            QVERIFY(TestUtils::writeFile(legacy.filePath(QStringLiteral("sync-exclude.lst")),
                                         legacyList));
        ConfigFile::setDiscoveredLegacyConfigPath(legacy.path());
        // A failed QVERIFY returns from the method at once, so the clean-up hangs on a guard that
        // runs on every way out. The permissions have to come back first: without write access to
        // the folder the user list could not be removed.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(cfg.configPath(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
            ConfigFile::setDiscoveredLegacyConfigPath(QString());
            QFile::remove(userPath);
        });
        // Taken away only after the files are in place and the guard exists. Reading and entering
        // the folder stay possible, so what fails is the creation of the copy and nothing else.
        if (!configDirWritable)
            QVERIFY(QFile::setPermissions(cfg.configPath(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QTemporaryDir syncRoot;
        const QString root = syncRoot.path() + QLatin1Char('/');
        ExcludedFiles excluded(root);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(addedLog));
        ConfigFile::setupDefaultExcludeFilePaths(excluded);
        // The lists are read here, after the set-up has named them to the object; the two checks
        // below judge the patterns and not just the paths.
        QVERIFY(excluded.reloadExcludeFiles());
        QVERIFY(excluded.isExcluded(root + excludedName, root, false));
        // The counterpart to the check above: a matcher that excluded everything would pass that
        // one and fail here.
        QVERIFY(!excluded.isExcluded(root + QStringLiteral("plain.txt"), root, false));

        if (userListAfter.isEmpty())
            QVERIFY(!QFile::exists(userPath));
        else if (userListAfter == "system")
            QCOMPARE(TestUtils::readFile(userPath),
                     TestUtils::readFile(ConfigFile::excludeFileFromSystem()));
        else
            QCOMPARE(TestUtils::readFile(userPath), userListAfter);
    }

    // The object name of the widget selects the group in the file, so a second widget with the
    // same name gets the geometry of the first.
    void testGeometry()
    {
        ConfigFile cfg;
        QWidget saved;
        saved.setObjectName(QStringLiteral("settingsDialog"));
        saved.setGeometry(40, 50, 321, 234);
        cfg.saveGeometry(&saved);
        const QByteArray bytes = rawValue(QStringLiteral("settingsDialog/geometry")).toByteArray();
        QCOMPARE(bytes, saved.saveGeometry());

        QWidget restored;
        restored.setObjectName(QStringLiteral("settingsDialog"));
        cfg.restoreGeometry(&restored);
        // Only the size is compared, as Qt may move a restored window to keep it on a screen.
        QCOMPARE(restored.size(), QSize(321, 234));

        // Without a value in the file the machine default applies.
        QFile::remove(_configFile);
        writeRegistry(
            {RegistryEntry::MachineDefault, QStringLiteral("settingsDialog/geometry"), bytes});
        QWidget fromRegistry;
        fromRegistry.setObjectName(QStringLiteral("settingsDialog"));
        cfg.restoreGeometry(&fromRegistry);
        QCOMPARE(fromRegistry.size(), QSize(321, 234));

        // A widget without a name is still saved, at the top level.
        QWidget anonymous;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral(
                                 "^ASSERT: \".*objectName.*\" in file .*, line \\d+$")));
        // The failed check is written to the log and does not end the call. With no name to serve
        // as a group the value goes to the plain key "geometry".
        cfg.saveGeometry(&anonymous);
        QCOMPARE(rawValue(QStringLiteral("geometry")).toByteArray(), anonymous.saveGeometry());
    }

    void testGeometryHeader()
    {
        ConfigFile cfg;
        QTableWidget savedTable(2, 3);
        QHeaderView *savedHeader = savedTable.horizontalHeader();
        savedHeader->setObjectName(QStringLiteral("folderHeader"));
        savedHeader->resizeSection(1, 123);
        cfg.saveGeometryHeader(savedHeader);
        QCOMPARE(rawValue(QStringLiteral("folderHeader/geometry")).toByteArray(),
                 savedHeader->saveState());

        // A second table with the same number of columns, so the width of 123 can only have come
        // from the stored state.
        QTableWidget restoredTable(2, 3);
        QHeaderView *restoredHeader = restoredTable.horizontalHeader();
        restoredHeader->setObjectName(QStringLiteral("folderHeader"));
        cfg.restoreGeometryHeader(restoredHeader);
        QCOMPARE(restoredHeader->sectionSize(1), 123);

        // A null header has to be accepted by both methods. The check is simply that the calls
        // return.
        cfg.saveGeometryHeader(nullptr);
        cfg.restoreGeometryHeader(nullptr);

        QTableWidget unnamed(1, 1);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ASSERT: ")));
        // As with a widget, a header without a name is reported and then saved under the plain key
        // "geometry".
        cfg.saveGeometryHeader(unnamed.horizontalHeader());
        QVERIFY(rawValue(QStringLiteral("geometry")).isValid());
    }

    // One object is used throughout, so the getters have to take in each change of subscription
    // and channel without being created anew.
    void testUpdateChannels()
    {
        ConfigFile cfg;
        QCOMPARE(cfg.validUpdateChannels(), QStringList{QStringLiteral("stable")});
        // A subscription does not open the enterprise channel to a branded client.
        cfg.setServerHasValidSubscription(true);
        cfg.setDesktopEnterpriseChannel(QStringLiteral("enterprise"));
        QCOMPARE(cfg.validUpdateChannels(), QStringList{QStringLiteral("stable")});
        QTest::ignoreMessage(
            QtInfoMsg,
            QRegularExpression(QStringLiteral("^Default update channel is \"stable\"$")));
        QCOMPARE(cfg.defaultUpdateChannel(), QStringLiteral("stable"));
        // With no channel stored, currentUpdateChannel falls back to the default and logs the same
        // message again, so it has to be announced a second time.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^Default update channel is")));
        QCOMPARE(cfg.currentUpdateChannel(), QStringLiteral("stable"));
        // Written past the setter, which accepts only valid channels. The getter hands back what
        // is stored without holding it against that list.
        setRawValues({{"updateChannel", "daily"}});
        QCOMPARE(cfg.currentUpdateChannel(), QStringLiteral("daily"));
    }

    // The valid range runs from 0 to 99, and the rows stand on its edges and beyond them. An
    // invalid QVariant means that nothing is stored.
    void testUpdateSegment_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("kept");

        QTest::newRow("0 kept") << QVariant(0) << true;
        QTest::newRow("99 kept") << QVariant(99) << true;
        QTest::newRow("100 replaced") << QVariant(100) << false;
        QTest::newRow("-5 replaced") << QVariant(-5) << false;
        QTest::newRow("absent") << QVariant() << false;
    }

    void testUpdateSegment()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, kept);
        if (stored.isValid())
            setRawValues({{"updateSegment", stored}});

        const ConfigFile cfg;
        const int segment = cfg.updateSegment();
        if (kept)
            QCOMPARE(segment, stored.toInt());
        // These checks hold for kept and for replaced values alike. The getter writes a newly
        // drawn segment to the file, even on a const object, so the second call returns the same
        // number and does not draw again.
        QVERIFY(segment >= 0 && segment <= 99);
        QCOMPARE(rawValue(QStringLiteral("updateSegment")).toInt(), segment);
        QCOMPARE(cfg.updateSegment(), segment);
    }

    // The last segment of the range is drawn too (one in a hundred installations).
    void testUpdateSegmentReachesTheLastSegment()
    {
        const ConfigFile cfg;
        bool seen = false;
        for (int i = 0; i < 3000 && !seen; ++i) {
            // The stored -1 is out of range and forces a new draw; otherwise every pass would
            // return the first segment again. If each of the hundred values is equally likely,
            // 3000 passes miss 99 with a chance of 0.99 to the power of 3000, roughly one in ten
            // trillion.
            setRawValues({{"updateSegment", -1}});
            const int segment = cfg.updateSegment();
            QVERIFY(segment >= 0 && segment <= 99);
            seen = segment == 99;
        }
        QVERIFY(seen);
    }

    // Follows one password through its life: taken over from the file, read from the store,
    // replaced, kept while no proxy is in use, and removed. The steps build on each other, so
    // their order matters, and the last one leaves the store without the entry.
    void testProxyPassword()
    {
        if (!storeReachable())
            QSKIP("needs a Secret Service on a session bus; run the tests through ./test.sh");
        // The letter outside ASCII shows whether the text survives the way through UTF-8 and
        // Base64, the form in which the old file holds it.
        const QString legacy = QStringLiteral("legacy pässword");
        const QByteArray legacyBase64 = legacy.toUtf8().toBase64();
        ConfigFile cfg;

        {
            setRawValues({{"Proxy/pass", legacyBase64}});
            MessageLog log;
            QTest::ignoreMessage(QtInfoMsg, "Migrated proxy password to keychain");
            QCOMPARE(cfg.proxyPassword(), legacy);
            QVERIFY(!rawValue(QStringLiteral("Proxy/pass")).isValid());
            QByteArray stored;
            // Asks the keychain directly, since a getter that had merely kept the password in
            // memory would give the right answer too.
            QCOMPARE(rawStoreRead(QStringLiteral("Tavrel_proxy-password"), &stored),
                     QKeychain::NoError);
            QCOMPARE(stored, legacy.toUtf8());
            // The encoded form is searched for as well, because Base64 hides nothing from a reader
            // of the log.
            QVERIFY(!log.contains(legacy) && !log.contains(QString::fromLatin1(legacyBase64)));
        }
        // The next read finds it in the store.
        QCOMPARE(cfg.proxyPassword(), legacy);

        const QString secret = QStringLiteral("new secret");
        cfg.setProxyType(3, QStringLiteral("proxy.example"), 3128, true, QStringLiteral("alice"),
                         secret);
        QCOMPARE(cfg.proxyType(), 3);
        QCOMPARE(cfg.proxyHostName(), QStringLiteral("proxy.example"));
        QCOMPARE(cfg.proxyPort(), 3128);
        QVERIFY(cfg.proxyNeedsAuth());
        QCOMPARE(cfg.proxyUser(), QStringLiteral("alice"));
        // The whole file is searched and not a single key, so the password must not turn up under
        // any name, plain or encoded.
        QVERIFY(!rawFile().contains(secret.toUtf8()));
        QVERIFY(!rawFile().contains(secret.toUtf8().toBase64()));
        QCOMPARE(cfg.proxyPassword(), secret);

        // No proxy: only the type changes, the rest waits for the next proxy.
        cfg.setProxyType(2);
        QCOMPARE(cfg.proxyType(), 2);
        QCOMPARE(cfg.proxyHostName(), QStringLiteral("proxy.example"));
        QCOMPARE(cfg.proxyPassword(), secret);

        // An empty password removes the stored one.
        cfg.setProxyType(1, QStringLiteral("socks.example"), 1080, false, QString(), QString());
        QCOMPARE(rawStoreRead(QStringLiteral("Tavrel_proxy-password")), QKeychain::EntryNotFound);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to read ")));
        QCOMPARE(cfg.proxyPassword(), QString());
    }

    // The older client's value may stand in the application's group or at the top level, here as
    // plain text. With both present the one in the group wins, and reading it removes both from
    // the file.
    void testCertificatePassword()
    {
        if (!storeReachable())
            QSKIP("needs a Secret Service on a session bus; run the tests through ./test.sh");
        ConfigFile cfg;
        const QString legacy = QStringLiteral("cert secret");
        setRawValues(
            {{"Tavrel/http_certificatePasswd", legacy}, {"http_certificatePasswd", "older"}});
        {
            MessageLog log;
            QCOMPARE(cfg.certificatePasswd(), legacy);
            QVERIFY(!log.contains(legacy));
        }
        QVERIFY(!rawValue(QStringLiteral("Tavrel/http_certificatePasswd")).isValid());
        QVERIFY(!rawValue(QStringLiteral("http_certificatePasswd")).isValid());
        QCOMPARE(cfg.certificatePasswd(), legacy);

        // The setter has to clear the old copy in the file too. Left there, it could be taken for
        // a password that still waits to be moved.
        setRawValues({{"http_certificatePasswd", "stale"}});
        cfg.setCertificatePasswd(QStringLiteral("replaced"));
        QVERIFY(!rawValue(QStringLiteral("http_certificatePasswd")).isValid());
        QCOMPARE(cfg.certificatePasswd(), QStringLiteral("replaced"));

        cfg.setCertificatePasswd(QString());
        // The entry is gone from the store, so the read is reported with a warning and gives an
        // empty password.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to read ")));
        QCOMPARE(cfg.certificatePasswd(), QString());
        // Deleting what is already gone still counts as done.
        setRawValues({{"http_certificatePasswd", "stale"}});
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Unable to delete ")));
        cfg.setCertificatePasswd(QString());
        QVERIFY(!rawValue(QStringLiteral("http_certificatePasswd")).isValid());
    }

    // Runs in its own ctest entry whose session bus does not exist: the older client's
    // passwords stay where they are, and no log line shows them.
    void testSecretsWhenTheStoreIsUnreachable()
    {
        if (!qEnvironmentVariableIsSet("TAVREL_TEST_STORE_UNREACHABLE"))
            QSKIP("runs in its own test entry, with the credential store out of reach");
        ConfigFile cfg;
        const QString legacy = QStringLiteral("legacy proxy secret");
        const QByteArray legacyBase64 = legacy.toUtf8().toBase64();
        const QString certificate = QStringLiteral("legacy certificate secret");
        setRawValues({{"Proxy/pass", legacyBase64}, {"http_certificatePasswd", certificate}});

        // Created ahead of the first call that handles a password, so it sees every message up to
        // the end of the test.
        MessageLog log;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^The proxy password stays in the configuration file")));
        // The getter returns the decoded password although it could not be moved, and the file
        // keeps the encoded one. Removing it at this point would lose the only copy.
        QCOMPARE(cfg.proxyPassword(), legacy);
        QCOMPARE(rawValue(QStringLiteral("Proxy/pass")).toByteArray(), legacyBase64);

        QCOMPARE(cfg.certificatePasswd(), certificate);
        QCOMPARE(rawValue(QStringLiteral("http_certificatePasswd")).toString(), certificate);

        // A new password is not stored at all rather than stored in the clear.
        const QString fresh = QStringLiteral("fresh proxy secret");
        cfg.setProxyType(3, QStringLiteral("proxy.example"), 3128, true, QStringLiteral("alice"),
                         fresh);
        QVERIFY(!rawFile().contains(fresh.toUtf8()));
        QVERIFY(!rawFile().contains(fresh.toUtf8().toBase64()));

        // Both spellings of the proxy password are looked for, next to the certificate password
        // and the new one that could not be stored.
        for (const QString &secret :
             {legacy, QString::fromLatin1(legacyBase64), certificate, fresh})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // Runs in entries of its own: the configuration folder is settled by the first call.
    void testConfigPathMigration_data()
    {
        QTest::addColumn<bool>("oldExists");
        QTest::addColumn<bool>("newExists");

        QTest::newRow("neither") << false << false;
        QTest::newRow("onlyOld") << true << false;
        QTest::newRow("both") << true << true;
    }

    void testConfigPathMigration()
    {
        if (!migrationRun())
            QSKIP("runs in its own test entries, before anything settles the configuration folder");
        QFETCH(bool, oldExists);
        QFETCH(bool, newExists);

        QTemporaryDir home;
        // The environment is changed before the first ConfigFile of this run, since the folder is
        // worked out once and then kept. Both locations lie under a temporary home, so the real
        // one is not involved.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        const QString oldDir = home.filePath(QStringLiteral("config/Tavrel"));
        const QString newDir = home.filePath(QStringLiteral("data/Tavrel"));

        // Besides the configuration file the tree holds files in sub-folders, one of them two
        // levels down, so a copy that stopped at the top level would be noticed.
        const QMap<QString, QByteArray> tree = {
            {QStringLiteral("Tavrel.cfg"), "[General]\nclientVersion=2.9.0\n"},
            {QStringLiteral("sync-exclude.lst"), "*.bak\n"},
            {QStringLiteral("cookies/cookies0.db"), "cookies"},
            {QStringLiteral("logs/deep/older.log"), "log"},
        };
        if (oldExists) {
            for (auto it = tree.cbegin(); it != tree.cend(); ++it)
                QVERIFY(TestUtils::writeFile(oldDir + QLatin1Char('/') + it.key(), it.value()));
            // Kept out of the map because it must not be copied, while every entry of the map is
            // expected in the new folder.
            QVERIFY(TestUtils::writeFile(oldDir + QStringLiteral("/.hidden"), "hidden"));
        }
        if (newExists)
            QVERIFY(QDir().mkpath(newDir));

        const ConfigFile cfg;
        QCOMPARE(cfg.configPath(), newDir + QLatin1Char('/'));
        QCOMPARE(cfg.configFile(), newDir + QStringLiteral("/Tavrel.cfg"));

        // Asking for the path must not create the folder: with neither folder there, the new one
        // is still missing afterwards.
        if (!oldExists) {
            QCOMPARE(QFileInfo(newDir).isDir(), newExists);
            return;
        }
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            // The old tree stays as it was.
            QCOMPARE(TestUtils::readFile(oldDir + QLatin1Char('/') + it.key()), it.value());
            const QString copy = newDir + QLatin1Char('/') + it.key();
            // An existing new folder stops the migration even when it is empty, so none of the old
            // files may appear in it.
            if (newExists)
                QVERIFY2(!QFile::exists(copy), qPrintable(copy));
            else
                QCOMPARE(TestUtils::readFile(copy), it.value());
        }
        QVERIFY(!QFile::exists(newDir + QStringLiteral("/.hidden")));
        // Shows that the copied file is the one in use. The key stands under [General] in the
        // file, which QSettings treats as the top level.
        if (!newExists)
            QCOMPARE(cfg.clientVersionString(), QStringLiteral("2.9.0"));
    }
};

// The geometry tests create widgets, which need the application object that this macro sets up.
// The moc include has to follow because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_MAIN(TestConfigFile)
#include "testconfigfile.moc"
