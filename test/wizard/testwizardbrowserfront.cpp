// The account set-up's browser login as a person goes through it on a desktop: the wizard hands
// the login page to the browser, Chromium shows it in a window of its own in front of the
// wizard, and the person grants the access there. Once the browser says that the account is
// connected, the wizard comes back in front, within seconds, for the person to go on there.
// On a virtual screen with a window manager (test/xvfb-session.sh); the screen as it is then is
// kept under TAVREL_SCREENSHOT_DIR.
#include "chromiumdriver.h"
#include "config/configfile.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "urlrecorder.h"
#include "wizarddriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTest>

using namespace ZAV;

namespace {

// The window that the window manager has made the active one, as it tells it.
QString activeWindowName()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// The person clicks into the browser's window: the window manager brings it to the front.
bool turnToTheBrowser()
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--sync"),
                              QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                              QStringLiteral("chromium"), QStringLiteral("windowactivate"),
                              QStringLiteral("--sync")})
        == 0;
}

} // namespace

class TestWizardBrowserFront : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    UrlRecorder _opener;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("not on a window system");
        if (ChromiumDriver::program().isEmpty())
            QSKIP("chromium is not installed (Debian's package \"chromium\")");
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_opener, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        removeAllAccounts();
        waitForAccountsMadeToGo();
    }

    void testWizardComesForwardOnceConnected()
    {
        ChromiumDriver browser;
        QVERIFY2(browser.start(ChromiumDriver::Display::Window), qPrintable(browser.errorString()));
        DesktopAccountServer server;

        WizardDriver driver;
        QVERIFY(driver.start());
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.typeServerAddress(server.url().toString());
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_Flow2AuthCreds));
        QTRY_COMPARE_WITH_TIMEOUT(_opener.opened.size(), 1, 10000);

        QVERIFY2(browser.openPage(_opener.opened.constLast()), qPrintable(browser.errorString()));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('login') !== null")));
        QVERIFY(turnToTheBrowser());
        QTRY_VERIFY(QApplication::activeWindow() != driver.wizard());
        QVERIFY2(activeWindowName().contains(QLatin1String("Connect to your account")),
                 qPrintable(activeWindowName()));

        browser.evaluate(QStringLiteral("document.getElementById('user').value = 'admin';"
                                        "document.getElementById('password').value = 'admin';"
                                        "document.getElementById('grantButton').click(); true"));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('granted') !== null")));
        QElapsedTimer sinceConnected;
        sinceConnected.start();

        // In front, and on to the next page, without the person looking for the window: the
        // flow looks for the grant every 5 s, and proves the login at once.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == driver.wizard()
                                     && driver.wizard()->currentId()
                                         == TesselWizard::Page_AdvancedSetup,
                                 15000);
        qInfo("The wizard came forward %lld ms after the browser said the account is connected",
              sinceConnected.elapsed());
        QTRY_COMPARE(activeWindowName(), driver.wizard()->windowTitle());
        QTest::qWait(300);
        Screenshots::save(driver.wizard()->screen()->grabWindow(0).toImage(),
                          QStringLiteral("wizard-in-front-of-the-browser"));
    }
};

QTEST_MAIN(TestWizardBrowserFront)
#include "testwizardbrowserfront.moc"
