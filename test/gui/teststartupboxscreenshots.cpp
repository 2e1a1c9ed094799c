// What a person sees of the boxes the desktop program shows while it starts, in a light and a
// dark palette: the report of accounts imported from a legacy client, the question about a
// configuration written by another version, and the error when the configuration cannot be
// accessed. The test program's own application is a ZAV::Application, started on a
// configuration folder of the test's with a legacy client's file beside it; each box comes from
// the code that shows it in the program. The pictures are saved under TAVREL_SCREENSHOT_DIR.
#include "app/application.h"
#include "base/programstyle.h"
#include "config/configfile.h"
#include "screenshots.h"
#include "testutils.h"
#include "widgetshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

using WidgetShots::checkedBoxShot;
using WidgetShots::Shot;
using WidgetShots::shownBox;

namespace {

ZAV::Application *app()
{
    return qobject_cast<ZAV::Application *>(qApp);
}

void usePalette(bool dark)
{
    QApplication::setPalette(dark ? Screenshots::darkPalette()
                                  : QApplication::style()->standardPalette());
}

const char *paletteName(bool dark)
{
    return dark ? "dark" : "light";
}

// Characters of the text that no font on the system has: they show as empty boxes.
int missingGlyphs(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    const auto runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs)
        missing += int(run.glyphIndexes().count(0));
    return missing;
}

// Every button of the box shows its text: pixels that stand out from the button's face, in
// glyphs of a font that has them (the Japanese ones too).
void verifyButtonsReadable(const Shot &shot, QMessageBox *box)
{
    const auto buttons = box->buttons();
    QVERIFY(!buttons.isEmpty());
    for (QAbstractButton *button : buttons) {
        QVERIFY2(button->isVisible(), qPrintable(button->text()));
        QVERIFY2(missingGlyphs(button->text(), button->font()) == 0,
                 qPrintable(button->text() + QStringLiteral(": no font has its characters")));
        const QRect face = button->rect().adjusted(4, 4, -4, -4);
        const QColor ground = shot.at(box, button, face.topLeft() + QPoint(2, 2));
        QImage area(face.size(), QImage::Format_RGB32);
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x)
                area.setPixelColor(x, y, shot.at(box, button, face.topLeft() + QPoint(x, y)));
        }
        QVERIFY2(Screenshots::pixelsStandingOut(area, area.rect(), ground) > 30,
                 qPrintable(button->text() + QStringLiteral(" shows no text")));
    }
}

} // namespace

class TestStartupBoxScreenshots : public QObject
{
    Q_OBJECT

private slots:
    // Accounts of a legacy client were taken over at start: the program says which, and goes
    // on without waiting for an answer.
    void testLegacyImportReport()
    {
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shownBox(QStringLiteral("legacyImportReport"))), 10000);
        QCOMPARE(box->windowTitle(), QStringLiteral("Legacy import"));
        QVERIFY2(box->text().contains(QLatin1String("Imported 2 accounts")),
                 qPrintable(box->text()));
        for (const bool dark : {false, true}) {
            usePalette(dark);
            QTest::qWait(100);
            const Shot shot = checkedBoxShot(
                box, QStringLiteral("legacyimport-") + QLatin1String(paletteName(dark)));
            if (QTest::currentTestFailed())
                return;
            verifyButtonsReadable(shot, box);
            if (QTest::currentTestFailed())
                return;
        }
        QPointer<QMessageBox> guard(box);
        box->buttons().first()->click();
        QTRY_VERIFY(!guard);
    }

    // A configuration that another version wrote: continue or quit.
    void testConfigBackupWarning_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("stored");
        QTest::newRow("light") << false << "3.1.0";
        QTest::newRow("dark") << true << "2.9.0";
    }

    void testConfigBackupWarning()
    {
        QFETCH(bool, dark);
        QFETCH(QString, stored);
        usePalette(dark);
        {
            QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("clientVersion"), stored);
            settings.setValue(QStringLiteral("showConfigBackupWarning"), true);
        }

        bool checked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBox(QStringLiteral("configBackupWarning"));
            if (!box || checked)
                return;
            checked = true;
            poll.stop();
            const auto answer = qScopeGuard([box] {
                box->findChild<QPushButton *>(QStringLiteral("continueButton"))->click();
            });
            const Shot shot = checkedBoxShot(
                box, QStringLiteral("configbackupwarning-") + QLatin1String(paletteName(dark)));
            verifyButtonsReadable(shot, box);
            QVERIFY(box->findChild<QPushButton *>(QStringLiteral("quitButton")));
        });
        poll.start(20);
        QVERIFY(app()->configVersionMigration());
        QVERIFY(checked);
    }

    // The configuration cannot be written: after a second try the program says so and ends.
    // The quit it schedules comes last.
    void testConfigAccessError_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testConfigAccessError()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root may write any file");
        QFETCH(bool, dark);
        usePalette(dark);
        const QString file = ZAV::ConfigFile().configFile();
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        const auto writable = qScopeGuard(
            [&] { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); });

        bool checked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBox(QStringLiteral("configAccessError"));
            if (!box || checked)
                return;
            checked = true;
            poll.stop();
            const auto answer = qScopeGuard(
                [box] { box->findChild<QPushButton *>(QStringLiteral("quitButton"))->click(); });
            const Shot shot = checkedBoxShot(
                box, QStringLiteral("configaccesserror-") + QLatin1String(paletteName(dark)));
            verifyButtonsReadable(shot, box);
            QVERIFY(box->text().contains(file));
        });
        poll.start(20);
        QCOMPARE(app()->restoreLegacyAccount(), ZAV::AccountManager::AccountsRestoreFailure);
        QVERIFY(checked);
    }
};

int main(int argc, char **argv)
{
    // A configuration folder of its own, empty but for a legacy client's file with two
    // accounts (on loopback ports where nobody listens: they fail fast).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/startupXXXXXX"));
    const QString confFolder = home.filePath(QStringLiteral(".config/Tavrel"));
    QDir().mkpath(confFolder);
    {
        QSettings legacy(confFolder + QStringLiteral("/tessel.cfg"), QSettings::IniFormat);
        const char *const users[] = {"anna.berg", "jonas.weber"};
        for (int i = 0; i < 2; ++i) {
            const QString group = QStringLiteral("Accounts/%1/").arg(i);
            legacy.setValue(group + QStringLiteral("url"),
                            QStringLiteral("http://127.0.0.1:%1").arg(9 + i));
            legacy.setValue(group + QStringLiteral("authType"), QStringLiteral("webflow"));
            legacy.setValue(group + QStringLiteral("webflow_user"), QLatin1String(users[i]));
        }
    }
    const QByteArray confPath = confFolder.toLocal8Bit();
    std::vector<char *> arguments{argv[0], const_cast<char *>("--confdir"),
                                  const_cast<char *>(confPath.constData()),
                                  const_cast<char *>("--forcelegacyconfigimport")};
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    // The program's own style, as its main() installs it (its window icon comes with the
    // application's start).
    QApplication::setStyle(new ZAV::ProgramStyle);
    ZAV::Application application(count, arguments.data());
    TestStartupBoxScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "teststartupboxscreenshots.moc"
