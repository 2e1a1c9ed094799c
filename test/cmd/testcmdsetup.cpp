// The console program's set-up before a run: the server URL as typed, the login from the URL,
// the options and a netrc file, the proxy value, and the unsynced-folders list with its
// effect on the journal.

#include "consoleaccount.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "unsyncedfolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;

class TestCmdSetup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    int _fileCounter = 0;

    QString writeFile(const QByteArray &content,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        const QString path = _dir.filePath(QStringLiteral("file%1").arg(++_fileCounter));
        if (!TestUtils::writeFile(path, content) || !QFile::setPermissions(path, permissions))
            return {};
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void testServerUrl_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "https://cloud.example.org"
                               << "https://cloud.example.org";
        QTest::newRow("trailing slash") << "https://cloud.example.org/"
                                        << "https://cloud.example.org";
        QTest::newRow("trailing backslash") << "https://cloud.example.org\\"
                                            << "https://cloud.example.org";
        QTest::newRow("only one slash goes") << "https://cloud.example.org/sub//"
                                             << "https://cloud.example.org/sub/";
        QTest::newRow("no scheme") << "cloud.example.org"
                                   << "http://cloud.example.org";
        QTest::newRow("user information stays") << "https://anna:pw@cloud.example.org/"
                                                << "https://anna:pw@cloud.example.org";
    }

    void testServerUrl()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(consoleServerUrl(given).toString(), expected);
    }

    void testWebDavPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");

        QTest::newRow("base URL") << "https://h" << false;
        QTest::newRow("installed below a folder") << "https://h/cloud" << false;
        QTest::newRow("dav") << "https://h/remote.php/dav/files/anna" << true;
        QTest::newRow("webdav") << "https://h/remote.php/webdav" << true;
        QTest::newRow("any case") << "https://h/remote.php/WebDAV" << true;
        QTest::newRow("DAV") << "https://h/DAV" << true;
        QTest::newRow("a folder that begins like it") << "https://h/davinci" << true;
        QTest::newRow("encoded") << "https://h/%64av" << true;
        QTest::newRow("in the host only") << "https://dav.example.org" << false;
        QTest::newRow("not after a slash") << "https://h/mydav" << false;
    }

    void testWebDavPath()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        QCOMPARE(namesWebDavPath(consoleServerUrl(url)), refused);
    }

    void testScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("scheme");

        QTest::newRow("tessel") << "tessel://h"
                                << "http";
        QTest::newRow("tessels") << "tessels://h"
                                 << "https";
        QTest::newRow("http") << "http://h"
                              << "http";
        QTest::newRow("https") << "https://h"
                               << "https";
    }

    void testScheme()
    {
        QFETCH(QString, url);
        QFETCH(QString, scheme);
        const QUrl rewritten = withConsoleScheme(consoleServerUrl(url));
        QCOMPARE(rewritten.scheme(), scheme);
        QCOMPARE(rewritten.host(), QStringLiteral("h"));
    }

    void testProxy_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        QTest::newRow("scheme, host, port")
            << "http://proxy.example.org:3128" << true << "proxy.example.org" << 3128;
        QTest::newRow("scheme is not looked at") << "socks://p:8080" << true << "p" << 8080;
        QTest::newRow("port not a number") << "http://p:x" << true << "p" << 0;
        QTest::newRow("host without slashes") << "http:p:3128" << true << "p" << 3128;
        QTest::newRow("host and port only") << "p:3128" << false << "" << 0;
        QTest::newRow("IPv6 in brackets") << "http://[::1]:3128" << false << "" << 0;
        QTest::newRow("nothing") << "" << false << "" << 0;
    }

    void testProxy()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);

        const std::optional<QNetworkProxy> proxy = parseConsoleProxy(value);
        QCOMPARE(proxy.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(proxy->type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy->hostName(), host);
        QCOMPARE(int(proxy->port()), port);
        QVERIFY(proxy->user().isEmpty() && proxy->password().isEmpty());
    }

    // Later sources win: the URL, the options, then a netrc file that parses. Nothing is
    // asked here (non-interactive); the prompts are the program's end-to-end tests.
    void testLogin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("netrc"); // empty: no -n
        QTest::addColumn<bool>("netrcPrivate");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("expectedPassword");

        const QByteArray forHost = "machine cloud.example.org login nina password npw";
        QTest::newRow("from the URL, decoded") << "https://an%20na:p%40ss@cloud.example.org"
                                               << ""
                                               << "" << QByteArray() << true << "an na"
                                               << "p@ss";
        QTest::newRow("options over the URL") << "https://anna:pw@cloud.example.org"
                                              << "otto"
                                              << "opw" << QByteArray() << true << "otto"
                                              << "opw";
        QTest::newRow("an empty option keeps the URL's") << "https://anna:pw@cloud.example.org"
                                                         << "otto"
                                                         << "" << QByteArray() << true << "otto"
                                                         << "pw";
        QTest::newRow("netrc over everything") << "https://anna:pw@cloud.example.org"
                                               << "otto"
                                               << "opw" << forHost << true << "nina"
                                               << "npw";
        QTest::newRow("netrc without an entry for the host empties both")
            << "https://cloud.example.org"
            << "otto"
            << "opw" << QByteArray("machine other.example.org login x password y") << true << ""
            << "";
        QTest::newRow("netrc default entry")
            << "https://cloud.example.org"
            << "otto"
            << "opw" << QByteArray("default login dora password dpw") << true << "dora"
            << "dpw";
        QTest::newRow("netrc that does not parse changes nothing")
            << "https://cloud.example.org"
            << "otto"
            << "opw" << QByteArray("machine") << true << "otto"
            << "opw";
        QTest::newRow("netrc others may read is not used") << "https://cloud.example.org"
                                                           << "otto"
                                                           << "opw" << forHost << false << "otto"
                                                           << "opw";
    }

    void testLogin()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, netrc);
        QFETCH(bool, netrcPrivate);
        QFETCH(QString, expectedUser);
        QFETCH(QString, expectedPassword);

        ConsoleOptions options;
        options.user = user;
        options.password = password;
        options.interactive = false;
        QString netrcFile;
        if (!netrc.isEmpty()) {
            options.useNetrc = true;
            netrcFile = writeFile(netrc,
                                  netrcPrivate ? QFile::ReadOwner | QFile::WriteOwner
                                               : QFile::ReadOwner | QFile::WriteOwner
                                          | QFile::ReadGroup | QFile::ReadOther);
            QVERIFY(!netrcFile.isEmpty());
        }
        if (!netrcPrivate)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));

        const ConsoleLogin login = resolveConsoleLogin(consoleServerUrl(url), options, netrcFile);
        QCOMPARE(login.user, expectedUser);
        QCOMPARE(login.password, expectedPassword);
    }

    void testUnsyncedFolders_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("mixed") << QByteArray("a\n#b\n  c\nd/\n\n")
                               << QStringList{"a/", "  c/", "d/"};
        QTest::newRow("blank lines only") << QByteArray(" \n\t\n") << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("last line without a line feed")
            << QByteArray("x\ny") << QStringList{"x/", "y/"};
        QTest::newRow("carriage returns stay")
            << QByteArray("x\r\ny\r\n") << QStringList{"x\r/", "y\r/"};
        QTest::newRow("nested and UTF-8")
            << QByteArray("a/b\nÄrger\n") << QStringList{"a/b/", QString::fromUtf8("Ärger/")};
        QTest::newRow("a comment only after blanks is an entry")
            << QByteArray(" #x") << QStringList{" #x/"};
    }

    void testUnsyncedFolders()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QCOMPARE(parseUnsyncedFolders(content), expected);

        bool ok = false;
        QCOMPARE(readUnsyncedFoldersFile(writeFile(content), &ok), expected);
        QVERIFY(ok);
    }

    void testUnsyncedFoldersFileMissing()
    {
        bool ok = true;
        QVERIFY(readUnsyncedFoldersFile(_dir.filePath(QStringLiteral("missing")), &ok).isEmpty());
        QVERIFY(!ok);
    }

    // The folders that join or leave the list are listed on the server again at the next
    // run; the folders that stay on it are not.
    void testSelectiveSyncList()
    {
        const QString folder = _dir.filePath(QStringLiteral("journal/"));
        QVERIFY(QDir().mkpath(folder));
        const QString journalPath = folder + QStringLiteral(".sync_test.db");
        auto earlier = std::make_unique<SyncJournalDb>(journalPath);
        for (const char *path : {"a", "b", "c", "d"}) {
            SyncJournalFileRecord record;
            record._path = path;
            record._type = ItemTypeDirectory;
            record._etag = "etag";
            record._fileId = QByteArray(path) + "-id";
            record._modtime = 1;
            QVERIFY(earlier->setFileRecord(record));
        }
        QVERIFY(earlier->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                              {QStringLiteral("a/"), QStringLiteral("b/")}));
        // The program applies the list to a journal that it has just created for the run.
        earlier.reset();
        SyncJournalDb journal(journalPath);

        applySelectiveSyncList(journal, {QStringLiteral("c/"), QStringLiteral("b/")});

        bool ok = false;
        QCOMPARE(journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok),
                 QStringList({QStringLiteral("c/"), QStringLiteral("b/")}));
        QVERIFY(ok);
        const auto etagOf = [&journal](const char *path) {
            SyncJournalFileRecord record;
            return journal.getFileRecord(QByteArray(path), &record) ? record._etag : "?";
        };
        QCOMPARE(etagOf("a"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("b"), QByteArray("etag"));
        QCOMPARE(etagOf("c"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("d"), QByteArray("etag"));
    }
};

QTEST_GUILESS_MAIN(TestCmdSetup)
#include "testcmdsetup.moc"
