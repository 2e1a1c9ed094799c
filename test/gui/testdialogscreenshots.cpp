// What a person sees of the single-file dialogs, in a light and a dark palette: each window is
// taken from the screen with its frame and saved under TAVREL_SCREENSHOT_DIR for review. On a
// screen without a window system (offscreen) the widgets render themselves instead. The checks
// look at a few pixels and at the geometry: every text has the room it needs, no two widgets
// overlap, the background and the heading take the palette's colours.
#include "caseclashfilenamedialog.h"
#include "conflictdialog.h"
#include "conflictsolver.h"
#include "folderfixture.h"
#include "invalidfilenamedialog.h"
#include "screenshots.h"
#include "testutils.h"
#include "vfsdownloaderrordialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using ZAV::CaseClashFilenameDialog;
using Screenshots::colourDistance;
using Screenshots::darkPalette;
using ZAV::ConflictDialog;
using ZAV::ConflictSolver;
using ZAV::InvalidFilenameDialog;
using ZAV::VfsDownloadErrorDialog;

namespace {

bool onWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The image of the window as it stands on the screen, with the position of its client area in
// that image.
struct Shot
{
    QImage image;
    QPoint clientOrigin;

    QColor at(QWidget *window, QWidget *widget, QPoint point) const
    {
        return image.pixelColor(clientOrigin + widget->mapTo(window, point));
    }
};

Shot takeShot(QWidget *window)
{
    QCoreApplication::processEvents();
    if (!onWindowSystem())
        return {window->grab().toImage(), QPoint()};
    // The window manager frames, places and activates the window a moment after it is mapped;
    // the picture is taken once the frame has stood still for a while. The widget's own frame
    // geometry may lag behind the window manager, the native window's does not.
    QWindow *handle = window->windowHandle();
    if (!QTest::qWaitForWindowActive(window))
        qInfo("The window did not become active: no window manager runs");
    if (!QTest::qWaitFor([handle] { return handle->frameGeometry() != handle->geometry(); }, 3000))
        qInfo("The window got no frame");
    QRect frame;
    for (int stable = 0, round = 0; stable < 3 && round < 50; ++round) {
        QTest::qWait(50);
        const QRect now = handle->frameGeometry();
        stable = now == frame && now.contains(handle->geometry()) ? stable + 1 : 0;
        frame = now;
    }
    QScreen *screen = window->screen();
    const QImage image
        = screen
              ->grabWindow(0, frame.x() - screen->geometry().x(),
                           frame.y() - screen->geometry().y(), frame.width(), frame.height())
              .toImage();
    return {image, handle->geometry().topLeft() - frame.topLeft()};
}

void save(const Shot &shot, const QString &name)
{
    QVERIFY(Screenshots::save(shot.image, name));
}

// The leaves of the widget tree that a person sees: labels, buttons and boxes.
QList<QWidget *> visibleLeaves(QWidget *window)
{
    QList<QWidget *> leaves;
    const auto children = window->findChildren<QWidget *>();
    for (QWidget *widget : children) {
        if (!widget->isVisibleTo(window))
            continue;
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget))
            leaves << widget;
    }
    return leaves;
}

void verifyLayout(QWidget *window)
{
    const QRect inside = window->rect();
    const QList<QWidget *> leaves = visibleLeaves(window);
    for (QWidget *widget : leaves) {
        const QRect rect(widget->mapTo(window, QPoint()), widget->size());
        QVERIFY2(inside.contains(rect), qPrintable(widget->objectName() + " leaves the window"));
        // A text that does not wrap must have the width it asks for; one that wraps, the height.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(label->objectName() + " is cut off"));
            } else {
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(label->objectName() + " is cut off"));
            }
        } else if (widget->width() < widget->sizeHint().width()) {
            QFAIL(qPrintable(widget->objectName() + " is narrower than its text"));
        }
        for (QWidget *other : leaves) {
            if (other == widget || other->isAncestorOf(widget) || widget->isAncestorOf(other))
                continue;
            const QRect otherRect(other->mapTo(window, QPoint()), other->size());
            QVERIFY2(!rect.intersects(otherRect),
                     qPrintable(widget->objectName() + " overlaps " + other->objectName()));
        }
    }
}

// The window's own colour where no widget draws, and some pixels of the text colour inside
// the label: the text is there and readable on that background.
void verifyColours(const Shot &shot, QWidget *window, QLabel *textLabel)
{
    const QPalette palette = window->palette();
    const QColor background = shot.at(window, window, QPoint(2, window->height() / 2));
    QVERIFY2(colourDistance(background, palette.color(QPalette::Window)) <= 6,
             qPrintable(background.name() + " is not the window colour "
                        + palette.color(QPalette::Window).name()));

    const QColor textColour = palette.color(QPalette::WindowText);
    int textPixels = 0;
    for (int y = 0; y < textLabel->height(); ++y) {
        for (int x = 0; x < textLabel->width(); ++x) {
            if (colourDistance(shot.at(window, textLabel, QPoint(x, y)), textColour) < 90)
                ++textPixels;
        }
    }
    QVERIFY2(textPixels > 20, qPrintable(textLabel->objectName() + " shows no text"));
}

