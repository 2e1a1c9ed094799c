// The console program's command line: options and their values, the local folder and the
// server URL, the answers that end the program at once, and the program itself printing its
// usage and version. Also where it finds the TLS library's configuration.

#include "consoleenvironment.h"
#include "consoleoptions.h"
#include "testutils.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>

using namespace ZAV;

// Lets the enumeration travel in a QVariant, which the columns of the data tables and QFETCH need.
Q_DECLARE_METATYPE(ConsoleCommand::Action)

namespace {

// The fields of the options that a row looks at, by name.
QVariantMap fields(const ConsoleCommand &command)
{
    // Flattens the parsed command into a map, so that a data row can name just the fields it cares
    // about. A new option can be used in a row only after it has been added here.
    const ConsoleOptions &o = command.options;
    return {
        {QStringLiteral("sourceDir"), o.sourceDir},
        {QStringLiteral("serverUrl"), o.serverUrl},
        {QStringLiteral("remotePath"), o.remotePath},
        {QStringLiteral("user"), o.user},
        {QStringLiteral("password"), o.password},
        {QStringLiteral("proxyGiven"), o.proxy.has_value()},
        {QStringLiteral("proxy"), o.proxy.value_or(QString())},
        {QStringLiteral("silent"), o.silent},
        {QStringLiteral("trustSsl"), o.trustSsl},
        {QStringLiteral("useNetrc"), o.useNetrc},
        {QStringLiteral("interactive"), o.interactive},
        {QStringLiteral("ignoreHiddenFiles"), o.ignoreHiddenFiles},
        {QStringLiteral("excludeFile"), o.excludeFile},
        {QStringLiteral("unsyncedFoldersFile"), o.unsyncedFoldersFile},
        {QStringLiteral("maxSyncRetries"), o.maxSyncRetries},
        {QStringLiteral("downloadLimit"), o.downloadLimit},
        {QStringLiteral("uploadLimit"), o.uploadLimit},
        {QStringLiteral("logDebug"), command.logDebug},
    };
}

} // namespace

// Most tests call the parser directly in this process with made-up argument lists; testProgram()
// starts the real executable to see output and exit status. The OpenSSL tests build a small
// program folder of their own and vary its permissions.
class TestCmdOptions : public QObject
{
    Q_OBJECT

private:
    // Contains the existing local folder; the name "missing" in it is used for a folder that isn't
    // there.
    QTemporaryDir _dir;

    QString source() const { return _dir.filePath(QStringLiteral("local")); }

    // "SRC" in a row stands for the existing local folder.
    QStringList arguments(const QStringList &row) const
    {
        // The parser expects the program's name in front, as in argv, so it is put before the
        // row's arguments.
        QStringList result{QStringLiteral("Tavrelcmd")};
        for (const QString &argument : row)
            result.append(argument == QLatin1String("SRC") ? source() : argument);
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The parser looks at the real file system, so without this folder the rows with "SRC"
        // would end as a missing source folder.
        QVERIFY(QDir().mkpath(source()));
    }

    // An empty map means that only the action is compared, which is enough for most rows that end
    // in the usage text.
    void testParse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ConsoleCommand::Action>("action");
        QTest::addColumn<QVariantMap>("expected");

        const QString url = QStringLiteral("https://cloud.example.org");
        const auto run = ConsoleCommand::Run;
        const auto usage = ConsoleCommand::ShowUsage;
        const auto version = ConsoleCommand::ShowVersion;

        // Folder and URL are both required, so fewer than two arguments show the usage, except for
        // a version option on its own.
        QTest::newRow("nothing") << QStringList() << usage << QVariantMap();
        QTest::newRow("one argument")
            << QStringList{QStringLiteral("SRC")} << usage << QVariantMap();
        QTest::newRow("-v alone") << QStringList{QStringLiteral("-v")} << version << QVariantMap();
        QTest::newRow("--version alone")
            << QStringList{QStringLiteral("--version")} << version << QVariantMap();
        // The version option counts only as the sole argument; in front of a folder and a URL it
        // is treated like an unknown option.
        QTest::newRow("--version with folder and URL")
            << QStringList{QStringLiteral("--version"), QStringLiteral("SRC"), url} << usage
            << QVariantMap();

