// The application object in this process: the test program's own application is a
// ZAV::Application, started with a command line of its own. What it does with forwarded
// messages, the configuration version question, the translation in use, placeholder files,
// the wait for the system tray, and the texts it builds.
#include "app/application.h"
#include "app/forwardedcommandline.h"
#include "app/programmakers.h"
#include "app/systemtraywait.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "desktop/traywiring.h"
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "settings/accountsettings.h"
#include "settings/generalsettings.h"
#include "settings/settingsdialog.h"
#include "socketapi/shellextensionsserver.h"
#include "socketapi/socketapi.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "tray/syncstatussummary.h"
#include "tray/user.h"
#include "wizard/tesseladvancedsetuppage.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <QAbstractButton>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using ZAV::Application;
using ZAV::ForwardedCommandLine;

namespace {

// The command line the application under test was started with.
const char *const startArguments[] = {"--reverse", "--reverse", "--logflush"};

Application *app()
{
    return qobject_cast<Application *>(qApp);
}

void writeConfig(const QString &version, bool backupWarning)
{
    QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("clientVersion"), version);
    settings.setValue(QStringLiteral("showConfigBackupWarning"), backupWarning);
    settings.sync();
}

QString storedVersion()
{
    return QSettings(ZAV::ConfigFile().configFile(), QSettings::IniFormat)
        .value(QStringLiteral("clientVersion"))
        .toString();
}

