#include "platform/autostart.h"
#include "platform/registry.h"
#include "platform/systemerror.h"
#include "platform/taskbar.h"
#include "testutils.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

using namespace ZAV;
using Platform::Registry;
using Platform::RegistryScope;
using Platform::RegistryValue;
using Platform::RegistryValueType;

Q_DECLARE_METATYPE(ZAV::Platform::RegistryValue)

namespace {

const QString testKey = QStringLiteral("Software\\Brennic Inc\\Tavrel");
const QString personalizeKey
    = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

// Child mode: opens the file, says "ready", and keeps it open until its input closes.
int holdFileOpen(const char *path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) { }
    return 0;
}

const QRegularExpression readAssertion(
    QRegularExpression::escape(QStringLiteral("ASSERT: \"result == 0L || result == 2L\"")));
const QRegularExpression
    writeAssertion(QRegularExpression::escape(QStringLiteral("ASSERT: \"result == 0L\"")));

} // namespace

class TestUtilitySystem : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> _root;

private slots:
    void init()
    {
        _root.reset(new QTemporaryDir);
        QVERIFY(_root->isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_root->path()));
    }

    void cleanup() { qunsetenv("TESSEL_PLATFORM_ROOT"); }

    void testRegistryGetMissingIsQuiet()
    {
        TestUtils::LogCapture log(TestUtils::LogCapture::PassOnAll);
        QVERIFY(
            !Utility::registryGetKeyValue(RegistryScope::CurrentUser, testKey, QStringLiteral("x"))
                 .isValid());
        QVERIFY(Utility::registrySetKeyValue(RegistryScope::CurrentUser, testKey,
                                             QStringLiteral("other"), RegistryValueType::DWord, 1));
        QVERIFY(
            !Utility::registryGetKeyValue(RegistryScope::CurrentUser, testKey, QStringLiteral("x"))
                 .isValid());
        QVERIFY(!Utility::registryKeyExists(RegistryScope::CurrentUser, testKey + "\\Missing"));
        QVERIFY(Utility::registryKeyExists(RegistryScope::CurrentUser, testKey));
        QCOMPARE(log.lines(), QStringList());
    }

    void testRegistryValueForms_data()
    {
        QTest::addColumn<RegistryValue>("stored");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("string") << RegistryValue::fromString(QStringLiteral("abc"))
                                << QVariant(QStringLiteral("abc"));
        QTest::newRow("string ending in NUL")
            << RegistryValue::fromString(QStringLiteral("abc") + QChar(0))
            << QVariant(QStringLiteral("abc"));
        QTest::newRow("empty string")
            << RegistryValue::fromString(QString()) << QVariant(QString());
        QTest::newRow("expandable string, not expanded")
            << RegistryValue::fromString(QStringLiteral("%HOME%"), RegistryValueType::ExpandString)
            << QVariant(QStringLiteral("%HOME%"));
        QTest::newRow("dword 1") << RegistryValue::fromDWord(1) << QVariant(1);
        QTest::newRow("dword high bit") << RegistryValue::fromDWord(0xFFFFFFFEu) << QVariant(-2);
        QTest::newRow("binary: byte 12")
            << RegistryValue::fromBinary(QByteArray::fromHex("000000000000000000000000030000"))
            << QVariant(3);
        QTest::newRow("binary: byte 12 is signed")
            << RegistryValue::fromBinary(QByteArray::fromHex("00000000000000000000000080"))
            << QVariant(-128);
        QTest::newRow("binary shorter than 13 bytes")
            << RegistryValue::fromBinary(QByteArray(12, '\x05')) << QVariant();
    }

    void testRegistryValueForms()
    {
        QFETCH(RegistryValue, stored);
        QFETCH(QVariant, expected);
        QCOMPARE(
            Registry(RegistryScope::CurrentUser).writeValue(testKey, QStringLiteral("v"), stored),
            0);
        const QVariant value = Utility::registryGetKeyValue(RegistryScope::CurrentUser, testKey,
                                                            QStringLiteral("v"));
        QCOMPARE(value.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(value.typeId(), expected.typeId());
            QCOMPARE(value, expected);
        }
    }

    void testRegistrySetTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<RegistryValue>("stored");

        QTest::newRow("string") << int(RegistryValueType::String) << QVariant(QStringLiteral("x y"))
                                << RegistryValue::fromString(QStringLiteral("x y"));
        QTest::newRow("expandable string")
            << int(RegistryValueType::ExpandString) << QVariant(QStringLiteral("%APPDATA%"))
            << RegistryValue::fromString(QStringLiteral("%APPDATA%"),
                                         RegistryValueType::ExpandString);
        QTest::newRow("dword") << int(RegistryValueType::DWord) << QVariant(1)
                               << RegistryValue::fromDWord(1);
        QTest::newRow("negative dword") << int(RegistryValueType::DWord) << QVariant(-1)
                                        << RegistryValue::fromDWord(0xFFFFFFFFu);
        // Anything that is no string is written as a DWORD, binary included.
        QTest::newRow("binary becomes dword")
            << int(RegistryValueType::Binary) << QVariant(7) << RegistryValue::fromDWord(7);
    }

    void testRegistrySetTypes()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(RegistryValue, stored);
        QVERIFY(Utility::registrySetKeyValue(RegistryScope::LocalMachine, testKey,
                                             QStringLiteral("v"),
                                             static_cast<RegistryValueType>(type), value));
        RegistryValue read;
        QCOMPARE(
            Registry(RegistryScope::LocalMachine).readValue(testKey, QStringLiteral("v"), &read),
            0);
        QCOMPARE(read, stored);
    }

    void testRegistryDeletes()
    {
        const auto user = RegistryScope::CurrentUser;
        QVERIFY(Utility::registrySetKeyValue(user, testKey, QStringLiteral("a"),
                                             RegistryValueType::String, QStringLiteral("1")));
        QVERIFY(Utility::registrySetKeyValue(user, testKey + QStringLiteral("\\Sub\\Deeper"),
                                             QStringLiteral("b"), RegistryValueType::DWord, 2));

        QVERIFY(Utility::registryDeleteKeyValue(user, testKey, QStringLiteral("a")));
        QVERIFY(!Utility::registryGetKeyValue(user, testKey, QStringLiteral("a")).isValid());
        QTest::ignoreMessage(QtCriticalMsg, writeAssertion);
        QVERIFY(!Utility::registryDeleteKeyValue(user, testKey, QStringLiteral("a")));

        QVERIFY(Utility::registryDeleteKeyTree(user, testKey));
        QVERIFY(!Utility::registryKeyExists(user, testKey));
        QVERIFY(Utility::registryKeyExists(user, QStringLiteral("Software\\Brennic Inc")));
        QTest::ignoreMessage(QtCriticalMsg, writeAssertion);
        QVERIFY(!Utility::registryDeleteKeyTree(user, testKey));
        QTest::ignoreMessage(QtCriticalMsg, writeAssertion);
        QVERIFY(!Utility::registryDeleteKeyValue(user, testKey, QStringLiteral("a")));
    }

    void testRegistryWalks()
    {
        const auto user = RegistryScope::CurrentUser;
        for (const char *name : {"One", "Two", "Three"}) {
            QVERIFY(Utility::registrySetKeyValue(
                user, testKey + QStringLiteral("\\") + QLatin1String(name), QStringLiteral("Id"),
                RegistryValueType::String, QLatin1String(name)));
            QVERIFY(Utility::registrySetKeyValue(user, testKey, QLatin1String(name),
                                                 RegistryValueType::DWord, 1));
        }

        // The walked key addresses its sub-keys, and the callback may delete them.
        QStringList ids;
        QVERIFY(Utility::registryWalkSubKeys(
            user, testKey, [&](const Platform::RegistryKey &key, const QString &subKey) {
                ids.append(
                    Utility::registryGetKeyValue(key, subKey, QStringLiteral("Id")).toString());
                QVERIFY(Utility::registryDeleteKeyTree(key, subKey));
            }));
        QCOMPARE(ids, QStringList({"One", "Three", "Two"}));
        QVERIFY(!Utility::registryKeyExists(user, testKey + QStringLiteral("\\Two")));

        QStringList values;
        QVERIFY(Utility::registryWalkValues(user, testKey, [&](const QString &name, bool *stop) {
            values.append(name);
            Q_UNUSED(stop)
        }));
        QCOMPARE(values, QStringList({"One", "Two", "Three"}));

        values.clear();
        QVERIFY(Utility::registryWalkValues(user, testKey, [&](const QString &name, bool *stop) {
            values.append(name);
            *stop = true;
        }));
        QCOMPARE(values, QStringList{"One"});

        QTest::ignoreMessage(QtCriticalMsg, writeAssertion);
        QVERIFY(!Utility::registryWalkSubKeys(
            user, QStringLiteral("Missing"),
            [](const Platform::RegistryKey &, const QString &) { QFAIL("no keys to walk"); }));
        QTest::ignoreMessage(QtCriticalMsg, writeAssertion);
        QVERIFY(!Utility::registryWalkValues(
            user, QStringLiteral("Missing"),
            [](const QString &, bool *) { QFAIL("no values to walk"); }));
    }

    void testUnreadableKeyExists()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every folder");
        const auto user = RegistryScope::CurrentUser;
        QVERIFY(Utility::registrySetKeyValue(user, testKey, QStringLiteral("v"),
                                             RegistryValueType::DWord, 1));
        const QString folder
            = Registry(user).location() + QStringLiteral("/Software/Brennic Inc/Tavrel");
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0), 0);

        QVERIFY(Utility::registryKeyExists(user, testKey));
        QTest::ignoreMessage(QtCriticalMsg, readAssertion);
        QVERIFY(!Utility::registryGetKeyValue(user, testKey, QStringLiteral("v")).isValid());
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    // The machine-wide store, as a user without the right to change it has it: every change is
    // refused with a warning that says why, and no assertion.
    void testRefusedRegistryChangeIsAWarning()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root changes every store");
        const auto machine = RegistryScope::LocalMachine;
        QVERIFY(Utility::registrySetKeyValue(machine, testKey, QStringLiteral("v"),
                                             RegistryValueType::DWord, 1));
        const QByteArray store = QFile::encodeName(Registry(machine).location());
        const QByteArrayList folders{store, store + "/Software", store + "/Software/Brennic Inc",
                                     store + "/Software/Brennic Inc/Tavrel"};
        for (const QByteArray &folder : folders)
            QCOMPARE(::chmod(folder.constData(), 0555), 0);
        const auto restore = qScopeGuard([&folders] {
            for (const QByteArray &folder : folders)
                ::chmod(folder.constData(), 0755);
        });

        TestUtils::LogCapture log;
        QVERIFY(!Utility::registrySetKeyValue(machine, testKey, QStringLiteral("v"),
                                              RegistryValueType::DWord, 2));
        QVERIFY(!Utility::registrySetKeyValue(machine, testKey + QStringLiteral("\\New"),
                                              QStringLiteral("v"), RegistryValueType::String,
                                              QStringLiteral("x")));
        QVERIFY(!Utility::registryDeleteKeyValue(machine, testKey, QStringLiteral("v")));
        QVERIFY(!Utility::registryDeleteKeyTree(machine, testKey));
        QCOMPARE(log.count(QStringLiteral("ASSERT")), 0);
        QCOMPARE(log.count(QStringLiteral("The registry refused a change of HKEY_LOCAL_MACHINE")),
                 4);
        QVERIFY2(log.find(QStringLiteral("refused")).contains(Platform::systemErrorText(EACCES)),
                 qPrintable(log.all()));
        QCOMPARE(Utility::registryGetKeyValue(machine, testKey, QStringLiteral("v")).toInt(), 1);
    }

    void testLaunchOnStartup()
    {
        const QString app = QStringLiteral("Tavrel");
        QVERIFY(!Utility::hasLaunchOnStartup(app));
        Utility::setLaunchOnStartup(app, QStringLiteral("Tavrel desktop"), true);
        QVERIFY(Utility::hasLaunchOnStartup(app));
        QVERIFY(!Utility::hasSystemLaunchOnStartup(app));
        RegistryValue value;
        QCOMPARE(Registry(RegistryScope::CurrentUser)
                     .readValue(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                app, &value),
                 0);
        QCOMPARE(value,
                 RegistryValue::fromString(
                     QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));

        Utility::setLaunchOnStartup(app, QString(), false);
        QVERIFY(!Utility::hasLaunchOnStartup(app));
        Utility::setLaunchOnStartup(app, QString(), false); // already off: quiet

        QCOMPARE(
            Registry(RegistryScope::LocalMachine)
                .writeValue(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                            app, RegistryValue::fromString(QStringLiteral("/usr/bin/tavrel"))),
            0);
        QVERIFY(Utility::hasSystemLaunchOnStartup(app));
        QVERIFY(!Utility::hasLaunchOnStartup(app));
    }

    // What starts the program at login here is the session's autostart entry: written and
    // removed with the "Run" value, and switched off by the user in the desktop's settings.
    void testLaunchOnStartupEntry()
    {
        const QString app = QStringLiteral("Tavrel");
        const QString entry
            = _root->path() + QStringLiteral("/home/.config/autostart/Tavrel.desktop");
        QCOMPARE(Platform::autostartEntryPath(RegistryScope::CurrentUser, app), entry);
        Utility::setLaunchOnStartup(app, QStringLiteral("Tavrel desktop"), true);
        const QByteArray written = TestUtils::readFile(entry);
        QCOMPARE(written,
                 Platform::autostartEntryText(QStringLiteral("Tavrel desktop"),
                                              QCoreApplication::applicationFilePath()));
        QVERIFY(written.startsWith("[Desktop Entry]\nType=Application\nName=Tavrel desktop\n"));

        // Switched off in the desktop's settings: the session does not run it, so it is off.
        QVERIFY(TestUtils::writeFile(entry, written + "Hidden=true\n"));
        QVERIFY(!Utility::hasLaunchOnStartup(app));
        Utility::setLaunchOnStartup(app, QString(), true);
        QVERIFY(Utility::hasLaunchOnStartup(app));
        QVERIFY(TestUtils::readFile(entry).contains("\nName=Tavrel\n"));
        QVERIFY(TestUtils::writeFile(entry, "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
        QVERIFY(!Utility::hasLaunchOnStartup(app));

        // Removed by the user, with the "Run" value left: off, and switched on again in full.
        QVERIFY(QFile::remove(entry));
        QVERIFY(!Utility::hasLaunchOnStartup(app));
        Utility::setLaunchOnStartup(app, QString(), true);
        QVERIFY(QFileInfo::exists(entry));
        Utility::setLaunchOnStartup(app, QString(), false);
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!Utility::hasLaunchOnStartup(app));

        // A machine-wide entry.
        const QString machine = _root->path() + QStringLiteral("/etc/xdg/autostart/Tavrel.desktop");
        QCOMPARE(Platform::autostartEntryPath(RegistryScope::LocalMachine, app), machine);
        QVERIFY(TestUtils::writeFile(machine, "[Desktop Entry]\nType=Application\nExec=tavrel\n"));
        QVERIFY(Utility::hasSystemLaunchOnStartup(app));
        QVERIFY(!Utility::hasLaunchOnStartup(app));
    }

    // The program's path in the Exec line, quoted and escaped as the entry format asks.
    void testAutostartExecLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/Tavrel" << QByteArray("Exec=/usr/bin/Tavrel");
        QTest::newRow("space") << "/opt/My Apps/Tavrel"
                               << QByteArray("Exec=\"/opt/My Apps/Tavrel\"");
        QTest::newRow("percent") << "/opt/100%/Tavrel" << QByteArray("Exec=/opt/100%%/Tavrel");
        QTest::newRow("dollar and quote")
            << "/opt/$HOME \"x\"/Tavrel"
            << QByteArray("Exec=\"/opt/\\\\$HOME \\\\\"x\\\\\"/Tavrel\"");
        QTest::newRow("backslash")
            << "/opt/a\\b/Tavrel" << QByteArray("Exec=\"/opt/a\\\\\\\\b/Tavrel\"");
        QTest::newRow("newline") << "/opt/a\nb" << QByteArray("Exec=\"/opt/a\\nb\"");
    }

    void testAutostartExecLine()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QByteArray text = Platform::autostartEntryText(QStringLiteral("Tavrel"), program);
        const QList<QByteArray> lines = text.split('\n');
        QVERIFY2(lines.contains(exec), text.constData());
        QCOMPARE(lines.size(), 7); // six lines and the empty rest after the last newline
    }

    // The favourite link, and nothing in the folder itself: no file manager here reads the
    // folder icon of a Desktop.ini.
    void testFavLink()
    {
        const QString folder = _root->path() + QStringLiteral("/Sync Folder");
        QVERIFY(QDir().mkpath(folder));
        const QString desktopIni = folder + QStringLiteral("/Desktop.ini");
        const QString link
            = _root->path() + QStringLiteral("/home/.local/share/Links/Sync Folder.lnk");

        Utility::setupFavLink(folder);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(QFileInfo(link).symLinkTarget(), folder);

        // A second time cannot make the link again; the user's own Desktop.ini stays as it is.
        QVERIFY(TestUtils::writeFile(desktopIni, "mine"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^linking .* failed!$"));
        Utility::setupFavLink(folder);
        QCOMPARE(TestUtils::readFile(desktopIni), QByteArray("mine"));

        Utility::removeFavLink(folder);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(TestUtils::readFile(desktopIni), QByteArray("mine"));

        // Without a link nothing goes but the warning.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Removing a favorite link from .* failed\\.$"));
        Utility::removeFavLink(folder);
        QCOMPARE(TestUtils::readFile(desktopIni), QByteArray("mine"));
    }

    void testFormatWinError_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not found") << 2 << "WindowsError: 2: No such file or directory";
        QTest::newRow("access denied, hex code") << 13 << "WindowsError: d: Permission denied";
        QTest::newRow("HRESULT") << qint32(0x80070005)
                                 << "WindowsError: -7ff8fffb: Unknown error 0x80070005";
        QTest::newRow("IDispatch range")
            << qint32(0x80040205) << "WindowsError: -7ffbfdfb: IDispatch error #5";
        QTest::newRow("unknown positive") << 100000 << "WindowsError: 186a0: Unknown error 0x186A0";
        QTest::newRow("minus one") << -1 << "WindowsError: -1: Unknown error 0xFFFFFFFF";
    }

    void testFormatWinError()
    {
        QFETCH(qint32, code);
        QFETCH(QString, expected);
        QCOMPARE(Utility::formatWinError(code), expected);
    }

    void testCurrentUserName()
    {
        QProcess id;
        id.start(QStringLiteral("id"), {QStringLiteral("-un")});
        QVERIFY(id.waitForFinished());
        QCOMPARE(Utility::getCurrentUserName(),
                 QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed());
    }

    void testCanCreateFileInPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("expected");
        QTest::newRow("writable") << "w" << 0700 << true;
        QTest::newRow("writable, trailing slash") << "w/" << 0700 << true;
        QTest::newRow("read-only") << "r" << 0500 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
    }

    void testCanCreateFileInPath()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, expected);
        if (!expected && mode != 0 && TestUtils::runningAsRoot())
            QSKIP("root writes into read-only folders");
        const QString path = _root->path() + QLatin1Char('/') + folder;
        if (mode != 0) {
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        }
        {
            Utility::NtfsPermissionLookupRAII permissionLookup;
            QCOMPARE(Utility::canCreateFileInPath(path), expected);
        }
        if (mode != 0) {
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            ::chmod(QFile::encodeName(path).constData(), 0700);
        }
        QVERIFY(!QFileInfo::exists(_root->path() + QStringLiteral("/missing")));
    }

    void testProcessesKeepingFileOpen()
    {
        const QString path = _root->path() + QStringLiteral("/held.txt");
        QVERIFY(TestUtils::writeFile(path, "x"));
        const QString other = _root->path() + QStringLiteral("/free.txt");
        QVERIFY(TestUtils::writeFile(other, "y"));

        QVERIFY(Utility::queryProcessInfosKeepingFileOpen(path).isEmpty());
        QVERIFY(Utility::queryProcessInfosKeepingFileOpen(_root->path() + "/missing").isEmpty());

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-open"), path});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(30000));
        QCOMPARE(child.readLine(), QByteArray("ready\n"));

        const auto holders = Utility::queryProcessInfosKeepingFileOpen(path);
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders.first().processId, static_cast<quint32>(child.processId()));
        QCOMPARE(holders.first().processName,
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(Utility::queryProcessInfosKeepingFileOpen(other).isEmpty());

        // A second holder, this process, joins the list in process-id order.
        QFile own(path);
        QVERIFY(own.open(QIODevice::ReadOnly));
        auto both = Utility::queryProcessInfosKeepingFileOpen(path);
        QCOMPARE(both.size(), 2);
        QVERIFY(both.at(0).processId < both.at(1).processId);
        own.close();

        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
        QVERIFY(Utility::queryProcessInfosKeepingFileOpen(path).isEmpty());
    }

    void testTaskbarGeometry_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("no panel") << screen << screen << QRect();
        QTest::newRow("bottom") << screen << QRect(0, 0, 1920, 1040) << QRect(0, 1040, 1920, 40);
        QTest::newRow("top") << screen << QRect(0, 32, 1920, 1048) << QRect(0, 0, 1920, 32);
        QTest::newRow("left") << screen << QRect(64, 0, 1856, 1080) << QRect(0, 0, 64, 1080);
        QTest::newRow("right") << screen << QRect(0, 0, 1856, 1080) << QRect(1856, 0, 64, 1080);
        QTest::newRow("top bar and larger left dock")
            << screen << QRect(80, 30, 1840, 1050) << QRect(0, 0, 80, 1080);
        QTest::newRow("second screen, bottom")
            << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 984)
            << QRect(1920, 984, 1280, 40);
        QTest::newRow("no screen") << QRect() << QRect() << QRect();
    }

    void testTaskbarGeometry()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(Platform::taskbarGeometry(screen, available), expected);
    }

    void testTaskbarWithoutGuiApplication() { QVERIFY(Utility::getTaskbarDimensions().isNull()); }

    void testDarkSystray_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<RegistryValue>("value");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no key") << false << RegistryValue() << true;
        QTest::newRow("light") << true << RegistryValue::fromDWord(1) << false;
        QTest::newRow("dark") << true << RegistryValue::fromDWord(0) << true;
        QTest::newRow("other number") << true << RegistryValue::fromDWord(2) << true;
        QTest::newRow("not a number") << true << RegistryValue::fromString("yes") << true;
    }

    void testDarkSystray()
    {
        QFETCH(bool, write);
        QFETCH(RegistryValue, value);
        QFETCH(bool, dark);
        if (write) {
            QCOMPARE(Registry(RegistryScope::CurrentUser)
                         .writeValue(personalizeKey, QStringLiteral("SystemUsesLightTheme"), value),
                     0);
        }
        QCOMPARE(Utility::hasDarkSystray(), dark);
    }

    void testUnixTimeToFiletime_data()
    {
        QTest::addColumn<qint64>("unixTime");
        QTest::addColumn<qint64>("fileTime");
        QTest::newRow("epoch") << qint64(0) << qint64(116444736000000000LL);
        QTest::newRow("one second") << qint64(1) << qint64(116444736010000000LL);
        QTest::newRow("2038 boundary") << qint64(2147483648LL) << qint64(137919572480000000LL);
        QTest::newRow("year 2100") << qint64(4102444800LL) << qint64(157469184000000000LL);
        QTest::newRow("before 1970") << qint64(-86400) << qint64(116443872000000000LL);
        QTest::newRow("1601") << qint64(-11644473600LL) << qint64(0);
    }

    void testUnixTimeToFiletime()
    {
        QFETCH(qint64, unixTime);
        QFETCH(qint64, fileTime);

        Utility::FileTime ft;
        Utility::UnixTimeToFiletime(unixTime, &ft);
        QCOMPARE(ft.lowDateTime, static_cast<quint32>(fileTime));
        QCOMPARE(ft.highDateTime, static_cast<quint32>(static_cast<quint64>(fileTime) >> 32));

        Utility::LargeIntegerFileTime large;
        Utility::UnixTimeToLargeIntegerFiletime(unixTime, &large);
        QCOMPARE(large.quadPart(), fileTime);

        Utility::LargeIntegerFileTime converted;
        Utility::FiletimeToLargeIntegerFiletime(&ft, &converted);
        QCOMPARE(converted.quadPart(), fileTime);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-open") == 0)
        return holdFileOpen(argv[2]);
    QCoreApplication app(argc, argv);
    TestUtilitySystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "testutilitysystem.moc"
