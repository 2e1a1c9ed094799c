// The sharing and link commands of the shell extensions' socket against the test server's
// sharing app: the sharing dialog's answers, leaving a share, private links, the secure
// file-drop link (asked for before it is made public) and the server's own editor.
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "ocsenvelope.h"
#include "socketapi/socketapi.h"
#include "socketapifixture.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Records the mail programs the desktop is asked to open while it lives.
class OpenedMails : public UrlRecorder
{
public:
    // QDesktopServices finds the slot "open" by name on this object, so a mailto address opened
    // while it lives lands in the recorder and starts no mail program. The handler is registered
    // per scheme for the whole process.
    OpenedMails() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    // Unregistered before the base part is destroyed, so no later mailto address is sent to a dead
    // object.
    ~OpenedMails() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
};

// The socket answers with native separators, so expected lines pass through here: on Windows
// "C:/s/new.txt" becomes "C:\s\new.txt", elsewhere the path stays as it is.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Each test builds its own fixture, adds a folder and talks to the socket as a shell extension
// would, through a LineClient on SocketApi::serverPath(). Effects are then read where they show:
// in the answer line, a signal, the clipboard, an opened address or the test server's request log.
// Slots ending in _data supply the rows that the test of the same name picks up with QFETCH.
class TestSocketApiSharing : public QObject
{
    Q_OBJECT

    // A connected folder of the server's root on a server that shares.
    static Folder *sharingFolder(SocketApiFixture &f)
    {
        // Merged before the folder is added, so sharing is already announced when the folder
        // starts working with the server. The returned pointer is checked by the callers, since
        // QVERIFY only works in functions returning void.
        f.handler().mergeCapabilities(f.handler().sharing().capabilities());
        return f.addFolder(QStringLiteral("s"), QStringLiteral("S"));
    }

private slots:
    // Lets a signal argument of this pointer type be queued and be recorded by a signal spy.
    void initTestCase() { qRegisterMetaType<ZAV::Folder *>("ZAV::Folder*"); }

    // ---- the sharing dialog

    void testShareAnswers_data()
    {
        // Paths are relative to the sync folder, so the empty one names the folder itself.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("synced file") << "synced.txt"
                                     << "OK";
        QTest::newRow("synced folder") << "dir"
                                       << "OK";
        QTest::newRow("new local file") << "new.txt"
                                        << "NOTSYNCED";
        QTest::newRow("the folder of the server's root") << ""
                                                         << "CANNOTSHAREROOT";
        // The file itself syncs like synced.txt; what sets it apart is the journal record the test
        // rewrites before asking.
        QTest::newRow("encrypted name") << "mangled.txt"
                                        << "NOP";
        QTest::newRow("outside every folder") << "../outside.txt"
                                              << "NOP";
    }

