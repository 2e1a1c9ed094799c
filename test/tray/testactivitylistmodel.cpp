// The tray's activity list model: rows and roles of each kind of record, the rows the tray user
// adds and removes, and the server's activity pages fetched from the test server over loopback.

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "desktopaccountfixture.h"
#include "tray/activitylistmodel.h"
#include "tray/trayclock.h"
#include "utility.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <utility>

using namespace ZAV;

namespace {

// Drives ActivityListModel through its add, remove, refresh and fetch calls and reads the outcome
// back through roles, signals and the requests the test server has recorded. Small builders make
// the records and JSON pages the tests feed in. TimedList puts a model on a simulated wall clock,
// and TimeTextView mirrors the relative times a view would be showing, so a time that moved
// without an announcement is seen as a difference between the two. Tests that need a server first
// bring up an account with connectedAccount and then wait for the model's activityJobStatusCode
// signal. The clocks and the window check are static hooks shared by all models, so they have to
// be put back after use.
ActivityLink action(const QByteArray &verb, const QString &label = {})
{
    ActivityLink link;
    link.verb = verb;
    // Without a label the verb doubles as one; testActionButtons relies on this when it compares
    // menu labels with verbs.
    link.label = label.isEmpty() ? QString::fromLatin1(verb) : label;
    link.link = QStringLiteral("https://cloud.example.test/ocs/action");
    return link;
}

// A local file record with the fixed id 7. Tests that add several of these to one model give the
// others ids of their own.
Activity fileRow(SyncFileItem::Status status, const QString &kind = {}, bool previews = false)
{
    Activity activity;
    activity.type = Activity::SyncFileItemType;
    activity.id = 7;
    activity.syncItemStatus = status;
    activity.activityKind = kind;
    // One default preview is enough to make the list non-empty, which is what testIcon needs for
    // the "-bordered" icons.
    if (previews)
        activity.previews.append(PreviewData());
    return activity;
}

// Reads through data() with a top-level index, the way a view does, so a row outside the model
// gives an invalid index rather than a crash in the helper.
QVariant roleOf(const ActivityListModel &model, int row, int role)
{
    return model.data(model.index(row), role);
}

// A file row synchronised at that moment (ms since the epoch).
Activity fileRowAt(int row, qint64 whenMs)
{
    Activity activity = fileRow(SyncFileItem::Success);
    // Distinct row numbers give distinct ids, starting at 1000 and so clear of the fixed id 7 of
    // fileRow.
    activity.id = 1000 + row;
    activity.dateTime = QDateTime::fromMSecsSinceEpoch(whenMs);
    return activity;
}

// The relative times as a list view shows them: read when a row comes and when the model
// announces a new time for it, with the rows it was announced for.
struct TimeTextView
{
    // The connections hang on the context member, because this struct is no QObject; they end when
    // the view is destroyed. The lambdas keep a pointer to this, so the view has to stay where it
    // was built.
    explicit TimeTextView(const ActivityListModel &model)
        : model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
                         [this](const QModelIndex &, int first, int last) {
                             // Inserting in ascending order keeps the lists in step with the
                             // model: for rows 2 to 3, the text of row 2 goes in at 2 and that of
                             // row 3 right behind it.
                             for (int row = first; row <= last; ++row) {
                                 texts.insert(row, textOf(row));
                                 // In the constructor the bare name model is the parameter, which
                                 // the lambda does not capture, hence this->model.
                                 dates.insert(row, this->model.activityAt(row)->dateTime);
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context,
                         [this](const QModelIndex &, int first, int last) {
                             texts.remove(first, last - first + 1);
                             dates.remove(first, last - first + 1);
                         });
        // A reset says nothing about which rows survived, so both lists are rebuilt from the
        // model.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] {
            texts = currentTexts();
            dates.clear();
            for (int row = 0; row < this->model.rowCount(); ++row)
                dates.append(this->model.activityAt(row)->dateTime);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                const QList<int> &roles) {
                             // Any dataChanged with other roles fails the test, so a model that
                             // refreshes whole rows just to move a time is caught. A failing check
                             // leaves this lambda only; the test body goes on until it looks at
                             // QTest::currentTestFailed().
                             QCOMPARE(roles, QList<int>{ActivityListModel::PointInTimeRole});
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                 // Holds from one takeAnnounced() to the next: a row may be
                                 // announced again after a later firing, but not twice within one.
                                 QVERIFY2(!announced.contains(row),
                                          "a row announced twice at once");
                                 announced.append(row);
                                 // The text is read again only for announced rows. A row the model
                                 // forgets to announce therefore keeps its old text here and
                                 // differs from currentTexts().
                                 texts[row] = textOf(row);
                             }
                         });
    }

    QString textOf(int row) const
    {
        return model.index(row).data(ActivityListModel::PointInTimeRole).toString();
    }
    // What the model would answer at this moment, as opposed to texts, which holds what was last
    // read for display. When the two are equal, nothing shown is stale.
    QStringList currentTexts() const
    {
        QStringList current;
        for (int row = 0; row < model.rowCount(); ++row)
            current.append(textOf(row));
        return current;
    }
    // Hands over the rows announced since the last call and leaves the list empty for the next
    // firing. They are sorted because the model may announce them in several ranges, while the
    // tests expect ascending row numbers.
    QList<int> takeAnnounced()
    {
        std::sort(announced.begin(), announced.end());
        return std::exchange(announced, {});
    }
    // The rows whose time reads otherwise at that moment (or may, under a translation) than
    // now.
    QList<int> dueRows(qint64 atMs) const
    {
        QList<int> due;
        for (int row = 0; row < model.rowCount(); ++row) {
            // The next change is sought from the present clock time, and one that falls exactly on
            // atMs counts as due. With the clock at 14:00:00, a change at 14:00:05 is due for a
            // step at 14:00:15.
            if (changeAfter(row, TrayClock::wallNowMs()) <= atMs)
                due.append(row);
        }
        return due;
    }
    // The same for the moment the model's timer runs out.
    QList<int> dueRows() const
    {
        // The timer's interval counts from the moment it was set, so this holds only while the
        // clock has not moved since. Call it before runOutTimer(), which moves the clock and lets
        // the model set the next step.
        return dueRows(TrayClock::wallNowMs() + model.timeTextTimer().interval());
    }
    // When the row's time first reads otherwise after that moment.
    qint64 changeAfter(int row, qint64 afterMs) const
    {
        // Works from the date noted when the row came, and asks Utility for the moment, so that
        // the model's own schedule can be held against it.
        return Utility::timeAgoInWordsNextChange(dates.at(row).toLocalTime(),
                                                 QDateTime::fromMSecsSinceEpoch(afterMs))
            .toMSecsSinceEpoch();
    }

    // Not owned; the model has to outlive the view.
    const ActivityListModel &model;
    QObject context;
    // The texts last read and the dates of the rows, both indexed by model row and kept at the
    // same length by the insert, remove and reset handlers.
    QStringList texts;
    QList<QDateTime> dates;
    // Rows announced since the last takeAnnounced(), in the order in which the signals came.
    QList<int> announced;
};

