/*
 * Checks how Capabilities turns a server's JSON answer into typed values, and which defaults and
 * environment overrides apply. Input comes from fixture files through fixture() or from short
 * literals through fromJson(); both produce the QVariantMap a Capabilities is built from.
 * Table-driven tests carry the accessor call itself as a Reader next to the expected QVariant, so
 * one body can check many accessors. A message handler installed for the whole run stores the log
 * lines of the capabilities category, and init() empties that store before each test function and
 * data row. Two settings are latched once per process, so their tests depend on the environment
 * the process was started with.
 */
#include "account/capabilities.h"
#include "account/directeditor.h"
#include "config/configfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace ZAV;

using Reader = std::function<QVariant(const Capabilities &)>;
// QTest::addColumn and QFETCH move values through Qt's meta-type system, so the std::function
// alias has to be declared to it. READ wraps an expression in such a function; the expression must
// call its object "caps", the name of the lambda's parameter.
Q_DECLARE_METATYPE(Reader)

#define READ(expression)                                                                           \
    Reader([](const Capabilities &caps) { return QVariant::fromValue(expression); })

namespace {

// One captured message. The context is not kept, since its pointers need not outlive the handler
// call.
struct LogLine
{
    QtMsgType type;
    QString message;
};
// Global because a Qt message handler is a plain function pointer and has no object to store into.
QList<LogLine> capturedLines;
// Stays null until the installing call in initTestCase() has returned, which is why
// captureHandler() tests it before forwarding.
QtMessageHandler previousHandler = nullptr;

// Stores matching messages and then passes every message on to the earlier handler, so the normal
// test output does not change while lines are being captured.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // An exact match on one category. "Nothing was logged" in these tests therefore means nothing
    // in this category; messages from elsewhere cannot break them.
    if (context.category
        && qstrcmp(context.category, "brennicdrive.sync.server.capabilities") == 0) {
        capturedLines.append({type, message});
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// The capabilities object of a full OCS answer in the fixture folder.
QVariantMap fixture(const QString &name)
{
    // A file that is not found or cannot be opened yields an empty map, not an error, so callers
    // have to notice that themselves.
    QFile file(QFINDTESTDATA(QStringLiteral("../data/capabilities/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing key or a value of the wrong type turns into an empty object at each step, so a
    // damaged fixture also ends as an empty map.
    const QJsonObject ocs = QJsonDocument::fromJson(file.readAll()).object();
    return ocs.value(QStringLiteral("ocs"))
        .toObject()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("capabilities"))
        .toObject()
        .toVariantMap();
}

// Parses a literal from a test row into the map form Capabilities takes. A document whose top
// level is not an object gives an empty map.
QVariantMap fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Aborts the whole run: a typing error in a literal would otherwise look like an empty answer,
    // and rows that expect defaults would pass for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in the test: %s", json.constData());
    return document.object().toVariantMap();
}

// Texts of one severity, in the order they were logged. Lines of other severities are skipped, so
// an empty result does not mean that nothing was captured.
QStringList linesOf(QtMsgType type)
{
    QStringList lines;
    for (const LogLine &line : std::as_const(capturedLines)) {
        if (line.type == type)
            lines.append(line.message);
    }
    return lines;
}

} // namespace

class TestCapabilities : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;
    // Both folders live as long as the test object and are deleted with it, so the paths handed
    // out in initTestCase() stay valid for all tests.
    QTemporaryDir _platformRoot;

private slots:
    // QtTest runs this once before the other slots and skips the tests if a check here fails. It
    // also precedes the data functions, two of whose expected values come from ConfigFile and must
    // be read from the private folder.
    void initTestCase()
    {
        // Settings and registry in private folders, never the user's own.
        QVERIFY(_configDir.isValid() && _platformRoot.isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        // The returned handler is kept for two purposes: forwarding messages and restoring it in
        // cleanupTestCase().
        previousHandler = qInstallMessageHandler(captureHandler);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // QtTest calls this before each test function and, for table-driven tests, before each row, so
    // log checks can count from zero.
    void init()
    {
        capturedLines.clear();
        // Removes a value inherited from the shell, and also one left behind when
        // testChecksumTypeOverride() stops at a failed check before its own cleanup.
        qunsetenv("TESSEL_CONTENT_CHECKSUM_TYPE");
    }

    // Pins the defaults for an answer without any keys. They do not all point the same way:
    // sharing counts as available, while most optional features count as absent.
    void testEmptyMap()
    {
        const Capabilities caps{QVariantMap()};
        QVERIFY(!caps.isValid());
        QVERIFY(caps.shareAPI());
        QVERIFY(caps.sharePublicLink());
        QVERIFY(!caps.clientSideEncryptionAvailable());
        // Without an encryption object the version is 1.0. An object that is present but not
        // enabled gives 0.0 instead, as testEncryption_data() shows.
        QCOMPARE(caps.clientSideEncryptionVersion(), 1.0);
        // A missing preference means SHA1. A preference that is present but empty is a different
        // case and does not get this default.
        QCOMPARE(caps.preferredUploadChecksumType(), QByteArray("SHA1"));
        QCOMPARE(caps.uploadChecksumType(), QByteArray("SHA1"));
        QVERIFY(!caps.userStatus());
        QVERIFY(!caps.userStatusSupportsEmoji());
        QCOMPARE(caps.availablePushNotifications(), PushNotificationTypes());
        QVERIFY(caps.pushNotificationsWebSocketUrl().isEmpty());
        QVERIFY(!caps.serverColor().isValid());
        QVERIFY(!caps.serverTextColor().isValid());
        QCOMPARE(caps.desktopEnterpriseChannel(), ConfigFile().defaultUpdateChannel());
        QVERIFY(!caps.notificationsAvailable());
        QVERIFY(!caps.hasActivities());
        QVERIFY(!caps.isClientStatusReportingEnabled());
        QVERIFY(!caps.ncAssistantEnabled());
        QVERIFY(!caps.filesLockAvailable());
        QVERIFY(!caps.bulkUpload());
        QCOMPARE(caps.shareDefaultPermissions(), 0);
        QVERIFY(caps.httpErrorCodesThatResetFailingChunkedUploads().isEmpty());
        QVERIFY(caps.supportedChecksumTypes().isEmpty());
        QVERIFY(caps.forbiddenFilenames().isEmpty());
        QVERIFY(caps.invalidFilenameRegex().isEmpty());
        // Nothing is logged for a server that simply says nothing.
        QVERIFY(capturedLines.isEmpty());
    }

    // Every accessor against two real answers: one server that offers everything, and an older
    // one where most keys are missing or switched off.
    void testServerAnswers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Reader>("read");
        // A QVariant column lets bools, numbers, lists, colours and URLs share one table and one
        // comparison.
        QTest::addColumn<QVariant>("expected");

        // Prefixes the row name with the file, as in "full.json: isValid", so both servers can
        // have a row for the same accessor. The values must be streamed in the order the columns
        // were added.
        const auto row = [](const char *file, const char *name, const Reader &read,
                            const QVariant &expected) {
            QTest::addRow("%s: %s", file, name) << QString::fromLatin1(file) << read << expected;
        };
        using Strings = QStringList;
        using Types = QList<QByteArray>;

        const char *full = "full.json";
        row(full, "isValid", READ(caps.isValid()), true);
        row(full, "chunkingParallelUploadDisabled", READ(caps.chunkingParallelUploadDisabled()),
            true);
        row(full, "bulkUpload", READ(caps.bulkUpload()), true);
        // A list of this kind has no direct conversion to QVariant and needs fromValue(); a
        // QStringList converts by itself, as in the rows below.
        row(full, "httpErrorCodes", READ(caps.httpErrorCodesThatResetFailingChunkedUploads()),
            QVariant::fromValue(QList<int>{500, 502, 503}));
        row(full, "invalidFilenameRegex", READ(caps.invalidFilenameRegex()),
            QStringLiteral("[\\\\/:?*\"<>|]"));
        row(full, "blacklistedFiles", READ(caps.blacklistedFiles()),
            Strings{QStringLiteral(".htaccess")});
        row(full, "forbiddenFilenames", READ(caps.forbiddenFilenames()),
            Strings{QStringLiteral(".htaccess"), QStringLiteral("desktop.ini")});
        row(full, "forbiddenFilenameBasenames", READ(caps.forbiddenFilenameBasenames()),
            Strings{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux")});
        row(full, "forbiddenFilenameCharacters", READ(caps.forbiddenFilenameCharacters()),
            Strings{QStringLiteral("<"), QStringLiteral(">"), QStringLiteral(":")});
        row(full, "forbiddenFilenameExtensions", READ(caps.forbiddenFilenameExtensions()),
            Strings{QStringLiteral(" "), QStringLiteral("."), QStringLiteral(".part")});
        row(full, "filesLockAvailable", READ(caps.filesLockAvailable()), true);
        row(full, "filesLockTypeAvailable", READ(caps.filesLockTypeAvailable()), true);
        row(full, "privateLinkPropertyAvailable", READ(caps.privateLinkPropertyAvailable()), true);
        row(full, "shareAPI", READ(caps.shareAPI()), true);
        row(full, "shareDefaultPermissions", READ(caps.shareDefaultPermissions()), 31);
        row(full, "shareResharing", READ(caps.shareResharing()), true);
        row(full, "sharePublicLink", READ(caps.sharePublicLink()), true);
        row(full, "sharePublicLinkAllowUpload", READ(caps.sharePublicLinkAllowUpload()), true);
        row(full, "sharePublicLinkSupportsUploadOnly",
            READ(caps.sharePublicLinkSupportsUploadOnly()), true);
        row(full, "sharePublicLinkAskOptionalPassword",
            READ(caps.sharePublicLinkAskOptionalPassword()), true);
        row(full, "sharePublicLinkEnforcePassword", READ(caps.sharePublicLinkEnforcePassword()),
            true);
        row(full, "sharePublicLinkEnforceExpireDate", READ(caps.sharePublicLinkEnforceExpireDate()),
            true);
        row(full, "sharePublicLinkExpireDateDays", READ(caps.sharePublicLinkExpireDateDays()), 7);
        row(full, "shareInternalEnforceExpireDate", READ(caps.shareInternalEnforceExpireDate()),
            true);
        row(full, "shareInternalExpireDateDays", READ(caps.shareInternalExpireDateDays()), 14);
        row(full, "shareRemoteEnforceExpireDate", READ(caps.shareRemoteEnforceExpireDate()), true);
        row(full, "shareRemoteExpireDateDays", READ(caps.shareRemoteExpireDateDays()), 21);
        row(full, "sharePublicLinkMultiple", READ(caps.sharePublicLinkMultiple()), true);
        row(full, "shareEmailPasswordEnabled", READ(caps.shareEmailPasswordEnabled()), true);
        row(full, "shareEmailPasswordEnforced", READ(caps.shareEmailPasswordEnforced()), true);
        row(full, "clientSideEncryptionAvailable", READ(caps.clientSideEncryptionAvailable()),
            true);
        row(full, "clientSideEncryptionVersion", READ(caps.clientSideEncryptionVersion()), 2.0);
        // The flags are compared as an int: files 1, activities 2 and notifications 4 add up to 7.
        // The single values can be read off the rows of testPushNotifications_data().
        row(full, "availablePushNotifications", READ(int(caps.availablePushNotifications())), 7);
        row(full, "pushNotificationsWebSocketUrl", READ(caps.pushNotificationsWebSocketUrl()),
            QUrl(QStringLiteral("wss://cloud.example.org/push/ws")));
        row(full, "notificationsAvailable", READ(caps.notificationsAvailable()), true);
        row(full, "hasActivities", READ(caps.hasActivities()), true);
        row(full, "userStatus", READ(caps.userStatus()), true);
        row(full, "userStatusSupportsEmoji", READ(caps.userStatusSupportsEmoji()), true);
        row(full, "serverColor", READ(caps.serverColor()), QColor(0x00, 0x82, 0xc9));
        row(full, "serverTextColor", READ(caps.serverTextColor()), QColor(Qt::white));
        row(full, "serverHasValidSubscription", READ(caps.serverHasValidSubscription()), true);
        row(full, "desktopEnterpriseChannel", READ(caps.desktopEnterpriseChannel()),
            QStringLiteral("enterprise"));
        row(full, "groupFoldersAvailable", READ(caps.groupFoldersAvailable()), true);
        row(full, "isClientStatusReportingEnabled", READ(caps.isClientStatusReportingEnabled()),
            true);
        row(full, "ncAssistantEnabled", READ(caps.ncAssistantEnabled()), true);
        row(full, "supportedChecksumTypes", READ(caps.supportedChecksumTypes()),
            QVariant::fromValue(Types{"MD5", "SHA1", "SHA256"}));
        row(full, "preferredUploadChecksumType", READ(caps.preferredUploadChecksumType()),
            QByteArray("SHA256"));
        // The stated preference beats the order of the supported list, whose first entry is MD5.
        row(full, "uploadChecksumType", READ(caps.uploadChecksumType()), QByteArray("SHA256"));

        const char *older = "older-server.json";
        row(older, "isValid", READ(caps.isValid()), true);
        row(older, "bulkUpload", READ(caps.bulkUpload()), false);
        row(older, "blacklistedFiles", READ(caps.blacklistedFiles()),
            Strings{QStringLiteral(".htaccess")});
        // Empty although blacklistedFiles has an entry: the older list is not used to fill the
        // newer one.
        row(older, "forbiddenFilenames", READ(caps.forbiddenFilenames()), Strings());
        row(older, "filesLockAvailable", READ(caps.filesLockAvailable()), false);
        // A missing api_enabled counts as on, whereas a public object without enabled, two rows
        // below, counts as off.
        row(older, "shareAPI (no api_enabled)", READ(caps.shareAPI()), true);
        row(older, "shareResharing", READ(caps.shareResharing()), false);
        row(older, "sharePublicLink (public without enabled)", READ(caps.sharePublicLink()), false);
        row(older, "sharePublicLinkExpireDateDays", READ(caps.sharePublicLinkExpireDateDays()), 0);
        row(older, "clientSideEncryptionAvailable", READ(caps.clientSideEncryptionAvailable()),
            false);
        row(older, "clientSideEncryptionVersion", READ(caps.clientSideEncryptionVersion()), 0.0);
        row(older, "availablePushNotifications", READ(int(caps.availablePushNotifications())), 0);
        row(older, "notificationsAvailable (no ocs-endpoints)", READ(caps.notificationsAvailable()),
            false);
        row(older, "hasActivities", READ(caps.hasActivities()), false);
        row(older, "userStatus (no enabled)", READ(caps.userStatus()), false);
        // Compares validity, not a colour: text that cannot be parsed and a missing key both have
        // to come out as an invalid QColor.
        row(older, "serverColor (unparsable)", READ(caps.serverColor().isValid()), false);
        row(older, "serverTextColor (missing)", READ(caps.serverTextColor().isValid()), false);
        // Evaluated when the table is built, so the expected channel is whatever ConfigFile
        // reports for the temporary folder rather than a fixed text.
        row(older, "desktopEnterpriseChannel (missing)", READ(caps.desktopEnterpriseChannel()),
            ConfigFile().defaultUpdateChannel());
        row(older, "groupFoldersAvailable", READ(caps.groupFoldersAvailable()), false);
        row(older, "isClientStatusReportingEnabled (no diagnostics)",
            READ(caps.isClientStatusReportingEnabled()), false);
        row(older, "ncAssistantEnabled (switched off)", READ(caps.ncAssistantEnabled()), false);
        row(older, "preferredUploadChecksumType (empty)", READ(caps.preferredUploadChecksumType()),
            QByteArray(""));
        // An empty preference makes uploadChecksumType() fall back to the first supported type,
        // while preferredUploadChecksumType() in the row above still returns the empty value.
        row(older, "uploadChecksumType (first supported)", READ(caps.uploadChecksumType()),
            QByteArray("ADLER32"));
    }

    void testServerAnswers()
    {
        QFETCH(QString, file);
        QFETCH(Reader, read);
        QFETCH(QVariant, expected);

        const QVariantMap map = fixture(file);
        // Without this check a missing fixture could go unnoticed, because rows such as bulkUpload
        // false or shareAPI true also hold for an empty map.
        QVERIFY2(!map.isEmpty(), qPrintable(file));
        const QVariant actual = read(Capabilities(map));
        QCOMPARE(actual, expected);
    }

    // Version texts compared as bytes with "1.0".
    void testVersionThresholds_data()
    {
        // Holds the JSON value with its quotes. An empty array means the key is left out
        // altogether, which differs from the row "empty", where the key is there with an empty
        // text.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("atLeast");

        QTest::newRow("1.0") << QByteArray("\"1.0\"") << true;
        QTest::newRow("1.1") << QByteArray("\"1.1\"") << true;
        QTest::newRow("2") << QByteArray("\"2\"") << true;
        // Passes because the second byte decides: '0' (0x30) is greater than '.' (0x2E). No
        // numeric comparison is involved.
        QTest::newRow("10") << QByteArray("\"10\"") << true;
        QTest::newRow("0.9") << QByteArray("\"0.9\"") << false;
        // Equal to "1.0" up to its end but shorter, so it sorts below it and the feature counts as
        // missing.
        QTest::newRow("1") << QByteArray("\"1\"") << false;
        QTest::newRow("empty") << QByteArray("\"\"") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void testVersionThresholds()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, atLeast);

        // Builds a one-key answer. For "dav", "bulkupload" and the row "1.0" the text is {"dav":
        // {"bulkupload": "1.0"}}; for the row "missing" it is {"dav": {}}.
        const auto caps = [&](const char *object, const char *key) {
            const QByteArray inner
                = json.isEmpty() ? QByteArray() : "\"" + QByteArray(key) + "\": " + json;
            return Capabilities(fromJson("{\"" + QByteArray(object) + "\": {" + inner + "}}"));
        };
        QCOMPARE(caps("dav", "bulkupload").bulkUpload(), atLeast);
        QCOMPARE(caps("files", "locking").filesLockAvailable(), atLeast);
        QCOMPARE(caps("files", "api-feature-lock-type").filesLockTypeAvailable(), atLeast);
        // A non-empty variable overrides the server's version, so the threshold cannot be observed
        // then. The override itself is covered by testChunkingOverride().
        if (qEnvironmentVariableIsEmpty("TESSEL_CHUNKING_NG"))
            QCOMPARE(caps("dav", "chunking").chunkingNg(), atLeast);
    }

    void testEncryption_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("version");
        QTest::addColumn<QtMsgType>("logType");
        QTest::addColumn<QString>("logLine");

        // Marks rows that must log nothing. The QtDebugMsg beside it just fills the column, since
        // testEncryption() does not compare the type when the line is empty.
        const QString none;
        QTest::newRow("switched off")
            << QByteArray("{\"enabled\": false, \"api-version\": \"2.0\"}") << false << 0.0
            << QtDebugMsg << none;
        QTest::newRow("enabled missing")
            << QByteArray("{\"api-version\": \"2.0\"}") << false << 0.0 << QtDebugMsg << none;
        QTest::newRow("no version: 1.0")
            << QByteArray("{\"enabled\": true}") << true << 1.0 << QtDebugMsg << none;
        QTest::newRow("2.0") << QByteArray("{\"enabled\": true, \"api-version\": \"2.0\"}") << true
                             << 2.0 << QtDebugMsg << none;
        // Parts after the second do not matter to the check; as a number the text is nothing.
        QTest::newRow("1.2.3") << QByteArray("{\"enabled\": true, \"api-version\": \"1.2.3\"}")
                               << true << 0.0 << QtDebugMsg << none;
        // The two accessors may disagree: the version reads as the number 2.0, yet availability
        // also needs a minor part and is refused with a warning.
        QTest::newRow("2 without minor")
            << QByteArray("{\"enabled\": true, \"api-version\": \"2\"}") << false << 2.0
            << QtWarningMsg
            << QStringLiteral("Didn't understand version scheme (minor), E2EE disabled \"2\"");
        QTest::newRow("0.1 too old")
            << QByteArray("{\"enabled\": true, \"api-version\": \"0.1\"}") << false << 0.1
            << QtInfoMsg << QStringLiteral("Incompatible E2EE API version: \"0.1\"");
        QTest::newRow("abc")
            << QByteArray("{\"enabled\": true, \"api-version\": \"abc\"}") << false << 0.0
            << QtWarningMsg
            << QStringLiteral("Didn't understand version scheme (major), E2EE disabled \"abc\"");
        // Text converts by QVariant's rule, where "true" becomes true, so a server that sends
        // strings for booleans is still understood.
        QTest::newRow("enabled as text")
            << QByteArray("{\"enabled\": \"true\", \"api-version\": \"1.1\"}") << true << 1.1
            << QtDebugMsg << none;
    }

    void testEncryption()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, available);
        QFETCH(double, version);
        QFETCH(QtMsgType, logType);
        QFETCH(QString, logLine);

        // The row supplies the value of the encryption object; the key around it is the same for
        // all rows.
        const Capabilities caps(fromJson("{\"end-to-end-encryption\": " + json + "}"));
        QCOMPARE(caps.clientSideEncryptionVersion(), version);
        // Checked between the two calls on purpose: reading the version must stay silent, so a
        // line found later comes from clientSideEncryptionAvailable().
        QVERIFY(capturedLines.isEmpty());
        QCOMPARE(caps.clientSideEncryptionAvailable(), available);
        if (logLine.isEmpty()) {
            QVERIFY(capturedLines.isEmpty());
        } else {
            // Exactly one line, so a message logged twice fails as well.
            QCOMPARE(capturedLines.size(), 1);
            QCOMPARE(capturedLines.first().type, logType);
            QCOMPARE(capturedLines.first().message, logLine);
        }
    }

