// The two rename dialogs, the case-clash one and the invalid-name one, against the test server
// in process with a real folder over a temporary directory: their texts, the check of a new
// name as it is typed, the permission check and its outcomes, and the server and the disk after
// a confirmed rename, also when the checks of the server fail.
#include "filedialogs/caseclashfilenamedialog.h"
#include "filedialogs/invalidfilenamedialog.h"
#include "folderfixture.h"
#include "testutils.h"
#include "urlrecorder.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QToolButton>

using TestUtils::namedChild;
using ZAV::CaseClashFilenameDialog;
using ZAV::Folder;
using ZAV::InvalidFilenameDialog;

namespace {

// The name under which the clashing Report.txt lies on this disk. makeClash() writes it, the
// case-clash dialog gets it as its fourth argument, and the rename tests look for the same name
// afterwards, so the constant keeps the three in step.
const QString clashCopy = QStringLiteral("Report (case clash from 2024-05-01 101010).txt");

// QDialogButtonBox::button() returns null for a button that the box does not have. The tests use
// the result unchecked, so both dialogs must have an OK button from construction on, also while it
// is disabled.
QPushButton *okButton(QDialog *dialog)
{
    return namedChild<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// Null is an expected answer here: the tests read it as "the dialog offers no No button". Check
// the result before using it, as testPermission() does before its click.
QPushButton *noButton(QDialog *dialog)
{
    return namedChild<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::No);
}

// An empty text stands for "nothing to report", and the tests compare against QString() for it.
// The label itself has to exist in both dialogs under this object name.
QString errorText(QDialog *dialog)
{
    return namedChild<QLabel>(dialog, "errorLabel")->text();
}

QLineEdit *lineEdit(QDialog *dialog)
{
    return namedChild<QLineEdit>(dialog, "filenameLineEdit");
}

// Replaces the content of the line edit the way a user does, key by key, so the dialog's check
// runs on each text in between. For "a:b" it sees "a", "a:" and "a:b", and the error read
// afterwards belongs to the last of them. The line edit must be enabled already, because a
// disabled one takes no keys; hence the wait for isEnabled() in tests whose dialog asks the server
// first.
void type(QDialog *dialog, const QString &text)
{
    QLineEdit *edit = lineEdit(dialog);
    edit->selectAll();
    edit->del();
    // A tab does not reach the line edit as a key.
    if (text.contains(QLatin1Char('\t')))
        edit->insert(text);
    else
        QTest::keyClicks(edit, text);
    // Catches keys that did not arrive, for example because the line edit was still disabled. A
    // failing QCOMPARE returns from this helper and marks the test as failed, but the calling test
    // function runs on.
    QCOMPARE(edit->text(), text);
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so a row starts with a new server,
// account, folder and temporary directory, and injected errors do not reach the next one. The URL
// recorder is the one member that lives through the whole run. The dialogs are locals of the test
// functions and are therefore gone before cleanup() takes the account and the folder away.
class TestFilenameDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    // The folder at the server's root, set by init(). It comes from the fixture and is not deleted
    // here; it must not be used once _f is reset.
    Folder *_folder = nullptr;
    // Receives the file URLs that the dialogs open. It is registered with QDesktopServices for the
    // whole run, so init() has to empty its list for the next test.
    UrlRecorder _recorder;

    // A case clash in the folder's directory (relative, "" for the root): the server has
    // Report.txt and report.txt, this disk report.txt and the copy that stands in for
    // Report.txt. Returns the local directory.
    QString makeClash(const QString &directory, Folder *folder = nullptr)
    {
        if (!folder)
            folder = _folder;
        // Either empty or ending in a slash, so a file name can be appended directly: "docs/a"
        // becomes "docs/a/".
        const QString prefix = directory.isEmpty() ? QString() : directory + QLatin1Char('/');
        // The server tree takes paths from its root without a leading slash. For the remote path
        // "/Team" and the directory "docs" this gives "Team/docs/". The root needs its own case:
        // mid(1) of "/" is empty, and adding the slash would give "/docs/".
        const QString serverPrefix = folder->remotePath() == QLatin1String("/")
            ? prefix
            : folder->remotePath().mid(1) + QLatin1Char('/') + prefix;
        // Both contents are 12 bytes long. testCaseClashForm() relies on that number for the size
        // it expects, so change the two together.
        _f->remote().insertFile(serverPrefix + QStringLiteral("Report.txt"), "server upper");
        _f->remote().insertFile(serverPrefix + QStringLiteral("report.txt"), "server lower");
        const QString local = folder->path() + prefix;
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // QString, so the checks sit in a lambda returning void. A failure leaves the lambda, the
        // test counts as failed, and the path is still returned to the caller.
        [&] {
            QVERIFY(QDir().mkpath(local));
            // Report.txt itself is not written here: the disk holds the lower-case file and the
            // copy. The path of Report.txt that the tests pass to the dialogs therefore names a
            // file that is not on the disk.
            QVERIFY(TestUtils::writeFile(local + QStringLiteral("report.txt"), "server lower"));
            QVERIFY(TestUtils::writeFile(local + clashCopy, "server upper"));
        }();
        return local;
    }

private slots:
    void initTestCase()
    {
        QIcon::setThemeName(QString());
        // Sends QDesktopServices::openUrl() for file URLs to the recorder's open slot, so that a
        // click in a dialog adds to a list and starts no application on the machine running the
        // tests.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_recorder, "open");
    }

    // The handler is registered for the whole process, so it is taken back before the recorder is
    // destroyed with the test object.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // The request log is cleared last, after the account is connected and the folder added. Tests
    // such as testInvalidNameForm() and testInvalidNameRenamedLocally() count the PROPFIND
    // requests without a filter for the path and would otherwise count those of the setup too.
    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(_f->connectAccount());
        _folder = _f->addFolder(_f->definition(QStringLiteral("files"), QStringLiteral("files")));
        _recorder.opened.clear();
        // The requests of the connection check are not the dialogs'.
        _f->handler().clearRequestLog();
    }

