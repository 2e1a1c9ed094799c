// The tray's activity list in the tray host's own engine, offscreen, over the current tray
// user's activity model (an account of the test server over loopback, in the account list of
// the program) and its sort proxy, filled through the model's own operations: what each kind
// of row shows, where a click goes, the dismiss and action buttons and the menu of further
// actions with the requests they send to the server, the scroll to the top, and chat replies
// sent from a row through the tray user to the test server's chat app, both stored and
// refused.

#include "accounts/accountmanager.h"
#include "desktopaccountfixture.h"
#include "folders/folderman.h"
#include "testutils.h"
#include "tray/user.h"
#include "trayhostfixture.h"
#include "trayqmlfixture.h"
#include "traysession.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using TrayHostFixture::click;
using TrayHostFixture::itemsNamed;
using TrayQmlFixture::item;

namespace {

// The account of the tests' rows: their actions go to its server.
AccountPtr &rowAccount()
{
    static AccountPtr account;
    return account;
}

const QString actionPath = QStringLiteral("/ocs/action/");

ActivityLink action(const QByteArray &verb, const QString &label = {})
{
    ActivityLink link;
    link.verb = verb;
    link.label = label.isEmpty() ? QString::fromLatin1(verb) : label;
    const QString base = rowAccount() ? rowAccount()->url().toString()
                                      : QStringLiteral("https://cloud.example.test");
    link.link = base + actionPath + label;
    return link;
}

Activity activityOf(Activity::Type type, qint64 id, const QString &subject, const QString &message)
{
    Activity activity;
    activity.type = type;
    activity.id = id;
    activity.subject = subject;
    activity.message = message;
    activity.accountName = rowAccount() ? rowAccount()->displayName() : QStringLiteral("admin");
    activity.dateTime = QDateTime::currentDateTimeUtc().addSecs(-id);
    return activity;
}

Activity chatNotification(qint64 id, const QString &token, const QString &messageId)
{
    Activity activity = TraySession::chatNotification(
        id, rowAccount() ? rowAccount()->displayName() : QStringLiteral("admin"), token, messageId);
    activity.links
        = {action("WEB", QStringLiteral("View chat")), action("REPLY", QStringLiteral("Reply"))};
    return activity;
}

// The row whose title reads the text.
QQuickItem *rowTitled(QQuickWindow *window, const QString &title)
{
    for (QQuickItem *row : itemsNamed(window->contentItem(), QStringLiteral("activityItem"))) {
        QQuickItem *label = TrayHostFixture::findItem(row, QStringLiteral("activityTitleLabel"));
        if (label && label->property("text").toString() == title)
            return row;
    }
    return nullptr;
}

QString textOf(QQuickItem *parent, const QString &objectName)
{
    QQuickItem *label = TrayHostFixture::findItem(parent, objectName);
    return label ? label->property("text").toString() : QStringLiteral("<none>");
}

bool isShown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace

class TestActivityListQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    TraySession::Account _account;
    std::unique_ptr<TraySession::Engine> _engine;
    ActivityListModel *_model = nullptr;

    // The requests of that verb the server got for the rows' actions, by the action's label.
    QStringList actionsSent(const QByteArray &verb) const
    {
        QStringList labels;
        for (const auto &request : _server->handler().requests(verb)) {
            const QString &path = request.path;
            const int at = int(path.indexOf(actionPath));
            if (at >= 0)
                labels.append(path.mid(at + actionPath.size()));
        }
        return labels;
    }

