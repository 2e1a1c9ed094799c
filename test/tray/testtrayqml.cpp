// The tray's QML style and common components in the tray host's own engine: the style's sizes
// for default fonts of several sizes and its colours without an account and with one of the
// test server (its theming colours, through the account list's current user), and the
// components driven through their objects (error box, busy indicator, plain-text label, menu,
// lines, progress bar, icon with a badge, tool tip).

#include "config/theme.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "tray/user.h"
#include "trayqmlfixture.h"
#include "traysession.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextOption>

#include <memory>

using namespace TrayQmlFixture;

namespace {

// Sizing in pixels keeps the font independent of the screen's resolution, so the whole-number
// sizes expected in the tests below hold on every display.
QFont pixelFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// The Style singleton of the engine, read through a small object that imports it.
std::unique_ptr<QObject> styleProbe(QQmlApplicationEngine &engine)
{
    // The component can go at the end of this function: an object made by create() belongs to the
    // caller and outlives it. It does not outlive the engine, though, so the probe has to be
    // destroyed before the engine is.
    QQmlComponent component(&engine);
    // The source is given an address inside the resources because relative names in QML resolve
    // against the document's own URL; the text itself never exists as a file there.
    component.setData("import QtQml\nimport Style 1.0\nQtObject { property var style: Style }",
                      QUrl(QStringLiteral("qrc:/qml/src/gui/tray/StyleProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    // On an error create() gives null; the reasons go to the log and the null goes back to the
    // caller, which checks it with QVERIFY.
    if (!probe)
        qWarning("%s", qPrintable(component.errorString()));
    return probe;
}

// Reads the singleton afresh on each call, so it can be polled by QTRY_COMPARE while bindings
// change. A misspelt name gives an invalid QVariant, which converts to 0, false or an invalid
// colour rather than failing by itself.
QVariant styleValue(QObject *probe, const char *name)
{
    return probe->property("style").value<QObject *>()->property(name);
}

using Screenshots::darkPalette;

} // namespace

// The QML below writes "image:\/\/" (QML reads "\/" as "/") and names its colours: a double
// slash or a hash sign in a raw string trips the meta-object compiler.
class TestTrayQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<TraySession::Engine> _engine;

    // Places the given QML inside an ApplicationWindow of 400 by 300 and closes the brace itself.
    // The content may therefore hold child objects as well as statements of the window, such as
    // the Component.onCompleted of the menu test, but must balance its own braces.
    QQuickWindow *load(const QByteArray &content)
    {
        // The engine is kept in the member so that it lives on after load() returns; cleanup()
        // drops it. A second load() in one test would replace the engine the first window was made
        // in.
        _engine = std::make_unique<TraySession::Engine>();
        QQuickWindow *window = loadWindow(**_engine, QByteArray(R"(
            import QtQuick
            import QtQuick.Controls
            import Style 1.0
            import "qrc:/qml/src/gui"
            ApplicationWindow {
                width: 400
                height: 300
                visible: true
            )") + content + "\n}\n");
        // A window that never gets exposed is only reported, and is still returned. Callers check
        // for null alone, so tests that need no drawing can go on.
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("The window was not exposed");
        return window;
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        // Twelve pixels is the base the component tests count on, for instance 12 for a line and
        // 12 - 2 = 10 for its subline.
        QGuiApplication::setFont(pixelFont(12));
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // Qt Test calls this after every test function and every data row, also when a QVERIFY has
    // left the function early. Font and palette belong to the whole application, so without the
    // reset one test's 150 pixel font or dark colours would reach the next.
    void cleanup()
    {
        // The engine goes first, so no QML object it owns is still bound to an account while the
        // accounts are torn down.
        _engine.reset();
        // This also runs after tests that made no account, and a second time after
        // testStyleColours, which has already torn its account down.
        TraySession::tearDownAccounts();
        QGuiApplication::setFont(pixelFont(12));
        QGuiApplication::setPalette(QPalette());
    }

    // Scaled sizes grow with the default font: 12 % at 12 pixels, at most twice their base.
    void testStyleSizes_data()
    {
        // The order of the columns is the order of the values in each row, and QFETCH has to name
        // the same type for each of them, or the test stops.
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("avatar");
        QTest::addColumn<int>("minActivityHeight");
        QTest::addColumn<int>("border");

        // The factor is 1 + 12 / 100 = 1.12, and fractions are cut off: 400 * 1.12 = 448, 510 *
        // 1.12 = 571.2 gives 571, 50 * 1.12 = 56, the avatar is 56 - 16 = 40, 32 * 1.12 = 35.84
        // gives 35, and the border 1.12 gives 1.
        QTest::newRow("12 px") << pixelFont(12) << 12 << 448 << 571 << 56 << 40 << 35 << 1;
        // At 100 pixels the factor reaches exactly 2, the limit, so the next row with 150 pixels,
        // whose factor would be 2.5, expects the same sizes. Only the font size itself goes on
        // growing.
        QTest::newRow("100 px") << pixelFont(100) << 100 << 800 << 1020 << 100 << 84 << 64 << 2;
        QTest::newRow("150 px: no more than twice")
            << pixelFont(150) << 150 << 800 << 1020 << 100 << 84 << 64 << 2;
        // A factor of 1.25 shows that values are cut and not rounded: 510 * 1.25 = 637.5 gives
        // 637, and 50 * 1.25 = 62.5 gives 62.
        QTest::newRow("25 px") << pixelFont(25) << 25 << 500 << 637 << 62 << 46 << 40 << 1;
        // A font given in points counts by the pixels it is drawn at.
        QFont points(QStringLiteral("DejaVu Sans"));
        // Works out the point size that is drawn at about 50 pixels; the two 72s cancel out. The
        // font is measured at its default size before the new one is set. Were 12 points drawn at
        // 16 pixels, the result would be 50 * 12 / 16 = 37.5 points.
        points.setPointSizeF(50 * 72.0 / QFontInfo(points).pixelSize()
                             * QFontInfo(points).pointSizeF() / 72.0);
        // Measured again instead of taken as 50, because the font system may round the size it was
        // asked for.
        const int drawn = QFontInfo(points).pixelSize();
        // With 50 pixels drawn this expects 600, 765, 75, 75 - 16 = 59 and 32 * 1.5 = 48. The
        // formulas leave out the limit of twice the base, and the border is a plain 1, so the row
        // is right only for sizes below 100 pixels.
        QTest::newRow("points") << points << drawn << int(400 * (1 + drawn / 100.0))
                                << int(510 * (1 + drawn / 100.0)) << int(50 * (1 + drawn / 100.0))
                                << int(50 * (1 + drawn / 100.0)) - 16
                                << int(32 * (1 + drawn / 100.0)) << 1;
    }

    void testStyleSizes()
    {
        QFETCH(QFont, font);
        QFETCH(int, pixelSize);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, header);
        QFETCH(int, avatar);
        QFETCH(int, minActivityHeight);
        QFETCH(int, border);

        // The font is set before the engine is made. A QML singleton exists once per engine, so
        // each row gets a Style that has known no other font.
        QGuiApplication::setFont(font);
        _engine = std::make_unique<TraySession::Engine>();
        // As a local variable the probe is destroyed when the test function ends, before cleanup()
        // resets the engine it depends on.
        const auto probe = styleProbe(**_engine);
        QVERIFY(probe);
        QCOMPARE(styleValue(probe.get(), "pixelSize").toInt(), pixelSize);
        QCOMPARE(styleValue(probe.get(), "trayWindowWidth").toInt(), width);
        QCOMPARE(styleValue(probe.get(), "trayWindowHeight").toInt(), height);
        QCOMPARE(styleValue(probe.get(), "trayWindowHeaderHeight").toInt(), header);
        QCOMPARE(styleValue(probe.get(), "accountAvatarSize").toInt(), avatar);
        QCOMPARE(styleValue(probe.get(), "trayListItemIconSize").toInt(), avatar);
        // The drawer margin and the search entry's height share the header's base of 50, so they
        // are compared with the same column.
        QCOMPARE(styleValue(probe.get(), "trayDrawerMargin").toInt(), header);
        QCOMPARE(styleValue(probe.get(), "unifiedSearchItemHeight").toInt(), header);
        QCOMPARE(styleValue(probe.get(), "minActivityHeight").toInt(), minActivityHeight);
        QCOMPARE(styleValue(probe.get(), "trayWindowBorderWidth").toInt(), border);
        QCOMPARE(styleValue(probe.get(), "topLinePixelSize").toInt(), pixelSize);
        QCOMPARE(styleValue(probe.get(), "subLinePixelSize").toInt(), pixelSize - 2);
        // Cut off as well: 25 pixels give 31.25 and so 31.
        QCOMPARE(styleValue(probe.get(), "unifiedSearchPlaceholderViewTitleFontPixelSize").toInt(),
                 int(pixelSize * 1.25));
        // Derived from the avatar size after that was cut to a whole number: at 25 pixels 46 * 0.8
        // = 36.8 gives 36, and the small icon's 46 * 0.6 = 27.6 gives 27.
        QCOMPARE(styleValue(probe.get(), "unifiedSearchResultIconWidth").toInt(),
                 int(avatar * 0.8));
        QCOMPARE(styleValue(probe.get(), "unifiedSearchResultSmallIconWidth").toInt(),
                 int(avatar * 0.6));
        // Fixed values do not scale.
        QCOMPARE(styleValue(probe.get(), "trayWindowRadius").toInt(), 10);
        QCOMPARE(styleValue(probe.get(), "standardSpacing").toInt(), 10);
        QCOMPARE(styleValue(probe.get(), "bigFontPixelSizeResolveConflictsDialog").toInt(), 20);
        QCOMPARE(styleValue(probe.get(), "trayFoldersMenuButtonMainIconSizeFraction").toReal(),
                 0.7);
    }

    // Without an account the header takes the brand's wizard colours; with one, its colours;
    // the adjusted header colour is lighter in dark mode and darker otherwise.
    void testStyleColours()
    {
        _engine = std::make_unique<TraySession::Engine>();
        const auto probe = styleProbe(**_engine);
        QVERIFY(probe);
        const QColor blue = ZAV::Theme::instance()->wizardHeaderBackgroundColor();
        const QColor white = ZAV::Theme::instance()->wizardHeaderTitleColor();
        QCOMPARE(styleValue(probe.get(), "hxBlue").value<QColor>(), blue);
        QCOMPARE(styleValue(probe.get(), "accentColor").value<QColor>(), blue);
        QCOMPARE(styleValue(probe.get(), "currentUserHeaderColor").value<QColor>(), blue);
        QCOMPARE(styleValue(probe.get(), "currentUserHeaderTextColor").value<QColor>(), white);
        // A missing property would read as false too; the wait for true further down shows that
        // the property exists and follows the palette.
        QVERIFY(!styleValue(probe.get(), "darkMode").toBool());
        // darker(150) divides the colour's brightness by 1.5 and keeps its hue.
        QCOMPARE(styleValue(probe.get(), "adjustedCurrentUserHeaderColor").value<QColor>(),
                 blue.darker(150));
        // QColor keeps 16 bits for each channel and compares them all, so the expected colour is
        // built from the same fractions. The rounded 227, 46, 46 would not be equal.
        QCOMPARE(styleValue(probe.get(), "errorBoxBackgroundColor").value<QColor>(),
                 QColor::fromRgbF(0.89f, 0.18f, 0.18f));

        // An account whose server themes it green on dark text.
        DesktopAccountServer server;
        // The theming has to be in the server's answers before account.setUp(), because the user's
        // colours are compared right after it without waiting.
        server.handler().mergeCapabilities(
            QJsonObject{{QStringLiteral("theming"),
                         QJsonObject{{QStringLiteral("color"), QStringLiteral("#309050")},
                                     {QStringLiteral("color-element"), QStringLiteral("#208040")},
                                     {QStringLiteral("color-text"), QStringLiteral("#101010")}}}});
        // Declared after the server, so it is destroyed before the server it was set up with.
        TraySession::Account account;
        QVERIFY(account.setUp(server));
        const ZAV::User &user = *account.user;
        QCOMPARE(user.headerColor(), QColor(0x30, 0x90, 0x50));
        QCOMPARE(user.headerTextColor(), QColor(0x10, 0x10, 0x10));
        // The style learns of the new user through bindings, hence the wait. Once the accent
        // colour has changed, the header colours are expected to have changed with it and are read
        // at once.
        QTRY_COMPARE(styleValue(probe.get(), "accentColor").value<QColor>(), user.accentColor());
        QCOMPARE(styleValue(probe.get(), "currentUserHeaderColor").value<QColor>(),
                 user.headerColor());
        QCOMPARE(styleValue(probe.get(), "currentUserHeaderTextColor").value<QColor>(),
                 user.headerTextColor());

        // The desktop turns dark.
        QGuiApplication::setPalette(darkPalette());
        QTRY_VERIFY(styleValue(probe.get(), "darkMode").toBool());
        // lighter(200) doubles the brightness. For #309050 the strongest channel, 144, would
        // become 288; past 255 QColor caps the brightness and takes the excess from the
        // saturation, so the result is a paler green.
        QCOMPARE(styleValue(probe.get(), "adjustedCurrentUserHeaderColor").value<QColor>(),
                 user.headerColor().lighter(200));

        // The account goes: the brand's colours again.
        TraySession::tearDownAccounts();
        // The expected value is the brand colour saved at the start; the `user` reference is no
        // longer read once the accounts are torn down.
        QTRY_COMPARE(styleValue(probe.get(), "accentColor").value<QColor>(), blue);
    }

    // Without a close button there is no title row: the message starts at the top margin.
    void testErrorBox_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("message only") << false;
        QTest::newRow("with close button") << true;
    }

    void testErrorBox()
    {
        QFETCH(bool, closeButton);
        // The row's flag is written into the QML source as a word, so the box is created with its
        // final value and never switched afterwards.
        QQuickWindow *window = load(QByteArray(R"(
            ErrorBox {
                objectName: "errorBox"
                width: 300
                text: "The server said <b>no</b> & meant it"
                showCloseButton: )") + (closeButton ? "true" : "false")
                                    + "\n}");
        QVERIFY(window);
        QQuickItem *box = item(window, QStringLiteral("errorBox"));
        QQuickItem *message = item(window, QStringLiteral("errorMessage"));
        QQuickItem *title = item(window, QStringLiteral("errorTitle"));
        QQuickItem *close = item(window, QStringLiteral("errorBoxCloseButton"));
        QQuickItem *stripe = item(window, QStringLiteral("errorBoxStripe"));
        // Title and button are expected in both rows: without a close button they exist but are
        // hidden, which the visibility checks below rely on.
        QVERIFY(box && message && title && close && stripe);

        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("The server said <b>no</b> & meant it"));
        QCOMPARE(message->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(title->isVisible(), closeButton);
        QCOMPARE(close->isVisible(), closeButton);
        // Checked apart from the visibility because hiding a Qt Quick item does not disable it.
        QCOMPARE(close->isEnabled(), closeButton);
        const QPointF messageTop = message->mapToItem(box, QPointF(0, 0));
        // The margin of 10 plus the stripe's width of 4, so the text starts clear of the stripe.
        QCOMPARE(messageTop.x(), 10.0 + 4.0);
        if (closeButton) {
            // Only a lower bound, as the gap between title and message is left open.
            QVERIFY(messageTop.y() >= 10.0 + title->height());
            const QString source
                = QQmlProperty::read(close, QStringLiteral("icon.source")).toUrl().toString();
            // The part after the hash sign is the tint and is not compared; only the provider and
            // the icon are.
            QVERIFY2(source.startsWith(QStringLiteral("image://svgimage-custom-color/close.svg/#")),
                     qPrintable(source));
        } else {
            QCOMPARE(messageTop.y(), 10.0);
        }
        // The box is as high as its content plus 10 above and 10 below. The content is taken to be
        // the last child item, so an item added after it in the box would change what is measured
        // here.
        QCOMPARE(
            box->implicitHeight(),
            item(window, QStringLiteral("errorBox"))->childItems().constLast()->implicitHeight()
                + 20.0);
        QCOMPARE(stripe->width(), 4.0);
        QCOMPARE(stripe->height(), box->height());
        QCOMPARE(stripe->x(), 0.0);
        QCOMPARE(item(window, QStringLiteral("errorBoxBackground"))->opacity(), 0.2);

        if (closeButton) {
            // The signal is declared in QML and has no C++ member to point to, so the spy connects
            // by its text signature.
            QSignalSpy clicked(box, SIGNAL(closeButtonClicked()));
            // mouseClick() expects window coordinates, so the button's centre is mapped to the
            // scene.
            const QPointF centre
                = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            QCOMPARE(clicked.size(), 1);
        }
    }

    // The busy indicator tints icons of the recolouring provider only, and turns while running.
    void testBusyIndicator()
    {
        QQuickWindow *window = load(R"(
            HXBusyIndicator { objectName: "tinted"; running: false; color: Qt.rgba(0.2, 0.4, 0.6, 1) }
            HXBusyIndicator { objectName: "plain"; running: false; y: 100
                              imageSource: "qrc:/client/theme/colored/state-ok.svg" }
            HXBusyIndicator { objectName: "defaults"; running: false; y: 200 })");
        QVERIFY(window);
        // Each indicator holds an image of the same object name, so the search starts at the
        // indicator and not at the window.
        const auto image = [window](const char *name) {
            return item(window, QLatin1String(name))
                ->findChild<QQuickItem *>(QStringLiteral("busyIndicatorImage"));
        };
        // The fractions 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, in hexadecimal 33, 66 and 99.
        QCOMPARE(image("tinted")->property("source").toUrl(),
                 QUrl(QStringLiteral("image://svgimage-custom-color/change.svg/#336699")));
        QCOMPARE(image("plain")->property("source").toUrl(),
                 QUrl(QStringLiteral("qrc:/client/theme/colored/state-ok.svg")));
        const QColor midlight
            = item(window, QStringLiteral("defaults"))->property("color").value<QColor>();
        QCOMPARE(
            image("defaults")->property("source").toUrl(),
            QUrl(QStringLiteral("image://svgimage-custom-color/change.svg/") + midlight.name()));
        QCOMPARE(image("defaults")->property("sourceSize").toSize(), QSize(64, 64));
        // Status 1 is Image.Ready: the provider really delivered the picture. Loading may take a
        // moment, hence the wait.
        QTRY_COMPARE(image("tinted")->property("status").toInt(), 1);

        QQuickItem *indicator = item(window, QStringLiteral("tinted"));
        indicator->setProperty("running", true);
        // The angle grows only as the animation runs, so it is polled; after the stop it must be
        // back at 0 at once, without a wait.
        QTRY_VERIFY(image("tinted")->rotation() > 10);
        indicator->setProperty("running", false);
        QCOMPARE(image("tinted")->rotation(), 0.0);
    }

    // Markup in server texts shows as it stands; a switch to another format is undone.
    void testEnforcedPlainTextLabel()
    {
        QQuickWindow *window = load(R"(
            EnforcedPlainTextLabel { objectName: "label"; text: "<i>x</i> & <a href='h'>y</a>" })");
        QVERIFY(window);
        QQuickItem *label = item(window, QStringLiteral("label"));
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(label->property("text").toString(),
                 QStringLiteral("<i>x</i> & <a href='h'>y</a>"));
        // All the characters are drawn: the line is wider than the text without its markup.
        QQuickItem *bare = item(window, QStringLiteral("label"));
        // Read before the text is replaced, since `bare` and `label` are the same item. The
        // literal text has 28 characters against the 5 of "x & y"; had the markup been
        // interpreted, both widths would be about equal and the factor of 2 would fail.
        const qreal literalWidth = bare->property("contentWidth").toReal();
        label->setProperty("text", QStringLiteral("x & y"));
        QVERIFY(literalWidth > label->property("contentWidth").toReal() * 2);

        for (const Qt::TextFormat format : {Qt::RichText, Qt::MarkdownText, Qt::AutoText}) {
            // Has to be announced before the format is set, because the warning comes during
            // setProperty(). It covers one message, so each round announces its own, and the test
            // fails if an announced warning never arrives.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "WARNING: this label was set to a non-plain text format\\. "
                                     "Resetting to plain text\\.")));
            label->setProperty("textFormat", int(format));
            QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        }
    }