        // Pins the values that apply when no option is given: three retries, both limits 0, and
        // prompts allowed.
        QTest::newRow("defaults") << QStringList{QStringLiteral("SRC"), url} << run
                                  << QVariantMap{
                                         {QStringLiteral("serverUrl"), url},
                                         {QStringLiteral("remotePath"), QStringLiteral("/")},
                                         {QStringLiteral("user"), QString()},
                                         {QStringLiteral("proxyGiven"), false},
                                         {QStringLiteral("silent"), false},
                                         {QStringLiteral("trustSsl"), false},
                                         {QStringLiteral("useNetrc"), false},
                                         {QStringLiteral("interactive"), true},
                                         {QStringLiteral("ignoreHiddenFiles"), false},
                                         {QStringLiteral("maxSyncRetries"), 3},
                                         {QStringLiteral("uploadLimit"), 0},
                                         {QStringLiteral("downloadLimit"), 0},
                                         {QStringLiteral("logDebug"), false}};

        // For -h the expected value is false, the same as in the defaults row, so the row shows
        // that -h is accepted and doesn't turn ignoring on.
        QTest::newRow("switches") << QStringList{QStringLiteral("-s"),
                                                 QStringLiteral("--trust"),
                                                 QStringLiteral("-n"),
                                                 QStringLiteral("-h"),
                                                 QStringLiteral("--non-interactive"),
                                                 QStringLiteral("--logdebug"),
                                                 QStringLiteral("SRC"),
                                                 url}
                                  << run
                                  << QVariantMap{{QStringLiteral("silent"), true},
                                                 {QStringLiteral("trustSsl"), true},
                                                 {QStringLiteral("useNetrc"), true},
                                                 {QStringLiteral("ignoreHiddenFiles"), false},
                                                 {QStringLiteral("interactive"), false},
                                                 {QStringLiteral("logDebug"), true}};
        QTest::newRow("long switch names")
            << QStringList{QStringLiteral("--silent"), QStringLiteral("SRC"), url} << run
            << QVariantMap{{QStringLiteral("silent"), true}};

