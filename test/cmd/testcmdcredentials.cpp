// The console program's credentials: the user and password prompts read through a pipe and a
// terminal (never shown, never logged, the terminal given back), the console credentials
// asking again, and the certificate decisions with and without --trust, also against the test
// server over HTTPS.

#include "config/configfile.h"
#include "config/theme.h"
#include "consoleprompt.h"
#include "httpcredentialstext.h"
#include "loopbackaccount.h"
#include "simplesslerrorhandler.h"
#include "testcertificate.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace ZAV;

namespace {

// The test program runs itself as the prompting child; these say what to do and where to
// put what it read.
constexpr char childModeVariable[] = "TAVREL_PROMPT_CHILD";
// Names the file for the JSON answers. They don't go to standard output, because the tests compare
// that byte for byte with the prompts.
constexpr char childOutputVariable[] = "TAVREL_PROMPT_OUT";

// The non-ASCII letter makes 15 characters into 16 UTF-8 bytes, so a wrong conversion on the way
// through pipe, terminal, JSON or store changes the text and fails a comparison.
const QString secret = QStringLiteral("s3cret-Pässwort");

// Reads one entry of the credential store, turning the asynchronous job into a blocking call by
// waiting for its finished signal. A time-out, a missing entry and any other error all give
// nullopt, so a caller can simply poll until the entry appears.
std::optional<QByteArray> readStore(const QString &key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(Theme::instance()->appName());
    // The unique_ptr owns the job; with auto-delete left on, the job would also delete itself
    // after finishing.
    job->setAutoDelete(false);
    // Without the fallback, a secret that ended up in plain settings instead of the system's store
    // is not found here.
    job->setInsecureFallback(false);
    job->setKey(key);
    // Connected before start(), so that the signal can't come before anybody listens.
    QSignalSpy done(job.get(), &QKeychain::Job::finished);
    job->start();
    if (!done.wait(10000) || job->error() != QKeychain::NoError)
        return std::nullopt;
    return job->binaryData();
}

// What the child does: prompt as the console program does and write down the answers.
int runPromptChild(int argc, char *argv[])
{
    // Jobs, signals and timed waits in the "ask" branch need an application object and its event
    // loop.
    QCoreApplication app(argc, argv);
    // Chooses one of three scripts. The exit statuses tell the failures apart: 2 for an unknown
    // mode, 3 when the answer file can't be opened, 4 when the settings folder is refused; the
    // tests expect 0.
    const QByteArray mode = qgetenv(childModeVariable);
    QJsonObject result;
    if (mode == "user-and-password") {
        // The name has to be read first: it is the first line of the input and also becomes part
        // of the password prompt.
        const QString user = promptUserName();
        result[QStringLiteral("user")] = user;
        result[QStringLiteral("password")] = promptPassword(user);
    } else if (mode == "password") {
        result[QStringLiteral("password")] = promptPassword(QStringLiteral("anna"));
    } else if (mode == "ask") {
        // As in the program, the settings (and with them the application's name, under which
        // secrets are stored) are set up before any secret is written.
        QTemporaryDir config;
        if (!ConfigFile::setConfDir(config.path()))
            return 4;
        const ConfigFile settings;
        auto account = Account::create();
        // The .invalid domain is reserved and has no servers, so nothing here can depend on a
        // network. URL, user and account id together form the store key that is computed again
        // below.
        account->setUrl(QUrl(QStringLiteral("https://cloud.invalid/sub")));
        account->setId(QStringLiteral("7"));
        // Starts with a password other than the one the test types, so that the answer shows
        // whether asking really replaced it.
        auto *credentials = new HttpCredentialsText(QStringLiteral("anna"), QStringLiteral("old"));
        account->setCredentials(credentials);
        // Listens before askFromUser() is called. The count is taken right after that call with no
        // event loop in between, so the signal has to be emitted within the call to be counted.
        QSignalSpy asked(credentials, &AbstractCredentials::asked);
        credentials->askFromUser();
        result[QStringLiteral("asked")] = int(asked.count());
        result[QStringLiteral("ready")] = credentials->ready();
        result[QStringLiteral("user")] = credentials->user();
        result[QStringLiteral("password")] = credentials->password();
        // The store is written in the background; wait for the entry before leaving.
        const QString key = AbstractCredentials::keychainKey(account->url().toString(),
                                                             credentials->user(), account->id());
        // An empty optional differs from any password, so the loop below reads the store at least
        // once.
        std::optional<QByteArray> stored;
        const QDeadlineTimer deadline(TestUtils::roundTripWaitMs());
        while (stored != credentials->password().toUtf8() && !deadline.hasExpired()) {
            // Runs the event loop while it waits, which lets the background write make progress
            // between two reads.
            QTest::qWait(50);
            stored = readStore(key);
        }
        result[QStringLiteral("stored")] = QString::fromUtf8(stored.value_or("<none>"));
    } else {
        return 2;
    }
    // The answers are written only after all prompts have returned, so a child that ends early
    // leaves no file behind.
    QFile out(QString::fromLocal8Bit(qgetenv(childOutputVariable)));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(QJsonDocument(result).toJson());
    return 0;
}

// Turns the index lists of the data rows into certificates, keeping order and repetitions: {0, 0,
// 1} gives three entries, the first two equal. An index must exist in the list, as at() doesn't
// check it in a usable way.
QList<QSslCertificate> pick(const QList<QSslCertificate> &certificates, const QList<int> &indexes)
{
    QList<QSslCertificate> picked;
    for (int index : indexes)
        picked.append(certificates.at(index));
    return picked;
}

// The termios of a terminal, as the parent sees it while the child uses it.
bool echoIsOn(int fd)
{
    struct termios settings = {};
    // The settings belong to the terminal and not to a descriptor, so the parent's own descriptor
    // shows what the child has changed. A failed query also reads as false.
    return ::tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ECHO);
}

} // namespace

