// The folder tree of an account's settings page under QAbstractItemModelTester, against the
// test server in process with a real folder manager, real folders and journals: rows, flags
// and roles of each kind of row, the check boxes, the server folders listed as rows open
// (slow listings, missing folders, failures), their check state from the block list, the
// new big folders, the progress texts of a running sync, and the check boxes applied to the
// journals that the engine reads.
#include "base/progressdispatcher.h"
#include "config/theme.h"
#include "encryption/clientsideencryption.h"
#include "settings/folderstatusmodel.h"
#include "settingsfixture.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "utility.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QWidget>

using namespace ZAV;
using Model = FolderStatusModel;

namespace {

QImage picture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// The model as the page has it: a child of a shown widget (progress texts need one).
struct Tree
{
    explicit Tree(AccountState *state)
        : model(new Model)
    {
        page.show();
        model->setParent(&page);
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setAccountState(state);
    }

    QModelIndex row(int r) const { return model->index(r); }
    QStringList names(const QModelIndex &parent) const
    {
        QStringList texts;
        for (int r = 0; r < model->rowCount(parent); ++r)
            texts.append(model->index(r, 0, parent).data().toString());
        return texts;
    }
    QModelIndex child(const QModelIndex &parent, const QString &name) const
    {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (model->nodeForIndex(index) && model->nodeForIndex(index)->_displayName == name)
                return index;
        }
        return {};
    }
    bool waitListed(const QModelIndex &index) const
    {
        return QTest::qWaitFor([this, index] {
            const auto *node = model->nodeForIndex(index);
            return node && node->_listed;
        });
    }

    QWidget page;
    Model *model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

SyncFileItem item(const QString &file, qint64 size, SyncFileItem::Direction direction,
                  SyncInstructions instruction = TARVO_INSTRUCTION_NEW)
{
    SyncFileItem made;
    made._file = file;
    made._size = size;
    made._direction = direction;
    made._instruction = instruction;
    made._type = ItemTypeFile;
    return made;
}

// The listings (PROPFIND of depth 1) the server saw of a folder.
int listings(SettingsFixture &s, const QString &relative)
{
    int count = 0;
    const auto requests = s.handler().requests("PROPFIND", s.davPath(relative));
    for (const auto &request : requests)
        count += request.header("Depth") == "1" ? 1 : 0;
    return count;
}

void addInFlight(ProgressInfo &progress, const SyncFileItem &file, qint64 done, double rate)
{
    ProgressInfo::ProgressItem &entry = progress.currentItems[file._file];
    entry._item = file;
    entry._progress._total = file._size;
    entry._progress._completed = done;
    entry._progress._progressPerSec = rate;
}

} // namespace

class TestFolderStatusModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map"); }

    // Without folders there is the add row alone, enabled only while connected; without an
    // account nothing is enabled.
    void testAddFolderRow()
    {
        SettingsFixture s;
        {
            Tree tree(nullptr);
            QCOMPARE(tree.model->rowCount(), 1);
            QCOMPARE(int(tree.model->flags(tree.row(0))), 0);
        }
        Tree tree(s.accountState());
        QCOMPARE(tree.model->rowCount(), 1);
        const QModelIndex add = tree.row(0);
        QCOMPARE(tree.model->rowKind(add), Model::AddFolderRow);
        QCOMPARE(add.data(Model::AddFolderButtonRole).toBool(), true);
        QCOMPARE(int(tree.model->flags(add)), 160);
        QCOMPARE(add.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Click this button to add a folder to synchronize."));
        QVERIFY(!tree.model->hasChildren(add));
        QCOMPARE(tree.model->columnCount(), 1);

        s.accountState()->signOut();
        QCOMPARE(int(tree.model->flags(add)), 128);
        QCOMPARE(add.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("You need to be connected to add a folder"));
    }

    // Folder rows in the order of their server names, with the roles the delegate and the
    // page read.
    void testFolderRows()
    {
        SettingsFixture s;
        Folder *photos = s.addFolder(QStringLiteral("a"), QStringLiteral("LocalPhotos"),
                                     QStringLiteral("/Photos"));
        Folder *docs = s.addFolder(QStringLiteral("b"), QStringLiteral("LocalDocs"),
                                   QStringLiteral("/docs"));
        QVERIFY(photos && docs);
        Tree tree(s.accountState());
        QCOMPARE(tree.model->rowCount(), 3);
        const QModelIndex first = tree.row(0);
        QCOMPARE(tree.model->rowKind(first), Model::FolderRow);
        QCOMPARE(first.data(Model::AliasRole).toString(), QStringLiteral("b"));
        QCOMPARE(first.data(Model::RemoteNameRole).toString(), QStringLiteral("docs"));
        QCOMPARE(first.data(Model::RemotePathRole).toString(), QStringLiteral("/docs"));
        QCOMPARE(first.data(Model::LocalPathRole).toString(), docs->shortGuiLocalPath());
        QCOMPARE(first.data(Model::ConnectedRole).toBool(), true);
        QCOMPARE(first.data(Model::PausedRole).toBool(), false);
        QCOMPARE(first.data(Model::IsSyncingRole).toBool(), false);
        QCOMPARE(first.data(Model::ConflictMessagesRole).toStringList(), QStringList());
        QCOMPARE(first.data(Model::InfoMessagesRole).toStringList(), QStringList());
        QCOMPARE(first.data(Model::SyncDescriptionRole).toString(),
                 QStringLiteral("Synchronizing files in local folder"));
        QCOMPARE(first.data(Qt::ToolTipRole).toString(),
                 Theme::instance()->statusHeaderText(docs->syncResult().status())
                     + QLatin1Char('\n') + docs->path());
        QCOMPARE(int(tree.model->flags(first)), int(Qt::ItemIsEnabled));
        QVERIFY(first.data(Qt::CheckStateRole).isNull());
        QCOMPARE(tree.row(1).data(Model::AliasRole).toString(), QStringLiteral("a"));
        QCOMPARE(tree.model->rowKind(tree.row(2)), Model::AddFolderRow);
        // Not listed yet (or listing): it offers to open.
        QVERIFY(tree.model->hasChildren(first));

        // A paused folder shows the paused icon; a state refresh changes the row alone.
        docs->setSyncPaused(true);
        QSignalSpy changed(tree.model, &QAbstractItemModel::dataChanged);
        tree.model->slotUpdateFolderState(docs);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), first);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>());
        QCOMPARE(first.data(Model::PausedRole).toBool(), true);
        QCOMPARE(picture(qvariant_cast<QIcon>(first.data(Model::StatusIconRole))),
                 picture(Theme::instance()->folderDisabledIcon()));

        // Signed out: the offline icon and the signed-out tip.
        s.accountState()->signOut();
        QCOMPARE(picture(qvariant_cast<QIcon>(first.data(Model::StatusIconRole))),
                 picture(Theme::instance()->folderOfflineIcon(false)));
        QVERIFY(first.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Signed out\n")));
    }

    // The first level of every folder is listed at once: names with sizes, marks of external
    // and encrypted folders, check boxes, flags, tool tips; excluded folders are left out;
    // a listed folder without subfolders has no children.
    void testFirstLevel()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/R/Alpha/inner"), QStringLiteral("/R/Beta"),
                  QStringLiteral("/R/Mounted"), QStringLiteral("/R/.hidden"),
                  QStringLiteral("/R/Secret"), QStringLiteral("/R/photo10"),
                  QStringLiteral("/R/photo2")});
        s.remote().insertFile(QStringLiteral("/R/Beta/file.bin"), 2048);
        s.remote().find(QStringLiteral("/R/Mounted"))->permissions = QStringLiteral("RGDNVCKM");
        s.remote().find(QStringLiteral("/R/Secret"))->encrypted = true;
        Folder *folder
            = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"), QStringLiteral("/R"));
        QVERIFY(folder);
        folder->setIgnoreHiddenFiles(true);

        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        // Numbers in the order a person counts; hidden folders excluded by the folder's rules.
        QCOMPARE(tree.names(root),
                 (QStringList{QStringLiteral("Alpha (0 B)"), QStringLiteral("Beta (2 KB)"),
                              QStringLiteral("Mounted (0 B)"), QStringLiteral("photo2 (0 B)"),
                              QStringLiteral("photo10 (0 B)"), QStringLiteral("Secret (0 B)")}));
        const QModelIndex beta = tree.child(root, QStringLiteral("Beta"));
        QCOMPARE(tree.model->rowKind(beta), Model::SubfolderRow);
        QCOMPARE(beta.data(Qt::ToolTipRole).toString(), QStringLiteral("<qt>Beta (2 KB)</qt>"));
        QCOMPARE(beta.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(int(tree.model->flags(beta)), 49);
        QCOMPARE(beta.data(Model::LocalPathRole).toString(),
                 folder->path() + QStringLiteral("Beta/"));
        QVERIFY(!beta.data(Model::FileIdRole).toByteArray().isEmpty());
        QCOMPARE(tree.model->parent(beta), root);

        const auto *mounted = tree.model->nodeForIndex(tree.child(root, QStringLiteral("Mounted")));
        QVERIFY(mounted->_external);
        QVERIFY(!mounted->_encrypted);
        const QModelIndex secret = tree.child(root, QStringLiteral("Secret"));
        QVERIFY(tree.model->nodeForIndex(secret)->_encrypted);
        QCOMPARE(picture(qvariant_cast<QIcon>(secret.data(Qt::DecorationRole))),
                 picture(QIcon(QStringLiteral(":/client/theme/lock-https.svg"))));
        // The server offers no encryption: an encrypted folder cannot be chosen.
        QCOMPARE(int(tree.model->flags(secret)), 17);

        // Opening a subfolder lists it; one without subfolders has no children then.
        const QModelIndex betaAgain = tree.child(root, QStringLiteral("Beta"));
        QVERIFY(tree.model->hasChildren(betaAgain));
        if (tree.model->canFetchMore(betaAgain))
            tree.model->fetchMore(betaAgain);
        QVERIFY(tree.waitListed(betaAgain));
        QVERIFY(!tree.model->hasChildren(betaAgain));
        const QModelIndex alpha = tree.child(root, QStringLiteral("Alpha"));
        if (tree.model->canFetchMore(alpha))
            tree.model->fetchMore(alpha);
        QVERIFY(tree.waitListed(alpha));
        QCOMPARE(tree.names(alpha), QStringList{QStringLiteral("inner (0 B)")});
        QVERIFY(tree.model->hasEncryptedAncestor(tree.model->index(0, 0, alpha)) == false);

        QCOMPARE(tree.model->findIndexOfPath(folder, QString()), root);
        QCOMPARE(tree.model->findIndexOfPath(folder, QStringLiteral("Alpha/inner")),
                 tree.model->index(0, 0, alpha));
        QCOMPARE(tree.model->findIndexOfPath(folder, QStringLiteral("Alpha/")), alpha);
        QVERIFY(!tree.model->findIndexOfPath(folder, QStringLiteral("Gamma")).isValid());
        QVERIFY(!tree.model->findIndexOfPath(nullptr, QString()).isValid());
    }

    // The tri-state check boxes: a child's change goes up, a folder's goes down, and every
    // change (also to the same state) marks the tree dirty.
    void testCheckBoxes()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A/x"), QStringLiteral("/A/y"), QStringLiteral("/B")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        const QModelIndex a = tree.child(root, QStringLiteral("A"));
        if (tree.model->canFetchMore(a))
            tree.model->fetchMore(a);
        QVERIFY(tree.waitListed(a));
        const QModelIndex b = tree.child(root, QStringLiteral("B"));
        const QModelIndex x = tree.model->index(0, 0, a);
        const QModelIndex y = tree.model->index(1, 0, a);
        const auto state = [](const QModelIndex &index) {
            return Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
        };
        const auto rootState = [&] { return tree.model->nodeForIndex(root)->_checkState; };
        QCOMPARE(rootState(), Qt::PartiallyChecked);
        QVERIFY(!tree.model->isDirty());

        QSignalSpy dirty(tree.model, &Model::dirtyChanged);
        QVERIFY(tree.model->setData(b, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(tree.model->isDirty());
        QVERIFY(dirty.count() >= 1);
        QCOMPARE(rootState(), Qt::PartiallyChecked);
        // The last unchecked child of a partially checked folder: the folder is checked.
        QVERIFY(tree.model->setData(b, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(rootState(), Qt::Checked);
        // A child of a checked folder unchecked: the folder is partial.
        QVERIFY(tree.model->setData(x, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(state(a), Qt::PartiallyChecked);
        QCOMPARE(rootState(), Qt::PartiallyChecked);
        // Unchecking a folder unchecks its listed children; checking it checks them all.
        QVERIFY(tree.model->setData(a, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(state(x), Qt::Unchecked);
        QCOMPARE(state(y), Qt::Unchecked);
        QVERIFY(tree.model->setData(a, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(state(x), Qt::Checked);
        QCOMPARE(state(y), Qt::Checked);
        QCOMPARE(rootState(), Qt::Checked);

        // The same state again: still a change of the check box.
        QSignalSpy changed(tree.model, &QAbstractItemModel::dataChanged);
        dirty.clear();
        QVERIFY(tree.model->setData(b, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(dirty.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), b);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});

        // A rebuild forgets the boxes and is clean again.
        tree.model->resetFolders();
        QVERIFY(!tree.model->isDirty());
    }

    // A fast listing never shows the fetching row; a slow one shows it from the first check
    // after a second until its answer.
    void testFetchingRow_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("labelShown");
        QTest::newRow("half a second") << 500 << false;
        QTest::newRow("three seconds") << 3000 << true;
    }

    void testFetchingRow()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, labelShown);
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A"), QStringLiteral("/B")});
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        s.handler().injectDelay("PROPFIND", s.davPath(QStringLiteral("/")), delayMs);

        QElapsedTimer sinceStart;
        sinceStart.start();
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QSignalSpy inserted(tree.model, &QAbstractItemModel::rowsInserted);
        if (labelShown) {
            // Shown within the listing's time, however slow this build's event loop is.
            QTRY_COMPARE_WITH_TIMEOUT(tree.model->rowCount(root), 1, 2500);
            const QModelIndex label = tree.model->index(0, 0, root);
            QCOMPARE(tree.model->rowKind(label), Model::LabelRow);
            QCOMPARE(label.data().toString(), QStringLiteral("Fetching folder list from server …"));
            QCOMPARE(int(tree.model->flags(label)), 160);
            QVERIFY(!tree.model->nodeForIndex(label));
            QVERIFY(tree.waitListed(root));
        } else {
            QVERIFY(tree.waitListed(root));
            // A machine that stalls longer than the check's wait answers late, and then the
            // label rightly shows: only an answer seen before the check says it never may.
            const bool answeredBeforeCheck = sinceStart.elapsed() < Model::fetchLabelCheckMs;
            QTest::qWait(Model::fetchLabelCheckMs + 200);
            if (answeredBeforeCheck)
                QCOMPARE(inserted.count(), 1);
        }
        QCOMPARE(tree.names(root),
                 (QStringList{QStringLiteral("A (0 B)"), QStringLiteral("B (0 B)")}));
        // The children, after the label.
        if (labelShown)
            QCOMPARE(inserted.count(), 2);
    }

    // A folder that is gone on the server is a listed folder without rows; any other failure
    // leaves one error row, which stays when the row is opened again and goes with a reload.
    void testListingFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("errorRow");
        QTest::newRow("not found") << 404 << false;
        QTest::newRow("server error") << 500 << true;
    }

    void testListingFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, errorRow);
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A")});
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        const int fault
            = s.handler().injectError("PROPFIND", s.davPath(QStringLiteral("/")), status);

        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        if (!errorRow) {
            QVERIFY(tree.waitListed(root));
            QCOMPARE(tree.model->rowCount(root), 0);
            QVERIFY(!tree.model->hasChildren(root));
            return;
        }
        // A slow answer shows the fetching label first; the error row takes its place.
        const auto rowText = [&] {
            return tree.model->rowCount(root) == 1 ? tree.model->index(0, 0, root).data().toString()
                                                   : QString();
        };
        QTRY_VERIFY(rowText().startsWith(QStringLiteral("Error")));
        const QModelIndex label = tree.model->index(0, 0, root);
        QCOMPARE(tree.model->rowKind(label), Model::LabelRow);
        const QString text = label.data().toString();
        QVERIFY2(text.startsWith(
                     QStringLiteral("Error while loading the list of folders from the server.\n")),
                 qPrintable(text));
        QVERIFY(text.size() > 60);
        QVERIFY(!tree.model->canFetchMore(root));

        s.handler().removeInjection(fault);
        tree.model->reloadSubfolders(root);
        QVERIFY(tree.waitListed(root));
        QCOMPARE(tree.names(root), QStringList{QStringLiteral("A (0 B)")});
    }

    // Below the partially checked folder the block list decides each child's box.
    void testCheckStateFromBlockList_data()
    {
        QTest::addColumn<QStringList>("blockList");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("a blocked")
            << QStringList{QStringLiteral("a/")} << int(Qt::Unchecked) << int(Qt::Checked);
        QTest::newRow("below a blocked")
            << QStringList{QStringLiteral("a/b/")} << int(Qt::PartiallyChecked) << int(Qt::Checked);
        QTest::newRow("everything")
            << QStringList{QStringLiteral("/")} << int(Qt::Unchecked) << int(Qt::Unchecked);
        QTest::newRow("nothing") << QStringList() << int(Qt::Checked) << int(Qt::Checked);
    }

    void testCheckStateFromBlockList()
    {
        QFETCH(QStringList, blockList);
        QFETCH(int, a);
        QFETCH(int, b);
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/a/b"), QStringLiteral("/b")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        QCOMPARE(tree.child(root, QStringLiteral("a")).data(Qt::CheckStateRole).toInt(), a);
        QCOMPARE(tree.child(root, QStringLiteral("b")).data(Qt::CheckStateRole).toInt(), b);
    }

    // New big folders waiting for the user: the listed one is marked red, one further down
    // opens its parent row and stays on the list, one the server no longer has leaves the
    // list.
    void testUndecidedFolders()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/big"), QStringLiteral("/x/y"), QStringLiteral("/plain")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        folder->journalDb()->setSelectiveSyncList(
            SyncJournalDb::SelectiveSyncUndecidedList,
            {QStringLiteral("big/"), QStringLiteral("gone/"), QStringLiteral("x/y/")});

        QWidget page;
        page.show();
        auto *model = new Model(&page);
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy expand(model, &Model::suggestExpand);
        QSignalSpy dirty(model, &Model::dirtyChanged);
        model->setAccountState(s.accountState());
        const QModelIndex root = model->index(0);
        QTRY_VERIFY(model->nodeForIndex(root)->_listed);

        const QModelIndex big = model->findIndexOfPath(folder, QStringLiteral("big"));
        QVERIFY(model->nodeForIndex(big)->_undecided);
        QCOMPARE(big.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        const QModelIndex plain = model->findIndexOfPath(folder, QStringLiteral("plain"));
        QVERIFY(plain.data(Qt::ForegroundRole).isNull());
        const QModelIndex x = model->findIndexOfPath(folder, QStringLiteral("x"));
        QVERIFY(!model->nodeForIndex(x)->_undecided);
        QCOMPARE(expand.count(), 1);
        QCOMPARE(expand.at(0).at(0).toModelIndex(), x);
        QVERIFY(dirty.count() >= 2);
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 (QStringList{QStringLiteral("big/"), QStringLiteral("x/y/")}));

        // Opening the new big folder to look inside leaves it waiting for the user.
        model->reloadSubfolders(big);
        QTRY_VERIFY(model->nodeForIndex(big)->_listed);
        const QModelIndex xAgain = model->findIndexOfPath(folder, QStringLiteral("x"));
        model->reloadSubfolders(xAgain);
        QTRY_VERIFY(model->nodeForIndex(xAgain)->_listed);
        QVERIFY(
            model->nodeForIndex(model->findIndexOfPath(folder, QStringLiteral("x/y")))->_undecided);
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 (QStringList{QStringLiteral("big/"), QStringLiteral("x/y/")}));
    }

    // An encrypted folder that the journal knows by its encrypted name shows its readable
    // name and is listed by its name on the server; below an encrypted folder, a non-empty
    // folder that cannot be shown in clear gets the broken lock.
    void testEncryptedSubfolder()
    {
        SettingsFixture s;
        const QString mangled = QStringLiteral("9a3c7e51d24b4f0aa6b8");
        s.mkdirs({QStringLiteral("/") + mangled + QStringLiteral("/inner"),
                  QStringLiteral("/") + mangled + QStringLiteral("/empty")});
        s.remote().insertFile(QStringLiteral("/") + mangled + QStringLiteral("/inner/f"), 10);
        s.remote().find(QStringLiteral("/") + mangled)->encrypted = true;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        SyncJournalFileRecord record;
        record._path = "Secret";
        record._e2eMangledName = mangled.toUtf8();
        record._type = ItemTypeDirectory;
        record._e2eEncryptionStatus
            = EncryptionStatusEnums::JournalDbEncryptionStatus::EncryptedMigratedV2_0;
        record._etag = "e";
        record._fileId = "1";
        record._modtime = 1;
        QVERIFY(folder->journalDb()->setFileRecord(record));

        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        const QModelIndex secret = tree.child(root, QStringLiteral("Secret"));
        QVERIFY(secret.isValid());
        const auto *node = tree.model->nodeForIndex(secret);
        QCOMPARE(node->_relativePath, QStringLiteral("Secret/"));
        QCOMPARE(node->_mangledPath, mangled + QLatin1Char('/'));
        QCOMPARE(secret.data(Model::LocalPathRole).toString(),
                 folder->path() + QStringLiteral("Secret/"));

        s.handler().clearRequestLog();
        if (tree.model->canFetchMore(secret))
            tree.model->fetchMore(secret);
        QVERIFY(tree.waitListed(secret));
        QCOMPARE(listings(s, mangled + QLatin1Char('/')), 1);
        const QModelIndex inner = tree.child(secret, QStringLiteral("inner"));
        const QModelIndex empty = tree.child(secret, QStringLiteral("empty"));
        QVERIFY(tree.model->hasEncryptedAncestor(inner));
        QCOMPARE(picture(qvariant_cast<QIcon>(inner.data(Qt::DecorationRole))),
                 picture(QIcon(QStringLiteral(":/client/theme/lock-broken.svg"))));
        QVERIFY(picture(qvariant_cast<QIcon>(empty.data(Qt::DecorationRole)))
                != picture(QIcon(QStringLiteral(":/client/theme/lock-broken.svg"))));
    }

    // A run that left a conflict: the row says so and shows the problem icon.
    void testConflictMessage()
    {
        SettingsFixture s;
        s.remote().insertFile(QStringLiteral("c.txt"), "base");
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QVERIFY(s.runFolder(folder));
        Tree tree(s.accountState());
        const QModelIndex row = tree.row(0);
        QCOMPARE(row.data(Model::ConflictMessagesRole).toStringList(), QStringList());
        // Both sides changed the file since that run.
        s.folders().writeLocal(folder, QStringLiteral("c.txt"), "this computer's own");
        QVERIFY(s.remote().setContent(QStringLiteral("c.txt"), "the server's"));
        QVERIFY(s.runFolder(folder));
        const SyncResult result = folder->syncResult();
        QVERIFY(result.numNewConflictItems() + result.numOldConflictItems() >= 1);
        QCOMPARE(row.data(Model::ConflictMessagesRole).toStringList(),
                 QStringList{QStringLiteral("There are unresolved conflicts. Click for details.")});
        // The watcher may start a run over the conflict's files meanwhile: its icon shows until
        // the run is over.
        QTRY_COMPARE(picture(qvariant_cast<QIcon>(row.data(Model::StatusIconRole))),
                     picture(Theme::instance()->syncStateIcon(SyncResult::Problem, false)));
    }

    // A run that left no conflict, only a name the sync refuses, which the run's result counts
    // with the conflicts: the row says what is left.
    void testRefusedNameMessage()
    {
        SettingsFixture s;
        s.remote().insertFile(QStringLiteral("c.txt"), "base");
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        s.folders().writeLocal(folder, QStringLiteral("bad:name.txt"), "refused");
        QVERIFY(s.runFolder(folder));
        QVERIFY(folder->syncResult().hasUnresolvedConflicts());
        QVERIFY(folder->journalDb()->conflictRecordPaths().isEmpty());
        Tree tree(s.accountState());
        QCOMPARE(
            tree.row(0).data(Model::ConflictMessagesRole).toStringList(),
            QStringList{QStringLiteral(
                "Some files or folders have names that cannot be synced. Click for details.")});
    }

    // The account has a public key but not the private one (its keys were made on another
    // device): an encrypted server folder is told as one that cannot be read, while it is
    // checked and its parent is not encrypted itself.
    void testCannotDecrypt()
    {
        SettingsFixture s;
        s.offerEncryption();
        const AccountPtr account = s.account();
        // Entries of separate test programs never meet in the credential store.
        account->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        account->setE2eEncryptionKeysGenerationAllowed(true);
        {
            QSignalSpy made(account->e2e(), &ClientSideEncryption::initializationFinished);
            account->e2e()->initialize(account);
            QVERIFY(made.wait(int(TestUtils::timeBudgetMs(30000))));
        }
        QVERIFY(!account->e2e()->mnemonic().isEmpty());
        {
            QSignalSpy forgotten(account->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
            account->e2e()->forgetSensitiveData(account);
            QVERIFY(forgotten.count() > 0 || forgotten.wait(int(TestUtils::timeBudgetMs(20000))));
        }
        account->setE2eEncryptionKeysGenerationAllowed(false);
        {
            QSignalSpy loaded(account->e2e(), &ClientSideEncryption::initializationFinished);
            account->e2e()->initialize(account);
            QVERIFY(loaded.wait(int(TestUtils::timeBudgetMs(30000))));
        }
        QVERIFY(!account->e2e()->publicKey().isNull());
        QVERIFY(account->e2e()->privateKey().isNull());

        s.mkdirs({QStringLiteral("/Secret/Inner"), QStringLiteral("/Plain")});
        s.remote().find(QStringLiteral("/Secret"))->encrypted = true;
        s.remote().find(QStringLiteral("/Secret/Inner"))->encrypted = true;
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        const QModelIndex secret = tree.child(root, QStringLiteral("Secret"));
        const QModelIndex plain = tree.child(root, QStringLiteral("Plain"));
        QVERIFY(secret.isValid() && plain.isValid());
        const QImage broken = picture(QIcon(QStringLiteral(":/client/theme/lock-broken.svg")));
        QCOMPARE(secret.data().toString(), QStringLiteral("Secret (0 B) - Could not decrypt!"));
        QCOMPARE(qvariant_cast<QColor>(secret.data(Qt::ForegroundRole)), QColor(Qt::red));
        QCOMPARE(picture(qvariant_cast<QIcon>(secret.data(Qt::DecorationRole))), broken);
        QCOMPARE(plain.data().toString(), QStringLiteral("Plain (0 B)"));
        QVERIFY(plain.data(Qt::ForegroundRole).isNull());

        // Below an encrypted folder the name stands alone; the lock still shows.
        if (tree.model->canFetchMore(secret))
            tree.model->fetchMore(secret);
        QVERIFY(tree.waitListed(secret));
        const QModelIndex inner = tree.child(secret, QStringLiteral("Inner"));
        QVERIFY(inner.isValid());
        QCOMPARE(inner.data().toString(), QStringLiteral("Inner (0 B)"));
        QCOMPARE(picture(qvariant_cast<QIcon>(inner.data(Qt::DecorationRole))), broken);

        // Left out of the sync, it is only an encrypted folder.
        QVERIFY(tree.model->setData(secret, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(secret.data().toString(), QStringLiteral("Secret (0 B)"));
        QVERIFY(secret.data(Qt::ForegroundRole).isNull());
        QCOMPARE(picture(qvariant_cast<QIcon>(secret.data(Qt::DecorationRole))),
                 picture(QIcon(QStringLiteral(":/client/theme/lock-https.svg"))));
    }

    // A new big folder reported by anything but a folder changes nothing and says which
    // sender it wanted.
    void testNewBigFolderFromElsewhere()
    {
        SettingsFixture s;
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        Tree tree(s.accountState());
        QSignalSpy expand(tree.model, &Model::suggestExpand);
        // Caught here: the program's logger may hold the message handler by now.
        static QStringList critical;
        critical.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                if (type == QtCriticalMsg)
                    critical.append(message);
            });
        const bool invoked = QMetaObject::invokeMethod(tree.model, "slotNewBigFolder");
        qInstallMessageHandler(previous);
        QVERIFY(invoked);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().startsWith(QStringLiteral("ASSERT: \"folder\" in file ")),
                 qPrintable(critical.first()));
        QCOMPARE(expand.count(), 0);
    }

    // The texts of a folder row while its folder reports progress: the phases, the item text
    // with its names and rates or its bytes, and the overall text with files, bytes and the
    // time left.
    void testProgressTexts_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("itemText");
        QTest::addColumn<QString>("overallText");
        QTest::addColumn<int>("percent");
        const QString big = Utility::octetsToString(5LL * 1024 * 1024 * 1024);
        QTest::newRow("remote discovery")
            << "remote" << QString() << "Checking for changes in remote \"Photos/2023\"" << 0;
        QTest::newRow("local discovery")
            << "local" << QString() << "Checking for changes in local \"Notes\"" << 0;
        QTest::newRow("reconciling")
            << "reconcile" << QString() << "Syncing local and remote changes" << 0;
        QTest::newRow("no rates yet, the largest item")
            << "bytes"
            << QStringLiteral("Downloading big.iso (%1 of %2)")
                   .arg(Utility::octetsToString(3LL * 1024 * 1024 * 1024), big)
            << QStringLiteral("%1 of %2, file 2 of 2")
                   .arg(Utility::octetsToString(3LL * 1024 * 1024 * 1024 + 10),
                        Utility::octetsToString(5LL * 1024 * 1024 * 1024 + 100))
            << 60;
        QTest::newRow("a deletion done") << "deleted" << QStringLiteral("Deleting old/notes.txt")
                                         << QStringLiteral("File 1 of 1") << 100;
        QTest::newRow("nothing to say") << "none" << QString() << QString() << 0;
        QTest::newRow("files only")
            << "files" << QStringLiteral("Uploading dir") << QStringLiteral("File 3 of 10") << 20;
    }

    void testProgressTexts()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, itemText);
        QFETCH(QString, overallText);
        QFETCH(int, percent);
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);

        ProgressInfo progress;
        progress.currentStatus = ProgressInfo::Propagation;
        if (scenario == QLatin1String("remote")) {
            progress.currentStatus = ProgressInfo::Discovery;
            progress.currentDiscoveredRemoteFolder = QStringLiteral("Photos/2023");
        } else if (scenario == QLatin1String("local")) {
            progress.currentStatus = ProgressInfo::Discovery;
            progress.currentDiscoveredLocalFolder = QStringLiteral("Notes");
        } else if (scenario == QLatin1String("reconcile")) {
            progress.currentStatus = ProgressInfo::Reconcile;
        } else if (scenario == QLatin1String("bytes")) {
            const qint64 gib = 1024LL * 1024 * 1024;
            addInFlight(progress, item(QStringLiteral("small.txt"), 100, SyncFileItem::Down), 10,
                        0);
            addInFlight(progress, item(QStringLiteral("big.iso"), 5 * gib, SyncFileItem::Down),
                        3 * gib, 0);
            progress.sizeProgress._total = 5 * gib + 100;
            progress.sizeProgress._completed = 3 * gib + 10;
            progress.filesProgress._total = 2;
        } else if (scenario == QLatin1String("deleted")) {
            progress.lastCompletedItem = item(QStringLiteral("old/notes.txt"), 0,
                                              SyncFileItem::Down, TARVO_INSTRUCTION_REMOVE);
            progress.filesProgress._total = 1;
            progress.filesProgress._completed = 1;
        } else if (scenario == QLatin1String("files")) {
            addInFlight(progress,
                        item(QStringLiteral("dir"), 0, SyncFileItem::Up, TARVO_INSTRUCTION_NEW), 0,
                        0);
            progress.currentItems[QStringLiteral("dir")]._item._type = ItemTypeDirectory;
            progress.filesProgress._total = 10;
            progress.filesProgress._completed = 2;
        }

        QSignalSpy changed(tree.model, &QAbstractItemModel::dataChanged);
        emit folder->progressInfo(progress);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
                 (QList<int>{Model::ItemTextRole, Model::WarningCountRole, Qt::ToolTipRole}));
        QCOMPARE(root.data(Model::ItemTextRole).toString(), itemText);
        QCOMPARE(root.data(Model::OverallTextRole).toString(), overallText);
        QCOMPARE(root.data(Model::OverallPercentRole).toInt(), percent);
        if (!overallText.isEmpty())
            QCOMPARE(root.data(Qt::ToolTipRole).toString(), overallText);
    }

    // Two uploads and a download in flight: at most two names, then the download and the
    // upload rate.
    void testTransferRates()
    {
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        Tree tree(s.accountState());
        ProgressInfo progress;
        progress.currentStatus = ProgressInfo::Propagation;
        addInFlight(progress, item(QStringLiteral("a/one.bin"), 1000000, SyncFileItem::Up), 1000,
                    102400);
        addInFlight(progress, item(QStringLiteral("two.bin"), 2000000, SyncFileItem::Up), 1000,
                    102400);
        addInFlight(progress, item(QStringLiteral("three.bin"), 3000, SyncFileItem::Down), 1000,
                    51200);
        emit folder->progressInfo(progress);
        const QString text = tree.row(0).data(Model::ItemTextRole).toString();
        QVERIFY2(text.startsWith(QStringLiteral("Uploading \"")), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('"')), 4);
        QVERIFY2(text.endsWith(
                     QStringLiteral(" …, Download %1/s, Upload %2/s")
                         .arg(Utility::octetsToString(51200), Utility::octetsToString(204800))),
                 qPrintable(text));
    }

    // The time left: not before the estimate is trusted; once shown, a zero estimate reads
    // "a few seconds" until a new run starts. A hidden page takes no reports.
    void testTimeLeft()
    {
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        const auto report = [&](qint64 remainingBytes, double rate) {
            ProgressInfo progress;
            progress.currentStatus = ProgressInfo::Propagation;
            progress.sizeProgress._total = 20000000;
            progress.sizeProgress._completed = 20000000 - remainingBytes;
            progress.sizeProgress._progressPerSec = rate;
            progress.filesProgress._total = 4;
            progress.filesProgress._completed = 1;
            emit folder->progressInfo(progress);
            return root.data(Model::OverallTextRole).toString();
        };
        const QString amounts = QStringLiteral("%1 of %2, file 1 of 4");
        const auto done = [](qint64 remaining) {
            return QStringLiteral("%1 of %2, file 1 of 4")
                .arg(Utility::octetsToString(20000000 - remaining),
                     Utility::octetsToString(20000000));
        };
        Q_UNUSED(amounts)
        // A trusted estimate of nothing left, before any time was shown: the plain text.
        QCOMPARE(report(100, 1000000), done(100));
        // Ten seconds left.
        QCOMPARE(report(10000000, 1000000),
                 Utility::durationToDescriptiveString1(10000) + QStringLiteral(" left, ")
                     + done(10000000));
        QCOMPARE(report(100, 1000000), QStringLiteral("A few seconds left, ") + done(100));

        // A new run starts over.
        ProgressInfo starting;
        emit folder->progressInfo(starting);
        QCOMPARE(report(100, 1000000), done(100));

        // Hidden, the page ignores the reports (and their warnings).
        tree.page.hide();
        ProgressInfo failing;
        failing.currentStatus = ProgressInfo::Propagation;
        failing.lastCompletedItem = item(QStringLiteral("bad"), 1, SyncFileItem::Up);
        failing.lastCompletedItem._status = SyncFileItem::NormalError;
        emit folder->progressInfo(failing);
        QCOMPARE(root.data(Model::WarningCountRole).toInt(), 0);
        tree.page.show();
        emit folder->progressInfo(failing);
        QCOMPARE(root.data(Model::WarningCountRole).toInt(), 1);
    }

    // The waiting texts: the position in the queue counts the folders that run ahead.
    void testWaitingTexts()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/one"), QStringLiteral("/two"), QStringLiteral("/three")});
        Folder *one
            = s.addFolder(QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("/one"));
        Folder *two
            = s.addFolder(QStringLiteral("2"), QStringLiteral("Two"), QStringLiteral("/two"));
        Folder *three
            = s.addFolder(QStringLiteral("3"), QStringLiteral("Three"), QStringLiteral("/three"));
        Tree tree(s.accountState());
        const QModelIndex threeRow = tree.model->findIndexOfPath(three, QString());
        const QModelIndex oneRow = tree.model->findIndexOfPath(one, QString());
        QVERIFY(tree.waitListed(oneRow) && tree.waitListed(threeRow));

        QVERIFY(s.startBusyRun(one));
        s.folderMan().scheduleFolder(two);
        s.folderMan().scheduleFolder(three);
        QCOMPARE(three->syncResult().status(), SyncResult::NotYetStarted);
        // Third in the queue (behind "2") and "1" busy.
        QTRY_COMPARE(threeRow.data(Model::OverallTextRole).toString(),
                     QStringLiteral("Waiting for 2 other folder(s) …"));
        Q_UNUSED(oneRow)

        one->slotTerminateSync();
        QTRY_VERIFY(!one->isBusy());
        s.releaseBusyRun();
        emit s.folderMan().scheduleQueueChanged();
        const QModelIndex twoRow = tree.model->findIndexOfPath(two, QString());
        QTRY_COMPARE(twoRow.data(Model::OverallTextRole).toString(),
                     QStringLiteral("About to start syncing"));
    }

    // Applying the boxes writes the lists the engine reads: an unchecked folder joins the
    // block list and is scheduled for a fresh look; what leaves the block list joins the
    // allow list; the undecided list is emptied; a folder never opened keeps its entries.
    void testApplySelectiveSync()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A/x"), QStringLiteral("/B"), QStringLiteral("/C")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                  {QStringLiteral("A/x/"), QStringLiteral("C/")});
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList,
                                                  {QStringLiteral("B/")});
        Tree tree(s.accountState());
        const QModelIndex root = tree.row(0);
        QVERIFY(tree.waitListed(root));
        QCOMPARE(tree.child(root, QStringLiteral("A")).data(Qt::CheckStateRole).toInt(),
                 int(Qt::PartiallyChecked));

        // Nothing changed: the undecided list is emptied all the same, nothing is scheduled.
        QSignalSpy queue(&s.folderMan(), &FolderMan::scheduleQueueChanged);
        tree.model->slotApplySelectiveSync();
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 (QStringList{QStringLiteral("A/x/"), QStringLiteral("C/")}));
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList());
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncAllowList),
                 QStringList{QStringLiteral("B/")});
        QVERIFY(!s.folderMan().scheduleQueue().contains(folder));
        QVERIFY(!tree.model->isDirty());

        // B unchecked, C checked; A (never opened) keeps its entry below it.
        const QModelIndex rootAfter = tree.row(0);
        QVERIFY(tree.waitListed(rootAfter));
        QVERIFY(tree.model->setData(tree.child(rootAfter, QStringLiteral("B")), Qt::Unchecked,
                                    Qt::CheckStateRole));
        QVERIFY(tree.model->setData(tree.child(rootAfter, QStringLiteral("C")), Qt::Checked,
                                    Qt::CheckStateRole));
        SyncJournalFileRecord dirB;
        dirB._path = "B";
        dirB._type = ItemTypeDirectory;
        dirB._etag = "etag-b";
        dirB._fileId = "2";
        dirB._modtime = 1;
        QVERIFY(folder->journalDb()->setFileRecord(dirB));

        s.folderMan().setSyncEnabled(false);
        tree.model->slotApplySelectiveSync();
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 (QStringList{QStringLiteral("A/x/"), QStringLiteral("B/")}));
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncAllowList),
                 (QStringList{QStringLiteral("B/"), QStringLiteral("C/")}));
        // The changed paths are looked at afresh: the journal forgot B's ETag.
        SyncJournalFileRecord after;
        QVERIFY(folder->journalDb()->getFileRecord(QStringLiteral("B"), &after));
        QCOMPARE(after._etag, QByteArray("_invalid_"));
        QVERIFY(s.folderMan().scheduleQueue().contains(folder));
        QVERIFY(queue.count() >= 1);
    }

    // Accepting the pending big folders takes them off the block list onto the allow list;
    // refusing them only empties the undecided list.
    void testPendingBigFolders()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/big"), QStringLiteral("/other")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        SyncJournalDb *journal = folder->journalDb();
        const auto prepare = [&] {
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                          {QStringLiteral("big/"), QStringLiteral("other/")});
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList,
                                          {QStringLiteral("big/")});
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, {});
        };
        prepare();
        Tree tree(s.accountState());
        QVERIFY(tree.waitListed(tree.row(0)));
        tree.model->slotSyncNoPendingBigFolders();
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList());
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 (QStringList{QStringLiteral("big/"), QStringLiteral("other/")}));

        prepare();
        QVERIFY(tree.waitListed(tree.row(0)));
        tree.model->slotSyncAllPendingBigFolders();
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList{QStringLiteral("other/")});
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncAllowList),
                 QStringList{QStringLiteral("big/")});
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList());
        QVERIFY(s.folderMan().scheduleQueue().contains(folder));
    }

    // However often the tree is rebuilt, the end of a key set-up lists each folder once.
    void testKeySetUpReloadsOnce()
    {
        SettingsFixture s;
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        Tree tree(s.accountState());
        QVERIFY(tree.waitListed(tree.row(0)));
        for (int i = 0; i < 3; ++i) {
            tree.model->resetFolders();
            QVERIFY(tree.waitListed(tree.row(0)));
        }
        s.handler().clearRequestLog();
        emit s.account()->e2e()->initializationFinished(false);
        QVERIFY(tree.waitListed(tree.row(0)));
        QTest::qWait(200);
        QCOMPARE(listings(s, QStringLiteral("/")), 1);
    }
};

QTEST_MAIN(TestFolderStatusModel)
#include "testfolderstatusmodel.moc"
