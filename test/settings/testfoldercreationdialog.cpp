// The new-folder dialog on real folders: the name it proposes, the warning while a taken name
// is typed, and what confirming does, also in a folder the user may not write to.
#include "modalbuttonpress.h"
#include "settings/foldercreationdialog.h"
#include "testutils.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestUtils::namedChild;
using ZAV::FolderCreationDialog;

namespace {

// Runs a FolderCreationDialog on a fresh temporary directory in each test and compares what the
// dialog shows with what ends up on disk. The helpers reach the line edit, the error label and the
// OK button by object name, so renaming one of these in the form breaks the tests. A test puts a
// name into the field, confirms it where that matters, then reads the folderCreated signal, the
// dialog's visibility and the directory. Functions ending in _data feed their rows to the test of
// the same name, and no row leaves state for the next.
QLineEdit *nameEdit(FolderCreationDialog &dialog)
{
    return namedChild<QLineEdit>(&dialog, "newFolderNameEdit");
}

// isVisibleTo() tells whether the label would show once the dialog does, so the answer also means
// something in testForm, which never shows the dialog; isVisible() would be false there whatever
// the label's state.
bool errorShown(FolderCreationDialog &dialog)
{
    return namedChild<QLabel>(&dialog, "labelErrorMessage")->isVisibleTo(&dialog);
}

// click() runs the connected slots before it returns, so callers can check the result at once. On
// a disabled button it does nothing.
void pressOk(FolderCreationDialog &dialog)
{
    namedChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestFolderCreationDialog : public QObject
{
    Q_OBJECT

private slots:
    void testForm()
    {
        QTemporaryDir dir;
        FolderCreationDialog dialog(dir.path());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Create new folder"));
        // Read before the dialog is shown, so no window manager has had a chance to resize it.
        QCOMPARE(dialog.size(), QSize(355, 138));
        QCOMPARE(nameEdit(dialog)->placeholderText(), QStringLiteral("Enter folder name"));
        auto *error = namedChild<QLabel>(&dialog, "labelErrorMessage");
        QCOMPARE(error->text(), QStringLiteral("Folder already exists"));
        QCOMPARE(error->styleSheet(), QStringLiteral("color: rgb(255, 0, 0)"));
        QVERIFY(!errorShown(dialog));
    }

    void testProposal_data()
    {
        QTest::addColumn<QStringList>("existing"); // "d:" a folder, "f:" a file
        QTest::addColumn<QString>("proposal");
        QTest::newRow("empty") << QStringList() << "New folder";
        QTest::newRow("taken once") << QStringList{"d:New folder"} << "New folder (2)";
        QTest::newRow("taken twice")
            << QStringList{"d:New folder", "d:New folder (2)"} << "New folder (3)";
        // The first free number wins, not the one after the highest: with the plain name and (3)
        // taken, (2) is proposed.
        QTest::newRow("a gap is used")
            << QStringList{"d:New folder", "d:New folder (3)"} << "New folder (2)";
        // Only folders count: a file of the name is not seen before the attempt.
        QTest::newRow("a file of the name") << QStringList{"f:New folder"} << "New folder";
    }

    void testProposal()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, proposal);
        QTemporaryDir dir;
        for (const QString &entry : existing) {
            // Drops the two-character kind prefix: "d:New folder (2)" becomes "New folder (2)".
            const QString path = dir.filePath(entry.mid(2));
            if (entry.startsWith(QLatin1String("d:")))
                QVERIFY(QDir().mkpath(path));
            else
                QVERIFY(TestUtils::writeFile(path, "x"));
        }
        FolderCreationDialog dialog(dir.path());
        dialog.show();
        // A widget has the focus only in the active window, so the hasFocus() check below needs
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(nameEdit(dialog)->text(), proposal);
        // The whole proposal is selected, so the first key typed replaces it.
        QCOMPARE(nameEdit(dialog)->selectedText(), proposal);
        QVERIFY(nameEdit(dialog)->hasFocus());
        QVERIFY(!errorShown(dialog));
    }