// The prompts need a process with its own standard input, so the tests start this same program
// again through startChild(), feed it, and compare its output, its exit status and the JSON it
// leaves behind. The certificate tests run inside the test process and share the two certificates
// made in initTestCase().
class TestCmdCredentials : public QObject
{
    Q_OBJECT

private:
    // Holds the certificate folders and the child's answer file, and removes them with the test
    // object.
    QTemporaryDir _dir;
    // Two self-signed certificates, made once; the first one is the test server's.
    std::vector<FakeServer::TestCertificate> _certificates;
    // In the same order as _certificates; the numbers 0 and 1 in the data rows are positions in
    // this list.
    QList<QSslCertificate> _certificateList;

    // A prompting child with every debug message of the process switched on, so that a
    // password that reaches a log would show on its standard error.
    void startChild(QProcess &child, const QByteArray &mode)
    {
        // Adds to the inherited environment instead of replacing it, so the child still finds its
        // libraries and the session's credential store.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mere presence of this variable makes main() take the child's path; without it the
        // child would run the whole test suite again.
        environment.insert(QString::fromLatin1(childModeVariable), QString::fromLatin1(mode));
        environment.insert(QString::fromLatin1(childOutputVariable), outputPath());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        environment.insert(QStringLiteral("QT_LOGGING_TO_CONSOLE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Removes the answers of an earlier child, which would otherwise be taken for those of one
        // that failed to write its own.
        QFile::remove(outputPath());
        // Starts at once, so a test that redirects standard input has to do so before calling
        // startChild().
        child.start(QCoreApplication::applicationFilePath(), {});
    }

    QString outputPath() const { return _dir.filePath(QStringLiteral("answers.json")); }

    QJsonObject answers() const
    {
        QFile file(outputPath());
        // A missing file gives an empty object, whose values read as empty text, 0 or false. That
        // equals the expected answers of the "end of input" row, so the exit code has to be
        // checked as well.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        for (const char *name : {"one", "two"}) {
            const QString folder = _dir.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(folder));
            FakeServer::TestCertificate certificate;
            QVERIFY2(certificate.generate(folder), qPrintable(certificate.errorString()));
            _certificates.push_back(certificate);
            _certificateList.append(certificate.certificate());
        }
        // With two equal certificates, approving one would approve the other, and the row with one
        // unapproved certificate would test nothing.
        QVERIFY(_certificateList.at(0) != _certificateList.at(1));
    }

