// What a person sees of the single-file dialogs, in a light and a dark palette: each window is
// taken from the screen with its frame and saved under TAVREL_SCREENSHOT_DIR for review. On a
// screen without a window system (offscreen) the widgets render themselves instead. The checks
// look at a few pixels and at the geometry: every text has the room it needs, no two widgets
// overlap, the background and the heading take the palette's colours.
#include "app/application.h"
#include "app/systemtraywait.h"
#include "base/guiutility.h"
#include "config/theme.h"
#include "desktop/tesselgui.h"
#include "editlocally/editlocallyjob.h"
#include "engine/syncengine.h"
#include "filedialogs/caseclashfilenamedialog.h"
#include "filedialogs/conflictdialog.h"
#include "filedialogs/conflictsolver.h"
#include "filedialogs/invalidfilenamedialog.h"
#include "folderfixture.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "folders/vfsdownloaderrordialog.h"
#include "screenshots.h"
#include "socketapi/getorcreatepubliclinkshare.h"
#include "testutils.h"
#include "widgetshots.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

using Screenshots::colourDistance;
using Screenshots::darkPalette;
using WidgetShots::checkedBoxShot;
using WidgetShots::Shot;
using WidgetShots::shownBox;
using WidgetShots::shownBoxTitled;
using WidgetShots::takeShot;
using WidgetShots::verifyColours;
using WidgetShots::verifyIndicatorSeen;
using WidgetShots::verifyLayout;
using ZAV::CaseClashFilenameDialog;
using ZAV::ConflictDialog;
using ZAV::ConflictSolver;
using ZAV::InvalidFilenameDialog;
using ZAV::VfsDownloadErrorDialog;

namespace {

// A failed QVERIFY leaves only the function it stands in. When the picture cannot be written, the
// test is marked as failed, but the caller goes on with its remaining checks. The same holds for
// the verify helpers below.
void save(const Shot &shot, const QString &name)
{
    QVERIFY(Screenshots::save(shot.image, name));
}

// Light and dark, each plain and then with the second look that the bool column asks for.
void addPaletteRows(const char *column, const char *suffix)
{
    // The columns must be declared in the order in which the row streams its values: dark first,
    // then the second look.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>(column);
    // The suffix "-local" gives the rows light, dark, light-local and dark-local. The tests build
    // the picture's name from the row's name, so two rows with one name would write to the same
    // picture.
    for (const bool second : {false, true}) {
        for (const bool dark : {false, true})
            QTest::addRow("%s%s", dark ? "dark" : "light", second ? suffix : "") << dark << second;
    }
}

// The error label's text is drawn in its red.
void verifyRedText(const Shot &shot, QWidget *window)
{
    // The label is looked up by its object name. A missing or empty label fails here, before its
    // pixels are counted.
    auto *label = window->findChild<QLabel *>(QStringLiteral("errorLabel"));
    QVERIFY(label && !label->text().isEmpty());
    int redPixels = 0;
    for (int y = 0; y < label->height(); ++y) {
        for (int x = 0; x < label->width(); ++x) {
            const QColor c = shot.at(window, label, QPoint(x, y));
            // Red has to lead both other channels by more than 80, which no grey or white does
            // however bright it is. For example (200, 60, 60) counts, but (200, 130, 60) does not,
            // since 200 is not more than 130 + 80.
            if (c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80)
                ++redPixels;
        }
    }
    // A few stray pixels at the edges of letters are not enough to pass as an error text.
    QVERIFY2(redPixels > 20, "the error shows no red text");
}

// Strongly coloured pixels of a widget in the window's picture: a colour icon's, not those of
// grey text or a blank page.
int colourfulPixels(const Shot &shot, QWidget *window, QWidget *widget)
{
    int count = 0;
    for (int y = 0; y < widget->height(); ++y) {
        for (int x = 0; x < widget->width(); ++x) {
            const QColor c = shot.at(window, widget, QPoint(x, y));
            // Saturation runs from 0 to 255 and is 0 for black, white and every grey. The second
            // limit leaves out nearly black pixels, whose saturation can be high although no
            // colour is seen: (10, 0, 0) has saturation 255 but a value of only 10.
            if (c.hsvSaturation() > 120 && c.value() > 80)
                ++count;
        }
    }
    return count;
}

// Where a text's character lies in the label, laid out as the label lays its text out.
struct TextPlace
{
    // In the document's coordinates: x is the character's own edge, y the top of the line it
    // stands on. Places in different paragraphs can therefore be compared with each other.
    QPointF at; // the character itself
    // Empty when the paragraph ends on the character's own line.
    QList<qreal> nextLinesX; // where the lines of its paragraph after that one start
};

// Finds the text, then asks the layout of its paragraph for the line and the position within that
// line, and adds the paragraph's own origin. Returns nothing when the document does not contain
// the text.
std::optional<TextPlace> placeOf(QTextDocument &document, const QString &text)
{
    // The search starts at the beginning of the document and ignores case, so the place belongs to
    // the first match. A text that occurs earlier in another spelling would be found there.
    const QTextCursor found = document.find(text);
    if (found.isNull())
        return std::nullopt;
    const QTextBlock block = found.block();
    const QTextLayout *layout = block.layout();
    const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
    // The cursor counts from the start of the document, the layout from the start of its
    // paragraph. A match at 130 in a paragraph that begins at 120 is character 10 of the layout.
    const int position = found.selectionStart() - block.position();
    const QTextLine line = layout->lineForTextPosition(position);
    TextPlace place;
    // The result of cursorToX() includes the line's own indent, so it can be compared with the
    // line starts collected below.
    place.at = origin + QPointF(line.cursorToX(position), line.y());
    // Starts behind the character's own line; the lines before it have no bearing on how the text
    // goes on.
    for (int i = line.lineNumber() + 1; i < layout->lineCount(); ++i)
        place.nextLinesX.append(origin.x() + layout->lineAt(i).x());
    return place;
}

// An option's description that needs more than one line goes on under its own first word, on
// the option's line, not at the label's left edge.
void verifyHangingDescription(QLabel *label, const QString &option, const QString &description)
{
    // A second document takes the label's font, text and usable width, because its lines can be
    // asked for their positions. Each of these must match the label: another width or font would
    // wrap the text at other words, and a document's default margin would take room from every
    // line.
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    document.setTextWidth(label->contentsRect().width());
    const std::optional<TextPlace> name = placeOf(document, option);
    const std::optional<TextPlace> words = placeOf(document, description);
    QVERIFY(name && words);
    // Without a wrapped line the loop at the end would have nothing to compare and would pass
    // without checking anything.
    QVERIFY2(!words->nextLinesX.isEmpty(), "the description does not wrap");
    // Positions are fractions of a pixel, so less than one pixel of difference counts as equal
    // here and in the loop below.
    QVERIFY2(qAbs(words->at.y() - name->at.y()) < 1, "the description is not on the option's line");
    // The distance shows that the description has a column of its own to the right of the option,
    // and does not merely follow at the same place.
    QVERIFY2(words->at.x() > name->at.x() + 50, "the description does not stand beside its option");
    for (const qreal x : words->nextLinesX) {
        QVERIFY2(qAbs(x - words->at.x()) < 1,
                 qPrintable(QStringLiteral("a wrapped line starts at %1, its description at %2")
                                .arg(x)
                                .arg(words->at.x())));
    }
}

} // namespace

