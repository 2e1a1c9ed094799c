// The conflict dialog with real files in a temporary folder: its form, the OK button as the
// ticks change, both version columns, what the buttons and links open (the desktop's file
// handler is a recorder here), and the disk after each choice, shown modeless and modal.
#include "filedialogs/conflictdialog.h"
#include "filedialogs/conflictsolver.h"
#include "filedialogs/filewidgetgroup.h"
#include "modalbuttonpress.h"
#include "testutils.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using TestUtils::namedChild;
using ZAV::ConflictDialog;
using ZAV::ConflictSolver;
namespace FileWidgetGroup = ZAV::FileWidgetGroup;

namespace {

// The expected lists in the tests below rely on how this name sorts: the space after "report"
// comes before the dot of "report.pdf", so the copy is the first entry.
const QString reportCopy = QStringLiteral("report (conflicted copy 2024-05-01 101010).pdf");

// Stands in for the desktop's file handler. QDesktopServices calls the handler by its method name
// through the meta-object, so open() has to be a slot that takes one QUrl.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Grows in call order, so a test can tell by the index which button or link opened what.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// A snapshot of the folder for comparing the disk before and after a choice: one string for each
// entry, the relative path, an equals sign and the content, such as "report.pdf=server". A rename,
// a removal and a changed content all show up in it.
QStringList entries(const QString &root)
{
    QStringList names;
    // Hidden entries are listed as well, so that a lost journal file, whose name starts with a
    // dot, would be noticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        names << QDir(root).relativeFilePath(path) + QLatin1Char('=')
                + QString::fromUtf8(TestUtils::readFile(path));
    }
    // The iterator promises no order, so the names are sorted to make two snapshots comparable.
    names.sort();
    return names;
}

void setMtime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // ReadWrite keeps the content, where WriteOnly would empty the file and spoil the sizes that
    // the columns show. A failed QVERIFY in a helper like this marks the test as failed but
    // returns from the helper alone; the caller goes on.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QPushButton *okButton(ConflictDialog &dialog)
{
    // Looked up by its role, since the button's text changes with the ticks.
    return namedChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// Brings both boxes to the wanted state with real mouse clicks, the local one first. A box that is
// already right is not clicked, because a click would toggle it away.
void tick(ConflictDialog &dialog, bool local, bool remote)
{
    auto *localBox = namedChild<QCheckBox>(&dialog, "localVersionRadio");
    auto *remoteBox = namedChild<QCheckBox>(&dialog, "remoteVersionRadio");
    // The click goes to the left edge, where the box itself is drawn. The default position is the
    // middle of the widget, which may lie beyond the label's text when the layout stretches the
    // box, and a click there does not toggle it.
    if (localBox->isChecked() != local)
        QTest::mouseClick(localBox, Qt::LeftButton, {}, QPoint(6, localBox->height() / 2));
    if (remoteBox->isChecked() != remote)
        QTest::mouseClick(remoteBox, Qt::LeftButton, {}, QPoint(6, remoteBox->height() / 2));
    // Makes sure the clicks arrived, so that later checks do not run on a wrong choice.
    QCOMPARE(localBox->isChecked(), local);
    QCOMPARE(remoteBox->isChecked(), remote);
}

} // namespace

