// Every page of the account set-up and its two dialogs as a person sees them, in a light and
// a dark palette, reached by driving the wizard against the test server; the pictures are kept
// under TAVREL_SCREENSHOT_DIR for review. The checks look at a few pixels: the page takes the
// palette's window colour, and the texts are there.
#include "base/elidedlabel.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "testutils.h"
#include "urlrecorder.h"
#include "widgetshots.h"
#include "wizard/addcertificatedialog.h"
#include "wizard/tesselconnectionmethoddialog.h"
#include "wizarddriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

using namespace ZAV;
using Screenshots::colourDistance;

namespace {

bool onWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Pixels of the widget's area in the window's picture near the colour.
int pixelsNear(const QImage &image, QWidget *window, QWidget *widget, const QColor &colour)
{
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (colourDistance(image.pixelColor(x, y), colour) <= 60)
                ++count;
        }
    }
    return count;
}

// Pixels of the image near the colour.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance = 30)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (colourDistance(image.pixelColor(x, y), colour) <= tolerance)
                ++count;
        }
    }
    return count;
}

// The error banner's ground (the wizard's error labels).
const QColor errorBannerColour(0xf2, 0xde, 0xde);

QRect areaOf(QWidget *window, QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// The smallest rectangle around what stands out from the ground within the area.
QRect drawnArea(const QImage &image, const QRect &area, const QColor &ground)
{
    const int groundLightness = ground.toHsl().lightness();
    QRect drawn;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAbs(image.pixelColor(x, y).toHsl().lightness() - groundLightness) >= 40)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

// The room a button leaves beside its text, on the narrower side.
int textMargin(QAbstractButton *button)
{
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return (button->width() - button->fontMetrics().horizontalAdvance(text)) / 2;
}

} // namespace

class TestWizardScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    UrlRecorder _opener;

    // The window in both palettes: the picture of each is saved, and the page's background is
    // the palette's window colour, with text in the palette's text colour on it.
    using Check = std::function<void(const QImage &shot, const QPalette &palette)>;

    // A page in its first state shows no error banner.
    static void noErrorBanner(const QImage &shot, const QPalette &)
    {
        const int banner = pixelsNear(shot, errorBannerColour, 8);
        QVERIFY2(banner < 20,
                 qPrintable(QStringLiteral("%1 pixels of an error banner").arg(banner)));
    }

    // The server address page's logo is drawn whole, as round as it is, with room above it, also
    // while an error takes room below.
    static Check wholeLogo(QWidget *wizard, WizardDriver &driver)
    {
        auto *logo
            = driver.wizard()->currentPage()->findChild<QLabel *>(QStringLiteral("logoLabel"));
        return [wizard, logo](const QImage &shot, const QPalette &palette) {
            QVERIFY(logo);
            const QSize pixmap = logo->pixmap().deviceIndependentSize().toSize();
            QVERIFY2(logo->height() >= pixmap.height(),
                     qPrintable(QStringLiteral("the logo's label is %1 high, its picture %2")
                                    .arg(logo->height())
                                    .arg(pixmap.height())));
            // Through the middle of the ring, beside any text.
            const QRect label = areaOf(wizard, logo);
            const QRect band(label.center().x() - 20, label.top(), 40, label.height());
            const QRect drawn = drawnArea(shot, band, palette.color(QPalette::Window));
            QVERIFY2(drawn.top() > label.top() && drawn.top() >= 4
                         && drawn.height() >= pixmap.height() * 85 / 100,
                     qPrintable(QStringLiteral("the logo is drawn from %1 to %2 in a label from %3 "
                                               "to %4")
                                    .arg(drawn.top())
                                    .arg(drawn.bottom())
                                    .arg(label.top())
                                    .arg(label.bottom())));
        };
    }

    void shootBothPalettes(QWidget *window, const QString &name, const Check &check = {})
    {
        for (const bool dark : {false, true}) {
            const QPalette palette
                = dark ? Screenshots::darkPalette() : Screenshots::lightPalette();
            QApplication::setPalette(palette);
            QCoreApplication::processEvents();
            window->raise();
            window->activateWindow();
            if (onWindowSystem())
                QTest::qWait(200);
            window->repaint();
            const QImage shot = window->grab().toImage();
            QVERIFY(Screenshots::save(
                shot, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))));
            const QColor background = palette.color(QPalette::Window);
            const int total = (shot.width() / 2) * (shot.height() / 2);
            QVERIFY2(pixelsNear(shot, background) > total / 3,
                     qPrintable(name + QStringLiteral(": the window colour is not the palette's")));
            QVERIFY2(pixelsNear(shot, palette.color(QPalette::WindowText), 120) > 20,
                     qPrintable(name + QStringLiteral(": no text")));
            if (check) {
                check(shot, palette);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        QApplication::setPalette(Screenshots::lightPalette());
    }

