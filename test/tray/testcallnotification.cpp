// The notice of an incoming call in a real engine, offscreen: its buttons from the call's
// actions, answering (the browser gets web addresses only) and declining, and closing by itself
// once the call's state on the test server says so; the ringtone it plays.

#include "accounts/accountstate.h"
#include "desktopaccountfixture.h"
#include "testutils.h"
#include "tray/callstatechecker.h"
#include "trayhostfixture.h"
#include "urlrecorder.h"

#include <QDataStream>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using TrayHostFixture::click;
using TrayHostFixture::itemsNamed;

namespace {

// Builds one call action in the form that the notice's "links" property takes. "primary" follows
// from the verb, so link("WEB", ...) is primary and link("POST", ...) is not.
QVariantMap link(const QByteArray &verb, const QString &label, const QString &url)
{
    return {{QStringLiteral("imageSource"), QString()},
            {QStringLiteral("imageSourceHovered"), QString()},
            {QStringLiteral("label"), label},
            {QStringLiteral("link"), url},
            {QStringLiteral("primary"), verb == "WEB"},
            {QStringLiteral("verb"), verb}};
}

} // namespace

// Each test loads the notice through open(), acts on its items by object name and then waits for
// the window to delete itself. The engine, the recorded addresses and the checker's intervals are
// shared between rows, so cleanup() and the scope guard in testClosesByItself() have to put them
// back.
class TestCallNotification : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> _engine;
    // Receives what the notice hands to QDesktopServices, so that a test can compare the exact
    // list of opened addresses.
    UrlRecorder _browser;

    // Returns null when the QML fails to load or its root is no window, so callers verify the
    // result first. A window that is not exposed in time only gives a warning and is still
    // returned. Callers keep it in a QPointer, because the notice deletes itself when it ends.
    QQuickWindow *open(AccountState *state, const QVariantList &links,
                       const QString &url = QStringLiteral("https://cloud.example.test/call/abc"))
    {
        _engine = TrayQmlFixture::makeEngine();
        QQmlComponent component(
            _engine.get(),
            QUrl(QStringLiteral("qrc:/qml/src/gui/tray/CallNotificationDialog.qml")));
        // Initial properties are set before the component completes, so code that runs on
        // completion already finds the call's data. The state may be null.
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("accountState"), QVariant::fromValue<QObject *>(state)},
             {QStringLiteral("talkNotificationData"),
              QVariantMap{{QStringLiteral("conversationToken"), QStringLiteral("abc")},
                          {QStringLiteral("messageId"), QString()},
                          {QStringLiteral("messageSent"), QString()},
                          {QStringLiteral("userAvatar"), QString()}}},
             {QStringLiteral("subject"), QStringLiteral("Anna is calling <b>you</b>")},
             {QStringLiteral("links"), links},
             {QStringLiteral("link"), url}});
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object);
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("The notice was not exposed");
        return window;
    }

