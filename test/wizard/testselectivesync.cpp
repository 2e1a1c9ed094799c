// The selective-sync tree and its dialog against the test server in process: what the server
// lists, the check states a user clicks, and the block list and size estimate they give.
#include "folderfixture.h"
#include "folderlistings.h"
#include "folders/folderman.h"
#include "folderwizard/selectivesyncdialog.h"
#include "folderwizard/selectivesyncwidget.h"
#include "treewidgetdriver.h"
#include "utility.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace ZAV;
using namespace TreeWidgetDriver;

namespace {

// The search goes through all descendants by object name, so the same helper finds the tree in a
// bare SelectiveSyncWidget and in a SelectiveSyncDialog. It gives null if no such child exists.
QTreeWidget *treeOf(QWidget *widget)
{
    return widget->findChild<QTreeWidget *>(QStringLiteral("folderTree"));
}

QLabel *loadingLabelOf(QWidget *widget)
{
    return widget->findChild<QLabel *>(QStringLiteral("loadingLabel"));
}

// The switch names each enumerator and has no default, so a compiler that checks switches over
// enums can report a missing one. Checked leaves the switch and falls to the last return, which
// gives every path a value.
QString stateName(Qt::CheckState state)
{
    switch (state) {
    case Qt::Unchecked:
        return QStringLiteral("unchecked");
    case Qt::PartiallyChecked:
        return QStringLiteral("partial");
    case Qt::Checked:
        break;
    }
    return QStringLiteral("checked");
}

// "name:state" of the top item ("/") and each of its children, in the tree's order.
QStringList states(QTreeWidget *tree)
{
    // A tree without a top item gives an empty list, so a comparison fails with a readable
    // difference instead of going through a null pointer.
    QStringList result;
    QTreeWidgetItem *top = tree->topLevelItem(0);
    if (!top)
        return result;
    result.append(QStringLiteral("/:") + stateName(top->checkState(0)));
    // Only the first level is walked. The state of a deeper folder such as Documents/Photos has to
    // be read through itemAt().
    for (int i = 0; i < top->childCount(); ++i)
        result.append(top->child(i)->text(0) + QLatin1Char(':')
                      + stateName(top->child(i)->checkState(0)));
    return result;
}

// Lets a comparison ignore the order in which the block list is collected. The list comes in by
// value, so sorting leaves the caller's own list alone.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The listings of the folder (relative to the user's files, "" for the root) answer the status.
void failListing(FolderFixture &f, const QString &folder, int status)
{
    FakeServer::FaultInjection fault;
    fault.verb = "PROPFIND";
    // The folder's path is escaped and the pattern anchored at both ends, so a fault for
    // "Documents" does not match "Documents2" or "Documents/Photos". The optional slash accepts
    // the path with or without a trailing one.
    fault.path = QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(f.handler().davPath(folder)) + QStringLiteral("/?")));
    fault.response = FakeServer::FakeResponse(status, QByteArray());
    f.handler().inject(fault);
}

// Sizes in bytes of the files that init() creates. The top-level folders come to 1500 (Documents),
// 200, 10240, 900 and 2048, all different, so sorting by size has exactly one right order.
constexpr qint64 readmeSize = 300;
constexpr qint64 photosSize = 1000;
constexpr qint64 workSize = 500;
constexpr qint64 documents2Size = 200;
constexpr qint64 musicSize = 10240;
constexpr qint64 smallSize = 900;
constexpr qint64 mediumSize = 2048;
// The sum is 15188 bytes and has to cover every file that init() inserts. A file added there
// without a term here breaks the estimates that are compared with this total.
constexpr qint64 totalSize
    = readmeSize + photosSize + workSize + documents2Size + musicSize + smallSize + mediumSize;

} // namespace

