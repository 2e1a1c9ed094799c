// The exclude-list editors on real list files: the line format read and written back, the
// fixed journal rows, the buttons, Restore Defaults against the program's own system list, lists
// that cannot be written (reported, and left as they were), and the folders of the test
// server's account rediscovering their server trees after every save.
#include "config/configfile.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "settings/ignorelisteditor.h"
#include "settings/ignorelisttablewidget.h"
#include "testutils.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using TestUtils::namedChild;
using ZAV::ConfigFile;
using ZAV::IgnoreListEditor;
using ZAV::IgnoreListTableWidget;

namespace {

// A row as the table shows it: the pattern, "+" when deletion is allowed, "!" when fixed.
QStringList rowsOf(QWidget *parent)
{
    // The table is found by its object name, so the helper takes a bare IgnoreListTableWidget as
    // well as the whole editor that contains one.
    auto *table = namedChild<QTableWidget>(parent, "tableWidget");
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *pattern = table->item(row, 0);
        const QTableWidgetItem *deletable = table->item(row, 1);
        QString text = pattern->text();
        // The suffixes are added in a set order, "+" before "!". A line "]*.part" therefore reads
        // "*.part+", and a journal row, fixed and without the tick, reads ".sync_*.db*!".
        if (deletable->checkState() == Qt::Checked)
            text += QLatin1Char('+');
        // A fixed row is recognised by its pattern cell lacking the enabled flag. The tick in
        // column 1 plays no part in that.
        if (!(pattern->flags() & Qt::ItemIsEnabled))
            text += QLatin1Char('!');
        rows.append(text);
    }
    return rows;
}

QPushButton *button(QWidget *parent, const char *name)
{
    return namedChild<QPushButton>(parent, name);
}

QDialogButtonBox *buttonBox(IgnoreListEditor &editor)
{
    return namedChild<QDialogButtonBox>(&editor, "buttonBox");
}

// The lines of the system list that name a pattern, as the editor reads them.
QStringList patternLines(const QByteArray &content)
{
    // Works on the raw lines, so a leading "]" stays in the result. That lets the result be
    // compared with a written list as it is.
    QStringList lines;
    // Splitting "a\nb\n" gives "a", "b" and an empty last piece; the test for empty lines drops
    // that piece, so a final newline adds no pattern. The marker is matched as a whole line, so an
    // escaped pattern such as "\#draft#" is kept.
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty() || line.startsWith('#') || line == "\\#*#")
            continue;
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

// The order counts: tests compare this list with the first three rows of the editor, position by
// position.
const QStringList fixedRows{QStringLiteral(".tarvo_journal.db*!"), QStringLiteral("._sync_*.db*!"),
                            QStringLiteral(".sync_*.db*!")};

} // namespace

// The tests share the user's list and one temporary folder. The list is removed before each test;
// files in the folder stay until the object goes, so each test there uses a file name of its own.
class TestIgnoreListEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // The path is asked for anew on each call and not kept, so the tests and the editor get it
    // from the same source.
    QString userList() const { return ConfigFile().excludeFile(ConfigFile::UserScope); }

