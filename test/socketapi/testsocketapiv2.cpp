// The JSON commands of the shell extensions' socket: the list of accounts, and the upload of a
// local folder into a new server folder end to end against the test server, with the question
// to the user before anything leaves the computer.
#include "accounts/accountmanager.h"
#include "base/syncoptions.h"
#include "modalbuttonpress.h"
#include "serveraccount.h"
#include "socketapi/socketapi.h"
#include "socketapifixture.h"
#include "testutils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

// The answer to a command comes under the command's own name with "_RESULT:" appended, which is
// how answerOf recognises it.
const QString uploadCommand = QStringLiteral("V2/UPLOAD_FILES_FROM");

// The accounts of the test are the account manager's while it lives.
class ManagedAccounts
{
public:
    // Puts the accounts into the process-wide account manager, where the socket's commands look
    // them up by name.
    explicit ManagedAccounts(const QList<AccountStatePtr> &accounts)
    {
        for (const AccountStatePtr &account : accounts)
            AccountManager::instance()->addAccountState(account);
    }
    // Empties the manager again so that the next test starts without accounts. The tests declare
    // this object after their fixture, so it is destroyed first, while the fixture's account still
    // exists.
    ~ManagedAccounts() { AccountManager::instance()->shutdown(); }
};

QString requestLine(const QString &command, const QString &id, const QJsonObject &arguments)
{
    // Gives, for example, V2/LIST_ACCOUNTS:{"arguments":{},"id":"42"}. The compact form matters
    // because the protocol is made of lines, and indented JSON would spread one request over
    // several of them.
    const QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("arguments"), arguments}};
    return command + QLatin1Char(':')
        + QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// The answer's JSON; empty when no answer came.
QJsonObject answerOf(LineClient &client, const QString &command, const QString &line,
                     int timeoutMs = 30000)
{
    const QString prefix = command + QStringLiteral("_RESULT:");
    const QStringList lines = client.request(line, prefix, timeoutMs);
    // Covers a timeout as well as an answer that stopped at some other line. The caller then gets
    // an empty object, and its checks on the id or the arguments fail.
    if (lines.isEmpty() || !lines.constLast().startsWith(prefix))
        return {};
    // Text that is not a JSON object also ends up as an empty object here. A good answer holds the
    // request's id and an "arguments" object with the result or an error.
    return QJsonDocument::fromJson(lines.constLast().mid(prefix.size()).toUtf8()).object();
}

} // namespace

// Sends JSON requests through the real socket and checks both the answer and what arrived at the
// test server. Each test builds its own fixture, so they do not depend on each other's order. In
// the upload tests a ModalButtonPress is created before the request is sent, because the question
// to the user opens while the client is still waiting for its answer.
class TestSocketApiV2 : public QObject
{
    Q_OBJECT

