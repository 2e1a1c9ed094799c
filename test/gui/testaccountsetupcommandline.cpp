// Account set-up from the command line, end to end: the real program Tavrel started with the
// account options against the test server (in this process, so that each case can shape the
// server's answers), its exit code, its last log line, and what it left in the configuration,
// the credential store and on the server.
#include "config/configfile.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "creds/abstractcredentials.h"
#include "desktopaccountfixture.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// What one start of the program gave. The default exit code -1000 stays when the program did not
// start or had to be killed, and -999 stands for a crash, so neither can be taken for the 0 or 1
// that the cases compare with. The log stays empty in the -1000 cases.
struct Run
{
    int exitCode = -1000;
    QString log;
};

// A QSettings made anew for each call takes the value from the file as the finished program left
// it. A missing key gives a null QVariant, which the refused set-ups test for with isNull().
QVariant stored(const QString &key)
{
    return QSettings(ZAV::ConfigFile().configFile(), QSettings::IniFormat).value(key);
}

} // namespace

// Each case makes its own server, starts the program through runSetup() and then reads the traces
// it left. The child is a separate process, so the checks hold only if it resolves the same
// configuration file as ConfigFile().configFile() does here. The temporary folder and the run
// counter live as long as the test object, across all the cases.
class TestAccountSetupCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Runs the program with the account options (and the extra ones), the test's event loop
    // turning meanwhile so that the test server answers.
    Run runSetup(const DesktopAccountServer &server, const QString &appPassword,
                 const QStringList &extra = {})
    {
        // Each start gets a log file of its own, tavrel-1.log, tavrel-2.log and so on, so that the
        // second start in testAccountWithoutFolder() is not judged by lines the first one wrote.
        const QString logFile = _dir.filePath(QStringLiteral("tavrel-%1.log").arg(++_runs));
        QStringList arguments{QStringLiteral("--logfile"),
                              logFile,
                              QStringLiteral("--logflush"),
                              QStringLiteral("--serverurl"),
                              server.url().toString(),
                              QStringLiteral("--userid"),
                              server.login(),
                              QStringLiteral("--apppassword"),
                              appPassword};
        // The extra options come last, after the defaults: the user-info cases use this to give
        // --serverurl a second time, with their own address behind the plain one.
        arguments += extra;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The program is looked for beside the test executable. If it is not there,
        // waitForStarted() fails and the Run goes back with its default exit code.
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrel"),
                      arguments);
        Run run;
        if (!process.waitForStarted(10000))
            return run;
        // Waiting with waitForFinished() here would block the thread the server answers on, and
        // the program would hang on its first request until the deadline. The 20 ms turns of the
        // loop also bring in the process's own state changes.
        QDeadlineTimer deadline(60000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning) {
            // Past the 60 s the program is ended by force, and waitForFinished() lets it go before
            // the QProcess is destroyed. The exit code stays at -1000, so the case fails on its
            // first comparison.
            process.kill();
            process.waitForFinished();
            return run;
        }
        // After a crash exitCode() has no meaning, hence the number of its own. The log is read
        // after the end, when nothing more is written to it.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -999;
        run.log = QString::fromUtf8(TestUtils::readFile(logFile));
        return run;
    }

    int _runs = 0;

