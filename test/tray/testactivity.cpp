// The activity record: the reader of the server's activity JSON, its links, placeholders,
// previews and actions, the file-type icons, and the identity and order of records.

#include "tray/activity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QMimeDatabase>
#include <QTest>

using namespace ZAV;

namespace {

// Stops the whole program on broken JSON, so a typing error in a fixture cannot pass for one of
// the malformed inputs under test. A valid document that is not an object, such as an array, comes
// back as an empty object.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("Bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

// A missing key, or a value of another type, gives a default-constructed parameter. A test then
// fails on the field it compares.
RichSubjectParameter parameter(const Activity &activity, const QString &key)
{
    return activity.subjectRichParameters.value(key).value<RichSubjectParameter>();
}

// Sets just the fields that the identity and order tests vary; everything else keeps its default.
Activity withDate(qint64 id, const QString &accountName, const QDateTime &when)
{
    Activity activity;
    activity.type = Activity::ActivityType;
    activity.id = id;
    activity.accountName = accountName;
    activity.dateTime = when;
    return activity;
}

} // namespace

// One account serves all the tests. It is set up once and then only read, so the tests do not
// depend on their order. Tests with a _data partner run once per row of its table.
class TestActivity : public QObject
{
    Q_OBJECT

    AccountPtr _account;
    // Scheme, host and port without a path. The account's URL adds "/nc", which lets the expected
    // values tell apart what is built from the host alone and what is built from the account's
    // whole URL.
    const QString _server = QStringLiteral("https://cloud.example.test:8443");

private slots:
    void initTestCase()
    {
        _account = Account::create();
        _account->setUrl(QUrl(_server + QStringLiteral("/nc")));
        // The "user" field of an activity is compared with this name to tell the user's own file
        // changes from those of others.
        _account->setDavUser(QStringLiteral("anna"));
    }

    // A whole activity as the server sends it, every field read.
    // (JSON's "\/" keeps a double slash out of the raw strings, which the meta-object compiler
    // would take for a comment.)
    void testServerActivity()
    {
        const QJsonObject json = parse(R"({
            "activity_id": 4711, "app": "files", "type": "file_changed", "user": "bert",
            "subject": "Bert changed a.txt", "message": "Second line",
            "object_type": "files", "object_id": 99, "object_name": "/Documents/a.txt",
            "objects": {"99": "/Documents/a.txt"},
            "link": "https:\/\/cloud.example.test:8443/nc/apps/files/?dir=/Documents",
            "icon": "https:\/\/cloud.example.test:8443/nc/apps/files/img/change.svg",
            "datetime": "2024-03-05T14:15:16+00:00",
            "actions": [{"label": "Open", "link": "https:\/\/cloud.example.test:8443/nc/f/99",
                         "type": "WEB", "primary": true}]
        })");
        const Activity activity = Activity::fromServerJson(json, _account);

