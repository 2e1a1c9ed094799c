// The sharing view and a link's edit page as a person sees them, on a virtual screen with
// OpenGL (so that the round avatars' masks draw), in the palette TAVREL_SCREENSHOT_PALETTE
// names; the pictures go to TAVREL_SCREENSHOT_DIR. A few pixels are checked: the share kinds'
// circles in the accent colour, the error box's stripe, the edit page's background.

#include "avatarservice.h"
#include "config/theme.h"
#include "screenshots.h"
#include "sharingqmlsession.h"
#include "testutils.h"
#include "trayhostfixture.h"

#include <QGuiApplication>
#include <QTest>

using namespace ZAV;
using Session = SharingQmlSession;

namespace {

// The item's area in the picture of its window.
QRect areaOf(const QImage &shot, QQuickItem *item)
{
    // Item geometry is in logical units, while the picture is in device pixels, so every edge is
    // multiplied by the picture's ratio.
    const qreal scale = shot.devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // A QRect built from two points includes its bottom right pixel, hence the minus one. At ratio
    // 2 an item from 10 to 20 covers pixels 20 to 39, which is 20 wide; without it the area would
    // take in a strip of the neighbour.
    return QRect(QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                 QPoint(qRound(area.right() * scale) - 1, qRound(area.bottom() * scale) - 1));
}

// The first image below the item whose source names the icon.
QQuickItem *iconIn(QQuickItem *parent, const QString &iconName)
{
    // The search goes depth first: a child is tested, then its whole subtree, and only then the
    // next sibling. The parent is dereferenced at once, so it must not be null.
    const auto children = parent->childItems();
    for (QQuickItem *child : children) {
        if (child->property("source").toString().contains(iconName))
            return child;
        if (QQuickItem *found = iconIn(child, iconName))
            return found;
    }
    // A missing icon comes back as null, which verifySeen turns into a failure with its label.
    return nullptr;
}

// What of the item one sees on the ground: a text or an icon that does not vanish into it.
void verifySeen(const QImage &shot, QQuickItem *item, const QColor &ground, int atLeast,
                const char *what)
{
    // A failed check returns from this helper only: the test is marked as failed, but the calling
    // function goes on with its next line.
    QVERIFY2(item, what);
    const int seen = Screenshots::pixelsStandingOut(shot, areaOf(shot, item), ground);
    QVERIFY2(
        seen >= atLeast,
        qPrintable(QStringLiteral("%1: %2 pixels stand out").arg(QLatin1String(what)).arg(seen)));
}

} // namespace

// The share list and its pages load in QML: under a full parallel run that takes a while.
const int waitMs = int(TestUtils::timeBudgetMs(15000));

// Every test function gets its own session, server data and shares from init(), so what one test
// clicks or creates does not reach the next.
class TestSharingScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingQmlSession> _session;

    // Valid between init() and cleanup() only, as the session is null outside them.
    QQuickItem *item(const QString &name) const { return _session->item(name); }

