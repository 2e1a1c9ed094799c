// The general page over the real configuration file, with the platform layer's stores in a
// folder of the test's own: each switch and the key it writes, start at login through the
// session's autostart entries (also a machine-wide one), the navigation-pane switch, the one
// ignore-list editor, the legal notice, and the debug archive: a real ZIP file of the
// configuration, the logs and a real folder's journal, listed and read back with unzip, with
// every secret masked and every failure reported.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktopaccountfixture.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "logging/logger.h"
#include "modalbuttonpress.h"
#include "platform/autostart.h"
#include "platform/registry.h"
#include "settings/debugarchive.h"
#include "settings/generalsettings.h"
#include "settings/ignorelisteditor.h"
#include "testutils.h"
#include "utility.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestUtils::namedChild;
using ZAV::AccountManager;
using ZAV::ConfigFile;
using ZAV::DebugArchive;
using ZAV::GeneralSettings;
using ZAV::Logger;
namespace Platform = ZAV::Platform;

namespace {

QCheckBox *box(QWidget *page, const char *name)
{
    return namedChild<QCheckBox>(page, name);
}

QVariant stored(const QString &key)
{
    return QSettings(ConfigFile().configFile(), QSettings::IniFormat).value(key);
}

void store(const QString &key, const QVariant &value)
{
    QSettings settings(ConfigFile().configFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QString userEntry()
{
    return Platform::autostartEntryPath(Platform::RegistryScope::CurrentUser,
                                        QStringLiteral("Tavrel"));
}

QString machineEntry()
{
    return Platform::autostartEntryPath(Platform::RegistryScope::LocalMachine,
                                        QStringLiteral("Tavrel"));
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// The entry names of the archive as `unzip -l` lists them, in their order: the names start
// where the last column of the dashed line under the heading starts.
QStringList listed(const QString &archive)
{
    const Run listing = run(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
    if (listing.exitCode != 0)
        return {QStringLiteral("<unzip failed>")};
    QStringList names;
    qsizetype nameColumn = -1;
    for (const QByteArray &line : listing.out.split('\n')) {
        if (line.startsWith("---------")) {
            if (nameColumn >= 0)
                break;
            nameColumn = line.lastIndexOf(' ') + 1;
            continue;
        }
        if (nameColumn >= 0)
            names.append(QString::fromUtf8(line.mid(nameColumn)));
    }
    return names;
}

QByteArray entryContent(const QString &archive, const QString &name)
{
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name}).out;
}

QByteArray gunzip(const QByteArray &compressed)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    gzip.write(compressed);
    gzip.closeWriteChannel();
    gzip.waitForFinished(30000);
    return gzip.readAllStandardOutput();
}

QByteArray gzipped(const QByteArray &plain)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.write(plain);
    gzip.closeWriteChannel();
    gzip.waitForFinished(30000);
    return gzip.readAllStandardOutput();
}

// The secrets the configuration and the logs of these tests hold.
const QByteArrayList secrets{"s3cret-pass",     "aHVudGVyMg",     "hunter2",    "tok3n-value",
                             "x9-app-password", "pw2-in-old-log", "live-s3cret"};

QByteArray secretsIn(const QByteArray &content)
{
    QByteArrayList found;
    for (const QByteArray &secret : secrets) {
        if (content.contains(secret))
            found.append(secret);
    }
    return found.join(", ");
}

} // namespace

class TestGeneralSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir _root;
    QTemporaryDir _work;
    QList<bool> _navigationPane;