// A list model on the tray's wall clock, which stands still at a moment the test moves on, with
// a view of the model's times; the real clock comes back at the end.
struct TimedList
{
    explicit TimedList(const QDateTime &start)
        : wallNow(start.toMSecsSinceEpoch())
    {
        // The members are already built when the clock is swapped, but the model is still empty,
        // so no row has been shown under the real clock. The callback points into this object,
        // which must not be moved.
        TrayClock::setWallClock([this] { return wallNow; });
    }
    // Runs before the members are destroyed, so the callback is dropped while wallNow still
    // exists.
    ~TimedList() { TrayClock::setWallClock({}); }

    // Lets the clock run to the moment the timer was set for, and the timer run out there;
    // false when it is not set.
    bool runOutTimer()
    {
        if (!model.timeTextTimer().isActive())
            return false;
        // The clock has to move before the slot runs, because the model reads the time there to
        // find out which rows have changed.
        wallNow += model.timeTextTimer().interval();
        // Called by name, which also reaches a slot that is not public, and run directly since
        // both sides live in one thread. Tests using this struct enter no event loop, so the real
        // timer does not expire on its own and minutes pass without waiting.
        QMetaObject::invokeMethod(&model, "slotTimeTextsChanged");
        return true;
    }

    // Milliseconds since the epoch. Tests may also add to it directly to let time pass without the
    // timer running out.
    qint64 wallNow;
    // The order of declaration matters: the tester and the view are built on the model, so they
    // come after it and are destroyed before it.
    ActivityListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    TimeTextView view{model};
};

// An entry that holds no ActivityLink comes out as an empty verb, so a wrongly typed role value
// shows up as a difference in the comparison.
QList<QByteArray> verbsOf(const QVariant &links)
{
    QList<QByteArray> verbs;
    for (const auto &value : links.toList())
        verbs.append(value.value<ActivityLink>().verb);
    return verbs;
}

// Wraps the activities as {"ocs": {"data": [...]}}, the envelope in which activitiesReceived()
// expects a page.
QJsonDocument page(const QJsonArray &activities)
{
    return QJsonDocument(
        QJsonObject{{QStringLiteral("ocs"), QJsonObject{{QStringLiteral("data"), activities}}}});
}

// Makes count activities, newest first, with ids falling from firstId and a minute between them.
// From oldFromIndex on they are dated 31 days back; a negative index makes none old. For example
// feed(50, 5, 2) gives 50 and 49 as recent and 48, 47 and 46 as old.
QJsonArray feed(qint64 firstId, int count, int oldFromIndex = -1)
{
    QJsonArray activities;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QDateTime when
            = oldFromIndex >= 0 && i >= oldFromIndex ? now.addDays(-31) : now.addSecs(-60 * i);
        activities.append(FakeServer::ActivityService::activity(firstId - i, when));
    }
    return activities;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so every
// row starts with a new server and no accounts. What a test sets on the static hooks would
// otherwise carry over into the next one, hence the resets in cleanup().
class TestActivityListModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;

    // A connected account on the test server whose capabilities offer activities; the model is
    // handed its state before the connection is made, so the model sees it come up.
    AccountStatePtr connectedAccount(ActivityListModel &model, bool withActivities = true)
    {
        // Merged before the account is added, so the activity capability is already on offer when
        // the account connects.
        if (withActivities) {
            _server->handler().mergeCapabilities(QJsonObject{
                {QStringLiteral("activity"),
                 QJsonObject{{QStringLiteral("apiv2"), QJsonArray{"filters", "previews"}}}}});
        }
        const AccountStatePtr state = _server->addAccount();
        // The model is given a plain pointer, so callers hold on to the returned AccountStatePtr
        // while they work with the model.
        model.setAccountState(state.data());
        // If the connection does not come up, the result is a null pointer, which callers have to
        // check with QVERIFY(state) before going on.
        if (!waitForState(state, AccountState::Connected))
            return {};
        return state;
    }