        QCOMPARE(activity.type, Activity::ActivityType);
        QCOMPARE(activity.id, qint64(4711));
        QCOMPARE(activity.activityKind, QStringLiteral("file_changed"));
        QCOMPARE(activity.objectType, QStringLiteral("files"));
        QCOMPARE(activity.objectId, 99);
        QCOMPARE(activity.objectName, QStringLiteral("/Documents/a.txt"));
        QCOMPARE(activity.filePath, QStringLiteral("/Documents/a.txt"));
        QCOMPARE(activity.subject, QStringLiteral("Bert changed a.txt"));
        QCOMPARE(activity.message, QStringLiteral("Second line"));
        // The account's name comes from the account passed in; the JSON holds nothing of the kind.
        QCOMPARE(activity.accountName, _account->displayName());
        // The link already names its port, so it comes through unchanged. Links without a port are
        // covered by testResolveActivityLink.
        QCOMPARE(
            activity.link,
            QUrl(QStringLiteral("https://cloud.example.test:8443/nc/apps/files/?dir=/Documents")));
        QCOMPARE(activity.dateTime, QDateTime(QDate(2024, 3, 5), QTime(14, 15, 16), Qt::UTC));
        // No previews: the server's icon stays.
        QCOMPARE(activity.icon,
                 QStringLiteral("https://cloud.example.test:8443/nc/apps/files/img/change.svg"));
        // The object is a file, but "bert" made the change and the account belongs to "anna".
        QVERIFY(!activity.isCurrentUserFileActivity);
        // "objects" has one entry; it takes at least two to set this flag.
        QVERIFY(!activity.hasMultipleObjects);
        QCOMPARE(activity.links.size(), 1);
        QCOMPARE(activity.links.at(0).verb, QByteArray("WEB"));
        QVERIFY(activity.links.at(0).primary);
        // What only other producers set keeps its default.
        QVERIFY(activity.folderAlias.isEmpty());
        QVERIFY(activity.renamedFilePath.isEmpty());
        QCOMPARE(activity.expiresAtMsecs, qint64(-1));
        QCOMPARE(activity.syncItemStatus, SyncFileItem::NoStatus);
        QCOMPARE(activity.folderSyncStatus, SyncResult::Undefined);
        QVERIFY(activity.shouldNotify);
        QCOMPARE(activity.talkNotificationData, TalkNotificationData());
    }

    // Keys of another shape leave the defaults; numbers that are not whole 32-bit numbers
    // read as 0.
    void testMalformedFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("objectId");
        QTest::addColumn<bool>("dateValid");

        QTest::newRow("empty object") << QByteArray("{}") << qint64(0) << 0 << false;
        // A negative id is valid and keeps its sign.
        QTest::newRow("negative id")
            << QByteArray(R"({"activity_id": -7})") << qint64(-7) << 0 << false;
        // Numbers sent as text are not converted: "12" reads as 0, not as 12.
        QTest::newRow("id as text")
            << QByteArray(R"({"activity_id": "12", "object_id": "3"})") << qint64(0) << 0 << false;
        // 1099511627776 is 2 to the power of 40 and does not fit into 32 bits. It reads as 0
        // instead of being cut down, and 2.5 reads as 0 instead of being rounded.
        QTest::newRow("id beyond 32 bits")
            << QByteArray(R"({"activity_id": 1099511627776, "object_id": 2.5})") << qint64(0) << 0
            << false;
        // A bad date leaves the date invalid but does not cost the record its id.
        QTest::newRow("unparsable date")
            << QByteArray(R"({"activity_id": 5, "datetime": "yesterday"})") << qint64(5) << 0
            << false;
        // Each field is read on its own: the wrong shapes leave their fields at the default, while
        // id, object id and date are still taken. The three entries of the "objects" array do not
        // count as several objects, because only an object is expected there.
        QTest::newRow("wrong types everywhere")
            << QByteArray(R"({"activity_id": 9, "subject": 5, "subject_rich": "x",
                             "previews": {"a": 1}, "actions": "none", "objects": [1, 2, 3],
                             "datetime": "2024-01-02T03:04:05Z", "object_id": 77})")
            << qint64(9) << 77 << true;
    }

    void testMalformedFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, id);
        QFETCH(int, objectId);
        QFETCH(bool, dateValid);

        const Activity activity = Activity::fromServerJson(parse(json), _account);
        QCOMPARE(activity.type, Activity::ActivityType);
        QCOMPARE(activity.id, id);
        QCOMPARE(activity.objectId, objectId);
        QCOMPARE(activity.dateTime.isValid(), dateValid);
        // From here on the checks are the same for every row, because no row holds a usable
        // subject, link, preview or action. A new row that does hold one needs a column for it.
        QVERIFY(activity.subject.isEmpty());
        QVERIFY(activity.link.isEmpty());
        QVERIFY(activity.displaySubject.isEmpty());
        QVERIFY(activity.subjectRichParameters.isEmpty());
        QVERIFY(activity.previews.isEmpty());
        QVERIFY(activity.links.isEmpty());
        QVERIFY(!activity.hasMultipleObjects);
        QCOMPARE(activity.accountName, _account->displayName());
    }

    void testRichSubject_data()
    {
        QTest::addColumn<QByteArray>("subjectRich");
        QTest::addColumn<QString>("displaySubject");
        // The keys are expected in sorted order, so "file" comes before "user" although the JSON
        // below writes "user" first.
        QTest::addColumn<QStringList>("parameterKeys");

        const QByteArray userAndFile = R"({"user": {"type": "user", "id": "n", "name": "N"},
            "file": {"type": "file", "id": "12", "name": "a.txt", "path": "Docs/a.txt",
                     "link": "/nc/f/12"}})";
        // The first array element is the template, the second the parameters by name. "{user}"
        // becomes "N" and "{file}" becomes "a.txt": the name is put in, not the id or the path.
        QTest::newRow("two placeholders")
            << QByteArray("[\"{user} changed {file}\", " + userAndFile + "]")
            << QStringLiteral("N changed a.txt")
            << QStringList{QStringLiteral("file"), QStringLiteral("user")};
        // Without the second element the template is not used at all: the display subject and the
        // stored template both stay empty, so no raw braces reach the reader.
        QTest::newRow("template only")
            << QByteArray(R"(["{user} changed {file}"])") << QString() << QStringList();
        QTest::newRow("no rich subject") << QByteArray("[]") << QString() << QStringList();
        // A dash is not accepted in a placeholder's name, so "{file-name}" counts as ordinary text
        // and stays as it is.
        QTest::newRow("placeholder with a dash stays")
            << QByteArray("[\"{user} shared {file-name}\", " + userAndFile + "]")
            << QStringLiteral("N shared {file-name}")
            << QStringList{QStringLiteral("file"), QStringLiteral("user")};
        // "{target}" is a well-formed placeholder with no parameter, so it is replaced by nothing.
        // The blank before it stays at the end of the text.
        QTest::newRow("placeholder without parameter vanishes")
            << QByteArray("[\"{user} moved {file} to {target}\", " + userAndFile + "]")
            << QStringLiteral("N moved a.txt to ")
            << QStringList{QStringLiteral("file"), QStringLiteral("user")};
        // Every occurrence is replaced, not just the first.
        QTest::newRow("placeholder twice")
            << QByteArray("[\"{file} is {file}\", " + userAndFile + "]")
            << QStringLiteral("a.txt is a.txt")
            << QStringList{QStringLiteral("file"), QStringLiteral("user")};
        // The empty name is a valid key: "{}" looks up "" and finds "gap". The expected list holds
        // one empty string, so it is not an empty list, and the test goes on to compare the
        // template.
        QTest::newRow("empty braces") << QByteArray(R"(["a {} b", {"": {"name": "gap"}}])")
                                      << QStringLiteral("a gap b") << QStringList{QString()};
    }

    void testRichSubject()
    {
        QFETCH(QByteArray, subjectRich);
        QFETCH(QString, displaySubject);
        QFETCH(QStringList, parameterKeys);

        QJsonObject json{{QStringLiteral("activity_id"), 1}};
        // This does not go through parse(), which returns objects only. Broken JSON in a row would
        // read as an empty array here and look like a missing rich subject.
        json.insert(QStringLiteral("subject_rich"), QJsonDocument::fromJson(subjectRich).array());
        const Activity activity = Activity::fromServerJson(json, _account);
        QCOMPARE(activity.displaySubject, displaySubject);
        QCOMPARE(activity.subjectRichParameters.keys(), parameterKeys);
        // The template is kept with its braces, next to the filled-in text, but only when there
        // are parameters to go with it.
        if (!parameterKeys.isEmpty())
            QCOMPARE(activity.richSubject,
                     QJsonDocument::fromJson(subjectRich).array().at(0).toString());
        else
            QVERIFY(activity.richSubject.isEmpty());
    }

    // A parameter's fields; its bare-path link is completed with the account's scheme, host and
    // port, but not its path.
    void testRichSubjectParameter()
    {
        const QJsonObject json = parse(R"({"subject_rich": ["{user} changed {file}", {
            "user": {"type": "user", "id": "n", "name": "N"},
            "file": {"type": "file", "id": "12", "name": "a.txt", "path": "Docs/a.txt",
                     "link": "/nc/f/12"}}]})");
        const Activity activity = Activity::fromServerJson(json, _account);

        const RichSubjectParameter file = parameter(activity, QStringLiteral("file"));
        QCOMPARE(file.type, QStringLiteral("file"));
        QCOMPARE(file.id, QStringLiteral("12"));
        QCOMPARE(file.name, QStringLiteral("a.txt"));
        QCOMPARE(file.path, QStringLiteral("Docs/a.txt"));
        // The parameter's link already contains "/nc". Joining it to the account's whole URL would
        // give "/nc/nc/f/12".
        QCOMPARE(file.link, QUrl(QStringLiteral("https://cloud.example.test:8443/nc/f/12")));

        const RichSubjectParameter user = parameter(activity, QStringLiteral("user"));
        QCOMPARE(user.name, QStringLiteral("N"));
        QVERIFY(user.path.isEmpty());
        // A parameter without a link keeps an empty one; it must not be given the bare address of
        // the server.
        QVERIFY(user.link.isEmpty());
    }

    void testCalendarLink_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<QString>("ownLink");
        QTest::addColumn<QUrl>("link");

        const QUrl eventLink(
            QStringLiteral("https://cloud.example.test:8443/nc/apps/calendar/e/1"));
        const QUrl own(QStringLiteral("https://cloud.example.test:8443/nc/apps/activity"));
        // With no link of its own, a calendar activity takes the one found among its subject's
        // parameters.
        QTest::newRow("calendar without a link")
            << QStringLiteral("calendar") << QString() << eventLink;
        // The activity's own link wins over the parameter's.
        QTest::newRow("calendar with a link")
            << QStringLiteral("calendar") << own.toString() << own;
        // The same parameters are present, with the same link in "b", yet a file activity stays
        // without a link.
        QTest::newRow("other objects never borrow")
            << QStringLiteral("files") << QString() << QUrl();
    }

    void testCalendarLink()
    {
        QFETCH(QString, objectType);
        QFETCH(QString, ownLink);
        QFETCH(QUrl, link);

        // In key order the first parameter has no link, the second has one.
        QJsonObject json = parse(R"({"subject_rich": ["{a} invited you to {b}", {
            "a": {"type": "user", "id": "n", "name": "N"},
            "b": {"type": "calendar-event", "id": "1", "name": "Standup",
                  "link": "https:\/\/cloud.example.test:8443/nc/apps/calendar/e/1"}}]})");
        json.insert(QStringLiteral("object_type"), objectType);
        // For the rows without a link this inserts an empty string, so the key is present but
        // empty. An empty value has to count as no link.
        json.insert(QStringLiteral("link"), ownLink);
        QCOMPARE(Activity::fromServerJson(json, _account).link, link);
    }

    void testPreviews_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<bool>("serverSaysIcon");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("isMimeTypeIcon");

        // The file-type icons are addressed below the account's whole URL, "/nc" included, unlike
        // the bare-path links, which take only scheme, host and port.
        const QString server = _server + QStringLiteral("/nc");
        const QString thumbnail = _server + QStringLiteral("/nc/core/preview?fileId=3");
        // Every row sends this address as its source. A row that expects another one shows that
        // the reader replaced it.
        QTest::newRow("markdown") << QStringLiteral("text/markdown") << false
                                  << server
                + QStringLiteral("/index.php/apps/theming/img/core/filetypes/text.svg")
                                  << true;
        // For a type that is not an image, the server's thumbnail gives way to the file-type icon,
        // and the preview is marked as an icon although the server did not say so.
        QTest::newRow("pdf") << QStringLiteral("application/pdf") << false
                             << server
                + QStringLiteral("/index.php/apps/theming/img/core/filetypes/application-pdf.svg")
                             << true;
        QTest::newRow("image keeps the server's source")
            << QStringLiteral("image/png") << false << thumbnail << false;
        // The server's mark is taken over, but the source still is the server's: for images the
        // flag does not lead to a file-type icon.
        QTest::newRow("image the server marks as an icon")
            << QStringLiteral("image/png") << true << thumbnail << true;
    }

    void testPreviews()
    {
        QFETCH(QString, mimeType);
        QFETCH(bool, serverSaysIcon);
        QFETCH(QString, source);
        QFETCH(bool, isMimeTypeIcon);

        QJsonObject preview{
            {QStringLiteral("link"), QStringLiteral("https://cloud.example.test:8443/nc/f/3")},
            {QStringLiteral("mimeType"), mimeType},
            {QStringLiteral("fileId"), 3},
            {QStringLiteral("view"), QStringLiteral("files")},
            {QStringLiteral("filename"), QStringLiteral("notes")},
            {QStringLiteral("source"),
             QString(_server + QStringLiteral("/nc/core/preview?fileId=3"))},
        };
        // The key is left out when false, so the other rows also cover a preview that lacks it.
        if (serverSaysIcon)
            preview.insert(QStringLiteral("isMimeTypeIcon"), true);
        const QJsonObject json{{QStringLiteral("previews"), QJsonArray{preview}}};
        const Activity activity = Activity::fromServerJson(json, _account);

        QCOMPARE(activity.previews.size(), 1);
        const PreviewData &read = activity.previews.at(0);
        QCOMPARE(read.source, source);
        QCOMPARE(read.isMimeTypeIcon, isMimeTypeIcon);
        QCOMPARE(read.mimeType, mimeType);
        QCOMPARE(read.fileId, 3);
        QCOMPARE(read.view, QStringLiteral("files"));
        QCOMPARE(read.filename, QStringLiteral("notes"));
        // The preview's link is kept as the text the server sent.
        QCOMPARE(read.link, QStringLiteral("https://cloud.example.test:8443/nc/f/3"));
    }

    void testIconRewrite_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("withPreview");
        QTest::addColumn<QString>("expected");

        const QString img = _server + QStringLiteral("/nc/apps/files/img/");
        // With a preview, the server's icon is exchanged for a local one whose colour can be set.
        // The "-color" part is dropped: "add-color.svg" becomes "add.svg".
        QTest::newRow("added, with preview")
            << img + QStringLiteral("add-color.svg") << true
            << QStringLiteral("image://svgimage-custom-color/add.svg");
        // The same icon without a preview stays as the server sent it, so the preview is what
        // triggers the exchange.
        QTest::newRow("added, without preview") << img + QStringLiteral("add-color.svg") << false
                                                << img + QStringLiteral("add-color.svg");
        QTest::newRow("deleted") << img + QStringLiteral("delete.svg") << true
                                 << QStringLiteral("image://svgimage-custom-color/delete.svg");
        QTest::newRow("changed") << img + QStringLiteral("change.svg") << true
                                 << QStringLiteral("image://svgimage-custom-color/change.svg");
        // Only the icons for added, deleted and changed files are exchanged in these rows; a share
        // keeps the server's icon even with a preview.
        QTest::newRow("other icons stay")
            << img + QStringLiteral("share.svg") << true << img + QStringLiteral("share.svg");
    }

    void testIconRewrite()
    {
        QFETCH(QString, icon);
        QFETCH(bool, withPreview);
        QFETCH(QString, expected);

        QJsonObject json{{QStringLiteral("icon"), icon}};
        if (withPreview) {
            // A preview with nothing but a type is enough to count as one.
            json.insert(QStringLiteral("previews"),
                        QJsonArray{QJsonObject{
                            {QStringLiteral("mimeType"), QStringLiteral("image/jpeg")}}});
        }
        QCOMPARE(Activity::fromServerJson(json, _account).icon, expected);
    }

    void testObjectsAndOwnFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<bool>("ownFile");

        QTest::newRow("one object, own file")
            << QByteArray(R"({"objects": {"1": "/a"}, "object_type": "files", "user": "anna"})")
            << false << true;
        QTest::newRow("two objects, someone else's file")
            << QByteArray(R"({"objects": {"1": "/a", "2": "/b"}, "object_type": "files",
                             "user": "bert"})")
            << true << false;
        // The user matches but the object is not a file, so this is no file activity of the user.
        // The missing "objects" key counts as no objects.
        QTest::newRow("own calendar entry")
            << QByteArray(R"({"object_type": "calendar", "user": "anna"})") << false << false;
        // User names are compared exactly: "Anna" is not "anna".
        QTest::newRow("user name in another case")
            << QByteArray(R"({"object_type": "files", "user": "Anna"})") << false << false;
    }

    void testObjectsAndOwnFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, multiple);
        QFETCH(bool, ownFile);

        const Activity activity = Activity::fromServerJson(parse(json), _account);
        QCOMPARE(activity.hasMultipleObjects, multiple);
        QCOMPARE(activity.isCurrentUserFileActivity, ownFile);
    }

    void testActionFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("primary");

        // The label arrives percent-encoded and is decoded for display: "%20" becomes a blank. A
        // missing "primary" means false.
        QTest::newRow("encoded label, no primary")
            << QByteArray(
                   R"({"label": "Mark%20as%20read", "link": "https:\/\/h/x", "type": "POST"})")
            << QStringLiteral("Mark as read") << QByteArray("POST") << false;
        // A label that is not encoded passes through the decoding unchanged, letters outside ASCII
        // included.
        QTest::newRow("primary") << QByteArray(
            R"({"label": "Öffnen", "link": "https:\/\/h/x", "type": "WEB",
                             "primary": true})")
                                 << QStringLiteral("Öffnen") << QByteArray("WEB") << true;
        // Only a JSON true makes an action primary; the text "true" does not.
        QTest::newRow("primary as text is no primary")
            << QByteArray(R"({"label": "Delete", "type": "DELETE", "primary": "true"})")
            << QStringLiteral("Delete") << QByteArray("DELETE") << false;
        QTest::newRow("empty") << QByteArray("{}") << QString() << QByteArray() << false;
    }

    void testActionFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, label);
        QFETCH(QByteArray, verb);
        QFETCH(bool, primary);

        const QJsonObject object = parse(json);
        const ActivityLink link = ActivityLink::fromJson(object);
        QCOMPARE(link.label, label);
        QCOMPARE(link.verb, verb);
        QCOMPARE(link.primary, primary);
        // The action's link is the server's text as it stands. Where the row has no link, both
        // sides are empty.
        QCOMPARE(link.link, object.value(QLatin1String("link")).toString());
        QVERIFY(link.imageSource.isEmpty());
        QVERIFY(link.imageSourceHovered.isEmpty());

        // The record keeps a server row's actions in the server's order.
        const QJsonObject activity{
            {QStringLiteral("actions"),
             QJsonArray{object, QJsonObject{{QStringLiteral("type"), QStringLiteral("GET")}}}}};
        const Activity read = Activity::fromServerJson(activity, _account);
        // Both actions are kept, even for the row whose first action is an empty object.
        // Incomplete actions are not dropped, so code that uses them has to cope with an empty
        // verb or link.
        QCOMPARE(read.links.size(), 2);
        QCOMPARE(read.links.at(0).label, label);
        QCOMPARE(read.links.at(1).verb, QByteArray("GET"));
    }

    void testResolveActivityLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("accountUrl");
        QTest::addColumn<QUrl>("expected");

        const QUrl account(QStringLiteral("https://cloud.example.test:8443/nc"));
        // A link without a port gets the account's port, even when its scheme and host differ from
        // the account's.
        QTest::newRow("scheme and host, no port")
            << QStringLiteral("http://other.example.test/apps/x") << account
            << QUrl(QStringLiteral("http://other.example.test:8443/apps/x"));
        // A port given in the link is not replaced.
        QTest::newRow("own port kept")
            << QStringLiteral("https://other.example.test:99/x") << account
            << QUrl(QStringLiteral("https://other.example.test:99/x"));
        // A bare path takes scheme, host and port from the account. The account's own path "/nc"
        // is not put in front of it.
        QTest::newRow("bare path") << QStringLiteral("/f/12") << account
                                   << QUrl(QStringLiteral("https://cloud.example.test:8443/f/12"));
        // The query must not end up inside the path, where its question mark would be encoded, and
        // "%2F" must not be decoded to a slash.
        QTest::newRow("bare path with a query")
            << QStringLiteral("/call/r1?x=1&y=%2F") << account
            << QUrl(QStringLiteral("https://cloud.example.test:8443/call/r1?x=1&y=%2F"));
        // With no port on either side, none is added.
        QTest::newRow("account without port")
            << QStringLiteral("/f/12") << QUrl(QStringLiteral("https://cloud.example.test"))
            << QUrl(QStringLiteral("https://cloud.example.test/f/12"));
        QTest::newRow("query and fragment stay")
            << QStringLiteral("https://cloud.example.test/apps/files/?dir=/a%20b#top") << account
            << QUrl(QStringLiteral("https://cloud.example.test:8443/apps/files/?dir=/a%20b#top"));
        // No link must stay no link. Completing it from the account would give a row without a
        // target the server's address to open.
        QTest::newRow("empty") << QString() << account << QUrl();
        // Blanks are trimmed before the check for an empty link.
        QTest::newRow("blanks only") << QStringLiteral("   ") << account << QUrl();
    }

    void testResolveActivityLink()
    {
        QFETCH(QString, link);
        QFETCH(QUrl, accountUrl);
        QFETCH(QUrl, expected);

        const QUrl resolved = resolveActivityLink(link, accountUrl);
        QCOMPARE(resolved, expected);
        QCOMPARE(resolved.isEmpty(), expected.isEmpty());
    }

    void testFileTypeIconPath_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("icon");

        QTest::newRow("plain text") << QStringLiteral("text/plain") << QStringLiteral("text.svg");
        // The type is matched through its parents in the MIME database, not only by its own name.
        QTest::newRow("markdown inherits plain text")
            << QStringLiteral("text/markdown") << QStringLiteral("text.svg");
        QTest::newRow("image") << QStringLiteral("image/png") << QStringLiteral("image.svg");
        QTest::newRow("audio") << QStringLiteral("audio/mpeg") << QStringLiteral("audio.svg");
        QTest::newRow("video") << QStringLiteral("video/mp4") << QStringLiteral("video.svg");
        QTest::newRow("odt") << QStringLiteral("application/vnd.oasis.opendocument.text")
                             << QStringLiteral("x-office-document.svg");
        QTest::newRow("docx") << QStringLiteral(
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document")
                              << QStringLiteral("x-office-document.svg");
        QTest::newRow("pages") << QStringLiteral("application/vnd.apple.pages")
                               << QStringLiteral("x-office-document.svg");
        QTest::newRow("drawing") << QStringLiteral("application/vnd.oasis.opendocument.graphics")
                                 << QStringLiteral("x-office-drawing.svg");
        QTest::newRow("pptx") << QStringLiteral(
            "application/vnd.openxmlformats-officedocument.presentationml.presentation")
                              << QStringLiteral("x-office-presentation.svg");
        QTest::newRow("keynote") << QStringLiteral("application/vnd.apple.keynote")
                                 << QStringLiteral("x-office-presentation.svg");
        QTest::newRow("spreadsheet")
            << QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")
            << QStringLiteral("x-office-document.svg");
        QTest::newRow("numbers") << QStringLiteral("application/vnd.apple.numbers")
                                 << QStringLiteral("x-office-document.svg");
        QTest::newRow("pdf") << QStringLiteral("application/pdf")
                             << QStringLiteral("application-pdf.svg");
        // The database knows this type, but it has no icon of its own here and gets the general
        // one.
        QTest::newRow("zip") << QStringLiteral("application/zip") << QStringLiteral("file.svg");
        // A name the database does not know gives an invalid type, which leads to the general icon
        // as well.
        QTest::newRow("unknown") << QStringLiteral("application/x-tavrel-unknown")
                                 << QStringLiteral("file.svg");
    }

    void testFileTypeIconPath()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, icon);

        // The lookup depends on the MIME database of the machine. A type missing there comes back
        // invalid and gets "file.svg", so a row that expects another icon would fail.
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
        QCOMPARE(fileTypeIconPath(type),
                 QStringLiteral("/index.php/apps/theming/img/core/filetypes/") + icon);
    }

    void testFileTypeIconOfInvalidType()
    {
        // A default-constructed type has no name and no parents, and must still give a usable
        // path.
        QCOMPARE(fileTypeIconPath(QMimeType()),
                 QStringLiteral("/index.php/apps/theming/img/core/filetypes/file.svg"));
    }

    void testIdentity()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Activity a = withDate(3, QStringLiteral("anna@host"), now);
        // Type, id and account name match while date and subject differ, and the two still count
        // as the same record. A row that is fetched again with new text is thus recognised as the
        // old one.
        Activity sameRow = withDate(3, QStringLiteral("anna@host"), now.addDays(-1));
        sameRow.subject = QStringLiteral("another subject");
        QVERIFY(a == sameRow);
        QVERIFY(!(a != sameRow));
        // The next checks change one part of the identity at a time: account name, id, then type.
        // Servers number their rows independently, so the id alone would mix up two accounts.
        QVERIFY(a != withDate(3, QStringLiteral("bert@host"), now));
        QVERIFY(a != withDate(4, QStringLiteral("anna@host"), now));
        Activity notification = a;
        notification.type = Activity::NotificationType;
        QVERIFY(a != notification);

        // Searches in lists go by the identity.
        ActivityList list{withDate(1, QStringLiteral("anna@host"), now), notification, a};
        // The notification at index 1 has the same id and account name; only its type keeps it
        // from being found first.
        QCOMPARE(list.indexOf(sameRow), 2);
        // A copy with another date and subject removes the stored record.
        QVERIFY(list.removeOne(sameRow));
        QCOMPARE(list.size(), 2);
        // What is left is the record with id 1 and the notification, and neither is equal to the
        // removed one.
        QVERIFY(!list.contains(a));
    }

    void testOrder()
    {
        // The time is taken once, so the distances between the three records are exact.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Activity oldest = withDate(1, QStringLiteral("a"), now.addDays(-3));
        const Activity middle = withDate(2, QStringLiteral("a"), now.addDays(-1));
        const Activity newest = withDate(3, QStringLiteral("a"), now);
        // "Less than" means newer, so an ascending sort puts the latest record at the top.
        QVERIFY(newest < oldest);
        QVERIFY(!(oldest < newest));
        // A record must not come before itself: std::sort needs a strict order, and its behaviour
        // is undefined without one.
        QVERIFY(!(middle < middle));

        ActivityList list{middle, oldest, newest};
        std::sort(list.begin(), list.end());
        // This comparison goes by identity, not by date, so it is the ids 3, 2 and 1 that prove
        // the order.
        QCOMPARE(list, (ActivityList{newest, middle, oldest}));
        // Lists compare element by element with the same rule.
        QVERIFY((ActivityList{newest}) < (ActivityList{oldest}));
        // When one list is the beginning of the other, the shorter one comes first.
        QVERIFY((ActivityList{newest}) < (ActivityList{newest, oldest}));
    }

    // What QML and queued signals see of the record.
    void testMetaTypes()
    {
        const QMetaObject &meta = Activity::staticMetaObject;
        // Count and positions are both fixed here, and the reads at the end of this test go by
        // position. A new or moved property means changing these lines too.
        QCOMPARE(meta.propertyCount(), 3);
        QCOMPARE(QByteArray(meta.property(0).name()), QByteArray("type"));
        QCOMPARE(QByteArray(meta.property(1).name()), QByteArray("talkNotificationData"));
        QCOMPARE(QByteArray(meta.property(2).name()), QByteArray("subjectRichParameters"));
        const QMetaEnum type = QMetaEnum::fromType<Activity::Type>();
        QCOMPARE(type.keyCount(), 6);
        // The value 5 must keep this name; a new enumerator in front of it would shift it and
        // change what stored or passed numbers mean.
        QCOMPARE(QByteArray(type.valueToKey(5)), QByteArray("DummyMoreActivitiesAvailableType"));

        Activity activity = withDate(8, QStringLiteral("a"), QDateTime::currentDateTimeUtc());
        activity.talkNotificationData.conversationToken = QStringLiteral("room");
        // The list has to survive the way into a QVariant and back, nested talk data included.
        const QVariant variant = QVariant::fromValue(ActivityList{activity});
        const auto back = variant.value<ActivityList>();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0).talkNotificationData.conversationToken, QStringLiteral("room"));

        // The gadget property reads through the meta object, as QML reads it.
        const QVariant talk = meta.property(1).readOnGadget(&activity);
        QCOMPARE(talk.value<TalkNotificationData>().conversationToken, QStringLiteral("room"));
        // Read through the meta object, the enum property can be converted to its number.
        QCOMPARE(meta.property(0).readOnGadget(&activity).toInt(), int(Activity::ActivityType));
    }
};

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestActivity)
#include "testactivity.moc"
