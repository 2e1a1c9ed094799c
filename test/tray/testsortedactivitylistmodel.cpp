// The order of the tray's activity list: placeholders pinned, rows with actions first, then
// security notices, sync errors and problem files, then kind, statuses and the newest date.

#include "tray/activitylistmodel.h"
#include "tray/sortedactivitylistmodel.h"

#include <QAbstractItemModelTester>
#include <QIdentityProxyModel>
#include <QTest>

#include <utility>

using namespace ZAV;

namespace {

const QDateTime base = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A row named by its subject; minutes count forward from a fixed time, so later is newer.
struct Row
{
    QString name;
    Activity::Type type = Activity::ActivityType;
    QList<QByteArray> verbs;
    QString kind;
    SyncResult::Status folderStatus = SyncResult::Undefined;
    SyncFileItem::Status itemStatus = SyncFileItem::NoStatus;
    int minutes = 0;
};

Activity toActivity(const Row &row, qint64 id)
{
    Activity activity;
    activity.type = row.type;
    activity.id = id;
    activity.subject = row.name;
    activity.activityKind = row.kind;
    activity.folderSyncStatus = row.folderStatus;
    activity.syncItemStatus = row.itemStatus;
    activity.dateTime = base.addSecs(60 * row.minutes);
    for (const auto &verb : row.verbs) {
        ActivityLink link;
        link.verb = verb;
        link.label = QString::fromLatin1(verb);
        activity.links.append(link);
    }
    return activity;
}

QStringList shownOrder(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(
            model.index(row, 0).data(ActivityListModel::ActivityRole).value<Activity>().subject);
    return names;
}

// Records a test changes in place, announcing each change with the roles it names.
class RecordModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(records.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        if (role == ActivityListModel::ActivityRole)
            return QVariant::fromValue(records.at(index.row()));
        return {};
    }
    void add(const Activity &activity)
    {
        beginInsertRows({}, int(records.size()), int(records.size()));
        records.append(activity);
        endInsertRows();
    }
    void change(int row, const Activity &activity, const QList<int> &roles)
    {
        records[row] = activity;
        emit dataChanged(index(row), index(row), roles);
    }

    QList<Activity> records;
};

// A plain activity of that name, that many minutes after the base time.
Activity plainActivity(const char *name, int minutes, qint64 id)
{
    return toActivity({name, Activity::ActivityType, {}, {}, {}, {}, minutes}, id);
}

// Two plain activities behind the proxy: "a" and the newer "b", so "b" is shown first.
struct TwoRowsSorted
{
    TwoRowsSorted()
    {
        source.add(plainActivity("a", 1, 1));
        source.add(plainActivity("b", 2, 2));
        sorted.setSourceModel(&source);
    }

    RecordModel source;
    SortedActivityListModel sorted;
    QAbstractItemModelTester tester{&sorted,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// The tray's own model, counting how often a row's whole record is asked for (each time a copy
// of it, after a look-up of its account).
class CountingModel : public ActivityListModel
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == ActivityRole)
            ++recordReads;
        return ActivityListModel::data(index, role);
    }

    mutable int recordReads = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<Row>)

class TestSortedActivityListModel : public QObject
{
    Q_OBJECT

private slots:
    void testOrder_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QStringList>("expected");

