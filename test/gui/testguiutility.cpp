// The helpers that hand the user to the browser, the mail program and the file manager, with
// the toolkit's URL handlers as recorders and a file manager on the test's own session bus;
// the answers a quit gives to open dialogs.
#include "base/guiutility.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using ZAV::VfsItemAvailability;

namespace {

// Both handleAllSchemes() and cleanup() walk this list, so each handler that gets set is also
// removed. Schemes the browser helper must refuse belong here too: without a recorder for them, an
// address opened by mistake would leave no entry to compare.
const char *const schemes[] = {"http", "https", "mailto", "file", "ftp", "javascript"};

// Takes what would go to the desktop's handler of a scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // handleAllSchemes() names this slot as the string "open", so a rename here compiles but
    // breaks the recording.
    void open(const QUrl &url) { opened.append(url); }
};

// The freedesktop.org file manager interface, answered on a connection of its own.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call in order of arrival: the method name, a space, then the URIs joined
    // by spaces.
    QStringList calls;
public slots:
    // The slot's name and argument types form the D-Bus method that callers see, so the startup id
    // has to stay in the signature although nothing reads it.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        calls.append(QStringLiteral("ShowItems ") + uris.join(QLatin1Char(' ')));
    }
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        calls.append(QStringLiteral("ShowFolders ") + uris.join(QLatin1Char(' ')));
    }
};

// Presses OK on the next modal box and keeps its title and text.
struct BoxWatcher
{
    QString title;
    QString text;
    QTimer timer;
    // The helpers show their box in a call that returns only after it is answered, so the test
    // cannot press OK itself. The timer fires inside the box's own event loop, looking every 10 ms
    // until a message box is the active modal widget. The watcher therefore has to exist before
    // the helper is called.
    BoxWatcher()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Title and text are copied before accept(), since the box belongs to the code under
            // test and may be gone once it is answered.
            title = box->windowTitle();
            text = box->text();
            box->accept();
            timer.stop();
        });
        timer.start(10);
    }
};

} // namespace

class TestGuiUtility : public QObject
{
    Q_OBJECT

    UrlRecorder _recorder;