private slots:
    void initTestCase()
    {
        WidgetShots::useProgramLook();
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_opener, "open");
        QApplication::setPalette(Screenshots::lightPalette());
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        removeAllAccounts();
        waitForAccountsMadeToGo();
    }

    void testPasswordRoad()
    {
        DesktopAccountServer server;
        server.handler().setRootRequiresAuthentication(true);
        server.handler().setChallenge("Basic realm=\"Tavrel test\"");
        server.handler().tree().insertFile(QStringLiteral("a.txt"), QByteArray(50000, 'a'));

        WizardDriver driver;
        QVERIFY(driver.start());
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        QWidget *wizard = driver.wizard();
        // A local folder with a long path, as a user's often is.
        const QString parentFolder
            = QDir::homePath() + QStringLiteral("/a-rather-long-folder-name/for-the-account-files");
        QVERIFY(QDir().mkpath(parentFolder));
        wizard->setProperty("localFolder", QString(parentFolder + QStringLiteral("/Tavrel")));
        // The brand's picture keeps a gap to "Log in", and its ring is seen on either palette
        // (the light picture on a dark window): all of it stands out from the window.
        auto *slideShow = driver.child<QWidget>("slideShow");
        auto *logIn = driver.child<QWidget>("loginButton");
        shootBothPalettes(
            wizard, QStringLiteral("wizard-0-welcome"),
            [wizard, slideShow, logIn](const QImage &shot, const QPalette &palette) {
                const QRect logo
                    = drawnArea(shot, areaOf(wizard, slideShow), palette.color(QPalette::Window));
                QVERIFY2(logo.height() >= 110,
                         qPrintable(QStringLiteral("the logo is %1 high").arg(logo.height())));
                const int gap = logIn->mapTo(wizard, QPoint()).y() - logo.bottom();
                QVERIFY2(gap >= 10,
                         qPrintable(QStringLiteral("the logo is %1 px from Log in").arg(gap)));
            });
        if (QTest::currentTestFailed())
            return;
        // What a set-up from the command line left is shown once only.
        QVERIFY(driver.child<QLabel>("commandLineFailureLabel")->isHidden());

        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        // The page as it first stands, before any error.
        driver.typeServerAddress(server.url().toString());
        shootBothPalettes(wizard, QStringLiteral("wizard-1-server-address"),
                          [&](const QImage &shot, const QPalette &palette) {
                              noErrorBanner(shot, palette);
                              wholeLogo(wizard, driver)(shot, palette);
                          });
        if (QTest::currentTestFailed())
            return;
        driver.typeServerAddress(QStringLiteral("https://"));
        driver.clickNext();
        QVERIFY(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty());
        shootBothPalettes(wizard, QStringLiteral("wizard-1-server-address-error"),
                          wholeLogo(wizard, driver));
        if (QTest::currentTestFailed())
            return;
        // A server that refuses the connection: the longer error of two lines.
        driver.typeServerAddress(QStringLiteral("http://127.0.0.1:1"));
        driver.clickNext();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty(), 20000);
        shootBothPalettes(wizard, QStringLiteral("wizard-1-server-address-refused"),
                          wholeLogo(wizard, driver));
        if (QTest::currentTestFailed())
            return;
        driver.typeServerAddress(server.url().toString());

        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(server.login(), QStringLiteral("admin"));
        // The link to the app password takes the palette's link colour, also after a change
        // of the palette. The heading and its subtitle, written in the brand's header text
        // colour, stand on the brand's header colour.
        auto *token = driver.child<QLabel>("tokenLabel");
        shootBothPalettes(
            wizard, QStringLiteral("wizard-2-credentials"),
            [wizard, token](const QImage &shot, const QPalette &palette) {
                noErrorBanner(shot, palette);
                const int link = pixelsNear(shot, wizard, token, palette.color(QPalette::Link));
                QVERIFY2(link > 15, qPrintable(QString::number(link)));
                const QImage header = shot.copy(0, 0, shot.width(), 60);
                const int ground
                    = pixelsNear(header, Theme::instance()->wizardHeaderBackgroundColor());
                QVERIFY2(ground > header.width() * 60 / 4 / 2,
                         qPrintable(QStringLiteral("header colour: %1").arg(ground)));
                const int heading
                    = pixelsNear(header, Theme::instance()->wizardHeaderTitleColor(), 60);
                QVERIFY2(heading > 60, qPrintable(QStringLiteral("heading: %1").arg(heading)));
            });
        if (QTest::currentTestFailed())
            return;
        driver.typeCredentials(server.login(), QStringLiteral("wrong"));
        driver.clickNext();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_HttpCreds).isEmpty(), 20000);
        shootBothPalettes(wizard, QStringLiteral("wizard-2-credentials-error"));
        driver.typeCredentials(server.login(), QStringLiteral("admin"));

        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The server's size of everything has come.
        QTRY_VERIFY_WITH_TIMEOUT(
            !driver.child<QLabel>("lSyncEverythingSizeLabel")->text().isEmpty(), 20000);
        QVERIFY(driver.child<QAbstractButton>("rVirtualFileSync")->isChecked());
        auto *askLarge = driver.child<QCheckBox>("confCheckBoxSize");
        QVERIFY(!askLarge->isEnabled());
        // The dimmed hints stay readable in either palette; the choices that virtual files
        // leave out look disabled.
        shootBothPalettes(
            wizard, QStringLiteral("wizard-4-advanced"),
            [wizard, &driver, askLarge](const QImage &shot, const QPalette &palette) {
                for (const char *name : {"lSyncEverythingSizeLabel", "lFreeSpace"}) {
                    QWidget *hint = driver.child<QLabel>(name);
                    const int text = Screenshots::pixelsStandingOut(
                        shot, areaOf(wizard, hint), palette.color(QPalette::Window));
                    QVERIFY2(text > 10,
                             qPrintable(QLatin1String(name) + QStringLiteral(": ")
                                        + QString::number(text)));
                }
                const int enabledText
                    = pixelsNear(shot, wizard, askLarge, palette.color(QPalette::WindowText));
                const int disabledText
                    = pixelsNear(shot, wizard, askLarge,
                                 palette.color(QPalette::Disabled, QPalette::WindowText));
                QVERIFY2(enabledText < 10 && disabledText > 40,
                         qPrintable(QStringLiteral("text in the enabled colour: %1, in the "
                                                   "disabled one: %2")
                                        .arg(enabledText)
                                        .arg(disabledText)));
            });
        if (QTest::currentTestFailed())
            return;
        // The sync arrow keeps a gap to the texts beside it, the long path included; the
        // buttons' texts have room within their borders.
        auto *arrow = driver.child<QLabel>("syncLogoLabel");
        const int arrowCentre = arrow->mapTo(wizard, arrow->rect().center()).x();
        const auto *path = driver.child<ElidedLabel>("localPathLabel");
        QVERIFY2(path->fullText().startsWith(parentFolder), qPrintable(path->fullText()));
        const int pathLeft = path->mapTo(wizard, QPoint()).x()
            + (path->width() - path->fontMetrics().horizontalAdvance(path->text())) / 2;
        QVERIFY2(pathLeft - (arrowCentre + 25) >= 10,
                 qPrintable(QStringLiteral("the path is %1 px from the arrow")
                                .arg(pathLeft - (arrowCentre + 25))));
        // (The server address page has a label of that name too.)
        const auto *address = driver.wizard()->currentPage()->findChild<QLabel *>(
            QStringLiteral("serverAddressLabel"));
        const int serverRight = address->mapTo(wizard, QPoint()).x()
            + (address->width() + address->fontMetrics().horizontalAdvance(address->text())) / 2;
        QVERIFY2(arrowCentre - 25 - serverRight >= 10,
                 qPrintable(QStringLiteral("the address is %1 px from the arrow")
                                .arg(arrowCentre - 25 - serverRight)));
        for (QAbstractButton *button : {driver.child<QAbstractButton>("pbSelectLocalFolder"),
                                        driver.child<QAbstractButton>("bSelectiveSync"),
                                        driver.wizardButton(QWizard::CustomButton1)}) {
            QVERIFY2(textMargin(button) >= 10,
                     qPrintable(button->text() + QStringLiteral(": ")
                                + QString::number(textMargin(button))));
        }
        driver.wizard()->close();
    }

    // A set-up from the command line that failed is told at the next start, on the welcome
    // page, once; nothing secret is kept of it.
    void testCommandLineFailureOnWelcomePage()
    {
        DesktopAccountServer server;
        QUrl address = server.url();
        address.setUserInfo(QStringLiteral("anna:written-in-the-address"));
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrel"),
                      {QStringLiteral("--confdir"), ConfigFile().configPath(),
                       QStringLiteral("--serverurl"), address.toString(),
                       QStringLiteral("--userid"), server.login(), QStringLiteral("--apppassword"),
                       QStringLiteral("not-the-app-password")});
        QVERIFY(program.waitForStarted());
        // The test server answers in this process.
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 60000);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray configuration = TestUtils::readFile(ConfigFile().configFile());
        QVERIFY(!configuration.contains("not-the-app-password"));
        QVERIFY(!configuration.contains("written-in-the-address"));
        QVERIFY2(ConfigFile().commandLineSetupFailure().contains(
                     QStringLiteral("refused the login of %1").arg(server.login())),
                 qPrintable(ConfigFile().commandLineSetupFailure()));

        auto driver = std::make_unique<WizardDriver>();
        QVERIFY(driver->start());
        QVERIFY(driver->waitForPage(TesselWizard::Page_Welcome));
        auto *failure = driver->child<QLabel>("commandLineFailureLabel");
        QVERIFY(failure->isVisible());
        QVERIFY2(failure->text().contains(QLatin1String("Could not fetch username.")),
                 qPrintable(failure->text()));
        QVERIFY(failure->text().contains(QLatin1String("refused the login")));
        QVERIFY(ConfigFile().commandLineSetupFailure().isEmpty());
        QWidget *wizard = driver->wizard();
        auto *logIn = driver->child<QWidget>("loginButton");
        shootBothPalettes(
            wizard, QStringLiteral("wizard-0-welcome-command-line-failure"),
            [wizard, failure, logIn](const QImage &shot, const QPalette &) {
                // The banner below "Log in", its text readable on it, all inside the window.
                const QRect area = areaOf(wizard, failure);
                QVERIFY(area.top() > logIn->mapTo(wizard, QPoint()).y() + logIn->height());
                QVERIFY(QRect(QPoint(), wizard->size()).contains(area));
                QVERIFY(pixelsNear(shot, wizard, failure, errorBannerColour)
                        > area.width() * area.height() / 2);
                QVERIFY(Screenshots::pixelsStandingOut(shot, area, errorBannerColour) > 200);
            });
        if (QTest::currentTestFailed())
            return;
        driver->wizard()->close();
        driver.reset();

        // The next wizard starts plain.
        WizardDriver again;
        QVERIFY(again.start());
        QVERIFY(again.waitForPage(TesselWizard::Page_Welcome));
        QVERIFY(again.child<QLabel>("commandLineFailureLabel")->isHidden());
        again.wizard()->close();
    }

    void testBrowserLoginPage()
    {
        DesktopAccountServer server;
        WizardDriver driver;
        QVERIFY(driver.start());
        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.typeServerAddress(server.url().toString());
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_Flow2AuthCreds));
        QTRY_VERIFY_WITH_TIMEOUT(!_opener.opened.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(driver.child<QLabel>("statusLabel")
                                     ->text()
                                     .startsWith(QStringLiteral("Waiting for authorization")),
                                 10000);
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-3-browser-login"));
        driver.wizard()->close();
    }

    void testDialogs()
    {
        TesselConnectionMethodDialog method;
        method.setFailedUrl(QUrl(QStringLiteral("https://cloud.example.org")));
        method.show();
        QVERIFY(QTest::qWaitForWindowExposed(&method, TestUtils::roundTripWaitMs()));
        shootBothPalettes(&method, QStringLiteral("wizard-connection-method"));

        AddCertificateDialog certificate;
        certificate.showErrorMessage(
            QStringLiteral("Could not load certificate. Maybe wrong password?"));
        certificate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&certificate, TestUtils::roundTripWaitMs()));
        shootBothPalettes(&certificate, QStringLiteral("wizard-client-certificate"));
        // The label has a buddy, so one '&' would mark a shortcut: the text shows its '&'.
        auto *label = certificate.findChild<QLabel *>(QStringLiteral("labelCertificateFile"));
        QVERIFY(label->buddy());
        QString shown = label->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        shown.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        QCOMPARE(shown, QStringLiteral("Certificate & Key (pkcs12):"));
    }
};

QTEST_MAIN(TestWizardScreenshots)
#include "testwizardscreenshots.moc"