        // Limits are given in thousands: 50 becomes 50000 and 7 becomes 7000. A retry count of 0
        // is kept as it is and not replaced by the default 3.
        QTest::newRow("values")
            << QStringList{QStringLiteral("--user"),
                           QStringLiteral("anna"),
                           QStringLiteral("--password"),
                           QStringLiteral("pw"),
                           QStringLiteral("--path"),
                           QStringLiteral("/Photos/2024"),
                           QStringLiteral("--exclude"),
                           QStringLiteral("my.lst"),
                           QStringLiteral("--unsyncedfolders"),
                           QStringLiteral("unsynced.lst"),
                           QStringLiteral("--max-sync-retries"),
                           QStringLiteral("0"),
                           QStringLiteral("--uplimit"),
                           QStringLiteral("50"),
                           QStringLiteral("--downlimit"),
                           QStringLiteral("7"),
                           QStringLiteral("--httpproxy"),
                           QStringLiteral("http://proxy:3128"),
                           QStringLiteral("SRC"),
                           url}
            << run
            << QVariantMap{{QStringLiteral("user"), QStringLiteral("anna")},
                           {QStringLiteral("password"), QStringLiteral("pw")},
                           {QStringLiteral("remotePath"), QStringLiteral("/Photos/2024")},
                           {QStringLiteral("excludeFile"), QStringLiteral("my.lst")},
                           {QStringLiteral("unsyncedFoldersFile"), QStringLiteral("unsynced.lst")},
                           {QStringLiteral("maxSyncRetries"), 0},
                           {QStringLiteral("uploadLimit"), 50000},
                           {QStringLiteral("downloadLimit"), 7000},
                           {QStringLiteral("proxyGiven"), true},
                           {QStringLiteral("proxy"), QStringLiteral("http://proxy:3128")}};
        QTest::newRow("short value names")
            << QStringList{QStringLiteral("-u"), QStringLiteral("anna"), QStringLiteral("-p"),
                           QStringLiteral("pw"), QStringLiteral("SRC"),  url}
            << run
            << QVariantMap{{QStringLiteral("user"), QStringLiteral("anna")},
                           {QStringLiteral("password"), QStringLiteral("pw")}};
        // The short and the long name set the same field, so the order on the command line decides
        // and not the form.
        QTest::newRow("a later value wins")
            << QStringList{QStringLiteral("-u"),   QStringLiteral("anna"), QStringLiteral("--user"),
                           QStringLiteral("bert"), QStringLiteral("SRC"),  url}
            << run << QVariantMap{{QStringLiteral("user"), QStringLiteral("bert")}};
        // A number has to be valid as a whole: "3x" gives 0, neither the leading 3 nor the
        // default, which also happens to be 3. The run goes on all the same.
        QTest::newRow("numbers that are no numbers read as 0")
            << QStringList{QStringLiteral("--uplimit"),
                           QStringLiteral("fast"),
                           QStringLiteral("--max-sync-retries"),
                           QStringLiteral("3x"),
                           QStringLiteral("SRC"),
                           url}
            << run
            << QVariantMap{{QStringLiteral("uploadLimit"), 0},
                           {QStringLiteral("maxSyncRetries"), 0}};
        // 99999999 times 1000 is 99999999000, beyond the largest int of 2147483647. The result
        // stops at that maximum instead of wrapping round to a small or negative limit.
        QTest::newRow("a huge limit saturates")
            << QStringList{QStringLiteral("--downlimit"), QStringLiteral("99999999"),
                           QStringLiteral("SRC"), url}
            << run
            << QVariantMap{{QStringLiteral("downloadLimit"), std::numeric_limits<int>::max()}};
        // The proxy is an optional, and value_or() makes a missing one look like an empty one. The
        // separate proxyGiven field keeps the two apart.
        QTest::newRow("an empty proxy is given, not missing")
            << QStringList{QStringLiteral("--httpproxy"), QString(), QStringLiteral("SRC"), url}
            << run
            << QVariantMap{{QStringLiteral("proxyGiven"), true},
                           {QStringLiteral("proxy"), QString()}};

