// The log window against the real logger and configuration file: the lasting choice to log to
// the temporary folder, with and without a log file chosen on the command line, the folder it
// opens, and the geometry it keeps. The temporary folder is the test's own.
#include "config/configfile.h"
#include "logging/logger.h"
#include "settings/logbrowser.h"
#include "testutils.h"
#include "urlrecorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using TestUtils::namedChild;
using ZAV::ConfigFile;
using ZAV::LogBrowser;
using ZAV::Logger;

namespace {

QCheckBox *enableBox(LogBrowser &window)
{
    return namedChild<QCheckBox>(&window, "enableLoggingCheckBox");
}

QVariant storedChoice()
{
    return QSettings(ConfigFile().configFile(), QSettings::IniFormat)
        .value(QStringLiteral("logToTemporaryLogDir"));
}

} // namespace

class TestLogBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    QString _logDir;

private slots:
    void initTestCase()
    {
        // The temporary folder is read on every call: the logs of this test stay in its own.
        QVERIFY(_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(_temp.path()));
        _logDir = Logger::instance()->temporaryFolderLogDirPath();
        QVERIFY(_logDir.startsWith(_temp.path()));
        QVERIFY(_logDir.endsWith(QLatin1String("/Tavrel-logdir")));
    }

    void cleanup()
    {
        Logger *logger = Logger::instance();
        logger->disableTemporaryFolderLogDir();
        logger->setLogFile(QString());
        logger->setLogDir(QString());
        ConfigFile().setAutomaticLogDir(false);
        QDir(_logDir).removeRecursively();
    }

    void testWindow()
    {
        LogBrowser window;
        QCOMPARE(window.objectName(), QStringLiteral("LogBrowser"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Log Output"));
        QCOMPARE(window.minimumWidth(), 600);
        QVERIFY(!window.isModal());
        QVERIFY(!(window.windowFlags() & Qt::WindowContextHelpButtonHint));
        const QString explanation = namedChild<QLabel>(&window, "explanationLabel")->text();
        QVERIFY(explanation.startsWith(QLatin1String("The client can write debug logs")));
        QVERIFY(
            explanation.endsWith(QStringLiteral("If enabled, logs will be written to ") + _logDir));
        QCOMPARE(enableBox(window)->text(), QStringLiteral("Enable logging to temporary folder"));
        QVERIFY(!enableBox(window)->isChecked());

        ConfigFile().setAutomaticLogDir(true);
        LogBrowser second;
        QVERIFY(enableBox(second)->isChecked());
    }

    // Ticked while nothing is logged to a file: logging to the temporary folder starts at once.
    void testEnableStartsLogging()
    {
        LogBrowser window;
        enableBox(window)->setChecked(true);
        QCOMPARE(storedChoice(), QVariant(QStringLiteral("true")));
        Logger *logger = Logger::instance();
        QCOMPARE(logger->logDir(), _logDir);
        QVERIFY(logger->isLoggingToFile());
        QVERIFY(logger->logFile().startsWith(_logDir + QLatin1Char('/')));
        // A file of its own for this run: the time it started, the base name and a number.
        QVERIFY2(QRegularExpression(QStringLiteral("/\\d{8}_\\d{4}_brennicdrive\\.log\\.\\d+$"))
                     .match(logger->logFile())
                     .hasMatch(),
                 qPrintable(logger->logFile()));
        QCOMPARE(QFileInfo(_logDir).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        enableBox(window)->setChecked(false);
        QCOMPARE(storedChoice(), QVariant(QStringLiteral("false")));
        QVERIFY(logger->logDir().isEmpty());
    }

    // A log file chosen on the command line stays; the choice counts from the next start.
    void testEnableWhileLoggingToAFile()
    {
        const QString chosen = _temp.filePath(QStringLiteral("chosen.log"));
        Logger *logger = Logger::instance();
        logger->setLogFile(chosen);
        QVERIFY(logger->isLoggingToFile());

        LogBrowser window;
        enableBox(window)->setChecked(true);
        QCOMPARE(storedChoice(), QVariant(QStringLiteral("true")));
        QCOMPARE(logger->logFile(), chosen);
        QVERIFY(logger->logDir().isEmpty());
        QVERIFY(!QFileInfo::exists(_logDir));
    }

    // Unticked when the temporary folder was not in use: only the choice changes.
    void testDisableWhenNotInUse()
    {
        ConfigFile().setAutomaticLogDir(true);
        const QString chosen = _temp.filePath(QStringLiteral("other.log"));
        Logger *logger = Logger::instance();
        logger->setLogFile(chosen);
        LogBrowser window;
        QVERIFY(enableBox(window)->isChecked());
        enableBox(window)->setChecked(false);
        QCOMPARE(storedChoice(), QVariant(QStringLiteral("false")));
        QCOMPARE(logger->logFile(), chosen);
    }

    void testOpenFolderThatNeverExisted()
    {
        OpenedUrls opened;
        QVERIFY(!QFileInfo::exists(_logDir));
        LogBrowser window;
        namedChild<QPushButton>(&window, "openFolderButton")->click();
        QVERIFY(QFileInfo(_logDir).isDir());
        QCOMPARE(opened.opened, QList<QUrl>{QUrl::fromLocalFile(_logDir)});
    }

    // Closing keeps the place and size (with the button, F12 or the window's own close); the
    // next window comes back there. Hiding it through the GUI object keeps nothing.
    void testGeometry_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "button";
        QTest::newRow("F12") << "F12";
        QTest::newRow("window close") << "close";
        QTest::newRow("hidden") << "hide";
    }

    void testGeometry()
    {
        QFETCH(QString, how);
        QSettings(ConfigFile().configFile(), QSettings::IniFormat)
            .remove(QStringLiteral("LogBrowser"));
        QSize size;
        {
            LogBrowser window;
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.resize(733, 420);
            size = window.size();
            if (how == QLatin1String("button"))
                namedChild<QDialogButtonBox>(&window, "buttonBox")
                    ->button(QDialogButtonBox::Close)
                    ->click();
            else if (how == QLatin1String("F12"))
                QTest::keyClick(&window, Qt::Key_F12);
            else if (how == QLatin1String("close"))
                window.close();
            else
                window.hide();
            QVERIFY(!window.isVisible());
        }
        const bool stored = QSettings(ConfigFile().configFile(), QSettings::IniFormat)
                                .contains(QStringLiteral("LogBrowser/geometry"));
        QCOMPARE(stored, how != QLatin1String("hide"));
        LogBrowser again;
        if (stored)
            QCOMPARE(again.size(), size);
        else
            QVERIFY(again.size() != size);
    }
};

QTEST_MAIN(TestLogBrowser)
#include "testlogbrowser.moc"