// The tests share one pattern: set the palette, bring up a window, take its picture, check it.
// Where the call under test returns only after the box is answered, a timer started beforehand
// finds the box, checks it and clicks a button. Where the call returns at once, the test waits for
// the box with a QTRY macro. The row's name becomes part of the picture's name, so it has to be
// unique within a test.
class TestDialogScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    // Qt Test runs this once before the other slots. The look is set before any widget exists, and
    // the two files made here are the versions that testConflictDialog() compares.
    void initTestCase()
    {
        // The program's own style, as main() installs it.
        WidgetShots::useProgramLook();
        // The two versions differ in size, 250880 bytes here against 3555328 for the other file,
        // and in age, so the two sides of the dialog do not look alike by accident.
        QVERIFY(
            TestUtils::writeFile(_dir.filePath(QStringLiteral(
                                     "Quarterly report (conflicted copy 2024-05-01 101010).pdf")),
                                 QByteArray(245 * 1024, 'l')));
        QVERIFY(TestUtils::writeFile(_dir.filePath(QStringLiteral("Quarterly report.pdf")),
                                     QByteArray(3 * 1024 * 1024 + 400 * 1024, 's')));
        // The time is changed after the content is written, since writing would set it to now
        // again. QFile can set it only on an open file, and opening with ReadWrite keeps the
        // content, where WriteOnly alone would empty the file.
        QFile older(_dir.filePath(QStringLiteral("Quarterly report.pdf")));
        QVERIFY(older.open(QIODevice::ReadWrite));
        QVERIFY(older.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                  QFileDevice::FileModificationTime));
    }

    // Several other tests call this function for their own rows, so a column added here would have
    // to suit them as well.
    void testConflictDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testConflictDialog()
    {
        QFETCH(bool, dark);
        // The palette belongs to the whole application and outlasts the test. That is why the
        // light rows set one too: they would otherwise inherit the dark palette of the row before.
        // It is set before the dialog is built, so whatever the dialog derives from it fits.
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        ConflictDialog dialog;
        dialog.setBaseFilename(QStringLiteral("Quarterly report.pdf"));
        dialog.setLocalVersionFilename(_dir.filePath(
            QStringLiteral("Quarterly report (conflicted copy 2024-05-01 101010).pdf")));
        dialog.setRemoteVersionFilename(_dir.filePath(QStringLiteral("Quarterly report.pdf")));
        dialog.show();
        // The picture can come from the screen itself, so the window has to be there before it is
        // taken.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        auto *local = dialog.findChild<QCheckBox *>(QStringLiteral("localVersionRadio"));
        auto *remote = dialog.findChild<QCheckBox *>(QStringLiteral("remoteVersionRadio"));
        // Both are check boxes in spite of their object names, so checking one does not clear the
        // other. The two indicators can then be looked at in a single picture.
        local->setChecked(true);
        remote->setChecked(true);

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("conflictdialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog, dialog.findChild<QLabel *>(QStringLiteral("conflictMessage")));
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("localVersionMtime")));

        // The file-type icons are drawn: the buttons are not empty squares of the background,
        // nor blank pages, but tell the kind of file in colour.
        for (const char *name : {"localVersionButton", "remoteVersionButton"}) {
            auto *button = dialog.findChild<QToolButton *>(QLatin1String(name));
            const QColor centre = shot.at(&dialog, button, button->rect().center());
            // The centre differs from the window's colour as soon as anything is drawn there. A
            // white page on a dark window would pass this too, which is why the next check counts
            // coloured pixels. The button's name as the message tells which of the two failed.
            QVERIFY2(colourDistance(centre, dialog.palette().color(QPalette::Window)) > 30, name);
            QVERIFY2(colourfulPixels(shot, &dialog, button) > 100, name);
        }
        verifyIndicatorSeen(shot, &dialog, local);
        verifyIndicatorSeen(shot, &dialog, remote);

        // The window fits its content: no band of empty window between the versions and the
        // buttons, and the server's date keeps clear of the right edge.
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        auto *link = dialog.findChild<QLabel *>(QStringLiteral("remoteVersionLink"));
        auto *button = dialog.findChild<QToolButton *>(QStringLiteral("remoteVersionButton"));
        // The widgets may have different parents, so their edges are first mapped to the dialog.
        // The lower of the two bottoms counts: with the link ending at 210, the button at 230 and
        // the button box starting at 270, the gap is 40 and passes.
        const int contentBottom = qMax(link->mapTo(&dialog, QPoint(0, link->height())).y(),
                                       button->mapTo(&dialog, QPoint(0, button->height())).y());
        QVERIFY2(
            buttons->mapTo(&dialog, QPoint()).y() - contentBottom < 60,
            qPrintable(QString::number(buttons->mapTo(&dialog, QPoint()).y() - contentBottom)));
        auto *date = dialog.findChild<QLabel *>(QStringLiteral("remoteVersionMtime"));
        // The label can be wider than its text, so the end is worked out from the width of the
        // text, starting at the label's left edge.
        const int dateEnd = date->mapTo(&dialog, QPoint()).x()
            + date->fontMetrics().horizontalAdvance(date->text());
        const int margin = dialog.layout()->contentsMargins().right();
        // The text must end at least 20 pixels before the layout's margin begins. In a window 600
        // wide with a margin of 11, a date ending at 560 leaves 40, which is more than the 31
        // needed.
        QVERIFY2(dialog.width() - dateEnd >= margin + 20,
                 qPrintable(QString::number(dialog.width() - dateEnd)));
    }

    // A version that cannot be moved: the error over the dialog that asked for it.
    void testSolverError_data() { testConflictDialog_data(); }

    void testSolverError()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        // A directory of its own, because it loses its write permission below and the other tests
        // still write to the shared one.
        QTemporaryDir folder;
        const QString copy
            = folder.filePath(QStringLiteral("Minutes (conflicted copy 2024-05-01 101010).odt"));
        // Both files have to exist before the permissions change; afterwards nothing can be
        // created in the folder.
        QVERIFY(TestUtils::writeFile(copy, "local"));
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("Minutes.odt")), "server"));
        // The folder refuses new names.
        QVERIFY(
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Declared after the temporary directory, so it runs first when the test ends, also when a
        // check returns early. The directory could not delete its files while it is not writable.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
        });
        // Declared before the solver, so it is destroyed after it. It is shown so that the box has
        // a visible window to stand over.
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        ConflictSolver solver(&parent);
        solver.setLocalVersionFilename(copy);
        solver.setRemoteVersionFilename(folder.filePath(QStringLiteral("Minutes.odt")));

        bool checked = false;
        QTimer poll;
        // The box has to be answered while exec() is still running, since exec() returns only
        // after the answer. The timer keeps ticking inside the box's own event loop and can do
        // this from there.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Early ticks find no box, or one that is not visible yet, and simply wait for the
            // next.
            if (!box || !box->isVisible() || checked)
                return;
            // Set before the picture is taken: if events are handled meanwhile, another tick must
            // not enter the checks a second time.
            checked = true;
            poll.stop();
            checkedBoxShot(box, QStringLiteral("conflictsolver-error-") + QTest::currentDataTag());
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(text->text().startsWith(QStringLiteral("Moving file failed:")));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        // Must be announced before the call that prints the warning. It also works as a check,
        // because Qt Test fails the test if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Rename error:")));
        // The result false alone would not show that the user was told. The flag proves that the
        // box appeared, and the last check that the failed move left the conflict copy in place.
        QVERIFY(!solver.exec(ConflictSolver::KeepBothVersions));
        QVERIFY(checked);
        QVERIFY(QFileInfo::exists(copy));
    }

    // The question when a run would delete every file of a folder, for deletions on the
    // server and here.
    void testRemoveAllFilesQuestion_data() { addPaletteRows("here", "-local"); }

    void testRemoveAllFilesQuestion()
    {
        QFETCH(bool, dark);
        QFETCH(bool, here);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        FolderFixture f;
        QVERIFY(f.connectAccount());
        ZAV::Folder *folder
            = f.addFolder(f.definition(QStringLiteral("Documents"), QStringLiteral("Documents")));
        QVERIFY(folder);
        // Left empty until the callback runs, so that "not answered yet" can be told from an
        // answer of false.
        std::optional<bool> answer;
        // The signal is emitted by hand, so the question comes up without a sync run and without
        // any files being deleted. Deletions made here would travel up to the server, hence Up for
        // the local rows. The callback writes to a variable of this function, so the test must not
        // end before the answer has come.
        emit folder->syncEngine().aboutToRemoveAllFiles(here ? ZAV::SyncFileItem::Up
                                                             : ZAV::SyncFileItem::Down,
                                                        [&](bool restore) { answer = restore; });
        QMessageBox *box = nullptr;
        // The macro evaluates its expression again and again while events are handled, so the
        // assignment picks up the box as soon as there is one. The inner parentheses keep the
        // assignment one expression.
        QTRY_VERIFY((box = shownBox(QStringLiteral("removeAllFilesBox"))));
        QVERIFY(QTest::qWaitForWindowExposed(box, TestUtils::roundTripWaitMs()));

        checkedBoxShot(box, QStringLiteral("removeallfiles-") + QTest::currentDataTag());
        box->findChild<QPushButton *>(QStringLiteral("restoreFilesButton"))->click();
        // The answer may arrive later than the click, so it is waited for. True means that the
        // files are to be restored.
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
    }

    // The question before the conflict copy is deleted, over the dialog that asked for it.
    void testDeletionQuestion_data() { testConflictDialog_data(); }

    void testDeletionQuestion()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        const QString copy = _dir.filePath(
            QStringLiteral("Budget <draft> (conflicted copy 2024-05-01 101010).ods"));
        QVERIFY(TestUtils::writeFile(copy, "local"));
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        ConflictSolver solver(&parent);
        solver.setLocalVersionFilename(copy);

        bool checked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || checked)
                return;
            checked = true;
            poll.stop();
            checkedBoxShot(box,
                           QStringLiteral("conflictsolver-question-") + QTest::currentDataTag());
            // Declining is the answer that must change nothing, which the checks after exec()
            // confirm.
            box->button(QMessageBox::No)->click();
        });
        poll.start(20);
        // Keeping the server's version gives up the conflict copy, so this is the choice that asks
        // first. After No, exec() returns false and the copy is still there.
        QVERIFY(!solver.exec(ConflictSolver::KeepRemoteVersion));
        QVERIFY(checked);
        QVERIFY(QFileInfo::exists(copy));
    }

    // Edit locally for a file that no sync folder holds: the error names the file.
    void testEditLocallyError_data() { testConflictDialog_data(); }

    void testEditLocallyError()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        FolderFixture f;
        QVERIFY(f.connectAccount());
        // The fixture has an account but no folder was added to it, so the job has no place in
        // which to find the file.
        ZAV::EditLocallyJob job(f.accountStatePtr(), QStringLiteral("Documents/Budget 2024.ods"));
        job.startSetup();
        QMessageBox *box = nullptr;
        // The box is asked for without an object name, so its text is checked below to make sure
        // it is the right one. It gets ten seconds instead of the five that QTRY_VERIFY allows.
        QTRY_VERIFY_WITH_TIMEOUT((box = shownBox(QString())), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(box, TestUtils::roundTripWaitMs()));

        checkedBoxShot(box, QStringLiteral("editlocallyerror-") + QTest::currentDataTag());
        auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text->text().startsWith(QStringLiteral("Could not find a file for local editing")));
        // The sentence is the box's text; the title bar names the program.
        QCOMPARE(box->windowTitle(), ZAV::Theme::instance()->appNameGUI());
        box->close();
    }

    // An old journal that cannot be removed before a folder starts anew: retry or give up.
    void testJournalGoneQuestion_data() { testConflictDialog_data(); }

    void testJournalGoneQuestion()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        QTemporaryDir folder;
        const QString journal = folder.filePath(QStringLiteral(".sync_4e2a91c05b7f.db"));
        QVERIFY(TestUtils::writeFile(journal, "journal"));
        // Removing a file takes write permission on its folder, not on the file. Without it the
        // journal stays where it is, however often the removal is tried.
        QVERIFY(
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Runs before the temporary directory is destroyed, which needs the permission back to
        // clean up.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
        });

        bool checked = false;
        QTimer poll;
        // The function under test returns only after the user has decided, so the box is answered
        // from the timer here too.
        connect(&poll, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBox(QStringLiteral("journalGoneBox"));
            if (!box || checked)
                return;
            checked = true;
            poll.stop();
            checkedBoxShot(box, QStringLiteral("journalgone-") + QTest::currentDataTag());
            // Retry could not succeed while the folder is read-only. Abort ends the question and
            // makes the function return false.
            box->button(QMessageBox::Abort)->click();
        });
        poll.start(20);
        // The pattern has no anchor, so the message may have other text, such as a path, on either
        // side of it.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not remove old db file")));
        QVERIFY(!ZAV::FolderMan::ensureJournalGone(journal));
        QVERIFY(checked);
    }

    // A file manager's menu asks for a public link that does not exist yet: the user decides
    // before anyone gets access.
    void testPublicLinkQuestion_data() { addPaletteRows("upload", "-upload"); }

    void testPublicLinkQuestion()
    {
        QFETCH(bool, dark);
        QFETCH(bool, upload);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        FolderFixture f;
        QVERIFY(f.connectAccount());
        // The folder has to exist on the server before a link to it can be asked for. The fixture
        // takes its name without the leading slash that the job's path has.
        f.remote().mkdir(QStringLiteral("Team photos"));
        // Created on the heap because the job deletes itself when it is done, which the end of
        // this test waits for. The parent is there only for a job that has not come to its end.
        auto *job = new ZAV::GetOrCreatePublicLinkShare(f.account(), QStringLiteral("/Team photos"),
                                                        upload, this);
        job->run();
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shownBox(QStringLiteral("publicLinkQuestion"))), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(box, TestUtils::roundTripWaitMs()));

        checkedBoxShot(box, QStringLiteral("publiclinkquestion-") + QTest::currentDataTag());
        // Nothing is shared unless the user says so.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        // Taken before the click, because the plain pointer may no longer be valid after it. The
        // guard turns null when the job is destroyed, so waiting for that shows that Cancel ends
        // the job.
        QPointer<ZAV::GetOrCreatePublicLinkShare> guard(job);
        box->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!guard);
    }

    void testVfsDownloadErrorDialog_data() { addPaletteRows("details", "-details"); }

    void testVfsDownloadErrorDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, details);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        // The name contains angle brackets and the message contains quotation marks, which must
        // appear as typed. The message is also long, so the details have to wrap and the layout
        // check sees them at several lines.
        VfsDownloadErrorDialog dialog(
            QStringLiteral("Holiday photos <2023>.zip"),
            QStringLiteral("Virtual file download failed with code \"3\", status \"503\" and error "
                           "message \"The server is in maintenance mode and cannot answer "
                           "requests for file contents until an administrator turns it off "
                           "again.\""));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        // The details are opened before the picture is taken, so the picture and the layout check
        // both see the window with the added text.
        if (details) {
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("moreDetailsButton")),
                              Qt::LeftButton);
        }

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("vfsdownloaderrordialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel")));
        if (details) {
            // Only these rows look at the details label, because in the others nobody has opened
            // it.
            verifyColours(shot, &dialog,
                          dialog.findChild<QLabel *>(QStringLiteral("moreDetailsLabel")));
        }
    }

    // The clash as the user meets it, then with a name the server would refuse typed in: the
    // error shows in red under the line edit.
    void testCaseClashFilenameDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("typed");
        // An empty text means that nothing is typed, so these rows show the dialog as it first
        // opens.
        QTest::newRow("light") << false << QString();
        QTest::newRow("dark") << true << QString();
        QTest::newRow("light-error") << false << QStringLiteral("Quarterly: report?.pdf");
        QTest::newRow("dark-error") << true << QStringLiteral("Quarterly: report?.pdf");
    }

    void testCaseClashFilenameDialog()
    {
        QFETCH(bool, dark);
        QFETCH(QString, typed);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        FolderFixture f;
        QVERIFY(f.connectAccount());
        ZAV::Folder *folder
            = f.addFolder(f.definition(QStringLiteral("files"), QStringLiteral("files")));
        // The two names on the server differ only in their first letter's case. On this side the
        // lower-case file has its own name, while the content of the other lies in the clash copy.
        // The dialog is given the upper-case path, which is the name that could not be used here,
        // together with the path of that copy.
        f.remote().mkdir(QStringLiteral("Reports"));
        f.remote().insertFile(QStringLiteral("Reports/Quarterly report.pdf"), "upper");
        f.remote().insertFile(QStringLiteral("Reports/quarterly report.pdf"), "lower");
        const QString local = folder->path() + QStringLiteral("Reports/");
        QVERIFY(QDir().mkpath(local));
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("quarterly report.pdf"),
                                     QByteArray(3 * 1024 * 1024 + 400 * 1024, 's')));
        const QString copy
            = local + QStringLiteral("Quarterly report (case clash from 2024-05-01 101010).pdf");
        QVERIFY(TestUtils::writeFile(copy, QByteArray(245 * 1024, 'l')));

        CaseClashFilenameDialog dialog(f.account(), folder,
                                       local + QStringLiteral("Quarterly report.pdf"), copy);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("filenameLineEdit"));
        // Keys sent to a disabled line edit would be lost. The rows without typing wait as well,
        // so their pictures show the dialog when it is ready for input.
        QTRY_VERIFY(edit->isEnabled());
        if (!typed.isEmpty()) {
            // With everything selected, the typed text replaces the suggested name and is not
            // added to it.
            edit->selectAll();
            QTest::keyClicks(edit, typed);
        }

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("caseclashfilenamedialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel")));
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("localVersionMtime")));
        for (const char *name : {"localVersionButton", "remoteVersionButton"}) {
            auto *button = dialog.findChild<QToolButton *>(QLatin1String(name));
            const QColor centre = shot.at(&dialog, button, button->rect().center());
            QVERIFY2(colourDistance(centre, dialog.palette().color(QPalette::Window)) > 30, name);
        }
        // The rows that type nothing cause no error, so there is no red text to look for.
        if (!typed.isEmpty())
            verifyRedText(shot, &dialog);
    }

    // A name the server refuses, with the server's lists and a new name typed in; then a name
    // this system refuses, which the server does not let the user rename.
    void testInvalidFilenameDialog_data() { addPaletteRows("refused", "-refused"); }

    void testInvalidFilenameDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, refused);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        FolderFixture f;
        // The server's lists are set before the account connects, so that they are in place when
        // it asks for the capabilities.
        f.handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("files"),
             QJsonObject{
                 {QStringLiteral("forbidden_filename_characters"),
                  QJsonArray{QStringLiteral(":"), QStringLiteral("?"), QStringLiteral("|")}},
                 {QStringLiteral("forbidden_filename_extensions"),
                  QJsonArray{QStringLiteral(".part"), QStringLiteral(".filepart")}}}}});
        QVERIFY(f.connectAccount());
        ZAV::Folder *folder
            = f.addFolder(f.definition(QStringLiteral("files"), QStringLiteral("files")));
        // The file has the same permissions in all rows. What changes between them is the side
        // that rejects the name, given to the dialog below.
        f.remote().insertFile(QStringLiteral("Budget: 2024?.ods"), "server").permissions
            = QStringLiteral("RGDW");
        const QString file = folder->path() + QStringLiteral("Budget: 2024?.ods");

        InvalidFilenameDialog dialog(f.account(), folder, file,
                                     refused ? InvalidFilenameDialog::RejectingSide::LocalSystem
                                             : InvalidFilenameDialog::RejectingSide::Server);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("errorLabel"));
        if (refused) {
            // The error appears some time after the window does, so it is waited for; a picture
            // taken at once could miss it.
            QTRY_VERIFY(error->text().startsWith(QStringLiteral("You don't have")));
        } else {
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("filenameLineEdit"));
            edit->selectAll();
            // The new name begins with a space, and this is what the dialog has to complain about:
            // the red text is checked below for this row too.
            QTest::keyClicks(edit, QStringLiteral(" Budget 2024.ods"));
        }

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("invalidfilenamedialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel")));
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("explanationLabel")));
        // No condition is needed here, since both kinds of row end with an error in the label.
        verifyRedText(shot, &dialog);
    }

    // A message the program puts up for the user when no tray notification will do.
    void testGuiMessage_data() { testConflictDialog_data(); }

    void testGuiMessage()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        // A plain object serves as the parent. It is declared before the gui object, so it is
        // destroyed after it.
        QObject application;
        ZAV::tesselGui gui(&application);
        const QString title = QStringLiteral("Tavrel");
        gui.slotShowGuiMessage(
            title,
            QStringLiteral("The folder \"Documents\" was moved on the server. Its files "
                           "are now synchronised with \"Archive/Documents\"."));
        QMessageBox *box = nullptr;
        // This box is found by its window title, so the title looked for has to be the very one
        // passed to the slot above.
        QTRY_VERIFY_WITH_TIMEOUT((box = shownBoxTitled(title)), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(box, TestUtils::roundTripWaitMs()));

        checkedBoxShot(box, QStringLiteral("guimessage-") + QTest::currentDataTag());
        // Nothing here deletes the box, so it has to delete itself when it closes. Without the
        // attribute the wait at the end would time out.
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QPointer<QMessageBox> guard(box);
        box->button(QMessageBox::Ok)->click();
        // A window that deletes itself on closing does so through the event loop, not within the
        // click, so the test waits until the guard is null. The box must not be touched after the
        // click.
        QTRY_VERIFY(!guard);
    }

    // On the Xfce desktop the program waits for a tray, then says why it cannot go on.
    void testTrayMissingBox_data() { testConflictDialog_data(); }

    void testTrayMissingBox()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        // Puts the variable back also when a check returns early, so that later tests do not take
        // themselves to be on Xfce.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CURRENT_DESKTOP", desktop); });
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        ZAV::SystemTrayWait wait;
        // The probe reports that there is no tray whatever the machine running the test has, and
        // the short interval lets the wait run out quickly. Both are set before start().
        wait.setTrayProbe([] { return false; });
        wait.setInterval(std::chrono::milliseconds(1));
        QVERIFY(wait.start());
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shownBox(QStringLiteral("systemTrayMissingBox"))), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(box, TestUtils::roundTripWaitMs()));

        checkedBoxShot(box, QStringLiteral("traymissing-") + QTest::currentDataTag());
        QPointer<QMessageBox> guard(box);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!guard);
    }

    // No web browser or mail program can be started: the user is told, over the window that
    // asked.
    void testLaunchFailure_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mail");
        // These names put the look in front, as in "browser-light" or "mail-dark", where
        // addPaletteRows() puts it behind the palette.
        for (const bool mail : {false, true}) {
            for (const bool dark : {false, true})
                QTest::addRow("%s%s", mail ? "mail-" : "browser-", dark ? "dark" : "light")
                    << dark << mail;
        }
    }

    void testLaunchFailure()
    {
        QFETCH(bool, dark);
        QFETCH(bool, mail);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        // Nothing on the search path opens an address, and no browser is named.
        QTemporaryDir emptyPath;
        // The old values are read before anything is changed, and the guard brings them back on
        // every way out, since the environment is shared by the whole process.
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qputenv("BROWSER", browser);
            qputenv("DEFAULT_BROWSER", defaultBrowser);
        });
        // A path that leads to an empty directory finds no program. An unset one would not do,
        // because the system may then fall back on a default search path.
        qputenv("PATH", emptyPath.path().toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");

        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        const QString title = mail ? QStringLiteral("Could not open email client")
                                   : QStringLiteral("Could not open browser");
        bool checked = false;
        QTimer poll;
        // Both functions called below return only after the box is closed, so the timer has to be
        // running before either is called.
        connect(&poll, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBoxTitled(title);
            if (!box || checked)
                return;
            checked = true;
            poll.stop();
            checkedBoxShot(box, QStringLiteral("launchfailure-") + QTest::currentDataTag());
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            // For the browser the box has to name the address, so the user can open it by other
            // means; for mail it names the kind of program that is missing.
            QVERIFY(text->text().contains(mail ? QStringLiteral("email client")
                                               : QStringLiteral("https://cloud.example.org/")));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        if (mail) {
            QVERIFY(!ZAV::Utility::openEmailComposer(QStringLiteral("Debug archive"),
                                                     QStringLiteral("See the attached file."),
                                                     &parent));
        } else {
            QVERIFY(!ZAV::Utility::openBrowser(QUrl(QStringLiteral("https://cloud.example.org/")),
                                               &parent));
        }
        // The calls returning false would not show that the user was told; this does.
        QVERIFY(checked);
    }

    // Started with --help from a desktop menu there is no terminal to read the text: it shows
    // in a box.
    void testHelpTextBox_data() { testConflictDialog_data(); }

    void testHelpTextBox()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        // Standard output goes nowhere a person reads, until the box shows.
        fflush(stdout);
        // The flush above sends text that is already buffered to its real target. The duplicate
        // keeps that target open, because dup2() below closes what the descriptor referred to.
        const int savedOut = ::dup(STDOUT_FILENO);
        QVERIFY(savedOut >= 0);
        const int devNull = ::open("/dev/null", O_WRONLY);
        QVERIFY(devNull >= 0);
        QVERIFY(::dup2(devNull, STDOUT_FILENO) >= 0);
        ::close(devNull);
        // The function below can be called three times: by the timer, after the dialog and by the
        // guard. Only the first call may act, because it closes the saved descriptor, and its
        // number could belong to another file by the time of the second.
        bool restored = false;
        const auto restoreOut = [&] {
            if (restored)
                return;
            restored = true;
            // Flushed while the output still goes to /dev/null. Text buffered in the meantime
            // would otherwise turn up in the test's own output.
            fflush(stdout);
            ::dup2(savedOut, STDOUT_FILENO);
            ::close(savedOut);
        };
        // Covers the ways out of the test on which neither the timer nor the last lines restore
        // the output.
        const auto guard = qScopeGuard(restoreOut);

        bool checked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || checked)
                return;
            checked = true;
            poll.stop();
            // Comes before the checks, so that their failure messages reach the test's output.
            restoreOut();
            checkedBoxShot(box, QStringLiteral("helptext-") + QTest::currentDataTag());
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            // The label holds rich text, in which the angle brackets must be escaped. Unescaped,
            // "<filename>" would be taken for a tag and vanish from the help.
            QVERIFY(text->text().contains(QStringLiteral("--logfile &lt;filename&gt;")));
            // Every line is seen whole: the longest option's text reaches past the box's width,
            // and the whole text wrapped is taller than the screen in a narrow box.
            QVERIFY(box->frameGeometry().width() <= box->screen()->availableGeometry().width());
            // The frame is measured, not only the content, because the title bar needs room as
            // well. The available area leaves out space that the desktop reserves, such as for
            // panels.
            QVERIFY2(box->frameGeometry().height() <= box->screen()->availableGeometry().height(),
                     qPrintable(QStringLiteral("the box is %1 pixels high")
                                    .arg(box->frameGeometry().height())));
            // A wrapping label cannot become narrower than its widest unbreakable piece. If that
            // needs more than the label has, the end of a line is cut off.
            QVERIFY2(text->minimumSizeHint().width() <= text->width(),
                     qPrintable(QStringLiteral("the text needs %1 pixels, it has %2")
                                    .arg(text->minimumSizeHint().width())
                                    .arg(text->width())));
            // Laid out anew, the text keeps every word and sign of it.
            QTextDocument shown;
            shown.setHtml(text->text());
            // Turning the label's markup back into plain text must give the original help. Every
            // run of spaces and line breaks counts as one space on both sides, so only the
            // arrangement may differ, not the words or signs.
            QCOMPARE(shown.toPlainText().simplified(), ZAV::Application::helpText().simplified());
            // The two leading spaces are part of the text searched for, so the option's place is
            // measured from the start of its indent.
            verifyHangingDescription(text, QStringLiteral("  --isvfsenabled"),
                                     QStringLiteral("whether to set a VFS"));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        ZAV::showTextDialog(ZAV::Application::helpText());
        // Does nothing if the timer has already restored the output. It matters when the box never
        // appeared, so that the failure of the check below can be read.
        restoreOut();
        QVERIFY(checked);
    }
};

// Supplies main() with the QApplication that widgets need and runs the private slots in the order
// of their declaration. The include after it is needed because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestDialogScreenshots)
#include "testdialogscreenshots.moc"
