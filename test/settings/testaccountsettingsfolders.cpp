// What the account page does with its folders, against the test server in process with a real
// folder manager, real folders and journals: the menus of each kind of row, the click on the
// add row, adding a folder through the folder wizard (its stand-in), removing, pausing and
// resuming, the ignore-list dialog, the new-folder dialog, availability and switching virtual
// files on and off while a run is under way.
#include "base/guiutility.h"
#include "config/configfile.h"
#include "folders/navigationpanehelper.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settingsfixture.h"
#include "testutils.h"
#include "utility.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using Model = FolderStatusModel;

namespace {

// Waits scale with the build: the sanitizer tree under a full ctest run is many times slower.
const int waitMs = int(TestUtils::timeBudgetMs(5000));

FolderStatusView *listOf(AccountSettings &page)
{
    return page.findChild<FolderStatusView *>(QStringLiteral("_folderList"));
}

// The texts of the menu of a root folder row, and which of them are enabled.
struct MenuSeen
{
    QStringList texts;
    QStringList enabled;
};

MenuSeen rootMenu(AccountSettings &page, const QModelIndex &index, const QString &trigger = {})
{
    if (!page.isVisible())
        page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return {};
    PopupMenuAnswer answer(trigger);
    page.slotCustomContextMenuRequested(listOf(page)->visualRect(index).center());
    if (!QTest::qWaitFor([&answer] { return answer.answered > 0; }, waitMs))
        return {};
    return {answer.texts, answer.enabled};
}

// The box the page opened with `open` (a child of the page), once it is shown.
QMessageBox *openBox(QWidget &page)
{
    QMessageBox *box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const auto boxes = page.findChildren<QMessageBox *>();
            for (QMessageBox *candidate : boxes) {
                if (candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        },
        waitMs);
    return box;
}

// A window of that kind the page opened without a parent, once it is shown.
template<typename T>
T *shownWindow()
{
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            const auto windows = QApplication::topLevelWidgets();
            for (QWidget *window : windows) {
                if (auto *candidate = qobject_cast<T *>(window);
                    candidate && candidate->isVisible())
                    found = candidate;
            }
            return found != nullptr;
        },
        waitMs);
    return found;
}

// The ignore-list editor as the page sees it: its slot writes what it holds to the file.
class IgnoreEditorStandIn : public QWidget
{
    Q_OBJECT

public:
    IgnoreEditorStandIn(const QString &loadedFrom, QWidget *parent)
        : QWidget(parent)
        , loadedFrom(loadedFrom)
    { }
    const QString loadedFrom;

public slots:
    void slotWriteIgnoreFile(const QString &file)
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("*.tmp\n");
    }
};

// The options a user switches on by hand in the configuration file.
void setExperimentalOptions(bool on)
{
    QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("showExperimentalOptions"), on);
}

// The stored pin state of a path of the folder; -1 for none.
int pinOf(Folder *folder, const QString &path)
{
    const auto state = folder->vfs().pinState(path);
    return state ? int(*state) : -1;
}

const QString openFolder = QStringLiteral("Open folder");
const QString editIgnored = QStringLiteral("Edit Ignored Files");
const QString newFolder = QStringLiteral("Create new folder");
const QString chooseWhatToSync = QStringLiteral("Choose what to sync");
const QString forceSync = QStringLiteral("Force sync now");
const QString restartSync = QStringLiteral("Restart sync");
const QString pauseSync = QStringLiteral("Pause sync");
const QString resumeSync = QStringLiteral("Resume sync");
const QString removeConnection = QStringLiteral("Remove folder sync connection");

} // namespace

class TestAccountSettingsFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map"); }
    void cleanup() { setFilePermissionsOverrideProbe(nullptr); }

    // The menu of a folder row by what the folder is doing and whether the account is
    // connected: what it offers, and what of it can be chosen.
    void testRootMenu_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("idle") << QStringLiteral("idle")
                              << QStringList{openFolder,       editIgnored, newFolder,
                                             chooseWhatToSync, forceSync,   pauseSync,
                                             removeConnection}
                              << QStringList();
        QTest::newRow("paused") << QStringLiteral("paused")
                                << QStringList{openFolder,       editIgnored, newFolder,
                                               chooseWhatToSync, resumeSync,  removeConnection}
                                << QStringList();
        QTest::newRow("busy") << QStringLiteral("busy")
                              << QStringList{openFolder,       editIgnored, newFolder,
                                             chooseWhatToSync, restartSync, pauseSync,
                                             removeConnection}
                              << QStringList();
        QTest::newRow("disconnected")
            << QStringLiteral("disconnected")
            << QStringList{openFolder, editIgnored, newFolder,       chooseWhatToSync,
                           forceSync,  pauseSync,   removeConnection}
            << QStringList{chooseWhatToSync, forceSync};
        QTest::newRow("local folder gone")
            << QStringLiteral("gone")
            << QStringList{openFolder, editIgnored, newFolder,       chooseWhatToSync,
                           forceSync,  pauseSync,   removeConnection}
            << QStringList{newFolder};
        QTest::newRow("opened") << QStringLiteral("expanded")
                                << QStringList{openFolder, editIgnored, newFolder,
                                               forceSync,  pauseSync,   removeConnection}
                                << QStringList();
    }

    void testRootMenu()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, disabled);
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QModelIndex row = page.model()->index(0);
        // The tree's own listing is over before a run is held up at the server.
        QTRY_VERIFY_WITH_TIMEOUT(page.model()->nodeForIndex(row)->_listed, waitMs);
        listOf(page)->collapse(row);
        if (kind == QLatin1String("paused")) {
            folder->setSyncPaused(true);
        } else if (kind == QLatin1String("busy")) {
            QVERIFY(s.startBusyRun(folder));
        } else if (kind == QLatin1String("disconnected")) {
            s.accountState()->signOut();
        } else if (kind == QLatin1String("gone")) {
            QVERIFY(QDir(folder->path()).removeRecursively());
        } else if (kind == QLatin1String("expanded")) {
            listOf(page)->expand(row);
        }
        page.model()->slotUpdateFolderState(folder);

        const MenuSeen menu = rootMenu(page, row);
        // What virtual files bring is the business of its own test.
        QStringList seen;
        for (const QString &text : menu.texts) {
            if (!text.contains(QLatin1String("virtual file")))
                seen.append(text);
        }
        QCOMPARE(seen, texts);
        for (const QString &text : texts)
            QCOMPARE(menu.enabled.contains(text), !disabled.contains(text));
        QCOMPARE(listOf(page)->currentIndex(), row);
    }

    // Only folder rows and server folder rows have a menu: not the add row, not a label.
    void testNoMenuElsewhere()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        s.handler().injectError("PROPFIND", s.davPath(QStringLiteral("/")), 500);
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QModelIndex root = page.model()->index(0);
        QTRY_COMPARE_WITH_TIMEOUT(page.model()->rowCount(root), 1, waitMs);
        const QModelIndex label = page.model()->index(0, 0, root);
        QCOMPARE(page.model()->rowKind(label), Model::LabelRow);
        const QModelIndex addRow = page.model()->index(1);
        QCOMPARE(page.model()->rowKind(addRow), Model::AddFolderRow);

        for (const QModelIndex &index : {label, addRow}) {
            PopupMenuAnswer answer;
            page.slotCustomContextMenuRequested(listOf(page)->visualRect(index).center());
            QTest::qWait(100);
            QCOMPARE(answer.answered, 0);
        }
    }

    // A server folder's menu: "Encrypt" only for a folder right below the synchronised one,
    // not encrypted, and only when the server offers encryption.
    void testSubfolderMenu_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("top level") << true << QStringLiteral("A") << true;
        QTest::newRow("two levels down") << true << QStringLiteral("A/B") << false;
        QTest::newRow("not offered") << false << QStringLiteral("A") << false;
    }

    void testSubfolderMenu()
    {
        QFETCH(bool, offered);
        QFETCH(QString, path);
        QFETCH(bool, encrypt);
        SettingsFixture s;
        if (offered)
            s.offerEncryption();
        s.mkdirs({QStringLiteral("/A/B")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QCOMPARE(s.account()->capabilities().clientSideEncryptionAvailable(), offered);
        AccountSettings page(s.accountState());
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            page.model()->findIndexOfPath(folder, QStringLiteral("A")).isValid(), waitMs);
        if (path.contains(QLatin1Char('/'))) {
            // The folder's row may be listed again meanwhile (its first run ends): then "A"
            // is a row of its own again and is asked again.
            const auto listed = [&] {
                const QModelIndex a = page.model()->findIndexOfPath(folder, QStringLiteral("A"));
                if (a.isValid() && page.model()->canFetchMore(a))
                    page.model()->fetchMore(a);
                return page.model()->findIndexOfPath(folder, path).isValid();
            };
            QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
        }
        const QModelIndex index = page.model()->findIndexOfPath(folder, path);

        PopupMenuAnswer answer;
        page.slotSubfolderContextMenuRequested(index, QPoint());
        QCOMPARE(answer.answered, 1);
        QStringList expected{openFolder};
        if (encrypt)
            expected.append(QStringLiteral("Encrypt"));
        expected << editIgnored << newFolder;
        QCOMPARE(answer.texts, expected);
        // The local folder is not there before a run made it.
        QVERIFY(!answer.enabled.contains(openFolder));
        QVERIFY(!answer.enabled.contains(newFolder));
    }

    // A click on the add row's button opens the folder wizard while the account is
    // connected, and only then.
    void testClickOnAddRow_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("signed out") << false;
    }

    void testClickOnAddRow()
    {
        QFETCH(bool, connected);
        SettingsFixture s;
        QTemporaryDir local;
        AccountSettings::dialogs().folderWizard = [&local](AccountState *, QWidget *parent) {
            return new FolderWizardStandIn(local.filePath(QStringLiteral("New")),
                                           QStringLiteral("/New"), parent);
        };
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        if (!connected)
            s.accountState()->signOut();
        FolderStatusView *list = listOf(page);
        const QModelIndex addRow = page.model()->index(1);
        const QRect button = FolderStatusDelegate::addFolderButtonArea(list->visualRect(addRow),
                                                                       list->layoutDirection());
        QCursor::setPos(list->viewport()->mapToGlobal(button.center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        QTest::qWait(50);
        QCOMPARE(!FolderWizardStandIn::last.isNull(), connected);
        if (connected) {
            QVERIFY(FolderWizardStandIn::last->isVisible());
            QVERIFY(!s.folderMan().isSyncEnabled());
            FolderWizardStandIn::last->reject();
            QVERIFY(s.folderMan().isSyncEnabled());
        }
        delete FolderWizardStandIn::last.data();
    }

    // A click on a folder row: its options button opens the folder's menu, its messages open
    // the account's issues, anywhere else it opens or closes the row.
    void testClicksOnAFolderRow_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("options button") << QStringLiteral("options");
        QTest::newRow("messages") << QStringLiteral("messages");
        QTest::newRow("name") << QStringLiteral("name");
    }

    void testClicksOnAFolderRow()
    {
        QFETCH(QString, where);
        SettingsFixture s;
        s.remote().insertFile(QStringLiteral("c.txt"), "base");
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QVERIFY(s.runFolder(folder));
        // A conflict gives the row its message area.
        s.folders().writeLocal(folder, QStringLiteral("c.txt"), "this computer's own");
        QVERIFY(s.remote().setContent(QStringLiteral("c.txt"), "the server's"));
        QVERIFY(s.runFolder(folder));
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        FolderStatusView *list = listOf(page);
        const QModelIndex row = page.model()->findIndexOfPath(folder, QString());
        QVERIFY(!row.data(Model::ConflictMessagesRole).toStringList().isEmpty());
        list->collapse(row);
        // A click while the tree animates the change is not a click on a row.
        QTest::qWait(int(TestUtils::timeBudgetMs(500)));
        const QRect rect = list->visualRect(row);
        const QRect messages = FolderStatusDelegate::messageBoxesArea(rect);
        QVERIFY(!messages.isEmpty());
        QPoint pos;
        if (where == QLatin1String("options"))
            pos = FolderStatusDelegate::folderMenuButtonArea(rect, page.layoutDirection()).center();
        else if (where == QLatin1String("messages"))
            pos = messages.center();
        else
            pos = QPoint(rect.left() + rect.width() / 3, rect.top() + 5);

        QSignalSpy issues(&page, &AccountSettings::showIssuesList);
        PopupMenuAnswer menu;
        QCursor::setPos(list->viewport()->mapToGlobal(pos));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
        if (where == QLatin1String("options")) {
            QTRY_COMPARE_WITH_TIMEOUT(menu.answered, 1, waitMs);
            QVERIFY(menu.texts.contains(openFolder));
            QVERIFY(menu.texts.contains(removeConnection));
        } else {
            QTest::qWait(100);
            QCOMPARE(menu.answered, 0);
        }
        QCOMPARE(issues.count(), where == QLatin1String("messages") ? 1 : 0);
        if (!issues.isEmpty())
            QCOMPARE(issues.first().first().value<AccountState *>(), s.accountState());
        QCOMPARE(list->isExpanded(row), where == QLatin1String("name"));
    }

    // The wizard's answer: a new folder with the lists the engine reads, nothing on cancel,
    // and a local folder that cannot be made stops only the new folder.
    void testFolderWizard_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("accepted") << QStringLiteral("accepted");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
        QTest::newRow("cannot make the folder") << QStringLiteral("unwritable");
    }

    void testFolderWizard()
    {
        QFETCH(QString, outcome);
        SettingsFixture s;
        QTemporaryDir local;
        QString source = local.filePath(QStringLiteral("deep/New"));
        if (outcome == QLatin1String("unwritable")) {
            QVERIFY(QDir(local.path()).mkdir(QStringLiteral("locked")));
            QVERIFY(QFile::setPermissions(local.filePath(QStringLiteral("locked")),
                                          QFile::ReadOwner | QFile::ExeOwner));
            source = local.filePath(QStringLiteral("locked/New"));
        }
        s.mkdirs({QStringLiteral("/New/skip")});
        AccountSettings::dialogs().folderWizard = [source](AccountState *, QWidget *parent) {
            auto *wizard = new FolderWizardStandIn(source, QStringLiteral("/New"), parent);
            wizard->setProperty("selectiveSyncBlackList", QStringList{QStringLiteral("skip/")});
            return wizard;
        };
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        AccountSettings page(s.accountState());
        QSignalSpy changed(&page, &AccountSettings::folderChanged);
        page.slotAddFolder();
        QVERIFY(FolderWizardStandIn::last);
        QVERIFY(!s.folderMan().isSyncEnabled());
        if (outcome == QLatin1String("cancelled"))
            FolderWizardStandIn::last->reject();
        else
            FolderWizardStandIn::last->accept();

        // The folders that were there go on syncing whatever became of the new one.
        QVERIFY(s.folderMan().isSyncEnabled());
        if (outcome != QLatin1String("accepted")) {
            QCOMPARE(s.folderMan().map().size(), 1);
            QCOMPARE(changed.count(), 0);
            if (outcome == QLatin1String("unwritable")) {
                QMessageBox *box = openBox(page);
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QStringLiteral("Folder creation failed"));
                QCOMPARE(box->text(),
                         QStringLiteral("<p>Could not create local folder <i>%1</i>.</p>")
                             .arg(QDir::toNativeSeparators(source + QLatin1Char('/'))));
                box->close();
            }
            return;
        }
        QCOMPARE(s.folderMan().map().size(), 2);
        Folder *added = nullptr;
        for (Folder *folder : s.folderMan().map()) {
            if (folder->remotePath() == QLatin1String("/New"))
                added = folder;
        }
        QVERIFY(added);
        QVERIFY(QFileInfo(source).isDir());
        QCOMPARE(added->path(), source + QLatin1Char('/'));
        QCOMPARE(SettingsFixture::list(added, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList{QStringLiteral("skip/")});
        QCOMPARE(SettingsFixture::list(added, SyncJournalDb::SelectiveSyncAllowList),
                 QStringList{QStringLiteral("/")});
        QCOMPARE(changed.count(), 1);
        // The page's tree shows it.
        QTRY_COMPARE_WITH_TIMEOUT(page.model()->rowCount(), 3, waitMs);
    }

    // Removing a folder's connection asks first; only "Remove Folder Sync Connection" removes.
    void testRemoveFolder_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("removed");
        QTest::newRow("remove") << QStringLiteral("removeFolderSyncConnectionButton") << true;
        QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
    }

    void testRemoveFolder()
    {
        QFETCH(QString, button);
        QFETCH(bool, removed);
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        const QString path = folder->path();
        AccountSettings page(s.accountState());
        page.show();
        QSignalSpy changed(&page, &AccountSettings::folderChanged);
        rootMenu(page, page.model()->index(0), removeConnection);
        QMessageBox *box = openBox(page);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm Folder Sync Connection Removal"));
        QVERIFY(box->text().contains(folder->shortGuiLocalPath()));
        QTest::mouseClick(box->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s.folderMan().map().isEmpty(), removed, waitMs);
        QCOMPARE(changed.count(), removed ? 1 : 0);
        // No file goes with the connection.
        QVERIFY(QFileInfo(path).isDir());
        if (removed)
            QTRY_COMPARE_WITH_TIMEOUT(page.model()->rowCount(), 1, waitMs);
    }

    // Pausing an idle folder and resuming one never asks; pausing a folder in a run asks
    // whether to end it, and "No" leaves it running.
    void testPauseAndResume_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QDialogButtonBox::StandardButton>("answer");
        QTest::newRow("idle") << false << false << QDialogButtonBox::NoButton;
        QTest::newRow("resume while a run goes on") << true << true << QDialogButtonBox::NoButton;
        QTest::newRow("running, end it") << true << false << QDialogButtonBox::Yes;
        QTest::newRow("running, keep it") << true << false << QDialogButtonBox::No;
    }

    void testPauseAndResume()
    {
        QFETCH(bool, busy);
        QFETCH(bool, paused);
        QFETCH(QDialogButtonBox::StandardButton, answer);
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        Folder *other
            = s.addFolder(QStringLiteral("g"), QStringLiteral("Other"), QStringLiteral("/g"));
        QVERIFY(folder && other);
        AccountSettings page(s.accountState());
        page.show();
        // The tree's own listings are over before a run is held up at the server.
        for (int row = 0; row < 2; ++row)
            QTRY_VERIFY_WITH_TIMEOUT(page.model()->nodeForIndex(page.model()->index(row))->_listed,
                                     waitMs);
        if (busy)
            QVERIFY(s.startBusyRun(paused ? other : folder));
        folder->setSyncPaused(paused);
        page.model()->slotUpdateFolderState(folder);

        const QModelIndex row = page.model()->findIndexOfPath(folder, QString());
        rootMenu(page, row, paused ? resumeSync : pauseSync);
        QMessageBox *box = nullptr;
        if (answer != QDialogButtonBox::NoButton) {
            box = openBox(page);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Sync Running"));
            QVERIFY(folder->isBusy());
            QTest::mouseClick(box->button(QMessageBox::StandardButton(answer)), Qt::LeftButton);
        } else {
            QTest::qWait(50);
            QVERIFY(page.findChildren<QMessageBox *>().isEmpty());
        }
        if (answer == QDialogButtonBox::No) {
            QVERIFY(!folder->syncPaused());
            QVERIFY(folder->isBusy());
            return;
        }
        QCOMPARE(folder->syncPaused(), !paused);
        if (answer == QDialogButtonBox::Yes)
            QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), waitMs);
        QCOMPARE(page.model()->data(row, Model::PausedRole).toBool(), !paused);
    }

    // The ignore list of a folder and of a server folder below it: OK writes the file in that
    // directory, Cancel writes nothing.
    void testIgnoreListDialog_data()
    {
        QTest::addColumn<bool>("subfolder");
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::newRow("folder, OK") << false << QDialogButtonBox::Ok;
        QTest::newRow("folder, cancel") << false << QDialogButtonBox::Cancel;
        QTest::newRow("server folder, OK") << true << QDialogButtonBox::Ok;
    }

    void testIgnoreListDialog()
    {
        QFETCH(bool, subfolder);
        QFETCH(QDialogButtonBox::StandardButton, button);
        SettingsFixture s;
        QString loaded;
        AccountSettings::dialogs().ignoreListEditor
            = [&loaded](const QString &file, QWidget *parent) {
                  loaded = file;
                  return new IgnoreEditorStandIn(file, parent);
              };
        s.mkdirs({QStringLiteral("/A")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("A")));
        AccountSettings page(s.accountState());
        page.show();
        QString expected = folder->path() + QStringLiteral(".sync-exclude.lst");
        if (subfolder) {
            QTRY_VERIFY_WITH_TIMEOUT(
                page.model()->findIndexOfPath(folder, QStringLiteral("A")).isValid(), waitMs);
            listOf(page)->setCurrentIndex(
                page.model()->findIndexOfPath(folder, QStringLiteral("A")));
            page.slotEditCurrentLocalIgnoredFiles();
            expected = folder->path() + QStringLiteral("A/.sync-exclude.lst");
        } else {
            rootMenu(page, page.model()->index(0), editIgnored);
        }
        QCOMPARE(loaded, expected);
        QDialog *dialog = shownWindow<QDialog>();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<IgnoreEditorStandIn *>());
        // The title names the directory whose list it is.
        QCOMPARE(dialog->windowTitle(),
                 QStringLiteral("Ignored Files in ")
                     + Utility::noTrailingSlashPath(QFileInfo(expected).absolutePath()));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), waitMs);
        QCOMPARE(QFile::exists(expected), button == QDialogButtonBox::Ok);
    }

    // The new-folder dialog opens in the directory of the row, without its trailing slash.
    void testNewFolderDialog()
    {
        SettingsFixture s;
        QStringList directories;
        AccountSettings::dialogs().newFolderDialog
            = [&directories](const QString &directory, QWidget *parent) {
                  directories.append(directory);
                  return new QDialog(parent);
              };
        s.mkdirs({QStringLiteral("/A")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        AccountSettings page(s.accountState());
        page.show();
        rootMenu(page, page.model()->index(0), newFolder);
        QTRY_VERIFY_WITH_TIMEOUT(
            page.model()->findIndexOfPath(folder, QStringLiteral("A")).isValid(), waitMs);
        listOf(page)->setCurrentIndex(page.model()->findIndexOfPath(folder, QStringLiteral("A")));
        page.slotOpenMakeFolderDialog();
        QCOMPARE(directories,
                 (QStringList{Utility::noTrailingSlashPath(folder->path()),
                              folder->path() + QStringLiteral("A")}));
        // The add row has no directory.
        listOf(page)->setCurrentIndex(page.model()->index(1));
        page.slotOpenMakeFolderDialog();
        QCOMPARE(directories.size(), 2);
    }

    // F6 schedules the current folder, Ctrl+F6 also with a full look at the server.
    void testScheduleShortcuts()
    {
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        AccountSettings page(s.accountState());
        page.show();
        QList<QAction *> shortcuts;
        for (QAction *action : page.actions())
            shortcuts.append(action);
        QCOMPARE(shortcuts.size(), 2);
        QCOMPARE(shortcuts.at(0)->shortcut(), QKeySequence(Qt::Key_F6));
        QCOMPARE(shortcuts.at(1)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F6));
        // Without a current folder nothing is scheduled.
        shortcuts.at(0)->trigger();
        QVERIFY(s.folderMan().scheduleQueue().isEmpty());
        listOf(page)->setCurrentIndex(page.model()->index(0));
        shortcuts.at(1)->trigger();
        QCOMPARE(s.folderMan().scheduleQueue(), QList<Folder *>{folder});
    }

    // Virtual files switched on while a run goes on: the folder shows neither mode until the
    // run it ended is over; then what was left out of the sync is online only instead. Its
    // availability is chosen from the menus, and switching off makes everything local again.
    void testVirtualFilesOnAndOff()
    {
        SettingsFixture s;
        const Vfs::Mode mode = bestAvailableVfsMode();
        if (mode == Vfs::Off)
            QSKIP("No virtual files plug-in here");
        setExperimentalOptions(true);
        int asked = 0;
        AccountSettings::dialogs().askExperimentalVirtualFiles
            = [&asked](QWidget *, const std::function<void(bool)> &callback) {
                  ++asked;
                  callback(true);
              };
        s.mkdirs({QStringLiteral("/A"), QStringLiteral("/B")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                  {QStringLiteral("A/")});
        // The backends keep pin states of what is on disk.
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("A")));
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        const QModelIndex row = page.model()->index(0);
        QTRY_VERIFY_WITH_TIMEOUT(page.model()->nodeForIndex(row)->_listed, waitMs);
        listOf(page)->collapse(row);

        const QString enable
            = QStringLiteral("Enable virtual file support %1 …")
                  .arg(mode == Vfs::WindowsCfApi ? QString() : QStringLiteral("(experimental)"));
        // The file manager's entries follow the switch; the pass of the folder's addition is
        // over, and the next one waits until the test has looked.
        NavigationPaneHelper *navigationPane = s.folderMan().navigationPaneHelper();
        QTRY_VERIFY_WITH_TIMEOUT(!navigationPane->isUpdatePending(), waitMs);
        navigationPane->setBatchIntervalForTesting(3600 * 1000);
        QVERIFY(s.startBusyRun(folder));
        const MenuSeen before = rootMenu(page, row, enable);
        QVERIFY(navigationPane->isUpdatePending());
        QVERIFY(before.enabled.contains(enable));
        QCOMPARE(asked, 1);
        QVERIFY(folder->isVfsOnOffSwitchPending());
        QVERIFY(!folder->virtualFilesEnabled());
        QVERIFY(!folder->supportsSelectiveSync());

        QTRY_VERIFY_WITH_TIMEOUT(!folder->isVfsOnOffSwitchPending(),
                                 int(TestUtils::timeBudgetMs(15000)));
        QVERIFY(folder->virtualFilesEnabled());
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList());
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("selectiveSyncStatus"))->isVisible());

        // The menus of a folder with virtual files.
        const QString availability = QStringLiteral("Availability/");
        const MenuSeen withVfs
            = rootMenu(page, row, availability + Utility::vfsFreeSpaceActionText());
        QVERIFY(withVfs.texts.contains(availability + Utility::vfsPinActionText()));
        QVERIFY(withVfs.texts.contains(QStringLiteral("Disable virtual file support …")));
        QVERIFY(!withVfs.texts.contains(chooseWhatToSync));
        QCOMPARE(pinOf(folder, QString()), int(PinState::OnlineOnly));
        QTRY_VERIFY_WITH_TIMEOUT(
            page.model()->findIndexOfPath(folder, QStringLiteral("B")).isValid(), waitMs);
        PopupMenuAnswer keepLocal(availability + Utility::vfsPinActionText());
        page.slotSubfolderContextMenuRequested(
            page.model()->findIndexOfPath(folder, QStringLiteral("B")), QPoint());
        QCOMPARE(keepLocal.answered, 1);

        // Off again, once the user agreed.
        navigationPane->setBatchIntervalForTesting(0);
        QTRY_VERIFY_WITH_TIMEOUT(!navigationPane->isUpdatePending(), waitMs);
        navigationPane->setBatchIntervalForTesting(3600 * 1000);
        listOf(page)->setCurrentIndex(row);
        page.slotDisableVfsCurrentFolder();
        QMessageBox *box = shownWindow<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Disable virtual file support?"));
        QVERIFY(!navigationPane->isUpdatePending());
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("disableSupportButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!folder->virtualFilesEnabled(), waitMs);
        QVERIFY(navigationPane->isUpdatePending());
        QCOMPARE(pinOf(folder, QString()), int(PinState::AlwaysLocal));
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList());
        setExperimentalOptions(false);
    }

    // Where the program may ignore file permissions (the probe stands in for root), the Cloud
    // Files mode is withheld: the menu offers virtual files in the suffix mode, also without
    // the experimental options, and the folder gets that mode.
    void testSuffixModeOfferedWhereCloudFilesAreWithheld()
    {
        SettingsFixture s;
        if (!isVfsPluginAvailable(Vfs::WindowsCfApi) || !isVfsPluginAvailable(Vfs::WithSuffix))
            QSKIP("Both virtual files plug-ins are needed here");
        setFilePermissionsOverrideProbe(+[] { return true; });
        setExperimentalOptions(false);
        QCOMPARE(bestAvailableVfsMode(), Vfs::WithSuffix);
        int asked = 0;
        AccountSettings::dialogs().askExperimentalVirtualFiles
            = [&asked](QWidget *, const std::function<void(bool)> &callback) {
                  ++asked;
                  callback(true);
              };
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        const QModelIndex row = page.model()->index(0);
        QTRY_VERIFY_WITH_TIMEOUT(page.model()->nodeForIndex(row)->_listed, waitMs);
        listOf(page)->collapse(row);

        const QString enable = QStringLiteral("Enable virtual file support (experimental) …");
        const MenuSeen menu = rootMenu(page, row, enable);
        QVERIFY2(menu.enabled.contains(enable), qPrintable(menu.texts.join(QLatin1Char(','))));
        QCOMPARE(asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(folder->virtualFilesEnabled(),
                                 int(TestUtils::timeBudgetMs(15000)));
        QCOMPARE(folder->vfs().mode(), Vfs::WithSuffix);
        QCOMPARE(folder->definition().virtualFilesMode, Vfs::WithSuffix);
    }
};

QTEST_MAIN(TestAccountSettingsFolders)
#include "testaccountsettingsfolders.moc"
