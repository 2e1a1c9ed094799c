// The order of the tray's activity list: placeholders pinned, rows with actions first, then
// security notices, sync errors and problem files, then kind, statuses and the newest date.

#include "tray/activitylistmodel.h"
#include "tray/sortedactivitylistmodel.h"

#include <QAbstractItemModelTester>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestSortedActivityListModel)
#include "testsortedactivitylistmodel.moc"
