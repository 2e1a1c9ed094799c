// The sharing view in the tray host's engine, offscreen, over the program's own share list
// against the test server over loopback: the busy overlay while the list loads, what each kind
// of row shows and offers, creating a link (also when the server wants a password, through the
// dialog, whose password is masked until shown), copying a link, the server's errors in the
// error box, the not-possible texts, and the recipient search field: typing, keys, picking a
// sharee and the global search.

#include "sharingqmlsession.h"
#include "syncjournaldb.h"
#include "trayhostfixture.h"
#include "webdavnamespaces.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QtQuickTest/quicktest.h>

using namespace ZAV;
using Session = SharingQmlSession;

namespace {

const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");
const QString shareesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/sharees");

QString formValue(const FakeServer::LoggedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestShareViewQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingQmlSession> _session;

    QQuickItem *item(const QString &name) const { return _session->item(name); }

    // The buttons a row shows, by their object names.
    static QStringList buttonsOf(QQuickItem *row)
    {
        QStringList shown;
        for (const char *name : {"createLinkButton", "copyLinkButton", "moreButton"}) {
            if (Session::shown(Session::child(row, QLatin1String(name))))
                shown.append(QLatin1String(name));
        }
        return shown;
    }

    // The candidate of the search field's list with that text.
    QQuickItem *shareeRow(const QString &text) const
    {
        for (QQuickItem *row : TrayHostFixture::itemsNamed(_session->window()->contentItem(),
                                                           QStringLiteral("shareeDelegate"))) {
            if (row->isVisible() && row->property("text").toString() == text)
                return row;
        }
        return nullptr;
    }

    void typeInto(QQuickItem *field, const QString &text)
    {
        QVERIFY(Session::click(field));
        QTRY_VERIFY(field->hasActiveFocus());
        Session::typeText(_session->window(), text);
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        Session::setUpLook();
    }

    void init()
    {
        // A script error in the view's own files is a fault, not noise.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(
            "qrc:/qml/src/gui/filedetails/.*(Error|TypeError|ReferenceError|Unable to assign)")));
        _session = std::make_unique<SharingQmlSession>();
        QVERIFY(_session->setUp());
        _session->addItem(QStringLiteral("doc.txt"), false);
        _session->addItem(QStringLiteral("Folder"), true);
        _session->server().handler().clearRequestLog();
    }

    void cleanup() { _session.reset(); }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // The list waits under a busy overlay, disabled, until the first list arrives.
    void testLoadingOverlay()
    {
        _session->server().handler().injectDelay("GET", sharesUrlPath, 1500);
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt"), false, false));
        QTRY_VERIFY(item(QStringLiteral("shareList")));
        QQuickItem *overlay = item(QStringLiteral("shareListLoadingOverlay"));
        QVERIFY(Session::shown(overlay));
        QVERIFY(!item(QStringLiteral("shareList"))->isEnabled());
        QVERIFY(item(QStringLiteral("shareListBusyIndicator"))->property("running").toBool());
        QVERIFY(!item(QStringLiteral("shareeSearchField"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 10000);
        QVERIFY(item(QStringLiteral("shareList"))->isEnabled());
        QVERIFY(item(QStringLiteral("shareeSearchField"))->isEnabled());
    }

    // Each kind of row with its buttons, in the list's order.
    void testRowsAndButtons()
    {
        _session->addShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"),
                           QStringLiteral("Anna"));
        _session->addShare(1, QStringLiteral("/doc.txt"), QStringLiteral("staff"),
                           QStringLiteral("Staff"));
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_COMPARE(_session->rowTexts(),
                     (QStringList{"Link share", "Anna", "Staff (group)", "Internal link"}));
        QCOMPARE(buttonsOf(_session->rowWithText(QStringLiteral("Link share"))),
                 QStringList{"createLinkButton"});
        QCOMPARE(buttonsOf(_session->rowWithText(QStringLiteral("Anna"))),
                 QStringList{"moreButton"});
        QCOMPARE(buttonsOf(_session->rowWithText(QStringLiteral("Internal link"))),
                 QStringList{"copyLinkButton"});
        QVERIFY(!item(QStringLiteral("shareListLoadingOverlay"))->isVisible());
        QVERIFY(!Session::shown(item(QStringLiteral("sharingNotPossibleView"))));
        QVERIFY(Session::shown(item(QStringLiteral("shareeSearchField"))));
        QVERIFY(!Session::shown(item(QStringLiteral("shareOwnerRow"))));
    }

    // A click on the placeholder makes a link: the server holds it, the row shows copy and more.
    void testCreateLink()
    {
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Link share")));
        QVERIFY(Session::click(Session::child(_session->rowWithText(QStringLiteral("Link share")),
                                              QStringLiteral("createLinkButton"))));
        QTRY_COMPARE(_session->sharing().shares().size(), 1);
        const auto posts = _session->sharingRequests("POST");
        QCOMPARE(formValue(posts.last(), QStringLiteral("shareType")), QStringLiteral("3"));
        QCOMPARE(formValue(posts.last(), QStringLiteral("path")), QStringLiteral("/doc.txt"));
        QTRY_COMPARE(_session->rowTexts(), (QStringList{"Share link", "Internal link"}));
        QTRY_VERIFY(!item(QStringLiteral("shareListLoadingOverlay"))->isVisible());
        QCOMPARE(buttonsOf(_session->rowWithText(QStringLiteral("Share link"))),
                 (QStringList{"copyLinkButton", "moreButton"}));
    }

    // The server wants a password: the dialog offers a generated one, masked until shown; the
    // link is made with it unchanged.
    void testPasswordDialog()
    {
        _session->sharing().policy().linkPasswordEnforced = true;
        _session->applyPolicy();
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Link share")));
        QVERIFY(Session::click(Session::child(_session->rowWithText(QStringLiteral("Link share")),
                                              QStringLiteral("createLinkButton"))));
        QObject *dialog = _session->window()->findChild<QObject *>(
            QStringLiteral("shareRequiresPasswordDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *field = item(QStringLiteral("dialogPasswordField"));
        QVERIFY(field);
        const QString password = field->property("text").toString();
        QVERIFY2(password.size() >= 24 && password.size() <= 28, qPrintable(password));
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(Session::click(item(QStringLiteral("showDialogPasswordButton"))));
        QTRY_COMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        QVERIFY(_session->sharing().shares().isEmpty());

        QVERIFY(Session::click(field));
        QTest::keyClick(_session->window(), Qt::Key_Return);
        QTRY_COMPARE(_session->sharing().shares().size(), 1);
        QCOMPARE(_session->sharing().shares().first().password, password);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(_session->rowTexts(), (QStringList{"Share link", "Internal link"}));
        QTRY_VERIFY(!item(QStringLiteral("shareListLoadingOverlay"))->isVisible());
        _session->shoot(QStringLiteral("view"));
    }

    // Cancelling the dialog makes nothing and ends the wait.
    void testPasswordDialogCancelled()
    {
        _session->sharing().policy().linkPasswordEnforced = true;
        _session->applyPolicy();
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Link share")));
        QVERIFY(Session::click(Session::child(_session->rowWithText(QStringLiteral("Link share")),
                                              QStringLiteral("createLinkButton"))));
        QObject *dialog = _session->window()->findChild<QObject *>(
            QStringLiteral("shareRequiresPasswordDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(!item(QStringLiteral("shareListLoadingOverlay"))->isVisible());
        QTest::qWait(100);
        QVERIFY(_session->sharing().shares().isEmpty());
        QCOMPARE(_session->sharingRequests("POST").size(), 1);
    }

    // The link to the clipboard, "Copied!" for three seconds from the first click.
    void testCopyLink()
    {
        const QString id = _session->addShare(3, QStringLiteral("/doc.txt"));
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Share link")));
        QQuickItem *copy = Session::child(_session->rowWithText(QStringLiteral("Share link")),
                                          QStringLiteral("copyLinkButton"));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QVERIFY(Session::click(copy));
        const QString link = QGuiApplication::clipboard()->text();
        QVERIFY2(
            link.endsWith(QStringLiteral("/index.php/s/") + _session->sharing().share(id)->token),
            qPrintable(link));
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copied!"));
        QTest::qWait(1500);
        const qint64 beforeSecond = sinceFirst.elapsed();
        QVERIFY(Session::click(copy));
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copied!"));
        // Gone three seconds after the first click: a second click would have it go three
        // seconds after itself. Measured, so that a slow machine only shifts both ends.
        QTRY_COMPARE_WITH_TIMEOUT(copy->property("text").toString(), QString(), 6000);
        const qint64 gone = sinceFirst.elapsed();
        QVERIFY2(gone >= 3000 * 95 / 100, qPrintable(QString::number(gone)));
        QVERIFY2(gone < beforeSecond + 3000 * 95 / 100,
                 qPrintable(QStringLiteral("%1, second click at %2").arg(gone).arg(beforeSecond)));
    }

    // Errors pile up in the box, an empty line between them, until it is closed.
    void testErrorBox()
    {
        const QString first = _session->addShare(3, QStringLiteral("/doc.txt"));
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        ShareModel *model = _session->model();
        _session->sharing().refuseChange(QStringLiteral("note"), 403, QStringLiteral("No notes"));
        _session->sharing().refuseChange(QStringLiteral("label"), 403, QStringLiteral("No labels"));
        QVariant share;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data(ShareModel::ShareIdRole).toString() == first)
                share = model->index(row).data(ShareModel::ShareRole);
        }
        QVERIFY(share.isValid());
        model->setShareNoteFromQml(share, QStringLiteral("x"));
        QTRY_VERIFY(Session::shown(item(QStringLiteral("shareErrorBox"))));
        model->setLinkShareLabelFromQml(share, QStringLiteral("y"));
        QQuickItem *box = item(QStringLiteral("shareErrorBox"));
        QTRY_COMPARE(box->property("text").toString(), QStringLiteral("No notes\n\nNo labels"));
        QVERIFY(Session::click(Session::child(box, QStringLiteral("errorBoxCloseButton"))));
        QTRY_VERIFY(!box->isVisible());
        QCOMPARE(box->property("text").toString(), QString());
    }

    void testSharingNotPossible_data()
    {
        QTest::addColumn<bool>("apiEnabled");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("item cannot be shared")
            << true << QStringList{"sharingDisabledLabel", "itemCannotBeSharedLabel"};
        QTest::newRow("sharing off")
            << false
            << QStringList{"sharingDisabledLabel", "itemCannotBeSharedLabel",
                           "sharingNotEnabledLabel"};
    }

    void testSharingNotPossible()
    {
        QFETCH(bool, apiEnabled);
        QFETCH(QStringList, labels);
        _session->sharing().policy().apiEnabled = apiEnabled;
        _session->applyPolicy();
        // The item is shared with the user without the right to share it on.
        FakeServer::ServerItem *doc
            = _session->server().handler().tree().find(QStringLiteral("doc.txt"));
        doc->properties.insert(QLatin1String(WebDav::ocsNamespace)
                                   + QStringLiteral(":share-permissions"),
                               QStringLiteral("1"));
        SyncJournalFileRecord record;
        QVERIFY(_session->folder()->journalDb()->getFileRecord(QStringLiteral("doc.txt"), &record));
        record._remotePerm = RemotePermissions::fromDbValue("WDNV");
        QVERIFY(_session->folder()->journalDb()->setFileRecord(record));

        // The share list never loads: the view is shown without waiting for it.
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt"), false, false));
        QTRY_VERIFY(Session::shown(item(QStringLiteral("sharingNotPossibleView"))));
        QStringList shown;
        for (const char *name :
             {"sharingDisabledLabel", "itemCannotBeSharedLabel", "sharingNotEnabledLabel"}) {
            if (Session::shown(item(QLatin1String(name))))
                shown.append(QLatin1String(name));
        }
        QCOMPARE(shown, labels);
        QVERIFY(!item(QStringLiteral("shareList")));
        QVERIFY(!Session::shown(item(QStringLiteral("shareeSearchField"))));
    }

    // Who shared the item with the user, and until when.
    void testOwnerRow()
    {
        _session->server().handler().addUser(QStringLiteral("bob"), QStringLiteral("pw"),
                                             QStringLiteral("bob"),
                                             QStringLiteral("Bob <b>Stone</b>"));
        FakeServer::SharingService::Share received;
        received.shareType = 0;
        received.owner = QStringLiteral("bob");
        received.ownerDisplayName = QStringLiteral("Bob <b>Stone</b>");
        received.path = QStringLiteral("/Bobs/doc.txt");
        received.fileTarget = QStringLiteral("/doc.txt");
        received.shareWith = _session->server().login();
        received.expiration = QDate::currentDate().addDays(5).toString(Qt::ISODate);
        _session->sharing().addShare(received);
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QTRY_VERIFY(Session::shown(item(QStringLiteral("shareOwnerRow"))));
        QQuickItem *by = item(QStringLiteral("sharedWithYouLabel"));
        // The server's name as plain text, its markup shown, never read.
        QCOMPARE(by->property("text").toString(),
                 QStringLiteral("Shared with you by Bob <b>Stone</b>"));
        QCOMPARE(by->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(item(QStringLiteral("sharedWithYouExpiryLabel"))->property("text").toString(),
                 QStringLiteral("Expires in 5 days"));
    }

    // Typing in the field: the candidates in a list under it; Down opens it without choosing,
    // Down again makes the first current, Enter picks it: the share is made, the field empty.
    void testShareeSearchField()
    {
        _session->sharing().setSharees(
            {{QStringLiteral("Anna Berg"), QStringLiteral("anna"), 0, {}, false},
             {QStringLiteral("Annabel"), QStringLiteral("annabel"), 0, {}, false}});
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QQuickItem *field = item(QStringLiteral("shareeSearchField"));
        QTRY_VERIFY(field->isEnabled());
        typeInto(field, QStringLiteral("ann"));
        QObject *popup
            = _session->window()->findChild<QObject *>(QStringLiteral("suggestionsPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *list = item(QStringLiteral("shareeListView"));
        QCOMPARE(list->property("count").toInt(), 3);
        QCOMPARE(_session->sharingRequests("GET").size() - 1, 1); // the list's own first

        QTest::keyClick(_session->window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(list->property("currentIndex").toInt(), -1);
        QTest::keyClick(_session->window(), Qt::Key_Down);
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(list->property("currentIndex").toInt(), -1);
        QTest::keyClick(_session->window(), Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QTest::keyClick(_session->window(), Qt::Key_Return);
        QTRY_COMPARE(_session->sharing().shares().size(), 1);
        QCOMPARE(_session->sharing().shares().first().shareWith, QStringLiteral("anna"));
        QCOMPARE(field->property("text").toString(), QString());
        QTRY_VERIFY(_session->rowWithText(QStringLiteral("Anna Berg")));

        // The new recipient is not offered again.
        typeInto(field, QStringLiteral("ann"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QTRY_COMPARE(list->property("count").toInt(), 2);
    }

    // Enter without a current row chooses nothing; the search-globally row asks the lookup at
    // once and keeps the text; its results row cannot be picked.
    void testSearchGlobally()
    {
        _session->sharing().setSharees(
            {{QStringLiteral("Far Away"), QStringLiteral("far@other.test"), 6, {}, true}});
        QVERIFY(_session->showShareView(QStringLiteral("doc.txt")));
        QQuickItem *field = item(QStringLiteral("shareeSearchField"));
        QTRY_VERIFY(field->isEnabled());
        typeInto(field, QStringLiteral("far"));
        QObject *popup
            = _session->window()->findChild<QObject *>(QStringLiteral("suggestionsPopup"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(_session->window(), Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(_session->sharing().shares().isEmpty());

        QQuickItem *globally = nullptr;
        QTRY_VERIFY((globally = shareeRow(QStringLiteral("Search globally"))));
        const int before = int(_session->server().handler().requests("GET", shareesUrlPath).size());
        QVERIFY(Session::click(globally));
        QTRY_COMPARE(int(_session->server().handler().requests("GET", shareesUrlPath).size()),
                     before + 1);
        QCOMPARE(QUrlQuery(_session->server().handler().requests("GET", shareesUrlPath).last().url)
                     .queryItemValue(QStringLiteral("lookup")),
                 QStringLiteral("true"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("far"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *results = nullptr;
        QTRY_VERIFY((results = shareeRow(QStringLiteral("Global search results"))));
        QVERIFY(!results->isEnabled());
    }
};

QTEST_MAIN(TestShareViewQml)
#include "testshareviewqml.moc"
