// The console program's netrc reader: tokens, entries, the default entry, files that cannot
// be used, and files whose passwords others could read.

#include "netrcparser.h"
#include "testutils.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ZAV;

namespace {

using Pair = NetrcParser::LoginPair;

// Read and write for the owner, which is mode 0600. The tests that need another mode either pass
// their own permissions to writeNetrc() or call chmod() afterwards.
constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

// Qt Test runs the private slots one after another; a slot with a twin ending in _data runs once
// per row of that twin. The tests share the temporary folder and the file counter but no parser:
// each builds its own, calls parse() and then asks loginForHost().
class TestNetrc : public QObject
{
    Q_OBJECT

private:
    // Removed together with the test object, so no test has to delete its files.
    QTemporaryDir _dir;
    // Gives each call of writeNetrc() a fresh name. With a reused name, a file left at mode 0400
    // by one row could not be opened for writing by the next, unless root runs the tests.
    int _fileCounter = 0;

    // A netrc file readable by its owner only, as it should be.
    QString writeNetrc(const QByteArray &content,
                       QFile::Permissions permissions = QFile::Permissions(ownerOnly))
    {
        const QString path = _dir.filePath(QStringLiteral("netrc%1").arg(++_fileCounter));
        // The permissions come after the content, because a mode without the owner's write bit
        // would keep the content out. A failure is reported as an empty path: QVERIFY returns
        // without a value and so cannot stand in a function that returns a string.
        if (!TestUtils::writeFile(path, content) || !QFile::setPermissions(path, permissions))
            return {};
        return path;
    }

private slots:
    // When this check fails, Qt Test skips the test functions, which could not write their files
    // anyway.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    // Warnings are for files whose passwords others may read, and nothing else.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Each row gives a file's content, the result expected from parse(), the host to look up and
    // the login and password expected for it. The values must be streamed in the order and with
    // the types of the columns, since testEntries() fetches them by name and type.
    void testEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<Pair>("expected");

        const QString host = QStringLiteral("cloud.example.org");
        const QString other = QStringLiteral("other.example.org");
        const Pair anna(QStringLiteral("anna"), QStringLiteral("s3cret"));
        // Two null strings, meaning that nothing was found. QString compares null and empty as
        // equal, so the rows do not tell one from the other.
        const Pair none;

        // There is no line feed at the end, so the password is a token that is closed by the end
        // of the file.
        const QByteArray oneLine = "machine cloud.example.org login anna password s3cret";
        QTest::newRow("one line") << oneLine << true << host << anna;
        // parse() tells whether the file gave any entry, not whether the host has one: here it
        // succeeds and the lookup still comes back empty.
        QTest::newRow("one line, other host") << oneLine << true << other << none;
        QTest::newRow("spread over lines with tabs and blanks") << QByteArray(
            "\n\n  machine\tcloud.example.org\n\n\tlogin   anna\n\t\tpassword\t\ts3cret"
            "\n\n") << true << host << anna;
        QTest::newRow("host names compare exactly")
            << oneLine << true << QStringLiteral("Cloud.example.org") << none;

        const QByteArray onlyDefault = "default login dora password dpw";
        const Pair dora(QStringLiteral("dora"), QStringLiteral("dpw"));
        QTest::newRow("only a default entry") << onlyDefault << true << host << dora;
        // A default entry counts with one half missing, which stays empty. A machine entry is
        // stricter: further down, one without a login makes parse() fail.
        QTest::newRow("default with a login only") << QByteArray("default login dora") << true
                                                   << other << Pair(QStringLiteral("dora"), {});
        QTest::newRow("default with a password only") << QByteArray("default password dpw") << true
                                                      << other << Pair({}, QStringLiteral("dpw"));
        QTest::newRow("machine first, default for the rest")
            << QByteArray(oneLine + "\ndefault login dora password dpw") << true << other << dora;
        QTest::newRow("machine first, its own entry")
            << QByteArray(oneLine + "\ndefault login dora password dpw") << true << host << anna;
        // The default is a fallback wherever it stands. Were entries matched in file order, the
        // host would get dora here instead of anna.
        QTest::newRow("default first, machine after")
            << QByteArray("default login dora password dpw\n" + oneLine) << true << host << anna;
        QTest::newRow("the last default wins")
            << QByteArray("default login first default login dora password dpw") << true << host
            << dora;

