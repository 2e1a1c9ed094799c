// What a person sees of the folder wizard's pages and the selective-sync dialog, in a light and
// a dark palette, with the folders of the test server: each window is taken from the screen with
// its frame and saved under TAVREL_SCREENSHOT_DIR for review. The checks look at the layout
// (every text has its room, nothing overlaps) and at a few pixels: the warnings stand on their
// yellow (dark olive) ground, their text is there.
#include "folderfixture.h"
#include "folders/folderman.h"
#include "folderwizard/folderwizard.h"
#include "folderwizard/selectivesyncdialog.h"
#include "screenshots.h"
#include "testutils.h"
#include "treewidgetdriver.h"
#include "widgetshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace ZAV;
using namespace TreeWidgetDriver;
using Screenshots::colourDistance;
using WidgetShots::Shot;

namespace {

void save(const Shot &shot, const QString &name)
{
    QVERIFY(Screenshots::save(shot.image, name));
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The warning's own colour fills most of the label, and its text is drawn on it.
void verifyWarning(const Shot &shot, QWidget *window, QLabel *label, bool dark)
{
    QVERIFY(label && label->isVisible());
    const QColor ground = dark ? QColor(63, 63, 0) : QColor(255, 255, 192);
    const QColor text = window->palette().color(QPalette::WindowText);
    int groundPixels = 0;
    int textPixels = 0;
    for (int y = 0; y < label->height(); ++y) {
        for (int x = 0; x < label->width(); ++x) {
            const QColor c = shot.at(window, label, QPoint(x, y));
            if (colourDistance(c, ground) <= 12)
                ++groundPixels;
            else if (colourDistance(c, text) < 90)
                ++textPixels;
        }
    }
    const int area = label->width() * label->height();
    QVERIFY2(
        groundPixels > area / 2,
        qPrintable(
            QStringLiteral("%1 of %2 pixels of the warning's ground").arg(groundPixels).arg(area)));
    QVERIFY2(textPixels > 20, "the warning shows no text");
}

// The narrowest gap, over the rows not selected, between the end of a folder's name and the
// size column.
int nameGap(const Shot &shot, QWidget *window, QTreeWidget *tree)
{
    const QColor base = window->palette().color(QPalette::Base);
    const int sizeColumn = tree->header()->sectionViewportPosition(1);
    int narrowest = sizeColumn;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect row = tree->visualItemRect(*it);
        if (row.isEmpty() || (*it)->isSelected() || !tree->viewport()->rect().contains(row))
            continue;
        int textEnd = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = 0; x < sizeColumn; ++x) {
                const QColor c = shot.at(window, tree->viewport(), QPoint(x, y));
                if (qAbs(c.toHsl().lightness() - base.toHsl().lightness()) >= 60)
                    textEnd = qMax(textEnd, x);
            }
        }
        narrowest = qMin(narrowest, sizeColumn - textEnd);
    }
    return narrowest;
}

} // namespace

class TestFolderWizardScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    std::unique_ptr<FolderMan> _folderMan;

    FolderFixture &f() { return *_f; }

