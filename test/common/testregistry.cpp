/*
 * Tests a registry-like store of keys and typed values that is kept as folders and text files.
 * Each test points the platform root at a new temporary folder through an environment variable, so
 * the user and machine scopes both land there and the real configuration stays untouched. Results
 * are checked through the store's own calls, where 0 means success and other results are errno
 * codes, and by looking at the files on disk. To test sharing between processes, the binary starts
 * itself with a special first argument. In that case main goes to a small child routine instead of
 * the test runner, and the child inherits the same root.
 */
#include "platform/platformroot.h"
#include "platform/registry.h"
#include "testutils.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAV::Platform;

// Lets the type travel in a QVariant, which the data columns and QFETCH rely on.
Q_DECLARE_METATYPE(ZAV::Platform::RegistryValue)

namespace {

// Backslashes separate the keys. The middle one has a space in its name, which must survive as
// part of a folder name.
const QString testKey = QStringLiteral("Software\\Brennic Inc\\Tavrel");

// Child process modes, started by the tests below with the test binary itself.
//   --read <key> <name>            prints "<type>:<data>" of a current-user value
//   --write-many <key> <prefix> <n> writes n DWORD values named <prefix><i>
int childMain(int argc, char *argv[])
{
    // The location comes from the environment inherited from the parent test, so the child works
    // on the same store.
    Registry registry(RegistryScope::CurrentUser);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == QLatin1String("--read") && argc == 4) {
        RegistryValue value;
        // A nonzero result becomes the exit code, so the parent sees the error number and no
        // output.
        if (const int result = registry.readValue(QString::fromLocal8Bit(argv[2]),
                                                  QString::fromLocal8Bit(argv[3]), &value))
            return result;
        QByteArray data;
        // Numbers are printed in decimal and binary data as hex, since raw bytes could contain a
        // zero that ends the printed string early. A DWORD of 1 comes out as "4:1".
        if (value.type == RegistryValueType::DWord)
            data = QByteArray::number(value.dword);
        else if (value.type == RegistryValueType::Binary)
            data = value.bytes.toHex();
        else
            data = value.text.toUtf8();
        std::printf("%d:%s", static_cast<int>(value.type), data.constData());
        return 0;
    }
    if (mode == QLatin1String("--write-many") && argc == 5) {
        const QString key = QString::fromLocal8Bit(argv[2]);
        const QString prefix = QString::fromLocal8Bit(argv[3]);
        const int count = QByteArray(argv[4]).toInt();
        // Stops at the first failed write and returns its error. A count that is no number
        // converts to 0, so nothing is written.
        for (int i = 0; i < count; ++i) {
            if (const int result = registry.writeValue(key, prefix + QString::number(i),
                                                       RegistryValue::fromDWord(i)))
                return result;
        }
        return 0;
    }
    // Reached for a known mode with the wrong number of arguments.
    return 100;
}

// Lists files and folders alike, as paths relative to the given folder. Hidden entries have to be
// included because the values file and the .config folder start with a dot. Sorting makes up for
// the iterator's unspecified order.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> _root;