private slots:
    // Runs before each case and each data row, so that the account a case sets up is the first one
    // and lies under Accounts/0. Just the configuration is emptied: the credential store and the
    // folders in _dir are left as they are.
    void init()
    {
        QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
        settings.clear();
        // Puts the emptied configuration on disk before the child process, which sees nothing of
        // this one's memory, reads it.
        settings.sync();
    }

    void testAccountWithoutFolder()
    {
        DesktopAccountServer server;
        const Run run = runSetup(server, server.appPassword());
        QCOMPARE(run.exitCode, 0);
        const QString name
            = QStringLiteral("admin@%1:%2").arg(server.url().host()).arg(server.url().port());
        QVERIFY2(run.log.contains(
                     QStringLiteral("Account %1 setup from command line success.").arg(name)),
                 qPrintable(run.log));
        QVERIFY(run.log.contains(QLatin1String("Set up a new account without a folder.")));
        // The app password reaches neither the log nor the configuration file.
        QVERIFY(!run.log.contains(server.appPassword()));
        QVERIFY(!TestUtils::readFile(ZAV::ConfigFile().configFile())
                     .contains(server.appPassword().toUtf8()));

        QCOMPARE(stored(QStringLiteral("Accounts/0/url")).toString(), server.url().toString());
        QCOMPARE(stored(QStringLiteral("Accounts/0/authType")).toString(),
                 QStringLiteral("webflow"));
        QCOMPARE(stored(QStringLiteral("Accounts/0/webflow_user")).toString(), server.login());
        QCOMPARE(stored(QStringLiteral("Accounts/0/dav_user")).toString(), server.login());
        // The entry's key is made of the address, the login and the account's id, here 0 as in the
        // settings group. All three must match what the program used, or the read finds another
        // entry or none.
        QCOMPARE(CredentialStoreEntry::read(
                     ZAV::AbstractCredentials::keychainKey(server.url().toString(), server.login(),
                                                           QStringLiteral("0")))
                     .data,
                 server.appPassword().toUtf8());
        // The server still accepts the app password after the set-up, so the program has not
        // revoked it.
        QVERIFY(server.handler().isAppPassword(server.appPassword()));

        // The same account a second time is refused.
        const Run again = runSetup(server, server.appPassword());
        // The refusal rests on the configuration the first start left. Both starts have to stay in
        // one case, as init() would empty it between two.
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.log.contains(QLatin1String("Account admin already exists!")),
                 qPrintable(again.log));
    }

    void testWrongAppPassword()
    {
        DesktopAccountServer server;
        const Run run = runSetup(server, QStringLiteral("not-it"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.log.contains(QLatin1String("Could not fetch username.")), qPrintable(run.log));
        // A null value means that the key is missing altogether: the refused login leaves no
        // half-made account, though the failure itself is written to the same configuration.
        QVERIFY(stored(QStringLiteral("Accounts/0/url")).isNull());
        // The next start's account wizard says what went wrong, and when.
        const ZAV::ConfigFile config;
        // Compared by its beginning, with the address and the login filled in, so that further
        // text may follow.
        QVERIFY2(config.commandLineSetupFailure().startsWith(
                     QStringLiteral("Could not fetch username. The server %1 refused the login "
                                    "of %2")
                         .arg(server.url().toString(), server.login())),
                 qPrintable(config.commandLineSetupFailure()));
        // The difference may have either sign. 120 s leave room for the longest run that
        // runSetup() allows, 10 s to start and 60 s to finish.
        QVERIFY(qAbs(config.commandLineSetupFailureTime().secsTo(QDateTime::currentDateTime()))
                < 120);
    }

    // Neither the app password nor a password written into the address is kept with the
    // failure.
    void testFailureKeepsNoSecret()
    {
        DesktopAccountServer server;
        QUrl address = server.url();
        address.setUserInfo(QStringLiteral("anna:written-in-the-address"));
        const Run run = runSetup(server, QStringLiteral("a-wrong-app-password"),
                                 {QStringLiteral("--serverurl"), address.toString()});
        QCOMPARE(run.exitCode, 1);
        const QString failure = ZAV::ConfigFile().commandLineSetupFailure();
        // Shows first that a failure was stored at all; without one, the searches below would find
        // no secret for the wrong reason.
        QVERIFY(failure.contains(QLatin1String("refused the login")));
        // The file is searched as raw bytes, so a secret under any key would be found. Both
        // secrets are made of letters and hyphens, which the INI format writes unchanged.
        const QByteArray configuration = TestUtils::readFile(ZAV::ConfigFile().configFile());
        QVERIFY(!configuration.contains("a-wrong-app-password"));
        QVERIFY(!configuration.contains("written-in-the-address"));
    }

    // A user name and password written into the address are no part of the account: the
    // stored address has none, and the login is the app password's.
    void testUserInfoInTheAddressIsNotStored()
    {
        DesktopAccountServer server;
        QUrl address = server.url();
        address.setUserInfo(QStringLiteral("admin:written-in-the-address"));
        const Run run = runSetup(server, server.appPassword(),
                                 {QStringLiteral("--serverurl"), address.toString()});
        QCOMPARE(run.exitCode, 0);
        // Compared as QUrl, whose equality covers the user info: a stored address that still had
        // admin and the password in it would differ from the server's.
        QCOMPARE(stored(QStringLiteral("Accounts/0/url")).toUrl(), server.url());
        QVERIFY(!TestUtils::readFile(ZAV::ConfigFile().configFile())
                     .contains("written-in-the-address"));
        // Goes line by line so that a failure prints the one line that holds the password and not
        // the whole log.
        for (const QString &line : run.log.split(QLatin1Char('\n')))
            QVERIFY2(!line.contains(QStringLiteral("written-in-the-address")), qPrintable(line));
    }

    // A set-up that works leaves no failure of an earlier one behind.
    void testSuccessForgetsEarlierFailure()
    {
        DesktopAccountServer server;
        ZAV::ConfigFile config;
        // Planted before the start, so that the empty failure seen afterwards is the work of the
        // successful set-up and not just the state init() left.
        config.setCommandLineSetupFailure(QStringLiteral("Could not fetch username."),
                                          QDateTime::currentDateTime());
        const Run run = runSetup(server, server.appPassword());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(config.commandLineSetupFailure().isEmpty());
        // Even the key's name must be gone from the file: storing an empty text in its place would
        // not pass.
        QVERIFY(!TestUtils::readFile(ZAV::ConfigFile().configFile())
                     .contains("CommandLineSetupFailure"));
    }

    void testNonEmptyLocalFolderIsRefused()
    {
        DesktopAccountServer server;
        const QString folder = _dir.filePath(QStringLiteral("full"));
        // The folder's sole entry is a dot file, which a listing without hidden files would miss,
        // taking the folder for an empty one.
        QVERIFY(TestUtils::writeFile(folder + QStringLiteral("/.hidden"), "x"));
        const Run run
            = runSetup(server, server.appPassword(), {QStringLiteral("--localdirpath"), folder});
        QCOMPARE(run.exitCode, 1);
        // This message shows the path with native separators, backslashes on Windows, while the
        // success message in testAccountWithFolder() has the path as it was given.
        QVERIFY2(run.log.contains(QStringLiteral("Local folder %1 already exists and is non-empty!")
                                      .arg(QDir::toNativeSeparators(folder))),
                 qPrintable(run.log));
        // No request for the user record reached the server, so the local folder is examined
        // before the account is checked.
        QVERIFY(
            server.handler().requests("GET", QStringLiteral("/ocs/v1.php/cloud/user")).isEmpty());
    }

    void testAccountWithFolder()
    {
        // The folder manager takes the folder: it is stored for the account with the whole
        // server folder chosen for syncing, and the program ends with 0.
        DesktopAccountServer server;
        server.handler().tree().mkdir(QStringLiteral("Photos"));
        // Neither new nor below exists yet, so the program has to make both levels of the path.
        const QString folder = _dir.filePath(QStringLiteral("new/below"));
        const Run run = runSetup(server, server.appPassword(),
                                 {QStringLiteral("--localdirpath"), folder,
                                  QStringLiteral("--remotedirpath"), QStringLiteral("/Photos")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.log.contains(
                     QStringLiteral("Folder %1 setup from command line success.").arg(folder)),
                 qPrintable(run.log));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(stored(QStringLiteral("Accounts/0/url")).toString(), server.url().toString());
        QCOMPARE(stored(QStringLiteral("Accounts/0/Folders/0/targetPath")).toString(),
                 QStringLiteral("/Photos"));
        // cleanPath() on both sides takes away differences of writing such as a trailing slash:
        // new/below/ and new/below count as the same folder.
        QCOMPARE(
            QDir::cleanPath(stored(QStringLiteral("Accounts/0/Folders/0/localPath")).toString()),
            QDir::cleanPath(folder));
        QVERIFY(server.handler().isAppPassword(server.appPassword()));
    }

    // "--isvfsenabled" picks the folder's virtual-files mode: 1 the best one there is (the
    // Cloud Files one here), 2 the placeholder files with the suffix. Either way the root is
    // online only, in the journal, where both backends find it.
    void testFolderWithVirtualFiles_data()
    {
        // value is the option's argument, group the settings group below the account in which the
        // folder's record then lies, and mode the text stored as virtualFilesMode.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("mode");
        QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("Folders")
                           << QStringLiteral("off");
        QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("FoldersWithPlaceholders")
                           << QStringLiteral("wincfapi");
        QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("FoldersWithPlaceholders")
                           << QStringLiteral("suffix");
    }

    void testFolderWithVirtualFiles()
    {
        QFETCH(QString, value);
        QFETCH(QString, group);
        QFETCH(QString, mode);
        DesktopAccountServer server;
        // One folder for each row, vfs-0 to vfs-2: the temporary folder outlives the rows, and a
        // shared one would be refused as non-empty once a row had left its journal there.
        const QString folder = _dir.filePath(QStringLiteral("vfs-") + value);
        const Run run = runSetup(
            server, server.appPassword(),
            {QStringLiteral("--localdirpath"), folder, QStringLiteral("--isvfsenabled"), value});
        QCOMPARE(run.exitCode, 0);
        const QString record = QStringLiteral("Accounts/0/%1/0/").arg(group);
        QCOMPARE(stored(record + QStringLiteral("virtualFilesMode")).toString(), mode);

        // filePath() joins a relative stored path to the folder and leaves an absolute one as it
        // is.
        const QString journalPath
            = QDir(folder).filePath(stored(record + QStringLiteral("journalPath")).toString());
        // Checked before the journal is opened, so that a wrong path fails here and is printed.
        QVERIFY2(QFileInfo::exists(journalPath), qPrintable(journalPath));
        ZAV::SyncJournalDb journal(journalPath);
        const auto rootPin = journal.internalPinStates().rawForPath(QByteArray());
        // The empty path stands for the root. The result must be there before it is dereferenced:
        // Inherited without virtual files, OnlineOnly for both of the other modes.
        QVERIFY(rootPin);
        QCOMPARE(*rootPin,
                 mode == QLatin1String("off") ? ZAV::PinState::Inherited
                                              : ZAV::PinState::OnlineOnly);
    }

    void testWebDavRootFoundBelowAnotherPath()
    {
        DesktopAccountServer server;
        FakeServer::FaultInjection moved;
        moved.verb = "PROPFIND";
        moved.path = FakeServer::FaultInjection::exactPath(server.handler().davPath());
        // Just the first PROPFIND of the exact path is redirected, to the same path below /other.
        // The program must take what stands before the WebDAV path as the new base, so the stored
        // address ends in /other.
        moved.times = 1;
        moved.response = FakeServer::FakeResponse::redirect(
            301, "/other" + server.handler().davPath().toUtf8());
        server.handler().inject(moved);
        // The moved root answers 404 to the PROPFIND, which still proves the login.
        const Run run = runSetup(server, server.appPassword());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.log.contains(
                QStringLiteral("Setting account url to \"%1/other\"").arg(server.url().toString())),
            qPrintable(run.log));
        QCOMPARE(stored(QStringLiteral("Accounts/0/url")).toString(),
                 server.url().toString() + QStringLiteral("/other"));
        // One request met the redirect and one went to the new place; a third would mean that the
        // check was repeated.
        QCOMPARE(server.handler().requests("PROPFIND").size(), 2);
    }

    void testBadRedirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("not the WebDAV root") << QByteArray("/login");
        // The same server under another name: the login would follow it there.
        QTest::newRow("another host")
            << QByteArray("http://localhost:%1/other/remote.php/dav/files/admin/");
    }

    void testBadRedirects()
    {
        QFETCH(QByteArray, location);
        DesktopAccountServer server;
        // The port is known only now that the server runs, so the row carries %1 in its place. The
        // row with /login has no %1 and stays as it is.
        location.replace("%1", QByteArray::number(server.url().port()));
        server.handler().injectRedirect("PROPFIND", server.handler().davPath(), 302, location);
        const Run run = runSetup(server, server.appPassword());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.log.contains(QLatin1String("The authenticated request to the server was "
                                                "redirected to")),
                 qPrintable(run.log));
        QVERIFY(run.log.contains(QLatin1String("The URL is bad, the server is misconfigured.")));
        QVERIFY(stored(QStringLiteral("Accounts/0/url")).isNull());
    }
};

// Also makes the application object, which applicationDirPath() and the event loop in runSetup()
// need.
QTEST_MAIN(TestAccountSetupCommandLine)
#include "testaccountsetupcommandline.moc"