// One maker of each holder, taken away as a fault of the program's wiring would leave it.
struct RemovableMaker
{
    const char *name;
    void (*remove)(ZAV::tesselGui *gui);
};
const RemovableMaker removableMakers[] = {
    {"account page", [](ZAV::tesselGui *) { ZAV::SettingsDialog::setAccountPageFactory({}); }},
    {"navigation pane switch",
     [](ZAV::tesselGui *) { ZAV::GeneralSettings::setNavigationPaneSwitch({}); }},
    {"folder wizard", [](ZAV::tesselGui *) { ZAV::AccountSettings::dialogs().folderWizard = {}; }},
    {"connection settings",
     [](ZAV::tesselGui *) { ZAV::AccountSettings::dialogs().connectionSettings = {}; }},
    {"selective sync dialog",
     [](ZAV::tesselGui *) { ZAV::TesselAdvancedSetupPage::setSelectiveSyncDialogFactory({}); }},
    {"tray avatar provider",
     [](ZAV::tesselGui *) {
         ZAV::Systray::UserModelHooks hooks = ZAV::Systray::instance()->userModelHooks();
         hooks.makeAvatarProvider = {};
         ZAV::Systray::instance()->setUserModelHooks(hooks);
     }},
    {"sync status account",
     [](ZAV::tesselGui *) { ZAV::SyncStatusSummary::setCurrentAccountStateSource({}); }},
    {"activity list tray check",
     [](ZAV::tesselGui *) { ZAV::ActivityListModel::setTrayWindowOpenCheck({}); }},
    {"chat reply",
     [](ZAV::tesselGui *) {
         ZAV::User::TrayHooks hooks = ZAV::User::installedTrayHooks();
         hooks.sendTalkReply = {};
         ZAV::User::setTrayHooks(hooks);
     }},
    {"settings window",
     [](ZAV::tesselGui *gui) {
         ZAV::tesselGui::WindowFactory windows = gui->windowFactory();
         windows.createSettingsDialog = {};
         gui->setWindowFactory(windows);
     }},
    {"log window",
     [](ZAV::tesselGui *gui) {
         ZAV::tesselGui::WindowFactory windows = gui->windowFactory();
         windows.createLogBrowser = {};
         gui->setWindowFactory(windows);
     }},
    {"account wizard",
     [](ZAV::tesselGui *gui) {
         ZAV::tesselGui::WindowFactory windows = gui->windowFactory();
         windows.runWizard = {};
         gui->setWindowFactory(windows);
     }},
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void testCommandLineKeepsOptionsTheToolkitWouldTake()
    {
        // "--reverse" twice: the direction ends where it started, and both are in the list.
        QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
        const QStringList expected{QCoreApplication::arguments().first(), "--reverse", "--reverse",
                                   "--logflush"};
        QCOMPARE(app()->commandLine(), expected);
    }

    // Start-up brings up both servers of the shell integration, and the sharing and activity
    // dialogs the shell extensions ask for open through the GUI object.
    void testShellIntegrationIsUp()
    {
        QVERIFY(app()->shellExtensionsServer());
        QVERIFY(app()->shellExtensionsServer()->isListening());
        ZAV::SocketApi *socketApi = ZAV::FolderMan::instance()->socketApi();
        QVERIFY(socketApi && socketApi->isListening());
        // A connection that exists can be taken down (and is put back for the tests after).
        QVERIFY(app()->gui());
        QVERIFY(QObject::disconnect(socketApi, &ZAV::SocketApi::shareCommandReceived, app()->gui(),
                                    &ZAV::tesselGui::slotShowShareDialog));
        QVERIFY(QObject::disconnect(socketApi, &ZAV::SocketApi::fileActivityCommandReceived,
                                    app()->gui(), &ZAV::tesselGui::slotShowFileActivityDialog));
        QObject::connect(socketApi, &ZAV::SocketApi::shareCommandReceived, app()->gui(),
                         &ZAV::tesselGui::slotShowShareDialog);
        QObject::connect(socketApi, &ZAV::SocketApi::fileActivityCommandReceived, app()->gui(),
                         &ZAV::tesselGui::slotShowFileActivityDialog);
    }

    // Every window and tray piece the program opens has its maker once start-up is done; a
    // maker taken away is named by the check that start-up runs.
    void testStartLeavesNoMakerUnset()
    {
        QCOMPARE(ZAV::unsetProgramMakers(app()->gui()), QStringList());
    }

    void testMissingMakerIsNamed_data()
    {
        QTest::addColumn<int>("maker");
        QTest::addColumn<QString>("name");
        for (int i = 0; i < int(std::size(removableMakers)); ++i)
            QTest::newRow(removableMakers[i].name)
                << i << QString::fromLatin1(removableMakers[i].name);
    }
    void testMissingMakerIsNamed()
    {
        QFETCH(int, maker);
        QFETCH(QString, name);
        removableMakers[maker].remove(app()->gui());
        const QStringList unset = ZAV::unsetProgramMakers(app()->gui());
        ZAV::installWindowMakers();
        ZAV::connectTrayPieces();
        app()->gui()->setWindowFactory(ZAV::programWindowFactory());
        QCOMPARE(unset, QStringList{name});
        QCOMPARE(ZAV::unsetProgramMakers(app()->gui()), QStringList());
    }

    // The only instance of its session has nobody to send to.
    void testAloneInTheSession()
    {
        QVERIFY(!app()->isPeerRunning());
        QVERIFY(!app()->sendMessage(QStringLiteral("MSG_SHOWMAINDIALOG")));
    }

    void testForwardedMessageFormat_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QStringList{"/usr/bin/Tavrel", "--logfile", "a.log"}
                               << "MSG_PARSEOPTIONS:/usr/bin/Tavrel|--logfile|a.log";
        QTest::newRow("empty argument")
            << QStringList{"/usr/bin/Tavrel", "", "-q"} << "MSG_PARSEOPTIONS:/usr/bin/Tavrel||-q";
        QTest::newRow("bar") << QStringList{"/usr/bin/Tavrel", "/home/ana/a|b.txt.brennicdrive"}
                             << "MSG_PARSEOPTIONS:/usr/bin/Tavrel|/home/ana/a%7Cb.txt.brennicdrive";
        QTest::newRow("percent and escape look-alikes")
            << QStringList{"/usr/bin/Tavrel", "100%", "%7C", "%25", "%7c", "%"}
            << "MSG_PARSEOPTIONS:/usr/bin/Tavrel|100%25|%257C|%2525|%257c|%25";
        QTest::newRow("non-ASCII") << QStringList{"/usr/bin/Tavrel", "ファイル|名"}
                                   << "MSG_PARSEOPTIONS:/usr/bin/Tavrel|ファイル%7C名";
    }

    void testForwardedMessageFormat()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QCOMPARE(ForwardedCommandLine::toMessage(arguments), message);
        QVERIFY(ForwardedCommandLine::isParseOptionsMessage(message));
        QCOMPARE(ForwardedCommandLine::fromMessage(message), arguments);
    }

    // What a sender without escapes (or a hand-made message) sends arrives as it splits.
    void testForwardedMessageWithoutEscapes()
    {
        QCOMPARE(ForwardedCommandLine::fromMessage(QStringLiteral("MSG_PARSEOPTIONS:/p||%41|%7")),
                 (QStringList{"/p", "", "%41", "%7"}));
        QCOMPARE(ForwardedCommandLine::fromMessage(QStringLiteral("MSG_PARSEOPTIONS:")),
                 QStringList{QString()});
    }

    void testForwardedReverseFlipsTheDirection()
    {
        app()->slotParseMessage(ForwardedCommandLine::toMessage({"/p", "--reverse"}), nullptr);
        QCOMPARE(app()->layoutDirection(), Qt::RightToLeft);
        app()->slotParseMessage(ForwardedCommandLine::toMessage({"/p", "--reverse", "--reverse"}),
                                nullptr);
        QCOMPARE(app()->layoutDirection(), Qt::RightToLeft);
        app()->slotParseMessage(ForwardedCommandLine::toMessage({"/p", "--reverse"}), nullptr);
        QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
    }

    void testForwardedConfdirSwitchesTheConfiguration()
    {
        const QString before = ZAV::ConfigFile().configPath();
        QTemporaryDir other;
        app()->slotParseMessage(ForwardedCommandLine::toMessage({"/p", "--confdir", other.path()}),
                                nullptr);
        QCOMPARE(ZAV::ConfigFile().configPath(), other.path() + QLatin1Char('/'));
        ZAV::ConfigFile().setMonoIcons(true);
        QVERIFY(QSettings(other.filePath("Tavrel.cfg"), QSettings::IniFormat)
                    .value("monoIcons")
                    .toBool());
        QVERIFY(ZAV::ConfigFile::setConfDir(before));
    }

    void testShowMainDialogGrace_data()
    {
        QTest::addColumn<qint64>("runningMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at once") << qint64(0) << false;
        QTest::newRow("9999 ms") << qint64(9999) << false;
        QTest::newRow("10000 ms") << qint64(10000) << true;
        QTest::newRow("an hour") << qint64(3600000) << true;
    }

    void testShowMainDialogGrace()
    {
        QFETCH(qint64, runningMs);
        QFETCH(bool, accepted);
        QCOMPARE(Application::acceptsShowMainDialog(runningMs), accepted);
    }

    void testEarlyShowMainDialogIsIgnored()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Running for [0-9.]+ sec$"));
        QTest::ignoreMessage(QtWarningMsg,
                             "Ignoring MSG_SHOWMAINDIALOG, possibly double-invocation "
                             "of client via session restore and auto start");
        app()->slotParseMessage(QStringLiteral("MSG_SHOWMAINDIALOG"), nullptr);
        // Anything else is no message of ours.
        app()->slotParseMessage(QStringLiteral("MSG_SOMETHINGELSE"), nullptr);
    }

    void testLoggableArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("app password")
            << QStringList{"/p", "--userid", "ana", "--apppassword", "secret", "--serverurl", "u"}
            << QStringList{"/p", "--userid", "ana", "--apppassword", "***", "--serverurl", "u"};
        QTest::newRow("twice") << QStringList{"/p", "--apppassword", "a", "--apppassword", "b"}
                               << QStringList{"/p", "--apppassword", "***", "--apppassword", "***"};
        QTest::newRow("without value")
            << QStringList{"/p", "--apppassword"} << QStringList{"/p", "--apppassword"};
        QTest::newRow("password in the address")
            << QStringList{"/p", "--serverurl", "https://ana:secret@cloud.example.org/x"}
            << QStringList{"/p", "--serverurl", "https://ana:***@cloud.example.org/x"};
        QTest::newRow("address without a password")
            << QStringList{"/p", "--serverurl", "https://ana@cloud.example.org"}
            << QStringList{"/p", "--serverurl", "https://ana@cloud.example.org"};
        QTest::newRow("nothing secret")
            << QStringList{"/p", "--logfile", "secret"} << QStringList{"/p", "--logfile", "secret"};
    }

    void testLoggableArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, logged);
        QCOMPARE(Application::loggableArguments(arguments), logged);
    }

    void testPlaceholderFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no placeholder")
            << "/home/ana/Cloud/a.txt"
            << "Can only handle file ending in .brennicdrive. Unable to open "
               "\"/home/ana/Cloud/a.txt\"";
        QTest::newRow("suffix in capitals") << "/home/ana/Cloud/a.txt.BRENNICDRIVE"
                                            << "Can only handle file ending in .brennicdrive. "
                                               "Unable to open "
                                               "\"/home/ana/Cloud/a.txt.BRENNICDRIVE\"";
        QTest::newRow("placeholder outside every folder")
            << "/home/ana/Cloud/a.txt.brennicdrive"
            << "Can't find sync folder for \"/home/ana/Cloud/a.txt.brennicdrive\"";
    }

    void testPlaceholderFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, warning);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        app()->openVirtualFile(file);

        // The platform's file-open event ends in the same place, one turn of the loop later.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QFileOpenEvent event(file);
        QCoreApplication::sendEvent(app(), &event);
        QTest::qWait(20);
    }

    void testPaletteChangeIsAnnounced()
    {
        QSignalSpy changed(app(), &Application::systemPaletteChanged);
        QTest::ignoreMessage(QtInfoMsg, "application palette changed");
        QEvent event(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(app(), &event);
        QCOMPARE(changed.count(), 1);
    }

    void testLegacyImportReport_data()
    {
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<int>("folders");
        QTest::addColumn<QString>("report");
        QTest::newRow("two accounts, one folder")
            << QStringList{"ana@cloud.example.org", "bo@other.example.org"} << 1
            << "Imported 2 accounts and 1 folder from a legacy desktop client.\n"
               "- ana@cloud.example.org\n- bo@other.example.org";
        QTest::newRow("one account, no folder")
            << QStringList{"ana@cloud.example.org"} << 0
            << "Imported 1 account and 0 folders from a legacy desktop client.\n"
               "- ana@cloud.example.org";
        QTest::newRow("one account, three folders")
            << QStringList{"ana@cloud.example.org"} << 3
            << "Imported 1 account and 3 folders from a legacy desktop client.\n"
               "- ana@cloud.example.org";
    }

    void testLegacyImportReport()
    {
        QFETCH(QStringList, accounts);
        QFETCH(int, folders);
        QFETCH(QString, report);
        if (!app()->property("ui_lang").toString().startsWith(QLatin1String("en")))
            QSKIP("the report is checked in English");
        QCOMPARE(Application::legacyImportReport(accounts, folders), report);
    }

    // The language of the process's locale (set per test entry) and what it makes of a text.
    void testTranslationInUse()
    {
        const QString language
            = qEnvironmentVariable("TAVREL_EXPECT_UI_LANG", QStringLiteral("en"));
        const QString text = qEnvironmentVariable("TAVREL_EXPECT_PIN_TEXT",
                                                  QStringLiteral("Make always available locally"));
        QCOMPARE(app()->property("ui_lang").toString(), language);
        QCOMPARE(ZAV::Utility::vfsPinActionText(), text);
        // A text the sources hold in Japanese: English where the catalogue is taken.
        if (qEnvironmentVariableIsSet("TAVREL_EXPECT_MENU_TEXT")) {
            QCOMPARE(QCoreApplication::translate("ZAV::Systray", "設定"),
                     qEnvironmentVariable("TAVREL_EXPECT_MENU_TEXT"));
        }
    }

    // --- the wait for the system tray -------------------------------------------------------

    void testTrayWait_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("trayAfterChecks"); // -1: never
        QTest::addColumn<int>("expectedChecks");
        QTest::addColumn<bool>("found");
        QTest::newRow("tray at once") << "gnome" << 0 << 1 << true;
        QTest::newRow("elsewhere: one look a second later") << "gnome" << -1 << 2 << false;
        QTest::newRow("elsewhere: there a second later") << "kde" << 1 << 2 << true;
        QTest::newRow("xfce: thirty looks, then the user is told") << "XFCE" << -1 << 31 << false;
        QTest::newRow("xfce: the panel comes up") << "xfce" << 5 << 6 << true;
    }

    void testTrayWait()
    {
        QFETCH(QString, desktop);
        QFETCH(int, trayAfterChecks);
        QFETCH(int, expectedChecks);
        QFETCH(bool, found);
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
        ZAV::SystemTrayWait wait;
        int probes = 0;
        wait.setTrayProbe([&] {
            ++probes;
            return trayAfterChecks >= 0 && probes > trayAfterChecks;
        });
        wait.setInterval(std::chrono::milliseconds(1));
        QSignalSpy finished(&wait, &ZAV::SystemTrayWait::finished);

        if (trayAfterChecks == 0) {
            QVERIFY(!wait.start());
            QCOMPARE(probes, 1);
            QCOMPARE(finished.count(), 0);
            return;
        }
        QTest::ignoreMessage(QtInfoMsg, "System tray is not available, waiting...");
        const bool xfceGivesUp = desktop.toLower() == QLatin1String("xfce") && !found;
        if (xfceGivesUp)
            QTest::ignoreMessage(QtWarningMsg, "System tray unavailable (xfce)");
        QVERIFY(wait.start());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toBool(), found);
        QCOMPARE(probes, expectedChecks);

        QMessageBox *box = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("systemTrayMissingBox")
                && widget->isVisible())
                box = qobject_cast<QMessageBox *>(widget);
        }
        QCOMPARE(box != nullptr, xfceGivesUp);
        if (box) {
            QVERIFY(box->text().contains(QLatin1String("requires on a working system tray")));
            box->close();
        }
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void testTrayWaitSkipped()
    {
        ZAV::SystemTrayWait wait;
        wait.setTrayProbe([] { return false; });
        qputenv("QT_QPA_PLATFORMTHEME", "appmenu-qt5");
        QVERIFY(!wait.start());
        qunsetenv("QT_QPA_PLATFORMTHEME");
        qputenv("DESKTOP_SESSION", "Ubuntu");
        QCOMPARE(ZAV::SystemTrayWait::desktopName(), QStringLiteral("ubuntu"));
        qunsetenv("DESKTOP_SESSION");
    }

    // A first start without an account opens the account set-up; the tray's "add account"
    // brings that one to the front instead of a second.
    void testFirstStartOpensTheWizard()
    {
        QTRY_VERIFY(ZAV::TesselSetupWizard::runningWizard());
        ZAV::TesselWizard *wizard = ZAV::TesselSetupWizard::runningWizard();
        QTRY_VERIFY(wizard->isVisible());
        QCOMPARE(wizard->currentId(), int(ZAV::TesselWizard::Page_Welcome));
        emit ZAV::Systray::instance()->openAccountWizard();
        QCOMPARE(ZAV::TesselSetupWizard::runningWizard(), wizard);
        wizard->close();
        QTRY_VERIFY(!ZAV::TesselSetupWizard::runningWizard());
    }

    // --- the configuration version question; the quit it may schedule comes last -------------

    void testUnchangedVersionAsksNothing()
    {
        writeConfig(QStringLiteral("3.0.0stable"), true);
        const QStringList before = QDir(ZAV::ConfigFile().configPath()).entryList(QDir::Files);
        QVERIFY(app()->configVersionMigration());
        QCOMPARE(QDir(ZAV::ConfigFile().configPath()).entryList(QDir::Files), before);
    }

    void testVersionQuestion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("wording");
        QTest::newRow("written by a later version") << "3.1.0"
                                                    << "configured in newer versions";
        QTest::newRow("written by an earlier version") << "2.9.0"
                                                       << "configured in older versions";
    }

    void testVersionQuestion()
    {
        QFETCH(QString, stored);
        QFETCH(QString, wording);
        writeConfig(stored, true);
        ModalButtonPress answer(QStringLiteral("continueButton"));
        QVERIFY(app()->configVersionMigration());
        QCOMPARE(answer.title, QStringLiteral("Tavrel"));
        QVERIFY2(answer.text.contains(wording), qPrintable(answer.text));
        // No setting of a newer version is known here yet, so nothing is deleted.
        QVERIFY(answer.text.contains(QLatin1String("<b>ignoring these settings</b>")));
        QVERIFY(answer.text.contains(QLatin1String("Tavrel.cfg.backup_")));
        QCOMPARE(storedVersion(), QStringLiteral("3.0.0stable"));
    }

    void testQuitInTheVersionQuestion()
    {
        writeConfig(QStringLiteral("3.1.0"), true);
        ModalButtonPress answer(QStringLiteral("quitButton"));
        QVERIFY(!app()->configVersionMigration());
        QVERIFY(!answer.text.isEmpty());
        // The question comes again at the next start.
        QCOMPARE(storedVersion(), QStringLiteral("3.1.0"));
    }

    // Escape or the window's close button is not "Continue": the program quits.
    void testVersionQuestionClosed()
    {
        writeConfig(QStringLiteral("3.1.0"), true);
        bool closedByEscape = false;
        // Escape first; a box that ignores it is left by its Quit button, so that the test ends.
        ModalButtonPress answer(QStringLiteral("quitButton"), [&closedByEscape](QWidget *box) {
            QTest::keyClick(box, Qt::Key_Escape);
            closedByEscape = !box->isVisible();
        });
        QVERIFY(!app()->configVersionMigration());
        QVERIFY(closedByEscape);
        QCOMPARE(storedVersion(), QStringLiteral("3.1.0"));
    }
};

int main(int argc, char **argv)
{
    // The application under test gets a command line of its own; the test functions to run
    // stay on the test's.
    std::vector<char *> arguments{argv[0]};
    for (const char *argument : startArguments)
        arguments.push_back(const_cast<char *>(argument));
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    Application application(count, arguments.data());
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "testapplication.moc"