private slots:
    // Replacing the pointer deletes the previous test's folder, so no stored key carries over from
    // one test or data row to the next.
    void init()
    {
        _root.reset(new QTemporaryDir);
        QVERIFY(_root->isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_root->path()));
    }

    void cleanup()
    {
        // Folders a test made unreadable must not keep the temp folder from going away.
        QDirIterator it(_root->path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        ::chmod(QFile::encodeName(_root->path()).constData(), 0700);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0700);
        qunsetenv("TESSEL_PLATFORM_ROOT");
    }

    void testLocations()
    {
        // While the root is set, both scopes lie below it: the user's under "home/.config", the
        // machine's under "etc/xdg".
        QCOMPARE(platformRoot(), QDir::cleanPath(_root->path()));
        QCOMPARE(Registry::defaultLocation(RegistryScope::CurrentUser),
                 _root->path() + QStringLiteral("/home/.config/tavrel-registry"));
        QCOMPARE(Registry::defaultLocation(RegistryScope::LocalMachine),
                 _root->path() + QStringLiteral("/etc/xdg/tavrel-registry"));

        // Without the root the normal rules apply: XDG_CONFIG_HOME decides where the user scope
        // lives, while the machine scope has a fixed path. Only locations are computed here, so
        // nothing is written to the real system.
        qunsetenv("TESSEL_PLATFORM_ROOT");
        const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_root->path() + QStringLiteral("/xdg")));
        QCOMPARE(Registry::defaultLocation(RegistryScope::CurrentUser),
                 _root->path() + QStringLiteral("/xdg/tavrel-registry"));
        QCOMPARE(Registry::defaultLocation(RegistryScope::LocalMachine),
                 QStringLiteral("/etc/xdg/tavrel-registry"));
        // qgetenv returns a null array for a variable that is not set, which differs from one that
        // is set but empty.
        if (oldConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }

    void testTypedValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegistryValue>("value");

        QTest::newRow("string") << "Name" << RegistryValue::fromString(QStringLiteral("C:/x y"));
        QTest::newRow("empty string") << "Empty" << RegistryValue::fromString(QString());
        // These characters have a meaning in the values file: "=" ends the name, "%" starts an
        // escape, "#" starts a comment and a line break ends the record. Stored as they are, they
        // would damage the file.
        QTest::newRow("string with record characters")
            << "Odd" << RegistryValue::fromString(QStringLiteral("a=b%41#c\nd\r\te:f"));
        QTest::newRow("non-ASCII string")
            << "Unicode" << RegistryValue::fromString(QStringLiteral("Grüße 日本"));
        // The placeholder must come back as written: the store keeps the type but does not expand
        // the text.
        QTest::newRow("expandable string")
            << "Path"
            << RegistryValue::fromString(QStringLiteral("%LOCALAPPDATA%\\x"),
                                         RegistryValueType::ExpandString);
        QTest::newRow("dword 0") << "Zero" << RegistryValue::fromDWord(0);
        QTest::newRow("dword max") << "Max" << RegistryValue::fromDWord(0xFFFFFFFFu);
        // The length is given because the data starts with a zero byte, at which a plain string
        // conversion would stop and yield an empty array.
        QTest::newRow("binary") << "Blob"
                                << RegistryValue::fromBinary(QByteArray("\0\x01\xff\n=", 5));
        QTest::newRow("empty binary") << "NoBytes" << RegistryValue::fromBinary(QByteArray());
        // An empty name addresses the key's default value, which is stored like a named one.
        QTest::newRow("default value") << "" << RegistryValue::fromDWord(7);
        QTest::newRow("name with record characters")
            << "#a=b\nc%" << RegistryValue::fromString(QStringLiteral("v"));
    }

    void testTypedValues()
    {
        QFETCH(QString, name);
        QFETCH(RegistryValue, value);

        Registry registry(RegistryScope::CurrentUser);
        // One value is written before and one after the value under test. A record that spilled
        // into its neighbours would show up as a wrong list of names.
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("Before"),
                                     RegistryValue::fromString(QStringLiteral("b"))),
                 0);
        QCOMPARE(registry.writeValue(testKey, name, value), 0);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("After"), RegistryValue::fromDWord(2)),
                 0);

        // A fresh store object reads the files again.
        RegistryValue read;
        QCOMPARE(Registry(RegistryScope::CurrentUser).readValue(testKey, name, &read), 0);
        QCOMPARE(read, value);
        QStringList names;
        QCOMPARE(registry.valueNames(testKey, &names), 0);
        // Values are listed in the order in which they were first written, not sorted.
        QCOMPARE(names, QStringList({QStringLiteral("Before"), name, QStringLiteral("After")}));

        // The scopes are separate trees.
        QCOMPARE(Registry(RegistryScope::LocalMachine).readValue(testKey, name, &read), ENOENT);
    }

    void testMissingKeysAndValues()
    {
        Registry registry(RegistryScope::CurrentUser);
        RegistryValue value;
        // An empty path means the root. It counts as present although its folder does not exist
        // yet.
        QCOMPARE(registry.checkKey(QString()), 0); // the root exists before any write
        QCOMPARE(registry.checkKey(testKey), ENOENT);
        QCOMPARE(registry.readValue(testKey, QStringLiteral("x"), &value), ENOENT);
        QCOMPARE(registry.deleteValue(testKey, QStringLiteral("x")), ENOENT);
        QCOMPARE(registry.deleteTree(testKey), ENOENT);
        QStringList names;
        QCOMPARE(registry.subKeyNames(testKey, &names), ENOENT);
        QCOMPARE(registry.subKeyNames(QString(), &names), 0);
        QVERIFY(names.isEmpty());
        // Nothing was created by asking.
        QVERIFY(!QFileInfo::exists(registry.location()));

        QCOMPARE(registry.createKey(testKey), 0);
        QCOMPARE(registry.checkKey(testKey), 0);
        QCOMPARE(registry.checkKey(testKey, Registry::Access::Write), 0);
        // The key exists now, so ENOENT here speaks of the value. Callers that need to tell a
        // missing key from a missing value have to ask checkKey.
        QCOMPARE(registry.readValue(testKey, QStringLiteral("x"), &value), ENOENT);
        QCOMPARE(registry.deleteValue(testKey, QStringLiteral("x")), ENOENT);
        QCOMPARE(registry.valueNames(testKey, &names), 0);
        QVERIFY(names.isEmpty());
    }

    void testNamesIgnoreCaseAndKeepTheirSpelling()
    {
        Registry registry(RegistryScope::CurrentUser);
        QCOMPARE(registry.writeValue(QStringLiteral("Software\\Foo"), QStringLiteral("Name"),
                                     RegistryValue::fromDWord(1)),
                 0);
        // Differs from the first write in case only, so it must overwrite that value instead of
        // adding a second key or name. The read below therefore gives 2.
        QCOMPARE(registry.writeValue(QStringLiteral("SOFTWARE\\foo"), QStringLiteral("NAME"),
                                     RegistryValue::fromDWord(2)),
                 0);

        RegistryValue value;
        QCOMPARE(
            registry.readValue(QStringLiteral("software\\FOO"), QStringLiteral("name"), &value), 0);
        QCOMPARE(value.dword, 2u);
        QStringList names;
        QCOMPARE(registry.valueNames(QStringLiteral("Software\\Foo"), &names), 0);
        // The spelling of the first write stays, even though the second one replaced the data.
        QCOMPARE(names, QStringList{QStringLiteral("Name")});
        QCOMPARE(registry.subKeyNames(QStringLiteral("software"), &names), 0);
        QCOMPARE(names, QStringList{QStringLiteral("Foo")});
        QCOMPARE(registry.subKeyNames(QString(), &names), 0);
        QCOMPARE(names, QStringList{QStringLiteral("Software")});
    }

    void testKeyNamesThatAreNoFileNames_data()
    {
        QTest::addColumn<QString>("name");
        // Unencoded, the slash would split this single key into two nested folders.
        QTest::newRow("slash") << "text/plain";
        // As folder names, "." and ".." would lead to the parent key's own folder and to the one
        // above it.
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        // This is the name of the file that holds a key's values, so a sub key stored under it
        // would collide with that file.
        QTest::newRow("leading dot") << ".values";
        // This looks like an encoded slash. Its percent sign must be encoded too, giving "%252F",
        // or reading the name back would turn it into "/".
        QTest::newRow("percent") << "%2F";
        QTest::newRow("braces") << "{0E5AAE11-A475-4C5B-AB00-C66DE400274E}";
        QTest::newRow("non-ASCII") << "Überordner";
    }

    void testKeyNamesThatAreNoFileNames()
    {
        QFETCH(QString, name);
        Registry registry(RegistryScope::CurrentUser);
        const QString key = QStringLiteral("Classes\\") + name;
        QCOMPARE(registry.writeValue(key, QStringLiteral("v"), RegistryValue::fromDWord(3)), 0);

        QStringList names;
        QCOMPARE(registry.subKeyNames(QStringLiteral("Classes"), &names), 0);
        QCOMPARE(names, QStringList{name});
        RegistryValue value;
        QCOMPARE(registry.readValue(key, QStringLiteral("v"), &value), 0);
        QCOMPARE(value.dword, 3u);
        // Everything stays inside the store.
        const QString store = QStringLiteral("home/.config/tavrel-registry");
        // The listing also contains the folders that lead to the store. The second condition
        // accepts those: "home" passes because the store's path starts with "home/".
        for (const QString &file : filesBelow(_root->path()))
            QVERIFY2(file.startsWith(store) || store.startsWith(file + QLatin1Char('/')),
                     qPrintable(file));
    }

    // The bytes on disk are a file format: stores written by older builds must read back.
    void testStoredNamesAndTextsKeepTheirEncoding_data()
    {
        // The name serves as key name, value name and text at once. The folder column holds the
        // key's name on disk, and the line column the record expected in its values file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "Plain_Name-1.x~" << QByteArray("Plain_Name-1.x~")
                               << QByteArray("Plain_Name-1.x~=sz:Plain_Name-1.x~");
        // The escape is a percent sign and two upper-case hex digits of the byte: "/" gives %2F,
        // "%" gives %25, "=" gives %3D and "#" gives %23.
        QTest::newRow("record and path characters")
            << "a/b%c=d#e" << QByteArray("a%2Fb%25c%3Dd%23e")
            << QByteArray("a%2Fb%25c%3Dd%23e=sz:a%2Fb%25c%3Dd%23e");
        // Bytes below 0x20 and the delete character 0x7f are escaped, also where, like the tab,
        // they would not break a line.
        QTest::newRow("control characters")
            << QStringLiteral("x\ny\r\t\x01\x1f\x7fz") << QByteArray("x%0Ay%0D%09%01%1F%7Fz")
            << QByteArray("x%0Ay%0D%09%01%1F%7Fz=sz:x%0Ay%0D%09%01%1F%7Fz");
        // Only the first dot is escaped, which keeps key folders apart from the store's own dot
        // files. Inside the values file a dot has no meaning and stays.
        QTest::newRow("leading dot, only in folder names")
            << ".a.b" << QByteArray("%2Ea.b") << QByteArray(".a.b=sz:.a.b");
        QTest::newRow("punctuation, spaces and non-ASCII stay as they are")
            << QStringLiteral("{Ü} (x)!:;?\\'\"*+,<>@[]^`|日")
            << QByteArray("{Ü} (x)!:;?\\'\"*+,<>@[]^`|日")
            << QByteArray("{Ü} (x)!:;?\\'\"*+,<>@[]^`|日=sz:{Ü} (x)!:;?\\'\"*+,<>@[]^`|日");
    }

    void testStoredNamesAndTextsKeepTheirEncoding()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, line);
        // A backslash separates keys, so the key itself gets a name without one.
        QString keyName = name;
        keyName.remove(QLatin1Char('\\'));
        QByteArray keyFolder = folder;
        // The expected folder name loses its backslash too, to match the shortened key name. The
        // value name and text keep theirs.
        keyFolder.replace("\\", "");

        Registry registry(RegistryScope::CurrentUser);
        const QString key = QStringLiteral("Classes\\") + keyName;
        // Using the name as the text too makes a single record cover the encoding of both sides of
        // the "=".
        QCOMPARE(registry.writeValue(key, name, RegistryValue::fromString(name)), 0);

        const QByteArray keyPath = QFile::encodeName(registry.location()) + "/Classes/" + keyFolder;
        QVERIFY2(QFileInfo(QFile::decodeName(keyPath)).isDir(), keyPath.constData());
        // The whole file is compared: the heading, one record and the closing line break. A change
        // to any of them would change the format.
        QCOMPARE(TestUtils::readFile(QFile::decodeName(keyPath + "/.values")),
                 QByteArray("# name=type:data, names and texts percent-encoded\n") + line + '\n');

        RegistryValue value;
        QCOMPARE(registry.readValue(key, name, &value), 0);
        QCOMPARE(value.text, name);
    }

    void testSubKeysAreSortedAndSeparateFromValues()
    {
        Registry registry(RegistryScope::LocalMachine);
        // Created out of order on purpose: the listing below has to be sorted, unlike the names of
        // values.
        for (const char *name : {"beta", "Alpha", "gamma"})
            QCOMPARE(registry.createKey(testKey + QStringLiteral("\\") + QLatin1String(name)), 0);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("zeta"), RegistryValue::fromDWord(1)),
                 0);
        // This value shares its name, apart from case, with the sub key "Alpha". The two kinds are
        // stored apart and must not disturb each other.
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("alpha"), RegistryValue::fromDWord(1)),
                 0);

        QStringList names;
        QCOMPARE(registry.subKeyNames(testKey, &names), 0);
        QCOMPARE(names,
                 QStringList(
                     {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
        QCOMPARE(registry.valueNames(testKey, &names), 0);
        QCOMPARE(names, QStringList({QStringLiteral("zeta"), QStringLiteral("alpha")}));

        // Deleting ignores case as well, and the other value has to stay.
        QCOMPARE(registry.deleteValue(testKey, QStringLiteral("ZETA")), 0);
        QCOMPARE(registry.valueNames(testKey, &names), 0);
        QCOMPARE(names, QStringList{QStringLiteral("alpha")});
    }

    void testDeleteTree()
    {
        Registry registry(RegistryScope::CurrentUser);
        const QString parent = QStringLiteral("Software\\Classes\\CLSID");
        const QString doomed = parent + QStringLiteral("\\{A}");
        QCOMPARE(registry.writeValue(doomed, QString(), RegistryValue::fromString("x")), 0);
        QCOMPARE(registry.writeValue(doomed + QStringLiteral("\\DefaultIcon"), QString(),
                                     RegistryValue::fromString("y")),
                 0);
        // Creates the keys in between as well, so the deletion has to go down through several
        // levels, including keys without values.
        QCOMPARE(registry.createKey(doomed + QStringLiteral("\\Shell\\Open\\Command")), 0);
        // A neighbour of the doomed key, which has to survive.
        QCOMPARE(registry.writeValue(parent + QStringLiteral("\\{B}"), QStringLiteral("v"),
                                     RegistryValue::fromDWord(1)),
                 0);

        // The path is given in another case than the keys were created with, so deletion has to
        // look up the stored spelling.
        QCOMPARE(registry.deleteTree(QStringLiteral("software\\classes\\clsid\\{a}")), 0);
        QCOMPARE(registry.checkKey(doomed), ENOENT);
        QCOMPARE(registry.checkKey(doomed + QStringLiteral("\\DefaultIcon")), ENOENT);
        QStringList names;
        QCOMPARE(registry.subKeyNames(parent, &names), 0);
        QCOMPARE(names, QStringList{QStringLiteral("{B}")});
        // Nothing is left aside in the store.
        const QStringList files = filesBelow(registry.location());
        // No path in the store may contain the ".deleting-" marker once the call has returned.
        for (const QString &file : files)
            QVERIFY2(!file.contains(QStringLiteral(".deleting-")), qPrintable(file));

        // The root itself may not be deleted. The refusal is EPERM, which differs from the ENOENT
        // for a key that is already gone.
        QCOMPARE(registry.deleteTree(QString()), EPERM);
        QCOMPARE(registry.deleteTree(doomed), ENOENT);
    }

    void testUnreadableKeyReportsAccessDenied()
    {
        // File modes do not hold root back, so the errors expected below would not occur.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every folder");
        Registry registry(RegistryScope::CurrentUser);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("v"), RegistryValue::fromDWord(1)), 0);
        const QString folder = registry.location() + QStringLiteral("/Software/Brennic Inc/Tavrel");
        // Confirms that the path built by hand is the key's real folder before its mode is
        // changed.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0), 0);

        RegistryValue value;
        // The key exists but cannot be entered. Reporting ENOENT would make a caller believe that
        // it is missing and may be created.
        QCOMPARE(registry.checkKey(testKey), EACCES);
        QCOMPARE(registry.readValue(testKey, QStringLiteral("v"), &value), EACCES);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("v"), RegistryValue::fromDWord(2)),
                 EACCES);
        // Its neighbours are unaffected.
        QCOMPARE(registry.checkKey(QStringLiteral("Software\\Brennic Inc")), 0);
    }

    void testWritesReplaceTheValuesFileAtomically()
    {
        Registry registry(RegistryScope::CurrentUser);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("a"), RegistryValue::fromDWord(1)), 0);
        const QString keyFolder
            = registry.location() + QStringLiteral("/Software/Brennic Inc/Tavrel");
        const QString valuesFile = keyFolder + QStringLiteral("/.values");
        const QByteArray before = TestUtils::readFile(valuesFile);
        QVERIFY(before.contains("a=dword:1"));

        // A reader that has the file open keeps seeing the complete old content: the new
        // content arrives as a new file renamed over the old one.
        const int reader = ::open(QFile::encodeName(valuesFile).constData(), O_RDONLY);
        QVERIFY(reader >= 0);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("b"), RegistryValue::fromDWord(2)), 0);
        // The buffer has 100 bytes to spare, so that text added to the same file would be read too
        // and make the comparison fail.
        QByteArray seen(before.size() + 100, '\0');
        const ssize_t got = ::pread(reader, seen.data(), seen.size(), 0);
        ::close(reader);
        // Had the file been rewritten in place, this descriptor would see the new record as well.
        QCOMPARE(seen.left(got), before);
        QVERIFY(TestUtils::readFile(valuesFile).contains("b=dword:2"));

        // No temporary files stay behind.
        QCOMPARE(QDir(keyFolder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral(".values")});

        if (TestUtils::runningAsRoot())
            return;
        // A write that cannot happen leaves the old values as they were.
        QCOMPARE(::chmod(QFile::encodeName(keyFolder).constData(), 0555), 0);
        QCOMPARE(registry.writeValue(testKey, QStringLiteral("c"), RegistryValue::fromDWord(3)),
                 EACCES);
        QStringList names;
        // Mode 0555 still allows reading and entering, so the earlier values can be listed and "c"
        // must be absent.
        QCOMPARE(registry.valueNames(testKey, &names), 0);
        QCOMPARE(names, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    }

    void testValuesSurviveIntoAnotherProcess_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegistryValue>("value");
        // The child's exact output: the number of the type, a colon and the data, with binary data
        // as hex.
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("string") << "Tavrel" << RegistryValue::fromString(QStringLiteral("/opt/ü x"))
                                << QByteArray("1:/opt/ü x");
        QTest::newRow("dword") << "Light" << RegistryValue::fromDWord(1) << QByteArray("4:1");
        QTest::newRow("binary") << "Settings"
                                << RegistryValue::fromBinary(QByteArray::fromHex("0001ff"))
                                << QByteArray("3:0001ff");
    }

    void testValuesSurviveIntoAnotherProcess()
    {
        QFETCH(QString, name);
        QFETCH(RegistryValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(Registry(RegistryScope::CurrentUser).writeValue(testKey, name, value), 0);

        QProcess child;
        // The name is passed in lower case, so the lookup has to ignore case in the other process
        // too.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--read"), testKey, name.toLower()});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), expected);
    }

    // Both children add values to the same key, and so to the same values file. Adding one means
    // reading the file and writing it back with one record more. Unless the writers take turns,
    // one replaces the file with a version that lacks what the other has just added.
    void testConcurrentWritersKeepEachOthersValues()
    {
        const int perWriter = 40;
        QProcess first;
        QProcess second;
        const QString program = QCoreApplication::applicationFilePath();
        const QString count = QString::number(perWriter);
        // Start returns without waiting for the program to finish, so both children run at the
        // same time. The prefixes keep their names apart: a0 to a39 and b0 to b39.
        first.start(program, {QStringLiteral("--write-many"), testKey, QStringLiteral("a"), count});
        second.start(program,
                     {QStringLiteral("--write-many"), testKey, QStringLiteral("b"), count});
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        QStringList names;
        QCOMPARE(Registry(RegistryScope::CurrentUser).valueNames(testKey, &names), 0);
        // 2 x 40 = 80 names. A smaller number means that an update was lost.
        QCOMPARE(names.size(), 2 * perWriter);
        for (int i = 0; i < perWriter; ++i) {
            QVERIFY(names.contains(QStringLiteral("a%1").arg(i)));
            QVERIFY(names.contains(QStringLiteral("b%1").arg(i)));
        }
    }
};

// Written by hand because the same binary also serves as the child process. The child modes are
// recognised before Qt Test sees the arguments, since it would not know these options. Otherwise
// the result is that of the test run, nonzero when a test failed.
int main(int argc, char *argv[])
{
    if (argc > 1 && (qstrcmp(argv[1], "--read") == 0 || qstrcmp(argv[1], "--write-many") == 0))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "testregistry.moc"