        // The first machine has no password. The expected empty string shows that "pb" from the
        // entry behind it does not slip into the first one.
        const QByteArray twoMachines = "machine a login la machine b login lb password pb";
        QTest::newRow("two machines, first")
            << twoMachines << true << QStringLiteral("a") << Pair(QStringLiteral("la"), {});
        QTest::newRow("two machines, second") << twoMachines << true << QStringLiteral("b")
                                              << Pair(QStringLiteral("lb"), QStringLiteral("pb"));
        // The later entry replaces the earlier one as a whole. If the two were merged, the
        // password "op" would survive beside the login "new"; an empty password is expected
        // instead.
        QTest::newRow("a machine named twice: the later entry")
            << QByteArray("machine h login old password op machine h login new") << true
            << QStringLiteral("h") << Pair(QStringLiteral("new"), {});
        // Within one entry the last value of a keyword counts: "two" replaces "one", and the
        // password that follows still belongs to the same entry.
        QTest::newRow("a later value replaces an earlier one")
            << QByteArray("machine h login one login two password p") << true << QStringLiteral("h")
            << Pair(QStringLiteral("two"), QStringLiteral("p"));

        QTest::newRow("machine without a login is no entry")
            << QByteArray("machine cloud.example.org password s3cret") << false << host << none;
        // The lookup is for a host the file does not name. If the leading x and y were kept as a
        // kind of default, they would turn up here.
        QTest::newRow("values before the first machine are dropped")
            << QByteArray("login x password y machine h login u") << true << other << none;
        // "account acct" and "port 443" are passed over as pairs, one before the login and one
        // between login and password, and the entry around them stays whole.
        QTest::newRow("unknown keywords take one value")
            << QByteArray("machine cloud.example.org account acct login anna port 443 password "
                          "s3cret")
            << true << host << anna;
        QTest::newRow("macdef and its name are skipped")
            << QByteArray(oneLine + "\nmacdef init\n") << true << host << anna;
        // Quotes neither group words nor get stripped, so the login expected here is six
        // characters long, with a quote at each end.
        QTest::newRow("quotes are part of the token")
            << QByteArray("machine h login \"anna\" password p") << true << QStringLiteral("h")
            << Pair(QStringLiteral("\"anna\""), QStringLiteral("p"));
        // Only space, tab and line feed separate tokens.
        QTest::newRow("Windows line ends: the machine name keeps its carriage return")
            << QByteArray("machine h\r\nlogin anna\r\npassword s3cret\r\n") << true
            << QStringLiteral("h") << none;
        // The entry exists under the name "h" plus carriage return, which is why parse() succeeds
        // in the row above although the lookup of "h" finds nothing. Login and password keep
        // theirs too.
        QTest::newRow("Windows line ends: looked up with the carriage return")
            << QByteArray("machine h\r\nlogin anna\r\npassword s3cret\r\n") << true
            << QStringLiteral("h\r") << Pair(QStringLiteral("anna\r"), QStringLiteral("s3cret\r"));
        // The bytes c3 b6 and c3 a4 are ö and ä in UTF-8. The letters r and s end the hex escapes;
        // a digit or a letter from a to f in their place would be read as part of the escape.
        QTest::newRow("UTF-8") << QByteArray("machine h login j\xc3\xb6rg password p\xc3\xa4ss")
                               << true << QStringLiteral("h")
                               << Pair(QStringLiteral("jörg"), QStringLiteral("päss"));

        // parse() returns false when no entry results, even though the file could be read and has
        // no syntax error.
        QTest::newRow("empty file") << QByteArray() << false << host << none;
        QTest::newRow("blanks only") << QByteArray(" \t\n\n  \t") << false << host << none;
    }