    void testPromptsThroughAPipe_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        QTest::newRow("two lines")
            << QByteArray("anna\n" + secret.toUtf8() + "\n") << QStringLiteral("anna") << secret;
        QTest::newRow("the second line without its line feed")
            << QByteArray("anna\n" + secret.toUtf8()) << QStringLiteral("anna") << secret;
        QTest::newRow("what follows stays unread")
            << QByteArray("anna\n" + secret.toUtf8() + "\nmore\ninput\n") << QStringLiteral("anna")
            << secret;
        QTest::newRow("blanks belong to the input")
            << QByteArray(" anna \n pw \n") << QStringLiteral(" anna ") << QStringLiteral(" pw ");
        // Only the line feed ends a line; the carriage return before it remains part of the name
        // and of the password.
        QTest::newRow("a carriage return stays")
            << QByteArray("anna\r\npw\r\n") << QStringLiteral("anna\r") << QStringLiteral("pw\r");
        // Both prompts still appear and both answers are empty, so the second prompt ends in
        // "username : ".
        QTest::newRow("end of input") << QByteArray() << QString() << QString();
    }

    // Standard input from a pipe: nothing to switch off, the lines are read one by one.
    void testPromptsThroughAPipe()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, user);
        QFETCH(QString, password);

        QProcess child;
        startChild(child, "user-and-password");
        QVERIFY(child.waitForStarted());
        child.write(input);
        // Gives the child its end of input. The rows without a final line feed need it, or the
        // child would go on waiting for the rest of the line.
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(2 * TestUtils::roundTripWaitMs()));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // The prompts follow each other directly, because the line feed of the input is not part
        // of the output. The name "anna" gives "Please enter username: Password for account with
        // username anna: ".
        QCOMPARE(child.readAllStandardOutput(),
                 QByteArray("Please enter username: Password for "
                            "account with username ")
                     + user.toLocal8Bit() + ": ");
        const QByteArray errors = child.readAllStandardError();
        // An empty text is contained in any text, so the search makes sense only with a password.
        if (!password.isEmpty())
            QVERIFY2(!errors.contains(password.toUtf8()), errors);
        const QJsonObject read = answers();
        QCOMPARE(read.value(QStringLiteral("user")).toString(), user);
        QCOMPARE(read.value(QStringLiteral("password")).toString(), password);
    }

    // A terminal on standard input: what is typed for the password is not echoed, and the
    // terminal's echo is back once the line is read.
    void testPasswordOnATerminal()
    {
        // The test holds both ends: what it writes to the master arrives as typing, and what it
        // reads there is what a screen would show. The slave end is the child's standard input.
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            QSKIP("no pseudo terminal here");
        // Closes both ends on each way out, including the early return of a failed check.
        const auto closeTerminal = qScopeGuard([&] {
            ::close(master);
            ::close(slave);
        });
        // Establishes the starting state; otherwise "echo is back" at the end would say nothing.
        QVERIFY(echoIsOn(slave));

        QProcess child;
        // The child opens the terminal by its path, while its standard output stays a pipe from
        // which the prompt can be read.
        child.setStandardInputFile(QString::fromLocal8Bit(::ttyname(slave)));
        startChild(child, "password");
        QVERIFY(child.waitForStarted());
        QByteArray output;
        // The prompt may arrive in pieces, so they are collected until the closing ": ", which
        // occurs nowhere earlier in it.
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).endsWith(": "), 10000);
        QCOMPARE(output, QByteArray("Password for account with username anna: "));
        // Looks as soon as the prompt is complete, so echo must be off before the prompt is
        // printed: somebody may start typing the moment it appears.
        QVERIFY(!echoIsOn(slave));

        const QByteArray typed = secret.toUtf8() + '\n';
        QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
        QVERIFY(child.waitForFinished(2 * TestUtils::roundTripWaitMs()));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(echoIsOn(slave));
        QCOMPARE(answers().value(QStringLiteral("password")).toString(), secret);
        // No newline follows the input either.
        QCOMPARE(child.readAllStandardOutput(), QByteArray());

        // The terminal shows nothing of what was typed.
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QByteArray shown;
        char buffer[256];
        // The parent still holds the slave end open, so a blocking read would wait forever once
        // the terminal is drained. Non-blocking, it returns -1 and ends the loop.
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, got);
        QVERIFY2(!shown.contains(secret.toUtf8()), shown);
    }

    void testTerminalBackWhenInterrupted_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("terminated") << int(SIGTERM);
        QTest::newRow("terminal gone") << int(SIGHUP);
    }

    void testTerminalBackWhenInterrupted()
    {
        QFETCH(int, signalNumber);

        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            QSKIP("no pseudo terminal here");
        const auto closeTerminal = qScopeGuard([&] {
            ::close(master);
            ::close(slave);
        });

        QProcess child;
        child.setStandardInputFile(QString::fromLocal8Bit(::ttyname(slave)));
        startChild(child, "password");
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).endsWith(": "), 10000);
        // Makes sure that the signal arrives during the prompt, while there is a changed terminal
        // to restore.
        QVERIFY(!echoIsOn(slave));

        QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
        QVERIFY(child.waitForFinished(2 * TestUtils::roundTripWaitMs()));
        // The signal still ends the program as it would have.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // QProcess reports death by a signal as CrashExit, so both must hold: the echo is restored
        // and the process still dies from the signal, not through an ordinary exit.
        QVERIFY(echoIsOn(slave));
    }

    // Asked again, the credentials take the new password for the same user, are ready, keep
    // the password in the credential store and say that they asked.
    void testAskFromUser()
    {
        QProcess child;
        startChild(child, "ask");
        QVERIFY(child.waitForStarted());
        child.write(secret.toUtf8() + '\n');
        child.closeWriteChannel();
        // Longer than for the other children, as this one may itself spend a full round-trip wait
        // polling the store.
        QVERIFY(child.waitForFinished(3 * TestUtils::roundTripWaitMs()));
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(child.readAllStandardOutput(),
                 QByteArray("Password for account with username anna: "));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(!errors.contains(secret.toUtf8()), errors);
        const QJsonObject read = answers();
        QCOMPARE(read.value(QStringLiteral("asked")).toInt(), 1);
        QVERIFY(read.value(QStringLiteral("ready")).toBool());
        QCOMPARE(read.value(QStringLiteral("user")).toString(), QStringLiteral("anna"));
        QCOMPARE(read.value(QStringLiteral("password")).toString(), secret);
        QCOMPARE(read.value(QStringLiteral("stored")).toString(), secret);
    }

    void testCredentials()
    {
        HttpCredentialsText credentials(QStringLiteral("anna"), QStringLiteral("pw"));
        QVERIFY(credentials.ready());
        QCOMPARE(credentials.user(), QStringLiteral("anna"));
        QCOMPARE(credentials.password(), QStringLiteral("pw"));

        // The account sees the trust through the base class.
        HttpCredentials &base = credentials;
        // Read through a base reference, so the setter of the derived class has to change what the
        // base class reports.
        QVERIFY(!base.sslIsTrusted());
        credentials.setSslTrusted(true);
        QVERIFY(base.sslIsTrusted());
    }

    void testSslDecisions_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QList<int>>("approved");
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("trusted") << true << QList<int>{} << QList<int>{0, 1} << true;
        QTest::newRow("trusted, one certificate in several errors")
            << true << QList<int>{} << QList<int>{0, 0, 1} << true;
        QTest::newRow("nothing approved") << false << QList<int>{} << QList<int>{0} << false;
        QTest::newRow("all approved") << false << QList<int>{0, 1} << QList<int>{1, 0} << true;
        // Certificate 0 is not approved, so the answer is no, yet the list handed back holds both
        // 0 and 1. The list alone therefore doesn't tell a caller that the errors were accepted.
        QTest::newRow("one not approved, the rest handed back all the same")
            << false << QList<int>{1} << QList<int>{0, 1} << false;
        // With nothing to object to, the answer is yes even without trust or approvals.
        QTest::newRow("no errors") << false << QList<int>{} << QList<int>{} << true;
    }

    void testSslDecisions()
    {
        QFETCH(bool, trust);
        QFETCH(QList<int>, approved);
        QFETCH(QList<int>, errors);
        QFETCH(bool, accepted);

        const QList<QSslCertificate> &certificates = _certificateList;

        auto account = Account::create();
        account->setTrustCertificates(trust);
        account->setApprovedCerts(pick(certificates, approved));
        QList<QSslError> sslErrors;
        for (int index : std::as_const(errors))
            sslErrors.append(QSslError(QSslError::SelfSignedCertificate, certificates.at(index)));

        SimpleSslErrorHandler handler;
        QList<QSslCertificate> handedBack;
        QCOMPARE(handler.handleErrors(sslErrors, QSslConfiguration(), &handedBack, account),
                 accepted);
        // Compares order and repetitions too: errors {0, 0, 1} must hand back three certificates,
        // not two.
        QCOMPARE(handedBack, pick(certificates, errors));
    }

    void testSslDecisionWithoutAccountOrList()
    {
        // The expected messages are debug output of this category. They have to be switched on,
        // because a message announced with ignoreMessage() that doesn't come fails the test.
        QLoggingCategory::setFilterRules(
            QStringLiteral("brennicdrive.cmd.sslerrorhandler.debug=true"));
        const QList<QSslError> errors{QSslError(QSslError::SelfSignedCertificate)};
        SimpleSslErrorHandler handler;
        QList<QSslCertificate> handedBack;

        QTest::ignoreMessage(QtDebugMsg, "account and certs parameters are required!");
        QVERIFY(!handler.handleErrors(errors, QSslConfiguration(), &handedBack, AccountPtr()));
        auto account = Account::create();
        // With trust switched on, only the missing list can be the reason for the refusal.
        account->setTrustCertificates(true);
        QTest::ignoreMessage(QtDebugMsg, "account and certs parameters are required!");
        QVERIFY(!handler.handleErrors(errors, QSslConfiguration(), nullptr, account));
        QVERIFY(handedBack.isEmpty());
        QLoggingCategory::setFilterRules(QString());
    }

    // Against the test server over HTTPS with a certificate nobody signed: refused unless the
    // user trusts it, and then accepted for this account's life only.
    void testSelfSignedServer_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("not trusted") << false;
        QTest::newRow("trusted") << true;
    }

    void testSelfSignedServer()
    {
        QFETCH(bool, trust);

        const FakeServer::TestCertificate &certificate = _certificates.front();
        LoopbackAccount loopback(certificate.serverConfiguration());
        const AccountPtr account = loopback.account();
        account->setSslErrorHandler(new SimpleSslErrorHandler);
        account->setTrustCertificates(trust);

        QUrl url = loopback.serverUrl();
        // Appends to the server's path instead of replacing it, so a server below a subfolder is
        // still addressed correctly.
        url.setPath(url.path() + QStringLiteral("/status.php"));
        QNetworkReply *reply = account->sendRawRequest("GET", url);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // The deletion waits for the event loop, so the reply can still be examined below, and it
        // is already arranged should a check return early.
        reply->deleteLater();

        if (trust) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            // Accepting the errors has also recorded the server's certificate, exactly once, as
            // approved for this account.
            QCOMPARE(account->approvedCerts(), QList<QSslCertificate>{certificate.certificate()});
        } else {
            // The refusal ends the connection during the handshake, before any HTTP answer, so
            // there is no status code to look at.
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QVERIFY(account->approvedCerts().isEmpty());
        }
    }
};

int main(int argc, char *argv[])
{
    // Decided before anything else: the child creates its own application object, and a process
    // may have only one.
    if (qEnvironmentVariableIsSet(childModeVariable))
        return runPromptChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestCmdCredentials test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "testcmdcredentials.moc"