private slots:
    void initTestCase()
    {
        TrayHostFixture::registerTypes();
        // A check every 100 ms and an end to the ringing after 1500 ms, for the tests that set
        // nothing else.
        CallStateChecker::setIntervals(100, 1500);
        // The refused schemes are caught as well: if the notice did open a file or script address,
        // it would appear in the recorder and fail the comparison in testAnswer().
        for (const char *scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &_browser, "open");
    }

    void cleanup()
    {
        // The engine goes before the accounts, since the notice was given a bare pointer to an
        // account's state.
        _engine.reset();
        _browser.opened.clear();
        removeAllAccounts();
    }

    void cleanupTestCase()
    {
        CallStateChecker::setIntervals(0, 0);
        waitForAccountsMadeToGo();
    }

    // One answer button per web action, and "Decline" always; the notice shows itself through
    // the tray host and rings.
    void testButtons_data()
    {
        QTest::addColumn<QVariantList>("links");
        QTest::addColumn<QStringList>("answers");
        const QString url = QStringLiteral("https://cloud.example.test/call/abc");
        QTest::newRow("answer") << QVariantList{link("WEB", QStringLiteral("Answer call"), url)}
                                << QStringList{QStringLiteral("Answer call")};
        QTest::newRow("other verbs only")
            << QVariantList{link("POST", QStringLiteral("Mute"), url),
                            link("DELETE", QStringLiteral("Dismiss"), url)}
            << QStringList();
        QTest::newRow("none") << QVariantList() << QStringList();
    }

    void testButtons()
    {
        QFETCH(QVariantList, links);
        QFETCH(QStringList, answers);

        auto *systray = TrayHostFixture::Systray::instance();
        // The tray host is one object for all rows, so its counters keep growing; the test
        // compares with the values from before the notice opened.
        const int inits = systray->forcedInits;
        const int positioned = systray->positionedNotices;
        QPointer<QQuickWindow> window = open(nullptr, links);
        QVERIFY(window);
        QCOMPARE(systray->forcedInits, inits + 1);
        QCOMPARE(systray->positionedNotices, positioned + 1);
        QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        QCOMPARE(window->width(), 240);

        // Hidden buttons are left out, so the list holds what the user can see. Comparing whole
        // lists also checks the number and order of the buttons.
        QStringList shown;
        for (QQuickItem *button :
             itemsNamed(window->contentItem(), QStringLiteral("answerCallButton"))) {
            if (button->isVisible())
                shown.append(button->property("text").toString());
        }
        QCOMPARE(shown, answers);
        QQuickItem *decline
            = itemsNamed(window->contentItem(), QStringLiteral("declineCallButton")).value(0);
        QVERIFY(decline && decline->isVisible());
        QCOMPARE(decline->property("text").toString(), QStringLiteral("Decline"));
        // The caller's words as they stand.
        QQuickItem *subject
            = itemsNamed(window->contentItem(), QStringLiteral("callNotificationSubject")).value(0);
        QCOMPARE(subject->property("text").toString(),
                 QStringLiteral("Anna is calling <b>you</b>"));
        // The text property holds the same string in either format; only PlainText makes sure that
        // "<b>" appears as characters and not as bold type.
        QCOMPARE(subject->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(window->property("ringtonePath").toString(),
                 QStringLiteral("qrc:///client/theme/call-notification.wav"));
        // The checker is looked up among the window's child objects, not its visual items. It is
        // ticking even though this notice has no account to ask with.
        QObject *checker = window->findChild<QObject *>(QStringLiteral("callStateChecker"));
        QVERIFY(checker && checker->property("checking").toBool());

        const int destroyed = systray->destroyedDialogs;
        click(decline);
        // Deletion happens in a later turn of the event loop, so the test polls until the QPointer
        // turns null.
        QTRY_VERIFY(!window);
        QCOMPARE(systray->destroyedDialogs, destroyed + 1);
        QVERIFY(_browser.opened.isEmpty());
    }

    // Answering opens the call in the browser, when it is a web address, and ends the notice.
    void testAnswer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://cloud.example.test/call/abc" << true;
        QTest::newRow("http") << "http://cloud.example.test/call/abc" << true;
        QTest::newRow("file") << "file:///home/anna/run.sh" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://cloud.example.test/x" << false;
    }

    void testAnswer()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);

        // The same address goes into the action and into the notice's own link, so the outcome
        // doesn't depend on which of them the button uses.
        QPointer<QQuickWindow> window
            = open(nullptr, {link("WEB", QStringLiteral("Answer call"), url)}, url);
        QVERIFY(window);
        if (!opened)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not opening the call link"));
        click(itemsNamed(window->contentItem(), QStringLiteral("answerCallButton")).value(0));
        QTRY_VERIFY(!window);
        // A web address must have been opened exactly once, and a refused one not at all, although
        // the notice closes in both cases.
        QCOMPARE(_browser.opened, opened ? QList<QUrl>{QUrl(url)} : QList<QUrl>());
    }

    // The call's state on the server ends the notice: joined elsewhere, or nobody left in it;
    // while others are in it the notice stays, asking again and again, until the ringing times
    // out. The notices that the state ends ring far longer than the test waits for them, so
    // that only the state can have closed them.
    void testClosesByItself_data()
    {
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<bool>("ringsOut");
        // "admin" is the test account's own user, so this row means that the call was answered on
        // another device; "bob" below is somebody else.
        QTest::newRow("joined") << QStringList{QStringLiteral("admin")} << false;
        QTest::newRow("abandoned") << QStringList() << false;
        QTest::newRow("still ringing") << QStringList{QStringLiteral("bob")} << true;
    }

    void testClosesByItself()
    {
        QFETCH(QStringList, participants);
        QFETCH(bool, ringsOut);

        DesktopAccountServer server;
        server.handler().chat().addRoom(QStringLiteral("abc"));
        server.handler().chat().setCallParticipants(QStringLiteral("abc"), participants);
        const AccountStatePtr state = server.addAccount();
        QVERIFY(waitForState(state, AccountState::Connected));

        // Room for three of the checks' round trips on a loaded machine before the end.
        const int ringMs = ringsOut ? int(TestUtils::timeBudgetMs(3000))
                                    : CallStateChecker::notificationTimeoutMs;
        // Must come before open(), which creates the checker that is to use these intervals.
        CallStateChecker::setIntervals(100, ringMs);
        // A failing QVERIFY returns from the function at once; the guard restores the short
        // intervals on that path too.
        const auto restore = qScopeGuard([] { CallStateChecker::setIntervals(100, 1500); });
        QElapsedTimer sinceOpened;
        // Started before the notice exists, so loading time can only lengthen the measured time.
        // With a ringMs of 3000, the last check asks for at least 2850 ms.
        sinceOpened.start();
        QPointer<QQuickWindow> window = open(state.data(), {});
        QVERIFY(window);
        if (ringsOut) {
            QTRY_VERIFY_WITH_TIMEOUT(
                server.handler().chat().callStateRequests(QStringLiteral("v4")) >= 3, ringMs);
            QVERIFY(window);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window, TestUtils::roundTripWaitMs());
        // A timer may end up to a twentieth early.
        if (ringsOut)
            QVERIFY(sinceOpened.elapsed() >= ringMs * 95 / 100);
    }

    // The ringtone is the program's own: 5.2 seconds of 16-bit stereo PCM at 44100 Hz.
    void testRingtone()
    {
        QFile wav(QStringLiteral(":/client/theme/call-notification.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        // Reads the 44 bytes of a plain WAV header and leaves the file at the first sample, where
        // the silence check reads on.
        const QByteArray header = wav.read(44);
        QCOMPARE(header.left(4), QByteArray("RIFF"));
        QCOMPARE(header.mid(8, 8), QByteArray("WAVEfmt "));
        QDataStream in(header);
        // RIFF numbers are little-endian, while QDataStream reads big-endian by default.
        in.setByteOrder(QDataStream::LittleEndian);
        // Skips 12 bytes of RIFF header and the 8 bytes of the format chunk's name and size.
        in.skipRawData(20);
        quint16 format = 0, channels = 0, bits = 0;
        quint32 rate = 0, byteRate = 0, dataSize = 0;
        quint16 blockAlign = 0;
        in >> format >> channels >> rate >> byteRate >> blockAlign >> bits;
        // Skips the data chunk's name at bytes 36 to 39. This relies on a 16-byte format chunk
        // with the data chunk right behind it; a replacement file with other chunks in between
        // would be misread.
        in.skipRawData(4);
        in >> dataSize;
        QCOMPARE(format, quint16(1));
        QCOMPARE(channels, quint16(2));
        QCOMPARE(rate, quint32(44100));
        QCOMPARE(bits, quint16(16));
        // Compared in tenths of a second: at 176400 bytes per second, 917280 bytes give 5.2 s,
        // hence 52.
        QCOMPARE(qRound(dataSize / double(byteRate) * 10), 52);
        // Not silence.
        const QByteArray samples = wav.read(44100 * 4 / 5);
        // The sample is the first fifth of a second, 35280 bytes. Silence would be all zero bytes,
        // and an empty read fails too, because 0 is not less than 0.
        QVERIFY(samples.count('\0') < samples.size() / 2);
    }
};

QTEST_MAIN(TestCallNotification)
#include "testcallnotification.moc"
