// The edit page of one share, pushed from its row, in the tray host's engine, offscreen, over
// the program's share list against the test server over loopback: which controls each kind of
// share on each kind of item offers, every change sent from its control with what the server
// then holds, the busy indicator of a control until its answer, what is not sent (an unchanged
// label or password, the placeholder, a date that does not read or lies out of bounds), the
// password masked until shown, refusals, and the input fields the page is built from.

#include "filedetails/datefieldbackend.h"
#include "sharingqmlsession.h"
#include "trayhostfixture.h"
#include "trayqmlfixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace ZAV;
using Session = SharingQmlSession;
using Status = EncryptionStatusEnums::JournalDbEncryptionStatus;

namespace {

// The path of one share is this plus a slash and its id, as the delay in testLinkEdited uses it.
const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// The text a person types for the date in the locale of the process.
QString typedDate(const QDate &date)
{
    QString format;
    QString alternative;
    // Goes through the same conversion as the date field, so the typed text has a four-digit year
    // and follows the process locale. The second format is needed only because the function fills
    // in both.
    Quick::DateFieldBackend::formatsFromShortFormat(
        QLocale::system().dateFormat(QLocale::ShortFormat), &format, &alternative);
    return QLocale::system().toString(date, format);
}

} // namespace

// Each test gets a new session from init() and loses it in cleanup(), so shares, policies and
// refusals set up in one test cannot reach another. The tests drive the real controls by mouse and
// keyboard, then compare what the test server holds with what the page shows.
class TestShareDetailsQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingQmlSession> _session;

    QQuickItem *item(const QString &name) const { return _session->item(name); }
    QQuickWindow *window() const { return _session->window(); }

    // The page of the share that the server holds under that id.
    QQuickItem *pageOf(const QString &rowText)
    {
        // The row may appear only after the share list has been fetched, so it is polled for up to
        // five seconds. The lambda keeps the row it found; without one the result is null, which
        // the callers check.
        QQuickItem *row = nullptr;
        if (!QTest::qWaitFor([&] { return (row = _session->rowWithText(rowText)) != nullptr; },
                             5000))
            return nullptr;
        return _session->openDetailsPage(row);
    }

    // Replaces the text of a field by typing, as a person does.
    void retype(QQuickItem *field, const QString &text)
    {
        // A check that fails in this helper returns from the helper only: QtTest records the
        // failure, but the calling test goes on.
        QVERIFY(Session::click(field));
        // Keys sent to the window go to the item with the focus, so typing must wait until the
        // field has it.
        QTRY_VERIFY(field->hasActiveFocus());
        // Selecting and deleting first makes the new text replace the old one; typed straight
        // after the click it would be inserted into it.
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Delete);
        Session::typeText(window(), text);
    }

    // Counts the PUT requests the server has received so far. A test takes the number before an
    // action and compares it afterwards to show that nothing was sent.
    int puts() const { return int(_session->sharingRequests("PUT").size()); }

    // The result follows the order of the list below, not the layout of the page, so expected
    // lists must be written in that order. Controls missing from the list, such as
    // expireDateCheckBox and noteCheckBox, are not reported.
    QStringList shownControls(QQuickItem *page) const
    {
        QStringList shown;
        for (const char *name :
             {"linkShareLabelRow", "allowEditingCheckBox", "permissionModeGroup",
              "allowResharingCheckBox", "hideDownloadCheckBox", "passwordProtectCheckBox",
              "copyShareLinkButton", "addAnotherLinkButton", "unshareButton"}) {
            if (Session::shown(Session::child(page, QLatin1String(name))))
                shown.append(QLatin1String(name));
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        Session::setUpLook();
    }

    void init()
    {
        // A QML error is otherwise just a logged warning and the test would pass. The patterns are
        // dropped after each test function, so they are set again in init() rather than once in
        // initTestCase().
        QTest::failOnWarning(QRegularExpression(QStringLiteral(
            "qrc:/qml/src/gui/filedetails/.*(Error|TypeError|ReferenceError|Unable to assign)")));
        _session = std::make_unique<SharingQmlSession>();
        QVERIFY(_session->setUp());
        _session->addItem(QStringLiteral("doc.txt"), false);
        _session->addItem(QStringLiteral("Folder"), true);
        // The encrypted folder is what the last row of testControlsOfEachKind shares.
        _session->addItem(QStringLiteral("Vault"), true, Status::EncryptedMigratedV2_0);
        _session->addItem(QStringLiteral("Vault/secret.txt"), false, Status::EncryptedMigratedV2_0,
                          "c0ffee");
    }

    void cleanup() { _session.reset(); }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void testControlsOfEachKind_data()
    {
        // The share type as the server numbers it; in the rows below 0 is a user, 1 a group, 3 a
        // link and 4 an e-mail address.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QStringList>("controls");
        const QStringList link{"linkShareLabelRow",    "allowEditingCheckBox",
                               "hideDownloadCheckBox", "passwordProtectCheckBox",
                               "copyShareLinkButton",  "addAnotherLinkButton",
                               "unshareButton"};
        QTest::newRow("link of a file") << 3 << "doc.txt" << false << "Share link" << link;
        // A folder offers the group of permission modes and the resharing box where a file has the
        // single box for editing.
        QTest::newRow("link of a folder")
            << 3 << "Folder" << true << "Share link"
            << QStringList{"linkShareLabelRow",       "permissionModeGroup",
                           "allowResharingCheckBox",  "hideDownloadCheckBox",
                           "passwordProtectCheckBox", "copyShareLinkButton",
                           "addAnotherLinkButton",    "unshareButton"};
        // An e-mail share can have a password like a link, but it lacks the label, the link to
        // copy and the button for another link.
        QTest::newRow("e-mail") << 4 << "doc.txt" << false << "Ann (email)"
                                << QStringList{"allowEditingCheckBox", "passwordProtectCheckBox",
                                               "unshareButton"};
        QTest::newRow("user, file") << 0 << "doc.txt" << false << "Ann"
                                    << QStringList{"allowEditingCheckBox", "unshareButton"};
        QTest::newRow("group, folder")
            << 1 << "Folder" << true << "Ann (group)"
            << QStringList{"permissionModeGroup", "allowResharingCheckBox", "unshareButton"};
        // Inside encryption only the removal of the share is left; neither permissions nor
        // resharing are offered, unlike for the plain folder above.
        QTest::newRow("user, encrypted folder")
            << 0 << "Vault" << true << "Ann" << QStringList{"unshareButton"};
    }

    void testControlsOfEachKind()
    {
        QFETCH(int, type);
        QFETCH(QString, item);
        QFETCH(bool, isFolder);
        QFETCH(QString, rowText);
        QFETCH(QStringList, controls);
        // A link has no recipient, so that argument stays empty for type 3. The path needs the
        // leading slash, while the view is opened with the name alone.
        _session->addShare(type, QLatin1Char('/') + item,
                           type == 3 ? QString() : QStringLiteral("ann"), QStringLiteral("Ann"));
        QVERIFY(_session->showShareView(item, isFolder));
        QQuickItem *page = pageOf(rowText);
        QVERIFY(page);
        QCOMPARE(shownControls(page), controls);
        QCOMPARE(Session::child(page, QStringLiteral("shareDetailsFileName"))
                     ->property("text")
                     .toString(),
                 item);
    }

    // A link, every property from its control, the server's share read after each step.
    void testLinkEdited()
    {
        const QString id = _session->addShare(3, QStringLiteral("/doc.txt"));
        // Reads the share afresh from the server on each call. It dereferences the result, so it
        // may be used only while the share exists; after the unshare button the test asks the
        // server directly.
        auto stored = [&] { return *_session->sharing().share(id); };
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QQuickItem *page = pageOf(QStringLiteral("Share link"));
        QVERIFY(page);
        // Depth 2 is the share list with the details page on top; 1 is the list alone.
        QCOMPARE(item(QStringLiteral("stack"))->property("depth").toInt(), 2);

        // The label, with the busy indicator until the answer; the same label again sends none.
        const int delay = _session->server().handler().injectDelay(
            "PUT", sharesUrlPath + QLatin1Char('/') + id, 400);
        QQuickItem *label = item(QStringLiteral("linkShareLabelTextField"));
        retype(label, QStringLiteral("Team"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("linkShareLabelBusyIndicator"))->isVisible());
        // The field is locked while its change is on the way, so a second edit cannot overtake the
        // first.
        QVERIFY(!label->isEnabled());
        QTRY_COMPARE(stored().label, QStringLiteral("Team"));
        QTRY_VERIFY(!item(QStringLiteral("linkShareLabelBusyIndicator"))->isVisible());
        _session->server().handler().removeInjection(delay);
        // The row's text follows; the page stays with its share.
        QTRY_COMPARE(page->property("linkShareLabel").toString(), QStringLiteral("Team"));
        int before = puts();
        QVERIFY(Session::click(label));
        QTest::keyClick(window(), Qt::Key_Return);
        // A request sent by mistake would arrive only a little later, so the count is compared
        // after a pause; compared at once it would match in either case.
        QTest::qWait(100);
        QCOMPARE(puts(), before);
        QVERIFY(!item(QStringLiteral("linkShareLabelBusyIndicator"))->isVisible());

        QVERIFY(Session::click(item(QStringLiteral("hideDownloadCheckBox"))));
        QTRY_VERIFY(stored().hideDownload);
        // The server holds the new value before the page has handled the answer. Waiting for the
        // control to be enabled again makes sure that the page is done before the next step.
        QTRY_VERIFY(item(QStringLiteral("hideDownloadCheckBox"))->isEnabled());

        QVERIFY(Session::click(item(QStringLiteral("allowEditingCheckBox"))));
        // 3 is the 1 that view only has in testFolderPermissions, plus 2 for editing.
        QTRY_COMPARE(stored().permissions, 3);

        // Protection on: a generated password, kept masked until shown.
        QVERIFY(Session::click(item(QStringLiteral("passwordProtectCheckBox"))));
        QTRY_VERIFY(!stored().password.isEmpty());
        QTRY_VERIFY(Session::shown(item(QStringLiteral("passwordRow"))));
        QQuickItem *password = item(QStringLiteral("passwordTextField"));
        // This password was set from here, so the field holds its real text. testEnforcedSettings
        // shows the other case, where only a placeholder is there.
        QTRY_COMPARE(password->property("text").toString(), stored().password);
        // In Qt's echo modes 2 is Password, which masks the text, and 0 is Normal, which shows it.
        QCOMPARE(password->property("echoMode").toInt(), 2);
        QVERIFY(Session::click(item(QStringLiteral("showPasswordButton"))));
        QTRY_COMPARE(password->property("echoMode").toInt(), 0);
        // The same password again sends nothing; a new one goes.
        before = puts();
        QVERIFY(Session::click(password));
        QTest::keyClick(window(), Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(puts(), before);
        retype(password, QStringLiteral("a new password 42"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(stored().password, QStringLiteral("a new password 42"));

        // The expiry: tomorrow at first, then a typed date; Enter on a date before tomorrow, or
        // on text that is no date, sends nothing.
        QVERIFY(Session::click(item(QStringLiteral("expireDateCheckBox"))));
        QTRY_COMPARE(stored().expiration, QDate::currentDate().addDays(1).toString(Qt::ISODate));
        QTRY_VERIFY(Session::shown(item(QStringLiteral("expireDateRow"))));
        QQuickItem *date = item(QStringLiteral("expireDateField"));
        // The row can be visible while the field still waits for the answer, and a disabled field
        // would not take the typing below.
        QTRY_VERIFY(date->isEnabled());
        QCOMPARE(date->property("text").toString(), typedDate(QDate::currentDate().addDays(1)));
        const QDate chosen = QDate::currentDate().addDays(20);
        retype(date, typedDate(chosen));
        // The button follows the typed text without any request, so it can be checked at once,
        // before Enter.
        QVERIFY(Session::child(date, QStringLiteral("submitButton"))->isEnabled());
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(stored().expiration, chosen.toString(Qt::ISODate));
        QTRY_VERIFY(date->isEnabled());
        before = puts();
        // Two different reasons to refuse: today reads well but lies before the minimum of
        // tomorrow, and "soon" is no date in the first place. The field stays enabled in both
        // cases, as no request means no answer to wait for.
        for (const QString &text : {typedDate(QDate::currentDate()), QStringLiteral("soon")}) {
            retype(date, text);
            QVERIFY(!Session::child(date, QStringLiteral("submitButton"))->isEnabled());
            QTest::keyClick(window(), Qt::Key_Return);
            QTest::qWait(100);
            QCOMPARE(puts(), before);
            QVERIFY(date->isEnabled());
        }

        // A note, and its edit ended with the submit button.
        QVERIFY(Session::click(item(QStringLiteral("noteCheckBox"))));
        // Ticking the box already sends a note: the prompt text itself is stored on the server
        // until the user replaces it.
        QTRY_COMPARE(stored().note, QStringLiteral("Enter a note for the recipient"));
        QTRY_VERIFY(Session::shown(item(QStringLiteral("noteRow"))));
        QQuickItem *note = item(QStringLiteral("noteTextEdit"));
        QTRY_VERIFY(note->isEnabled());
        retype(note, QStringLiteral("See you"));
        // Return adds a line in this multi-line edit, as testInputFields shows, so the button is
        // what ends the edit.
        QVERIFY(Session::click(Session::child(note, QStringLiteral("submitButton"))));
        QTRY_COMPARE(stored().note, QStringLiteral("See you"));

        QVERIFY(Session::click(item(QStringLiteral("copyShareLinkButton"))));
        // The clipboard is compared without waiting, since copying needs no answer from the
        // server. The expected link is put together from the server's URL and the token of the
        // stored share.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 _session->server().url().toString() + QStringLiteral("/index.php/s/")
                     + stored().token);
        QCOMPARE(item(QStringLiteral("copyShareLinkButton"))->property("text").toString(),
                 QStringLiteral("Share link copied!"));
        _session->shoot(QStringLiteral("details"));

        QVERIFY(Session::click(item(QStringLiteral("unshareButton"))));
        QTRY_VERIFY(!_session->sharing().share(id));
        // The page must close by itself once its share is gone, which brings the stack back to the
        // list.
        QTRY_COMPARE(item(QStringLiteral("stack"))->property("depth").toInt(), 1);
        // "Link share" is the row of an item without a link; an existing link has the row "Share
        // link" that the page was opened from.
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Link share")));
    }

    // The permissions of a folder's recipient by mode, and resharing.
    void testFolderPermissions()
    {
        const QString id = _session->addShare(0, QStringLiteral("/Folder"), QStringLiteral("ann"),
                                              QStringLiteral("Ann"));
        auto stored = [&] { return *_session->sharing().share(id); };
        QVERIFY(_session->showShareView(QStringLiteral("Folder"), true));
        QQuickItem *page = pageOf(QStringLiteral("Ann"));
        QVERIFY(page);
        // The mode that the new share starts in. The clicks below need a different one, or there
        // would be no change to send.
        QVERIFY(item(QStringLiteral("uploadEditingRadioButton"))->property("checked").toBool());
        QVERIFY(Session::click(item(QStringLiteral("viewOnlyRadioButton"))));
        QTRY_COMPARE(stored().permissions, 1);
        // The radio buttons are locked until the answer is in, and a click on a disabled one would
        // be lost. The test therefore waits for the control it will use next.
        QTRY_VERIFY(item(QStringLiteral("fileDropRadioButton"))->isEnabled());
        QVERIFY(Session::click(item(QStringLiteral("fileDropRadioButton"))));
        QTRY_COMPARE(stored().permissions, 4);
        QTRY_VERIFY(item(QStringLiteral("allowResharingCheckBox"))->isEnabled());
        QVERIFY(Session::click(item(QStringLiteral("allowResharingCheckBox"))));
        // Resharing adds 16 and keeps the rest: 4 + 16 = 20.
        QTRY_COMPARE(stored().permissions, 20);
        // Create and share is no file drop any more: view only.
        QTRY_VERIFY(item(QStringLiteral("viewOnlyRadioButton"))->property("checked").toBool());

        // A refused change: the controls show what the server holds again, and may be used.
        _session->sharing().refuseChange(QStringLiteral("permissions"), 403, QStringLiteral("No"));
        QTRY_VERIFY(item(QStringLiteral("uploadEditingRadioButton"))->isEnabled());
        QVERIFY(Session::click(item(QStringLiteral("uploadEditingRadioButton"))));
        // The view below the page tells the error.
        QTRY_COMPARE(item(QStringLiteral("shareErrorBox"))->property("text").toString(),
                     QStringLiteral("No"));
        QTRY_VERIFY(item(QStringLiteral("uploadEditingRadioButton"))->isEnabled());
        // The click had already checked the other button on the screen, so the page has to put the
        // choice back and not just leave it alone.
        QVERIFY(item(QStringLiteral("viewOnlyRadioButton"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("uploadEditingRadioButton"))->property("checked").toBool());
        QCOMPARE(stored().permissions, 20);
    }

    void testEnforcedSettings()
    {
        _session->sharing().policy().linkPasswordEnforced = true;
        _session->sharing().policy().linkExpireDays = 7;
        // The policy has to be complete and applied before the view is opened, because the state
        // of the controls is read as soon as the page is there.
        _session->applyPolicy();
        // Filled in field by field, since the link needs its password and expiry date before the
        // page opens.
        FakeServer::SharingService::Share link;
        link.shareType = 3;
        link.owner = _session->server().login();
        link.path = QStringLiteral("/doc.txt");
        link.password = QStringLiteral("set before 123");
        link.expiration = QDate::currentDate().addDays(7).toString(Qt::ISODate);
        _session->sharing().addShare(link);
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QVERIFY(pageOf(QStringLiteral("Share link")));
        QQuickItem *protect = item(QStringLiteral("passwordProtectCheckBox"));
        QVERIFY(protect->property("checked").toBool());
        // What the server enforces shows as checked but locked, so the user sees the setting and
        // cannot switch it off.
        QVERIFY(!protect->isEnabled());
        QQuickItem *expiry = item(QStringLiteral("expireDateCheckBox"));
        QVERIFY(expiry->property("checked").toBool());
        QVERIFY(!expiry->isEnabled());
        // A password set elsewhere is unknown here: the field shows the placeholder, masked.
        QQuickItem *password = item(QStringLiteral("passwordTextField"));
        // Ten dots whatever the password: the stored one has 14 characters, so the placeholder
        // does not tell its length either.
        QCOMPARE(password->property("text").toString(), QString(10, QChar(0x25CF)));
        const int before = puts();
        QVERIFY(Session::click(password));
        // Enter on the untouched placeholder must not turn the ten dots into the new password.
        QTest::keyClick(window(), Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(puts(), before);
        // The latest date is the server's limit.
        QQuickItem *date = item(QStringLiteral("expireDateField"));
        // Eight days is one past the limit of seven, the first date that must be refused.
        retype(date, typedDate(QDate::currentDate().addDays(8)));
        QVERIFY(!Session::child(date, QStringLiteral("submitButton"))->isEnabled());
    }

    // A refused password: the page tells why, and the field shows what the model holds.
    void testRefusedPassword()
    {
        // The password already stored has 14 characters and meets this minimum, while "short" has
        // 5 and does not.
        _session->sharing().policy().minimumPasswordLength = 12;
        FakeServer::SharingService::Share link;
        link.shareType = 3;
        link.owner = _session->server().login();
        link.path = QStringLiteral("/doc.txt");
        link.password = QStringLiteral("set before 123");
        _session->sharing().addShare(link);
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QVERIFY(pageOf(QStringLiteral("Share link")));
        QQuickItem *password = item(QStringLiteral("passwordTextField"));
        retype(password, QStringLiteral("short"));
        QTest::keyClick(window(), Qt::Key_Return);
        QQuickItem *box = item(QStringLiteral("passwordErrorBox"));
        QTRY_VERIFY(Session::shown(box));
        QCOMPARE(box->property("text").toString(),
                 QStringLiteral("Password needs to be at least 12 characters long"));
        // The rejected text must not stay in the field, where it would look as if it had been
        // accepted.
        QTRY_COMPARE(password->property("text").toString(), QString(10, QChar(0x25CF)));
        // Field and indicator are released after the refusal, so another password can be tried
        // right away.
        QVERIFY(password->isEnabled());
        QVERIFY(!item(QStringLiteral("passwordBusyIndicator"))->isVisible());
    }

    // Another error of the server ends every wait of the page.
    void testServerErrorResetsThePage()
    {
        const QString id = _session->addShare(0, QStringLiteral("/doc.txt"), QStringLiteral("ann"),
                                              QStringLiteral("Ann"));
        // The share is copied with its id, given a note and added again, so the server holds the
        // note under the same id before the page reads it.
        FakeServer::SharingService::Share withNote = *_session->sharing().share(id);
        withNote.note = QStringLiteral("Old note");
        _session->sharing().addShare(withNote);
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QVERIFY(pageOf(QStringLiteral("Ann")));
        _session->sharing().refuseChange(QStringLiteral("note"), 403,
                                         QStringLiteral("Notes are off"));
        QQuickItem *note = item(QStringLiteral("noteTextEdit"));
        // With a note already stored, its row is open from the start and the checkbox needs no
        // click.
        QTRY_VERIFY(Session::shown(note));
        retype(note, QStringLiteral("New note"));
        QVERIFY(Session::click(Session::child(note, QStringLiteral("submitButton"))));
        QTRY_COMPARE(item(QStringLiteral("shareErrorBox"))->property("text").toString(),
                     QStringLiteral("Notes are off"));
        // This error is reported in the general box and not in one of the note's own, yet it must
        // end the note's wait, or the field would stay locked.
        QTRY_VERIFY(!item(QStringLiteral("noteBusyIndicator"))->isVisible());
        // The typed text gives way to the note that the server still holds.
        QCOMPARE(note->property("text").toString(), QStringLiteral("Old note"));
        QVERIFY(note->isEnabled());
        QCOMPARE(_session->sharing().share(id)->note, QStringLiteral("Old note"));
    }

    void testAddAnotherLink()
    {
        _session->addShare(3, QStringLiteral("/doc.txt"));
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QVERIFY(pageOf(QStringLiteral("Share link")));
        QVERIFY(Session::click(item(QStringLiteral("addAnotherLinkButton"))));
        QTRY_COMPARE(_session->sharing().shares().size(), 2);
        QTRY_COMPARE(item(QStringLiteral("stack"))->property("depth").toInt(), 1);
        // Both links have the same row text, so the rows are counted; looking for one of them
        // would succeed with the first link alone.
        QTRY_COMPARE(_session->rowTexts().count(QStringLiteral("Share link")), 2);
        // The close button leads back, too.
        QQuickItem *page = pageOf(QStringLiteral("Share link"));
        QVERIFY(page);
        QVERIFY(Session::click(Session::child(page, QStringLiteral("closeShareDetailsButton"))));
        QTRY_COMPARE(item(QStringLiteral("stack"))->property("depth").toInt(), 1);
    }

    // The input fields alone: the one-line field's button is Enter, disabled while empty or
    // invalid; the edit grows with its text and keeps a square button; the date field keeps
    // what is typed while it has the focus.
    void testInputFields()
    {
        TraySession::Engine engine;
        // The window counts the signals of the fields in its own properties, which the test then
        // reads. The fields are loaded without the share page, so nothing here depends on a share
        // or on an answer from the server.
        QQuickWindow *fields = TrayQmlFixture::loadWindow(*engine, QByteArray(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Layouts
            import "qrc:/qml/src/gui/filedetails"
            ApplicationWindow {
                width: 300
                height: 300
                visible: true
                property int acceptedCount: 0
                property int finishedCount: 0
                property int dateCount: 0
                ColumnLayout {
                    anchors.fill: parent
                    HXInputTextField { objectName: "line"; Layout.fillWidth: true; onAccepted: acceptedCount++ }
                    HXInputTextField { objectName: "invalid"; Layout.fillWidth: true; text: "x"; validInput: false }
                    HXInputTextEdit { objectName: "edit"; Layout.fillWidth: true; onEditingFinished: finishedCount++ }
                    HXInputDateField { objectName: "date"; Layout.fillWidth: true; onUserAcceptedDate: dateCount++ }
                }
            }
        )"));
        QVERIFY(fields);
        QVERIFY(QTest::qWaitForWindowExposed(fields));
        auto find
            = [&](const char *name) { return TrayQmlFixture::item(fields, QLatin1String(name)); };
        QQuickItem *line = find("line");
        QQuickItem *submit = Session::child(line, QStringLiteral("submitButton"));
        QVERIFY(!submit->isEnabled());
        // This field has text, so only validInput being false can disable its button; the field
        // above is disabled because it is empty.
        QVERIFY(!Session::child(find("invalid"), QStringLiteral("submitButton"))->isEnabled());
        QVERIFY(Session::click(line));
        Session::typeText(fields, QStringLiteral("a"));
        QVERIFY(submit->isEnabled());
        QVERIFY(Session::click(submit));
        QTest::keyClick(fields, Qt::Key_Return);
        // One from the button and one from Enter: both ways raise the same signal.
        QCOMPARE(fields->property("acceptedCount").toInt(), 2);
        // Clicking the button must not take the focus away, or the Enter after it would not have
        // reached the field.
        QVERIFY(line->hasActiveFocus());

        QQuickItem *edit = find("edit");
        // The height with a single line, from which the growth below is measured.
        QCOMPARE(edit->height(), 34.0);
        QVERIFY(Session::click(edit));
        Session::typeText(fields, QStringLiteral("one"));
        // Each Return starts a new line, which makes five lines in the end.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(fields, Qt::Key_Return);
            Session::typeText(fields, QStringLiteral("more"));
        }
        // The height follows the text with a delay, so it is waited for before the button is
        // measured against it.
        QTRY_VERIFY(edit->height() > 34);
        QQuickItem *editSubmit = Session::child(edit, QStringLiteral("submitButton"));
        QCOMPARE(editSubmit->width(), editSubmit->height());
        // The button grows with the edit and stays two units lower than it.
        QCOMPARE(editSubmit->height(), edit->height() - 2);
        QVERIFY(Session::click(editSubmit));
        // Just the button counts: the four Returns above ended no edit.
        QCOMPARE(fields->property("finishedCount").toInt(), 1);

        QQuickItem *date = find("date");
        // The backend is found by its object name so that validDate can be read directly; the text
        // alone does not tell whether it was understood.
        QObject *backend = date->findChild<QObject *>(QStringLiteral("dateFieldBackend"));
        QCOMPARE(date->property("text").toString(), typedDate(QDate::currentDate()));
        QVERIFY(Session::click(date));
        QTest::keyClick(fields, Qt::Key_A, Qt::ControlModifier);
        // The text is still selected, so the first typed character replaces it and no Delete is
        // needed.
        Session::typeText(fields, QStringLiteral("no date"));
        QCOMPARE(date->property("text").toString(), QStringLiteral("no date"));
        QVERIFY(!backend->property("validDate").toBool());
        QTest::keyClick(fields, Qt::Key_Return);
        // Enter on text that does not read must not report a date.
        QCOMPARE(fields->property("dateCount").toInt(), 0);
        // From outside while it has the focus: the text stays the user's.
        date->setProperty("dateInMs",
                          QDateTime(QDate(2031, 1, 2), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
        QCOMPARE(date->property("text").toString(), QStringLiteral("no date"));
        // An explicit call writes the backend's date into the text even with the focus in the
        // field. It also proves that the date set from outside had arrived and just was not shown.
        QVERIFY(QMetaObject::invokeMethod(date, "updateText"));
        QCOMPARE(date->property("text").toString(), typedDate(QDate(2031, 1, 2)));
        QTest::keyClick(fields, Qt::Key_Return);
        // The text is a valid date again, so this Enter is the first to be counted.
        QCOMPARE(fields->property("dateCount").toInt(), 1);
        fields->close();
    }
};

// Windows, key events and the clipboard need a GUI application, so the main function without one
// would not do here.
QTEST_MAIN(TestShareDetailsQml)
#include "testsharedetailsqml.moc"