private slots:
    // Results are ignored on purpose, as having no list yet is a normal start.
    void init()
    {
        // A test may leave the list read-only. Write permission comes back before the removal,
        // because some platforms refuse to delete a read-only file.
        QFile::setPermissions(userList(), QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(userList());
    }

    // What a list holds, how the table shows it, and what is written back from it.
    void testLineFormatRoundTrip_data()
    {
        // "content" is the file before loading, "rows" uses the notation of rowsOf(), and
        // "written" is the exact file after saving, newlines included.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("plain patterns")
            << QByteArray("*.tmp\nbuild/\n") << QStringList{"*.tmp", "build/"}
            << QByteArray("*.tmp\nbuild/\n");
        // The leading "]" is the file's sign for "deletion allowed". It moves into the check box
        // on loading and back in front of the pattern on saving.
        QTest::newRow("deletion allowed") << QByteArray("]Thumbs.db\n") << QStringList{"Thumbs.db+"}
                                          << QByteArray("]Thumbs.db\n");
        // Comments do not survive a save: "# mine" and "#*.keep" are both skipped on reading, so
        // the file comes back with "*.bak" alone.
        QTest::newRow("comments and empty lines") << QByteArray("# mine\n\n*.bak\n#*.keep\n")
                                                  << QStringList{"*.bak"} << QByteArray("*.bak\n");
        QTest::newRow("the old marker is dropped")
            << QByteArray("\\#*#\n*.swp\n") << QStringList{"*.swp"} << QByteArray("*.swp\n");
        // The backslash belongs to the shown text. Were it stripped on loading without being put
        // back, the saved line would turn into a comment.
        QTest::newRow("an escaped hash stays escaped")
            << QByteArray("\\#draft#\n") << QStringList{"\\#draft#"} << QByteArray("\\#draft#\n");
        // Here the line starts with "]", so the hash is not in first place and needs no backslash
        // in either direction.
        QTest::newRow("a hash with deletion allowed")
            << QByteArray("]#draft#\n") << QStringList{"#draft#+"} << QByteArray("]#draft#\n");
        QTest::newRow("last line without newline")
            << QByteArray("*.tmp\n*.log") << QStringList{"*.tmp", "*.log"}
            << QByteArray("*.tmp\n*.log\n");
        // Lines are split at "\n" alone. The "\r" stays at the end of the pattern and is written
        // again, so the bytes of such a file do not change.
        QTest::newRow("a carriage return is part of the pattern")
            << QByteArray("*.tmp\r\n") << QStringList{"*.tmp\r"} << QByteArray("*.tmp\r\n");
        QTest::newRow("utf-8") << QByteArray("写真/\n]Ölbild\n") << QStringList{"写真/", "Ölbild+"}
                               << QByteArray("写真/\n]Ölbild\n");
        // The bracket is taken off and an empty pattern remains, with deletion allowed. rowsOf()
        // shows that as a bare "+", and saving gives "]" again.
        QTest::newRow("a lone bracket")
            << QByteArray("]\n") << QStringList{"+"} << QByteArray("]\n");
    }

    void testLineFormatRoundTrip()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, written);
        // All data rows use this one file, so each starts by replacing what the row before it
        // wrote.
        const QString file = _dir.filePath(QStringLiteral("round-trip.lst"));
        QVERIFY(TestUtils::writeFile(file, content));

        IgnoreListTableWidget table;
        // With false as the second argument the rows load as ordinary, editable ones, which is why
        // no expected row carries "!".
        table.loadIgnoreFile(file, false);
        QCOMPARE(rowsOf(&table), rows);
        // Saving to the file just loaded proves that the table holds all it needs and does not
        // read the list again while writing.
        QVERIFY(table.slotWriteIgnoreFile(file));
        QCOMPARE(TestUtils::readFile(file), written);

        // Read again, the same rows come back.
        IgnoreListTableWidget again;
        // A fresh widget is used, so the rows can come only from the file. For "*.tmp\n*.log" the
        // save adds a final newline, and this shows that the newline creates no third row.
        again.loadIgnoreFile(file, false);
        QCOMPARE(rowsOf(&again), rows);
    }

    // A pattern the user adds with a leading "#" is written escaped, so that it is not read as
    // a comment; from then on it is shown with its backslash and written as it is.
    void testAddedHashPattern()
    {
        const QString file = _dir.filePath(QStringLiteral("added.lst"));
        QVERIFY(TestUtils::writeFile(file, ""));
        IgnoreListTableWidget table;
        {
            // The helper has to exist before the click, since the click opens a modal dialog that
            // would otherwise wait for a user. The function fills in the text before the button is
            // pressed.
            ModalButtonPress answer(QDialogButtonBox::Ok, [](QWidget *dialog) {
                dialog->findChild<QLineEdit *>()->setText(QStringLiteral("#draft#"));
            });
            button(&table, "addPushButton")->click();
            // A count of one shows that the dialog really appeared and that no second one followed
            // it.
            QCOMPARE(answer.answered, 1);
            QCOMPARE(answer.title, QStringLiteral("Add Ignore Pattern"));
        }
        {
            // Cancelled, and an empty text: nothing is added.
            ModalButtonPress cancel(QDialogButtonBox::Cancel, [](QWidget *dialog) {
                // A valid text is typed before cancelling, so that the button alone, and not an
                // empty field, keeps the pattern out.
                dialog->findChild<QLineEdit *>()->setText(QStringLiteral("*.never"));
            });
            button(&table, "addPushButton")->click();
            ModalButtonPress empty(QDialogButtonBox::Ok);
            button(&table, "addPushButton")->click();
        }
        // Until it is saved the row shows the text as typed. The backslash is added on writing,
        // not on adding.
        QCOMPARE(rowsOf(&table), QStringList{"#draft#"});
        QVERIFY(table.slotWriteIgnoreFile(file));
        QCOMPARE(TestUtils::readFile(file), QByteArray("\\#draft#\n"));

        IgnoreListTableWidget reopened;
        reopened.loadIgnoreFile(file, false);
        QCOMPARE(rowsOf(&reopened), QStringList{"\\#draft#"});
        // The loaded pattern already begins with a backslash, so a second save must not add
        // another: "\#draft#" stays as it is and does not grow with each save.
        QVERIFY(reopened.slotWriteIgnoreFile(file));
        QCOMPARE(TestUtils::readFile(file), QByteArray("\\#draft#\n"));
    }

    // The journal rows come first and fixed, with the system list's place as their tool tip;
    // they are never written and cannot be removed one by one.
    void testFixedRows()
    {
        // The one pattern of the user's own lands in row 3, behind the fixed rows 0 to 2; the
        // indexes below rely on this.
        QVERIFY(TestUtils::writeFile(userList(), "]*.part\n"));
        IgnoreListEditor editor;
        QCOMPARE(editor.windowTitle(), QStringLiteral("Ignored Files Editor"));
        QCOMPARE(rowsOf(&editor), fixedRows + QStringList{"*.part+"});
        auto *table = namedChild<QTableWidget>(&editor, "tableWidget");
        const QString systemList
            = QDir::toNativeSeparators(ConfigFile().excludeFile(ConfigFile::SystemScope));
        QCOMPARE(table->item(0, 0)->toolTip(),
                 QStringLiteral("This entry is provided by the system at \"%1\" and cannot be "
                                "modified in this view.")
                     .arg(systemList));
        // The check box cell is locked too. Otherwise the deletion mark of a fixed row could be
        // changed although its pattern could not.
        QVERIFY(!(table->item(0, 1)->flags() & Qt::ItemIsEnabled));

        QPushButton *remove = button(&editor, "removePushButton");
        // With no current row there is nothing to remove, so the button starts disabled.
        QVERIFY(!remove->isEnabled());
        // Row 1 is a fixed row, so selecting it must leave the button off; row 3 is the user's and
        // turns it on.
        table->setCurrentCell(1, 0);
        QVERIFY(!remove->isEnabled());
        table->setCurrentCell(3, 0);
        QVERIFY(remove->isEnabled());

        buttonBox(editor)->button(QDialogButtonBox::Ok)->click();
        // The file has the user's line alone: the three fixed rows were in the table but are left
        // out on writing.
        QCOMPARE(TestUtils::readFile(userList()), QByteArray("]*.part\n"));
    }

    // Follows the row count across the limit of "Remove all": 5 and 4 rows leave it on, 3 turn it
    // off, and a fourth turns it on again. The count decides, even in a table like this one
    // without fixed rows.
    void testRemoveButtons()
    {
        const QString file = _dir.filePath(QStringLiteral("five.lst"));
        QVERIFY(TestUtils::writeFile(file, "a\nb\nc\nd\ne\n"));
        IgnoreListTableWidget table;
        table.loadIgnoreFile(file, false);
        auto *view = namedChild<QTableWidget>(&table, "tableWidget");
        QPushButton *removeAll = button(&table, "removeAllPushButton");
        QVERIFY(removeAll->isEnabled());
        // The remove button acts on the current row, so a cell has to be made current before the
        // click.
        view->setCurrentCell(0, 0);
        button(&table, "removePushButton")->click();
        QCOMPARE(rowsOf(&table), (QStringList{"b", "c", "d", "e"}));
        QVERIFY(removeAll->isEnabled());
        view->setCurrentCell(3, 0);
        button(&table, "removePushButton")->click();
        // Three rows left: "Remove all" is off, as when only the fixed rows are left.
        QCOMPARE(rowsOf(&table), (QStringList{"b", "c", "d"}));
        QVERIFY(!removeAll->isEnabled());

        // One pattern brings the count from 3 to 4. Adding rows must update the button as well as
        // removing them does.
        table.appendPattern(QStringLiteral("x"), false, false);
        QVERIFY(removeAll->isEnabled());
        removeAll->click();
        QVERIFY(rowsOf(&table).isEmpty());
    }

    // "Remove all" takes the fixed rows out of the view too; OK writes an empty list.
    void testRemoveAllInTheEditor()
    {
        // One pattern is enough to enable "Remove all": with the three fixed rows the table has
        // four. A click on a disabled button does nothing, so an empty list would not do here.
        QVERIFY(TestUtils::writeFile(userList(), "*.part\n"));
        IgnoreListEditor editor;
        button(&editor, "removeAllPushButton")->click();
        QVERIFY(rowsOf(&editor).isEmpty());
        buttonBox(editor)->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(TestUtils::readFile(userList()), QByteArray());
    }

    // The system list replaces the rows (comments, empty lines and the old marker left out,
    // "]" kept), and OK copies it into the user's list.
    void testRestoreDefaults()
    {
        QVERIFY(TestUtils::writeFile(userList(), "*.mine\n"));
        // The expected rows come from the installed list itself, so the test keeps working when
        // patterns are added to that list.
        const QByteArray system
            = TestUtils::readFile(ConfigFile().excludeFile(ConfigFile::SystemScope));
        QVERIFY2(!system.isEmpty(), "the program's system list is missing");
        const QStringList patterns = patternLines(system);
        QVERIFY(patterns.size() > 3);

        IgnoreListEditor editor;
        buttonBox(editor)->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(rowsOf(&editor).mid(0, 3), fixedRows);
        // The defaults replace the user's rows instead of joining them. With ten system patterns,
        // for instance, the table has 13 rows, not 14.
        QCOMPARE(rowsOf(&editor).size(), 3 + patterns.size());
        QVERIFY(!rowsOf(&editor).contains(QStringLiteral("*.mine")));
        buttonBox(editor)->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!editor.isVisible());
        // Empty pieces are skipped, so the final newline does not count as a line. The rest must
        // match in order, with each "]" still in front.
        QCOMPARE(QString::fromUtf8(TestUtils::readFile(userList()))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 patterns);
    }

    void testCancelWritesNothing()
    {
        QVERIFY(TestUtils::writeFile(userList(), "*.mine\n"));
        IgnoreListEditor editor;
        // The rows are changed before Cancel, so an editor that saved as it went would leave an
        // empty list behind.
        button(&editor, "removeAllPushButton")->click();
        namedChild<QCheckBox>(&editor, "syncHiddenFilesCheckBox")->setChecked(false);
        buttonBox(editor)->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!editor.isVisible());
        QCOMPARE(TestUtils::readFile(userList()), QByteArray("*.mine\n"));
    }

    // A list that cannot be replaced is reported and left as it was; the editor stays open with
    // the user's rows.
    void testUnwritableList_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only list") << false;
        QTest::newRow("read-only folder") << true;
    }

    void testUnwritableList()
    {
        QFETCH(bool, readOnlyFolder);
        // File permissions do not stop root, so the save would succeed and the expected report
        // would never come.
        if (TestUtils::runningAsRoot())
            QSKIP("root writes every file");
        // Both data rows use the same folder and file name, which is why the permissions are put
        // back at the end of the test.
        const QString folder = _dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/.sync-exclude.lst");
        QVERIFY(TestUtils::writeFile(file, "]*.keep\nbuild/\n"));
        // In the folder case the list itself stays writable, and the save must still fail. An
        // in-place write would succeed here, so the list has to be replaced through a new file in
        // the folder. The folder keeps its execute permission so that the list can still be read.
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        else
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));

        IgnoreListTableWidget table;
        table.loadIgnoreFile(file, false);
        // The extra row makes the table differ from the file, so a save that went through would
        // show in the comparison below.
        table.appendPattern(QStringLiteral("*.new"), false, false);
        {
            ModalButtonPress answer(QDialogButtonBox::Ok);
            QVERIFY(!table.slotWriteIgnoreFile(file));
            QCOMPARE(answer.answered, 1);
            QCOMPARE(answer.title, QStringLiteral("Could not open file"));
            QCOMPARE(answer.text, QStringLiteral("Cannot write changes to \"%1\".").arg(file));
        }
        QCOMPARE(TestUtils::readFile(file), QByteArray("]*.keep\nbuild/\n"));
        // Hidden files are listed too, as the list's own name starts with a dot. A temporary file
        // left by the failed save would appear here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{".sync-exclude.lst"});
        // A failed save must not change the permissions either: the read-only list still lacks the
        // owner's write bit, and the list in the read-only folder still has it.
        QCOMPARE(QFileInfo(file).permissions() & QFile::WriteOwner,
                 readOnlyFolder ? QFile::WriteOwner : QFile::Permissions());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    void testUnwritableUserListKeepsTheEditorOpen()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes every file");
        QVERIFY(TestUtils::writeFile(userList(), "*.mine\n"));
        QVERIFY(QFile::setPermissions(userList(), QFile::ReadOwner));
        IgnoreListEditor editor;
        // The window has to be shown first, or isVisible() after the failed save would be false in
        // any case.
        editor.show();
        button(&editor, "removeAllPushButton")->click();
        {
            ModalButtonPress answer(QDialogButtonBox::Ok);
            buttonBox(editor)->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(answer.answered, 1);
        }
        QVERIFY(editor.isVisible());
        // The emptied table stays as the user left it. It is not filled again from the file, so
        // the save can be tried once more without repeating the work.
        QVERIFY(rowsOf(&editor).isEmpty());
        QCOMPARE(TestUtils::readFile(userList()), QByteArray("*.mine\n"));
    }

    // Every folder rediscovers its server tree at its next run and is scheduled, after any save
    // and also after one that failed; the hidden-files choice reaches every folder on OK.
    void testSaveReachesEveryFolder()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        ZAV::FolderMan folderMan;
        QList<ZAV::Folder *> folders;
        for (const char *name : {"Documents", "Photos"}) {
            ZAV::Folder *folder = folderMan.addFolder(
                f.accountState(), f.definition(QLatin1String(name), QLatin1String(name)));
            QVERIFY(folder);
            folders.append(folder);
        }
        // The starting value is checked, so that the true seen after OK must come from the editor.
        QVERIFY(!folderMan.ignoreHiddenFiles());

        // Gives each journal a directory record with an ordinary etag. It runs again before the
        // second save, because the first one has already replaced the etag and a second change
        // could not be seen.
        const auto markDirectories = [&folders] {
            for (ZAV::Folder *folder : folders) {
                ZAV::SyncJournalFileRecord record;
                record._path = "sub";
                record._type = ItemTypeDirectory;
                record._etag = "etag-1";
                record._fileId = "1";
                QVERIFY(folder->journalDb()->setFileRecord(record));
            }
        };
        // The "_invalid_" etag matches none from the server, so the directory counts as changed
        // and is listed again at the next run. New patterns can then affect files that did not
        // change on the server.
        const auto rediscovers = [&folders, &folderMan] {
            for (ZAV::Folder *folder : folders) {
                QCOMPARE(FolderFixture::record(folder, QStringLiteral("sub"))._etag,
                         QByteArray("_invalid_"));
                QVERIFY(folderMan.scheduleQueue().contains(folder));
            }
        };

        markDirectories();
        {
            IgnoreListEditor editor;
            auto *syncHidden = namedChild<QCheckBox>(&editor, "syncHiddenFilesCheckBox");
            // The check box is the opposite of the stored value: "sync hidden files" ticked means
            // ignoreHiddenFiles() is false, so unticking it must give true.
            QVERIFY(syncHidden->isChecked());
            syncHidden->setChecked(false);
            buttonBox(editor)->button(QDialogButtonBox::Ok)->click();
        }
        rediscovers();
        QVERIFY(folderMan.ignoreHiddenFiles());
        for (ZAV::Folder *folder : folders)
            QVERIFY(folder->ignoreHiddenFiles());

        // Root could write the read-only list, so just this part is left out and the rest of the
        // test still counts.
        if (!TestUtils::runningAsRoot()) {
            markDirectories();
            // The list lies in one folder, yet both folders are expected to rediscover: the effect
            // of a save does not depend on where its list is.
            const QString file = f.path(QStringLiteral("Documents/.sync-exclude.lst"));
            QVERIFY(TestUtils::writeFile(file, "*.keep\n"));
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
            IgnoreListTableWidget table;
            table.loadIgnoreFile(file, false);
            ModalButtonPress answer(QDialogButtonBox::Ok);
            QVERIFY(!table.slotWriteIgnoreFile(file));
            QCOMPARE(answer.answered, 1);
            // The first save already put both folders in the queue, so finding them there would
            // prove nothing new. The etags were reset and do.
            for (ZAV::Folder *folder : folders)
                QCOMPARE(FolderFixture::record(folder, QStringLiteral("sub"))._etag,
                         QByteArray("_invalid_"));
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
};

// The widgets need a QApplication, which this macro creates. The moc file has to be included after
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestIgnoreListEditor)
#include "testignorelisteditor.moc"