        // A word that begins with "-" is not accepted as a value, so the password option counts as
        // having none and the usage is shown.
        QTest::newRow("a value that begins with -")
            << QStringList{QStringLiteral("-p"), QStringLiteral("-secret"), QStringLiteral("SRC"),
                           url}
            << usage << QVariantMap();
        // The last two arguments are reserved for folder and URL. That leaves --user without a
        // value, and it must not swallow the folder as the user's name.
        QTest::newRow("a value option last among the options")
            << QStringList{QStringLiteral("-s"), QStringLiteral("--user"), QStringLiteral("SRC"),
                           url}
            << usage << QVariantMap();
        QTest::newRow("an unknown option")
            << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("SRC"), url} << usage
            << QVariantMap();
        QTest::newRow("options are case-sensitive")
            << QStringList{QStringLiteral("--User"), QStringLiteral("anna"), QStringLiteral("SRC"),
                           url}
            << usage << QVariantMap();
        // "-sn" is looked up as one name and not split into -s and -n.
        QTest::newRow("no combined short options")
            << QStringList{QStringLiteral("-sn"), QStringLiteral("SRC"), url} << usage
            << QVariantMap();
        // Like the long form, -v is no ordinary option: with other arguments beside it, it leads
        // to the usage.
        QTest::newRow("-v among the options")
            << QStringList{QStringLiteral("-v"), QStringLiteral("SRC"), url} << usage
            << QVariantMap();
        // Options take effect from left to right, so what came before the bad one remains set
        // although the command ends in the usage.
        QTest::newRow("--logdebug acts before the unknown option")
            << QStringList{QStringLiteral("--logdebug"), QStringLiteral("--bad"),
                           QStringLiteral("SRC"), url}
            << usage << QVariantMap{{QStringLiteral("logDebug"), true}};
        // The number of arguments is right here; it is the empty URL itself that is refused.
        QTest::newRow("an empty URL")
            << QStringList{QStringLiteral("SRC"), QString()} << usage << QVariantMap();
    }

    void testParse()
    {
        QFETCH(QStringList, args);
        QFETCH(ConsoleCommand::Action, action);
        QFETCH(QVariantMap, expected);

        const ConsoleCommand command = parseConsoleOptions(arguments(args));
        QCOMPARE(command.action, action);
        const QVariantMap actual = fields(command);
        // Walks the expected fields only, so a row stays valid when other options or defaults are
        // added.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Catches a field name that fields() doesn't provide, so that a misspelt row is
            // reported as such and not as a wrong value.
            QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
            if (actual.value(it.key()) != it.value()) {
                // Names the field with its actual and expected value, which a plain comparison of
                // two maps would not show.
                QFAIL(qPrintable(
                    QStringLiteral("%1: %2 instead of %3")
                        .arg(it.key(), actual.value(it.key()).toString(), it.value().toString())));
            }
        }
    }

    // The local folder is made absolute and always ends in "/"; checked before any option.
    void testSourceDir_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<ConsoleCommand::Action>("action");
        QTest::addColumn<QString>("sourceDir");

        QTest::newRow("absolute") << source() << ConsoleCommand::Run << source() + u'/';
        // The slash is added only where it is missing, so the result doesn't end in two.
        QTest::newRow("with its slash")
            << source() + u'/' << ConsoleCommand::Run << source() + u'/';
        // Resolved against the current folder of the test process, from which the relative path
        // was computed as well.
        QTest::newRow("relative") << QDir::current().relativeFilePath(source())
                                  << ConsoleCommand::Run << source() + u'/';
        const QString missing = _dir.filePath(QStringLiteral("missing"));
        // Even a missing folder is given back absolute and with its slash, the form in which the
        // error message prints it.
        QTest::newRow("missing") << missing << ConsoleCommand::SourceDirMissing << missing + u'/';
    }

    void testSourceDir()
    {
        QFETCH(QString, given);
        QFETCH(ConsoleCommand::Action, action);
        QFETCH(QString, sourceDir);

        // The first parse carries a bad option on purpose. An existing folder gets past the folder
        // check and ends in the usage; a missing one must give SourceDirMissing, which shows that
        // the folder is checked first.
        const ConsoleCommand command
            = parseConsoleOptions({QStringLiteral("Tavrelcmd"), QStringLiteral("--bad-option"),
                                   given, QStringLiteral("https://h")});
        // A missing folder is reported before the bad option is seen.
        QCOMPARE(command.action,
                 action == ConsoleCommand::Run ? ConsoleCommand::ShowUsage : action);
        // The folder is filled in even when the command won't run, so callers can use it in a
        // message.
        QCOMPARE(command.options.sourceDir, sourceDir);

        // The same folder without the bad option now has to give the row's own action.
        const ConsoleCommand good = parseConsoleOptions(
            {QStringLiteral("Tavrelcmd"), given, QStringLiteral("https://h")});
        QCOMPARE(good.action, action);
        QCOMPARE(good.options.sourceDir, sourceDir);
    }

    void testUsageText()
    {
        // Splitting yields one more piece than there are line feeds, so the last piece is empty
        // when the text ends in one.
        const QList<QByteArray> lines = consoleUsageText().split('\n');
        QCOMPARE(lines.size(), 27); // 26 lines, each ending in a newline
        QCOMPARE(lines.first(), QByteArray("Tavrelcmd - command line Tavrel client tool"));
        // Positions count from 0, so this is the third line. Adding or removing an option shifts
        // the later positions and the total, which then need adjusting here.
        QCOMPARE(lines.at(2), QByteArray("Usage: Tavrelcmd [OPTION] <source_dir> <server_url>"));
        QCOMPARE(lines.at(13),
                 QByteArray("  --unsyncedfolders [file]    File containing the list of unsynced "
                            "remote folders (selective sync)"));
        QCOMPARE(lines.at(24),
                 QByteArray("  --path                 Path to a folder on a remote "
                            "server"));
        // Piece 25 is the blank line that closes the text; piece 26 is what follows the final line
        // feed.
        QVERIFY(lines.at(25).isEmpty() && lines.at(26).isEmpty());
    }

    // The program itself: what it prints and its exit status.
    void testProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");

        QTest::newRow("usage") << QStringList() << 0 << consoleUsageText() << QByteArray();
        // A bad option is answered like no arguments at all: usage on standard output, nothing on
        // standard error, and exit status 0.
        QTest::newRow("bad option") << QStringList{QStringLiteral("--bad"), QStringLiteral("SRC"),
                                                   QStringLiteral("https://h")}
                                    << 0 << consoleUsageText() << QByteArray();
        // The expected text has no line feed at its end, which marks it as a mere beginning, so
        // the row needn't know the version number.
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QByteArray("Tavrel version ") << QByteArray();
        const QString missing = _dir.filePath(QStringLiteral("missing"));
        // The only row with exit status 1, and its message goes to standard error. The path is
        // expected in the file system's encoding, with the slash that the parser adds.
        QTest::newRow("missing folder")
            << QStringList{missing, QStringLiteral("https://h")} << 1 << QByteArray()
            << QByteArray("Source dir '" + QFile::encodeName(missing) + "/' does not exist.\n");
    }

    void testProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);

        QProcess program;
        // QProcess supplies the program's name itself, so the one put in front by arguments() is
        // dropped again.
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrelcmd"),
                      arguments(args).mid(1));
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QByteArray printed = program.readAllStandardOutput();
        // Text that ends in a line feed is compared whole; anything else only has to be how the
        // output begins.
        if (out.endsWith('\n'))
            QCOMPARE(printed, out);
        else
            QVERIFY2(printed.startsWith(out), printed);
        QCOMPARE(program.readAllStandardError(), err);
    }

    // The configuration beside the program counts only when nobody else can change it.
    void testOpenSslConfig_data()
    {
        // The modes are octal. Of the write bits, 0200 is the owner's, 0020 the group's and 0002
        // everybody else's.
        QTest::addColumn<bool>("makeFile");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("used");

        QTest::newRow("none") << false << 0 << 0755 << false;
        QTest::newRow("present") << true << 0644 << 0755 << true;
        // 0666 contains the bit 0002 and 0664 in the next row the bit 0020; either one is enough
        // to rule the file out, while 0644 above leaves writing to the owner.
        QTest::newRow("writable by others") << true << 0666 << 0755 << false;
        QTest::newRow("writable by the group") << true << 0664 << 0755 << false;
        // The file's own mode is fine here, but whoever may write to a folder can replace the
        // files in it, so the folder's mode has to be checked too.
        QTest::newRow("in a folder others may write") << true << 0644 << 0777 << false;
    }

    void testOpenSslConfig()
    {
        QFETCH(bool, makeFile);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, used);

        QTemporaryDir program;
        const QString config = program.filePath(QStringLiteral("openssl.cnf"));
        if (makeFile) {
            QVERIFY(TestUtils::writeFile(config, "# empty\n"));
            // Set explicitly after writing, because the umask would normally remove write bits
            // from a new file and the rows with 0666 and 0664 would then test something else.
            QCOMPARE(::chmod(QFile::encodeName(config).constData(), mode_t(fileMode)), 0);
        }
        // Comes after the file has been written, and replaces the private mode that a temporary
        // folder starts with.
        QCOMPARE(::chmod(QFile::encodeName(program.path()).constData(), mode_t(folderMode)), 0);
        // The answer is either the full path of the file or an empty string, which stands for no
        // usable configuration.
        QCOMPARE(openSslConfigBesideProgram(program.path()), used ? config : QString());
    }

    // The right name isn't enough: a folder called openssl.cnf must be passed over like a missing
    // file.
    void testOpenSslConfigIsAFile()
    {
        QTemporaryDir program;
        QVERIFY(QDir(program.path()).mkdir(QStringLiteral("openssl.cnf")));
        QCOMPARE(openSslConfigBesideProgram(program.path()), QString());
    }
};

// Provides an application object without a GUI, which applicationDirPath() needs to find the
// console program beside the test.
QTEST_GUILESS_MAIN(TestCmdOptions)
#include "testcmdoptions.moc"