private slots:
    void initTestCase()
    {
        WidgetShots::useProgramLook();
        static QTemporaryDir platformRoot;
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(platformRoot.path()));
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        _folderMan = std::make_unique<FolderMan>();
        auto &remote = f().remote();
        remote.insertFile(QStringLiteral("readme.txt"), 3000);
        remote.insertFile(QStringLiteral("Documents/Photos/Holiday 2023/beach.jpg"), 2400000);
        remote.insertFile(QStringLiteral("Documents/Work/report.odt"), 84000);
        remote.insertFile(QStringLiteral("Documents/Invoices/2024-01.pdf"), 51000);
        remote.insertFile(QStringLiteral("Music/album/track01.flac"), 31000000);
        remote.insertFile(QStringLiteral("Shared with me/plan.txt"), 900);
        remote.mkdir(QStringLiteral("Projects"));
        QVERIFY(_folderMan->addFolder(f().accountState(),
                                      f().definition(QStringLiteral("docs"), QStringLiteral("Docs"),
                                                     QStringLiteral("/Documents"))));
    }

    void cleanup()
    {
        _folderMan.reset();
        _f.reset();
    }

    void testPages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testPages()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette()
                                      : QApplication::style()->standardPalette());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        FolderWizard wizard(f().account());
        wizard.resize(640, 520);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard, TestUtils::roundTripWaitMs()));

        // The local folder, with the warning of a folder inside a synced one.
        QWizardPage *local = wizard.page(FolderWizard::Page_Source);
        typeInto(local->findChild<QLineEdit *>(QStringLiteral("localFolderLineEdit")),
                 QDir::toNativeSeparators(f().path(QStringLiteral("Docs/Letters"))));
        QTest::qWait(100);
        Shot shot = WidgetShots::takeShot(&wizard);
        save(shot, QStringLiteral("folderwizard-local-") + tag);
        WidgetShots::verifyLayout(&wizard);
        verifyWarning(shot, &wizard, local->findChild<QLabel *>(QStringLiteral("warnLabel")), dark);

        // The server's folders, one opened, and the warning of a folder below a synced one.
        typeInto(local->findChild<QLineEdit *>(QStringLiteral("localFolderLineEdit")),
                 QDir::toNativeSeparators(f().path(QStringLiteral("Photos"))));
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
        QWizardPage *remote = wizard.page(FolderWizard::Page_Target);
        auto *tree = remote->findChild<QTreeWidget *>(QStringLiteral("folderTreeWidget"));
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents")));
        QVERIFY(expandByUser(tree, itemAt(tree, QStringLiteral("Documents"))));
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents/Photos")));
        clickItem(tree, itemAt(tree, QStringLiteral("Documents/Photos")));
        QTest::qWait(100);
        shot = WidgetShots::takeShot(&wizard);
        save(shot, QStringLiteral("folderwizard-remote-") + tag);
        WidgetShots::verifyLayout(&wizard);
        verifyWarning(shot, &wizard, remote->findChild<QLabel *>(QStringLiteral("warnLabel")),
                      dark);

        // What to synchronise, one folder left out, the virtual files not chosen.
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
        QWizardPage *selective = wizard.page(FolderWizard::Page_SelectiveSync);
        auto *folders = selective->findChild<QTreeWidget *>(QStringLiteral("folderTree"));
        QTRY_VERIFY(itemAt(folders, QStringLiteral("Holiday 2023")));
        if (auto *box = selective->findChild<QCheckBox *>(QStringLiteral("virtualFilesCheckBox"));
            box && box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(folders->isEnabled());
        clickCheckBox(folders, itemAt(folders, QStringLiteral("Holiday 2023")));
        QTest::qWait(100);
        shot = WidgetShots::takeShot(&wizard);
        save(shot, QStringLiteral("folderwizard-selective-") + tag);
        WidgetShots::verifyLayout(&wizard);
        // The modern wizard style lays its pages on the base colour.
        WidgetShots::verifyColours(shot, &wizard,
                                   selective->findChild<QLabel *>(QStringLiteral("headerLabel")),
                                   QPalette::Base);
    }

    void testDialog_data() { testPages_data(); }

    void testDialog()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette()
                                      : QApplication::style()->standardPalette());

        SelectiveSyncDialog dialog(f().account(), QStringLiteral("/"), {QStringLiteral("Music/")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("folderTree"));
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents")));
        QVERIFY(expandByUser(tree, itemAt(tree, QStringLiteral("Documents"))));
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents/Work")));
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Documents/Invoices")));
        QTest::qWait(100);
        const Shot shot = WidgetShots::takeShot(&dialog);
        save(shot, QStringLiteral("selectivesyncdialog-") + QTest::currentDataTag());
        WidgetShots::verifyLayout(&dialog);
        WidgetShots::verifyColours(shot, &dialog,
                                   dialog.findChild<QLabel *>(QStringLiteral("headerLabel")));
        // The tree's rows stand on the palette's base colour.
        const QColor base
            = shot.at(&dialog, tree->viewport(),
                      QPoint(tree->viewport()->width() - 4, tree->viewport()->height() - 4));
        QVERIFY2(colourDistance(base, dialog.palette().color(QPalette::Base)) <= 12,
                 qPrintable(base.name()));
        // The longest name ("Shared with me") keeps a gap to the sizes.
        const int gap = nameGap(shot, &dialog, tree);
        QVERIFY2(gap >= 12,
                 qPrintable(QStringLiteral("%1 px between a name and its size").arg(gap)));
    }
};

QTEST_MAIN(TestFolderWizardScreenshots)
#include "testfolderwizardscreenshots.moc"