    void cleanup()
    {
        // Cleared before the fixture goes, so the pointer does not outlive the folder.
        _folder = nullptr;
        _f.reset();
    }

    // What the user types, checked the same way by both dialogs.
    void testNameCheck_data()
    {
        // Message and OK state are separate columns because neither follows from the other. A
        // blank at the start is reported but OK stays enabled, while an unchanged name disables OK
        // without a word.
        QTest::addColumn<bool>("caseClash");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ok");

        // Some rows show which rule wins. " a:b" reports the leading blank, yet the colon still
        // disables OK. "Report." counts as illegal although the dot is not among the listed
        // characters, so the list after the message is empty. "a:b?c?" names the question mark
        // once, not twice.
        const struct
        {
            const char *tag;
            QString text;
            QString message;
            bool ok;
        } rows[] = {
            {"unchanged", QStringLiteral("Report.txt"), QString(), false},
            {"fine", QStringLiteral("Report-2.txt"), QString(), true},
            {"colon and question marks", QStringLiteral("a:b?c?"),
             QStringLiteral("Filename contains illegal characters: : ?"), false},
            {"all nine", QStringLiteral("\\/:?*\"<>|x"),
             QStringLiteral("Filename contains illegal characters: \\ / : ? * \" < > |"), false},
            {"final dot", QStringLiteral("Report."),
             QStringLiteral("Filename contains illegal characters: "), false},
            {"leading blank", QStringLiteral(" Report-2.txt"),
             QStringLiteral("Filename contains leading spaces."), true},
            {"trailing blank", QStringLiteral("Report-2.txt "),
             QStringLiteral("Filename contains trailing spaces."), true},
            {"both blanks", QStringLiteral(" Report-2.txt "),
             QStringLiteral("Filename contains leading and trailing spaces."), true},
            {"blank and colon", QStringLiteral(" a:b"),
             QStringLiteral("Filename contains leading spaces."), false},
            // Trimmed, these would leave no name at all.
            {"empty", QString(), QString(), false},
            {"blanks only", QStringLiteral("   "),
             QStringLiteral("Filename contains leading and trailing spaces."), false},
            {"tab only", QStringLiteral("\t"), QString(), false},
        };
        // The same 12 rows run against both dialogs, which makes 24 tests, with names like "case
        // clash, fine". A new row therefore has to hold for both.
        for (const bool caseClash : {true, false}) {
            for (const auto &row : rows) {
                QTest::addRow("%s, %s", caseClash ? "case clash" : "invalid name", row.tag)
                    << caseClash << row.text << row.message << row.ok;
            }
        }
    }

    void testNameCheck()
    {
        QFETCH(bool, caseClash);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, ok);

        // Both kinds of dialog get the same files, though the invalid-name one needs them less: a
        // row then differs from its twin by nothing but the dialog.
        const QString local = makeClash(QString());
        std::unique_ptr<QDialog> dialog;
        if (caseClash) {
            dialog = std::make_unique<CaseClashFilenameDialog>(
                _f->account(), _folder, local + QStringLiteral("Report.txt"), local + clashCopy);
        } else {
            // With the server as the rejecting side this dialog asks nothing at first and can be
            // edited at once, as testInvalidNameForm() shows.
            dialog = std::make_unique<InvalidFilenameDialog>(
                _f->account(), _folder, local + QStringLiteral("Report.txt"),
                InvalidFilenameDialog::RejectingSide::Server);
        }
        // Lets the event loop run until the permission check of the case-clash dialog is answered.
        // Without the wait the keys below would go to a disabled line edit.
        QTRY_VERIFY(lineEdit(dialog.get())->isEnabled());
        QVERIFY(okButton(dialog.get())->isEnabled());

        // From another text, so that every row changes the line edit.
        type(dialog.get(), QStringLiteral("other.txt"));
        if (text.isEmpty()) {
            lineEdit(dialog.get())->clear();
        } else {
            type(dialog.get(), text);
        }
        // Read without waiting: the check of a typed name must be finished when the last key has
        // been handled.
        QCOMPARE(errorText(dialog.get()), message);
        QCOMPARE(okButton(dialog.get())->isEnabled(), ok);
        QCOMPARE(okButton(dialog.get())->text(), QStringLiteral("Rename file"));