// Each test builds its own dialog on a fresh folder, with the folder and the recorder as the
// shared state. Qt Test runs init() and cleanup() around every data row too, so a row never sees
// the files or opened addresses of the row before.
class TestConflictDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Path without a trailing slash; the tests add it themselves. It is a subfolder of the
    // temporary folder, so it can be deleted and made anew while the temporary folder lasts for
    // the whole run.
    QString _root;
    UrlRecorder _recorder;

    // A conflict copy and its file as every opener passes them.
    void openConflict(ConflictDialog &dialog, const QString &copyName, const QString &baseName)
    {
        // The heading gets the bare file name, while the two versions get full paths below the
        // test folder.
        dialog.setBaseFilename(QFileInfo(baseName).fileName());
        dialog.setLocalVersionFilename(_root + QLatin1Char('/') + copyName);
        dialog.setRemoteVersionFilename(_root + QLatin1Char('/') + baseName);
    }

    // The two contents differ by default so that a snapshot tells which version survived under
    // which name. Tests of the size column pass their own.
    void writePair(const QByteArray &local = "local", const QByteArray &remote = "server")
    {
        QVERIFY(TestUtils::writeFile(_root + QLatin1Char('/') + reportCopy, local));
        QVERIFY(TestUtils::writeFile(_root + QStringLiteral("/report.pdf"), remote));
    }