// Each test works on a server of its own, built by init(). Most take a widget from listedWidget(),
// click in its tree and compare the block list and the estimate. Tests that need the state before
// the first listing, a failing one or another remote folder build their widget themselves. Widgets
// and dialogs are locals of the test, so they are gone before cleanup() drops the fixture.
class TestSelectiveSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;

    // Valid only between init() and cleanup(); the pointer is not checked.
    FolderFixture &f() { return *_f; }

    // A widget on the account's root, listed.
    std::unique_ptr<SelectiveSyncWidget> listedWidget(const QStringList &initial = {})
    {
        auto widget = std::make_unique<SelectiveSyncWidget>(f().account());
        widget->setRemoteFolder(QStringLiteral("/"), QStringLiteral("Tavrel"), initial);
        widget->show();
        // The listing arrives asynchronously, and the top item shows that it is there. QVERIFY
        // cannot be used here because it returns without a value, so a timeout of ten seconds
        // gives null and each caller verifies the pointer.
        if (!QTest::qWaitFor([&widget] { return treeOf(widget.get())->topLevelItemCount() == 1; },
                             10000))
            return nullptr;
        return widget;
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so clicks and
    // injected faults never carry over from one row to the next.
    void init()
    {
        _f = std::make_unique<FolderFixture>();
        auto &remote = f().remote();
        remote.insertFile(QStringLiteral("readme.txt"), readmeSize);
        remote.insertFile(QStringLiteral("Documents/Photos/a.jpg"), photosSize);
        remote.insertFile(QStringLiteral("Documents/Work/w.txt"), workSize);
        // The name begins with "Documents" on purpose of the checks on prefixes: a comparison that
        // forgot the slash would take this folder for a part of the other one.
        remote.insertFile(QStringLiteral("Documents2/x.txt"), documents2Size);
        remote.insertFile(QStringLiteral("Music/song.mp3"), musicSize);
        remote.insertFile(QStringLiteral("Small/s.txt"), smallSize);
        remote.insertFile(QStringLiteral("Medium/m.txt"), mediumSize);
    }

    void cleanup() { _f.reset(); }

    // The list the caller passes in decides the first check states; ["/"] blocks every
    // top-level folder once they are known.
    void testInitialBlockList_data()
    {
        QTest::addColumn<QStringList>("initial");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("blockList");
        QTest::addColumn<QStringList>("initialAfterListing");

        // In sorted order. The collected block list is sorted before it is compared, but
        // initialBlockList() is compared as it comes, so the widget has to give the folders in
        // this order too.
        const QStringList all{"Documents/", "Documents2/", "Medium/", "Music/", "Small/"};
        QTest::newRow("nothing blocked")
            << QStringList{}
            << QStringList{"/:checked",      "Documents:checked", "Documents2:checked",
                           "Medium:checked", "Music:checked",     "Small:checked"}
            << QStringList{} << QStringList{};
        // The entry "/" does not survive the listing: both lists then name the five top-level
        // folders. The top item is partial, not unchecked, although each of its children is
        // unchecked.
        QTest::newRow("everything blocked")
            << QStringList{"/"}
            << QStringList{"/:partial",        "Documents:unchecked", "Documents2:unchecked",
                           "Medium:unchecked", "Music:unchecked",     "Small:unchecked"}
            << all << all;
        QTest::newRow("one folder")
            << QStringList{"Music/"}
            << QStringList{"/:partial",      "Documents:checked", "Documents2:checked",
                           "Medium:checked", "Music:unchecked",   "Small:checked"}
            << QStringList{"Music/"} << QStringList{"Music/"};
        // Documents is partial before its own children are known, from the entry below it alone,
        // and that entry comes back unchanged in the block list.
        QTest::newRow("a folder deeper down")
            << QStringList{"Documents/Photos/"}
            << QStringList{"/:partial",      "Documents:partial", "Documents2:checked",
                           "Medium:checked", "Music:checked",     "Small:checked"}
            << QStringList{"Documents/Photos/"} << QStringList{"Documents/Photos/"};
        // Entries end with a slash, which keeps the two apart: "Documents2/" does not begin with
        // "Documents/", so only Documents is unchecked.
        QTest::newRow("a name that another one begins with")
            << QStringList{"Documents/"}
            << QStringList{"/:partial",      "Documents:unchecked", "Documents2:checked",
                           "Medium:checked", "Music:checked",       "Small:checked"}
            << QStringList{"Documents/"} << QStringList{"Documents/"};
        // An entry without a folder in the listing changes no check state and is missing from the
        // collected list, while initialBlockList() still holds it.
        QTest::newRow("a folder the server no longer has")
            << QStringList{"Gone/"}
            << QStringList{"/:checked",      "Documents:checked", "Documents2:checked",
                           "Medium:checked", "Music:checked",     "Small:checked"}
            << QStringList{} << QStringList{"Gone/"};
    }

    void testInitialBlockList()
    {
        QFETCH(QStringList, initial);
        QFETCH(QStringList, states);
        QFETCH(QStringList, blockList);
        QFETCH(QStringList, initialAfterListing);

        auto widget = listedWidget(initial);
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        // The fetched column "states" hides the helper function of the same name, so the function
        // needs the global scope in front.
        QCOMPARE(::states(tree), states);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Tavrel"));
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(!loadingLabelOf(widget.get())->isVisible());
        QCOMPARE(sorted(widget->collectBlockList()), blockList);
        QCOMPARE(widget->initialBlockList(), initialAfterListing);
        // Only the folder itself and its first level are asked for.
        const auto listings = folderListings(f().handler());
        // One request with depth 1 answers for the folder and its direct children; a second
        // request here would mean that subfolders are listed before anyone opens them.
        QCOMPARE(listings.size(), 1);
        QCOMPARE(listings.constFirst().header("Depth"), QByteArray("1"));
    }

    // Each listed folder shows its size; the top item the whole folder's.
    void testSizes()
    {
        auto widget = listedWidget();
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        // The empty path stands for the top item. Documents has no file directly in it, so its
        // size is the sum of what lies deeper: 1000 + 500 = 1500.
        const QList<QPair<QString, qint64>> sizes{
            {QString(), totalSize},
            {QStringLiteral("Documents"), photosSize + workSize},
            {QStringLiteral("Music"), musicSize},
            {QStringLiteral("Small"), smallSize}};
        for (const auto &[path, size] : sizes) {
            QTreeWidgetItem *item = itemAt(tree, path);
            QVERIFY2(item, qPrintable(path));
            QCOMPARE(item->text(1), Utility::octetsToString(size));
            // The size column holds the plain byte count under Qt::UserRole beside the text it
            // shows.
            QCOMPARE(item->data(1, Qt::UserRole).toLongLong(), size);
        }
        // The path kept in the first column has no slash at its end, unlike the entries of the
        // block list.
        QCOMPARE(itemAt(tree, QStringLiteral("Documents"))->data(0, Qt::UserRole).toString(),
                 QStringLiteral("Documents"));
        QCOMPARE(itemAt(tree, QStringLiteral("Documents"))->toolTip(0),
                 QStringLiteral("Documents"));
        QCOMPARE(widget->estimateSyncSize(), totalSize);
    }

    // Opening a folder lists it; its children take their states from the list passed in, and
    // the root's own files count once in the estimate however deep the choice goes.
    void testExpandingAFolder()
    {
        auto widget = listedWidget({QStringLiteral("Documents/Photos/")});
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        // Never listed, a partly chosen folder allows no estimate.
        QCOMPARE(widget->estimateSyncSize(), qint64(-1));

        QTreeWidgetItem *documents = itemAt(tree, QStringLiteral("Documents"));
        // Opening the folder sends the request for its children, which come later; that is why the
        // names are waited for in the next step.
        QVERIFY(expandByUser(tree, documents));
        QTRY_COMPARE(childNames(documents), (QStringList{"Photos", "Work"}));
        QCOMPARE(itemAt(tree, QStringLiteral("Documents/Photos"))->checkState(0), Qt::Unchecked);
        QCOMPARE(itemAt(tree, QStringLiteral("Documents/Work"))->checkState(0), Qt::Checked);
        QCOMPARE(itemAt(tree, QStringLiteral("Documents/Work"))->data(0, Qt::UserRole).toString(),
                 QStringLiteral("Documents/Work"));
        QCOMPARE(documents->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(widget->collectBlockList(), QStringList{"Documents/Photos/"});
        // With the children known, the unchecked part can be taken off: 15188 - 1000 = 14188.
        // Before the folder was opened the same choice gave -1.
        QCOMPARE(widget->estimateSyncSize(), totalSize - photosSize);
        const auto listings = folderListings(f().handler());
        QCOMPARE(listings.size(), 2);
        QVERIFY(listings.constLast().path.endsWith(QLatin1String("/Documents")));

        // Opening it again lists it again and keeps what is there.
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Documents/Photos")));
        QCOMPARE(documents->checkState(0), Qt::Checked);
        // The arrow keys act on the current item, so Documents has to be made current first. Left
        // closes it and Right opens it again.
        tree->setCurrentItem(documents);
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!documents->isExpanded());
        QTest::keyClick(tree, Qt::Key_Right);
        QTRY_COMPARE(folderListings(f().handler()).size(), 3);
        // The third request is counted when it reaches the server, before its answer is in the
        // tree. The pause lets the answer arrive, so that children added twice would show up in
        // the next check.
        QTest::qWait(50);
        QCOMPARE(childNames(documents), (QStringList{"Photos", "Work"}));
        // The list passed in still names Documents/Photos/, yet the folder stays checked: a second
        // listing must not undo what the user has clicked since.
        QCOMPARE(itemAt(tree, QStringLiteral("Documents/Photos"))->checkState(0), Qt::Checked);
    }

    // The rules of the check boxes, as a user clicks them.
    void testChecking()
    {
        auto widget = listedWidget();
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        QTreeWidgetItem *top = tree->topLevelItem(0);

        clickCheckBox(tree, itemAt(tree, QStringLiteral("Music")));
        QCOMPARE(itemAt(tree, QStringLiteral("Music"))->checkState(0), Qt::Unchecked);
        QCOMPARE(top->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(widget->collectBlockList(), QStringList{"Music/"});
        // 15188 - 10240 = 4948 bytes remain.
        QCOMPARE(widget->estimateSyncSize(), totalSize - musicSize);

        // Checking the last unchecked child checks the folder above it again.
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Music")));
        QCOMPARE(top->checkState(0), Qt::Checked);

        // The top item is never left unchecked: the folder's own files still come.
        clickCheckBox(tree, top);
        // A click on the checked top item unchecks all its children but leaves the item itself
        // partial.
        QCOMPARE(::states(tree),
                 (QStringList{"/:partial", "Documents:unchecked", "Documents2:unchecked",
                              "Medium:unchecked", "Music:unchecked", "Small:unchecked"}));
        QCOMPARE(sorted(widget->collectBlockList()),
                 (QStringList{"Documents/", "Documents2/", "Medium/", "Music/", "Small/"}));
        // With every subfolder blocked, only the 300 bytes of readme.txt directly in the root are
        // left.
        QCOMPARE(widget->estimateSyncSize(), readmeSize);

        // Checking the top item checks everything.
        clickCheckBox(tree, top);
        // The click met a partial top item. From partial the next state is checked, not unchecked,
        // and it passes down to all children.
        QCOMPARE(top->checkState(0), Qt::Checked);
        QCOMPARE(widget->collectBlockList(), QStringList{});
        QCOMPARE(widget->estimateSyncSize(), totalSize);

        // Unchecking a deeper folder makes each folder above it partial; checking the last
        // unchecked child checks its folder again, and so on up.
        QTreeWidgetItem *documents = itemAt(tree, QStringLiteral("Documents"));
        QVERIFY(expandByUser(tree, documents));
        QTRY_COMPARE(documents->childCount(), 2);
        QTreeWidgetItem *photos = itemAt(tree, QStringLiteral("Documents/Photos"));
        clickCheckBox(tree, photos);
        QCOMPARE(photos->checkState(0), Qt::Unchecked);
        QCOMPARE(documents->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(top->checkState(0), Qt::PartiallyChecked);
        // Work is still checked, so the entry names Photos and not the whole of Documents.
        QCOMPARE(widget->collectBlockList(), QStringList{"Documents/Photos/"});
        clickCheckBox(tree, photos);
        QCOMPARE(documents->checkState(0), Qt::Checked);
        QCOMPARE(top->checkState(0), Qt::Checked);

        // Unchecking a folder unchecks what lies in it; the block list names the folder alone.
        clickCheckBox(tree, documents);
        QCOMPARE(photos->checkState(0), Qt::Unchecked);
        QCOMPARE(itemAt(tree, QStringLiteral("Documents/Work"))->checkState(0), Qt::Unchecked);
        QCOMPARE(widget->collectBlockList(), QStringList{"Documents/"});

        // Listing the folder again starts over from the list passed in.
        widget->reloadTree();
        QTRY_VERIFY(tree->topLevelItem(0));
        QCOMPARE(tree->topLevelItem(0)->checkState(0), Qt::Checked);
        QCOMPARE(widget->collectBlockList(), QStringList{});
    }

    // A partly chosen folder that was never opened keeps exactly the entries below it.
    void testUnopenedFolderKeepsItsEntries()
    {
        auto widget
            = listedWidget({QStringLiteral("Documents/Photos/"), QStringLiteral("Documents2/")});
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        QCOMPARE(itemAt(tree, QStringLiteral("Documents2"))->checkState(0), Qt::Unchecked);
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Documents2")));
        // Checking Documents2 removes its own entry only. The entry below the unopened Documents
        // has no tree item, so it has to be carried over from the list passed in.
        QCOMPARE(widget->collectBlockList(), QStringList{"Documents/Photos/"});
        // The size of Documents is known to be 1500, but not how much of it falls to Photos, so
        // the answer is -1 instead of a wrong number.
        QCOMPARE(widget->estimateSyncSize(), qint64(-1));
    }

    // Sizes sort by bytes, not by their text.
    void testSortBySize()
    {
        auto widget = listedWidget();
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        QHeaderView *header = tree->header();
        // The click goes to the middle of the size column's header section, away from the edges
        // where a drag would resize it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                                 header->height() / 2));
        QCOMPARE(tree->sortColumn(), 1);
        // By bytes: 200, 900, 1500, 2048, 10240. Compared as strings of digits, 10240 would come
        // first and 900 last.
        const QStringList ascending{"Documents2", "Small", "Documents", "Medium", "Music"};
        QStringList shown = childNames(tree->topLevelItem(0));
        // Either direction is accepted for the first click; a descending list is turned round
        // before it is compared.
        if (header->sortIndicatorOrder() == Qt::DescendingOrder)
            std::reverse(shown.begin(), shown.end());
        QCOMPARE(shown, ascending);
    }

    // Hidden folders are left out when the first folder ignores hidden files; what the
    // exclude lists match, always.
    void testHiddenAndExcludedFolders_data()
    {
        QTest::addColumn<bool>("ignoreHidden");
        QTest::newRow("hidden files synchronised") << false;
        QTest::newRow("hidden files ignored") << true;
    }

    void testHiddenAndExcludedFolders()
    {
        QFETCH(bool, ignoreHidden);
        f().remote().mkdir(QStringLiteral(".hidden"));
        f().remote().mkdir(QStringLiteral("drafts~"));
        // The folder manager with its one folder and the hidden-files setting has to be in place
        // before the widget lists. Declared before the widget, it also outlives it.
        FolderMan folderMan;
        QVERIFY(folderMan.addFolder(f().accountState(),
                                    f().definition(QStringLiteral("d"), QStringLiteral("d"))));
        folderMan.setIgnoreHiddenFiles(ignoreHidden);

        auto widget = listedWidget();
        QVERIFY(widget);
        const QStringList names = childNames(treeOf(widget.get())->topLevelItem(0));
        QCOMPARE(names.contains(QStringLiteral(".hidden")), !ignoreHidden);
        QVERIFY(!names.contains(QStringLiteral("drafts~")));
        // An ordinary folder must be there, otherwise an empty listing would satisfy the check
        // that drafts~ is missing.
        QVERIFY(names.contains(QStringLiteral("Documents")));
    }

    // An encrypted folder can be chosen as a whole, but what lies in it is not shown.
    void testEncryptedFolder()
    {
        f().remote().insertFile(QStringLiteral("Secret/inner/f.bin"), 100);
        f().remote().find(QStringLiteral("Secret"))->encrypted = true;
        f().remote().find(QStringLiteral("Secret/inner"))->encrypted = true;
        // The same layout without encryption, as a counterpart: its inner folder has to appear,
        // which shows that the encryption is what hides the other one.
        f().remote().insertFile(QStringLiteral("Secret2/inner/f.bin"), 100);

        auto widget = listedWidget({QStringLiteral("Secret/inner/")});
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        QTreeWidgetItem *secret = itemAt(tree, QStringLiteral("Secret"));
        QVERIFY(secret);
        // The arrow is offered although no child will ever appear below this item.
        QCOMPARE(secret->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

        QTreeWidgetItem *secret2 = itemAt(tree, QStringLiteral("Secret2"));
        QVERIFY(expandByUser(tree, secret2));
        QTRY_COMPARE(childNames(secret2), QStringList{"inner"});
        QVERIFY(expandByUser(tree, secret));
        // The root, Secret2 and Secret make three requests. The encrypted folder is therefore
        // asked for as well, and its child is withheld only when the answer is in.
        QTRY_COMPARE(folderListings(f().handler()).size(), 3);
        QTest::qWait(50);
        QCOMPARE(secret->childCount(), 0);

        clickCheckBox(tree, secret);
        // The entry below Secret makes it partial at the start, so the first click checks it and
        // the second unchecks it. The block list then has "Secret/" in place of "Secret/inner/".
        clickCheckBox(tree, secret);
        QCOMPARE(secret->checkState(0), Qt::Unchecked);
        QCOMPARE(widget->collectBlockList(), QStringList{"Secret/"});
    }

    // When the first listing fails, or there is nothing to choose from, the label says so and
    // the tree stays empty.
    void testFirstListing_data()
    {
        // A status of 0 injects no fault, so the server answers normally. With "empty" set, its
        // folders are removed first.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("text");
        QTest::newRow("no subfolders") << 0 << true << "No subfolders currently on the server.";
        // A missing folder is reported like one without subfolders; the other two failing statuses
        // give the error text.
        QTest::newRow("not found") << 404 << false << "No subfolders currently on the server.";
        QTest::newRow("server error")
            << 500 << false << "An error occurred while loading the list of sub folders.";
        QTest::newRow("refused") << 403 << false
                                 << "An error occurred while loading the list of sub folders.";
    }

    void testFirstListing()
    {
        QFETCH(int, status);
        QFETCH(bool, empty);
        QFETCH(QString, text);
        if (empty) {
            for (const QString &path : f().remote().childNames(QString()))
                QVERIFY(f().remote().remove(path));
            // One file stays in the root, so the listing is not empty and the message has to come
            // from the lack of folders.
            f().remote().insertFile(QStringLiteral("only-a-file.txt"), 10);
        }
        if (status)
            failListing(f(), QString(), status);

        // listedWidget() is of no use here: it waits for a top item, which none of these rows
        // produces.
        SelectiveSyncWidget widget(f().account());
        widget.show();
        QLabel *label = loadingLabelOf(&widget);
        QCOMPARE(label->text(), QStringLiteral("Loading …"));
        widget.setRemoteFolder(QStringLiteral("/"), QStringLiteral("Tavrel"),
                               {QStringLiteral("/")});
        QVERIFY(label->isVisible());
        QTRY_COMPARE(label->text(), text);
        QVERIFY(label->isVisible());
        // The label has to take the width of its new text, which is longer than "Loading …" and
        // would otherwise be cut off.
        QCOMPARE(label->width(), label->sizeHint().width());
        QCOMPARE(treeOf(&widget)->topLevelItemCount(), 0);
        // "/" was passed in, but it is only turned into folders by a successful listing, so
        // nothing is collected.
        QCOMPARE(widget.collectBlockList(), QStringList{});
        QCOMPARE(widget.estimateSyncSize(), qint64(-1));
    }

    // A folder whose listing fails stays without children; the list passed in stands for it.
    void testOpeningAFolderFails()
    {
        // The fault covers Documents alone. The root's listing still succeeds, which
        // listedWidget() depends on.
        failListing(f(), QStringLiteral("Documents"), 500);
        auto widget = listedWidget({QStringLiteral("Documents/Photos/")});
        QVERIFY(widget);
        QTreeWidget *tree = treeOf(widget.get());
        QTreeWidgetItem *documents = itemAt(tree, QStringLiteral("Documents"));
        QVERIFY(expandByUser(tree, documents));
        QTRY_COMPARE(folderListings(f().handler()).size(), 2);
        // The failed request is already counted, but its answer may still be on the way; the pause
        // gives wrongly added children a chance to appear.
        QTest::qWait(50);
        QCOMPARE(documents->childCount(), 0);
        QCOMPARE(documents->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QCOMPARE(widget->collectBlockList(), QStringList{"Documents/Photos/"});
        QCOMPARE(widget->estimateSyncSize(), qint64(-1));
    }

    // A folder below the account's root: paths are relative to it.
    void testSubfolderListed()
    {
        SelectiveSyncWidget widget(f().account());
        widget.setRemoteFolder(QStringLiteral("/Documents"), QStringLiteral("Documents"),
                               {QStringLiteral("Work/")});
        widget.show();
        QTreeWidget *tree = treeOf(&widget);
        QTRY_VERIFY(tree->topLevelItem(0));
        // Entries and paths start at the listed folder: the list says "Work/", not
        // "Documents/Work/".
        QCOMPARE(::states(tree), (QStringList{"/:partial", "Photos:checked", "Work:unchecked"}));
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Documents"));
        QCOMPARE(tree->topLevelItem(0)->data(1, Qt::UserRole).toLongLong(), photosSize + workSize);
        QCOMPARE(widget.collectBlockList(), QStringList{"Work/"});
        // 1500 - 500 = 1000. The readme lies outside this folder and does not count.
        QCOMPARE(widget.estimateSyncSize(), photosSize);
        QVERIFY(widget.sizeHint().width() >= 600 && widget.sizeHint().height() >= 600);
    }

    // The dialog: the account root is labelled "/" as passed; OK and Cancel only close it, and
    // the caller reads the choice afterwards.
    void testDialog_data()
    {
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << QDialogButtonBox::Ok << int(QDialog::Accepted);
        QTest::newRow("cancel") << QDialogButtonBox::Cancel << int(QDialog::Rejected);
    }

    void testDialog()
    {
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(int, result);
        SelectiveSyncDialog dialog(f().account(), QStringLiteral("/"), {QStringLiteral("/")});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Choose What to Sync"));
        // open() returns at once, unlike exec(), so the test can go on to wait for the listing and
        // click in the dialog.
        dialog.open();
        QTreeWidget *tree = treeOf(&dialog);
        QTRY_VERIFY(tree->topLevelItem(0));
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("/"));
        clickCheckBox(tree, itemAt(tree, QStringLiteral("Music")));
        QCOMPARE(sorted(dialog.collectBlockList()),
                 (QStringList{"Documents/", "Documents2/", "Medium/", "Small/"}));
        // The click on Music does not touch this list. A caller can compare it with the collected
        // one to find what the user changed, here Music alone.
        QCOMPARE(dialog.initialBlockList(),
                 (QStringList{"Documents/", "Documents2/", "Medium/", "Music/", "Small/"}));
        // 300 + 10240 = 10540 bytes: the root's own file and the one folder chosen.
        QCOMPARE(dialog.estimateSyncSize(), readmeSize + musicSize);

        // The spy has to exist before the click, since it records only signals sent after its
        // creation.
        QSignalSpy finished(&dialog, &QDialog::finished);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QTest::mouseClick(buttons->button(button), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
        // The choice can still be read after Cancel and is the same as after OK, so a caller has
        // to look at the dialog's result before using it.
        QCOMPARE(sorted(dialog.collectBlockList()),
                 (QStringList{"Documents/", "Documents2/", "Medium/", "Small/"}));
    }
};

QTEST_MAIN(TestSelectiveSync)
#include "testselectivesync.moc"