    void testPushNotifications_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("flags");

        // Files 1 plus notifications 4 gives 5.
        QTest::newRow("files and notifications")
            << QByteArray("{\"notify_push\": {\"type\": [\"files\", \"notifications\"]}}") << 5;
        QTest::newRow("activities")
            << QByteArray("{\"notify_push\": {\"type\": [\"activities\"]}}") << 2;
        // Kinds are matched case-sensitively, so "Files" sets no flag.
        QTest::newRow("capital letter")
            << QByteArray("{\"notify_push\": {\"type\": [\"Files\"]}}") << 0;
        // An unknown kind is skipped and does not spoil the known ones after it.
        QTest::newRow("unknown kinds")
            << QByteArray("{\"notify_push\": {\"type\": [\"calendar\", \"files\"]}}") << 1;
        QTest::newRow("no type") << QByteArray("{\"notify_push\": {}}") << 0;
    }

    void testPushNotifications()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, flags);
        QCOMPARE(int(Capabilities(fromJson(json)).availablePushNotifications()), flags);
    }

    void testSharePublicLink_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("shareApi");
        QTest::addColumn<bool>("publicLink");

        QTest::newRow("no files_sharing") << QByteArray("{}") << true << true;
        QTest::newRow("public missing") << QByteArray("{\"api_enabled\": true}") << true << true;
        QTest::newRow("public without enabled") << QByteArray("{\"public\": {}}") << true << false;
        QTest::newRow("public enabled")
            << QByteArray("{\"public\": {\"enabled\": true}}") << true << true;
        // An explicit "enabled" for public links does not help when the sharing API is off.
        QTest::newRow("api off, public on")
            << QByteArray("{\"api_enabled\": false, \"public\": {\"enabled\": true}}") << false
            << false;
        // With no public object the answer is true even while the API is off; compare the row
        // above, where the object exists and the API setting counts.
        QTest::newRow("api off, public missing")
            << QByteArray("{\"api_enabled\": false}") << false << true;
    }

    void testSharePublicLink()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, shareApi);
        QFETCH(bool, publicLink);

        const Capabilities caps(fromJson("{\"files_sharing\": " + json + "}"));
        QCOMPARE(caps.shareAPI(), shareApi);
        QCOMPARE(caps.sharePublicLink(), publicLink);
    }

    void testAssistant_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("logged");

        // Versions are compared part by part against 1.0.9: 1.0.8 is lower in the third part,
        // while 1.1 is already higher in the second.
        QTest::newRow("1.0.8") << QByteArray("{\"enabled\": true, \"version\": \"1.0.8\"}") << false
                               << true;
        QTest::newRow("1.0.9") << QByteArray("{\"enabled\": true, \"version\": \"1.0.9\"}") << true
                               << false;
        QTest::newRow("1.1") << QByteArray("{\"enabled\": true, \"version\": \"1.1\"}") << true
                             << false;
        // Has no third part and so ranks below 1.0.9.
        QTest::newRow("1.0") << QByteArray("{\"enabled\": true, \"version\": \"1.0\"}") << false
                             << true;
        QTest::newRow("unparsable")
            << QByteArray("{\"enabled\": true, \"version\": \"x\"}") << false << true;
        // The version is new enough, so the false comes from the switch alone, and no hint about
        // the version is logged.
        QTest::newRow("switched off")
            << QByteArray("{\"enabled\": false, \"version\": \"2.0\"}") << false << false;
    }

    void testAssistant()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, enabled);
        QFETCH(bool, logged);

        QCOMPARE(Capabilities(fromJson("{\"assistant\": " + json + "}")).ncAssistantEnabled(),
                 enabled);
        const QStringList expected = logged
            ? QStringList{QStringLiteral(
                "The HX Assistant app only provides a direct link starting at 1.0.9.")}
            : QStringList();
        // Has to follow the accessor call above, which is what writes the line. Comparing whole
        // lists also catches a repeated message.
        QCOMPARE(linesOf(QtInfoMsg), expected);
    }

    void testSmallerRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Reader>("read");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("user status off hides emoji")
            << QByteArray("{\"user_status\": {\"enabled\": false, \"supports_emoji\": true}}")
            << READ(caps.userStatusSupportsEmoji()) << QVariant(false);
        // The presence of the key decides, not its content; the activity row below follows the
        // same rule.
        QTest::newRow("notifications with empty endpoints")
            << QByteArray("{\"notifications\": {\"ocs-endpoints\": []}}")
            << READ(caps.notificationsAvailable()) << QVariant(true);
        QTest::newRow("activity as empty object")
            << QByteArray("{\"activity\": {}}") << READ(caps.hasActivities()) << QVariant(true);
        QTest::newRow("diagnostics off")
            << QByteArray("{\"security_guard\": {\"diagnostics\": false}}")
            << READ(caps.isClientStatusReportingEnabled()) << QVariant(false);
        QTest::newRow("diagnostics as text")
            << QByteArray("{\"security_guard\": {\"diagnostics\": \"1\"}}")
            << READ(caps.isClientStatusReportingEnabled()) << QVariant(true);
        // The text "false" converts to false, unlike most non-empty texts, which QVariant turns
        // into true.
        QTest::newRow("bool as text false")
            << QByteArray("{\"files\": {\"privateLinks\": \"false\"}}")
            << READ(caps.privateLinkPropertyAvailable()) << QVariant(false);
        // An empty preference with no supported list leaves nothing to choose from, so the result
        // is empty and not SHA1.
        QTest::newRow("checksum: empty preferred, no supported")
            << QByteArray("{\"checksums\": {\"preferredUploadType\": \"\"}}")
            << READ(caps.uploadChecksumType()) << QVariant(QByteArray());
        // SHA1 is used although the server lists just MD5: the default for a missing preference is
        // not checked against the supported types.
        QTest::newRow("checksum: preferred missing")
            << QByteArray("{\"checksums\": {\"supportedTypes\": [\"MD5\"]}}")
            << READ(caps.uploadChecksumType()) << QVariant(QByteArray("SHA1"));
        QTest::newRow("short colour") << QByteArray("{\"theming\": {\"color\": \"#fff\"}}")
                                      << READ(caps.serverColor()) << QVariant(QColor(Qt::white));
        QTest::newRow("web socket url")
            << QByteArray("{\"notify_push\": {\"endpoints\": {\"websocket\": \"wss://h/ws\"}}}")
            << READ(caps.pushNotificationsWebSocketUrl())
            << QVariant(QUrl(QStringLiteral("wss://h/ws")));
    }

    void testSmallerRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(Reader, read);
        QFETCH(QVariant, expected);
        QCOMPARE(read(Capabilities(fromJson(json))), expected);
    }

    // Read at every call, so it can be changed within one process.
    void testChecksumTypeOverride()
    {
        const Capabilities caps(fixture(QStringLiteral("full.json")));
        QCOMPARE(caps.preferredUploadChecksumType(), QByteArray("SHA256"));

        qputenv("TESSEL_CONTENT_CHECKSUM_TYPE", "MD5");
        QCOMPARE(caps.preferredUploadChecksumType(), QByteArray("MD5"));
        QCOMPARE(caps.uploadChecksumType(), QByteArray("MD5"));
        // The override needs no server data; it applies to a default-constructed object too.
        QCOMPARE(Capabilities().preferredUploadChecksumType(), QByteArray("MD5"));

        // Set but empty: the first type the server supports.
        qputenv("TESSEL_CONTENT_CHECKSUM_TYPE", "");
        QCOMPARE(caps.preferredUploadChecksumType(), QByteArray());
        // MD5 again, but this time from the server: it is the first entry of the fixture's
        // supported list, not the earlier override.
        QCOMPARE(caps.uploadChecksumType(), QByteArray("MD5"));

        qunsetenv("TESSEL_CONTENT_CHECKSUM_TYPE");
        // The same object returns to the server's choice, which shows that it had not stored the
        // override.
        QCOMPARE(caps.uploadChecksumType(), QByteArray("SHA256"));
    }

    void testDirectEditors()
    {
        const QMimeDatabase db;
        const QMimeType markdown = db.mimeTypeForName(QStringLiteral("text/markdown"));
        const QMimeType odt
            = db.mimeTypeForName(QStringLiteral("application/vnd.oasis.opendocument.text"));
        const QMimeType png = db.mimeTypeForName(QStringLiteral("image/png"));
        // Guards against a system without the MIME database entries, where the lookups below would
        // work on invalid types.
        QVERIFY(markdown.isValid() && odt.isValid() && png.isValid());

        // The editors are declared before the Capabilities that refers to them, so they are
        // destroyed after it. The later checks compare addresses, so these very objects have to be
        // returned.
        DirectEditor text(QStringLiteral("text"), QStringLiteral("Text"));
        text.addMimetype("text/markdown");
        // Added twice to show that duplicates are kept, as the mimeTypes() check confirms.
        text.addMimetype("text/markdown");
        text.addOptionalMimetype("text/plain");
        DirectEditor office(QStringLiteral("office"), QStringLiteral("Office"));
        office.addMimetype("application/vnd.oasis.opendocument.text");
        office.addMimetype("text/markdown");
        // The same type as in the main list; the two lists are independent, and each lookup finds
        // it in its own.
        office.addOptionalMimetype("application/vnd.oasis.opendocument.text");

        QCOMPARE(text.mimeTypes(), (QList<QByteArray>{"text/markdown", "text/markdown"}));
        QVERIFY(text.hasMimetype(markdown));
        // The optional list holds text/plain, which text/markdown derives from in the MIME
        // database. The match is on the type itself, not on its parents.
        QVERIFY(!text.hasOptionalMimetype(markdown));

        Capabilities caps(fixture(QStringLiteral("full.json")));
        // Adding null must do no harm: the lookups below still reach the two real editors.
        caps.addDirectEditor(nullptr);
        caps.addDirectEditor(&text);
        caps.addDirectEditor(&office);

        // The first one added wins when both open the type.
        QCOMPARE(caps.getDirectEditorForMimetype(markdown), &text);
        QCOMPARE(caps.getDirectEditorForMimetype(odt), &office);
        // No editor opens the type, which is reported as a null pointer, so callers have to test
        // the result.
        QCOMPARE(caps.getDirectEditorForMimetype(png), nullptr);
        QCOMPARE(caps.getDirectEditorForOptionalMimetype(odt), &office);
        QCOMPARE(caps.getDirectEditorForOptionalMimetype(markdown), nullptr);

        // Copies share the editors; a value made from a new map starts without them.
        const Capabilities copy = caps;
        QCOMPARE(copy.getDirectEditorForMimetype(odt), &office);
        QCOMPARE(Capabilities(fixture(QStringLiteral("full.json"))).getDirectEditorForMimetype(odt),
                 nullptr);
    }

    // The two overrides read once per process: each ctest entry sets the variable (or not) and
    // says what it expects ("true", "false", or "server" for the server's own answer).
    void testChunkingOverride()
    {
        // Any value other than "true" or "false", an unset variable included, leads to the branch
        // that expects the server's own answer.
        const QByteArray expect = qgetenv("TAVREL_EXPECT_OVERRIDE");
        const Capabilities empty;
        const Capabilities on(fromJson("{\"dav\": {\"chunking\": \"1.0\"}}"));
        const Capabilities off(fromJson("{\"dav\": {\"chunking\": \"0.9\"}}"));

        // A failed QCOMPARE returns from this lambda, not from the test function, which is why the
        // caller asks currentTestFailed() afterwards.
        const auto check = [&] {
            if (expect == "true" || expect == "false") {
                // A forced value has to win in all three cases: no data, a server that offers the
                // feature, and one below the threshold.
                const bool forced = expect == "true";
                QCOMPARE(empty.chunkingNg(), forced);
                QCOMPARE(on.chunkingNg(), forced);
                QCOMPARE(off.chunkingNg(), forced);
            } else {
                QCOMPARE(empty.chunkingNg(), false);
                QCOMPARE(on.chunkingNg(), true);
                QCOMPARE(off.chunkingNg(), false);
            }
        };
        check();
        if (QTest::currentTestFailed())
            return;
        // Later changes are not seen.
        qputenv("TESSEL_CHUNKING_NG", expect == "true" ? "0" : "1");
        check();
    }

    // Follows the same scheme as testChunkingOverride(), for a plain boolean key instead of a
    // version text.
    void testUploadConflictFilesOverride()
    {
        const QByteArray expect = qgetenv("TAVREL_EXPECT_OVERRIDE");
        const Capabilities yes(fromJson("{\"uploadConflictFiles\": true}"));
        const Capabilities no(fromJson("{\"uploadConflictFiles\": false}"));
        const Capabilities missing;

        const auto check = [&] {
            if (expect == "true" || expect == "false") {
                const bool forced = expect == "true";
                QCOMPARE(yes.uploadConflictFiles(), forced);
                QCOMPARE(no.uploadConflictFiles(), forced);
                QCOMPARE(missing.uploadConflictFiles(), forced);
            } else {
                QCOMPARE(yes.uploadConflictFiles(), true);
                QCOMPARE(no.uploadConflictFiles(), false);
                // Without an override, a missing key counts the same as an explicit false.
                QCOMPARE(missing.uploadConflictFiles(), false);
            }
        };
        check();
        if (QTest::currentTestFailed())
            return;
        // The first check() has already made the process read the variable, so this change must
        // have no effect on the second one.
        qputenv("TESSEL_UPLOAD_CONFLICT_FILES", expect == "true" ? "0" : "1");
        check();
    }
};

// Starts the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCapabilities)
#include "testcapabilities.moc"