        using A = Activity;
        QTest::newRow("web action above a newer plain activity")
            << QList<Row>{{"plain", A::ActivityType, {}, {}, {}, {}, 10},
                          {"web", A::NotificationType, {"WEB"}, {}, {}, {}, 1}}
            << QStringList{"web", "plain"};
        QTest::newRow("two replies: the newer first")
            << QList<Row>{{"older", A::NotificationType, {"REPLY"}, {}, {}, {}, 1},
                          {"newer", A::NotificationType, {"REPLY"}, {}, {}, {}, 5}}
            << QStringList{"newer", "older"};
        QTest::newRow("action flags in the order post, reply, web, delete")
            << QList<Row>{{"delete", A::NotificationType, {"DELETE"}, {}, {}, {}, 9},
                          {"web", A::NotificationType, {"WEB"}, {}, {}, {}, 8},
                          {"reply", A::NotificationType, {"REPLY"}, {}, {}, {}, 7},
                          {"post", A::NotificationType, {"POST"}, {}, {}, {}, 6},
                          {"get", A::NotificationType, {"GET"}, {}, {}, {}, 10}}
            << QStringList{"post", "reply", "web", "delete", "get"};
        QTest::newRow("verbs are case-sensitive")
            << QList<Row>{{"lower", A::NotificationType, {"post"}, {}, {}, {}, 9},
                          {"upper", A::NotificationType, {"POST"}, {}, {}, {}, 1}}
            << QStringList{"upper", "lower"};
        QTest::newRow("security below actions, above sync errors")
            << QList<Row>{{"error", A::SyncResultType, {}, {}, SyncResult::Error, {}, 9},
                          {"security", A::ActivityType, {}, "security", {}, {}, 1},
                          {"action", A::NotificationType, {"DELETE"}, {}, {}, {}, 0}}
            << QStringList{"action", "security", "error"};
        QTest::newRow("sync-result error above a file error")
            << QList<Row>{{"file", A::SyncFileItemType, {}, {}, {}, SyncFileItem::NormalError, 9},
                          {"sync", A::SyncResultType, {}, {}, SyncResult::Error, {}, 1}}
            << QStringList{"sync", "file"};
        QTest::newRow("problem statuses: the smaller first, before the date")
            << QList<Row>{{"normal", A::SyncFileItemType, {}, {}, {}, SyncFileItem::NormalError, 9},
                          {"fatal", A::SyncFileItemType, {}, {}, {}, SyncFileItem::FatalError, 1}}
            << QStringList{"fatal", "normal"};
        QTest::newRow("problem and setup error count, paused does not")
            << QList<Row>{{"paused", A::SyncResultType, {}, {}, SyncResult::Paused, {}, 9},
                          {"setup", A::SyncResultType, {}, {}, SyncResult::SetupError, {}, 1},
                          {"problem", A::SyncResultType, {}, {}, SyncResult::Problem, {}, 2}}
            << QStringList{"problem", "setup", "paused"};
        QTest::newRow("success file rows sort by kind, not as problems")
            << QList<
                   Row>{{"activity", A::ActivityType, {}, {}, {}, {}, 9},
                        {"file", A::SyncFileItemType, {}, {}, {}, SyncFileItem::Success, 1},
                        {"notification", A::NotificationType, {}, {}, {}, {}, 0},
                        {"ignored", A::SyncFileItemType, {}, {}, {}, SyncFileItem::FileIgnored, 0}}
            << QStringList{"ignored", "notification", "file", "activity"};
        QTest::newRow("placeholders pinned whatever the rows hold")
            << QList<Row>{{"more", A::DummyMoreActivitiesAvailableType, {}, {}, {}, {}, 99},
                          {"post",
                           A::NotificationType,
                           {"POST"},
                           "security",
                           SyncResult::Error,
                           SyncFileItem::FatalError,
                           50},
                          {"fetching", A::DummyFetchingActivityType, {}, {}, {}, {}, -99},
                          {"plain", A::ActivityType, {}, {}, {}, {}, 0}}
            << QStringList{"fetching", "post", "plain", "more"};
        QTest::newRow("equal keys and dates keep the source order")
            << QList<Row>{{"first", A::ActivityType, {}, {}, {}, {}, 3},
                          {"second", A::ActivityType, {}, {}, {}, {}, 3},
                          {"third", A::ActivityType, {}, {}, {}, {}, 3}}
            << QStringList{"first", "second", "third"};
    }

    void testOrder()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QStringList, expected);

        ActivityListModel source;
        SortedActivityListModel sorted;
        QAbstractItemModelTester sourceTester(
            &source, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester sortedTester(
            &sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
        sorted.setSourceModel(&source);
        qint64 id = 1;
        for (const auto &row : rows)
            source.addSyncFileItemToActivityList(toActivity(row, id++));
        QCOMPARE(shownOrder(sorted), expected);

        // The same rows sorted at once, as when the model is handed over already filled.
        SortedActivityListModel late;
        late.setSourceModel(&source);
        QCOMPARE(shownOrder(late), expected);
    }

    // The proxy follows rows added and removed after it was set up.
    void testFollowsTheSource()
    {
        ActivityListModel source;
        SortedActivityListModel sorted;
        QAbstractItemModelTester tester(&sorted,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        sorted.setSourceModel(&source);

        const Activity plain = toActivity({"plain", Activity::ActivityType, {}, {}, {}, {}, 1}, 1);
        const Activity more = toActivity(
            {"more", Activity::DummyMoreActivitiesAvailableType, {}, {}, {}, {}, 0}, -1);
        const Activity action
            = toActivity({"action", Activity::NotificationType, {"WEB"}, {}, {}, {}, 0}, 2);
        source.addSyncFileItemToActivityList(plain);
        source.addSyncFileItemToActivityList(more);
        source.addNotificationToActivityList(action);
        QCOMPARE(shownOrder(sorted), (QStringList{"action", "plain", "more"}));

        source.removeActivityFromActivityList(action);
        QCOMPARE(shownOrder(sorted), (QStringList{"plain", "more"}));
    }

    // New relative times move no row, so the proxy does not check the order for them; any
    // other change is placed anew. The source here makes a row newer behind the proxy's back
    // to show which changes are checked.
    void testTimeTextsKeepTheOrder_data()
    {
        QTest::addColumn<QList<int>>("roles");
        QTest::addColumn<QStringList>("expected");
        const int timeText = ActivityListModel::PointInTimeRole;
        const int record = ActivityListModel::ActivityRole;
        QTest::newRow("the relative time alone") << QList<int>{timeText} << QStringList{"b", "a"};
        QTest::newRow("the record") << QList<int>{record} << QStringList{"a", "b"};
        QTest::newRow("every role") << QList<int>{} << QStringList{"a", "b"};
        QTest::newRow("the relative time and another role")
            << QList<int>{timeText, ActivityListModel::MessageRole} << QStringList{"a", "b"};
    }

    void testTimeTextsKeepTheOrder()
    {
        QFETCH(QList<int>, roles);
        QFETCH(QStringList, expected);

        TwoRowsSorted rows;
        rows.sorted.setSourceModel(&rows.source); // the same model again changes nothing
        QCOMPARE(shownOrder(rows.sorted), (QStringList{"b", "a"}));

        rows.source.change(0, plainActivity("a", 3, 1), roles);
        QCOMPARE(shownOrder(rows.sorted), expected);

        // Rows that come later are placed by their records as before.
        rows.source.add(plainActivity("c", 9, 3));
        QCOMPARE(shownOrder(rows.sorted).first(), QStringLiteral("c"));
    }

    // A row that comes while new relative times are being announced (added by someone who
    // heard of them) is placed by its record all the same.
    void testRowComingWithTimeTexts()
    {
        TwoRowsSorted rows;
        bool added = false;
        connect(&rows.sorted, &QAbstractItemModel::dataChanged, this, [&] {
            if (!std::exchange(added, true))
                rows.source.add(plainActivity("c", 9, 3));
        });
        rows.source.change(1, rows.source.records.at(1), {ActivityListModel::PointInTimeRole});
        QVERIFY(added);
        QCOMPARE(shownOrder(rows.sorted), (QStringList{"c", "b", "a"}));
    }

    // The tray's own rows are compared where they are: sorting asks the model for no record.
    // The order is the one the records give through the activity role.
    void testComparesRowsInPlace()
    {
        CountingModel source;
        SortedActivityListModel sorted;
        QAbstractItemModelTester tester(&sorted,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        sorted.setSourceModel(&source);
        const QList<QByteArray> verbs[] = {{}, {"WEB"}, {"POST"}, {"DELETE", "REPLY"}};
        const Activity::Type types[] = {Activity::ActivityType, Activity::NotificationType,
                                        Activity::SyncFileItemType, Activity::SyncResultType};
        for (int i = 0; i < 60; ++i) {
            Row row;
            row.name = QStringLiteral("row %1").arg(i);
            row.type = types[i % 4];
            row.verbs = verbs[i / 4 % 4];
            row.itemStatus = i % 5 == 0 ? SyncFileItem::NormalError : SyncFileItem::Success;
            row.minutes = (i * 37) % 61;
            source.addSyncFileItemToActivityList(toActivity(row, i + 1));
        }
        QCOMPARE(source.recordReads, 0);

        // Through another proxy the same rows are compared by the records the role gives.
        QIdentityProxyModel plain;
        plain.setSourceModel(&source);
        SortedActivityListModel byRole;
        byRole.setSourceModel(&plain);
        QVERIFY(source.recordReads > 0);
        QCOMPARE(shownOrder(sorted), shownOrder(byRole));
    }
};

QTEST_GUILESS_MAIN(TestSortedActivityListModel)
#include "testsortedactivitylistmodel.moc"