    static QJsonObject uploadArguments(const QString &localPath, const QString &remotePath,
                                       const QString &pattern, const QString &accountName)
    {
        // The account is given as an object that holds only its display name, the same name that
        // V2/LIST_ACCOUNTS reports. The pattern is a regular expression for the files to upload.
        return {{QStringLiteral("localPath"), localPath},
                {QStringLiteral("remotePath"), remotePath},
                {QStringLiteral("pattern"), pattern},
                {QStringLiteral("account"), QJsonObject{{QStringLiteral("name"), accountName}}}};
    }

private slots:
    void testListAccounts()
    {
        SocketApiFixture f;
        // Both accounts talk to the same in-process server handler; the URL and the id are what
        // tell them apart. The fixture's own account is expected to have the id "1".
        AccountPtr second
            = inProcessAccount(&f.handler(), QUrl(QStringLiteral("http://second.test")));
        second->setId(QStringLiteral("2"));
        ManagedAccounts managed(
            {f.folders().accountStatePtr(), AccountStatePtr(new AccountState(second))});
        LineClient client(SocketApi::serverPath());

        const QString line
            = requestLine(QStringLiteral("V2/LIST_ACCOUNTS"), QStringLiteral("42"), {});
        const QStringList lines = client.request(line, QStringLiteral("V2/LIST_ACCOUNTS_RESULT:"));
        // The whole line is built by hand and compared as text, so the shape of the JSON is
        // checked as well as its values. The accounts are expected in the order in which they were
        // added.
        const QString expected
            = QStringLiteral("V2/LIST_ACCOUNTS_RESULT:")
            + QString::fromUtf8(
                  QJsonDocument(
                      QJsonObject{
                          {QStringLiteral("arguments"),
                           QJsonObject{
                               {QStringLiteral("accounts"),
                                QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                       {QStringLiteral("name"),
                                                        f.folders().account()->displayName()}},
                                           QJsonObject{
                                               {QStringLiteral("id"), QStringLiteral("2")},
                                               {QStringLiteral("name"), second->displayName()}}}}}},
                          {QStringLiteral("id"), QStringLiteral("42")}})
                      .toJson(QJsonDocument::Compact));
        QCOMPARE(lines, QStringList{expected});
        // Compact, keys in order, as the peers parse it.
        QVERIFY(expected.contains(
            QStringLiteral("{\"arguments\":{\"accounts\":[{\"id\":\"1\",\"name\":\"")));
        // QJsonObject keeps its keys sorted, so "arguments" comes before "id" although requestLine
        // lists them the other way round.
        QVERIFY(expected.endsWith(QStringLiteral("]},\"id\":\"42\"}")));
    }

    void testUploadRefusals_data()
    {
        // An empty local path or account in a row means that the test fills in a valid one, so
        // each row spoils just the one argument it is about.
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("error");

        // The expected error text for the invalid pattern is taken from the same regular
        // expression handling, since its wording belongs to Qt and not to the command.
        SyncOptions invalid;
        invalid.setFilePattern(QStringLiteral("(["));
        QTest::newRow("relative local path") << "relative/dir"
                                             << "/dest"
                                             << ".*"
                                             << ""
                                             << "Local path must be a an absolute path";
        QTest::newRow("unknown account") << ""
                                         << "/dest"
                                         << ".*"
                                         << "nobody@nowhere"
                                         << "Account nobody@nowhere not found";
        QTest::newRow("invalid pattern") << ""
                                         << "/dest"
                                         << "(["
                                         << "" << invalid.fileRegex().errorString();
        QTest::newRow("existing destination") << ""
                                              << "/exists"
                                              << ".*"
                                              << ""
                                              << "Destination /exists already exists";
        // The error names "/exists" although the request said "exists": the leading slash is added
        // before the destination is looked at.
        QTest::newRow("existing destination without leading slash")
            << ""
            << "exists"
            << ".*"
            << ""
            << "Destination /exists already exists";
    }

    void testUploadRefusals()
    {
        QFETCH(QString, localPath);
        QFETCH(QString, remotePath);
        QFETCH(QString, pattern);
        QFETCH(QString, account);
        QFETCH(QString, error);
        SocketApiFixture f;
        ManagedAccounts managed({f.folders().accountStatePtr()});
        QVERIFY(f.folders().connectAccount());
        f.remote().mkdir(QStringLiteral("exists"));
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("a.txt")), "a"));
        // These defaults can only be filled in here, as the temporary folder and the account do
        // not exist yet when the rows are made.
        if (localPath.isEmpty())
            localPath = source.path();
        if (account.isEmpty())
            account = f.folders().account()->displayName();
        // Cleared after connecting and creating the folder, so the counts below cover the upload
        // request alone.
        f.handler().clearRequestLog();
        LineClient client(SocketApi::serverPath());

        // Ready to press Yes if the question comes up. For a request refused earlier it is never
        // used, and its counter stays at 0.
        ModalButtonPress press(QDialogButtonBox::Yes);
        const QJsonObject answer
            = answerOf(client, uploadCommand,
                       requestLine(uploadCommand, QStringLiteral("u1"),
                                   uploadArguments(localPath, remotePath, pattern, account)));
        // A refusal carries the request's id too, which lets a peer match it to the right request.
        QCOMPARE(answer.value(QStringLiteral("id")).toString(), QStringLiteral("u1"));
        QCOMPARE(answer.value(QStringLiteral("arguments")).toObject(),
                 (QJsonObject{{QStringLiteral("error"), error}}));
        // Only an existing destination got as far as the server, and nothing was uploaded.
        QCOMPARE(f.handler().requests("MKCOL").size(),
                 remotePath.endsWith(QLatin1String("exists")) ? 1 : 0);
        QCOMPARE(f.handler().requests("PUT").size(), 0);
        // Shows the order of the checks. A bad path, account or pattern is refused before the user
        // is asked, while an existing destination is found only after the user agreed, when the
        // server turns down the new folder.
        QCOMPARE(press.answered, remotePath.endsWith(QLatin1String("exists")) ? 1 : 0);
    }

    void testUploadEndToEnd()
    {
        SocketApiFixture f;
        ManagedAccounts managed({f.folders().accountStatePtr()});
        QVERIFY(f.folders().connectAccount());
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("a.txt")), "alpha"));
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("b.txt")), "beta"));
        // Does not match the pattern ".*\.txt" used below, so it must be missing from both the
        // answer and the server.
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("c.md")), "gamma"));
        LineClient client(SocketApi::serverPath());

        ModalButtonPress press(QDialogButtonBox::Yes);
        const QJsonObject answer
            = answerOf(client, uploadCommand,
                       requestLine(uploadCommand, QStringLiteral("up"),
                                   uploadArguments(source.path(), QStringLiteral("dest"),
                                                   QStringLiteral(".*\\.txt"),
                                                   f.folders().account()->displayName())));
        // One question for the whole upload, not one per file. It shows the destination as "/dest"
        // although the request left the slash out.
        QCOMPARE(press.answered, 1);
        QCOMPARE(press.title, QStringLiteral("Upload folder"));
        QVERIFY(press.text.contains(QStringLiteral("/dest")));
        const QJsonObject result = answer.value(QStringLiteral("arguments")).toObject();
        QCOMPARE(result.value(QStringLiteral("localPath")).toString(), source.path());
        QStringList synced;
        for (const QJsonValue &value : result.value(QStringLiteral("syncedFiles")).toArray())
            synced.append(value.toString());
        // Sorted because the order in which the files finish is not part of the promise.
        synced.sort();
        QCOMPARE(synced, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(f.remote().childNames(QStringLiteral("dest")), (QStringList{"a.txt", "b.txt"}));
        // The pointer from find can be used directly, because the comparison above has already
        // ended the test if a.txt is not on the server.
        QCOMPARE(f.remote().find(QStringLiteral("dest/a.txt"))->content, QByteArray("alpha"));
        // The run's journal was the job's own: nothing of it is left in the source folder.
        QCOMPARE(QDir(source.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"a.txt", "b.txt", "c.md"}));
    }

    void testUploadDeclinedSendsNothing()
    {
        SocketApiFixture f;
        ManagedAccounts managed({f.folders().accountStatePtr()});
        QVERIFY(f.folders().connectAccount());
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("a.txt")), "a"));
        f.handler().clearRequestLog();
        LineClient client(SocketApi::serverPath());

        // Cancel stands for the user saying no. The request itself is valid, so this answer alone
        // stops the upload.
        ModalButtonPress press(QDialogButtonBox::Cancel);
        const QJsonObject answer
            = answerOf(client, uploadCommand,
                       requestLine(uploadCommand, QStringLiteral("no"),
                                   uploadArguments(source.path(), QStringLiteral("/dest"),
                                                   QStringLiteral(".*"),
                                                   f.folders().account()->displayName())));
        QCOMPARE(answer.value(QStringLiteral("arguments")).toObject(),
                 (QJsonObject{
                     {QStringLiteral("error"), QStringLiteral("The user declined the upload")}}));
        // Not even the destination folder may be created after a refusal, so both the request log
        // and the server's tree are checked.
        QCOMPARE(f.handler().requests("MKCOL").size(), 0);
        QVERIFY(!f.remote().exists(QStringLiteral("dest")));
    }

    // A run that fails on its files still answers, with an error.
    void testFailedRunIsAnswered()
    {
        SocketApiFixture f;
        ManagedAccounts managed({f.folders().accountStatePtr()});
        QVERIFY(f.folders().connectAccount());
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("a.txt")), "a"));
        // Set up before the upload, although "dest" does not exist yet. Only the file's PUT is
        // made to fail, so the request passes its earlier checks and breaks during the run itself.
        f.handler().injectError("PUT", f.handler().davPath(QStringLiteral("dest/a.txt")), 500);
        LineClient client(SocketApi::serverPath());

        ModalButtonPress press(QDialogButtonBox::Yes);
        const QJsonObject answer
            = answerOf(client, uploadCommand,
                       requestLine(uploadCommand, QStringLiteral("f"),
                                   uploadArguments(source.path(), QStringLiteral("/dest"),
                                                   QStringLiteral(".*"),
                                                   f.folders().account()->displayName())));
        QCOMPARE(answer.value(QStringLiteral("id")).toString(), QStringLiteral("f"));
        // Only the presence of an error text is checked, not its wording. An answer that never
        // came would give an empty string here and fail as well.
        QVERIFY(!answer.value(QStringLiteral("arguments"))
                     .toObject()
                     .value(QStringLiteral("error"))
                     .toString()
                     .isEmpty());
        QVERIFY(!f.remote().exists(QStringLiteral("dest/a.txt")));
    }

    // The peer may go; the upload it asked for still runs to its end.
    void testUploadGoesOnWhenThePeerGoes()
    {
        SocketApiFixture f;
        ManagedAccounts managed({f.folders().accountStatePtr()});
        QVERIFY(f.folders().connectAccount());
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("a.txt")), "a"));
        // Held by pointer so that the connection can be closed in the middle of the test.
        auto client = std::make_unique<LineClient>(SocketApi::serverPath());
        ModalButtonPress press(QDialogButtonBox::Yes);
        // Uses send rather than request, since nobody will be there to read an answer.
        client->send(requestLine(uploadCommand, QStringLiteral("gone"),
                                 uploadArguments(source.path(), QStringLiteral("/dest"),
                                                 QStringLiteral(".*"),
                                                 f.folders().account()->displayName())));
        // The client may go only after the question has been answered. That shows the request was
        // received and accepted; closing earlier could lose it and would test something else.
        QTRY_COMPARE(press.answered, 1);
        client.reset();
        // With the peer gone there is no answer to wait for, so the server's tree is polled, for
        // up to 30 seconds, until the file appears.
        QTRY_VERIFY_WITH_TIMEOUT(f.remote().exists(QStringLiteral("dest/a.txt")), 30000);
    }
};

QTEST_MAIN(TestSocketApiV2)
#include "testsocketapiv2.moc"