    // Checks two things per row: the exact answer line, and that the signal opening the sharing
    // dialog comes for "OK" and for no other result.
    void testShareAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("synced.txt"), "s");
        f.remote().insertFile(QStringLiteral("dir/in.txt"), "d");
        f.remote().insertFile(QStringLiteral("mangled.txt"), "m");
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        // Switched off before new.txt is written: a sync run could upload and record the file, and
        // the answer would turn from NOTSYNCED to OK.
        f.folderMan().setSyncEnabled(false);
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("new.txt")), "n"));
        // As a file of an encrypted folder is recorded: under its encrypted name.
        SyncJournalFileRecord mangled
            = FolderFixture::record(folder, QStringLiteral("mangled.txt"));
        // Changes only the copy in memory; the journal sees the encrypted name once
        // setFileRecord() has stored it.
        mangled._e2eMangledName = "0123456789abcdef";
        QVERIFY(folder->journalDb()->setFileRecord(mangled));

        // Set up before the request, since a spy records only what is emitted after it was made.
        QSignalSpy shared(&f.socketApi(), &SocketApi::shareCommandReceived);
        LineClient client(SocketApi::serverPath());
        // As the peer sends it: native separators and all.
        const QString sent = f.pathOf(folder, path);
        // Comparing with a list of one line also proves that nothing else came before the answer.
        // For new.txt the line is "SHARE:NOTSYNCED:" followed by the native path.
        QCOMPARE(
            client.request(QStringLiteral("SHARE:") + sent, QStringLiteral("SHARE:")),
            QStringList{QStringLiteral("SHARE:") + result + QLatin1Char(':') + nativePath(sent)});
        // Gives a late or second signal time to arrive; without the pause the check for no signal
        // could pass too early.
        QTest::qWait(50);
        if (result == QLatin1String("OK")) {
            QCOMPARE(shared.size(), 1);
            // The signal carries the cleaned path with forward slashes, not the native form used
            // in the answer.
            QCOMPARE(shared.first().first().toString(), QDir::cleanPath(sent));
        } else {
            QCOMPARE(shared.size(), 0);
        }
    }

    void testShareOfADisconnectedAccount()
    {
        // Does not use sharingFolder(), which adds a connected folder; the last argument of
        // addFolder() is false here instead. The file a.txt is never created, so the missing
        // connection has to be reported ahead of anything about the file itself.
        SocketApiFixture f;
        Folder *folder
            = f.addFolder(QStringLiteral("n"), QStringLiteral("N"), QStringLiteral("/"), false);
        QVERIFY(folder);
        LineClient client(SocketApi::serverPath());
        const QString file = f.pathOf(folder, QStringLiteral("a.txt"));
        QCOMPARE(client.request(QStringLiteral("SHARE:") + file, QStringLiteral("SHARE:")),
                 QStringList{QStringLiteral("SHARE:NOTCONNECTED:") + nativePath(file)});
    }

    // ---- leaving a share

    void testLeaveShare_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QDialogButtonBox::StandardButton>("answer");
        // Two flags are needed because a declined question is asked but leaves nothing, while a
        // refused path is not even asked about.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("left");
        QTest::newRow("share of another user, confirmed")
            << "fromBob" << QDialogButtonBox::Yes << true << true;
        QTest::newRow("share of another user, declined")
            << "fromBob" << QDialogButtonBox::Cancel << true << false;
        // Leaving deletes on the server: never for the user's own files.
        QTest::newRow("own folder is refused") << "mine" << QDialogButtonBox::Yes << false << false;
        // The refused rows still hold Yes ready: should a question appear after all, it would be
        // confirmed and show up as a counted answer.
        QTest::newRow("the folder's root is refused")
            << "" << QDialogButtonBox::Yes << false << false;
    }

    void testLeaveShare()
    {
        QFETCH(QString, path);
        QFETCH(QDialogButtonBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, left);
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("fromBob/doc.txt"), "doc");
        // Both folders are made alike, so this permissions string alone tells the share from the
        // user's own folder. It is set before the folder is added, so that the client learns it
        // along with the entry.
        f.remote().find(QStringLiteral("fromBob"))->permissions = QStringLiteral("SRDNVCK");
        f.remote().insertFile(QStringLiteral("mine/doc.txt"), "doc");
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        f.folderMan().setSyncEnabled(false);
        // Drops the requests made while the folder was set up, so the DELETE counts below belong
        // to this command.
        f.handler().clearRequestLog();
        LineClient client(SocketApi::serverPath());

        // Has to exist before the line is sent, as the question is modal and something must be
        // there to press its button.
        ModalButtonPress press(answer);
        client.send(QStringLiteral("LEAVESHARE:") + f.pathOf(folder, path));
        // The question shows while the line is handled; it is answered a moment later.
        QVERIFY(client.waitUntilHandled());
        if (!asked)
            QVERIFY(!QApplication::activeModalWidget());
        // With an expected count of 0 this passes at once, so the unasked rows also lean on the
        // pause and the DELETE count further down.
        QTRY_COMPARE_WITH_TIMEOUT(press.answered, asked ? 1 : 0, TestUtils::roundTripWaitMs());
        if (asked)
            QCOMPARE(press.title, QStringLiteral("Leave share"));
        // The DELETE must name the shared folder itself, not the doc.txt inside it.
        if (left) {
            QTRY_COMPARE_WITH_TIMEOUT(f.handler().requests("DELETE").size(), 1,
                                      TestUtils::roundTripWaitMs());
            QCOMPARE(f.handler().requests("DELETE").constFirst().path,
                     f.handler().davPath(QStringLiteral("fromBob")));
        }
        // Catches an unwanted DELETE in the declined and refused rows, and a second one in the
        // confirmed row, where the count has to stay at 1.
        QTest::qWait(200);
        QCOMPARE(f.handler().requests("DELETE").size(), left ? 1 : 0);
        QVERIFY(f.remote().exists(QStringLiteral("mine/doc.txt")));
    }

    // ---- private links

    void testPrivateLinks()
    {
        SocketApiFixture f;
        const auto &item = f.remote().insertFile(QStringLiteral("doc.txt"), "doc");
        // The link is built from the server's address and the numeric file id, not the path: id 42
        // would end in "/index.php/f/42".
        const QString link = f.folders().account()->url().toString()
            + QStringLiteral("/index.php/f/") + QString::number(item.fileId);
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        f.folderMan().setSyncEnabled(false);
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("new.txt")), "n"));
        const QString doc = f.pathOf(folder, QStringLiteral("doc.txt"));
        LineClient client(SocketApi::serverPath());

        // A known text to start from, so that finding the link later proves this command put it
        // there.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        client.send(QStringLiteral("COPY_PRIVATE_LINK:") + doc);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), link,
                                  TestUtils::roundTripWaitMs());

        OpenedUrls opened;
        client.send(QStringLiteral("OPEN_PRIVATE_LINK:") + doc);
        QTRY_COMPARE_WITH_TIMEOUT(opened.opened, QList<QUrl>{QUrl(link)},
                                  TestUtils::roundTripWaitMs());

        OpenedMails mails;
        client.send(QStringLiteral("EMAIL_PRIVATE_LINK:") + doc);
        QTRY_COMPARE_WITH_TIMEOUT(mails.opened.size(), 1, TestUtils::roundTripWaitMs());
        // The link travels percent-encoded inside the mail address, hence the full decoding before
        // subject and body are compared.
        const QUrlQuery mail(mails.opened.constFirst());
        QCOMPARE(mail.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("I shared something with you"));
        QCOMPARE(mail.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), link);

        // A file the server does not know has no link: nothing happens, nothing is asked.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        f.handler().clearRequestLog();
        client.send(QStringLiteral("COPY_PRIVATE_LINK:")
                    + f.pathOf(folder, QStringLiteral("new.txt")));
        // Nothing happening gives no event to wait for, so a fixed pause stands in for one.
        QTest::qWait(300);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(
            f.handler().requests("PROPFIND", f.handler().davPath(QStringLiteral("new.txt"))).size(),
            0);
    }

    // ---- the secure file-drop link

    void testSecureFileDropLinkIsMadeOnceAndOnlyWhenAgreed()
    {
        SocketApiFixture f;
        f.remote().mkdir(QStringLiteral("drop"));
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        const QString drop = f.pathOf(folder, QStringLiteral("drop"));
        LineClient client(SocketApi::serverPath());
        QApplication::clipboard()->setText(QStringLiteral("before"));

        {
            // Lives in its own block so that it is gone before the next press, which answers Yes,
            // is set up.
            ModalButtonPress declined(QDialogButtonBox::Cancel);
            client.send(QStringLiteral("COPY_SECUREFILEDROP_LINK:") + drop);
            QTRY_COMPARE_WITH_TIMEOUT(declined.answered, 1, TestUtils::roundTripWaitMs());
            QCOMPARE(declined.title, QStringLiteral("Create public link"));
        }
        // Leaves time for a share request that should not come; only then do zero shares and the
        // untouched clipboard mean anything.
        QTest::qWait(300);
        QCOMPARE(f.handler().sharing().shares().size(), 0);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

        QString link;
        {
            ModalButtonPress confirmed(QDialogButtonBox::Yes);
            client.send(QStringLiteral("COPY_SECUREFILEDROP_LINK:") + drop);
            QTRY_COMPARE_WITH_TIMEOUT(confirmed.answered, 1, TestUtils::roundTripWaitMs());
            // The token is not known beforehand, so the test waits for the clipboard to lose its
            // starting text instead of for a certain link.
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text() != QLatin1String("before"),
                                     TestUtils::roundTripWaitMs());
            link = QApplication::clipboard()->text();
        }
        const auto shares = f.handler().sharing().shares();
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares.constFirst().name, QStringLiteral("Context menu share"));
        QCOMPARE(shares.constFirst().path, QStringLiteral("/drop"));
        QVERIFY(link.contains(shares.constFirst().token));

        // Again: the share is found and reused, nothing is asked.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Ready with Yes although no question is expected: one that did appear would be counted
        // instead of blocking the test.
        ModalButtonPress again(QDialogButtonBox::Yes);
        client.send(QStringLiteral("COPY_SECUREFILEDROP_LINK:") + drop);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), link,
                                  TestUtils::roundTripWaitMs());
        QCOMPARE(again.answered, 0);
        QCOMPARE(f.handler().sharing().shares().size(), 1);
    }

    // A link the server wants a password for is made in the sharing dialog instead.
    void testSecureFileDropLinkNeedingAPasswordOpensTheSharingDialog()
    {
        SocketApiFixture f;
        // Set before sharingFolder() reads the sharing capabilities and merges them into what the
        // server announces.
        f.handler().sharing().policy().linkPasswordEnforced = true;
        f.remote().mkdir(QStringLiteral("drop"));
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        QSignalSpy shared(&f.socketApi(), &SocketApi::shareCommandReceived);
        LineClient client(SocketApi::serverPath());
        ModalButtonPress confirmed(QDialogButtonBox::Yes);
        client.send(QStringLiteral("COPY_SECUREFILEDROP_LINK:")
                    + f.pathOf(folder, QStringLiteral("drop")));
        // This is the signal that a SHARE command answered with OK sends. Whether the question was
        // shown first is left open, as the press count is not checked.
        QTRY_COMPARE_WITH_TIMEOUT(shared.size(), 1, TestUtils::roundTripWaitMs());
        QCOMPARE(shared.first().first().toString(), f.pathOf(folder, QStringLiteral("drop")));
        QCOMPARE(f.handler().sharing().shares().size(), 0);
    }

    // ---- the server's editor

    void testEditOpensTheServersEditor()
    {
        SocketApiFixture f;
        f.handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("files"),
             QJsonObject{
                 {QStringLiteral("directEditing"),
                  QJsonObject{
                      {QStringLiteral("url"),
                       QStringLiteral(
                           "http://tavrel.test/ocs/v2.php/apps/files/api/v1/directEditing")},
                      {QStringLiteral("etag"), QStringLiteral("editors-1")}}}}}});
        // One editor that takes text/markdown and nothing else, so notes.md is offered for editing
        // and plain.txt is not.
        const QJsonObject editors{
            {QStringLiteral("editors"),
             QJsonObject{{QStringLiteral("text"),
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("text")},
                                      {QStringLiteral("name"), QStringLiteral("Text")},
                                      {QStringLiteral("mimetypes"),
                                       QJsonArray{QStringLiteral("text/markdown")}},
                                      {QStringLiteral("optionalMimetypes"), QJsonArray{}}}}}}};
        // The pattern is anchored at its end, so it does not also match the longer address ending
        // in "/open".
        f.handler().addRoute(
            "GET",
            QRegularExpression(QStringLiteral("^/ocs/v2\\.php/apps/files/api/v1/directEditing$")),
            [editors](const FakeRequest &request) { return OcsEnvelope::reply(request, editors); });
        // Captured by reference in the route below, so a new value assigned later in the test
        // changes the next reply.
        QString answeredUrl = QStringLiteral("https://tavrel.test/apps/text/edit/abc");
        QList<QUrlQuery> opens;
        f.handler().addRoute("POST",
                             QRegularExpression(QStringLiteral(
                                 "^/ocs/v2\\.php/apps/files/api/v1/directEditing/open$")),
                             [&answeredUrl, &opens](const FakeRequest &request) {
                                 // The parameters arrive in the address's query, which is kept for
                                 // each call so that path and editor can be checked.
                                 opens.append(QUrlQuery(request.url));
                                 return OcsEnvelope::reply(
                                     request, QJsonObject{{QStringLiteral("url"), answeredUrl}});
                             });
        f.remote().insertFile(QStringLiteral("notes.md"), "# notes");
        f.remote().insertFile(QStringLiteral("plain.txt"), "plain");
        Folder *folder = sharingFolder(f);
        QVERIFY(folder);
        const QString notes = f.pathOf(folder, QStringLiteral("notes.md"));
        LineClient client(SocketApi::serverPath());

        // The menu offers the editor for the types it takes, the private link for the rest.
        QTRY_VERIFY_WITH_TIMEOUT(client
                                     .request(QStringLiteral("GET_MENU_ITEMS:") + notes,
                                              QStringLiteral("GET_MENU_ITEMS:END"))
                                     .contains(QStringLiteral("MENU_ITEM:EDIT::Open in browser")),
                                 TestUtils::roundTripWaitMs());
        // The check above repeats its request until EDIT shows, so the editor list has arrived by
        // now. One request is enough here, and the private link is not just a sign of a list still
        // on its way.
        QVERIFY(client
                    .request(QStringLiteral("GET_MENU_ITEMS:")
                                 + f.pathOf(folder, QStringLiteral("plain.txt")),
                             QStringLiteral("GET_MENU_ITEMS:END"))
                    .contains(QStringLiteral("MENU_ITEM:OPEN_PRIVATE_LINK::Open in browser")));

        OpenedUrls opened;
        client.send(QStringLiteral("EDIT:") + notes);
        QTRY_COMPARE_WITH_TIMEOUT(opened.opened, QList<QUrl>{QUrl(answeredUrl)},
                                  TestUtils::roundTripWaitMs());
        QCOMPARE(opens.size(), 1);
        // The path is given from the server's root with a leading slash, and the editor by the id
        // from the list.
        QCOMPARE(opens.constFirst().queryItemValue(QStringLiteral("path")),
                 QStringLiteral("/notes.md"));
        QCOMPARE(opens.constFirst().queryItemValue(QStringLiteral("editorId")),
                 QStringLiteral("text"));

        // What the server answers is opened only when it is a web address.
        answeredUrl = QStringLiteral("file:///etc/passwd");
        client.send(QStringLiteral("EDIT:") + notes);
        // Waiting for the second POST proves that the server was asked again; the pause after it
        // gives the client time to act on the reply. The count of opened addresses must stay at 1,
        // the one from before.
        QTRY_COMPARE_WITH_TIMEOUT(opens.size(), 2, TestUtils::roundTripWaitMs());
        QTest::qWait(300);
        QCOMPARE(opened.opened.size(), 1);
    }
};

// Creates a QApplication, which the clipboard and the modal questions need. The moc file is
// included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSocketApiSharing)
#include "testsocketapisharing.moc"