    // A label made with another format is set back when it is complete.
    void testEnforcedPlainTextLabelCreatedRich()
    {
        // Announced before load(), as the label warns while the window is being created. The
        // pattern is not anchored and matches anywhere in the message.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("non-plain text format")));
        QQuickWindow *window = load(R"(
            EnforcedPlainTextLabel { objectName: "label"; textFormat: Text.RichText; text: "<b>b</b>" })");
        QVERIFY(window);
        QCOMPARE(item(window, QStringLiteral("label"))->property("textFormat").toInt(),
                 int(Qt::PlainText));
    }

    // The menu is as wide as its widest entry, whatever its default; a width of its own wins.
    void testAutoSizingMenu()
    {
        QQuickWindow *window = load(R"(
            AutoSizingMenu {
                id: menu
                objectName: "menu"
                MenuItem { objectName: "short"; text: "A" }
                MenuItem { objectName: "long"; text: "A much longer entry of the menu, really" }
            }
            AutoSizingMenu {
                objectName: "fixed"
                width: 77
                MenuItem { text: "A much longer entry of the menu, really" }
            }
            Component.onCompleted: menu.open())");
        QVERIFY(window);
        // A menu is a popup and not an item, so it is looked up as a plain QObject.
        QObject *menu = window->findChild<QObject *>(QStringLiteral("menu"));
        QVERIFY(menu);
        QQuickItem *longEntry = window->findChild<QQuickItem *>(QStringLiteral("long"));
        QVERIFY(longEntry);
        // The rule for the width: the entry's implicit width plus its padding on both sides.
        const qreal expected
            = longEntry->implicitWidth() + 2 * longEntry->property("padding").toReal();
        QCOMPARE(menu->property("width").toReal(), expected);
        QVERIFY(expected
                > window->findChild<QQuickItem *>(QStringLiteral("short"))->implicitWidth());

        // Entries coming and going change it.
        QMetaObject::invokeMethod(menu, "removeItem", Q_ARG(QQuickItem *, longEntry));
        QQuickItem *shortEntry = window->findChild<QQuickItem *>(QStringLiteral("short"));
        QTRY_COMPARE(menu->property("width").toReal(),
                     shortEntry->implicitWidth() + 2 * shortEntry->property("padding").toReal());

        QCOMPARE(window->findChild<QObject *>(QStringLiteral("fixed"))->property("width").toReal(),
                 77.0);
    }

