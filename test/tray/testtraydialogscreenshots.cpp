// What a person sees of the activity list, the call notice and the conflicts dialog, in a light
// or a dark palette (TAVREL_SCREENSHOT_PALETTE; the controls take the palette a process starts
// with, so each palette runs in a process of its own), on a virtual screen with a window manager
// (test/xvfb-session.sh) and the OpenGL scene graph (the masks of round pictures are shader
// effects). The pictures are kept under TAVREL_SCREENSHOT_DIR; the checks look at a few pixels:
// icons in the palette's text colour, a round avatar with its badge over the lower right corner,
// the notice's buttons, a refused chat reply marked in the error colour. The windows load in
// the tray host's own engine; the activity list is the current tray user's, of an account of the
// test server over loopback.

#include "config/theme.h"
#include "folderfixture.h"
#include "screenshots.h"
#include "testutils.h"
#include "tray/activity.h"
#include "tray/user.h"
#include "trayhostfixture.h"
#include "trayqmlfixture.h"
#include "traysession.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using Screenshots::colourDistance;
using Screenshots::grab;
using Screenshots::pixelAt;
using Screenshots::pixelsNear;
using TrayHostFixture::findItem;

class TestTrayDialogScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    TraySession::Account _account;
    QTemporaryDir _pictures;
    QString _avatar;
    bool _dark = false;
    QString _paletteName;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs a window system (test/xvfb-session.sh)");
        TraySession::setUp();
        _paletteName = qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
        _dark = _paletteName == QLatin1String("dark");
        QGuiApplication::setPalette(_dark ? Screenshots::darkPalette()
                                          : Screenshots::lightPalette());
        QCOMPARE(Theme::instance()->darkMode(), _dark);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        _server = std::make_unique<DesktopAccountServer>();
        QVERIFY(_account.setUp(*_server));
        _account.user->setNotificationRefreshInterval(std::chrono::hours(1));

        // A caller's picture: an orange square, so that its round cut shows at the corners.
        QImage avatar(128, 128, QImage::Format_ARGB32);
        avatar.fill(QColor(0xf0, 0x80, 0x10));
        _avatar = _pictures.filePath(QStringLiteral("avatar.png"));
        QVERIFY(avatar.save(_avatar));
    }

    void cleanupTestCase()
    {
        _account = {};
        TraySession::tearDownAccounts();
        _server.reset();
        waitForAccountsMadeToGo();
    }

    void testActivityList()
    {
        const QPalette palette = QGuiApplication::palette();

        ActivityListModel &model = *_account.user->getActivityModel();
        const QString accountName = _account.state->account()->displayName();
        Activity chat;
        chat.type = Activity::NotificationType;
        chat.id = 1;
        chat.objectType = QStringLiteral("chat");
        chat.subject = QStringLiteral("Anna wrote in Team");
        chat.message = QStringLiteral("Are we meeting today?");
        chat.accountName = accountName;
        chat.dateTime = QDateTime::currentDateTime().addSecs(-120);
        chat.talkNotificationData.conversationToken = QStringLiteral("abc");
        chat.talkNotificationData.messageId = QStringLiteral("42");
        chat.talkNotificationData.userAvatar = QUrl::fromLocalFile(_avatar).toString();
        ActivityLink reply;
        reply.verb = "REPLY";
        reply.label = QStringLiteral("Reply");
        chat.links = {reply};
        model.addNotificationToActivityList(chat);

        Activity share = chat;
        share.id = 2;
        share.objectType = QStringLiteral("remote_share");
        share.subject = QStringLiteral("Bob shared “Plans” with you");
        share.message.clear();
        share.talkNotificationData = {};
        ActivityLink accept;
        accept.verb = "POST";
        accept.label = QStringLiteral("Accept");
        ActivityLink decline;
        decline.verb = "DELETE";
        decline.label = QStringLiteral("Decline");
        share.links = {accept, decline};
        model.addNotificationToActivityList(share);

        // File rows as a run leaves them: a new file and a changed one (each with its own
        // icon), and a conflict with its error text and the action that settles it.
        for (int i = 0; i < 3; ++i) {
            Activity file;
            file.type = Activity::SyncFileItemType;
            file.objectType = QStringLiteral("files");
            file.id = 10 + i;
            file.accountName = accountName;
            file.message = i == 0 ? QStringLiteral("You created report-0.pdf")
                                  : QStringLiteral("You changed report-1.pdf");
            file.activityKind
                = i == 0 ? QStringLiteral("file_created") : QStringLiteral("file_changed");
            file.syncItemStatus = SyncFileItem::Success;
            file.dateTime = QDateTime::currentDateTime().addSecs(-600 * (i + 1));
            if (i == 2) {
                file.message = QStringLiteral("report-2.pdf");
                file.subject = QStringLiteral(
                    "Conflict: Server version downloaded, local copy renamed and not uploaded.");
                file.syncItemStatus = SyncFileItem::Conflict;
                ActivityLink resolve;
                resolve.verb = "FIX_CONFLICT_LOCALLY";
                resolve.label = QStringLiteral("Resolve conflict");
                resolve.primary = true;
                file.links = {resolve};
                model.addErrorToActivityList(file, ActivityListModel::SyncError);
            } else {
                model.addSyncFileItemToActivityList(file);
            }
        }

        TraySession::Engine engine;
        engine->rootContext()->setContextProperty(QStringLiteral("activityModel"), &model);
        QQuickWindow *window = TrayQmlFixture::loadWindow(*engine, QByteArray(R"(
            import QtQuick
            import QtQuick.Controls
            import Style 1.0
            import com.brennic.desktopclient 1.0 as HXT
            ApplicationWindow {
                width: Style.trayWindowWidth
                height: 420
                visible: true
                color: palette.window
                palette.window: HXT.Theme.systemPalette.window
                palette.windowText: HXT.Theme.systemPalette.windowText
                palette.base: HXT.Theme.systemPalette.base
                palette.alternateBase: HXT.Theme.systemPalette.alternateBase
                palette.text: HXT.Theme.systemPalette.text
                palette.button: HXT.Theme.systemPalette.button
                palette.buttonText: HXT.Theme.systemPalette.buttonText
                palette.brightText: HXT.Theme.systemPalette.brightText
                palette.light: HXT.Theme.systemPalette.light
                palette.midlight: HXT.Theme.systemPalette.midlight
                palette.mid: HXT.Theme.systemPalette.mid
                palette.dark: HXT.Theme.systemPalette.dark
                palette.shadow: HXT.Theme.systemPalette.shadow
                palette.highlight: HXT.Theme.systemPalette.highlight
                palette.highlightedText: HXT.Theme.systemPalette.highlightedText
                palette.toolTipBase: HXT.Theme.systemPalette.toolTipBase
                palette.toolTipText: HXT.Theme.systemPalette.toolTipText
                palette.placeholderText: HXT.Theme.systemPalette.placeholderText
                palette.link: HXT.Theme.systemPalette.link
                ActivityList {
                    anchors.fill: parent
                    model: activityModel
                }
            }
        )"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));

        // The chat row with its reply field open.
        QQuickItem *chatRow
            = findItem(window->contentItem(), QStringLiteral("activityItem"),
                       [](QQuickItem *row) { return row->property("isChatActivity").toBool(); });
        QVERIFY(chatRow);
        chatRow->setProperty("isTalkReplyOptionVisible", true);
        // The rows settle their heights a moment after they got their widths.
        QTest::qWait(100);
        const QImage shot = grab(window);
        QVERIFY(Screenshots::save(shot, QStringLiteral("activitylist-") + _paletteName));

        // The avatar is round: orange in its middle, not at its corner; the badge sits over its
        // lower right corner.
        QQuickItem *thumbnail = findItem(chatRow, QStringLiteral("activityThumbnailImage"));
        QQuickItem *badge = findItem(chatRow, QStringLiteral("activityIcon"));
        QVERIFY(thumbnail && badge);
        const QColor orange(0xf0, 0x80, 0x10);
        const QRectF picture
            = thumbnail->mapRectToScene(QRectF(0, 0, thumbnail->width(), thumbnail->height()));
        QVERIFY(colourDistance(shot.pixelColor(picture.center().toPoint()), orange) <= 30);
        QVERIFY(colourDistance(shot.pixelColor(picture.topLeft().toPoint() + QPoint(1, 1)), orange)
                > 60);
        const QRectF mark = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
        QVERIFY(mark.center().x() > picture.center().x());
        QVERIFY(mark.center().y() > picture.center().y());
        QVERIFY(mark.width() < picture.width());

        // Row icons in the palette's text colour.
        const auto rowTitled = [&](const QString &title) {
            return findItem(
                window->contentItem(), QStringLiteral("activityItem"), [&](QQuickItem *row) {
                    QQuickItem *label = findItem(row, QStringLiteral("activityTitleLabel"));
                    return label && label->property("text").toString() == title;
                });
        };
        QQuickItem *fileRow = rowTitled(QStringLiteral("You created report-0.pdf"));
        QVERIFY(fileRow);
        QVERIFY(pixelsNear(shot, findItem(fileRow, QStringLiteral("activityIcon")),
                           palette.color(QPalette::Text), 30)
                > 40);

        // The times of all rows stand in one column, whether a row has buttons or not.
        QList<QQuickItem *> times;
        for (QQuickItem *label : TrayHostFixture::itemsNamed(
                 window->contentItem(), QStringLiteral("activityDateTimeLabel"))) {
            if (label->isVisible())
                times.append(label);
        }
        QCOMPARE(times.size(), 5);
        const auto rightEdge
            = [](QQuickItem *label) { return label->mapToScene(QPointF(label->width(), 0)).x(); };
        for (QQuickItem *label : std::as_const(times))
            QVERIFY2(qAbs(rightEdge(label) - rightEdge(times.constFirst())) < 1,
                     qPrintable(label->property("text").toString()));

        // The conflict's error text is whole, its action beside or below it.
        QQuickItem *conflictRow = rowTitled(QStringLiteral("report-2.pdf"));
        QVERIFY(conflictRow);
        QQuickItem *conflictText = findItem(conflictRow, QStringLiteral("activityInfoLabel"));
        QVERIFY(conflictText->isVisible());
        QVERIFY(!conflictText->property("truncated").toBool());
        QQuickItem *resolve = findItem(conflictRow, QStringLiteral("activityActionButton0"));
        QVERIFY(resolve && resolve->isVisible());
        QCOMPARE(resolve->property("text").toString(), QStringLiteral("Resolve conflict"));
        QVERIFY(!conflictText
                     ->mapRectToScene(QRectF(0, 0, conflictText->width(), conflictText->height()))
                     .intersects(resolve->mapRectToScene(
                         QRectF(0, 0, resolve->width(), resolve->height()))));
        // The framed action buttons ("Resolve conflict", "Accept", "Decline") end where the
        // icons of the flat buttons end, well inside the row.
        int framed = 0;
        for (QQuickItem *row :
             TrayHostFixture::itemsNamed(window->contentItem(), QStringLiteral("activityItem"))) {
            const qreal rowEnd = row->mapToScene(QPointF(row->width(), 0)).x();
            qreal buttonsEnd = 0;
            for (int i = 0; i < 3; ++i) {
                QQuickItem *button = findItem(row, QStringLiteral("activityActionButton%1").arg(i));
                if (!button || !button->isVisible())
                    continue;
                ++framed;
                buttonsEnd = qMax(buttonsEnd, button->mapToScene(QPointF(button->width(), 0)).x());
            }
            if (buttonsEnd > 0)
                QVERIFY2(rowEnd - buttonsEnd >= 20,
                         qPrintable(QStringLiteral("the buttons end %1 px from the row's end")
                                        .arg(rowEnd - buttonsEnd)));
        }
        QCOMPARE(framed, 3);

        // The reply field's inside is drawn in the field's base colour; its frame and its
        // idle send arrow stand out from it.
        QQuickItem *field = findItem(chatRow, QStringLiteral("talkReplyTextField"));
        QVERIFY(field && field->isVisible());
        QVERIFY(pixelsNear(shot, field, palette.color(QPalette::Base), 10) > 500);
        const QColor base = palette.color(QPalette::Base);
        const QRectF frame = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        const QColor frameColour
            = shot.pixelColor(QPointF(frame.center().x(), frame.top()).toPoint());
        QVERIFY2(colourDistance(frameColour, base) > 60, qPrintable(frameColour.name()));
        QQuickItem *send = findItem(chatRow, QStringLiteral("sendReplyMessageButton"));
        QVERIFY(send && !send->isEnabled());
        int arrowInk = 0;
        const QRect arrow = send->mapRectToScene(QRectF(0, 0, send->width(), send->height()))
                                .toRect()
                                .intersected(shot.rect());
        for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
            for (int x = arrow.left(); x <= arrow.right(); ++x) {
                if (colourDistance(shot.pixelColor(x, y), base) > 60)
                    ++arrowInk;
            }
        }
        QVERIFY2(arrowInk > 20, qPrintable(QString::number(arrowInk)));

        // A reply the server refuses (the room is unknown to it): the row says so in the error
        // colour, offers the field again with the text, and shows nothing as sent.
        QSignalSpy failed(_account.user.data(), &User::replyMessageFailed);
        field->setProperty("text", QStringLiteral("See you at three"));
        QMetaObject::invokeMethod(field, "sendReplyMessage");
        QVERIFY(failed.wait(10000));
        QQuickItem *failedLabel = findItem(chatRow, QStringLiteral("talkReplyFailedLabel"));
        QTRY_VERIFY(failedLabel->isVisible() && failedLabel->height() > 0);
        field = findItem(chatRow, QStringLiteral("talkReplyTextField"));
        QVERIFY(field && field->isVisible());
        const QImage refused = grab(window);
        QVERIFY(
            Screenshots::save(refused, QStringLiteral("activitylist-replyfailed-") + _paletteName));
        QVERIFY(!findItem(chatRow, QStringLiteral("talkReplyMessageSentLabel"))->isVisible());
        QCOMPARE(field->property("text").toString(), QStringLiteral("See you at three"));
        // White writing on the error colour, legible on the row's highlight too.
        const QColor errorColour = failedLabel->property("background")
                                       .value<QQuickItem *>()
                                       ->property("color")
                                       .value<QColor>();
        const double area = failedLabel->width() * failedLabel->height();
        QVERIFY(pixelsNear(refused, failedLabel, errorColour, 30) > area / 2);
        QVERIFY(pixelsNear(refused, failedLabel, Qt::white, 60) > 20);
    }

    void testCallNotice_data()
    {
        QTest::addColumn<bool>("avatar");
        QTest::newRow("icon") << false;
        QTest::newRow("avatar") << true;
    }

    void testCallNotice()
    {
        QFETCH(bool, avatar);
        const QPalette palette = QGuiApplication::palette();

        TraySession::Engine engine;
        QQmlComponent component(
            engine.get(), QUrl(QStringLiteral("qrc:/qml/src/gui/tray/CallNotificationDialog.qml")));
        const QVariantMap answer{{QStringLiteral("label"), QStringLiteral("Answer call")},
                                 {QStringLiteral("verb"), QByteArray("WEB")},
                                 {QStringLiteral("link"), QStringLiteral("https://x.test/c")}};
        QPointer<QQuickWindow> window
            = qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
                {{QStringLiteral("talkNotificationData"),
                  QVariantMap{{QStringLiteral("conversationToken"), QString()},
                              {QStringLiteral("userAvatar"),
                               avatar ? QUrl::fromLocalFile(_avatar).toString() : QString()}}},
                 {QStringLiteral("subject"), QStringLiteral("Anna Lindqvist is calling you")},
                 {QStringLiteral("links"), QVariantList{answer}},
                 {QStringLiteral("link"), QStringLiteral("https://x.test/c")}}));
        QVERIFY2(window, qPrintable(component.errorString()));
        window->setPosition(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        const QImage shot = grab(window);
        QVERIFY(Screenshots::save(shot,
                                  QStringLiteral("callnotice-%1-%2")
                                      .arg(_paletteName, QLatin1String(QTest::currentDataTag()))));

        QQuickItem *content = window->contentItem();
        QQuickItem *decline = findItem(content, QStringLiteral("declineCallButton"));
        QQuickItem *answerButton = findItem(content, QStringLiteral("answerCallButton"));
        QVERIFY(decline && answerButton && answerButton->isVisible());
        // Both buttons fit side by side inside the notice.
        QVERIFY(answerButton->mapToScene(QPointF()).x() >= 0);
        QVERIFY(decline->mapToScene(QPointF(decline->width(), 0)).x() <= window->width());
        // Each button's icon is drawn in the buttons' text colour, which stands out from the
        // button: the icon and the label together give many pixels of that colour.
        for (QQuickItem *button : {answerButton, decline}) {
            const QColor face = pixelAt(shot, button, QPointF(4, button->height() / 2));
            const QColor ink = palette.color(QPalette::ButtonText);
            QVERIFY(colourDistance(ink, face) > 100);
            QQuickItem *label = button->property("contentItem").value<QQuickItem *>();
            QVERIFY(label);
            // The leftmost ink is the icon's: a solid glyph in the full colour over much of its
            // square, where a label's thin letters barely reach the full colour.
            const QRect area = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()))
                                   .toRect()
                                   .intersected(shot.rect());
            int left = -1;
            for (int x = area.left(); x <= area.right() && left < 0; ++x) {
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    if (colourDistance(shot.pixelColor(x, y), ink) < 60) {
                        left = x;
                        break;
                    }
                }
            }
            QVERIFY2(left >= 0, "no icon or label drawn");
            const int side = 18;
            int inked = 0;
            for (int x = left; x < left + side && x <= area.right(); ++x) {
                for (int y = area.top(); y <= area.bottom(); ++y)
                    inked += colourDistance(shot.pixelColor(x, y), ink) < 60 ? 1 : 0;
            }
            // (The icons give 90 and more such pixels, the letters of a label under ten.)
            QVERIFY2(inked > 50, qPrintable(QString::number(inked)));
        }
        QQuickItem *caller = findItem(content, QStringLiteral("callerAvatar"));
        if (avatar) {
            QCOMPARE(
                pixelAt(shot, caller, QPointF(caller->width() / 2, caller->height() / 2)).rgb(),
                QColor(0xf0, 0x80, 0x10).rgb());
        } else {
            const QColor drawn = _dark ? palette.color(QPalette::WindowText)
                                       : Theme::instance()->wizardHeaderBackgroundColor();
            QVERIFY(pixelsNear(shot, caller, drawn, 30) > 100);
        }
        window->close();
        window->deleteLater();
    }

    void testConflictsDialog()
    {
        const QPalette palette = QGuiApplication::palette();

        FolderFixture fixture;
        Folder *folder
            = fixture.addFolder(fixture.definition(QStringLiteral("docs"), QStringLiteral("Docs")));
        QVERIFY(folder);
        ActivityList conflicts;
        for (const QString &name : {QStringLiteral("Quarterly report.odt"),
                                    QStringLiteral("photos/Holiday at the lake.jpg")}) {
            const QFileInfo info(name);
            const QString dir = info.path() == QLatin1String(".") ? QString() : info.path() + '/';
            const QString copy = dir + info.completeBaseName()
                + QStringLiteral(" (conflicted copy 2026-12-01 101010).") + info.suffix();
            QDir(folder->path()).mkpath(dir.isEmpty() ? QStringLiteral(".") : dir);
            for (const QString &file : {name, copy}) {
                QFile out(QDir(folder->path()).filePath(file));
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(QByteArray(file.size() * 100, 'x'));
            }
            Activity activity;
            activity.type = Activity::SyncFileItemType;
            activity.id = qHash(copy);
            activity.folderAlias = QStringLiteral("docs");
            activity.filePath = copy;
            conflicts.append(activity);
        }

        TraySession::Engine engine;
        QQmlComponent component(
            engine.get(), QUrl(QStringLiteral("qrc:/qml/src/gui/ResolveConflictsDialog.qml")));
        QPointer<QQuickWindow> window
            = qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
                {{QStringLiteral("allConflicts"), QVariant::fromValue(conflicts)}}));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        const QImage shot = grab(window);
        QVERIFY(Screenshots::save(shot, QStringLiteral("resolveconflicts-") + _paletteName));

        // The background in the palette's base colour, the file icons drawn.
        QQuickItem *content = window->contentItem();
        QCOMPARE(pixelAt(shot, content, QPointF(5, 5)).rgb(), palette.color(QPalette::Base).rgb());
        QQuickItem *preview = findItem(content, QStringLiteral("versionPreview"));
        QVERIFY(preview);
        QVERIFY(pixelsNear(shot, preview, palette.color(QPalette::Base), 10)
                < preview->width() * preview->height() * 0.95);
        // Each icon tells the file's kind in colour: not a blank page.
        QVERIFY(Screenshots::colourfulPixels(shot, preview) > 40);

        // Every version's date is whole and keeps clear of the next column and the list's edge.
        QQuickItem *list = findItem(content, QStringLiteral("conflictListFrame"));
        QVERIFY(list);
        const QRectF listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (const QString &side :
             {QStringLiteral("localVersion"), QStringLiteral("serverVersion")}) {
            QQuickItem *column = findItem(content, side);
            QQuickItem *date = findItem(column, QStringLiteral("versionDateLabel"));
            QVERIFY(column && date);
            QVERIFY(!date->property("truncated").toBool());
            const qreal end
                = date->mapToScene(QPointF(date->property("contentWidth").toReal(), 0)).x();
            const qreal columnEnd = column->mapToScene(QPointF(column->width(), 0)).x();
            QVERIFY2(end <= columnEnd - 4, qPrintable(side));
            QVERIFY2(end <= listArea.right() - 8, qPrintable(side));
        }
        // The rows stand in a list box that fills the room under them, in its own shade.
        QVERIFY(listArea.bottom() > window->height() * 0.8);
        QVERIFY(colourDistance(pixelAt(shot, list, QPointF(list->width() / 2, list->height() - 10)),
                               palette.color(QPalette::Base))
                > 10);
        // An empty check box's frame is seen on the list.
        QQuickItem *box = findItem(content, QStringLiteral("versionCheckBox"));
        QVERIFY(box);
        auto *indicator = box->property("indicator").value<QQuickItem *>();
        QVERIFY(indicator);
        const QColor around = pixelAt(shot, list, QPointF(list->width() / 2, list->height() - 10));
        QVERIFY(colourDistance(pixelAt(shot, indicator, QPointF(indicator->width() / 2, 0)), around)
                > 40);
        window->close();
        window->deleteLater();
    }
};

QTEST_MAIN(TestTrayDialogScreenshots)
#include "testtraydialogscreenshots.moc"