    void handleAllSchemes()
    {
        for (const char *scheme : schemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &_recorder, "open");
    }

private slots:
    // Runs before each data row as well as each plain test; the recorder is shared by the whole
    // class, so addresses from an earlier row would otherwise count in the next.
    void init() { _recorder.opened.clear(); }
    // Runs after each row, whether it passed or failed. The tests of a browser or mail program
    // that cannot be started depend on finding no handler left behind.
    void cleanup()
    {
        for (const char *scheme : schemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void testBrowserOpensWebAddressesOnly_data()
    {
        QTest::addColumn<QUrl>("url");
        // Serves as the expected return value and also tells whether the recorder must have
        // received the address.
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QUrl("https://cloud.example.org/login/v2/flow/abc") << true;
        QTest::newRow("http") << QUrl("http://127.0.0.1:8080/") << true;
        QTest::newRow("mail") << QUrl("mailto:ana@example.org") << false;
        QTest::newRow("local file") << QUrl("file:///etc/passwd") << false;
        QTest::newRow("script") << QUrl("javascript:alert(1)") << false;
        QTest::newRow("ftp") << QUrl("ftp://files.example.org/") << false;
        QTest::newRow("empty") << QUrl() << false;
    }

    void testBrowserOpensWebAddressesOnly()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, opened);
        handleAllSchemes();
        // An expected message that never arrives fails the test, so the warning is announced for
        // refused addresses only, and before the call that logs it.
        if (!opened) {
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    "^URL format is not supported, or it has been compromised for:"));
        }
        // There is a parent but no BoxWatcher: a box waiting for an answer would stall the test,
        // so a refused address has to come back without one.
        QWidget parent;
        QCOMPARE(ZAV::Utility::openBrowser(url, &parent), opened);
        QCOMPARE(_recorder.opened, opened ? QList<QUrl>{url} : QList<QUrl>{});
    }

    void testBrowserThatCannotBeStarted()
    {
        // No handler, and the offscreen platform opens nothing itself.
        const QUrl url("https://cloud.example.org/");
        // Each ignoreMessage() covers a single message, which is why it is repeated before the
        // second call below.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("QDesktopServices::openUrl failed for"));
        QVERIFY(!ZAV::Utility::openBrowser(url));
        // Without a parent the failure is told by the return value and the log alone. The second
        // call passes a parent, and that is what brings up the box.
        QVERIFY(!QApplication::activeModalWidget());

        QWidget parent;
        BoxWatcher box;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("QDesktopServices::openUrl failed for"));
        QVERIFY(!ZAV::Utility::openBrowser(url, &parent));
        QCOMPARE(box.title, QStringLiteral("Could not open browser"));
        QCOMPARE(
            box.text,
            QStringLiteral("There was an error when launching the browser to go to URL "
                           "https://cloud.example.org/. Maybe no default browser is configured?"));
    }

    void testMailComposer_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("encoded");
        // Null strings still produce both keys, each with an empty value.
        QTest::newRow("empty") << QString() << QString() << "mailto:?subject=&body=";
        // The ampersand in the body has to become %26. Left as it is, it would end the body after
        // "See the file " and start another query item.
        QTest::newRow("text")
            << "Debug archive"
            << "See the file & the log"
            << "mailto:?subject=Debug%20archive&body=See%20the%20file%20%26%20the%20log";
    }

    void testMailComposer()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, encoded);
        handleAllSchemes();
        QVERIFY(ZAV::Utility::openEmailComposer(subject, body));
        QCOMPARE(_recorder.opened.size(), 1);
        const QUrl url = _recorder.opened.first();
        // The encoded form pins the exact address handed over; the two comparisons after it read
        // the items back, as a mail program would, and must find the original texts.
        QCOMPARE(url.toString(QUrl::FullyEncoded), encoded);
        QCOMPARE(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded), subject);
        QCOMPARE(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), body);
    }

    void testMailComposerThatCannotBeStarted()
    {
        QWidget parent;
        BoxWatcher box;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("QDesktopServices::openUrl failed for"));
        QVERIFY(
            !ZAV::Utility::openEmailComposer(QStringLiteral("s"), QStringLiteral("b"), &parent));
        // No handler is set in this test, so opening the mailto address fails and the parent gets
        // a box of its own wording.
        QCOMPARE(box.title, QStringLiteral("Could not open email client"));
    }

    void testVirtualFileTexts_data()
    {
        QTest::addColumn<VfsItemAvailability>("availability");
        QTest::addColumn<QString>("text");
        QTest::newRow("always local")
            << VfsItemAvailability::AlwaysLocal << "Always available locally";
        QTest::newRow("all hydrated")
            << VfsItemAvailability::AllHydrated << "Currently available locally";
        QTest::newRow("mixed") << VfsItemAvailability::Mixed << "Some available online only";
        // AllDehydrated and OnlineOnly share one text, so the value cannot be told from what the
        // user reads.
        QTest::newRow("all dehydrated")
            << VfsItemAvailability::AllDehydrated << "Available online only";
        QTest::newRow("online only") << VfsItemAvailability::OnlineOnly << "Available online only";
    }

    void testVirtualFileTexts()
    {
        QFETCH(VfsItemAvailability, availability);
        QFETCH(QString, text);
        QCOMPARE(ZAV::Utility::vfsCurrentAvailabilityText(availability), text);
        // The action texts take no availability; they are compared again on each row and must stay
        // the same.
        QCOMPARE(ZAV::Utility::vfsPinActionText(), QStringLiteral("Make always available locally"));
        QCOMPARE(ZAV::Utility::vfsFreeSpaceActionText(), QStringLiteral("Free up local space"));
    }

    // Without a file manager on the bus, the folder opens in the desktop's handler of files.
    void testShowInFileManagerWithoutTheInterface()
    {
        // A precondition of the test: with a real file manager on the session bus, the calls below
        // would go there and the recorder would stay empty.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.FileManager1")));
        handleAllSchemes();
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("Cloud/sub")));
        QFile file(dir.filePath("Cloud/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        ZAV::Utility::showInFileManager(dir.filePath("Cloud/sub"));
        ZAV::Utility::showInFileManager(dir.filePath("Cloud/a.txt"));
        ZAV::Utility::showInFileManager(dir.filePath("Cloud/missing.txt"));
        // Three calls leave two entries. The folder opens itself, a.txt opens the folder that
        // contains it, and the missing file opens nothing, even though its parent folder exists.
        QCOMPARE(_recorder.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(dir.filePath("Cloud/sub")),
                              QUrl::fromLocalFile(dir.filePath("Cloud"))}));
    }

    void testShowInFileManagerThroughTheInterface()
    {
        // The fake gets a named connection of its own, apart from the default sessionBus()
        // connection, and so appears on the bus as a separate participant.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("fake-file-manager"));
        QVERIFY(bus.isConnected());
        FakeFileManager manager;
        // The object is registered before the service name, so that whoever sees the name also
        // finds an object that answers.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        handleAllSchemes();

        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("Cloud/sub")));
        QFile file(dir.filePath("Cloud/a b.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The first argument is the target, the second the link. The link lies outside Cloud, so
        // the reported path shows whether it was followed.
        QVERIFY(QFile::link(dir.filePath("Cloud/a b.txt"), dir.filePath("link.txt")));

        // The missing file goes first on purpose: a call made for it would arrive ahead of the
        // others and upset the comparison of the first entry.
        ZAV::Utility::showInFileManager(dir.filePath("Cloud/missing.txt"));
        // The trailing slash must not reach the file manager; the expected URI ends in "sub".
        ZAV::Utility::showInFileManager(dir.filePath("Cloud/sub/"));
        ZAV::Utility::showInFileManager(dir.filePath("link.txt"));
        // The slots run in this thread, so the calls are delivered only while the event loop
        // turns, which this macro does as it waits.
        QTRY_COMPARE(manager.calls.size(), 2);
        QCOMPARE(manager.calls.at(0),
                 QStringLiteral("ShowFolders ")
                     + QUrl::fromLocalFile(dir.filePath("Cloud/sub")).toString());
        // A link is shown as the file it leads to.
        QCOMPARE(manager.calls.at(1),
                 QStringLiteral("ShowItems ")
                     + QUrl::fromLocalFile(dir.filePath("Cloud/a b.txt")).toString());
        // With the interface present the desktop's file handler must not be used as well, or the
        // user would get two windows.
        QCOMPARE(_recorder.opened, QList<QUrl>());

        // Gives up the name and the connection, so that the bus is again without a file manager
        // after this test.
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }

    // A quit answers every open dialog with the choice that loses nothing.
    void testAnswersOnQuit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer"); // the button's text, or "rejected"
        // Marked: the box has no escape button, and closing it would count as the other choice.
        QTest::newRow("marked button") << "marked"
                                       << "Keep";
        // The text is compared as the button stores it, including the ampersand that marks its
        // shortcut key.
        QTest::newRow("escape button") << "yes-no"
                                       << "&No";
        // Abort has the reject role and Retry the accept role, so the role alone singles out the
        // answer.
        QTest::newRow("escape button by its role") << "retry-abort"
                                                   << "Abort";
        // The same two buttons as in the marked row but without the mark. No button may be chosen
        // for the user, so the box ends as rejected.
        QTest::newRow("box with neither") << "neither"
                                          << "rejected";
        QTest::newRow("other dialog") << "dialog"
                                      << "rejected";
    }

    void testAnswersOnQuit()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        // For message boxes both pointers refer to the same object; for the plain dialog box stays
        // null, which the handler of finished checks.
        QDialog *dialog = nullptr;
        QMessageBox *box = nullptr;
        if (kind == QLatin1String("dialog")) {
            dialog = new QDialog;
        } else {
            box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Question"),
                                  QStringLiteral("Go on?"), QMessageBox::NoButton);
            dialog = box;
            if (kind == QLatin1String("yes-no")) {
                box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            } else if (kind == QLatin1String("retry-abort")) {
                box->setStandardButtons(QMessageBox::Retry | QMessageBox::Abort);
            } else {
                box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
                QPushButton *keep = box->addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
                if (kind == QLatin1String("marked"))
                    ZAV::Utility::markAsAnswerOnQuit(keep);
            }
        }
        // The dialog deletes itself when exec() ends, so neither pointer may be used after that;
        // only guard, answered and result are read.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> guard(dialog);
        QString answered;
        // The clicked button has to be read while the box still exists. A null clickedButton()
        // means it was closed without any button.
        QObject::connect(dialog, &QDialog::finished, dialog, [&] {
            answered = box && box->clickedButton() ? box->clickedButton()->text()
                                                   : QStringLiteral("rejected");
        });
        // Asked the way the program asks: in a loop of its own, the answer comes from there.
        int result = -1;
        // Queued before exec(), which blocks, and run by the dialog's own loop. The return value
        // counts the dialogs answered, here one.
        QTimer::singleShot(0, [&] { QCOMPARE(ZAV::Utility::answerOpenDialogsForQuit(), 1); });
        result = dialog->exec();
        QCOMPARE(answered, answer);
        // The code is compared for rejected dialogs only; when a button was chosen, exec() returns
        // a value that depends on that button, and its text has been checked already.
        if (answer == QLatin1String("rejected"))
            QCOMPARE(result, int(QDialog::Rejected));
        QTRY_VERIFY(!guard);
        // Nothing is open any more.
        QCOMPARE(ZAV::Utility::answerOpenDialogsForQuit(), 0);
    }
};

QTEST_MAIN(TestGuiUtility)
#include "testguiutility.moc"
