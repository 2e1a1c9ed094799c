// Every page of the account set-up and its two dialogs as a person sees them, in a light and
// a dark palette, reached by driving the wizard against the test server; the pictures are kept
// under TAVREL_SCREENSHOT_DIR for review. The checks look at a few pixels: the page takes the
// palette's window colour, and the texts are there.
#include "configfile.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "urlrecorder.h"
#include "wizard/addcertificatedialog.h"
#include "wizard/tesselconnectionmethoddialog.h"
#include "wizarddriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace ZAV;
using Screenshots::colourDistance;

namespace {

bool onWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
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

} // namespace

class TestWizardScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    UrlRecorder _opener;

    // The window in both palettes: the picture of each is saved, and the page's background is
    // the palette's window colour, with text in the palette's text colour on it.
    void shootBothPalettes(QWidget *window, const QString &name)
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
        }
        QApplication::setPalette(Screenshots::lightPalette());
    }

private slots:
    void initTestCase()
    {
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
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-0-welcome"));

        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.typeServerAddress(QStringLiteral("https://"));
        driver.clickNext();
        QVERIFY(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty());
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-1-server-address-error"));
        driver.typeServerAddress(server.url().toString());
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-1-server-address"));

        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(server.login(), QStringLiteral("wrong"));
        driver.clickNext();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_HttpCreds).isEmpty(), 20000);
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-2-credentials-error"));
        driver.typeCredentials(server.login(), QStringLiteral("admin"));
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-2-credentials"));

        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The server's size of everything has come.
        QTRY_VERIFY_WITH_TIMEOUT(
            !driver.child<QLabel>("lSyncEverythingSizeLabel")->text().isEmpty(), 20000);
        shootBothPalettes(driver.wizard(), QStringLiteral("wizard-4-advanced"));
        driver.wizard()->close();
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
        QVERIFY(QTest::qWaitForWindowExposed(&method));
        shootBothPalettes(&method, QStringLiteral("wizard-connection-method"));

        AddCertificateDialog certificate;
        certificate.showErrorMessage(
            QStringLiteral("Could not load certificate. Maybe wrong password?"));
        certificate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&certificate));
        shootBothPalettes(&certificate, QStringLiteral("wizard-client-certificate"));
    }
};

QTEST_MAIN(TestWizardScreenshots)
#include "testwizardscreenshots.moc"