    void testListItemLineAndSubline_data()
    {
        QTest::addColumn<QString>("subline");
        QTest::newRow("two lines") << QStringLiteral("in Documents");
        QTest::newRow("line only") << QString();
    }

    void testListItemLineAndSubline()
    {
        QFETCH(QString, subline);
        // The subline goes into a QML string literal as it is, so the row's text must hold no
        // quotes or backslashes.
        QQuickWindow *window = load(QByteArray(R"(
            ListItemLineAndSubline {
                objectName: "lines"
                width: 120
                lineText: "A title far too long for the width of the entry <b>here</b>"
                sublineText: ")") + subline.toUtf8()
                                    + "\"\n}");
        QVERIFY(window);
        QQuickItem *line = item(window, QStringLiteral("lineLabel"));
        QQuickItem *sub = item(window, QStringLiteral("sublineLabel"));
        // An empty subline hides its label; its position is then not checked below.
        QCOMPARE(sub->isVisible(), !subline.isEmpty());
        QCOMPARE(line->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(line->property("truncated").toBool(), true);
        QCOMPARE(line->width(), 120.0);
        QCOMPARE(line->property("font").value<QFont>().pixelSize(), 12);
        QCOMPARE(sub->property("font").value<QFont>().pixelSize(), 10);
        if (!subline.isEmpty())
            QCOMPARE(sub->y(), line->height() + 10.0);
    }

    void testProgressBar()
    {
        QQuickWindow *window = load(R"(
            HXProgressBar { objectName: "bar"; from: 0; to: 100; value: 25 })");
        QVERIFY(window);
        QQuickItem *bar = item(window, QStringLiteral("bar"));
        QQuickItem *fill = item(window, QStringLiteral("progressBarFill"));
        QVERIFY(bar && fill);
        QCOMPARE(bar->property("fillColor").value<QColor>(),
                 ZAV::Theme::instance()->wizardHeaderBackgroundColor());
        QCOMPARE(fill->property("color").value<QColor>(),
                 ZAV::Theme::instance()->wizardHeaderBackgroundColor());
        // A value of 25 between 0 and 100 fills a quarter. The fill is compared with its parent
        // and not with a number, so the check does not depend on the bar's actual width.
        QCOMPARE(fill->width(), fill->parentItem()->width() / 4);
        QCOMPARE(fill->parentItem()->implicitWidth(), 100.0);
        QCOMPARE(fill->height(), 8.0);
        bar->setProperty("value", 100);
        QCOMPARE(fill->width(), fill->parentItem()->width());
    }

    void testIconWithBackgroundImage()
    {
        QQuickWindow *window = load(R"(
            HXIconWithBackgroundImage {
                objectName: "withBadge"
                source: "image:\/\/svgimage-custom-color/folder.svg/grey"
                icon.source: "image:\/\/svgimage-custom-color/add.svg/white"
                icon.width: 16
                icon.height: 16
                width: 48
                height: 48
            }
            HXIconWithBackgroundImage { objectName: "withoutBadge"; y: 50
                source: "image:\/\/svgimage-custom-color/folder.svg/grey" })");
        QVERIFY(window);
        // Searched within the named icon, as both icons have an inner image of the same name.
        const auto inner = [window](const char *name) {
            return item(window, QLatin1String(name))
                ->findChild<QQuickItem *>(QStringLiteral("iconWithBackgroundInnerImage"));
        };
        QVERIFY(inner("withBadge")->isVisible());
        QVERIFY(!inner("withoutBadge")->isVisible());
        // The middle of the 16 by 16 badge, (8, 8), must land on the middle of the 48 by 48 icon,
        // (24, 24).
        const QPointF centre
            = inner("withBadge")
                  ->mapToItem(item(window, QStringLiteral("withBadge")), QPointF(8, 8));
        QCOMPARE(centre, QPointF(24, 24));
        QTRY_COMPARE(item(window, QStringLiteral("withBadge"))->property("status").toInt(), 1);
    }

    void testToolTip()
    {
        QQuickWindow *window = load(R"(
            HXToolTip { objectName: "tip"; text: "Shared by <b>Anna</b>"; visible: true })");
        QVERIFY(window);
        QObject *tip = window->findChild<QObject *>(QStringLiteral("tip"));
        QVERIFY(tip);
        // The tip appears only after this delay, but its properties can be read before, so nothing
        // here waits for it to show.
        QCOMPARE(tip->property("delay").toInt(),
                 QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QCOMPARE(tip->property("clip").toBool(), true);
        auto *content = tip->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QCOMPARE(content->property("text").toString(), QStringLiteral("Shared by <b>Anna</b>"));
        QCOMPARE(content->property("textFormat").toInt(), int(Qt::PlainText));
        // QML's Text.Wrap has the same value as this QTextOption mode: lines break between words,
        // and within a word that is too long.
        QCOMPARE(content->property("wrapMode").toInt(),
                 int(QTextOption::WrapAtWordBoundaryOrAnywhere));
    }
};

QTEST_MAIN(TestTrayQml)
#include "testtrayqml.moc"