    // The lookup is checked after a failed parse() as well and must then give an empty pair. As
    // init() turns warnings into failures, the rows also state that these owner-only files cause
    // none.
    void testEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, parsed);
        QFETCH(QString, host);
        QFETCH(Pair, expected);

        const QString path = writeNetrc(content);
        QVERIFY(!path.isEmpty());
        NetrcParser parser(path);
        QCOMPARE(parser.parse(), parsed);
        QCOMPARE(parser.loginForHost(host), expected);
    }

    // Each row ends in a keyword with nothing behind it. The keyword column holds the name that
    // the debug message has to quote, and the permissions are octal modes for chmod().
    void testKeywordWithoutValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("permissions");

        QTest::newRow("password") << QByteArray("machine h login u password") << "password" << 0600;
        // The line feed after "machine" is a separator and not a value. The whole default entry
        // before it does not save the file.
        QTest::newRow("machine") << QByteArray("default login d\nmachine\n") << "machine" << 0600;
        // A keyword the parser has no use for still needs its value, so a bare "macdef" at the end
        // breaks the file like a bare "password" does.
        QTest::newRow("unknown") << QByteArray("machine h login u macdef") << "macdef" << 0600;
        // The entries before the broken one are not used either, and the passwords of a file
        // that others may read are not handed out.
        QTest::newRow("after whole entries")
            << QByteArray("machine h login u password p\ndefault login d password q\nmachine g "
                          "login")
            << "login" << 0600;
        // Only the debug message is expected here. A warning about the permissions would fail the
        // row through init(), so the broken syntax has to be what ends the parse.
        QTest::newRow("after whole entries, readable by everybody")
            << QByteArray("machine h login u password p\ndefault login d password q\nmachine g "
                          "login")
            << "login" << 0644;
    }

    void testKeywordWithoutValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, keyword);
        QFETCH(int, permissions);

        const QString path = writeNetrc(content);
        // Sets the row's exact mode over the one from writeNetrc(). It also catches a failed
        // write, since chmod() on an empty path returns -1.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)), 0);
        // An ignored message that does not arrive fails the test, so the debug output of this
        // category has to be switched on before parse() and is set back after it.
        QLoggingCategory::setFilterRules(QStringLiteral("brennicdrive.cmd.netrc.debug=true"));
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("error fetching value for \"%1\"").arg(keyword)));
        NetrcParser parser(path);
        QVERIFY(!parser.parse());
        QLoggingCategory::setFilterRules(QString());
        // One host for each way an entry could leak: "h" has a whole entry in some rows, "g" is
        // the machine left unfinished in others, and "elsewhere" would be served by the default.
        for (const char *host : {"h", "g", "elsewhere"})
            QCOMPARE(parser.loginForHost(QString::fromLatin1(host)), Pair());
    }

    void testUnusableFiles()
    {
        NetrcParser missing(_dir.filePath(QStringLiteral("does-not-exist")));
        QVERIFY(!missing.parse());
        QCOMPARE(missing.loginForHost(QStringLiteral("h")), Pair());

        // A folder exists but holds no text to read, so a parser that merely checked for existence
        // would not be enough.
        NetrcParser folder(_dir.path());
        QVERIFY(!folder.parse());

        // Comes after the two checks that hold for root as well, because QSKIP leaves the function
        // at once. Root could read the file below and its parse() would succeed.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads any file");
        // The content is a valid entry, so that nothing but the missing read permission can make
        // parse() fail.
        const QString unreadable
            = writeNetrc("machine h login u password p", QFile::Permissions(QFile::WriteOwner));
        NetrcParser parser(unreadable);
        QVERIFY(!parser.parse());
        QCOMPARE(parser.loginForHost(QStringLiteral("h")), Pair());
    }

    // The console program always reads ".netrc" in the home folder.
    void testDefaultFile()
    {
        const QByteArray savedHome = qgetenv("HOME");
        QTemporaryDir home;
        // Has to be set before the parser is made, since fileName() is compared with the path in
        // this folder.
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString expected = home.filePath(QStringLiteral(".netrc"));
        QVERIFY(TestUtils::writeFile(expected, "machine h login u password p"));
        QVERIFY(QFile::setPermissions(expected, QFile::Permissions(ownerOnly)));

        NetrcParser parser;
        QCOMPARE(parser.fileName(), expected);
        QVERIFY(parser.parse());
        QCOMPARE(parser.loginForHost(QStringLiteral("h")),
                 Pair(QStringLiteral("u"), QStringLiteral("p")));
        // An empty path means the default file, not a file without a name. The check needs HOME to
        // point at the temporary folder still, so the old value is put back after it.
        QCOMPARE(NetrcParser(QString()).fileName(), expected);
        qputenv("HOME", savedHome);
    }

    // Passwords that the group or others may read are not used: the file is refused with a
    // warning that says how to put it right.
    void testFilesOthersMayRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("refused");

        const QByteArray withPassword = "machine h login u password p";
        QTest::newRow("owner only") << withPassword << 0600 << false;
        QTest::newRow("owner read only") << withPassword << 0400 << false;
        QTest::newRow("readable by everybody") << withPassword << 0644 << true;
        QTest::newRow("readable by the group") << withPassword << 0640 << true;
        // Mode 0602 lets others write but not read, and the file is refused all the same.
        QTest::newRow("writable by others") << withPassword << 0602 << true;
        // The password of a default entry counts as a secret just as that of a machine does.
        QTest::newRow("default password, readable by everybody")
            << QByteArray("default login d password p") << 0644 << true;
        // Nothing secret to protect.
        QTest::newRow("logins only, readable by everybody")
            << QByteArray("machine h login u") << 0644 << false;
    }

    void testFilesOthersMayRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, permissions);
        QFETCH(bool, refused);

        const QString path = writeNetrc(content);
        QVERIFY(!path.isEmpty());
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)), 0);

        if (refused) {
            // The message must be announced before parse() gives it. The path is escaped because
            // characters such as the dot have a meaning in a regular expression; the pattern
            // leaves the middle of the text open and insists on the chmod hint.
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^Not using %1 because others may read its "
                                                  "passwords; .*chmod 600")
                                       .arg(QRegularExpression::escape(path))));
        }
        NetrcParser parser(path);
        QCOMPARE(parser.parse(), !refused);
        // The login is compared and not the password, because the row with logins only is accepted
        // with an empty password. In the refused rows the login has to be missing too.
        const Pair found = parser.loginForHost(QStringLiteral("h"));
        QCOMPARE(found.first.isEmpty(), refused);
    }
};

// The main function sets up a QCoreApplication, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestNetrc)
#include "testnetrc.moc"