        // Accepting anyway renames nothing on the server.
        if (!ok) {
            // The case-clash dialog has already sent a PROPFIND for its permission check. It is
            // dropped from the log so that the counts below belong to accept() alone.
            _f->handler().clearRequestLog();
            // Called directly, because a click on the disabled button would do nothing. The dialog
            // must check the name itself and not rely on the state of its button.
            dialog->accept();
            // A request that should not come cannot be waited for. The event loop gets 50 ms in
            // which a wrongly started one would reach the log.
            QTest::qWait(50);
            QCOMPARE(_f->handler().requests("MOVE").size(), 0);
            QCOMPARE(_f->handler().requests("PROPFIND").size(), 0);
            QVERIFY(dialog->result() != QDialog::Accepted);
        }
    }

    // oldName is the path relative to the folder, which the description shows; the line edit shows
    // just "Report.txt" in both rows.
    void testCaseClashForm_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("oldName");
        QTest::newRow("root") << QString() << QStringLiteral("Report.txt");
        QTest::newRow("nested") << QStringLiteral("docs/a") << QStringLiteral("docs/a/Report.txt");
    }

    void testCaseClashForm()
    {
        QFETCH(QString, directory);
        QFETCH(QString, oldName);

        const QString local = makeClash(directory);
        // The constructor starts the permission check, and its answer needs the event loop. The
        // checks of the disabled state have to stand right after it, before anything here waits.
        CaseClashFilenameDialog dialog(_f->account(), _folder, local + QStringLiteral("Report.txt"),
                                       local + clashCopy);
        QCOMPARE(dialog.objectName(), QStringLiteral("ZAV__CaseClashFilenameDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Case Clash Conflict"));

        // Checking: nothing can be typed or confirmed until the server has answered.
        QVERIFY(!okButton(&dialog)->isEnabled());
        QVERIFY(!lineEdit(&dialog)->isEnabled());
        QCOMPARE(okButton(&dialog)->text(), QStringLiteral("Rename file"));

        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->text(),
                 QStringLiteral("The file \"%1\" could not be synced because of a case clash "
                                "conflict with an existing file on this system.")
                     .arg(oldName));
        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->text(),
                 QStringLiteral("%1 does not support equal file names with only letter casing "
                                "differences.")
                     .arg(QSysInfo::prettyProductName()));
        QCOMPARE(lineEdit(&dialog)->text(), QStringLiteral("Report.txt"));
        QCOMPARE(lineEdit(&dialog)->placeholderText(), QStringLiteral("New filename"));

        // The file that is here, and the clashing one under the name the server gives it.
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionFilename")->text(),
                 QStringLiteral("report.txt"));
        QCOMPARE(namedChild<QLabel>(&dialog, "remoteVersionFilename")->text(),
                 QStringLiteral("Report.txt"));
        // The 12 bytes that makeClash() wrote to report.txt. The number is formatted with the
        // dialog's own locale, so the test holds under any language setting.
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionSize")->text(),
                 dialog.locale().formattedDataSize(12, 2, QLocale::DataSizeIecFormat));
        // The expected time is read back from the disk, as the file was written a moment ago and
        // no fixed value would fit.
        QCOMPARE(
            namedChild<QLabel>(&dialog, "localVersionMtime")->text(),
            QFileInfo(local + QStringLiteral("report.txt")).lastModified().toString(Qt::TextDate));
        // The column is titled with the server's name, Report.txt, but its link leads to the copy,
        // since that is where the content lies on this disk.
        QCOMPARE(namedChild<QLabel>(&dialog, "remoteVersionLink")->text(),
                 QStringLiteral("<a href='%1'>Open clashing file</a>")
                     .arg(QUrl::fromLocalFile(local + clashCopy).toString()));
        QVERIFY(!namedChild<QToolButton>(&dialog, "localVersionButton")->icon().isNull());

        QTest::mouseClick(namedChild<QToolButton>(&dialog, "localVersionButton"), Qt::LeftButton);
        QTest::mouseClick(namedChild<QToolButton>(&dialog, "remoteVersionButton"), Qt::LeftButton);
        // Compares the whole list, so the order of the two clicks counts, and a click that opened
        // two files or none would fail.
        QCOMPARE(_recorder.opened,
                 QList<QUrl>({QUrl::fromLocalFile(local + QStringLiteral("report.txt")),
                              QUrl::fromLocalFile(local + clashCopy)}));

        // Editing: the server allows it; the current name is selected for typing over.
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        QVERIFY(okButton(&dialog)->isEnabled());
        QCOMPARE(lineEdit(&dialog)->selectedText(), QStringLiteral("Report.txt"));
        QCOMPARE(errorText(&dialog), QString());
        QVERIFY(!noButton(&dialog));
        // The requests are filtered by the path of the file. Exactly one is expected: the check is
        // made once and for the clashing file, for the nested row "docs/a/Report.txt".
        const auto checks = _f->handler().requests(
            "PROPFIND",
            _f->handler().davPath(directory.isEmpty() ? QStringLiteral("Report.txt")
                                                      : directory + QStringLiteral("/Report.txt")));
        QCOMPARE(checks.size(), 1);
        // The request has to name the permissions property, because the decision whether the file
        // may be renamed is made from it.
        QVERIFY(checks.first().body.contains("permissions"));
    }

    // Only the file's own directory counts: a namesake in a subfolder is another file, and
    // with none the column stays empty and its button opens nothing.
    void testExistingFileSearch()
    {
        const QString local = _folder->path();
        QVERIFY(QDir().mkpath(local + QStringLiteral("sub")));
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("sub/report.txt"), "elsewhere"));
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("Report.txt"), "same name"));
        QVERIFY(TestUtils::writeFile(local + clashCopy, "copy"));
        QCOMPARE(
            CaseClashFilenameDialog::caseClashConflictFile(local + QStringLiteral("Report.txt")),
            QString());
        // Needs a disk that tells letter case apart; otherwise this would write over Report.txt
        // instead of adding a second file. The path returned below carries the name as it is on
        // the disk, not as it was asked for.
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("REPORT.txt"), "here"));
        QCOMPARE(
            CaseClashFilenameDialog::caseClashConflictFile(local + QStringLiteral("Report.txt")),
            local + QStringLiteral("REPORT.txt"));
        // Removed again so that the dialog constructed below finds no clashing file.
        QVERIFY(QFile::remove(local + QStringLiteral("REPORT.txt")));

        _f->remote().insertFile(QStringLiteral("Report.txt"), "server");
        CaseClashFilenameDialog dialog(_f->account(), _folder, local + QStringLiteral("Report.txt"),
                                       local + clashCopy);
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionFilename")->text(), QString());
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionMtime")->text(), QString());
        // Without a file the name and the time are empty, but the size is still shown, as zero
        // bytes.
        QCOMPARE(namedChild<QLabel>(&dialog, "localVersionSize")->text(),
                 dialog.locale().formattedDataSize(0, 2, QLocale::DataSizeIecFormat));
        QTest::mouseClick(namedChild<QToolButton>(&dialog, "localVersionButton"), Qt::LeftButton);
        QCOMPARE(_recorder.opened, QList<QUrl>());
    }

    // What the server says about renaming the file, and what the user can do then: a 404
    // counts as allowed; refused, the case-clash dialog offers No beside OK and Cancel.
    void testPermission_data()
    {
        // A status of 0 means that no error is injected and the server answers with the
        // permissions of the row. Any other value is the HTTP status of the answer to the check.
        QTest::addColumn<bool>("caseClash");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("message");

        // Shared by two rows: the string "RGDNVW" allows the rename, and taking out either the N
        // ("RGDVW") or the V ("RGDNW") leads to this same refusal.
        const QString denied = QStringLiteral("You don't have the permission to rename this "
                                              "file. Please ask the author of the file to rename "
                                              "it.");
        const struct
        {
            const char *tag;
            QString permissions;
            int status;
            bool editing;
            QString message;
        } rows[] = {
            {"rename and move", QStringLiteral("RGDNVW"), 0, true, QString()},
            {"no rename", QStringLiteral("RGDVW"), 0, false, denied},
            {"no move", QStringLiteral("RGDNW"), 0, false, denied},
            {"404", QString(), 404, true, QString()},
            {"500", QStringLiteral("RGDNVW"), 500, false,
             QStringLiteral("Failed to fetch permissions with error 500")},
            {"403", QStringLiteral("RGDNVW"), 403, false,
             QStringLiteral("Failed to fetch permissions with error 403")},
        };
        for (const bool caseClash : {true, false}) {
            for (const auto &row : rows) {
                QTest::addRow("%s, %s", caseClash ? "case clash" : "invalid name", row.tag)
                    << caseClash << row.permissions << row.status << row.editing << row.message;
            }
        }
    }

    void testPermission()
    {
        QFETCH(bool, caseClash);
        QFETCH(QString, permissions);
        QFETCH(int, status);
        QFETCH(bool, editing);
        QFETCH(QString, message);

        const QString local = makeClash(QString());
        // An empty text leaves the file with the permissions that it was inserted with. The file
        // is there because makeClash() has just added it.
        if (!permissions.isEmpty())
            _f->remote().find(QStringLiteral("Report.txt"))->permissions = permissions;
        // Has to come before the dialog is made, since the constructor already starts the check
        // that this error is meant for.
        if (status) {
            _f->handler().injectError("PROPFIND",
                                      _f->handler().davPath(QStringLiteral("Report.txt")), status);
        }
        std::unique_ptr<QDialog> dialog;
        if (caseClash) {
            dialog = std::make_unique<CaseClashFilenameDialog>(
                _f->account(), _folder, local + QStringLiteral("Report.txt"), local + clashCopy);
        } else {
            // Made without a rejecting side: the default one asks the server for permission, which
            // this test is about, while RejectingSide::Server would skip the question.
            dialog = std::make_unique<InvalidFilenameDialog>(_f->account(), _folder,
                                                             local + QStringLiteral("Report.txt"));
        }

        if (editing) {
            QTRY_VERIFY(lineEdit(dialog.get())->isEnabled());
            QVERIFY(okButton(dialog.get())->isEnabled());
            QVERIFY(!noButton(dialog.get()));
            QCOMPARE(errorText(dialog.get()), message);
            return;
        }
        // The message marks the point where the answer has arrived; before that the controls are
        // disabled anyway, and checking them would prove nothing about the refusal.
        QTRY_COMPARE(errorText(dialog.get()), message);
        // Gives a late step the chance to enable the controls again, so the checks below see the
        // final state.
        QTest::qWait(50);
        QVERIFY(!lineEdit(dialog.get())->isEnabled());
        QVERIFY(!okButton(dialog.get())->isEnabled());
        if (!caseClash) {
            QVERIFY(!noButton(dialog.get()));
            return;
        }
        QVERIFY(noButton(dialog.get()));
        QVERIFY(namedChild<QDialogButtonBox>(dialog.get(), "buttonBox")
                    ->button(QDialogButtonBox::Cancel));
        // The spy must exist before the click, as the signal comes during it. One signal and the
        // result Rejected show that No closes the dialog like a cancel, without a rename.
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        noButton(dialog.get())->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    // The renamed column is the path that successfulRename should carry: from the server's root,
    // with a leading slash, including the folder's remote path. "/Team", "docs" and "Report-2.txt"
    // give "/Team/docs/Report-2.txt".
    void testCaseClashRename_data()
    {
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("renamed");

        QTest::newRow("root") << QStringLiteral("/") << QString() << QStringLiteral("Report-2.txt")
                              << QStringLiteral("/Report-2.txt");
        QTest::newRow("nested, blank dropped")
            << QStringLiteral("/") << QStringLiteral("docs/a") << QStringLiteral(" Report-2.txt")
            << QStringLiteral("/docs/a/Report-2.txt");
        QTest::newRow("folder below the root")
            << QStringLiteral("/Team") << QStringLiteral("docs") << QStringLiteral("Report-2.txt")
            << QStringLiteral("/Team/docs/Report-2.txt");
    }

    void testCaseClashRename()
    {
        QFETCH(QString, remotePath);
        QFETCH(QString, directory);
        QFETCH(QString, typed);
        QFETCH(QString, renamed);

        Folder *folder = _folder;
        // The row below the root needs a second folder. Its directory is made on the server first,
        // without the leading slash, and then the folder is added on top of it.
        if (remotePath != QLatin1String("/")) {
            _f->remote().mkdir(remotePath.mid(1));
            folder = _f->addFolder(
                _f->definition(QStringLiteral("team"), QStringLiteral("team"), remotePath));
        }
        const QString localDir = makeClash(directory, folder);
        const QString prefix = directory.isEmpty() ? QString() : directory + QLatin1Char('/');

        CaseClashFilenameDialog dialog(
            _f->account(), folder, localDir + QStringLiteral("Report.txt"), localDir + clashCopy);
        QSignalSpy renamedSpy(&dialog, &CaseClashFilenameDialog::successfulRename);
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        type(&dialog, typed);
        QVERIFY(okButton(&dialog)->isEnabled());
        // Drops the requests made so far, so the single MOVE counted below is the one of this
        // rename.
        _f->handler().clearRequestLog();
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);

        // The rename takes several steps with the server, so the test waits for the signal. The
        // result is then compared without a further wait: the dialog must be accepted by the time
        // the signal has been seen.
        QTRY_COMPARE(renamedSpy.size(), 1);
        QCOMPARE(renamedSpy.first().first().toString(), renamed);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // The same rule as in makeClash(): "Team/" and "docs/" join to "Team/docs/", and for the
        // root the prefix stands alone.
        const QString serverDir
            = (remotePath == QLatin1String("/") ? QString() : remotePath.mid(1) + '/') + prefix;
        // The file has moved from its old name to the new one, and report.txt, whose name differs
        // from the old one by a single letter's case, is still there. Mixing up the two would show
        // here.
        QVERIFY(_f->remote().exists(serverDir + QStringLiteral("Report-2.txt")));
        QVERIFY(!_f->remote().exists(serverDir + QStringLiteral("Report.txt")));
        QVERIFY(_f->remote().exists(serverDir + QStringLiteral("report.txt")));
        const auto moves = _f->handler().requests("MOVE");
        QCOMPARE(moves.size(), 1);
        // In WebDAV "Overwrite: F" makes the server refuse the MOVE when the target exists. This
        // covers a file that appears between the check of the new name and the move.
        QCOMPARE(moves.first().header("Overwrite"), QByteArray("F"));
        // The copy that stood in for the file is gone; the other file stays.
        QVERIFY(!QFileInfo::exists(localDir + clashCopy));
        QVERIFY(QFileInfo::exists(localDir + QStringLiteral("report.txt")));
    }

    // A new name that differs only by letter case from a file or folder beside it would clash
    // again: refused as it is typed, with the reason; the copy that goes with the rename, and a
    // namesake in a subfolder, clash with nothing.
    void testCaseClashNameClashesAgain_data()
    {
        // Each typed name is compared with the entries beside the file, and clashesWith holds the
        // entry as it is spelled on the disk. " rePort.txt" shows that the comparison uses the
        // trimmed name and that the clash is reported instead of the leading blank.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clashesWith"); // empty: the name is taken
        QTest::newRow("the other file's name") << "report.txt"
                                               << "report.txt";
        QTest::newRow("another case of it") << "REPORT.TXT"
                                            << "report.txt";
        QTest::newRow("with a blank to trim") << " rePort.txt"
                                              << "report.txt";
        QTest::newRow("another file here") << "notes.md"
                                           << "Notes.MD";
        QTest::newRow("a folder here") << "archive"
                                       << "Archive";
        QTest::newRow("a free name") << "Report-2.txt" << QString();
        // In lower case this differs from the copy on the disk by case alone, yet it is accepted,
        // because the copy is removed when the rename succeeds.
        QTest::newRow("the copy's own name") << clashCopy.toLower() << QString();
        QTest::newRow("a namesake in a subfolder") << "deep.txt" << QString();
    }

    void testCaseClashNameClashesAgain()
    {
        QFETCH(QString, typed);
        QFETCH(QString, clashesWith);

        const QString local = makeClash(QString());
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("Notes.MD"), "notes"));
        // Archive is a neighbour that is a folder, and Deep.txt lies two levels down. "archive"
        // must be refused and "deep.txt" must not, so the search covers folders but does not
        // descend into them.
        QVERIFY(QDir().mkpath(local + QStringLiteral("Archive/sub")));
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("Archive/sub/Deep.txt"), "deep"));
        CaseClashFilenameDialog dialog(_f->account(), _folder, local + QStringLiteral("Report.txt"),
                                       local + clashCopy);
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        type(&dialog, typed);
        if (clashesWith.isEmpty()) {
            QCOMPARE(errorText(&dialog), QString());
            QVERIFY(okButton(&dialog)->isEnabled());
            return;
        }
        // The message names the entry that is in the way, not the typed text: for "REPORT.TXT" it
        // says "report.txt".
        QCOMPARE(errorText(&dialog),
                 QStringLiteral("\"%1\" is in this folder already. %2 does not support equal file "
                                "names with only letter casing differences.")
                     .arg(clashesWith, QSysInfo::prettyProductName()));
        QVERIFY(!okButton(&dialog)->isEnabled());
        // Accepting anyway renames nothing.
        _f->handler().clearRequestLog();
        // Bypasses the disabled button, as in testNameCheck(). The clash is found from the disk,
        // so not even the check of the new name may go out to the server.
        dialog.accept();
        QTest::qWait(50);
        QCOMPARE(_f->handler().requests("MOVE").size(), 0);
        QCOMPARE(_f->handler().requests("PROPFIND").size(), 0);
        QVERIFY(QFileInfo::exists(local + clashCopy));
        // Another name is taken again.
        type(&dialog, QStringLiteral("Report-2.txt"));
        QCOMPARE(errorText(&dialog), QString());
        QVERIFY(okButton(&dialog)->isEnabled());
    }

    // The new name is taken, or the server cannot say whether it is: the server keeps both
    // files, the dialog stays open, and another name can be tried.
    void testCaseClashRenameRefused_data()
    {
        // 0 leaves the server to answer for Taken.txt, which exists there. The other values make
        // the check itself fail, and the dialog must then treat the name as not known to be free
        // rather than as free.
        QTest::addColumn<int>("checkStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("name taken") << 0
                                    << QStringLiteral("Cannot rename file because a file with the "
                                                      "same name already exists on the server. "
                                                      "Please pick another name.");
        QTest::newRow("check fails with 503")
            << 503
            << QStringLiteral("Could not check whether the new name is free on the server. Please "
                              "make sure you are connected to the server.");
        QTest::newRow("check fails with 401")
            << 401
            << QStringLiteral("Could not check whether the new name is free on the server. Please "
                              "make sure you are connected to the server.");
    }

    void testCaseClashRenameRefused()
    {
        QFETCH(int, checkStatus);
        QFETCH(QString, message);

        const QString local = makeClash(QString());
        _f->remote().insertFile(QStringLiteral("Taken.txt"), "keep me");
        CaseClashFilenameDialog dialog(_f->account(), _folder, local + QStringLiteral("Report.txt"),
                                       local + clashCopy);
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        type(&dialog, QStringLiteral("Taken.txt"));
        // 0 stands for "nothing injected". Otherwise it keeps the number needed to remove the
        // error again before the second attempt.
        int injection = 0;
        if (checkStatus) {
            // Set for the new name, so it hits the check made after the click and not the
            // permission check of Report.txt, which has been answered by now.
            injection = _f->handler().injectError(
                "PROPFIND", _f->handler().davPath(QStringLiteral("Taken.txt")), checkStatus);
        }
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
        QTRY_COMPARE(errorText(&dialog), message);
        // After a refusal the same name cannot be sent again; OK stays disabled until the text
        // changes.
        QVERIFY(!okButton(&dialog)->isEnabled());
        QVERIFY(dialog.isVisible() || dialog.result() != QDialog::Accepted);
        QCOMPARE(_f->handler().requests("MOVE").size(), 0);
        // The content shows that the file in the way was not replaced. Its mere existence would
        // not tell.
        QCOMPARE(_f->remote().find(QStringLiteral("Taken.txt"))->content, QByteArray("keep me"));
        QVERIFY(QFileInfo::exists(local + clashCopy));

        // Another name goes through.
        if (injection)
            _f->handler().removeInjection(injection);
        // Typing another name must lift the refusal at once, without a new dialog and without
        // another permission check, and the second attempt has to run to the end.
        type(&dialog, QStringLiteral("Free.txt"));
        QVERIFY(okButton(&dialog)->isEnabled());
        QVERIFY(!noButton(&dialog));
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(_f->remote().exists(QStringLiteral("Free.txt")));
    }

    // The side travels as an int, since a data column needs a type known to the meta-type system;
    // the test casts it back for the constructor.
    void testInvalidNameForm_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("description");
        QTest::newRow("this system, root")
            << int(InvalidFilenameDialog::RejectingSide::LocalSystem) << QString()
            << QStringLiteral("The file \"a:b.txt\" could not be synced because the name contains "
                              "characters which are not allowed on the systems of other clients "
                              "(Windows).");
        QTest::newRow("server, nested")
            << int(InvalidFilenameDialog::RejectingSide::Server) << QStringLiteral("docs/a")
            << QStringLiteral("The file \"docs/a/a:b.txt\" could not be synced because the name "
                              "contains characters which are not allowed on the server.");
    }

    void testInvalidNameForm()
    {
        QFETCH(int, side);
        QFETCH(QString, directory);
        QFETCH(QString, description);

        const QString prefix = directory.isEmpty() ? QString() : directory + QLatin1Char('/');
        QVERIFY(QDir().mkpath(_folder->path() + prefix));
        // The file really is on this disk, so the disk must accept a colon in a name.
        const QString file = _folder->path() + prefix + QStringLiteral("a:b.txt");
        QVERIFY(TestUtils::writeFile(file, "content"));
        InvalidFilenameDialog dialog(_f->account(), _folder, file,
                                     InvalidFilenameDialog::RejectingSide(side));
        QCOMPARE(dialog.objectName(), QStringLiteral("ZAV__InvalidFilenameDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Invalid filename"));
        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->text(), description);
        // The name of the file is part of this text. As plain text, characters such as < and & in
        // a name are shown as they are and not read as markup.
        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(okButton(&dialog)->text(), QStringLiteral("Rename file"));
        QCOMPARE(lineEdit(&dialog)->text(), QStringLiteral("a:b.txt"));
        if (side == int(InvalidFilenameDialog::RejectingSide::Server)) {
            // No question to the server: editing at once.
            QVERIFY(okButton(&dialog)->isEnabled());
            QVERIFY(lineEdit(&dialog)->isEnabled());
            QCOMPARE(errorText(&dialog), QString());
            // As in testNameCheck(), a short wait is what gives the following count of zero its
            // meaning.
            QTest::qWait(50);
            QCOMPARE(_f->handler().requests("PROPFIND").size(), 0);
            return;
        }

        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->text(),
                 QStringLiteral("Not allowed, since the systems of other clients (Windows) "
                                "refuse them:\n\\ / : ? * \" < > |, control characters, a "
                                "period at the end, spaces at the beginning or end"));
        // Must be read before the event loop runs: once the server has answered, this text is
        // replaced by an empty one.
        QCOMPARE(errorText(&dialog), QStringLiteral("Checking rename permissions …"));
        QVERIFY(!okButton(&dialog)->isEnabled());
        QVERIFY(!lineEdit(&dialog)->isEnabled());

        // The file is not on the server: a 404 counts as allowed.
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        QVERIFY(okButton(&dialog)->isEnabled());
        QCOMPARE(lineEdit(&dialog)->selectedText(), QStringLiteral("a:b.txt"));
        QCOMPARE(errorText(&dialog), QString());
        // Not filtered by path, so it also proves that no other file was asked about. The log
        // holds nothing older, because init() cleared it.
        const auto checks = _f->handler().requests("PROPFIND");
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().path, _f->handler().davPath(QStringLiteral("a:b.txt")));
    }

    // The server's lists of refused names, one line each when not empty.
    void testServerExplanation_data()
    {
        // Each row gives just the keys it needs. The expected lines come as characters, basenames,
        // filenames, extensions; a QJsonObject sorts its keys differently, so the dialog sets this
        // order itself and cannot simply walk through the object.
        QTest::addColumn<QJsonObject>("files");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("none") << QJsonObject() << QString();
        QTest::newRow("characters and extensions")
            << QJsonObject{{QStringLiteral("forbidden_filename_characters"),
                            QJsonArray{QStringLiteral(":"), QStringLiteral("?")}},
                           {QStringLiteral("forbidden_filename_extensions"),
                            QJsonArray{QStringLiteral(".part"), QStringLiteral(".filepart")}}}
            << QStringLiteral("The following characters are not allowed: : ?\nThe following "
                              "file extensions are not allowed: .part .filepart");
        QTest::newRow("all four")
            << QJsonObject{{QStringLiteral("forbidden_filename_characters"),
                            QJsonArray{QStringLiteral("|")}},
                           {QStringLiteral("forbidden_filename_basenames"),
                            QJsonArray{QStringLiteral("con"), QStringLiteral("prn")}},
                           {QStringLiteral("forbidden_filenames"),
                            QJsonArray{QStringLiteral(".htaccess")}},
                           {QStringLiteral("forbidden_filename_extensions"),
                            QJsonArray{QStringLiteral(" ")}}}
            << QStringLiteral("The following characters are not allowed: |\nThe following "
                              "basenames are not allowed: con prn\nThe following filenames are "
                              "not allowed: .htaccess\nThe following file extensions are not "
                              "allowed:  ");
    }

    void testServerExplanation()
    {
        QFETCH(QJsonObject, files);
        QFETCH(QString, explanation);

        // value() and toObject() return copies. The changed "files" object therefore has to be
        // inserted again, and the whole set handed back to the handler, before the change counts.
        QJsonObject capabilities = _f->handler().capabilities();
        QJsonObject filesCapabilities = capabilities.value(QStringLiteral("files")).toObject();
        // The four keys are removed first, so that lists which the test server may bring along do
        // not show up in a row that leaves them out. The other capabilities stay as they were.
        for (const char *key : {"forbidden_filename_characters", "forbidden_filename_basenames",
                                "forbidden_filenames", "forbidden_filename_extensions"}) {
            filesCapabilities.remove(QLatin1String(key));
        }
        for (auto it = files.begin(); it != files.end(); ++it)
            filesCapabilities.insert(it.key(), it.value());
        capabilities.insert(QStringLiteral("files"), filesCapabilities);
        _f->handler().setCapabilities(capabilities);
        // The handler has the new lists, but the account still knows the old ones. They have to be
        // fetched before the dialog is made, which reads its explanation from the account.
        _f->refreshCapabilities();

        // No such file is written: the explanation depends on the server's lists and not on the
        // file.
        const QString file = _folder->path() + QStringLiteral("a|b.txt");
        InvalidFilenameDialog dialog(_f->account(), _folder, file,
                                     InvalidFilenameDialog::RejectingSide::Server);
        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->text(), explanation);
    }

    // A server file that this system cannot name: renamed on the server, so that it can come.
    void testInvalidNameMovedOnServer()
    {
        _f->remote().mkdir(QStringLiteral("Team"));
        _f->remote().insertFile(QStringLiteral("Team/a:b.txt"), "server");
        Folder *team = _f->addFolder(_f->definition(QStringLiteral("team"), QStringLiteral("team"),
                                                    QStringLiteral("/Team")));
        // The path lies in the local folder, but there is no file at it. The dialog uses it to
        // work out the server's name: "/Team" and "a:b.txt" give "Team/a:b.txt", as the request
        // below confirms.
        InvalidFilenameDialog dialog(_f->account(), team, team->path() + QStringLiteral("a:b.txt"));
        QTRY_VERIFY(lineEdit(&dialog)->isEnabled());
        QCOMPARE(_f->handler().requests("PROPFIND").first().path,
                 _f->handler().davPath(QStringLiteral("Team/a:b.txt")));
        type(&dialog, QStringLiteral("a-b.txt"));
        _f->handler().clearRequestLog();
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
        // The server has the file, so the rename is a MOVE there. Nothing is renamed on this disk,
        // where the file does not exist.
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));

        QVERIFY(_f->remote().exists(QStringLiteral("Team/a-b.txt")));
        QVERIFY(!_f->remote().exists(QStringLiteral("Team/a:b.txt")));
        const auto moves = _f->handler().requests("MOVE");
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().path, _f->handler().davPath(QStringLiteral("Team/a:b.txt")));
        // The header is percent-encoded, so it is decoded before comparing. It holds the path
        // alone, without scheme and host.
        QCOMPARE(QUrl::fromPercentEncoding(moves.first().header("Destination")),
                 _f->handler().davPath(QStringLiteral("Team/a-b.txt")));
        QCOMPARE(moves.first().header("Overwrite"), QByteArray("F"));
    }

    // A file only this disk has: renamed here.
    void testInvalidNameRenamedLocally()
    {
        QVERIFY(QDir().mkpath(_folder->path() + QStringLiteral("docs")));
        const QString file = _folder->path() + QStringLiteral("docs/x?.txt");
        QVERIFY(TestUtils::writeFile(file, "local only"));
        InvalidFilenameDialog dialog(_f->account(), _folder, file,
                                     InvalidFilenameDialog::RejectingSide::Server);
        // No wait is needed before typing: with the server as the rejecting side the line edit is
        // enabled from the start.
        type(&dialog, QStringLiteral("x.txt"));
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(TestUtils::readFile(_folder->path() + QStringLiteral("docs/x.txt")),
                 QByteArray("local only"));
        QVERIFY(!QFileInfo::exists(file));
        // The first request asks whether the new name is free, the second whether the server has
        // the file under its old name. Both answers are 404, so the dialog renames the file on the
        // disk and sends no MOVE.
        QCOMPARE(_f->handler().requests("PROPFIND").size(), 2);
        QCOMPARE(_f->handler().requests("MOVE").size(), 0);
    }

    // Nothing is replaced, here or on the server, and the dialog stays open with the reason.
    void testInvalidNameRenameRefused_data()
    {
        // The number of PROPFIND requests tells how far the rename got. With 1 it stopped at the
        // check of the new name; with 2 the old name was asked about too. "taken here" needs both,
        // since the local file is in the way only when the disk is finally touched.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("propfinds");
        QTest::newRow("taken on the server")
            << QStringLiteral("taken")
            << QStringLiteral("Cannot rename file because a file with the same name does already "
                              "exist on the server. Please pick another name.")
            << 1;
        QTest::newRow("existence check fails")
            << QStringLiteral("check 500")
            << QStringLiteral("Could not rename file. Please make sure you are connected to the "
                              "server.")
            << 1;
        QTest::newRow("source check fails")
            << QStringLiteral("source 503")
            << QStringLiteral("Could not rename file. Please make sure you are connected to the "
                              "server.")
            << 2;
        QTest::newRow("taken here")
            << QStringLiteral("local") << QStringLiteral("Could not rename local file. ") << 2;
    }

    void testInvalidNameRenameRefused()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(int, propfinds);

        const QString file = _folder->path() + QStringLiteral("a:b.txt");
        QVERIFY(TestUtils::writeFile(file, "mine"));
        // Each failure is prepared before the dialog is used. The two injected errors differ in
        // their path: the one for "a-b.txt" hits the check of the new name, the one for "a:b.txt"
        // the check of the old name that follows it.
        if (failure == QLatin1String("taken"))
            _f->remote().insertFile(QStringLiteral("a-b.txt"), "theirs");
        if (failure == QLatin1String("check 500"))
            _f->handler().injectError("PROPFIND", _f->handler().davPath(QStringLiteral("a-b.txt")),
                                      500);
        if (failure == QLatin1String("source 503"))
            _f->handler().injectError("PROPFIND", _f->handler().davPath(QStringLiteral("a:b.txt")),
                                      503);
        if (failure == QLatin1String("local"))
            QVERIFY(TestUtils::writeFile(_folder->path() + QStringLiteral("a-b.txt"), "other"));

        InvalidFilenameDialog dialog(_f->account(), _folder, file,
                                     InvalidFilenameDialog::RejectingSide::Server);
        type(&dialog, QStringLiteral("a-b.txt"));
        QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
        // Compared by its beginning, because the message for the local failure goes on with a
        // reason that depends on the system.
        QTRY_VERIFY(errorText(&dialog).startsWith(message));
        QTest::qWait(50);
        // A failed rename must not close the dialog as accepted. Together with the unchanged
        // contents below this shows that the user loses nothing and can try another name.
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(_f->handler().requests("PROPFIND").size(), propfinds);
        QCOMPARE(_f->handler().requests("MOVE").size(), 0);
        QCOMPARE(TestUtils::readFile(file), QByteArray("mine"));
        if (failure == QLatin1String("taken"))
            QCOMPARE(_f->remote().find(QStringLiteral("a-b.txt"))->content, QByteArray("theirs"));
        // The rename on the disk must fail when the target exists and not replace it, so both
        // files are read back.
        if (failure == QLatin1String("local")) {
            QCOMPARE(TestUtils::readFile(_folder->path() + QStringLiteral("a-b.txt")),
                     QByteArray("other"));
        }
    }

    void testUseInvalidName()
    {
        const QString file = _folder->path() + QStringLiteral("a:b.txt");
        InvalidFilenameDialog dialog(_f->account(), _folder, file,
                                     InvalidFilenameDialog::RejectingSide::Server);
        // The dialog is shown because the last check asks whether it is still visible; a dialog
        // that was not shown would fail it for the wrong reason.
        dialog.show();
        QSignalSpy accepted(&dialog, &InvalidFilenameDialog::acceptedInvalidName);
        // Keeping the refused name is reported by a signal that carries the full local path. The
        // dialog does not close itself; that is left to whoever receives the signal.
        dialog.useInvalidName();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted.first().first().toString(), file);
        QVERIFY(dialog.isVisible());
    }
};

// Creates the application object that the widgets need and runs the private slots of the class.
// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestFilenameDialogs)
#include "testfilenamedialogs.moc"