// Light and dark, each plain and then with the second look that the bool column asks for.
void addPaletteRows(const char *column, const char *suffix)
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>(column);
    for (const bool second : {false, true}) {
        for (const bool dark : {false, true})
            QTest::addRow("%s%s", dark ? "dark" : "light", second ? suffix : "") << dark << second;
    }
}

// The error label's text is drawn in its red.
void verifyRedText(const Shot &shot, QWidget *window)
{
    auto *label = window->findChild<QLabel *>(QStringLiteral("errorLabel"));
    QVERIFY(label && !label->text().isEmpty());
    int redPixels = 0;
    for (int y = 0; y < label->height(); ++y) {
        for (int x = 0; x < label->width(); ++x) {
            const QColor c = shot.at(window, label, QPoint(x, y));
            if (c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80)
                ++redPixels;
        }
    }
    QVERIFY2(redPixels > 20, "the error shows no red text");
}

} // namespace

class TestDialogScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(
            TestUtils::writeFile(_dir.filePath(QStringLiteral(
                                     "Quarterly report (conflicted copy 2024-05-01 101010).pdf")),
                                 QByteArray(245 * 1024, 'l')));
        QVERIFY(TestUtils::writeFile(_dir.filePath(QStringLiteral("Quarterly report.pdf")),
                                     QByteArray(3 * 1024 * 1024 + 400 * 1024, 's')));
        QFile older(_dir.filePath(QStringLiteral("Quarterly report.pdf")));
        QVERIFY(older.open(QIODevice::ReadWrite));
        QVERIFY(older.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                  QFileDevice::FileModificationTime));
    }

    void testConflictDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testConflictDialog()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        ConflictDialog dialog;
        dialog.setBaseFilename(QStringLiteral("Quarterly report.pdf"));
        dialog.setLocalVersionFilename(_dir.filePath(
            QStringLiteral("Quarterly report (conflicted copy 2024-05-01 101010).pdf")));
        dialog.setRemoteVersionFilename(_dir.filePath(QStringLiteral("Quarterly report.pdf")));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *local = dialog.findChild<QCheckBox *>(QStringLiteral("localVersionRadio"));
        auto *remote = dialog.findChild<QCheckBox *>(QStringLiteral("remoteVersionRadio"));
        local->setChecked(true);
        remote->setChecked(true);

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("conflictdialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog, dialog.findChild<QLabel *>(QStringLiteral("conflictMessage")));
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("localVersionMtime")));

        // The file-type icons are drawn: the buttons are not empty squares of the background.
        for (const char *name : {"localVersionButton", "remoteVersionButton"}) {
            auto *button = dialog.findChild<QToolButton *>(QLatin1String(name));
            const QColor centre = shot.at(&dialog, button, button->rect().center());
            QVERIFY2(colourDistance(centre, dialog.palette().color(QPalette::Window)) > 30, name);
        }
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
            const Shot shot = takeShot(box);
            save(shot, QStringLiteral("conflictsolver-question-") + QTest::currentDataTag());
            verifyLayout(box);
            verifyColours(shot, box, box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")));
            box->button(QMessageBox::No)->click();
        });
        poll.start(20);
        QVERIFY(!solver.exec(ConflictSolver::KeepRemoteVersion));
        QVERIFY(checked);
        QVERIFY(QFileInfo::exists(copy));
    }

    void testVfsDownloadErrorDialog_data() { addPaletteRows("details", "-details"); }

    void testVfsDownloadErrorDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, details);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        VfsDownloadErrorDialog dialog(
            QStringLiteral("Holiday photos <2023>.zip"),
            QStringLiteral("Virtual file download failed with code \"3\", status \"503\" and error "
                           "message \"The server is in maintenance mode and cannot answer "
                           "requests for file contents until an administrator turns it off "
                           "again.\""));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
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
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("filenameLineEdit"));
        QTRY_VERIFY(edit->isEnabled());
        if (!typed.isEmpty()) {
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
        f.remote().insertFile(QStringLiteral("Budget: 2024?.ods"), "server").permissions
            = QStringLiteral("RGDW");
        const QString file = folder->path() + QStringLiteral("Budget: 2024?.ods");

        InvalidFilenameDialog dialog(f.account(), folder, file,
                                     refused ? InvalidFilenameDialog::RejectingSide::LocalSystem
                                             : InvalidFilenameDialog::RejectingSide::Server);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("errorLabel"));
        if (refused) {
            QTRY_VERIFY(error->text().startsWith(QStringLiteral("You don't have")));
        } else {
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("filenameLineEdit"));
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral(" Budget 2024.ods"));
        }

        const Shot shot = takeShot(&dialog);
        save(shot, QStringLiteral("invalidfilenamedialog-") + QTest::currentDataTag());
        verifyLayout(&dialog);
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel")));
        verifyColours(shot, &dialog,
                      dialog.findChild<QLabel *>(QStringLiteral("explanationLabel")));
        verifyRedText(shot, &dialog);
    }
};

QTEST_MAIN(TestDialogScreenshots)
#include "testdialogscreenshots.moc"