private slots:
    void initTestCase()
    {
        // No tray window exists in this test. A closed window stops both fetching and the timing
        // of texts, so the model is told that it is open.
        ActivityListModel::setTrayWindowOpenCheck([] { return true; });
    }

    void init() { _server = std::make_unique<DesktopAccountServer>(); }

    void cleanup()
    {
        // The accounts go before the server they talk to.
        removeAllAccounts();
        _server.reset();
        // testNetworkErrors sets a clock that reads one of its local variables, which is gone by
        // now; an empty function takes that clock out of use.
        TrayClock::setSteadyClock({});
        // Likewise replaces the check of testNothingTimedWhileTheTrayWindowIsClosed, which refers
        // to a local flag, and the "closed" answer that testReplies may leave behind if it fails
        // half way.
        ActivityListModel::setTrayWindowOpenCheck([] { return true; });
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void testRoleNames()
    {
        ActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto names = model.roleNames();
        // The map also holds the roles inherited from Qt, which lie below IconRole, so only those
        // from IconRole up are counted.
        const auto own = std::count_if(names.keyBegin(), names.keyEnd(), [](int role) {
            return role >= ActivityListModel::IconRole;
        });
        // A role added to or dropped from the table has to change this number as well. The two
        // account roles checked below are not part of it, as they have no name.
        QCOMPARE(own, 29);
        QCOMPARE(names.value(Qt::DisplayRole), QByteArray("display"));
        QVERIFY(!names.contains(ActivityListModel::AccountRole));
        QVERIFY(!names.contains(ActivityListModel::AccountConnectedRole));
        QCOMPARE(names.value(ActivityListModel::IconRole), QByteArray("icon"));
        QCOMPARE(names.value(ActivityListModel::ActivityRole), QByteArray("activity"));
        QCOMPARE(names.value(ActivityListModel::PointInTimeRole), QByteArray("dateTime"));
        // Pins the numeric value: 287 is Qt::UserRole (256) plus 31. Inserting a role ahead of
        // ActivityRole shifts it and fails here.
        QCOMPARE(int(ActivityListModel::ActivityRole), 287);

        Activity activity = fileRow(SyncFileItem::Success);
        model.addSyncFileItemToActivityList(activity);
        // The list is flat: a row used as parent has no children, although the model itself has
        // one row.
        QCOMPARE(model.rowCount(model.index(0)), 0);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!roleOf(model, 0, ActivityListModel::ShareableRole).isValid());
        // A number beyond the model's roles gives an invalid variant, not an empty string or a
        // zero.
        QVERIFY(!roleOf(model, 0, Qt::UserRole + 100).isValid());
        // With a single row, sibling(5, 0) yields an invalid index, and data() has to answer that
        // with an invalid variant instead of reaching into its list.
        QVERIFY(
            !model.data(model.index(0).sibling(5, 0), ActivityListModel::ObjectTypeRole).isValid());
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActivityIndexRole).toInt(), 0);
    }

    // Server activities as the reader makes them, shown through the role table. (JSON's "\/"
    // keeps a double slash out of the raw strings, which the meta-object compiler would take
    // for a comment.)
    void testServerJsonRoles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");

        const QByteArray withPreview = R"({"activity_id": 12, "type": "file_created",
            "object_type": "files", "object_id": 99, "object_name": "/a.txt",
            "subject": "You created a.txt", "link": "https:\/\/cloud.example.test/f/99",
            "datetime": "2026-01-01T10:00:00+00:00",
            "previews": [{"link": "https:\/\/cloud.example.test/p", "source": "https:\/\/cloud.example.test/core/preview?fileId=99",
                          "mimeType": "text/plain", "fileId": 99, "view": "files",
                          "isMimeTypeIcon": false, "filename": "a.txt"}]})";
        const QByteArray plain = R"({"activity_id": 13, "type": "calendar_event",
            "object_type": "calendar", "subject": "Event",
            "icon": "https:\/\/cloud.example.test/apps/calendar/img/calendar.svg"})";
        // Well-formed JSON whose values have the wrong types: a text as id, numbers as subject and
        // link, a text where a list of previews belongs. The rows below expect these to read as
        // empty values, with the record still making a row.
        const QByteArray malformed = R"({"activity_id": "x", "subject": 5, "previews": "no",
            "link": 7})";

        QTest::newRow("object id")
            << withPreview << int(ActivityListModel::ObjectIdRole) << QVariant(99);
        QTest::newRow("object type") << withPreview << int(ActivityListModel::ObjectTypeRole)
                                     << QVariant(QStringLiteral("files"));
        QTest::newRow("subject") << withPreview << int(ActivityListModel::ActionTextRole)
                                 << QVariant(QStringLiteral("You created a.txt"));
        QTest::newRow("kind of row") << withPreview << int(ActivityListModel::ActionRole)
                                     << QVariant(QStringLiteral("Activity"));
        QTest::newRow("link") << withPreview << int(ActivityListModel::LinkRole)
                              << QVariant(QStringLiteral("https://cloud.example.test/f/99"));
        QTest::newRow("title colour") << withPreview << int(ActivityListModel::ActionTextColorRole)
                                      << QVariant(QStringLiteral("#222"));
        // The server's icon address is kept whole and put behind the prefix of the image provider
        // that colours it.
        QTest::newRow("server icon")
            << plain << int(ActivityListModel::IconRole)
            << QVariant(
                   QStringLiteral("image://svgimage-custom-color/"
                                  "https://cloud.example.test/apps/calendar/img/calendar.svg"));
        QTest::newRow("no link") << plain << int(ActivityListModel::LinkRole)
                                 << QVariant(QString());
        // An invalid variant stands for "no thumbnail", unlike a missing link, which reads as an
        // empty string.
        QTest::newRow("no thumbnail")
            << plain << int(ActivityListModel::ThumbnailRole) << QVariant();
        QTest::newRow("malformed: empty subject")
            << malformed << int(ActivityListModel::ActionTextRole) << QVariant(QString());
        QTest::newRow("malformed: no link")
            << malformed << int(ActivityListModel::LinkRole) << QVariant(QString());
        QTest::newRow("malformed: no thumbnail")
            << malformed << int(ActivityListModel::ThumbnailRole) << QVariant();
    }

    void testServerJsonRoles()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, role);
        QFETCH(QVariant, expected);

        // Never connected; it merely supplies the account and base address that fromServerJson
        // takes.
        AccountPtr account = Account::create();
        account->setUrl(QUrl(QStringLiteral("https://cloud.example.test")));
        ActivityListModel model;
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
        // Guards the raw strings above: a typing slip in them would parse to an empty object, and
        // the rows that expect empty values would then pass for the wrong reason.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The call for file items serves here as a plain way to add one row. It leaves the kind of
        // record alone: the "kind of row" case expects "Activity", not "File".
        model.addSyncFileItemToActivityList(Activity::fromServerJson(object, account));
        QCOMPARE(roleOf(model, 0, role), expected);
    }

    void testThumbnail()
    {
        ActivityListModel model;
        Activity talk;
        talk.type = Activity::NotificationType;
        talk.id = 1;
        talk.talkNotificationData.userAvatar = QStringLiteral("image://avatars/bob");
        Activity preview = fileRow(SyncFileItem::Success);
        PreviewData data;
        data.source = QStringLiteral("https://cloud.example.test/preview.png");
        data.mimeType = QStringLiteral("image/png");
        data.fileId = 5;
        data.filename = QStringLiteral("p.png");
        preview.previews = {data};
        // Rows keep the order in which they are added, whichever call adds them, so the
        // notification is row 0 and the file row 1.
        model.addNotificationToActivityList(talk);
        model.addSyncFileItemToActivityList(preview);

        const auto avatar = roleOf(model, 0, ActivityListModel::ThumbnailRole).toMap();
        // The avatar is already an image provider address and is passed on as it is, whereas the
        // preview's web address further down gets the tray image provider's prefix.
        QCOMPARE(avatar.value(QStringLiteral("source")).toString(),
                 talk.talkNotificationData.userAvatar);
        // This flag tells the two kinds of thumbnail apart; it is true for the avatar and false
        // for the file preview.
        QCOMPARE(avatar.value(QStringLiteral("isUserAvatar")).toBool(), true);
        QCOMPARE(roleOf(model, 0, ActivityListModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/talk-bordered.svg"));
        const auto thumb = roleOf(model, 1, ActivityListModel::ThumbnailRole).toMap();
        QCOMPARE(
            thumb.value(QStringLiteral("source")).toString(),
            QStringLiteral("image://tray-image-provider/https://cloud.example.test/preview.png"));
        QCOMPARE(thumb.value(QStringLiteral("fileId")).toInt(), 5);
        QCOMPARE(thumb.value(QStringLiteral("filename")).toString(), QStringLiteral("p.png"));
        QCOMPARE(thumb.value(QStringLiteral("isUserAvatar")).toBool(), false);
    }

    void testIcon_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("previews");
        QTest::addColumn<QString>("icon");

        // For errors, ignored files, conflicts and name clashes the status alone picks the icon;
        // these cases carry no activity kind.
        QTest::newRow("fatal") << int(SyncFileItem::FatalError) << QString() << false
                               << "state-error.svg";
        QTest::newRow("blacklisted")
            << int(SyncFileItem::BlacklistedError) << QString() << false << "state-error.svg";
        QTest::newRow("ignored") << int(SyncFileItem::FileIgnored) << QString() << false
                                 << "state-info.svg";
        QTest::newRow("conflict") << int(SyncFileItem::Conflict) << QString() << false
                                  << "state-warning.svg";
        QTest::newRow("name clash")
            << int(SyncFileItem::FileNameClash) << QString() << false << "state-warning.svg";
        QTest::newRow("created") << int(SyncFileItem::Success) << "file_created" << false
                                 << "add.svg";
        // Without an error or warning status the kind decides, here even with NoStatus, and having
        // a preview turns add.svg into add-bordered.svg.
        QTest::newRow("created, preview")
            << int(SyncFileItem::NoStatus) << "file_created" << true << "add-bordered.svg";
        QTest::newRow("deleted") << int(SyncFileItem::Success) << "file_deleted" << false
                                 << "delete.svg";
        QTest::newRow("deleted, preview")
            << int(SyncFileItem::Success) << "file_deleted" << true << "delete-bordered.svg";
        QTest::newRow("changed") << int(SyncFileItem::Success) << "file_changed" << false
                                 << "change.svg";
        // With an empty kind the row falls back to the "change" icon.
        QTest::newRow("changed, preview")
            << int(SyncFileItem::Success) << QString() << true << "change-bordered.svg";
    }

    void testIcon()
    {
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(bool, previews);
        QFETCH(QString, icon);

        ActivityListModel model;
        // The status travels through the data table as an int and is turned back into the enum
        // here.
        model.addSyncFileItemToActivityList(fileRow(SyncFileItem::Status(status), kind, previews));
        QCOMPARE(roleOf(model, 0, ActivityListModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/") + icon);
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActionRole).toString(),
                 QStringLiteral("File"));
    }

    void testOtherIcons()
    {
        ActivityListModel model;
        // No status is set on this sync result, and it is expected to show the error icon. The
        // notification below has neither icon nor avatar and gets the general activity icon.
        Activity sync;
        sync.type = Activity::SyncResultType;
        sync.id = 1;
        Activity notification;
        notification.type = Activity::NotificationType;
        notification.id = 2;
        model.addSyncFileItemToActivityList(sync);
        model.addNotificationToActivityList(notification);
        QCOMPARE(roleOf(model, 0, ActivityListModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/state-error.svg"));
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActionRole).toString(),
                 QStringLiteral("Sync"));
        QCOMPARE(roleOf(model, 1, ActivityListModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/activity.svg"));
        QCOMPARE(roleOf(model, 1, ActivityListModel::ActionRole).toString(),
                 QStringLiteral("Notification"));
    }

    void testActionButtons_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<QList<QByteArray>>("verbs");
        QTest::addColumn<QList<QByteArray>>("buttons");
        // Positions in the activity's full list of links, not among the buttons or within the
        // menu.
        QTest::addColumn<QList<int>>("menuIndexes");

        // The buttons are the first four links and the menu starts at index 3, so PUT is on offer
        // in both places.
        QTest::newRow("six actions")
            << QStringLiteral("files") << QList<QByteArray>{"GET", "POST", "WEB", "PUT", "A5", "A6"}
            << QList<QByteArray>{"GET", "POST", "WEB", "PUT"} << QList<int>{3, 4, 5};
        // With just two links there is no context menu, and the WEB link that was dropped is not
        // moved into one.
        QTest::newRow("chat hides web")
            << QStringLiteral("chat") << QList<QByteArray>{"WEB", "REPLY"}
            << QList<QByteArray>{"REPLY"} << QList<int>{};
        QTest::newRow("delete hidden")
            << QStringLiteral("files") << QList<QByteArray>{"DELETE", "GET"}
            << QList<QByteArray>{"GET"} << QList<int>{};
        // DELETE is hidden for files but kept as a button for a remote share.
        QTest::newRow("delete of a remote share")
            << QStringLiteral("remote_share") << QList<QByteArray>{"POST", "DELETE"}
            << QList<QByteArray>{"POST", "DELETE"} << QList<int>{};
        // The first four links are taken before filtering. DELETE falls out of DELETE, GET, POST
        // and PUT, which leaves three buttons; WEB at index 4 does not move up to fill the gap and
        // is found in the menu, next to PUT at index 3.
        QTest::newRow("filtered inside the first four")
            << QStringLiteral("files") << QList<QByteArray>{"DELETE", "GET", "POST", "PUT", "WEB"}
            << QList<QByteArray>{"GET", "POST", "PUT"} << QList<int>{3, 4};
    }

    void testActionButtons()
    {
        QFETCH(QString, objectType);
        QFETCH(QList<QByteArray>, verbs);
        QFETCH(QList<QByteArray>, buttons);
        QFETCH(QList<int>, menuIndexes);

        Activity activity;
        activity.type = Activity::NotificationType;
        activity.id = 3;
        activity.objectType = objectType;
        for (const auto &verb : verbs)
            activity.links.append(action(verb));
        ActivityListModel model;
        model.addNotificationToActivityList(activity);

        // This role gives the links unfiltered and in order, including those that neither the
        // buttons nor the menu show.
        QCOMPARE(verbsOf(roleOf(model, 0, ActivityListModel::ActionsLinksRole)), verbs);
        QCOMPARE(verbsOf(roleOf(model, 0, ActivityListModel::ActionsLinksForActionButtonsRole)),
                 buttons);
        QList<int> indexes;
        for (const auto &entry :
             roleOf(model, 0, ActivityListModel::ActionsLinksContextMenuRole).toList()) {
            const auto map = entry.toMap();
            indexes.append(map.value(QStringLiteral("actionIndex")).toInt());
            // The label equals the verb here, so looking it up by actionIndex proves that the
            // index counts in the full list. Index 3 in the first case must be labelled PUT.
            QCOMPARE(map.value(QStringLiteral("label")).toString(),
                     QString::fromLatin1(verbs.at(indexes.last())));
        }
        QCOMPARE(indexes, menuIndexes);
        for (const auto &value :
             roleOf(model, 0, ActivityListModel::ActionsLinksForActionButtonsRole).toList()) {
            const auto link = value.value<ActivityLink>();
            // Only the chat case has a REPLY button; in the other cases this loop compares
            // nothing. The hovered image is the same as the plain one.
            if (link.verb == "REPLY") {
                QCOMPARE(link.imageSource,
                         QStringLiteral("image://svgimage-custom-color/reply.svg/"));
                QCOMPARE(link.imageSourceHovered, link.imageSource);
            }
        }
        // Holds for a notification whatever links it has, whereas testConflictRow expects a
        // conflict not to be dismissable.
        QCOMPARE(roleOf(model, 0, ActivityListModel::DismissableRole).toBool(), true);
    }

    void testInteractiveNotification_data()
    {
        QTest::addColumn<QList<QByteArray>>("verbs");
        // The signal is counted per link, not per activity: POST, WEB and REPLY raise it, GET and
        // DELETE do not. POST together with WEB therefore gives 2.
        QTest::addColumn<int>("emitted");
        QTest::newRow("post and web") << QList<QByteArray>{"POST", "WEB"} << 2;
        QTest::newRow("get and delete") << QList<QByteArray>{"GET", "DELETE"} << 0;
        QTest::newRow("reply") << QList<QByteArray>{"REPLY"} << 1;
        QTest::newRow("none") << QList<QByteArray>{} << 0;
    }

    void testInteractiveNotification()
    {
        QFETCH(QList<QByteArray>, verbs);
        QFETCH(int, emitted);
        Activity activity;
        activity.type = Activity::NotificationType;
        activity.id = 4;
        for (const auto &verb : verbs)
            activity.links.append(action(verb));
        ActivityListModel model;
        // Has to listen before the notification is added, since the signal comes during that call.
        QSignalSpy spy(&model, &ActivityListModel::interactiveActivityReceived);
        model.addNotificationToActivityList(activity);
        QCOMPARE(spy.count(), emitted);
        // The row is there whether or not the notification raised the signal.
        QCOMPARE(model.rowCount(), 1);
    }

    void testConflictRow()
    {
        ActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy spy(&model, &ActivityListModel::hasSyncConflictsChanged);
        model.addSyncFileItemToActivityList(
            fileRow(SyncFileItem::Success, QStringLiteral("file_changed")));
        // An ordinary change leaves the conflict state alone, so nothing is signalled yet.
        QCOMPARE(spy.count(), 0);
        Activity conflict = fileRow(SyncFileItem::Conflict);
        // Differs from the 7 that fileRow gives, so that the three rows have ids 7, 8 and 9.
        conflict.id = 8;
        conflict.links.append(action("GET"));
        model.addSyncFileItemToActivityList(conflict);
        Activity other = fileRow(SyncFileItem::Conflict);
        other.id = 9;
        model.addSyncFileItemToActivityList(other);
        // Two conflicts, one signal: it tells that the model went from having none to having some,
        // not how many there are.
        QCOMPARE(spy.count(), 1);
        QVERIFY(model.hasSyncConflicts());
        // Conflicts come in the order they were added; the changed file in row 0 is left out.
        QCOMPARE(model.allConflicts(), (ActivityList{conflict, other}));
        // Read by property name as well, the way QML reaches it.
        QCOMPARE(model.property("allConflicts").value<ActivityList>().size(), 2);
        QCOMPARE(roleOf(model, 1, ActivityListModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/state-warning.svg"));
        QCOMPARE(roleOf(model, 1, ActivityListModel::DismissableRole).toBool(), false);
    }

    void testIgnoredFiles()
    {
        ActivityListModel model;
        Activity first = fileRow(SyncFileItem::FileIgnored);
        first.filePath = QStringLiteral("a.lnk");
        first.message = QStringLiteral("a.lnk is a link");
        Activity second = first;
        // Another id and another path, so the second file is no repeat of the first; it still must
        // not get a row of its own.
        second.id = 10;
        second.filePath = QStringLiteral("b~");
        model.addIgnoredFileToList(first);
        model.addIgnoredFileToList(second);
        model.addIgnoredFileToList(first);
        // Two different files and one repeat share a single row. Its text is the general sentence
        // below, while its message remains that of the first file.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(
            roleOf(model, 0, ActivityListModel::ActionTextRole).toString(),
            QStringLiteral("Files from the ignore list as well as symbolic links are not synced."));
        QCOMPARE(roleOf(model, 0, ActivityListModel::MessageRole).toString(), first.message);
    }

    void testRemoveRows()
    {
        ActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Activity call;
        call.type = Activity::NotificationType;
        call.id = 1;
        call.objectType = QStringLiteral("call");
        // Copied from the call, so the three notifications differ only in id and object type.
        Activity chat = call;
        chat.id = 2;
        chat.objectType = QStringLiteral("chat");
        Activity share = call;
        share.id = 3;
        share.objectType = QStringLiteral("remote_share");
        for (const auto &a : {call, chat, share})
            model.addNotificationToActivityList(a);

        // The server still lists the chat, not the call; the share is no chat or call.
        model.checkAndRemoveSeenActivities({chat});
        // The call was removed and the rows behind it moved up: chat from 1 to 0, the share from 2
        // to 1.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(roleOf(model, 0, ActivityListModel::ObjectTypeRole).toString(),
                 QStringLiteral("chat"));
        QCOMPARE(roleOf(model, 1, ActivityListModel::ObjectTypeRole).toString(),
                 QStringLiteral("remote_share"));

        Activity error = fileRow(SyncFileItem::NormalError);
        error.id = 20;
        // Becomes row 2, behind the chat and the share, which is the row removed below.
        model.addErrorToActivityList(error, ActivityListModel::SyncError);
        QCOMPARE(model.errorActivities(), ActivityList{error});
        model.removeActivityFromActivityList(2);
        // Removing the row has to take the error out of the separate error list too, or it would
        // stay on record without a row.
        QVERIFY(model.errorActivities().isEmpty());
        model.removeActivityFromActivityList(7); // out of range: nothing
        model.removeActivityFromActivityList(-1);
        QCOMPARE(model.rowCount(), 2);

        // Losing the account empties the list, the remaining chat and share included.
        model.slotRemoveAccount();
        QCOMPARE(model.rowCount(), 0);
    }

    // A row's relative time is read from the clock whenever it is shown; the rows whose time
    // reads otherwise are announced at the next step of the grid: a row of a first sync says
    // "now" only for its first seconds, and a row nine minutes old says "9m".
    void testTimesMove()
    {
        TimedList list(QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)));
        // References into the list, so that adding to wallNow moves the very clock the model
        // reads.
        qint64 &wallNow = list.wallNow;
        ActivityListModel &model = list.model;
        TimeTextView &view = list.view;
        // The timer runs out at the step it was set for; here it is made to run out then.
        const auto timePasses = [&](qint64 msecs, const QList<int> &announced) {
            QVERIFY(model.timeTextTimer().isActive());
            // The expected wait is given as a number, so a timer set too early or too late fails
            // even if the texts come out right afterwards.
            QCOMPARE(qint64(model.timeTextTimer().interval()), msecs);
            QVERIFY(list.runOutTimer());
            QCOMPARE(view.takeAnnounced(), announced);
            QCOMPARE(view.texts, view.currentTexts());
        };

        QVERIFY(!model.timeTextTimer().isActive());
        Activity first = fileRow(SyncFileItem::Success);
        first.dateTime = QDateTime::fromMSecsSinceEpoch(wallNow);
        model.addSyncFileItemToActivityList(first);
        QCOMPARE(view.texts, QStringList{"now"});
        // "1m" from 14:00:05, shown at the step of 14:00:15.
        timePasses(15000, {0});
        QCOMPARE(view.texts, QStringList{"1m"});
        // At half a minute the under-half-minute text gives way to the rounded minutes: "1m"
        // in English too, but a translation may tell the two apart.
        timePasses(15000, {0});
        // The text next changes at 90 s, when the minutes round up to 2. The timer skips the steps
        // in between, at which nothing would change, and goes from 14:00:30 straight to 14:01:30.
        timePasses(60000, {0});
        QCOMPARE(view.texts, QStringList{"2m"});

        // A failed check inside timePasses returns from the lambda alone, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;

        // A new row at 14:01:50 moves the next step forward; only it reads otherwise then.
        Activity second = fileRow(SyncFileItem::Success);
        second.id = 8;
        // Time passes without the timer running out. Adding the row makes the model set its timer
        // anew from 14:01:50, which is why the next wait is 10 s, up to 14:02:00.
        wallNow += 20000;
        second.dateTime = QDateTime::fromMSecsSinceEpoch(wallNow);
        model.addSyncFileItemToActivityList(second);
        QCOMPARE(view.texts, (QStringList{"2m", "now"}));
        timePasses(10000, {1});
        QCOMPARE(view.texts, (QStringList{"2m", "1m"}));
        // The arguments of timePasses are worked out before the clock moves, as dueRows() needs.
        // The check for failure also ends the loop: after a failed check the clock might no longer
        // advance and the loop would never finish.
        while (wallNow < first.dateTime.toMSecsSinceEpoch() + 8 * 60000 + 30000
               && !QTest::currentTestFailed())
            timePasses(model.timeTextTimer().interval(), view.dueRows());
        // 8 min 30 s and 6 min 40 s.
        QCOMPARE(view.texts, (QStringList{"9m", "7m"}));

        // Without rows nothing is timed.
        model.slotRemoveAccount();
        QVERIFY(!model.timeTextTimer().isActive());
    }

    // Rows of many distinct times, as after a busy day: the timer runs out a few times a minute
    // at most, each time announcing just the rows whose time reads otherwise (and only their
    // time), and no shown time is later than one step of the grid.
    void testTimeTextFirings_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("spacingMs");
        QTest::newRow("a busy quarter of an hour: 150 rows 6 s apart") << 150 << qint64(6000);
        // 7 min 3 s is 423 s, and 199 such gaps span a little over 23 hours. The extra 3 s shift
        // the rows against the minute, so their changes do not all fall at the same second.
        QTest::newRow("a day: 200 rows 7 min 3 s apart") << 200 << qint64(423000);
        QTest::newRow("a month: 120 rows 6 h apart") << 120 << qint64(21600000);
    }

    void testTimeTextFirings()
    {
        QFETCH(int, rows);
        QFETCH(qint64, spacingMs);
        // Late afternoon, so that the simulated span stays short of midnight.
        TimedList list(QDateTime(QDate(2024, 3, 5), QTime(17, 0, 3)));
        qint64 &wallNow = list.wallNow;
        ActivityListModel &model = list.model;
        TimeTextView &view = list.view;
        // Row 0 is the newest and later rows are older by one spacing each.
        for (int row = 0; row < rows; ++row)
            model.addSyncFileItemToActivityList(fileRowAt(row, wallNow - row * spacingMs));
        // Drops whatever was announced while the list was filled, so the first firing is judged by
        // itself.
        view.takeAnnounced();

        const qint64 start = wallNow;
        // Twenty simulated minutes; the loop moves the clock from timer to timer and waits for
        // nothing.
        constexpr qint64 span = 20 * 60000;
        QList<qint64> firings;
        while (wallNow - start < span && !QTest::currentTestFailed()) {
            const qint64 before = wallNow;
            // Has to be taken before the timer runs out, since it depends on both the present
            // clock and the interval now set.
            const QList<int> due = view.dueRows();
            QVERIFY(list.runOutTimer());
            firings.append(wallNow);
            // Equality works both ways: no due row is left out, and no row is announced whose time
            // has not changed.
            QCOMPARE(view.takeAnnounced(), due);
            // Nothing shown is stale, and no text changed more than one step before it showed.
            QCOMPARE(view.texts, view.currentTexts());
            for (const int row : due) {
                // The row's first change since the previous firing. It must have happened by now,
                // and less than one step ago: a change at 14:00:05 shown at 14:00:15 is 10 s late
                // and passes with steps of 15 s.
                const qint64 changed = view.changeAfter(row, before);
                QVERIFY2(changed <= wallNow
                             && wallNow - changed < ActivityListModel::timeTextStepMs,
                         qPrintable(
                             QStringLiteral("row %1 %2 ms late").arg(row).arg(wallNow - changed)));
            }
        }
        // A few a minute at most, whichever minute one looks at.
        QVERIFY(!firings.isEmpty());
        // Counts from every firing onwards rather than by calendar minute, so a cluster across a
        // minute's edge is caught too. With steps of 15 s, firings at 15, 30, 45 and 60 s make
        // four; the one at 75 s is exactly a minute after the first and no longer counts.
        for (int i = 0; i < firings.size(); ++i) {
            const auto inMinute
                = std::count_if(firings.cbegin() + i, firings.cend(),
                                [&](qint64 t) { return t - firings.at(i) < 60000; });
            QVERIFY2(inMinute <= 60000 / ActivityListModel::timeTextStepMs,
                     qPrintable(QStringLiteral("%1 firings in the minute from %2 ms")
                                    .arg(inMinute)
                                    .arg(firings.at(i) - start)));
        }
    }

    // While the tray window is closed nothing is timed, whatever is due; opening it announces
    // the rows whose time changed meanwhile, once, and times the next change again.
    void testNothingTimedWhileTheTrayWindowIsClosed()
    {
        TimedList list(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0)));
        qint64 &wallNow = list.wallNow;
        bool open = true;
        // Refers to the local flag, so the test opens and closes the window just by setting it.
        ActivityListModel::setTrayWindowOpenCheck([&open] { return open; });
        ActivityListModel &model = list.model;
        TimeTextView &view = list.view;
        // The rows are 37 s apart, the oldest about half an hour old. After the ten minutes below
        // they are all still counted in minutes, and every one of them reads otherwise.
        for (int row = 0; row < 50; ++row)
            model.addSyncFileItemToActivityList(fileRowAt(row, wallNow - row * 37000));
        QVERIFY(model.timeTextTimer().isActive());

        open = false;
        // The flag alone tells the model nothing; this call has to follow the change so that the
        // check is asked again.
        ActivityListModel::trayWindowOpenChanged();
        QVERIFY(!model.timeTextTimer().isActive());
        // Rows that come meanwhile, and a firing that was under way already, time nothing.
        model.addSyncFileItemToActivityList(fileRowAt(50, wallNow));
        QVERIFY(!model.timeTextTimer().isActive());
        wallNow += 10 * 60000;
        // Stands for a timer event that was already on its way when the window closed. It may
        // neither announce rows nor set the timer again.
        QMetaObject::invokeMethod(&model, "slotTimeTextsChanged");
        QVERIFY(!model.timeTextTimer().isActive());
        QCOMPARE(view.takeAnnounced(), QList<int>());

        QList<int> due;
        // Compares the mirrored texts with what the model says now, which gives the rows that went
        // stale while the window was closed: the 50 first ones and the one added later.
        for (int row = 0; row < model.rowCount(); ++row) {
            if (view.texts.at(row) != view.textOf(row))
                due.append(row);
        }
        QCOMPARE(due.size(), 51);
        open = true;
        ActivityListModel::trayWindowOpenChanged();
        // The view also fails on a row announced twice, so this covers the "once" as well.
        QCOMPARE(view.takeAnnounced(), due);
        QCOMPARE(view.texts, view.currentTexts());
        QVERIFY(model.timeTextTimer().isActive());
        // Told again that the window is open, with nothing due: nothing announced.
        ActivityListModel::trayWindowOpenChanged();
        QCOMPARE(view.takeAnnounced(), QList<int>());
    }

    // Network errors show only after more than three minutes without connection.
    void testNetworkErrors()
    {
        // Already far above 180000, so the first network error below also shows that the time
        // without connection is not counted from zero.
        qint64 now = 1000000;
        TrayClock::setSteadyClock([&now] { return now; });
        ActivityListModel model;
        Activity error;
        error.type = Activity::SyncResultType;
        error.id = 30;
        error.subject = QStringLiteral("Connection refused");

        model.addErrorToActivityList(error, ActivityListModel::NetworkError);
        QCOMPARE(model.rowCount(), 0);
        // The waiting time applies to network errors alone; the same record added as a sync error
        // shows at once.
        model.addErrorToActivityList(error, ActivityListModel::SyncError);
        QCOMPARE(model.rowCount(), 1);

        const AccountStatePtr state = connectedAccount(model);
        QVERIFY(state);
        // Rows of an account the model does not know show nothing once it has one.
        error.accountName = state->account()->displayName();
        // Breaks the connection with the simulated clock standing still, so the time without
        // connection starts at the present value of now.
        state->signOut();
        QVERIFY(!state->isConnected());
        // Exactly three minutes, 180000 ms, is not yet more than three, so the error is held back.
        // One further millisecond lets it through.
        now += 180000;
        model.addErrorToActivityList(error, ActivityListModel::NetworkError);
        QCOMPARE(model.rowCount(), 1);
        now += 1;
        error.id = 31;
        model.addErrorToActivityList(error, ActivityListModel::NetworkError);
        QCOMPARE(model.rowCount(), 2);
        // The record's own subject, "Connection refused", gives way to this general sentence.
        QCOMPARE(roleOf(model, 1, ActivityListModel::ActionTextRole).toString(),
                 QStringLiteral("Network error occurred: client will retry syncing."));
        // The error added last is first in this list, although its row is the last one in the
        // model.
        QCOMPARE(model.errorActivities().first().id, 31);
    }

    // Pages of 50 from the test server until 100 distinct activities are taken.
    void testPagingStopsAfterHundred()
    {
        // No item model tester here: it calls fetchMore on every change, which would fetch
        // pages this test does not ask for.
        ActivityListModel model;
        // Ids 1000 down to 871, which is 30 more than the model is willing to take.
        _server->handler().activities().setActivities(QStringLiteral("admin"), feed(1000, 130));
        const AccountStatePtr state = connectedAccount(model);
        QVERIFY(state);
        // Set up before the first refresh; the signal marks the end of a reply, by which time the
        // rows can be checked.
        QSignalSpy replies(&model, &ActivityListModel::activityJobStatusCode);

        model.slotRefreshActivityInitial();
        // A placeholder row appears at once, before any reply, and is gone when the first page is
        // in.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActivityRole).value<Activity>().type,
                 Activity::DummyFetchingActivityType);
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActionTextRole).toString(),
                 QStringLiteral("Fetching activities …"));
        // While one page is under way another must not be asked for.
        QVERIFY(!model.canFetchMore({}));
        QVERIFY(replies.wait(20000));
        QCOMPARE(model.rowCount(), 50);
        QCOMPARE(roleOf(model, 0, ActivityListModel::ActivityRole).value<Activity>().id, 1000);
        // The lowest id taken so far, 1000 - 49 = 951. It is sent as "since" with the next
        // request, which then continues below it.
        QCOMPARE(model.currentItem(), 951);
        QVERIFY(model.canFetchMore({}));

        // A second initial refresh does nothing now that activities are there.
        model.slotRefreshActivityInitial();
        QVERIFY(!model.currentlyFetching());

        model.fetchMore({});
        QVERIFY(replies.wait(20000));
        const auto fetches = _server->handler().activities().fetches();
        QCOMPARE(fetches.size(), 2);
        QCOMPARE(fetches.at(0).since, QStringLiteral("0"));
        QCOMPARE(fetches.at(1).since, QStringLiteral("951"));
        QCOMPARE(fetches.at(1).limit, QStringLiteral("50"));
        QCOMPARE(fetches.at(1).previews, QStringLiteral("true"));

        // A hundred activities, ids 1000 to 901, and one closing row that points to the Activity
        // app.
        QCOMPARE(model.rowCount(), 101);
        QVERIFY(model.doneFetching());
        QVERIFY(!model.canFetchMore({}));
        QCOMPARE(roleOf(model, 99, ActivityListModel::ActivityRole).value<Activity>().id, 901);
        const auto more = roleOf(model, 100, ActivityListModel::ActivityRole).value<Activity>();
        QCOMPARE(more.type, Activity::DummyMoreActivitiesAvailableType);
        QCOMPARE(more.id, -1);
        QCOMPARE(roleOf(model, 100, ActivityListModel::ActionTextColorRole).toString(),
                 QStringLiteral("#808080"));
        // The closing row stands for no event and so has no time to show.
        QCOMPARE(roleOf(model, 100, ActivityListModel::PointInTimeRole).toString(), QString());
        QCOMPARE(roleOf(model, 100, ActivityListModel::ActionTextRole).toString(),
                 QStringLiteral("For more activities please open the Activity app."));

        // A refresh fetches from the newest again; nothing taken before comes twice.
        model.slotRefreshActivity();
        QVERIFY(replies.wait(20000));
        QCOMPARE(model.rowCount(), 101);
        QCOMPARE(_server->handler().activities().fetches().last().since, QStringLiteral("0"));
    }

    void testOldActivitiesStop_data()
    {
        QTest::addColumn<bool>("hideOld");
        QTest::addColumn<int>("rows");
        // Three activities show although only two are recent: the first old one is still taken and
        // then ends the list.
        QTest::newRow("hide old") << true << 4; // three and the "more" row
        QTest::newRow("show old") << false << 5;
    }

    void testOldActivitiesStop()
    {
        QFETCH(bool, hideOld);
        QFETCH(int, rows);
        // No item model tester here: it calls fetchMore on every change, which would fetch
        // pages this test does not ask for.
        ActivityListModel model;
        model.setHideOldActivities(hideOld);
        // Ids 50 and 49 are recent; 48, 47 and 46 are 31 days old.
        _server->handler().activities().setActivities(QStringLiteral("admin"), feed(50, 5, 2));
        const AccountStatePtr state = connectedAccount(model);
        QVERIFY(state);
        QSignalSpy replies(&model, &ActivityListModel::activityJobStatusCode);
        model.slotRefreshActivity();
        QVERIFY(replies.wait(20000));
        QCOMPARE(model.rowCount(), rows);
        if (hideOld) {
            QVERIFY(model.doneFetching());
            // Row 2 holds 48, the first old activity; 47 and 46 are left out and the "more" row
            // follows directly.
            QCOMPARE(roleOf(model, 2, ActivityListModel::ActivityRole).value<Activity>().id, 48);
            QCOMPARE(roleOf(model, 3, ActivityListModel::ActivityRole).value<Activity>().type,
                     Activity::DummyMoreActivitiesAvailableType);
        }
    }

    // Replies handed to the model directly: repeated ids, empty and malformed pages.
    void testReplies()
    {
        // No item model tester here: it calls fetchMore on every change, which would fetch
        // pages this test does not ask for.
        ActivityListModel model;
        QSignalSpy replies(&model, &ActivityListModel::activityJobStatusCode);
        // Without an account state the page is dropped entirely, without even a signal.
        model.activitiesReceived(page(feed(10, 2)), 200);
        QCOMPARE(replies.count(), 0); // no account state: ignored
        QCOMPARE(model.rowCount(), 0);

        const AccountStatePtr state = connectedAccount(model);
        QVERIFY(state);
        model.activitiesReceived(page(feed(10, 3)), 200);
        // The pages overlap: 10, 9, 8 and then 9, 8, 7. The repeated 9 and 8 are skipped, which
        // leaves four rows and 7 as the lowest id.
        model.activitiesReceived(page(feed(9, 3)), 200);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.currentItem(), 7);
        QVERIFY(!model.doneFetching());
        QVERIFY(model.canFetchMore({}));

        // The same model, with pages left to fetch, must not ask for more while the window is
        // closed.
        ActivityListModel::setTrayWindowOpenCheck([] { return false; });
        QVERIFY(!model.canFetchMore({}));
        ActivityListModel::setTrayWindowOpenCheck([] { return true; });

        // Here "data" is an object instead of a list. The page counts as having no activities and
        // ends the fetching, while the rows taken earlier stay.
        model.activitiesReceived(QJsonDocument::fromJson(R"({"ocs": {"data": {"no": 1}}})"), 997);
        // Two pages with activities and this one. The page that came before there was an account
        // is not counted, and the status code is handed on unchanged.
        QCOMPARE(replies.count(), 3);
        QCOMPARE(replies.last().first().toInt(), 997);
        QVERIFY(model.doneFetching());
        QVERIFY(!model.canFetchMore({}));
        QCOMPARE(model.rowCount(), 4);

        // Goes through a real request again, so the reply has to be waited for before the state is
        // checked.
        model.slotRefreshActivity();
        QVERIFY(replies.wait(20000));
        QVERIFY(model.doneFetching()); // the server's feed is empty
    }

    // Without activities in the capabilities nothing is fetched.
    void testNoActivitiesApp()
    {
        ActivityListModel model;
        // The false leaves the activity entry out of the server's capabilities; the account
        // connects all the same.
        const AccountStatePtr state = connectedAccount(model, false);
        QVERIFY(state);
        QVERIFY(!state->account()->capabilities().hasActivities());
        model.slotRefreshActivity();
        // The refresh counts as finished at once, so nothing is left waiting for a reply that will
        // not come.
        QVERIFY(model.doneFetching());
        QVERIFY(!model.currentlyFetching());
        // Calling fetchMore directly, without asking canFetchMore first, must not start a request
        // either.
        model.fetchMore({});
        QVERIFY(!model.currentlyFetching());
        // Not even the "fetching" placeholder row may appear.
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(_server->handler().activities().fetches().isEmpty());
    }
};

// Makes the application object and runs the private slots as tests. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestActivityListModel)
#include "testactivitylistmodel.moc"
