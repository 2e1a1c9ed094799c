// The folder wizard driven as a user drives it: typing the local folder and reading the
// warnings, browsing, typing and creating server folders on the test server, choosing what to
// synchronise and whether to use virtual files, and what the opener reads at the end, down to
// what the engine then leaves out. Real folders in temporary directories, the folder manager with
// real folders, the test server in process (over HTTP for the refused login).
#include "config/configfile.h"
#include "folderfixture.h"
#include "folderlistings.h"
#include "folders/folderdefinition.h"
#include "folders/folderman.h"
#include "folderwizard/folderwizard.h"
#include "folderwizard/formatwarningswizardpage.h"
#include "loopbackaccount.h"
#include "modalbuttonpress.h"
#include "testutils.h"
#include "treewidgetdriver.h"
#include "vfs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

using namespace ZAV;
using namespace TreeWidgetDriver;

namespace {

template<typename T>
T *child(QWizard &wizard, int page, const char *name)
{
    QWizardPage *p = wizard.page(page);
    return p ? p->findChild<T *>(QLatin1String(name)) : nullptr;
}

QLineEdit *localEdit(QWizard &w)
{
    return child<QLineEdit>(w, FolderWizard::Page_Source, "localFolderLineEdit");
}
QLabel *localWarning(QWizard &w)
{
    return child<QLabel>(w, FolderWizard::Page_Source, "warnLabel");
}
QTreeWidget *remoteTree(QWizard &w)
{
    return child<QTreeWidget>(w, FolderWizard::Page_Target, "folderTreeWidget");
}
QLineEdit *folderEntry(QWizard &w)
{
    return child<QLineEdit>(w, FolderWizard::Page_Target, "folderEntry");
}
QLabel *remoteWarning(QWizard &w)
{
    return child<QLabel>(w, FolderWizard::Page_Target, "warnLabel");
}
QWidget *remoteWarningFrame(QWizard &w)
{
    return child<QWidget>(w, FolderWizard::Page_Target, "warnFrame");
}
QTreeWidget *selectiveTree(QWizard &w)
{
    return child<QTreeWidget>(w, FolderWizard::Page_SelectiveSync, "folderTree");
}
QCheckBox *virtualFilesBox(QWizard &w)
{
    return child<QCheckBox>(w, FolderWizard::Page_SelectiveSync, "virtualFilesCheckBox");
}

// What the user types replaces what the field held: all of it selected and typed over (an
// emptied server path field would select the account's root and show "/" at once).
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

void press(QWizard &wizard, QWizard::WizardButton which)
{
    QAbstractButton *button = wizard.button(which);
    QVERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

bool nextEnabled(QWizard &wizard)
{
    return wizard.button(QWizard::NextButton)->isEnabled();
}

QString warningText(const QStringList &warnings)
{
    return FormatWarningsWizardPage().composeWarningText(warnings);
}

// The folders the server was asked to list, oldest first.
QStringList listedPaths(FolderFixture &f)
{
    QStringList paths;
    const auto requests = folderListings(f.handler());
    for (const auto &request : requests)
        paths.append(request.path);
    return paths;
}

// The plug-ins of virtual files the program finds: those the build made, the suffix one alone,
// or none.
class VfsPlugins
{
public:
    enum Set { All, SuffixOnly, None };

    explicit VfsPlugins(Set set)
        : _saved(QCoreApplication::libraryPaths())
    {
        if (set == All)
            return;
        if (set == SuffixOnly) {
            const QString plugin = QStringLiteral("libTavrelsync_vfs_suffix.so");
            QFile::link(QCoreApplication::applicationDirPath() + QLatin1Char('/') + plugin,
                        _dir.filePath(plugin));
        }
        QCoreApplication::setLibraryPaths({_dir.path()});
    }
    ~VfsPlugins() { QCoreApplication::setLibraryPaths(_saved); }

private:
    QStringList _saved;
    QTemporaryDir _dir;
};

void setExperimentalOptions(bool on)
{
    QSettings settings(ConfigFile().configFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("showExperimentalOptions"), on);
}

// The modal message box that is up now, once it is.
QMessageBox *modalBox()
{
    QMessageBox *box = nullptr;
    const bool shown = QTest::qWaitFor(
        [&box] {
            box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isVisible();
        },
        5000);
    return shown ? box : nullptr;
}

void clickBoxButton(QMessageBox *box, const QString &text)
{
    const auto buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

} // namespace

class TestFolderWizard : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    std::unique_ptr<FolderMan> _folderMan;
    // A second account of its own server, for the folders of another account.
    std::unique_ptr<FolderFixture> _other;
    std::unique_ptr<QTemporaryDir> _home;
    QByteArray _savedHome;

    FolderFixture &f() { return *_f; }

    // An existing connection of the account from the local folder `name` to the server path.
    Folder *addConnection(const QString &alias, const QString &remotePath)
    {
        return _folderMan->addFolder(f().accountState(), f().definition(alias, alias, remotePath));
    }

    // The wizard, shown, with the local folder typed and Next pressed: the server's folders
    // are listed.
    bool openOnRemotePage(FolderWizard &wizard, const QString &local = QStringLiteral("NewLocal"))
    {
        wizard.show();
        typeInto(localEdit(wizard), QDir::toNativeSeparators(f().path(local)));
        if (!nextEnabled(wizard))
            return false;
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
        return wizard.currentId() == FolderWizard::Page_Target && QTest::qWaitFor([&wizard] {
                   QTreeWidgetItem *root = remoteTree(wizard)->topLevelItem(0);
                   return root && root->childCount() > 0;
               });
    }

    // On to the last page with the server folder chosen; its tree is listed.
    bool openOnSelectivePage(FolderWizard &wizard, const QString &remotePath)
    {
        if (!openOnRemotePage(wizard))
            return false;
        QTreeWidgetItem *item
            = itemAt(remoteTree(wizard), remotePath == QLatin1String("/") ? QString() : remotePath);
        if (!item)
            return false;
        clickItem(remoteTree(wizard), item);
        if (!nextEnabled(wizard))
            return false;
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
        return wizard.currentId() == FolderWizard::Page_SelectiveSync && QTest::qWaitFor([&wizard] {
                   return selectiveTree(wizard)->topLevelItemCount() == 1;
               });
    }

private slots:
    void initTestCase()
    {
        static QTemporaryDir platformRoot;
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(platformRoot.path()));
        _savedHome = qgetenv("HOME");
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        _folderMan = std::make_unique<FolderMan>();
        _home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(_home->path()));
        auto &remote = f().remote();
        remote.insertFile(QStringLiteral("readme.txt"), 300);
        remote.insertFile(QStringLiteral("Documents/Photos/a.jpg"), 1000);
        remote.insertFile(QStringLiteral("Documents/Work/w.txt"), 500);
        remote.insertFile(QStringLiteral("Doc/d.txt"), 100);
        remote.insertFile(QStringLiteral("Music/song.mp3"), 2000);
        setExperimentalOptions(false);
    }

    void cleanup()
    {
        setFilePermissionsOverrideProbe(nullptr);
        _folderMan.reset();
        _other.reset();
        _f.reset();
        _home.reset();
        qputenv("HOME", _savedHome);
    }

    // ---- the local folder

    void testLocalPathChecks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");

        const QString contains = QStringLiteral(
            "The local folder %1 already contains a folder used in a folder sync connection. "
            "Please pick another one!");
        const QString contained = QStringLiteral(
            "The local folder %1 is already contained in a folder used in a folder sync "
            "connection. Please pick another one!");
        const QString notAFolder = QStringLiteral("The selected path is not a folder!");
        const QString noPermission
            = QStringLiteral("You have no permission to write to the selected folder!");
        const QString sameSync = QStringLiteral("There is already a sync from the server to this "
                                                "local folder. Please pick another local folder!");

        // Paths below the fixture's folder; "<empty>" types nothing, "." the folder itself.
        QTest::newRow("empty") << "<empty>"
                               << "No valid folder selected!";
        QTest::newRow("a new folder") << "new"
                                      << "";
        QTest::newRow("several new levels") << "a/b/c"
                                            << "";
        QTest::newRow("an existing folder with files") << "full"
                                                       << "";
        QTest::newRow("a file") << "file.txt" << notAFolder;
        QTest::newRow("below a file") << "file.txt/sub" << notAFolder;
        QTest::newRow("not writable") << "locked" << noPermission;
        QTest::newRow("new in a folder that is not writable") << "locked/new" << noPermission;
        QTest::newRow("inside a sync folder") << "Synced/deep" << contained;
        QTest::newRow("new inside a sync folder") << "Synced/new/er" << contained;
        QTest::newRow("above a sync folder") << "." << contains;
        QTest::newRow("the sync folder itself") << "Synced" << sameSync;
        QTest::newRow("a link into a sync folder") << "link-inside" << contained;
        QTest::newRow("a link to a sync folder") << "link-same" << sameSync;
        QTest::newRow("new behind a link to a sync folder") << "link-same/new" << contained;
        QTest::newRow("a sibling sharing the name's beginning") << "Synced2"
                                                                << "";
        // The message names the path as the user typed it, as text.
        QTest::newRow("a name with markup") << "Synced/<i>R&D" << contained;
    }

    void testLocalPathChecks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        if ((typed.startsWith(QLatin1String("locked"))) && geteuid() == 0)
            QSKIP("root may write everywhere");

        QVERIFY(addConnection(QStringLiteral("Synced"), QStringLiteral("/Music")));
        QVERIFY(QDir().mkpath(f().path(QStringLiteral("Synced/deep"))));
        QVERIFY(QDir().mkpath(f().path(QStringLiteral("full"))));
        QVERIFY(TestUtils::writeFile(f().path(QStringLiteral("full/x.txt")), "x"));
        QVERIFY(TestUtils::writeFile(f().path(QStringLiteral("file.txt")), "x"));
        QVERIFY(QDir().mkpath(f().path(QStringLiteral("locked"))));
        QVERIFY(QFile::setPermissions(f().path(QStringLiteral("locked")),
                                      QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::link(f().path(QStringLiteral("Synced/deep")),
                            f().path(QStringLiteral("link-inside"))));
        QVERIFY(
            QFile::link(f().path(QStringLiteral("Synced")), f().path(QStringLiteral("link-same"))));

        FolderWizard wizard(f().account());
        wizard.show();
        const QString path = typed == QLatin1String("<empty>")
            ? QString()
            : QDir::toNativeSeparators(typed == QLatin1String(".") ? f().path() : f().path(typed));
        typeInto(localEdit(wizard), path);

        QCOMPARE(wizard.field(QStringLiteral("sourceFolder")).toString(), path);
        QLabel *warning = localWarning(wizard);
        if (message.isEmpty()) {
            QVERIFY(nextEnabled(wizard));
            QVERIFY(!warning->isVisible());
            QCOMPARE(warning->text(), QString());
        } else {
            QVERIFY(!nextEnabled(wizard));
            QVERIFY(warning->isVisible());
            QVERIFY(warning->wordWrap());
            QCOMPARE(warning->text(),
                     QStringLiteral("<b>Warning:</b> ") + message.arg(path).toHtmlEscaped());
        }
        QFile::setPermissions(f().path(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A path the checks above let through but where the folder cannot be made, or nothing can
    // be written: Next stays on the page and says why, with what was typed kept; nothing is
    // left on the disk. The honest paths go on to the server's folders.
    void testLocalFolderThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("typed"); // below the fixture's folder, or absolute
        QTest::addColumn<QString>("message"); // with %1 the path; empty: the page is left

        const QString cannotMake = QStringLiteral("The folder %1 cannot be made: %2");
        const QString cannotWrite = QStringLiteral("No file can be made in the folder %1: %2");
        const QString denied = QStringLiteral("Permission denied");
        // A folder that may be written to but not entered: writable to the checks, but neither
        // a folder nor a file can be made in it.
        QTest::newRow("in a folder that cannot be entered")
            << "unentered/sync" << cannotMake.arg(QStringLiteral("%1"), denied);
        QTest::newRow("deeper in it")
            << "unentered/a/b" << cannotMake.arg(QStringLiteral("%1"), denied);
        QTest::newRow("that folder itself")
            << "unentered" << cannotWrite.arg(QStringLiteral("%1"), denied);
        QTest::newRow("a name too long for the file system")
            << QString(300, QLatin1Char('n')) + QStringLiteral("/sync")
            << cannotMake.arg(QStringLiteral("%1"), QStringLiteral("File name too long"));
        QTest::newRow("a new folder") << "new/deeper" << QString();
        QTest::newRow("an existing folder") << "full" << QString();
    }

    void testLocalFolderThatCannotBeMade()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        if (typed.startsWith(QLatin1String("unentered")) && geteuid() == 0)
            QSKIP("root enters every folder");

        QVERIFY(QDir().mkpath(f().path(QStringLiteral("full"))));
        QVERIFY(TestUtils::writeFile(f().path(QStringLiteral("full/x.txt")), "x"));
        const QString unentered = f().path(QStringLiteral("unentered"));
        QVERIFY(QDir().mkpath(unentered));
        QVERIFY(QFile::setPermissions(unentered, QFile::ReadOwner | QFile::WriteOwner));
        const auto entriesBefore
            = QDir(f().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        FolderWizard wizard(f().account());
        wizard.show();
        const QString path = QDir::toNativeSeparators(f().path(typed));
        typeInto(localEdit(wizard), path);
        QVERIFY2(nextEnabled(wizard), qPrintable(localWarning(wizard)->text()));
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);

        QLabel *warning = localWarning(wizard);
        if (message.isEmpty()) {
            QCOMPARE(wizard.currentId(), int(FolderWizard::Page_Target));
        } else {
            QCOMPARE(wizard.currentId(), int(FolderWizard::Page_Source));
            QVERIFY(warning->isVisible());
            QCOMPARE(warning->text(),
                     QStringLiteral("<b>Warning:</b> ") + message.arg(path).toHtmlEscaped());
            QCOMPARE(localEdit(wizard)->text(), path);
            // Another path is checked again and goes on.
            typeInto(localEdit(wizard), QDir::toNativeSeparators(f().path(QStringLiteral("ok"))));
            QVERIFY(!warning->isVisible());
            QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
            QCOMPARE(wizard.currentId(), int(FolderWizard::Page_Target));
        }
        QFile::setPermissions(unentered, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The trials left nothing behind.
        QCOMPARE(QDir(f().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 entriesBefore);
        QCOMPARE(QDir(unentered).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The folder offered first is named after the program, numbered when that name is taken.
    void testDefaultLocalFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("warning");

        QStringList hundredFiles{QStringLiteral("Tavrel")};
        for (int i = 2; i <= 100; ++i)
            hundredFiles.append(QStringLiteral("Tavrel%1").arg(i));

        QTest::newRow("free") << QStringList{} << QStringList{} << "Tavrel"
                              << "";
        QTest::newRow("taken by a folder") << QStringList{"Tavrel"} << QStringList{} << "Tavrel2"
                                           << "";
        QTest::newRow("two taken") << QStringList{"Tavrel", "Tavrel2"} << QStringList{} << "Tavrel3"
                                   << "";
        QTest::newRow("taken by a file") << QStringList{} << QStringList{"Tavrel"} << "Tavrel2"
                                         << "";
        QTest::newRow("a hundred taken") << QStringList{} << hundredFiles << "Tavrel"
                                         << "The selected path is not a folder!";
    }

    void testDefaultLocalFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, offered);
        QFETCH(QString, warning);
        const QDir home(QDir::homePath());
        for (const QString &name : std::as_const(folders))
            QVERIFY(home.mkpath(name));
        for (const QString &name : std::as_const(files))
            QVERIFY(TestUtils::writeFile(home.filePath(name), "x"));

        FolderWizard wizard(f().account());
        wizard.show();
        QCOMPARE(localEdit(wizard)->text(), QDir::toNativeSeparators(home.filePath(offered)));
        QCOMPARE(nextEnabled(wizard), warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(localWarning(wizard)->text(), QStringLiteral("<b>Warning:</b> ") + warning);
    }

    // The chooser opens in the first folder of the home folder; what is chosen is shown.
    void testChooseLocalFolder_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void testChooseLocalFolder()
    {
        QFETCH(bool, choose);
        const QDir home(QDir::homePath());
        QVERIFY(home.mkpath(QStringLiteral("b")));
        QVERIFY(home.mkpath(QStringLiteral("a")));
        QVERIFY(QFile::link(home.filePath(QStringLiteral("b")),
                            home.filePath(QStringLiteral("0link"))));

        FolderWizard wizard(f().account());
        wizard.show();
        const QString before = localEdit(wizard)->text();
        QString startedIn;
        QString title;
        ModalButtonPress answer(choose ? QDialogButtonBox::Open : QDialogButtonBox::Cancel,
                                [&](QWidget *dialog) {
                                    auto *chooser = qobject_cast<QFileDialog *>(dialog);
                                    QVERIFY(chooser);
                                    startedIn = chooser->directory().absolutePath();
                                    title = chooser->windowTitle();
                                    chooser->setDirectory(home.filePath(QStringLiteral("b")));
                                });
        QSignalSpy completeChanged(wizard.page(FolderWizard::Page_Source),
                                   &QWizardPage::completeChanged);
        QTest::mouseClick(
            child<QPushButton>(wizard, FolderWizard::Page_Source, "localFolderChooseBtn"),
            Qt::LeftButton);
        QCOMPARE(answer.answered, 1);
        QCOMPARE(startedIn, home.filePath(QStringLiteral("a")));
        QCOMPARE(title, QStringLiteral("Select the source folder"));
        QCOMPARE(localEdit(wizard)->text(),
                 choose ? QDir::toNativeSeparators(home.filePath(QStringLiteral("b"))) : before);
        QVERIFY(!completeChanged.isEmpty());
    }

    // ---- the server folder

    void testRemoteTree()
    {
        FolderWizard wizard(f().account());
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Add Folder Sync Connection"));
        QCOMPARE(wizard.pageIds(), (QList<int>{0, 1, 2}));
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("Tavrel"));
        QCOMPARE(root->toolTip(0), QStringLiteral("Choose this to sync the entire account"));
        QCOMPARE(root->data(0, Qt::UserRole).toString(), QStringLiteral("/"));
        QCOMPARE(childNames(root), (QStringList{"Doc", "Documents", "Music"}));
        QVERIFY(tree->isHeaderHidden());
        // Nothing chosen yet: Next waits for a choice.
        QVERIFY(!tree->currentItem());
        QVERIFY(!nextEnabled(wizard));

        const auto listing = folderListings(f().handler()).constLast();
        QCOMPARE(listing.path, f().handler().davPath(QString()));
        QVERIFY(listing.body.contains("resourcetype"));
        QVERIFY(listing.body.contains("is-encrypted"));

        QTreeWidgetItem *documents = itemAt(tree, QStringLiteral("Documents"));
        QCOMPARE(documents->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QVERIFY(expandByUser(tree, documents));
        QTRY_COMPARE(childNames(documents), (QStringList{"Photos", "Work"}));
        QTreeWidgetItem *photos = itemAt(tree, QStringLiteral("Documents/Photos"));
        QCOMPARE(photos->data(0, Qt::UserRole).toString(), QStringLiteral("Documents/Photos"));
        QCOMPARE(photos->toolTip(0), QStringLiteral("Documents/Photos"));

        clickItem(tree, photos);
        QCOMPARE(folderEntry(wizard)->text(), QStringLiteral("/Documents/Photos"));
        QVERIFY(nextEnabled(wizard));
        QCOMPARE(wizard.property("targetPath").toString(), QStringLiteral("/Documents/Photos"));
        clickItem(tree, root);
        QCOMPARE(folderEntry(wizard)->text(), QStringLiteral("/"));
        QCOMPARE(wizard.property("targetPath").toString(), QStringLiteral("/"));

        // Refresh lists the server again and forgets the choice.
        f().remote().mkdir(QStringLiteral("Added"));
        QTest::mouseClick(child<QPushButton>(wizard, FolderWizard::Page_Target, "refreshButton"),
                          Qt::LeftButton);
        QCOMPARE(folderEntry(wizard)->text(), QString());
        QVERIFY(!nextEnabled(wizard));
        QTRY_COMPARE(childNames(tree->topLevelItem(0)),
                     (QStringList{"Added", "Doc", "Documents", "Music"}));
    }

    // An account without folders: the root alone, which may be chosen.
    void testAccountWithoutFolders()
    {
        for (const QString &path : f().remote().childNames(QString()))
            QVERIFY(f().remote().remove(path));
        f().remote().insertFile(QStringLiteral("only-a-file.txt"), 10);
        FolderWizard wizard(f().account());
        wizard.show();
        typeInto(localEdit(wizard), QDir::toNativeSeparators(f().path(QStringLiteral("NewLocal"))));
        press(wizard, QWizard::NextButton);
        QTreeWidget *tree = remoteTree(wizard);
        QTRY_VERIFY(tree->topLevelItem(0));
        QTRY_VERIFY(!folderListings(f().handler()).isEmpty());
        QTest::qWait(50);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
        clickItem(tree, tree->topLevelItem(0));
        QVERIFY(nextEnabled(wizard));
        QCOMPARE(wizard.property("targetPath").toString(), QStringLiteral("/"));
    }

    // A typed path is chosen at once when the tree holds it; otherwise it is looked up on the
    // server half a second after the last key, and chosen when found.
    void testTypedPath()
    {
        f().remote().mkdir(QStringLiteral("Deep/er/still"));
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        // The listings of other folders than the root, which the page lists at will.
        const auto lookups = [this] {
            QStringList paths = listedPaths(f());
            paths.removeAll(f().handler().davPath(QString()));
            return paths;
        };

        typeInto(folderEntry(wizard), QStringLiteral("/Documents"));
        QCOMPARE(tree->currentItem(), itemAt(tree, QStringLiteral("Documents")));
        QVERIFY(nextEnabled(wizard));
        QTest::qWait(700);
        QCOMPARE(lookups(), QStringList());

        // Not in the tree yet: nothing is chosen until the server has answered.
        typeInto(folderEntry(wizard), QStringLiteral("/Deep/er/still"));
        QVERIFY(!tree->currentItem());
        QVERIFY(!nextEnabled(wizard));
        QTest::qWait(300);
        QCOMPARE(lookups(), QStringList());
        QTRY_VERIFY(tree->currentItem());
        QCOMPARE(tree->currentItem(), itemAt(tree, QStringLiteral("Deep/er/still")));
        QCOMPARE(itemAt(tree, QStringLiteral("Deep"))->data(0, Qt::UserRole).toString(),
                 QStringLiteral("Deep"));
        QVERIFY(nextEnabled(wizard));
        QCOMPARE(wizard.property("targetPath").toString(), QStringLiteral("/Deep/er/still"));
        // One look-up, of the whole path, after the last key; the folders opened to show the
        // choice are listed after it.
        QCOMPARE(lookups().value(0), f().handler().davPath(QStringLiteral("Deep/er/still")));
        QVERIFY(!lookups().contains(f().handler().davPath(QStringLiteral("Deep/er/stil"))));

        // A path the server does not have: nothing chosen, nothing said.
        typeInto(folderEntry(wizard), QStringLiteral("/Missing"));
        QTRY_VERIFY(listedPaths(f()).contains(f().handler().davPath(QStringLiteral("Missing"))));
        QTest::qWait(50);
        QVERIFY(!tree->currentItem());
        QVERIFY(!nextEnabled(wizard));
        QVERIFY(!remoteWarningFrame(wizard)->isVisible());
    }

    // A folder whose path repeats the server's WebDAV root is shown, and chosen, where it lies.
    void testPathRepeatingTheRoot()
    {
        QString root = f().handler().davPath(QString());
        if (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        const QString deep = QStringLiteral("Deep") + root + QStringLiteral("/inner");
        f().remote().mkdir(deep);
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        typeInto(folderEntry(wizard), QLatin1Char('/') + deep);
        QTRY_VERIFY(tree->currentItem());
        QCOMPARE(tree->currentItem(), itemAt(tree, deep));
        QCOMPARE(tree->currentItem()->data(0, Qt::UserRole).toString(), deep);
        QCOMPARE(wizard.property("targetPath").toString(), QLatin1Char('/') + deep);
    }

    // Listings answer in the order they come; one started before a refresh still lands in the
    // new tree.
    void testSlowListing()
    {
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        f().handler().injectDelay("PROPFIND", f().handler().davPath(QStringLiteral("Documents")),
                                  400);
        QVERIFY(expandByUser(tree, itemAt(tree, QStringLiteral("Documents"))));
        QTest::mouseClick(child<QPushButton>(wizard, FolderWizard::Page_Target, "refreshButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Music")));
        QVERIFY(!itemAt(tree, QStringLiteral("Documents/Photos")));
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents/Photos")));
    }

    // Overlaps with the account's other connections are told, never refused.
    void testOverlapWarnings_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("otherAccount");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("warnings");

        const QString already = QStringLiteral("This folder is already being synced.");
        const QString parent = QStringLiteral(
            "You are already syncing <i>%1</i>, which is a parent folder of <i>%2</i>.");
        const QString sub = QStringLiteral(
            "You are already syncing <i>%1</i>, which is a subfolder of <i>%2</i>.");

        QTest::newRow("the same folder") << QStringList{"/Documents"} << ""
                                         << "/Documents" << QStringList{already};
        QTest::newRow("below a synced folder")
            << QStringList{"/Documents"} << ""
            << "/Documents/Photos" << QStringList{parent.arg("/Documents/", "/Documents/Photos")};
        QTest::newRow("a name that begins the same") << QStringList{"/Documents"} << ""
                                                     << "/Doc" << QStringList{};
        QTest::newRow("above synced folders")
            << QStringList{"/Documents/Photos", "/Music"} << ""
            << "/" << QStringList{sub.arg("/Documents/Photos/", "/"), sub.arg("/Music/", "/")};
        QTest::newRow("the whole account synced") << QStringList{"/"} << ""
                                                  << "/" << QStringList{already};
        QTest::newRow("a folder of the synced account")
            << QStringList{"/"} << ""
            << "/Music" << QStringList{parent.arg("/", "/Music")};
        QTest::newRow("names with markup")
            << QStringList{"/R&D"} << ""
            << "/R&D/<b>" << QStringList{parent.arg("/R&amp;D/", "/R&amp;D/&lt;b&gt;")};
        QTest::newRow("another account's folder") << QStringList{} << "/Documents"
                                                  << "/Documents" << QStringList{};
    }

    void testOverlapWarnings()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, otherAccount);
        QFETCH(QString, chosen);
        QFETCH(QStringList, warnings);
        f().remote().mkdir(QStringLiteral("R&D/<b>"));
        for (int i = 0; i < existing.size(); ++i)
            QVERIFY(addConnection(QStringLiteral("e%1").arg(i), existing.at(i)));
        if (!otherAccount.isEmpty()) {
            _other = std::make_unique<FolderFixture>();
            QVERIFY(_folderMan->addFolder(
                _other->accountState(),
                _other->definition(QStringLiteral("o"), QStringLiteral("o"), otherAccount)));
        }

        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        typeInto(folderEntry(wizard), chosen);
        QTRY_VERIFY(remoteTree(wizard)->currentItem());
        QVERIFY(nextEnabled(wizard));
        QCOMPARE(wizard.property("targetPath").toString(), chosen);
        QCOMPARE(remoteWarningFrame(wizard)->isVisible(), !warnings.isEmpty());
        if (!warnings.isEmpty())
            QCOMPARE(remoteWarning(wizard)->text(), warningText(warnings));
        if (warnings.size() > 1)
            QVERIFY(remoteWarning(wizard)->text().startsWith(
                QLatin1String("<b>Warning:</b> <ul><li>")));

        // Going back hides the page's warnings.
        press(wizard, QWizard::BackButton);
        QCOMPARE(wizard.currentId(), int(FolderWizard::Page_Source));
        QVERIFY(!remoteWarningFrame(wizard)->isVisibleTo(wizard.page(FolderWizard::Page_Target)));
    }

    // A new server folder below the chosen one (or the root), chosen once it is listed.
    void testCreateRemoteFolder_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentShown");
        QTest::addColumn<QString>("created");

        QTest::newRow("below the chosen folder") << "Documents"
                                                 << "New"
                                                 << "Documents"
                                                 << "Documents/New";
        QTest::newRow("below the root") << "/"
                                        << "New"
                                        << "/"
                                        << "New";
        QTest::newRow("nothing chosen") << "<none>"
                                        << "New"
                                        << "/"
                                        << "New";
        QTest::newRow("a name with blanks") << "Documents"
                                            << "My Folder"
                                            << "Documents"
                                            << "Documents/My Folder";
    }

    void testCreateRemoteFolder()
    {
        QFETCH(QString, selected);
        QFETCH(QString, name);
        QFETCH(QString, parentShown);
        QFETCH(QString, created);

        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        if (selected == QLatin1String("/"))
            clickItem(tree, tree->topLevelItem(0));
        else if (selected != QLatin1String("<none>"))
            clickItem(tree, itemAt(tree, selected));
        // The folder's listing waits a little, so that the success can be seen before it.
        f().handler().injectDelay("PROPFIND", f().handler().davPath(created), 300);

        QString label;
        ModalButtonPress answer(QDialogButtonBox::Ok, [&](QWidget *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            QVERIFY(input);
            label = input->labelText();
            input->setTextValue(name);
        });
        QTest::mouseClick(child<QPushButton>(wizard, FolderWizard::Page_Target, "addFolderButton"),
                          Qt::LeftButton);
        QTRY_COMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Create Remote Folder"));
        QCOMPARE(label,
                 QStringLiteral("Enter the name of the new folder to be created below \"%1\":")
                     .arg(parentShown));

        QTRY_VERIFY(remoteWarningFrame(wizard)->isVisible());
        QCOMPARE(remoteWarning(wizard)->text(),
                 QStringLiteral("Folder was successfully created on Tavrel."));
        const FakeServer::ServerItem *folder = f().remote().find(created);
        QVERIFY(folder && folder->isDirectory);
        QCOMPARE(f().handler().requests("MKCOL").size(), 1);
        QCOMPARE(f().handler().requests("MKCOL").constFirst().path, f().handler().davPath(created));

        QTRY_VERIFY(itemAt(tree, created));
        QTRY_COMPARE(tree->currentItem(), itemAt(tree, created));
        QCOMPARE(wizard.property("targetPath").toString(), QLatin1Char('/') + created);
        QCOMPARE(folderEntry(wizard)->text(), QLatin1Char('/') + created);
        QVERIFY(nextEnabled(wizard));
    }

    // An empty name creates nothing; a cancelled dialog neither.
    void testCreateRemoteFolderNothing()
    {
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
            ModalButtonPress answer(button);
            QTest::mouseClick(
                child<QPushButton>(wizard, FolderWizard::Page_Target, "addFolderButton"),
                Qt::LeftButton);
            QTRY_COMPARE(answer.answered, 1);
        }
        QTest::qWait(100);
        QVERIFY(f().handler().requests("MKCOL").isEmpty());
    }

    // The server refuses the folder: the user is told why, the tree stays as it was.
    void testCreateRemoteFolderRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("login refused") << 401 << "Authentication failed accessing Tavrel";
        QTest::newRow("exists") << 405
                                << "Failed to create the folder on Tavrel. Please check manually.";
        QTest::newRow("no space")
            << 507 << "Failed to create the folder on Tavrel. Please check manually.";
        // Answers of success that do not say the folder was made.
        QTest::newRow("no content")
            << 204 << "Failed to create the folder on Tavrel. Please check manually.";
        QTest::newRow("multi-status")
            << 207 << "Failed to create the folder on Tavrel. Please check manually.";
    }

    void testCreateRemoteFolderRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        LoopbackAccount server;
        server.handler().tree().insertFile(QStringLiteral("Documents/a.txt"), 10);
        server.handler().injectError(
            "MKCOL", server.handler().davPath(QStringLiteral("Documents/New")), status);

        FolderWizard wizard(server.account());
        wizard.show();
        typeInto(localEdit(wizard), QDir::toNativeSeparators(f().path(QStringLiteral("NewLocal"))));
        press(wizard, QWizard::NextButton);
        QTreeWidget *tree = remoteTree(wizard);
        QTRY_VERIFY(itemAt(tree, QStringLiteral("Documents")));
        clickItem(tree, itemAt(tree, QStringLiteral("Documents")));

        ModalButtonPress answer(QDialogButtonBox::Ok, [](QWidget *dialog) {
            qobject_cast<QInputDialog *>(dialog)->setTextValue(QStringLiteral("New"));
        });
        QTest::mouseClick(child<QPushButton>(wizard, FolderWizard::Page_Target, "addFolderButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(remoteWarningFrame(wizard)->isVisible());
        QCOMPARE(remoteWarning(wizard)->text(), message);
        QVERIFY(!server.handler().tree().exists(QStringLiteral("Documents/New")));
        QCOMPARE(tree->currentItem(), itemAt(tree, QStringLiteral("Documents")));
        QCOMPARE(childNames(tree->topLevelItem(0)), QStringList{"Documents"});
        QVERIFY(nextEnabled(wizard));
    }

    // A listing that fails says so, with the server's own words as plain text; a folder the
    // server does not know is no error.
    void testListingFails()
    {
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://tavrel.invalid/ns\">"
                                "<s:message>Storage is &lt;a href=\"https://x.invalid\"&gt;"
                                "offline&lt;/a&gt;</s:message></d:error>";
        f().handler().injectError("PROPFIND", f().handler().davPath(QStringLiteral("Music")), 503,
                                  body, {{"Content-Type", "application/xml; charset=utf-8"}});
        QTreeWidget *tree = remoteTree(wizard);
        QVERIFY(expandByUser(tree, itemAt(tree, QStringLiteral("Music"))));
        QTRY_VERIFY(remoteWarningFrame(wizard)->isVisible());
        const QString text = remoteWarning(wizard)->text();
        QVERIFY2(text.startsWith(QLatin1String("Failed to list a folder. Error: ")),
                 qPrintable(text));
        QVERIFY2(
            text.contains(QLatin1String("Storage is &lt;a href=&quot;https://x.invalid&quot;&gt;")),
            qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("<a ")));
        // The warning informs; the choice goes on.
        clickItem(tree, itemAt(tree, QStringLiteral("Doc")));
        QVERIFY(nextEnabled(wizard));
    }

    // An encrypted folder may be chosen but shows nothing inside it, and nothing may be
    // created in it from here.
    void testEncryptedFolder()
    {
        f().remote().mkdir(QStringLiteral("Secret/inner"));
        f().remote().find(QStringLiteral("Secret"))->encrypted = true;
        f().remote().mkdir(QStringLiteral("Secret2/inner"));
        FolderWizard wizard(f().account());
        QVERIFY(openOnRemotePage(wizard));
        QTreeWidget *tree = remoteTree(wizard);
        auto *create = child<QPushButton>(wizard, FolderWizard::Page_Target, "addFolderButton");

        QTreeWidgetItem *secret2 = itemAt(tree, QStringLiteral("Secret2"));
        QVERIFY(expandByUser(tree, secret2));
        QTRY_COMPARE(childNames(secret2), QStringList{"inner"});
        QVERIFY(create->isEnabled());

        QTreeWidgetItem *secret = itemAt(tree, QStringLiteral("Secret"));
        const int listed = folderListings(f().handler()).size();
        QVERIFY(expandByUser(tree, secret));
        QTRY_COMPARE(folderListings(f().handler()).size(), listed + 1);
        QTest::qWait(50);
        QCOMPARE(secret->childCount(), 0);
        QCOMPARE(tree->currentItem(), secret);
        QVERIFY(!create->isEnabled());
        QVERIFY(nextEnabled(wizard));
        clickItem(tree, secret2);
        QVERIFY(create->isEnabled());
    }

    // ---- what to synchronise, and the whole run

    // The user picks a local folder and a server folder, leaves one subfolder out, and adds
    // the connection; the opener's folder then synchronises everything else.
    void testWholeRun()
    {
        VfsPlugins plugins(VfsPlugins::None);
        FolderWizard wizard(f().account());
        QSignalSpy accepted(&wizard, &QWizard::accepted);
        QVERIFY(openOnSelectivePage(wizard, QStringLiteral("Documents")));
        QVERIFY(!virtualFilesBox(wizard));
        QTreeWidget *tree = selectiveTree(wizard);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Documents"));
        QCOMPARE(childNames(tree->topLevelItem(0)), (QStringList{"Photos", "Work"}));
        QVERIFY(tree->isEnabled());
        QCOMPARE(wizard.button(QWizard::FinishButton)->text(),
                 QStringLiteral("Add Sync Connection"));

        // Back and forth: the choice on this page starts over.
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Photos")));
        QCOMPARE(itemAt(tree, QStringLiteral("Photos"))->checkState(0), Qt::Unchecked);
        press(wizard, QWizard::BackButton);
        QCOMPARE(wizard.currentId(), int(FolderWizard::Page_Target));
        press(wizard, QWizard::NextButton);
        QTRY_VERIFY(itemAt(selectiveTree(wizard), QStringLiteral("Photos")));
        QCOMPARE(itemAt(tree, QStringLiteral("Photos"))->checkState(0), Qt::Checked);

        clickCheckBox(tree, itemAt(tree, QStringLiteral("Photos")));
        press(wizard, QWizard::FinishButton);
        QCOMPARE(accepted.size(), 1);
        const QString sourceFolder = wizard.field(QStringLiteral("sourceFolder")).toString();
        QCOMPARE(sourceFolder, QDir::toNativeSeparators(f().path(QStringLiteral("NewLocal"))));
        QCOMPARE(wizard.property("targetPath").toString(), QStringLiteral("/Documents"));
        QCOMPARE(wizard.property("useVirtualFiles").toBool(), false);
        const QStringList blockList = wizard.property("selectiveSyncBlackList").toStringList();
        QCOMPARE(blockList, QStringList{"Photos/"});
        QVERIFY(!f().remote().exists(QStringLiteral("NewLocal")));

        // What the account page does with the results.
        FolderDefinition definition = f().definition(
            QStringLiteral("new"), QStringLiteral("NewLocal"),
            FolderDefinition::prepareTargetPath(wizard.property("targetPath").toString()));
        QCOMPARE(definition.localPath, FolderDefinition::prepareLocalPath(sourceFolder));
        Folder *folder = f().addFolder(definition);
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                                  {QStringLiteral("/")});
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        QVERIFY(QFileInfo::exists(f().path(QStringLiteral("NewLocal/Work/w.txt"))));
        QVERIFY(!QFileInfo::exists(f().path(QStringLiteral("NewLocal/Photos"))));
        QVERIFY(f().remote().exists(QStringLiteral("Documents/Photos/a.jpg")));
        QVERIFY(f().handler().requests("DELETE").isEmpty());
    }

    // Whether virtual files are offered, and how, follows the plug-ins the program finds. Where
    // the program may ignore file permissions (the probe stands in for root), the Cloud Files
    // mode is withheld and the suffix mode offered in its place, saying why.
    void testVirtualFilesChoice_data()
    {
        QTest::addColumn<int>("plugins");
        QTest::addColumn<bool>("experimental");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("text");

        const QString text
            = QStringLiteral("Use virtual files instead of downloading content immediately %1");
        QTest::newRow("cloud files")
            << int(VfsPlugins::All) << false << false << true << true << text.arg(QString());
        QTest::newRow("suffix, experimental options shown")
            << int(VfsPlugins::SuffixOnly) << true << false << true << false
            << text.arg(QStringLiteral("(experimental)"));
        QTest::newRow("suffix, experimental options hidden")
            << int(VfsPlugins::SuffixOnly) << false << false << false << false << QString();
        QTest::newRow("no plug-in")
            << int(VfsPlugins::None) << true << false << false << false << QString();
        QTest::newRow("cloud files withheld")
            << int(VfsPlugins::All) << false << true << true << false
            << text.arg(QStringLiteral("(experimental)"));
        QTest::newRow("suffix only, privileged")
            << int(VfsPlugins::SuffixOnly) << false << true << false << false << QString();
    }

    void testVirtualFilesChoice()
    {
        QFETCH(int, plugins);
        QFETCH(bool, experimental);
        QFETCH(bool, privileged);
        QFETCH(bool, offered);
        QFETCH(bool, checked);
        QFETCH(QString, text);
        VfsPlugins available{VfsPlugins::Set(plugins)};
        setExperimentalOptions(experimental);
        setFilePermissionsOverrideProbe(privileged ? +[] { return true; } : +[] { return false; });

        FolderWizard wizard(f().account());
        QVERIFY(openOnSelectivePage(wizard, QStringLiteral("Documents")));
        QCheckBox *box = virtualFilesBox(wizard);
        QCOMPARE(box != nullptr, offered);
        if (box) {
            QCOMPARE(box->text(), text);
            QCOMPARE(box->toolTip(), vfsModeWithheldReason(Vfs::WindowsCfApi));
            QCOMPARE(box->toolTip().isEmpty(), !privileged);
            QCOMPARE(box->isChecked(), checked);
            QVERIFY(box->isEnabled());
            QCOMPARE(selectiveTree(wizard)->isEnabled(), !checked);
        }
        press(wizard, QWizard::FinishButton);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(wizard.property("useVirtualFiles").toBool(), checked);
        const QVariant blockList = wizard.property("selectiveSyncBlackList");
        QCOMPARE(blockList.isValid(), !checked);
        if (!checked)
            QCOMPARE(blockList.toStringList(), QStringList{});
    }

    // With the experimental placeholders the user is asked first; with the Cloud Files mode
    // not. Unchecking asks nothing. Where the Cloud Files mode is withheld, the question says
    // why first.
    void testVirtualFilesQuestion_data()
    {
        QTest::addColumn<bool>("privileged");
        QTest::newRow("suffix plug-in only") << false;
        QTest::newRow("cloud files withheld") << true;
    }

    void testVirtualFilesQuestion()
    {
        QFETCH(bool, privileged);
        VfsPlugins available(privileged ? VfsPlugins::All : VfsPlugins::SuffixOnly);
        setExperimentalOptions(!privileged);
        setFilePermissionsOverrideProbe(privileged ? +[] { return true; } : +[] { return false; });
        FolderWizard wizard(f().account());
        QVERIFY(openOnSelectivePage(wizard, QStringLiteral("/")));
        QCheckBox *box = virtualFilesBox(wizard);
        QVERIFY(box && !box->isChecked());

        QTest::mouseClick(box, Qt::LeftButton);
        QMessageBox *question = modalBox();
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Enable experimental feature?"));
        QVERIFY(question->text().contains(QLatin1String("a tiny \".brennicdrive\" file")));
        const QString withheld = vfsModeWithheldReason(Vfs::WindowsCfApi);
        QCOMPARE(withheld.isEmpty(), !privileged);
        if (privileged) {
            QVERIFY2(question->text().startsWith(
                         withheld + QStringLiteral(" The suffix mode is offered instead.\n\n")),
                     qPrintable(question->text()));
        }
        clickBoxButton(question, QStringLiteral("Stay safe"));
        QTRY_VERIFY(!box->isChecked());
        QVERIFY(selectiveTree(wizard)->isEnabled());

        QTest::mouseClick(box, Qt::LeftButton);
        question = modalBox();
        QVERIFY(question);
        clickBoxButton(question, QStringLiteral("Enable experimental placeholder mode"));
        QTest::qWait(50);
        QVERIFY(box->isChecked());
        QVERIFY(!selectiveTree(wizard)->isEnabled());

        QTest::mouseClick(box, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        clickBoxButton(modalBox(), QStringLiteral("Enable experimental placeholder mode"));
        QTRY_VERIFY(box->isChecked());

        press(wizard, QWizard::FinishButton);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(wizard.property("useVirtualFiles").toBool(), true);
        QVERIFY(!wizard.property("selectiveSyncBlackList").isValid());
    }

    void testCloudFilesAskNothing()
    {
        VfsPlugins available(VfsPlugins::All);
        FolderWizard wizard(f().account());
        QVERIFY(openOnSelectivePage(wizard, QStringLiteral("/")));
        QCheckBox *box = virtualFilesBox(wizard);
        QVERIFY(box && box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QVERIFY(selectiveTree(wizard)->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(box->isChecked());
    }

    // A whole drive as the local folder cannot hold virtual files.
    void testDriveRoot()
    {
        VfsPlugins available(VfsPlugins::All);
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f().path()));
        FolderWizard wizard(f().account());
        wizard.show();
        typeInto(localEdit(wizard), QStringLiteral("C:\\"));
        QVERIFY(nextEnabled(wizard));
        press(wizard, QWizard::NextButton);
        QTreeWidget *tree = remoteTree(wizard);
        QTRY_VERIFY(tree->topLevelItem(0));
        clickItem(tree, tree->topLevelItem(0));
        press(wizard, QWizard::NextButton);
        QDir::setCurrent(cwd);

        QCheckBox *box = virtualFilesBox(wizard);
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
        QCOMPARE(
            box->text(),
            QStringLiteral("Virtual files are not supported for Windows partition roots as "
                           "local folder. Please choose a valid subfolder under drive letter."));
        QVERIFY(selectiveTree(wizard)->isEnabled());
    }

    // Virtual files where the local folder's file system cannot hold them: Finish explains it
    // and the wizard stays.
    void testVirtualFilesUnavailable()
    {
        VfsPlugins available(VfsPlugins::All);
        FolderWizard wizard(f().account());
        QSignalSpy accepted(&wizard, &QWizard::accepted);
        QVERIFY(openOnSelectivePage(wizard, QStringLiteral("/")));
        QVERIFY(virtualFilesBox(wizard)->isChecked());
        // A folder on a file system without extended attributes.
        wizard.setField(QStringLiteral("sourceFolder"), QStringLiteral("/proc/tavrel-test"));

        ModalButtonPress answer(QDialogButtonBox::Ok);
        press(wizard, QWizard::FinishButton);
        QTRY_COMPARE(answer.answered, 1);
        QCOMPARE(answer.title,
                 QStringLiteral("Virtual files are not available for the selected folder"));
        QVERIFY2(answer.text.startsWith(QLatin1String("The Virtual filesystem feature requires")),
                 qPrintable(answer.text));
        QVERIFY(answer.hadParent);
        QCOMPARE(wizard.currentId(), int(FolderWizard::Page_SelectiveSync));
        QVERIFY(virtualFilesBox(wizard)->isChecked());
        QVERIFY(accepted.isEmpty());
        QVERIFY(!wizard.property("useVirtualFiles").isValid());
    }

    void testCancel()
    {
        FolderWizard wizard(f().account());
        QSignalSpy rejected(&wizard, &QWizard::rejected);
        QVERIFY(openOnRemotePage(wizard));
        // The Cancel button stands on the left.
        QVERIFY(wizard.button(QWizard::CancelButton)->x()
                < wizard.button(QWizard::BackButton)->x());
        press(wizard, QWizard::CancelButton);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!wizard.isVisible());
        QVERIFY(f().handler().requests("MKCOL").isEmpty());
    }
};

QTEST_MAIN(TestFolderWizard)
#include "testfolderwizard.moc"