private slots:
    void initTestCase()
    {
        // No icon theme: the file-type icons come from the toolkit's own resource.
        QIcon::setThemeName(QString());
        // From here on, whatever opens a file address through QDesktopServices ends in the
        // recorder and starts no program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_recorder, "open");
    }

    // The registration holds for the whole process, so it is taken back before the recorder goes
    // away with the test object.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        _root = _dir.path() + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(_root));
        _recorder.opened.clear();
    }

    void cleanup() { QVERIFY(QDir(_root).removeRecursively()); }

    void testForm()
    {
        // No names are set on this dialog, so the checks see the form's raw texts, such as "%1",
        // "today" and "0 byte", before any file data replaces them.
        ConflictDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("ZAV__ConflictDialog"));
        QCOMPARE(dialog.size(), QSize(504, 407));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sync Conflict"));
        QVERIFY(dialog.findChild<ConflictSolver *>());

        auto *heading = namedChild<QLabel>(&dialog, "conflictMessage");
        QCOMPARE(heading->text(), QStringLiteral("Conflicting versions of %1."));
        QCOMPARE(heading->textFormat(), Qt::PlainText);
        // The heading's size is relative: one and a half times that of the explaining label,
        // whatever the default font is.
        QCOMPARE(heading->font().pointSizeF(),
                 namedChild<QLabel>(&dialog, "label")->font().pointSizeF() * 1.5);
        QCOMPARE(
            namedChild<QLabel>(&dialog, "label")->text(),
            QStringLiteral("Which version of the file do you want to keep?<br/>If you select "
                           "both versions, the local file will have a number added to its name."));
        QCOMPARE(namedChild<QCheckBox>(&dialog, "localVersionRadio")->text(),
                 QStringLiteral("Local version"));
        QCOMPARE(namedChild<QCheckBox>(&dialog, "remoteVersionRadio")->text(),
                 QStringLiteral("Server version"));
        for (const char *name : {"localVersionButton", "remoteVersionButton"}) {
            auto *button = namedChild<QToolButton>(&dialog, name);
            QCOMPARE(button->toolTip(), QStringLiteral("Click to open the file"));
            QCOMPARE(button->iconSize(), QSize(64, 64));
            QVERIFY(button->autoRaise());
        }
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionMtime")->text(), QStringLiteral("today"));
        QCOMPARE(namedChild<QLabel>(&dialog, "remoteVersionSize")->text(),
                 QStringLiteral("0 byte"));
        // With this property a label passes a clicked link to QDesktopServices by itself, which
        // the link test below depends on.
        QVERIFY(namedChild<QLabel>(&dialog, "localVersionLink")->openExternalLinks());
        QVERIFY(namedChild<QLabel>(&dialog, "remoteVersionLink")->openExternalLinks());
        QCOMPARE(namedChild<QLabel>(&dialog, "remoteVersionLink")->text(),
                 QStringLiteral("<a href=\"%1\">Open server version</a>"));

        // Without a tick there is nothing to keep, so the dialog starts with OK disabled and a
        // neutral label.
        QVERIFY(!okButton(dialog)->isEnabled());
        QCOMPARE(okButton(dialog)->text(), QStringLiteral("Keep selected version"));
        QVERIFY(
            namedChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel));

        // The object name checked above is a default that a caller can replace.
        ConflictDialog named;
        named.setObjectName(QStringLiteral("mine"));
        QCOMPARE(named.objectName(), QStringLiteral("mine"));
    }

    void testAcceptButton_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("both") << true << true << "Keep both versions" << true;
        QTest::newRow("local") << true << false << "Keep local version" << true;
        QTest::newRow("server") << false << true << "Keep server version" << true;
        QTest::newRow("none") << false << false << "Keep selected version" << false;
    }

    void testAcceptButton()
    {
        QFETCH(bool, local);
        QFETCH(bool, remote);
        QFETCH(QString, label);
        QFETCH(bool, enabled);

        writePair();
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        dialog.show();
        // Through the other states first, so the row's state is reached by a change.
        tick(dialog, !local, !remote);
        // The row "none" needs the detour: a new dialog already has the neutral label and a
        // disabled button. Both boxes are ticked first and then cleared, so the comparison tests
        // the update and not the initial state.
        tick(dialog, local, remote);
        QCOMPARE(okButton(dialog)->text(), label);
        QCOMPARE(okButton(dialog)->isEnabled(), enabled);
    }

    void testHeading_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("heading");

        QTest::newRow("name") << "report.pdf"
                              << "Conflicting versions of report.pdf.";
        // The heading is plain text, so the tags of such a name appear as they are typed.
        QTest::newRow("markup") << "<b>bold</b>.txt"
                                << "Conflicting versions of <b>bold</b>.txt.";
        // The name is put in once and not searched again: its own "%1" and "%2" have to survive.
        QTest::newRow("placeholder in the name") << "%1 %2.txt"
                                                 << "Conflicting versions of %1 %2.txt.";
        // An empty name leaves the form's text untouched, placeholder included.
        QTest::newRow("empty") << ""
                               << "Conflicting versions of %1.";
    }

    void testHeading()
    {
        QFETCH(QString, name);
        QFETCH(QString, heading);

        ConflictDialog dialog;
        dialog.setBaseFilename(name);
        auto *label = namedChild<QLabel>(&dialog, "conflictMessage");
        QCOMPARE(label->text(), heading);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void testVersionColumns_data()
    {
        // Ages are in seconds before now, so the smaller number is the newer version, whose time
        // is shown in bold.
        QTest::addColumn<int>("localAge");
        QTest::addColumn<int>("remoteAge");
        QTest::addColumn<bool>("localBold");
        QTest::addColumn<bool>("remoteBold");

        QTest::newRow("local newer") << 10 << 3600 << true << false;
        QTest::newRow("server newer") << 3600 << 10 << false << true;
        // With equal times neither version is newer, and neither is bold.
        QTest::newRow("same time") << 60 << 60 << false << false;
    }

    void testVersionColumns()
    {
        QFETCH(int, localAge);
        QFETCH(int, remoteAge);
        QFETCH(bool, localBold);
        QFETCH(bool, remoteBold);

        // 1536 bytes are 1.5 times 1024, shown as "1.50 KiB". The other file is 5 bytes over 3
        // MiB, a surplus that disappears in rounding to two decimals.
        writePair(QByteArray(1536, 'l'), QByteArray(3 * 1024 * 1024 + 5, 'r'));
        // The milliseconds are taken off because the texts compared below show whole seconds.
        const QDateTime now = QDateTime::currentDateTime().addMSecs(-QTime::currentTime().msec());
        const QString local = _root + QLatin1Char('/') + reportCopy;
        const QString remote = _root + QStringLiteral("/report.pdf");
        // Both times are set before the dialog gets the paths, since it reads the files' data when
        // a path is set.
        setMtime(local, now.addSecs(-localAge));
        setMtime(remote, now.addSecs(-remoteAge));

        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));

        auto *localTime = namedChild<QLabel>(&dialog, "localVersionMtime");
        auto *remoteTime = namedChild<QLabel>(&dialog, "remoteVersionMtime");
        QCOMPARE(localTime->text(), now.addSecs(-localAge).toString(Qt::TextDate));
        QCOMPARE(remoteTime->text(), now.addSecs(-remoteAge).toString(Qt::TextDate));
        QCOMPARE(localTime->font().weight(), localBold ? QFont::Bold : QFont::Normal);
        QCOMPARE(remoteTime->font().weight(), remoteBold ? QFont::Bold : QFont::Normal);
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionSize")->text(),
                 QStringLiteral("1.50 KiB"));
        QCOMPARE(namedChild<QLabel>(&dialog, "remoteVersionSize")->text(),
                 QStringLiteral("3.00 MiB"));

        // Without an icon theme both versions show the same page that names the type.
        const QImage fallback = FileWidgetGroup::fileTypeIcon(remote, QMimeDatabase::MatchDefault)
                                    .pixmap(64)
                                    .toImage();
        // The conflict copy ends in ".pdf" as well, so one reference picture serves for both
        // buttons.
        for (const char *name : {"localVersionButton", "remoteVersionButton"})
            QCOMPARE(namedChild<QToolButton>(&dialog, name)->icon().pixmap(64).toImage(), fallback);
    }

    // The icon of a file's type: the theme's icon for the type, else for its generic kind,
    // else the toolkit's page with the extension on a band of the kind's colour, never a blank
    // page.
    void testFileTypeIcons_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("name");
        // When this is filled, the result must equal that theme icon. When it is empty, the drawn
        // page is checked for the band's colour instead.
        QTest::addColumn<QString>("themeIcon");
        QTest::addColumn<QColor>("band");
        // An invalid colour for the theme rows, which return before the band is looked at.
        const QColor none;
        QTest::newRow("document, no theme")
            << QString() << "report.pdf" << QString() << QColor(0xc6, 0x28, 0x28);
        QTest::newRow("picture, no theme")
            << QString() << "lake.jpg" << QString() << QColor(0x2e, 0x7d, 0x32);
        QTest::newRow("unknown extension, no theme")
            << QString() << "data.zz9" << QString() << QColor(0x54, 0x6e, 0x7a);
        // The installed theme draws no icon for the exact types, but for their kinds.
        QTest::newRow("document, theme") << "Adwaita"
                                         << "report.pdf"
                                         << "x-office-document" << none;
        QTest::newRow("spreadsheet, theme") << "Adwaita"
                                            << "budget.ods"
                                            << "x-office-spreadsheet" << none;
        QTest::newRow("picture, theme") << "Adwaita"
                                        << "lake.jpg"
                                        << "image-x-generic" << none;
    }

    void testFileTypeIcons()
    {
        QFETCH(QString, theme);
        QFETCH(QString, name);
        QFETCH(QString, themeIcon);
        QFETCH(QColor, band);
        const QString path = _root + QLatin1Char('/') + name;
        QVERIFY(TestUtils::writeFile(path, "content"));
        // Where themes are installed; the offscreen platform names no place of its own.
        const QStringList searchPaths = QIcon::themeSearchPaths();
        // A guard, because a failed check returns early from the test and would otherwise leave
        // the longer search path to the rows that follow.
        auto restore = qScopeGuard([&] { QIcon::setThemeSearchPaths(searchPaths); });
        QIcon::setThemeSearchPaths(searchPaths
                                   + QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                               QStringLiteral("icons"),
                                                               QStandardPaths::LocateDirectory));
        QIcon::setThemeName(theme);
        // The icon is turned into a picture while the theme is still set, since a theme icon is
        // looked up in the theme that is current when it is drawn.
        const QImage icon
            = FileWidgetGroup::fileTypeIcon(path, QMimeDatabase::MatchDefault).pixmap(64).toImage();
        QIcon::setThemeName(QString());
        QVERIFY(!icon.isNull());
        if (!themeIcon.isEmpty()) {
            QIcon::setThemeName(theme);
            // Checked first, so that a missing theme or icon fails here and not as a puzzling
            // difference between pictures.
            QVERIFY(QIcon::hasThemeIcon(themeIcon));
            const QImage expected = QIcon::fromTheme(themeIcon).pixmap(64).toImage();
            QIcon::setThemeName(QString());
            QCOMPARE(icon, expected);
            return;
        }
        const QImage blank
            = QIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-128.png"))
                  .pixmap(64)
                  .toImage();
        // An unmarked page would mean that the extension and its band were not drawn.
        QVERIFY(icon != blank);
        // The band's colour across the lower half of the page, with the white of its letters.
        int banded = 0;
        int lettered = 0;
        // The sampled area is given in percent of the picture. At 64 by 64 pixels it covers rows
        // 34 to 46 and columns 10 to 52, which are 13 times 43 or 559 pixels.
        for (int y = icon.height() * 54 / 100; y < icon.height() * 74 / 100; ++y) {
            for (int x = icon.width() * 16 / 100; x < icon.width() * 84 / 100; ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Each channel may be off by up to 11, and nearly opaque pixels count, so smoothed
                // edges and slight colour shifts do not matter.
                if (c.alpha() > 200 && qAbs(c.red() - band.red()) < 12
                    && qAbs(c.green() - band.green()) < 12 && qAbs(c.blue() - band.blue()) < 12)
                    ++banded;
                else if (c.alpha() > 200 && c.lightness() > 235)
                    ++lettered;
            }
        }
        // Of the 559 pixels at that size more than 200 must have the band's colour. The letters
        // take some of the rest, and their number depends on the extension and the font, so both
        // limits are loose.
        QVERIFY2(banded > 200, qPrintable(QString::number(banded)));
        QVERIFY2(lettered > 10, qPrintable(QString::number(lettered)));
    }

    // The columns follow each new path, once per change.
    void testColumnsRefreshOnChange()
    {
        writePair();
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        auto *solver = dialog.findChild<ConflictSolver *>();
        QSignalSpy spy(solver, &ConflictSolver::localVersionFilenameChanged);
        auto *size = namedChild<QLabel>(&dialog, "localVersionSize");
        // The text is overwritten by hand so that a refresh gives itself away even if it would
        // write the same size again.
        size->setText(QStringLiteral("marker"));

        // The same path once more is no change: no signal comes and the marker stays.
        dialog.setLocalVersionFilename(_root + QLatin1Char('/') + reportCopy);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(size->text(), QStringLiteral("marker"));

        // 2048 bytes give "2.00 KiB", a text that neither the marker nor the first file's 5 bytes
        // could leave behind.
        QVERIFY(TestUtils::writeFile(_root + QStringLiteral("/other"), QByteArray(2048, 'x')));
        dialog.setLocalVersionFilename(_root + QStringLiteral("/other"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(size->text(), QStringLiteral("2.00 KiB"));
        QCOMPARE(solver->localVersionFilename(), _root + QStringLiteral("/other"));
    }

    void testOpenButtonsAndLinks_data()
    {
        QTest::addColumn<QString>("copyName");

        QTest::newRow("plain") << reportCopy;
        // A quote would end the link's address early; markup characters must stay in the name.
        QTest::newRow("quote and markup")
            << "it's <b>&amp; (conflicted copy 2024-05-01 101010).txt";
        // In an address "#" starts a fragment and "%" an escape, so both must be encoded for the
        // whole name to arrive.
        QTest::newRow("percent and hash") << "100% #1 (conflicted copy 2024-05-01 101010).txt";
    }

    void testOpenButtonsAndLinks()
    {
        QFETCH(QString, copyName);

        const QString local = _root + QLatin1Char('/') + copyName;
        const QString remote = _root + QStringLiteral("/report.pdf");
        QVERIFY(TestUtils::writeFile(local, "local"));
        QVERIFY(TestUtils::writeFile(remote, "server"));
        ConflictDialog dialog;
        dialog.setBaseFilename(QStringLiteral("report.pdf"));
        dialog.setLocalVersionFilename(local);
        dialog.setRemoteVersionFilename(remote);
        dialog.show();
        // A label finds the link under the mouse from its laid-out text, so the window has to be
        // on screen with its final sizes before the clicks.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::mouseClick(namedChild<QToolButton>(&dialog, "localVersionButton"), Qt::LeftButton);
        QTest::mouseClick(namedChild<QToolButton>(&dialog, "remoteVersionButton"), Qt::LeftButton);
        QCOMPARE(_recorder.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(local), QUrl::fromLocalFile(remote)}));

        _recorder.opened.clear();
        for (const char *name : {"localVersionLink", "remoteVersionLink"}) {
            auto *link = namedChild<QLabel>(&dialog, name);
            QVERIFY(link->text().startsWith(QStringLiteral("<a href='file://")));
            // Four pixels from the left edge is on the link's text however wide the label is.
            const QPoint onText(4, link->height() / 2);
            QTest::mousePress(link, Qt::LeftButton, {}, onText);
            QTest::mouseRelease(link, Qt::LeftButton, {}, onText);
        }
        QCOMPARE(_recorder.opened.size(), 2);
        // Turning the address back into a path must give the exact name on disk, including quotes,
        // markup, percent and hash signs.
        QCOMPARE(_recorder.opened.at(0).toLocalFile(), local);
        QCOMPARE(_recorder.opened.at(1).toLocalFile(), remote);
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionLink")
                     ->text()
                     .endsWith(QStringLiteral(">Open local version</a>")),
                 true);
    }

    void testAccept_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("remote");
        // The button to press in a message box that the choice may bring up.
        QTest::addColumn<QDialogButtonBox::StandardButton>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("after");

        // The local content takes over the plain name and the server's content is gone.
        QTest::newRow("keep local")
            << true << false << QDialogButtonBox::Ok << true << QStringList{"report.pdf=local"};
        QTest::newRow("keep server")
            << false << true << QDialogButtonBox::Yes << true << QStringList{"report.pdf=server"};
        // Refusing the question must leave both files in place and the dialog open.
        QTest::newRow("keep server, not confirmed")
            << false << true << QDialogButtonBox::No << false
            << QStringList{reportCopy + QStringLiteral("=local"), "report.pdf=server"};
        // The server's version keeps the plain name, and the local one moves from its conflict
        // name to the first number, "report_1.pdf".
        QTest::newRow("keep both") << true << true << QDialogButtonBox::Ok << true
                                   << QStringList{"report.pdf=server", "report_1.pdf=local"};
    }

    void testAccept()
    {
        QFETCH(bool, local);
        QFETCH(bool, remote);
        QFETCH(QDialogButtonBox::StandardButton, answer);
        QFETCH(bool, closes);
        QFETCH(QStringList, after);

        writePair();
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        dialog.show();
        tick(dialog, local, remote);
        QSignalSpy accepted(&dialog, &QDialog::accepted);

        // Set up before the click, because a modal box holds up the click's return until somebody
        // answers it.
        ModalButtonPress press(answer);
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        QCOMPARE(accepted.count(), closes ? 1 : 0);
        QCOMPARE(dialog.isVisible(), !closes);
        // Names and contents are compared together, so a right name with the wrong version in it
        // fails too.
        QCOMPARE(entries(_root), after);

        if (!closes) {
            // The choices stay as they were, and the user may choose again.
            QVERIFY(namedChild<QCheckBox>(&dialog, "remoteVersionRadio")->isChecked());
            QVERIFY(okButton(dialog)->isEnabled());
        }
    }

    void testAcceptWithoutTicks()
    {
        writePair();
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        dialog.show();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // Called directly, since the disabled button takes no click: accept() has to refuse by
        // itself.
        dialog.accept();
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(entries(_root).size(), 2);
    }

    // A row without a path names the folder itself: nothing may be kept or removed for it.
    void testBlankNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("tab") << "\t";
    }

    void testBlankNameIsRefused()
    {
        QFETCH(QString, name);

        writePair();
        // The folder also holds a hidden journal, so the snapshot shows if a choice touched more
        // than the two versions.
        QVERIFY(TestUtils::writeFile(_root + QStringLiteral("/.sync_0123456789ab.db"), "journal"));
        const QStringList before = entries(_root);
        ConflictDialog dialog;
        dialog.setBaseFilename(name);
        // This path is the folder itself. In the row "empty" the server path comes out the same,
        // so moving or removing either would hit the whole folder.
        dialog.setLocalVersionFilename(_root + QLatin1Char('/'));
        dialog.setRemoteVersionFilename(_root + QLatin1Char('/') + name);
        dialog.show();

        // The three choices with at least one tick; with a real name each of them would enable OK.
        const std::pair<bool, bool> choices[] = {{false, true}, {true, false}, {true, true}};
        for (const auto &[local, remote] : choices) {
            tick(dialog, local, remote);
            QVERIFY(!okButton(dialog)->isEnabled());
            // Ready to say Yes, so that a confirmation shown by mistake would be accepted and do
            // its damage visibly. The count of zero below shows that no question came up at all.
            ModalButtonPress press(QDialogButtonBox::Yes);
            dialog.accept();
            QCOMPARE(press.answered, 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(entries(_root), before);
        }

        // A real name lets the choice through again.
        dialog.setBaseFilename(QStringLiteral("report.pdf"));
        // Both boxes are still ticked from the last round, so the new name alone has to enable the
        // button.
        QVERIFY(okButton(dialog)->isEnabled());
    }

    // Run modally, as the shell integration does: the choice ends the dialog's event loop.
    void testModal()
    {
        writePair();
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        // exec() blocks until the dialog closes, so the tick is queued beforehand and happens once
        // the dialog's own event loop runs.
        QTimer::singleShot(0, &dialog, [&dialog] {
            namedChild<QCheckBox>(&dialog, "localVersionRadio")->setChecked(true);
        });
        // This too must exist before exec(), as no line after that call runs while the dialog is
        // open.
        ModalButtonPress press(QDialogButtonBox::Ok);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(entries(_root), QStringList{"report.pdf=local"});
    }

    // A failed move keeps the dialog open with the error shown; Cancel then changes nothing.
    void testFailedMoveKeepsDialogOpen()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes where the folder forbids it");
        writePair();
        // The folder can still be listed and its files read, but renaming or removing an entry
        // needs write permission on the folder, so the move fails.
        QFile::setPermissions(_root, QFile::ReadOwner | QFile::ExeOwner);
        ConflictDialog dialog;
        openConflict(dialog, reportCopy, QStringLiteral("report.pdf"));
        dialog.show();
        // Keeping both means renaming the local copy, which is the move that has to fail here.
        tick(dialog, true, true);
        {
            ModalButtonPress press(QDialogButtonBox::Ok);
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
            QCOMPARE(press.title, QStringLiteral("Error"));
            // The error box belongs to a window, so it does not float loose from the dialog it
            // reports on.
            QVERIFY(press.hadParent);
        }
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(
            namedChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel),
            Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Write permission comes back before the test ends, because cleanup() has to delete the
        // folder's entries.
        QFile::setPermissions(_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(entries(_root),
                 (QStringList{reportCopy + QStringLiteral("=local"), "report.pdf=server"}));
    }
};

// Builds a main() with a QApplication, which the widgets need. The moc output is included below
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestConflictDialog)
#include "testconflictdialog.moc"