private slots:
    void initTestCase()
    {
        // The platform layer's stores (autostart entries, the registry) below a folder of our
        // own, machine-wide ones included; it is read on every call.
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_root.path()));
        QVERIFY(userEntry().startsWith(_root.path()));
        GeneralSettings::setNavigationPaneSwitch(
            [this](bool show) { _navigationPane.append(show); });
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void init()
    {
        QFile::remove(ConfigFile().configFile());
        QFile::remove(userEntry());
        QFile::remove(machineEntry());
        QDir(_root.filePath(QStringLiteral("etc"))).removeRecursively();
        _navigationPane.clear();
        Logger *logger = Logger::instance();
        logger->setLogFile(QString());
        logger->setLogDir(QString());
    }

    void cleanup() { removeAllAccounts(); }

    void testSwitchesWriteTheirKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        // The navigation-pane and server-notification switches store their state also while
        // the page loads: their slots are not the page's saving, which loading holds back.
        QTest::addColumn<bool>("storedByLoading");
        QTest::newRow("server notifications") << "serverNotificationsCheckBox"
                                              << "optionalServerNotifications" << true << true;
        QTest::newRow("external storage") << "newExternalStorage"
                                          << "confirmExternalStorage" << true << false;
        QTest::newRow("trash") << "moveFilesToTrashCheckBox"
                               << "moveToTrash" << false << false;
        QTest::newRow("big folders") << "newFolderLimitCheckBox"
                                     << "useNewBigFolderSizeLimit" << true << false;
        QTest::newRow("navigation pane") << "showInExplorerNavigationPaneCheckBox"
                                         << "showInExplorerNavigationPane" << true << true;
    }

    // Each switch starts from its stored value (or default), writes at once, and a new page
    // reads it back.
    void testSwitchesWriteTheirKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        QFETCH(bool, storedByLoading);
        {
            GeneralSettings page;
            QCheckBox *check = box(&page, name.toLatin1().constData());
            QCOMPARE(check->isChecked(), initially);
            QCOMPARE(stored(key).isValid(), storedByLoading);
            check->click();
            QCOMPARE(stored(key).toBool(), !initially);
        }
        GeneralSettings again;
        QCOMPARE(box(&again, name.toLatin1().constData())->isChecked(), !initially);
    }

    // Unchecked, the limit is stored off with the spin box's value, and the spin box is off.
    void testFolderSizeLimit()
    {
        GeneralSettings page;
        QSpinBox *limit = namedChild<QSpinBox>(&page, "newFolderLimitSpinBox");
        QCOMPARE(limit->value(), 500);
        QVERIFY(limit->isEnabled());
        limit->setValue(1234);
        QCOMPARE(stored(QStringLiteral("newBigFolderSizeLimit")).toLongLong(), 1234);
        QCOMPARE(stored(QStringLiteral("useNewBigFolderSizeLimit")).toBool(), true);
        box(&page, "newFolderLimitCheckBox")->click();
        QCOMPARE(stored(QStringLiteral("useNewBigFolderSizeLimit")).toBool(), false);
        QCOMPARE(stored(QStringLiteral("newBigFolderSizeLimit")).toLongLong(), 1234);
        QVERIFY(!limit->isEnabled());
        QCOMPARE(ConfigFile().newBigFolderSizeLimit(), qMakePair(false, qint64(1234)));
    }

    // A new account reloads the switches from the file and writes nothing back.
    void testAccountAddedReloadsWithoutSaving()
    {
        GeneralSettings page;
        store(QStringLiteral("moveToTrash"), true);
        store(QStringLiteral("confirmExternalStorage"), false);
        QVERIFY(!box(&page, "moveFilesToTrashCheckBox")->isChecked());
        ZAV::AccountPtr account = AccountManager::createAccount();
        account->setUrl(QUrl(QStringLiteral("https://cloud.example.invalid")));
        AccountManager::instance()->addAccount(account);
        QVERIFY(box(&page, "moveFilesToTrashCheckBox")->isChecked());
        QVERIFY(!box(&page, "newExternalStorage")->isChecked());
        for (const char *key :
             {"newBigFolderSizeLimit", "useNewBigFolderSizeLimit", "crashReporter"})
            QVERIFY2(!stored(QLatin1String(key)).isValid(), key);
    }

    // The page's other switches are slots only; the crash reporter box is never shown; the
    // about text is the brand's, its links coloured for the background.
    void testSlotsAndTexts()
    {
        GeneralSettings page;
        QVERIFY(
            QMetaObject::invokeMethod(&page, "slotToggleChatNotifications", Q_ARG(bool, false)));
        QVERIFY(
            QMetaObject::invokeMethod(&page, "slotToggleCallNotifications", Q_ARG(bool, false)));
        QCOMPARE(stored(QStringLiteral("showChatNotifications")).toBool(), false);
        QCOMPARE(stored(QStringLiteral("showCallNotifications")).toBool(), false);

        QCOMPARE(page.sizeHint().width(), 800);
        QVERIFY(!box(&page, "crashreporterCheckBox")->isVisibleTo(&page));
        QCOMPARE(box(&page, "autostartCheckBox")->text(), QStringLiteral("システム開始時に起動"));
        QCOMPARE(box(&page, "serverNotificationsCheckBox")->text(),
                 QStringLiteral("サーバー通知を表示"));
        QCOMPARE(box(&page, "serverNotificationsCheckBox")->toolTip(),
                 QStringLiteral("Server notifications that require attention."));
        auto *about = namedChild<QLabel>(&page, "infoAndUpdatesLabel");
        QVERIFY(about->openExternalLinks());
        QVERIFY(about->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
        QString expected = ZAV::Theme::instance()->about();
        ZAV::Theme::replaceLinkColorStringBackgroundAware(expected);
        QCOMPARE(about->text(), expected);
        page.slotStyleChanged();
        QVERIFY(!namedChild<QWidget>(&page, "updatesContainer")->isVisibleTo(&page));
    }

    void testNavigationPaneSwitch()
    {
        store(QStringLiteral("showInExplorerNavigationPane"), false);
        GeneralSettings page;
        QCheckBox *check = box(&page, "showInExplorerNavigationPaneCheckBox");
        QVERIFY(!check->isChecked());
        QVERIFY(_navigationPane.isEmpty());
        check->click();
        QCOMPARE(stored(QStringLiteral("showInExplorerNavigationPane")).toBool(), true);
        check->click();
        QCOMPARE(stored(QStringLiteral("showInExplorerNavigationPane")).toBool(), false);
        QCOMPARE(_navigationPane, (QList<bool>{true, false}));
    }

    void testAutostart_data()
    {
        QTest::addColumn<QString>("machineWide"); // "", "entry" or "run value"
        QTest::addColumn<QVariant>("storedChoice");
        QTest::newRow("stored on, entry missing") << QString() << QVariant();
        QTest::newRow("stored off") << QString() << QVariant(false);
        QTest::newRow("machine-wide entry") << "entry" << QVariant();
        QTest::newRow("machine-wide run value") << "run value" << QVariant(false);
    }

    void testAutostart()
    {
        QFETCH(QString, machineWide);
        QFETCH(QVariant, storedChoice);
        if (storedChoice.isValid())
            store(QStringLiteral("launchOnSystemStartup"), storedChoice);
        if (machineWide == QLatin1String("entry")) {
            QVERIFY(TestUtils::writeFile(
                machineEntry(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/tavrel\n"));
        } else if (machineWide == QLatin1String("run value")) {
            QCOMPARE(
                Platform::Registry(Platform::RegistryScope::LocalMachine)
                    .writeValue(
                        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                        QStringLiteral("Tavrel"),
                        Platform::RegistryValue::fromString(QStringLiteral("/usr/bin/tavrel"))),
                0);
        }

        GeneralSettings page;
        QCheckBox *autostart = box(&page, "autostartCheckBox");
        if (!machineWide.isEmpty()) {
            QVERIFY(autostart->isChecked());
            QVERIFY(!autostart->isEnabled());
            QCOMPARE(autostart->toolTip(),
                     QStringLiteral(
                         "You cannot disable autostart because system-wide autostart is enabled."));
            autostart->click();
            QVERIFY(autostart->isChecked());
            QVERIFY(!QFileInfo::exists(userEntry()));
            QCOMPARE(stored(QStringLiteral("launchOnSystemStartup")), storedChoice);
            return;
        }

        const bool on = !storedChoice.isValid();
        QCOMPARE(autostart->isChecked(), on);
        QVERIFY(autostart->isEnabled());
        // Building the page restores a missing entry.
        QCOMPARE(QFileInfo::exists(userEntry()), on);
        autostart->click();
        QCOMPARE(QFileInfo::exists(userEntry()), !on);
        QCOMPARE(stored(QStringLiteral("launchOnSystemStartup")).toBool(), !on);
        if (on)
            autostart->click();
        const QByteArray entry = TestUtils::readFile(userEntry());
        QVERIFY(entry.startsWith("[Desktop Entry]\nType=Application\nName=Tavrel\n"));
        const QByteArray execLine
            = "\nExec=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n';
        QVERIFY(entry.contains(execLine));
        QVERIFY(ZAV::Utility::hasLaunchOnStartup(QStringLiteral("Tavrel")));
    }

    // One editor at a time, window-modal over the page, gone when closed.
    void testIgnoreListEditor()
    {
        GeneralSettings page;
        page.show();
        QPushButton *button = namedChild<QPushButton>(&page, "ignoredFilesButton");
        button->click();
        QList<ZAV::IgnoreListEditor *> editors = page.findChildren<ZAV::IgnoreListEditor *>();
        QCOMPARE(editors.size(), 1);
        QPointer<ZAV::IgnoreListEditor> editor = editors.first();
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        button->click();
        QCOMPARE(page.findChildren<ZAV::IgnoreListEditor *>().size(), 1);
        editor->reject();
        QTRY_VERIFY(!editor);
        button->click();
        QCOMPARE(page.findChildren<ZAV::IgnoreListEditor *>().size(), 1);
    }

    void testLegalNotice()
    {
        GeneralSettings page;
        QFont headerFont;
        Qt::Alignment alignment;
        QString notice;
        ModalButtonPress answer(QStringLiteral("closeButton"), [&](QWidget *dialog) {
            auto *header = namedChild<QLabel>(dialog, "header");
            headerFont = header->font();
            alignment = header->alignment();
            notice = namedChild<QLabel>(dialog, "notice")->text();
        });
        QVERIFY(QMetaObject::invokeMethod(&page, "slotShowLegalNotice"));
        QCOMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Legal notice"));
        QVERIFY(!answer.hadParent);
        QCOMPARE(headerFont.pointSize(), 13);
        QCOMPARE(alignment, Qt::AlignCenter);
        QVERIFY(!notice.isEmpty());
    }

    // The whole archive: the configuration, the logs of the log folder under "logs/" (or the one
    // current log file), the journal of a real folder with the files beside it, and the two
    // written entries, in that order; secrets masked everywhere.
    void testDebugArchive_data()
    {
        QTest::addColumn<bool>("logFolder");
        QTest::newRow("log folder") << true;
        QTest::newRow("one log file") << false;
    }

    void testDebugArchive()
    {
        QFETCH(bool, logFolder);
        // The fixture first: it gives the test its own configuration folder.
        FolderFixture f;
        QVERIFY(f.connectAccount());
        ZAV::FolderMan folderMan;
        ZAV::Folder *folder = folderMan.addFolder(
            f.accountState(),
            f.definition(QStringLiteral("Documents"), QStringLiteral("Documents")));
        QVERIFY(folder);
        const QString journal = folder->journalDb()->databaseFilePath();
        QVERIFY(QFileInfo::exists(journal));

        store(QStringLiteral("Proxy/pass"), QByteArray("hunter2").toBase64());
        store(QStringLiteral("Accounts/7/url"),
              QStringLiteral("https://anna:s3cret-pass@cloud.example/"));
        store(QStringLiteral("overrideServerUrl"),
              QStringLiteral("https://tok3n-value@cloud.example"));
        store(QStringLiteral("Accounts/7/dav_user"), QStringLiteral("anna"));

        QTemporaryDir logs;
        Logger *logger = Logger::instance();
        QString liveLog;
        if (logFolder) {
            QVERIFY(TestUtils::writeFile(
                logs.filePath(QStringLiteral("20240501_1010_brennicdrive.log_1")),
                "Connect to url: https://anna:s3cret-pass@cloud.example\n"
                "args --apppassword x9-app-password --logdebug"));
            QVERIFY(TestUtils::writeFile(
                logs.filePath(QStringLiteral("20240501_0900_brennicdrive.log_0.gz")),
                gzipped("old https://bob:pw2-in-old-log@host.example/x\n")));
            QVERIFY(QDir(logs.path()).mkdir(QStringLiteral("subfolder")));
            logger->setLogDir(logs.path());
        } else {
            liveLog = logs.filePath(QStringLiteral("current.log"));
            logger->setLogFlush(true);
            logger->setLogFile(liveLog);
            qInfo() << "Connecting to https://anna:live-s3cret@cloud.example";
        }

        const QString archive
            = _work.filePath(QStringLiteral("debug-%1.zip").arg(QTest::currentDataTag()));
        GeneralSettings page;
        {
            ModalButtonPress answer(QDialogButtonBox::Ok);
            QVERIFY(page.createDebugArchive(archive));
            QCOMPARE(answer.answered, 1);
            QCOMPARE(answer.title, QStringLiteral("Debug Archive Created"));
            QCOMPARE(answer.text, QStringLiteral("Debug archive is created at %1").arg(archive));
        }
        if (!logFolder) {
            logger->setLogFile(QString());
            logger->setLogFlush(false);
        }

        QStringList expected{QFileInfo(ConfigFile().configFile()).fileName()};
        if (logFolder) {
            const QStringList names
                = QDir(logs.path()).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
            QCOMPARE(names.size(), 2);
            for (const QString &name : names)
                expected.append(QStringLiteral("logs/") + name);
        } else {
            expected.append(QStringLiteral("current.log"));
        }
        expected.append(QFileInfo(journal).fileName());
        int companions = 0;
        for (const char *suffix : {"-wal", "-shm"}) {
            if (QFileInfo::exists(journal + QLatin1String(suffix))) {
                expected.append(QFileInfo(journal).fileName() + QLatin1String(suffix));
                ++companions;
            }
        }
        expected << QStringLiteral("__halvix_client_parameters.txt")
                 << QStringLiteral("__halvix_client_buildinfo.txt");
        QCOMPARE(listed(archive), expected);
        qInfo() << "The journal came with" << companions << "files beside it";

        for (const QString &name : expected) {
            QByteArray content = entryContent(archive, name);
            if (name.endsWith(QLatin1String(".gz")))
                content = gunzip(content);
            QVERIFY2(
                secretsIn(content).isEmpty(),
                qPrintable(name + QStringLiteral(": ") + QString::fromLatin1(secretsIn(content))));
        }
        const QByteArray configuration = entryContent(archive, expected.first());
        QVERIFY2(configuration.contains("pass=***"), configuration.constData());
        QVERIFY(configuration.contains("url=https://***@cloud.example/"));
        QVERIFY(configuration.contains("dav_user=anna"));
        if (logFolder) {
            const QByteArray log
                = entryContent(archive, QStringLiteral("logs/20240501_1010_brennicdrive.log_1"));
            QCOMPARE(log,
                     QByteArray("Connect to url: https://***@cloud.example\nargs --apppassword *** "
                                "--logdebug"));
            QCOMPARE(gunzip(entryContent(
                         archive, QStringLiteral("logs/20240501_0900_brennicdrive.log_0.gz"))),
                     QByteArray("old https://***@host.example/x\n"));
        } else {
            QVERIFY(entryContent(archive, QStringLiteral("current.log"))
                        .contains("Connecting to https://***@cloud.example"));
        }
        QCOMPARE(entryContent(archive, QStringLiteral("__halvix_client_parameters.txt")),
                 QCoreApplication::arguments().join(QLatin1Char(' ')).toUtf8());
        const ZAV::Theme *theme = ZAV::Theme::instance();
        QCOMPARE(entryContent(archive, QStringLiteral("__halvix_client_buildinfo.txt")),
                 (theme->aboutInfo() + QStringLiteral("\n\n") + theme->aboutDetails()).toUtf8());
        // The journal is the journal.
        QCOMPARE(entryContent(archive, QFileInfo(journal).fileName()).left(16),
                 QByteArray("SQLite format 3\0", 16));

        // The written entries are plain files for everybody to read, and carry no time.
        const Run info = run(QStringLiteral("zipinfo"), {archive});
        for (const QByteArray &line : info.out.split('\n')) {
            if (line.contains("__halvix_client_")) {
                QVERIFY2(line.startsWith("-rw-r--r--"), line.constData());
                QVERIFY2(line.contains("80-Jan-01 00:00"), line.constData());
            }
        }
    }

    // The command line goes in with its secrets masked: an app password (in both spellings) and
    // the user-info of every URL.
    void testMaskedCommandLine()
    {
        const QString archive = _work.filePath(QStringLiteral("arguments.zip"));
        const QStringList arguments{QStringLiteral("/usr/bin/Tavrel"),
                                    QStringLiteral("--serverurl"),
                                    QStringLiteral("https://anna:s3cret-pass@cloud.example"),
                                    QStringLiteral("--apppassword"),
                                    QStringLiteral("x9-app-password"),
                                    QStringLiteral("--apppassword=hunter2"),
                                    QStringLiteral("--userid"),
                                    QStringLiteral("anna")};
        const DebugArchive::Result result = DebugArchive::write(archive, {}, arguments);
        QVERIFY(result.written);
        QCOMPARE(
            entryContent(archive, QStringLiteral("__halvix_client_parameters.txt")),
            QByteArray("/usr/bin/Tavrel --serverurl https://***@cloud.example --apppassword *** "
                       "--apppassword=*** --userid anna"));
    }

    // A target folder that cannot be written to is refused before anything is written.
    void testReadOnlyTarget()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes to every folder");
        const QString folder = _work.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        GeneralSettings page;
        ModalButtonPress answer(QDialogButtonBox::Ok);
        QVERIFY(!page.createDebugArchive(folder + QStringLiteral("/debug.zip")));
        QCOMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Failed to create debug archive"));
        QCOMPARE(answer.text,
                 QStringLiteral("Could not create debug archive in selected location!"));
        QVERIFY(QDir(folder).isEmpty());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A file that cannot be read is left out, and the user is told which.
    void testUnreadableFileIsReported()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file");
        QTemporaryDir logs;
        const QString unreadable = logs.filePath(QStringLiteral("locked.log"));
        QVERIFY(TestUtils::writeFile(unreadable, "private"));
        QVERIFY(TestUtils::writeFile(logs.filePath(QStringLiteral("fine.log")), "fine"));
        QVERIFY(QFile::setPermissions(unreadable, QFile::Permissions()));
        Logger::instance()->setLogDir(logs.path());

        const QString archive = _work.filePath(QStringLiteral("partial.zip"));
        GeneralSettings page;
        ModalButtonPress answer(QDialogButtonBox::Ok);
        QVERIFY(page.createDebugArchive(archive));
        QCOMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Debug Archive Created"));
        QVERIFY(
            answer.text.startsWith(QStringLiteral("Debug archive is created at %1").arg(archive)));
        QVERIFY(
            answer.text.contains(QStringLiteral("These files could not be added:\n") + unreadable));
        const QStringList names = listed(archive);
        QVERIFY(names.contains(QStringLiteral("logs/fine.log")));
        QVERIFY(!names.contains(QStringLiteral("logs/locked.log")));
        QFile::setPermissions(unreadable, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The slot asks for the file name in a save dialog and adds no extension; cancelled, it
    // writes nothing.
    void testThroughTheSaveDialog()
    {
        const QString target = _work.filePath(QStringLiteral("report-without-extension"));
        // The test's fresh home has no documents folder yet; a user's has.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
        GeneralSettings page;
        QString title;
        QString directory;
        QStringList filters;
        {
            ModalButtonPress save(QDialogButtonBox::Save, [&](QWidget *dialog) {
                auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
                title = fileDialog->windowTitle();
                directory = fileDialog->directory().absolutePath();
                filters = fileDialog->nameFilters();
                namedChild<QLineEdit>(dialog, "fileNameEdit")->setText(target);
            });
            ModalButtonPress created(QDialogButtonBox::Ok);
            QVERIFY(QMetaObject::invokeMethod(&page, "slotCreateDebugArchive"));
            QCOMPARE(save.answered, 1);
            QCOMPARE(created.answered, 1);
        }
        QCOMPARE(title, QStringLiteral("Create Debug Archive"));
        QCOMPARE(directory,
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                     .absolutePath());
        QCOMPARE(filters, QStringList{QStringLiteral("Zip Archives (*.zip)")});
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".zip")));

        ModalButtonPress cancel(QDialogButtonBox::Cancel);
        QVERIFY(QMetaObject::invokeMethod(&page, "slotCreateDebugArchive"));
        QCOMPARE(cancel.answered, 1);
    }
};

QTEST_MAIN(TestGeneralSettings)
#include "testgeneralsettings.moc"
