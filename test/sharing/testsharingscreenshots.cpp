// The sharing view and a link's edit page as a person sees them, on a virtual screen with
// OpenGL (so that the round avatars' masks draw), in the palette TAVREL_SCREENSHOT_PALETTE
// names; the pictures go to TAVREL_SCREENSHOT_DIR. A few pixels are checked: the share kinds'
// circles in the accent colour, the error box's stripe, the edit page's background.

#include "avatarservice.h"
#include "screenshots.h"
#include "sharingqmlsession.h"
#include "testutils.h"
#include "theme.h"
#include "trayhostfixture.h"

#include <QGuiApplication>
#include <QTest>

using namespace ZAV;
using Session = SharingQmlSession;

// The share list and its pages load in QML: under a full parallel run that takes a while.
const int waitMs = int(TestUtils::timeBudgetMs(15000));

class TestSharingScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingQmlSession> _session;

    QQuickItem *item(const QString &name) const { return _session->item(name); }

private slots:
    void initTestCase()
    {
        if (!Session::pictures())
            QSKIP("No window system to take pictures on");
        TraySession::setUp();
        Session::setUpLook();
        QCOMPARE(Theme::instance()->darkMode(), Session::paletteName() == QLatin1String("dark"));
    }

    void init()
    {
        _session = std::make_unique<SharingQmlSession>();
        QVERIFY(_session->setUp());
        // A user of the server: the row shows her picture, cut round.
        _session->server().handler().addUser(QStringLiteral("anna"), QStringLiteral("pw"),
                                             QStringLiteral("anna"), QStringLiteral("Anna Berg"));
        _session->addItem(QStringLiteral("Report.odt"), false);
        _session->addShare(3, QStringLiteral("/Report.odt"));
        _session->addShare(0, QStringLiteral("/Report.odt"), QStringLiteral("anna"),
                           QStringLiteral("Anna Berg"));
        _session->addShare(1, QStringLiteral("/Report.odt"), QStringLiteral("staff"),
                           QStringLiteral("Staff"));
        _session->addShare(4, QStringLiteral("/Report.odt"), QStringLiteral("ken@mail.test"),
                           QStringLiteral("Ken"));
    }

    void cleanup() { _session.reset(); }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void testShareView()
    {
        QVERIFY(_session->showShareView(QStringLiteral("Report.odt")));
        QTRY_COMPARE_WITH_TIMEOUT(_session->rowTexts(),
                                  (QStringList{"Share link", "Anna Berg", "Staff (group)",
                                               "Ken (email)", "Internal link"}),
                                  waitMs);
        // An error to show: a recipient the server does not know.
        _session->model()->createNewUserGroupShare(
            ShareePtr::create(QString(), QStringLiteral("?"), Sharee::User));
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("shareErrorBox"))), waitMs);
        const QImage shot = _session->shoot(QStringLiteral("view"));
        QVERIFY(!shot.isNull());

        QQuickItem *group = _session->rowWithText(QStringLiteral("Staff (group)"));
        QQuickItem *circle = Session::child(group, QStringLiteral("shareTypeCircle"));
        QVERIFY(Session::shown(circle));
        const QColor accent = group->property("accentColor").value<QColor>();
        const QColor edge = Screenshots::pixelAt(
            shot, circle, QPointF(circle->width() / 2, circle->height() * 0.12));
        QVERIFY2(Screenshots::colourDistance(edge, accent) <= 30,
                 qPrintable(edge.name() + QLatin1Char(' ') + accent.name()));
        // The kind's icon on it is drawn in white.
        QVERIFY(Screenshots::pixelsNear(
                    shot, Session::child(group, QStringLiteral("shareTypeIcon")), Qt::white, 60)
                > 10);

        QQuickItem *anna = _session->rowWithText(QStringLiteral("Anna Berg"));
        QQuickItem *avatar = Session::child(anna, QStringLiteral("shareIcon"));
        QTRY_VERIFY_WITH_TIMEOUT(
            Session::child(anna, QStringLiteral("shareAvatarMask"))->isVisible(), waitMs);
        const QImage withAvatar = _session->shoot(QStringLiteral("view"));
        const QColor centre = Screenshots::pixelAt(
            withAvatar, avatar, QPointF(avatar->width() / 2, avatar->height() / 2));
        const QColor own
            = QColor::fromRgb(FakeServer::AvatarService::generatedColour(QStringLiteral("anna")));
        QVERIFY2(Screenshots::colourDistance(centre, own) <= 30,
                 qPrintable(centre.name() + QLatin1Char(' ') + own.name()));
        const QColor corner = Screenshots::pixelAt(withAvatar, avatar, QPointF(1, 1));
        QVERIFY2(Screenshots::colourDistance(corner, own) > 60, qPrintable(corner.name()));

        QQuickItem *stripe = Session::child(item(QStringLiteral("shareErrorBox")),
                                            QStringLiteral("errorBoxStripe"));
        const QColor red = Screenshots::pixelAt(shot, stripe,
                                                QPointF(stripe->width() / 2, stripe->height() / 2));
        QVERIFY2(red.red() > 180 && red.green() < 90 && red.blue() < 90, qPrintable(red.name()));
    }

    void testLinkDetailsPage()
    {
        QVERIFY(_session->showShareView(QStringLiteral("Report.odt")));
        QTRY_VERIFY_WITH_TIMEOUT(_session->rowWithText(QStringLiteral("Share link")), waitMs);
        QQuickItem *page
            = _session->openDetailsPage(_session->rowWithText(QStringLiteral("Share link")));
        QVERIFY(page);
        QVERIFY(Session::click(item(QStringLiteral("passwordProtectCheckBox"))));
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("passwordRow"))), waitMs);
        QVERIFY(Session::click(item(QStringLiteral("noteCheckBox"))));
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("noteRow"))), waitMs);
        const QImage shot = _session->shoot(QStringLiteral("details"));
        QVERIFY(!shot.isNull());
        QQuickItem *background = Session::child(page, QStringLiteral("shareDetailsBackground"));
        const QColor expected = Theme::instance()->darkMode()
            ? QGuiApplication::palette().color(QPalette::Base)
            : QColor(Qt::white);
        const QColor seen = Screenshots::pixelAt(
            shot, background, QPointF(background->width() - 6, background->height() / 2));
        QVERIFY2(Screenshots::colourDistance(seen, expected) <= 24,
                 qPrintable(seen.name() + QLatin1Char(' ') + expected.name()));

        // A box has a frame one sees around its field, checked or not.
        for (const char *name : {"hideDownloadCheckBox", "passwordProtectCheckBox"}) {
            auto *indicator
                = item(QLatin1String(name))->property("indicator").value<QQuickItem *>();
            QVERIFY(indicator);
            const qreal scale = shot.devicePixelRatio();
            const QRectF area
                = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
            const QRect box(
                QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                QPoint(qRound(area.right() * scale) - 1, qRound(area.bottom() * scale) - 1));
            const int frame = Screenshots::framePercentStandingOut(
                shot, box, indicator->property("color").value<QColor>());
            QVERIFY2(frame >= 30,
                     qPrintable(QLatin1String(name) + QStringLiteral(": ") + QString::number(frame)
                                + QStringLiteral("% of the frame stand out")));
        }
    }
};

QTEST_MAIN(TestSharingScreenshots)
#include "testsharingscreenshots.moc"
