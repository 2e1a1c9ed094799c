// Every page of the account set-up and its two dialogs as a person sees them, in a light and
// a dark palette, reached by driving the wizard against the test server; the pictures are kept
// under TAVREL_SCREENSHOT_DIR for review. The checks look at a few pixels: the page takes the
// palette's window colour, and the texts are there.
#include "configfile.h"
#include "desktopaccountfixture.h"
#include "programstyle.h"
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

#include <functional>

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

} // namespace

class TestWizardScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    UrlRecorder _opener;

    // The window in both palettes: the picture of each is saved, and the page's background is
    // the palette's window colour, with text in the palette's text colour on it.
    using Check = std::function<void(const QImage &shot, const QPalette &palette)>;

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
        QApplication::setStyle(new ProgramStyle);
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
        // The link to the app password takes the palette's link colour, also after a change
        // of the palette.
        QWidget *wizard = driver.wizard();
        auto *token = driver.child<QLabel>("tokenLabel");
        shootBothPalettes(wizard, QStringLiteral("wizard-2-credentials"),
                          [wizard, token](const QImage &shot, const QPalette &palette) {
                              const int link
                                  = pixelsNear(shot, wizard, token, palette.color(QPalette::Link));
                              QVERIFY2(link > 15, qPrintable(QString::number(link)));
                          });
        if (QTest::currentTestFailed())
            return;

        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The server's size of everything has come.
        QTRY_VERIFY_WITH_TIMEOUT(
            !driver.child<QLabel>("lSyncEverythingSizeLabel")->text().isEmpty(), 20000);
        // The dimmed hints stay readable in either palette.
        shootBothPalettes(wizard, QStringLiteral("wizard-4-advanced"),
                          [wizard, &driver](const QImage &shot, const QPalette &palette) {
                              for (const char *name : {"lSyncEverythingSizeLabel", "lFreeSpace"}) {
                                  QWidget *hint = driver.child<QLabel>(name);
                                  const int text = Screenshots::pixelsStandingOut(
                                      shot, QRect(hint->mapTo(wizard, QPoint()), hint->size()),
                                      palette.color(QPalette::Window));
                                  QVERIFY2(text > 10,
                                           qPrintable(QLatin1String(name) + QStringLiteral(": ")
                                                      + QString::number(text)));
                              }
                          });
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