private slots:
    void initTestCase()
    {
        // A skip here, in initTestCase, skips all test functions of the class, so none of them has
        // to ask again whether pictures can be taken.
        if (!Session::pictures())
            QSKIP("No window system to take pictures on");
        TraySession::setUp();
        Session::setUpLook();
        // The expected page background is chosen by darkMode() later on, so a theme that disagrees
        // with the wanted palette has to stop the run here.
        QCOMPARE(Theme::instance()->darkMode(), Session::paletteName() == QLatin1String("dark"));
    }

    void init()
    {
        _session = std::make_unique<SharingQmlSession>();
        QVERIFY(_session->setUp());
        // A user of the server: the row shows her picture, cut round.
        _session->server().handler().addUser(QStringLiteral("anna"), QStringLiteral("pw"),
                                             QStringLiteral("anna"), QStringLiteral("Anna Berg"));
        // The first argument of the addShare calls below is the share type: 3 becomes the row
        // "Share link", 0 a user, 1 the row "Staff (group)", 4 "Ken (email)". The fifth row that
        // testShareView expects, "Internal link", is not added here.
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
        // The rows arrive after the view is shown, so the texts are compared again and again until
        // they match or waitMs is over. The whole list is compared, which checks the order too.
        QVERIFY(_session->showShareView(QStringLiteral("Report.odt")));
        QTRY_COMPARE_WITH_TIMEOUT(_session->rowTexts(),
                                  (QStringList{"Share link", "Anna Berg", "Staff (group)",
                                               "Ken (email)", "Internal link"}),
                                  waitMs);
        // An error to show: a recipient the server does not know.
        _session->model()->createNewUserGroupShare(
            ShareePtr::create(QString(), QStringLiteral("?"), Sharee::User));
        // The box has to be visible before the picture is taken, since its stripe is measured in
        // that same picture further down.
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("shareErrorBox"))), waitMs);
        const QImage shot = _session->shoot(QStringLiteral("view"));
        QVERIFY(!shot.isNull());

        QQuickItem *group = _session->rowWithText(QStringLiteral("Staff (group)"));
        QQuickItem *circle = Session::child(group, QStringLiteral("shareTypeCircle"));
        QVERIFY(Session::shown(circle));
        const QColor accent = group->property("accentColor").value<QColor>();
        // The point lies in the middle of the width and 12% down from the top, so on the circle
        // but above the icon in its centre. In a circle 40 high that is 4.8 units down.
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
        // The avatar comes later than the row. Its mask becomes visible when there is a picture to
        // cut, so a second picture of the view is taken after that; the first one may not have it.
        QTRY_VERIFY_WITH_TIMEOUT(
            Session::child(anna, QStringLiteral("shareAvatarMask"))->isVisible(), waitMs);
        const QImage withAvatar = _session->shoot(QStringLiteral("view"));
        const QColor centre = Screenshots::pixelAt(
            withAvatar, avatar, QPointF(avatar->width() / 2, avatar->height() / 2));
        // The expected colour is computed from the user id with the fake server's own function, so
        // no colour is written down here.
        const QColor own
            = QColor::fromRgb(FakeServer::AvatarService::generatedColour(QStringLiteral("anna")));
        QVERIFY2(Screenshots::colourDistance(centre, own) <= 30,
                 qPrintable(centre.name() + QLatin1Char(' ') + own.name()));
        // The point (1, 1) is outside a circle that fills the item: in a 40 by 40 avatar it is
        // about 27 units from the centre, with a radius of 20. An uncut square picture would show
        // the user's colour here too, and the distance would be near zero.
        const QColor corner = Screenshots::pixelAt(withAvatar, avatar, QPointF(1, 1));
        QVERIFY2(Screenshots::colourDistance(corner, own) > 60, qPrintable(corner.name()));

        QQuickItem *stripe = Session::child(item(QStringLiteral("shareErrorBox")),
                                            QStringLiteral("errorBoxStripe"));
        // The exact red is left open: a strong red part with weak green and blue is enough, so the
        // check holds in both palettes.
        const QColor red = Screenshots::pixelAt(shot, stripe,
                                                QPointF(stripe->width() / 2, stripe->height() / 2));
        QVERIFY2(red.red() > 180 && red.green() < 90 && red.blue() < 90, qPrintable(red.name()));

        // The search field's placeholder and magnifier are seen on its ground, and the
        // placeholder is not the colour of a typed text.
        QQuickItem *search = item(QStringLiteral("shareeSearchField"));
        // The field's ground is read near its top edge, 40 units in from the right, away from the
        // magnifier and the placeholder. The counts below measure against this colour.
        const QColor field = Screenshots::pixelAt(shot, search, QPointF(search->width() - 40, 3));
        QQuickItem *magnifier = Session::child(search, QStringLiteral("shareeSearchIcon"));
        verifySeen(shot, magnifier, field, 15, "the magnifier");
        // The left padding is cut off so that the magnifier is not counted as placeholder text. It
        // is a logical length and has to be scaled like the area itself.
        const QRect placeholder = areaOf(shot, search)
                                      .adjusted(qRound(search->property("leftPadding").toReal()
                                                       * shot.devicePixelRatio()),
                                                0, 0, 0);
        const int placeholderSeen = Screenshots::pixelsStandingOut(shot, placeholder, field);
        QVERIFY2(placeholderSeen > 40, qPrintable(QString::number(placeholderSeen)));
        // The color property is that of typed text. Nothing has been typed, so pixels near it
        // could only come from a placeholder drawn in the same colour.
        const QColor typed = search->property("color").value<QColor>();
        int asTyped = 0;
        // bottom() and right() of a QRect are the last pixels inside it, so both loops include
        // them.
        for (int y = placeholder.top(); y <= placeholder.bottom(); ++y) {
            for (int x = placeholder.left(); x <= placeholder.right(); ++x) {
                if (Screenshots::colourDistance(shot.pixelColor(x, y), typed) <= 30)
                    ++asTyped;
            }
        }
        QVERIFY2(asTyped < 10, qPrintable(QString::number(asTyped)));
    }

    void testLinkDetailsPage()
    {
        QVERIFY(_session->showShareView(QStringLiteral("Report.odt")));
        // rowWithText gives a pointer, and the wait ends as soon as it is not null. Opening the
        // page before that would work on a missing row.
        QTRY_VERIFY_WITH_TIMEOUT(_session->rowWithText(QStringLiteral("Share link")), waitMs);
        QQuickItem *page
            = _session->openDetailsPage(_session->rowWithText(QStringLiteral("Share link")));
        QVERIFY(page);
        // The password and note rows are hidden until their boxes are ticked. Both must be open
        // before the picture, because their icons are looked for in it.
        QVERIFY(Session::click(item(QStringLiteral("passwordProtectCheckBox"))));
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("passwordRow"))), waitMs);
        QVERIFY(Session::click(item(QStringLiteral("noteCheckBox"))));
        QTRY_VERIFY_WITH_TIMEOUT(Session::shown(item(QStringLiteral("noteRow"))), waitMs);
        const QImage shot = _session->shoot(QStringLiteral("details"));
        QVERIFY(!shot.isNull());
        QQuickItem *background = Session::child(page, QStringLiteral("shareDetailsBackground"));
        // The page has two grounds: the palette's Base colour in dark mode and plain white in
        // light mode. The checks for icons, prompt and page colour use this value.
        const QColor expected = Theme::instance()->darkMode()
            ? QGuiApplication::palette().color(QPalette::Base)
            : QColor(Qt::white);
        // Read 6 units from the right edge at half height, where the page's own colour shows
        // beside the rows.
        const QColor seen = Screenshots::pixelAt(
            shot, background, QPointF(background->width() - 6, background->height() / 2));
        QVERIFY2(Screenshots::colourDistance(seen, expected) <= 24,
                 qPrintable(seen.name() + QLatin1Char(' ') + expected.name()));
        // The rows' icons and the note's submit mark are seen on the page.
        QQuickItem *noteRow = item(QStringLiteral("noteRow"));
        verifySeen(shot, iconIn(noteRow, QStringLiteral("edit.svg")), expected, 10, "pencil");
        verifySeen(shot,
                   iconIn(item(QStringLiteral("passwordRow")), QStringLiteral("lock-https.svg")),
                   expected, 10, "lock");
        QQuickItem *note = item(QStringLiteral("noteTextEdit"));
        verifySeen(shot, iconIn(note, QStringLiteral("confirm.svg")), expected, 8, "check mark");
        // The note switched on holds the program's prompt: drawn dimmed, unlike a typed note.
        QVERIFY(note->property("showsPrompt").toBool());
        verifySeen(shot, note, expected, 60, "the note's prompt");
        const QColor text = QGuiApplication::palette().color(QPalette::Text);
        // The submit button sits at the right inside the note. Its width is taken off the area, or
        // the check mark would count as the strongest stroke of the prompt.
        const int submitWidth = qRound(note->property("submitButton").value<QQuickItem *>()->width()
                                       * shot.devicePixelRatio());
        // Three picture pixels on each side keep the note's frame out of the measurement.
        const QRect writing = areaOf(shot, note).adjusted(3, 3, -submitWidth, -3);
        const int ground = expected.lightness();
        // The largest difference in lightness from the ground, in either direction, so the same
        // loop serves dark text on white and light text on dark.
        int strongest = 0;
        for (int y = writing.top(); y <= writing.bottom(); ++y) {
            for (int x = writing.left(); x <= writing.right(); ++x)
                strongest = qMax(strongest, qAbs(shot.pixelColor(x, y).lightness() - ground));
        }
        // With black text on white the full difference is 255, and 255 * 85 / 100 is 216 in whole
        // numbers, so the strongest prompt pixel may differ by 215 at most. A prompt drawn in the
        // text colour would reach about 255 and fail.
        QVERIFY2(strongest < qAbs(text.lightness() - ground) * 85 / 100,
                 qPrintable(QStringLiteral("the prompt is drawn as strong as a text (%1 of %2)")
                                .arg(strongest)
                                .arg(qAbs(text.lightness() - ground))));

        // A box has a frame one sees around its field, checked or not.
        for (const char *name : {"hideDownloadCheckBox", "passwordProtectCheckBox"}) {
            // The first box is left as the page opened it and the second was clicked above. The
            // drawn square is the control's indicator, a separate item, so its geometry is taken
            // and not that of the whole row with its label.
            auto *indicator
                = item(QLatin1String(name))->property("indicator").value<QQuickItem *>();
            QVERIFY(indicator);
            const qreal scale = shot.devicePixelRatio();
            const QRectF area
                = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
            const QRect box(
                QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                QPoint(qRound(area.right() * scale) - 1, qRound(area.bottom() * scale) - 1));
            // The frame is measured against the indicator's own fill colour, which may differ
            // between the states; a frame of the same colour as the fill would give about 0%.
            const int frame = Screenshots::framePercentStandingOut(
                shot, box, indicator->property("color").value<QColor>());
            QVERIFY2(frame >= 30,
                     qPrintable(QLatin1String(name) + QStringLiteral(": ") + QString::number(frame)
                                + QStringLiteral("% of the frame stand out")));
        }
    }
};

// This main creates the GUI application that windows and palettes need. The moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSharingScreenshots)
#include "testsharingscreenshots.moc"