    void testWarningWhileTyping()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        FolderCreationDialog dialog(dir.path());
        dialog.show();
        QLineEdit *edit = nameEdit(dialog);
        // The field opens with the proposal in it; clearing it first keeps the typed text from
        // depending on the selection.
        edit->clear();
        // "Photo" is only the beginning of the taken name, and a partial match must not warn.
        QTest::keyClicks(edit, QStringLiteral("Photo"));
        QVERIFY(!errorShown(dialog));
        QTest::keyClick(edit, Qt::Key_S);
        QVERIFY(errorShown(dialog));
        // An empty field shows no warning while typing; testConfirm has the empty name refused
        // only when it is confirmed.
        edit->clear();
        QVERIFY(!errorShown(dialog));
    }

    void testConfirm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        QTest::newRow("a new name") << "Invoices 2024" << true;
        QTest::newRow("a taken name") << "Photos" << false;
        // The full path of an empty name is the destination itself, which exists.
        QTest::newRow("an empty name") << QString() << false;
    }

    void testConfirm()
    {
        QFETCH(QString, name);
        QFETCH(bool, created);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        FolderCreationDialog dialog(dir.path());
        QSignalSpy folderCreated(&dialog, &FolderCreationDialog::folderCreated);
        dialog.show();
        nameEdit(dialog)->setText(name);
        pressOk(dialog);
        if (created) {
            QCOMPARE(folderCreated.count(), 1);
            // The signal carries the full path of the new folder, not just the name typed.
            QCOMPARE(folderCreated.first().first().toString(),
                     dir.path() + QLatin1Char('/') + name);
            QVERIFY(QFileInfo(dir.filePath(name)).isDir());
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(folderCreated.count(), 0);
            QVERIFY(dialog.isVisible());
            QVERIFY(errorShown(dialog));
            // The listing covers files as well as folders, so a stray entry of either kind would
            // fail the check.
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Photos")});
        }
    }

    // A name the sync would refuse is refused as it is typed, with the reason the sync gives
    // for it; confirming it makes nothing, and the dialog stays open for another name.
    void testNameTheSyncRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: the sync takes it
        QTest::newRow("a colon") << "bad:name"
                                 << "Folder name containing the character \":\" is not supported "
                                    "on the systems of other clients (Windows).";
        // With several forbidden characters the reason names the first one in the name, here "?"
        // and not "*".
        QTest::newRow("a question mark and a star")
            << "why?*"
            << "Folder name containing the character \"?\" is not supported on the systems of "
               "other clients (Windows).";
        QTest::newRow("a final period")
            << "Reports."
            << "File names ending with a period are not supported on the systems of other clients "
               "(Windows).";
        // The name is "tab", a tab character and "here"; the reason gives the character's code
        // point, as it has no visible form.
        QTest::newRow("a control character")
            << QStringLiteral("tab\there")
            << "Folder name containing the control character U+0009 is not supported on the "
               "systems of other clients (Windows).";
        QTest::newRow("a device name") << "CON"
                                       << "Folder name is a reserved name on the systems of other "
                                          "clients (Windows).";
        QTest::newRow("a leading blank") << " Reports"
                                         << "Filename contains leading spaces.";
        QTest::newRow("a trailing blank") << "Reports "
                                          << "Filename contains trailing spaces.";
        // Both rules apply to this name, and the forbidden character is reported ahead of the
        // leading blank.
        QTest::newRow("a colon and a blank")
            << " a:b"
            << "Folder name containing the character \":\" is not supported on the systems of "
               "other clients (Windows).";
        QTest::newRow("an ordinary name") << "Invoices 2024" << QString();
        // Only a period at the end is refused.
        QTest::newRow("dots inside") << "v1.2.3" << QString();
    }

    void testNameTheSyncRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        FolderCreationDialog dialog(dir.path());
        QSignalSpy folderCreated(&dialog, &FolderCreationDialog::folderCreated);
        dialog.show();
        QLineEdit *edit = nameEdit(dialog);
        edit->clear();
        // insert() puts the name in as one piece at the cursor, hence the clear() before it. Sent
        // as a key press, the tab of one row would move the focus instead.
        edit->insert(name);
        auto *label = namedChild<QLabel>(&dialog, "labelErrorMessage");
        QPushButton *ok
            = namedChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
        if (reason.isEmpty()) {
            QVERIFY(!errorShown(dialog));
            QVERIFY(ok->isEnabled());
            pressOk(dialog);
            QCOMPARE(folderCreated.count(), 1);
            QVERIFY(QFileInfo(dir.filePath(name)).isDir());
            return;
        }
        QVERIFY(errorShown(dialog));
        QCOMPARE(label->text(), reason);
        QVERIFY(!ok->isEnabled());
        // Called directly because a click on the disabled button would do nothing, and the
        // dialog's own refusal would go untested.
        dialog.accept();
        QCOMPARE(folderCreated.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        // Mended, the name is taken; a taken name still reads as such.
        edit->clear();
        edit->insert(QStringLiteral("Reports"));
        QVERIFY(!errorShown(dialog));
        QVERIFY(ok->isEnabled());
        // Made while the dialog is open, so the name has to be checked against the disk as it is
        // now, not against a list read at the start.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        edit->clear();
        edit->insert(QStringLiteral("Photos"));
        QVERIFY(errorShown(dialog));
        // The same label served for the sync's reason before, so its text has to change back.
        QCOMPARE(label->text(), QStringLiteral("Folder already exists"));
    }

    // The folder cannot be made: the user is told, and the dialog closes without a new folder.
    void testCannotCreate_data()
    {
        QTest::addColumn<bool>("readOnlyDestination");
        QTest::newRow("read-only destination") << true;
        QTest::newRow("a file of the name") << false;
    }

    void testCannotCreate()
    {
        QFETCH(bool, readOnlyDestination);
        if (readOnlyDestination && TestUtils::runningAsRoot())
            QSKIP("root writes to every folder");
        QTemporaryDir dir;
        // A subfolder takes the changed permissions, so the temporary directory itself stays
        // writable.
        const QString destination = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(destination));
        if (!readOnlyDestination)
            QVERIFY(TestUtils::writeFile(destination + QStringLiteral("/Notes"), "a file"));
        // Without the write bit the folder can still be listed and entered, but nothing can be
        // made in it. The other row keeps all owner rights, so the file is the only obstacle
        // there.
        QVERIFY(QFile::setPermissions(destination,
                                      readOnlyDestination ? QFile::ReadOwner | QFile::ExeOwner
                                                          : QFile::ReadOwner | QFile::WriteOwner
                                              | QFile::ExeOwner));

        FolderCreationDialog dialog(destination);
        QSignalSpy folderCreated(&dialog, &FolderCreationDialog::folderCreated);
        dialog.show();
        // In the row with the file this name raises no warning, since only folders count as taken;
        // the failure comes with the attempt to create it.
        nameEdit(dialog)->setText(QStringLiteral("Notes"));
        // Has to stand before OK is pressed: the error box opens during that click, and the answer
        // is read right after it.
        ModalButtonPress answer(QDialogButtonBox::Ok);
        pressOk(dialog);
        QCOMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Error"));
        QCOMPARE(answer.text,
                 QStringLiteral("Could not create a folder! Check your write permissions."));
        QCOMPARE(folderCreated.count(), 0);
        QVERIFY(!dialog.isVisible());
        // isDir() and not exists(), because in one row a file of that name is there all along.
        QVERIFY(!QFileInfo(destination + QStringLiteral("/Notes")).isDir());
        // Write permission comes back before QTemporaryDir removes the tree at the end of the
        // scope.
        QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is there
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFolderCreationDialog)
#include "testfoldercreationdialog.moc"