    QQuickWindow *load(const QSize &size = QSize(420, 520))
    {
        _engine = std::make_unique<TraySession::Engine>();
        (*_engine)->rootContext()->setContextProperty(QStringLiteral("activityModel"), _model);
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                width: %1
                height: %2
                visible: true
                ActivityList {
                    objectName: "list"
                    anchors.fill: parent
                    model: activityModel
                }
            }
        )")
                                .arg(size.width())
                                .arg(size.height());
        QQuickWindow *window = TrayQmlFixture::loadWindow(**_engine, qml.toUtf8());
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("The window was not exposed");
        return window;
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
    }

    void init()
    {
        _server = std::make_unique<DesktopAccountServer>();
        QVERIFY(_account.setUp(*_server));
        rowAccount() = _account.state->account();
        _model = _account.user->getActivityModel();
        // No fetch of the server's notifications in the middle of a test.
        _account.user->setNotificationRefreshInterval(std::chrono::hours(1));
        _server->handler().clearRequestLog();
    }

    void cleanup()
    {
        _engine.reset();
        _model = nullptr;
        rowAccount().reset();
        _account = {};
        TraySession::tearDownAccounts();
        _server.reset();
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // Nothing to show: the placeholder alone; the first row takes its place.
    void testEmptyList()
    {
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *list = item(window, QStringLiteral("list"));
        QCOMPARE(list->property("count").toInt(), 0);
        QVERIFY(isShown(item(window, QStringLiteral("activityListPlaceholder"))));
        QCOMPARE(item(window, QStringLiteral("activityListPlaceholderLabel"))->property("text"),
                 QStringLiteral("No activities yet"));
        QVERIFY(item(window, QStringLiteral("activityListPlaceholderImage"))
                    ->property("source")
                    .toString()
                    .startsWith(QStringLiteral("image://svgimage-custom-color/activity.svg/")));
        QTRY_COMPARE(item(window, QStringLiteral("activityListPlaceholderImage"))
                         ->property("status")
                         .toInt(),
                     1); // Image.Ready: the drawing exists

        _model->addSyncFileItemToActivityList(activityOf(Activity::SyncFileItemType, 1,
                                                         QStringLiteral("Uploaded"),
                                                         QStringLiteral("report.pdf")));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
        QVERIFY(!item(window, QStringLiteral("activityListPlaceholder"))->isVisible());
    }

    // In a list lower than its width (a file's details in a window of their own) the picture
    // gives way: the text under it is whole.
    void testEmptyListTextIsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tray window") << QSize(420, 520);
        QTest::newRow("file details") << QSize(400, 330);
        QTest::newRow("low") << QSize(400, 120);
    }

    void testEmptyListTextIsWhole()
    {
        QFETCH(QSize, size);
        QQuickWindow *window = load(size);
        QVERIFY(window);
        QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
        QQuickItem *list = item(window, QStringLiteral("activityList"));
        QQuickItem *label = item(window, QStringLiteral("activityListPlaceholderLabel"));
        QQuickItem *image = item(window, QStringLiteral("activityListPlaceholderImage"));
        QVERIFY(isShown(label));
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF text = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        QVERIFY2(shown.contains(text),
                 qPrintable(QStringLiteral("the text %1 to %2, the list %3 "
                                           "to %4")
                                .arg(text.top())
                                .arg(text.bottom())
                                .arg(shown.top())
                                .arg(shown.bottom())));
        // Where the list is high enough the picture keeps its full size.
        if (size.height() >= size.width() * 1.1)
            QCOMPARE(image->height(), image->width());
    }

    // With a larger font, and long labels of a row's actions, nothing of a row runs off the
    // list's right edge: the buttons give way to the texts and the row's width.
    void testRowsStayInsideWithALargerFont_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("12 px") << 12;
        QTest::newRow("16 px") << 16;
        QTest::newRow("20 px") << 20;
    }

    void testRowsStayInsideWithALargerFont()
    {
        QFETCH(int, pixelSize);
        const QFont before = QGuiApplication::font();
        QFont font = before;
        font.setPixelSize(pixelSize);
        QGuiApplication::setFont(font);
        const auto restore = qScopeGuard([&before] { QGuiApplication::setFont(before); });

        const QString longText
            = QStringLiteral("The file Quarterly figures of the northern region, final.xlsx could "
                             "not be uploaded because the server refused it");
        Activity file = activityOf(Activity::SyncFileItemType, 1, longText, longText);
        file.links = {action("WEB", QStringLiteral("Open the file in the browser"))};
        _model->addSyncFileItemToActivityList(file);
        Activity notice = activityOf(Activity::NotificationType, 2, longText, longText);
        notice.links = {action("POST", QStringLiteral("Accept")),
                        action("DELETE", QStringLiteral("Decline"))};
        _model->addSyncFileItemToActivityList(notice);
        Activity share = activityOf(Activity::NotificationType, 3, QStringLiteral("Anna shared"),
                                    QStringLiteral("a folder"));
        share.links = {action("WEB", QStringLiteral("Open the folder in the browser")),
                       action("POST", QStringLiteral("Accept the share")),
                       action("DELETE", QStringLiteral("Decline the share"))};
        _model->addSyncFileItemToActivityList(share);
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *list = item(window, QStringLiteral("list"));
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
        QTest::qWait(100);
        const qreal right = list->mapToScene(QPointF(list->width(), 0)).x();
        for (QQuickItem *row : itemsNamed(window->contentItem(), QStringLiteral("activityItem"))) {
            QList<QQuickItem *> pending{row};
            while (!pending.isEmpty()) {
                QQuickItem *part = pending.takeFirst();
                if (!part->isVisible() || part->width() <= 0 || part->height() <= 0)
                    continue;
                const qreal partRight = part->mapToScene(QPointF(part->width(), 0)).x();
                QVERIFY2(partRight <= right + 1,
                         qPrintable(QStringLiteral("%1 (%2) ends at %3, the list at %4")
                                        .arg(part->objectName(),
                                             QString::fromLatin1(part->metaObject()->className()))
                                        .arg(partRight)
                                        .arg(right)));
                pending.append(part->childItems());
            }
        }
    }

    // What the title and the line under it show, by the kind of row.
    void testTextsPerKind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("info");

        // Server activities: the subject alone.
        QTest::newRow("activity") << int(Activity::ActivityType) << "subject"
                                  << "";
        // Sync results and files: the message above, the subject below.
        QTest::newRow("sync") << int(Activity::SyncResultType) << "message"
                              << "subject";
        QTest::newRow("file") << int(Activity::SyncFileItemType) << "message"
                              << "subject";
        QTest::newRow("notification") << int(Activity::NotificationType) << "subject"
                                      << "message";
    }

    void testTextsPerKind()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, info);

        // Markup from the server is shown as it stands.
        Activity row = activityOf(Activity::Type(type), 3, QStringLiteral("<b>subject</b>"),
                                  QStringLiteral("message"));
        _model->addSyncFileItemToActivityList(row);
        QQuickWindow *window = load();
        QVERIFY(window);
        const auto texts = [](const QString &which) {
            return which == QLatin1String("subject") ? QStringLiteral("<b>subject</b>") : which;
        };
        QQuickItem *rowItem = rowTitled(window, texts(title));
        QVERIFY2(rowItem, qPrintable(title));
        QQuickItem *infoLabel
            = TrayHostFixture::findItem(rowItem, QStringLiteral("activityInfoLabel"));
        QCOMPARE(infoLabel->property("text").toString(), info.isEmpty() ? info : texts(info));
        QCOMPARE(infoLabel->isVisible(), !info.isEmpty());
        QCOMPARE(TrayHostFixture::findItem(rowItem, QStringLiteral("activityTitleLabel"))
                     ->property("textFormat")
                     .toInt(),
                 int(Qt::PlainText));
        // The time of the row is shown beside its title.
        QVERIFY(!textOf(rowItem, QStringLiteral("activityDateTimeLabel")).isEmpty());
    }

    // A click on the user's own file with a local copy opens the file; any other row reports
    // its row of the model, not its place in the sorted list.
    void testClicks()
    {
        // Rows 0 and 1 of the model; the notification with a POST action is sorted first.
        _model->addSyncFileItemToActivityList(activityOf(
            Activity::SyncFileItemType, 10, QStringLiteral("Uploaded"), QStringLiteral("own")));
        Activity notification = activityOf(Activity::NotificationType, 11,
                                           QStringLiteral("Share offered"), QStringLiteral("x"));
        notification.links = {action("POST", QStringLiteral("Accept"))};
        _model->addNotificationToActivityList(notification);
        // The user's own file, found in the account's folder as the folder manager finds it.
        QTemporaryDir dir;
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        const QString local = dir.filePath(QStringLiteral("Sync"));
        QVERIFY(TraySession::addFolder(folderMan, _account.state, local));
        QFile mine(local + QStringLiteral("/mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        Activity own = activityOf(Activity::SyncFileItemType, 12, QStringLiteral("Changed"),
                                  QStringLiteral("mine.txt"));
        own.isCurrentUserFileActivity = true;
        own.filePath = QStringLiteral("mine.txt");
        _model->addSyncFileItemToActivityList(own);

        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *list = item(window, QStringLiteral("list"));
        QSignalSpy opened(list, SIGNAL(openFile(QString)));
        QSignalSpy clicked(list, SIGNAL(activityItemClicked(int)));

        QQuickItem *first
            = itemsNamed(window->contentItem(), QStringLiteral("activityItem")).value(0);
        QVERIFY(first);
        QCOMPARE(textOf(first, QStringLiteral("activityTitleLabel")),
                 QStringLiteral("Share offered"));
        click(TrayHostFixture::findItem(first, QStringLiteral("activityTitleLabel")));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 1);

        click(TrayHostFixture::findItem(rowTitled(window, QStringLiteral("own")),
                                        QStringLiteral("activityTitleLabel")));
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(clicked.at(1).at(0).toInt(), 0);

        click(TrayHostFixture::findItem(rowTitled(window, QStringLiteral("mine.txt")),
                                        QStringLiteral("activityTitleLabel")));
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QUrl::fromLocalFile(mine.fileName()).toString());

        // The row under the pointer becomes the current one: compared as rows, since the
        // account's own refresh may add or take rows above it meanwhile (hover is looked at
        // per frame).
        QTRY_COMPARE(item(window, QStringLiteral("activityList"))
                         ->property("currentItem")
                         .value<QQuickItem *>(),
                     rowTitled(window, QStringLiteral("mine.txt")));
    }

    // Buttons: a filtered list of actions still triggers each by its place among all of the
    // row's actions; the dismiss button only where the row can be dismissed; further actions
    // wait in a menu.
    void testActionsAndDismiss()
    {
        Activity notification = activityOf(Activity::NotificationType, 20,
                                           QStringLiteral("Files shared"), QStringLiteral("m"));
        notification.links = {action("DELETE", QStringLiteral("Decline")),
                              action("POST", QStringLiteral("Accept"))};
        _model->addNotificationToActivityList(notification);
        Activity many = activityOf(Activity::NotificationType, 21, QStringLiteral("Many actions"),
                                   QStringLiteral("m"));
        for (const char *label : {"One", "Two", "Three", "Four", "Five", "Six"})
            many.links.append(action("GET", QLatin1String(label)));
        _model->addNotificationToActivityList(many);
        _model->addSyncFileItemToActivityList(activityOf(
            Activity::SyncFileItemType, 22, QStringLiteral("Uploaded"), QStringLiteral("plain")));

        QQuickWindow *window = load();
        QVERIFY(window);

        QQuickItem *shared = rowTitled(window, QStringLiteral("Files shared"));
        QVERIFY(shared);
        QQuickItem *accept
            = TrayHostFixture::findItem(shared, QStringLiteral("activityActionButton0"));
        QVERIFY(isShown(accept));
        QCOMPARE(accept->property("text").toString(), QStringLiteral("Accept"));
        QVERIFY(!TrayHostFixture::findItem(shared, QStringLiteral("activityActionButton1")));
        click(accept);
        // The row's second action, the first being filtered out, went to the server.
        QTRY_COMPARE(actionsSent("POST"), QStringList{QStringLiteral("Accept")});
        QVERIFY(actionsSent("DELETE").isEmpty());

        QVERIFY(isShown(TrayHostFixture::findItem(shared, QStringLiteral("dismissActionButton"))));
        click(TrayHostFixture::findItem(shared, QStringLiteral("dismissActionButton")));
        // The dismissal of that row's notification, by its id.
        const auto dismissals = [this] {
            int count = 0;
            for (const auto &request : _server->handler().requests("DELETE")) {
                count += request.path.endsWith(
                    QStringLiteral("/ocs/v2.php/apps/notifications/api/v2/notifications/20"));
            }
            return count;
        };
        QTRY_COMPARE(dismissals(), 1);
        QVERIFY(actionsSent("DELETE").isEmpty());

        // A file row has neither actions nor a dismiss button.
        QQuickItem *plain = rowTitled(window, QStringLiteral("plain"));
        QVERIFY(
            !TrayHostFixture::findItem(plain, QStringLiteral("activityItemActions"))->isVisible());
        QVERIFY(
            !TrayHostFixture::findItem(plain, QStringLiteral("dismissActionButton"))->isVisible());
        QVERIFY(
            !TrayHostFixture::findItem(plain, QStringLiteral("fileDetailsButton"))->isVisible());

        // Three buttons, and the fourth to sixth actions in the menu (and only there).
        QQuickItem *manyRow = rowTitled(window, QStringLiteral("Many actions"));
        QVERIFY(
            isShown(TrayHostFixture::findItem(manyRow, QStringLiteral("activityActionButton2"))));
        QVERIFY(!TrayHostFixture::findItem(manyRow, QStringLiteral("activityActionButton3"))
                     ->isVisible());
        QQuickItem *more = TrayHostFixture::findItem(manyRow, QStringLiteral("moreActionsButton"));
        QVERIFY(isShown(more));
        QVERIFY(window->contentItem()->contains(
            more->mapToItem(window->contentItem(), QPointF(more->width(), more->height()))));
        click(more);
        QObject *menu = manyRow->findChild<QObject *>(QStringLiteral("activityItemContextMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *sixth = item(window, QStringLiteral("activityContextMenuEntry2"));
        QTRY_VERIFY(sixth && sixth->isVisible());
        QCOMPARE(sixth->property("text").toString(), QStringLiteral("Six"));
        QVERIFY(!item(window, QStringLiteral("activityContextMenuEntry3")));
        // The menu lives in the window's overlay; a click there triggers the entry.
        QTRY_VERIFY(sixth->height() > 0);
        click(sixth);
        QTRY_COMPARE(actionsSent("GET"), QStringList{QStringLiteral("Six")});
    }

    // A turn of the wheel ends a scroll to the top, and the list still scrolls.
    void testWheelStopsScrollToTop()
    {
        for (int i = 0; i < 40; ++i) {
            _model->addSyncFileItemToActivityList(activityOf(Activity::SyncFileItemType, 100 + i,
                                                             QStringLiteral("Uploaded"),
                                                             QStringLiteral("file %1").arg(i)));
        }
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *list = item(window, QStringLiteral("list"));
        QQuickItem *view = item(window, QStringLiteral("activityList"));
        QTRY_VERIFY(view->property("contentHeight").toReal() > view->height() * 2);
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        QTRY_VERIFY(!list->property("atYBeginning").toBool());

        QMetaObject::invokeMethod(list, "scrollToTop");
        QVERIFY(list->property("scrollingToTop").toBool());
        const QPointF centre(window->width() / 2.0, window->height() / 2.0);
        QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window, &wheel);
        QVERIFY(!list->property("scrollingToTop").toBool());

        // Without a wheel, the scroll reaches the top and ends there.
        QMetaObject::invokeMethod(list, "scrollToTop");
        QTRY_VERIFY(list->property("atYBeginning").toBool());
        QTRY_VERIFY(!list->property("scrollingToTop").toBool());
    }

    // A chat row: its reply button opens the field; an empty field sends nothing; a reply the
    // server stored shows in the row and the field goes; one it refused leaves the row
    // unanswered, says so, and offers the field again with the text.
    void testChatReply_data()
    {
        QTest::addColumn<bool>("roomExists");
        QTest::newRow("stored") << true;
        QTest::newRow("refused") << false;
    }

    void testChatReply()
    {
        QFETCH(bool, roomExists);

        DesktopAccountServer &server = *_server;
        if (roomExists)
            server.handler().chat().addRoom(QStringLiteral("abc"));
        QSignalSpy failedReplies(_account.user.data(), &User::replyMessageFailed);

        _model->addNotificationToActivityList(
            chatNotification(30, QStringLiteral("abc"), QStringLiteral("42")));
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *row = rowTitled(window, QStringLiteral("Anna wrote in Team"));
        QVERIFY(row);

        // The chat's own "WEB" action is no button; the reply button is.
        QQuickItem *replyButton
            = TrayHostFixture::findItem(row, QStringLiteral("activityActionButton0"));
        QVERIFY(isShown(replyButton));
        QCOMPARE(replyButton->property("text").toString(), QStringLiteral("Reply"));
        QQuickItem *loader
            = TrayHostFixture::findItem(row, QStringLiteral("talkReplyTextFieldLoader"));
        QVERIFY(!loader->isVisible());
        click(replyButton);
        QTRY_VERIFY(isShown(loader));
        QVERIFY(!replyButton->isVisible());

        QQuickItem *field = TrayHostFixture::findItem(row, QStringLiteral("talkReplyTextField"));
        QQuickItem *send = TrayHostFixture::findItem(row, QStringLiteral("sendReplyMessageButton"));
        QVERIFY(field && send);
        QVERIFY(!send->isEnabled());
        field->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        server.handler().clearRequestLog();
        QTest::qWait(100);
        QVERIFY(server.handler().requests("POST").isEmpty());

        const QString text = QStringLiteral("Yes & at 3+1 #sure");
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        QCOMPARE(field->property("text").toString(), text);
        QVERIFY(send->isEnabled());
        click(send);

        if (roomExists) {
            QTRY_COMPARE(textOf(row, QStringLiteral("talkReplyMessageSentLabel")), text);
            const auto messages = server.handler().chat().messages(QStringLiteral("abc"));
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.at(0).text, text);
            QCOMPARE(messages.at(0).replyTo, QStringLiteral("42"));
            QTRY_VERIFY(!loader->property("active").toBool());
            QVERIFY(!TrayHostFixture::findItem(row, QStringLiteral("talkReplyFailedLabel"))
                         ->isVisible());
            QVERIFY(!replyButton->isVisible());
            QCOMPARE(failedReplies.size(), 0);
        } else {
            QQuickItem *failed
                = TrayHostFixture::findItem(row, QStringLiteral("talkReplyFailedLabel"));
            QTRY_VERIFY(isShown(failed));
            QVERIFY(!TrayHostFixture::findItem(row, QStringLiteral("talkReplyMessageSentLabel"))
                         ->isVisible());
            QVERIFY(isShown(loader));
            QCOMPARE(TrayHostFixture::findItem(row, QStringLiteral("talkReplyTextField"))
                         ->property("text"),
                     text);
            QCOMPARE(
                _model->data(_model->index(0), ActivityListModel::TalkNotificationMessageSentRole)
                    .toString(),
                QString());
            // The tray user named the room and the message answered.
            QCOMPARE(failedReplies.size(), 1);
            QCOMPARE(failedReplies.at(0),
                     (QVariantList{QStringLiteral("abc"), QStringLiteral("42")}));
        }
    }
};

QTEST_MAIN(TestActivityListQml)
#include "testactivitylistqml.moc"
