// The painting and hit areas of the folder list: the rectangles of the add button, the options
// button and the message boxes (mirrored for right-to-left), the height of each row, what a
// folder row paints with and without a running sync, the add button pressed, the view that
// only hits the button, and the tool tip kept up to date.
#include "base/progressdispatcher.h"
#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/tooltipupdater.h"
#include "settingsfixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolTip>

using namespace ZAV;
using Model = FolderStatusModel;
using Delegate = FolderStatusDelegate;

namespace {

struct Metrics
{
    explicit Metrics(const QFont &font)
    {
        const QFontMetrics sub(font);
        const QFontMetrics header(Delegate::headerFont(font));
        subHeight = sub.height();
        margin = subHeight / 4;
        base = header.height() / 2 + header.height() + 3 * margin + 2 * subHeight;
    }
    int subHeight = 0;
    int margin = 0;
    int base = 0;
};

// The list of an account's folders as the page sets it up.
struct List
{
    explicit List(AccountState *state)
        : model(new Model(&view))
    {
        view.setItemDelegate(&delegate);
        view.setHeaderHidden(true);
        view.setModel(model);
        view.resize(600, 400);
        view.show();
        model->setAccountState(state);
    }

    QImage paintRow(const QModelIndex &index, QStyle::State extra = {}) const
    {
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = QRect(QPoint(0, 0), QSize(600, delegate.sizeHint(option, index).height()));
        option.state |= QStyle::State_Enabled | extra;
        option.widget = &view;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        return image;
    }

    // The model's parent is a shown widget, as on the page: it takes progress reports then.
    FolderStatusView view;
    Model *model;
    Delegate delegate;
};

int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < a.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

} // namespace

class TestFolderStatusDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map"); }

    // The buttons keep their size in a wider row and sit on the side of the layout direction;
    // the message boxes begin below the name and the two lines.
    void testAreas_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("left to right") << int(Qt::LeftToRight);
        QTest::newRow("right to left") << int(Qt::RightToLeft);
    }

    void testAreas()
    {
        QFETCH(int, direction);
        const auto dir = Qt::LayoutDirection(direction);
        const QRect row(10, 100, 500, 200);
        const QRect wide(10, 100, 900, 200);

        const QRect add = Delegate::addFolderButtonArea(row, dir);
        QCOMPARE(Delegate::addFolderButtonArea(wide, dir).size(), add.size());
        QCOMPARE(add.center().y(), row.center().y());
        if (dir == Qt::LeftToRight)
            QCOMPARE(add.left(), row.left());
        else
            QCOMPARE(add.right(), row.right());

        const QRect options = Delegate::folderMenuButtonArea(row, dir);
        const int base = Delegate::folderRowBaseHeight(QFont());
        QVERIFY(options.top() >= row.top() && options.bottom() <= row.top() + base);
        if (dir == Qt::LeftToRight)
            QVERIFY(options.left() > row.center().x());
        else
            QVERIFY(options.right() < row.center().x());
        QCOMPARE(Delegate::folderMenuButtonArea(row, Qt::LeftToRight).size(), options.size());

        const QRect boxes = Delegate::messageBoxesArea(row);
        QCOMPARE(boxes.top(), row.top() + base);
        QCOMPARE(boxes.bottom(), row.bottom());
    }

    // A folder row is as high as its lines, plus a box for each kind of message with a line
    // per message; the add row as its button and a header line.
    void testRowHeights()
    {
        SettingsFixture s;
        s.mkdirs(
            {QStringLiteral("/plain"), QStringLiteral("/failing"), QStringLiteral("/virtual")});
        Folder *plain
            = s.addFolder(QStringLiteral("1"), QStringLiteral("Plain"), QStringLiteral("/plain"));
        Folder *failing = s.addFolder(QStringLiteral("2"), QStringLiteral("Failing"),
                                      QStringLiteral("/failing"));
        Folder *virtualFiles = s.addFolder(QStringLiteral("3"), QStringLiteral("Virtual"),
                                           QStringLiteral("/virtual"), Vfs::WithSuffix);
        QVERIFY(plain && failing && virtualFiles);
        QCOMPARE(virtualFiles->vfs().mode(), Vfs::WithSuffix);
        // A run that the server refuses leaves its error on the row.
        FakeServer::FaultInjection refusal;
        refusal.verb = "PROPFIND";
        refusal.path = QRegularExpression(QStringLiteral("/failing"));
        refusal.response = FakeServer::FakeResponse(500);
        s.handler().inject(refusal);
        QVERIFY(s.runFolder(failing));
        QVERIFY(!failing->syncResult().errorStrings().isEmpty());

        List list(s.accountState());
        QStyleOptionViewItem option;
        option.initFrom(&list.view);
        const Metrics m(option.font);
        const auto height = [&](Folder *folder) {
            return list.delegate.sizeHint(option, list.model->findIndexOfPath(folder, QString()))
                .height();
        };
        QCOMPARE(Delegate::folderRowBaseHeight(option.font), m.base);
        QCOMPARE(height(plain), m.base);
        const int errors = int(failing->syncResult().errorStrings().size());
        QCOMPARE(height(failing), m.base + 3 * m.margin + errors * m.subHeight);
        QCOMPARE(list.model->findIndexOfPath(virtualFiles, QString())
                     .data(Model::InfoMessagesRole)
                     .toStringList(),
                 QStringList{QStringLiteral("Virtual file support is enabled.")});
        QCOMPARE(height(virtualFiles), m.base + 3 * m.margin + m.subHeight);

        const QModelIndex add = list.model->index(3);
        QCOMPARE(list.model->rowKind(add), Model::AddFolderRow);
        const QSize button
            = Delegate::addFolderButtonArea(QRect(0, 0, 600, 100), Qt::LeftToRight).size();
        QCOMPARE(list.delegate.sizeHint(option, add),
                 button + QSize(0, QFontMetrics(Delegate::headerFont(option.font)).height()));
    }

    // While a folder syncs its row shows a bar and the item's text in place of the two lines;
    // the add button paints sunken only while pressed with the mouse over it.
    void testPainting()
    {
        SettingsFixture s;
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        List list(s.accountState());
        const QModelIndex row = list.model->index(0);
        const QImage idle = list.paintRow(row);
        // Something is drawn: the name in the text colour.
        QVERIFY(differingPixels(idle, QImage(idle.size(), QImage::Format_ARGB32), idle.rect()) > 0);

        ProgressInfo progress;
        progress.currentStatus = ProgressInfo::Propagation;
        progress.filesProgress._total = 4;
        progress.filesProgress._completed = 2;
        ProgressInfo::ProgressItem &entry = progress.currentItems[QStringLiteral("a.txt")];
        entry._item._file = QStringLiteral("a.txt");
        entry._item._instruction = TARVO_INSTRUCTION_NEW;
        entry._item._direction = SyncFileItem::Up;
        entry._item._size = 100;
        emit folder->progressInfo(progress);
        QVERIFY(!row.data(Model::OverallTextRole).toString().isEmpty());
        const QImage syncing = list.paintRow(row);

        // The second line holds the bar now: the pixels there change; the name stays.
        QStyleOptionViewItem option;
        option.initFrom(&list.view);
        const Metrics m(option.font);
        const int headerHeight = QFontMetrics(Delegate::headerFont(option.font)).height();
        const QRect secondLine(headerHeight + headerHeight / 2 + 4,
                               headerHeight / 2 + headerHeight + m.margin, 300, 7);
        QVERIFY(differingPixels(idle, syncing, secondLine) > 50);
        const QRect name(0, 0, 600, headerHeight / 2 + headerHeight - 1);
        QCOMPARE(differingPixels(idle, syncing, name), 0);

        // The add button.
        const QModelIndex add = list.model->index(1);
        const QImage hovered = list.paintRow(add, QStyle::State_MouseOver);
        QStyleOptionViewItem viewOption;
        viewOption.initFrom(&list.view);
        viewOption.widget = &list.view;
        const QRect buttonRect = list.view.visualRect(add);
        QMouseEvent press(QEvent::MouseButtonPress, buttonRect.center(),
                          list.view.viewport()->mapToGlobal(buttonRect.center()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        list.delegate.editorEvent(&press, list.model, viewOption, add);
        const QImage pressed = list.paintRow(add, QStyle::State_MouseOver);
        const QImage pressedNotOver = list.paintRow(add);
        QVERIFY(differingPixels(hovered, pressed, pressed.rect()) > 0);
        QCOMPARE(differingPixels(list.paintRow(add), pressedNotOver, pressed.rect()), 0);
        QMouseEvent release(QEvent::MouseButtonRelease, buttonRect.center(),
                            list.view.viewport()->mapToGlobal(buttonRect.center()), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        list.delegate.editorEvent(&release, list.model, viewOption, add);
        QCOMPARE(
            differingPixels(hovered, list.paintRow(add, QStyle::State_MouseOver), hovered.rect()),
            0);
    }

    // The lines of each message box are read on its fill (at least 4.5:1): white on the red of
    // errors and the blue of notes, black on the olive of conflicts, where white reaches 2.06:1.
    void testMessageBoxText_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("text");
        QTest::newRow("conflicts") << QColor(0xba, 0xba, 0x4d) << QColor(Qt::black);
        QTest::newRow("errors") << QColor(0xbb, 0x4d, 0x4d) << QColor(Qt::white);
        QTest::newRow("notes") << QColor(0x4d, 0x4d, 0xba) << QColor(Qt::white);
    }

    void testMessageBoxText()
    {
        QFETCH(QColor, fill);
        QFETCH(QColor, text);
        QCOMPARE(Delegate::messageTextColour(fill), text);
        // In a painted row: a conflict's line is drawn dark.
        if (fill != QColor(0xba, 0xba, 0x4d))
            return;
        SettingsFixture s;
        s.remote().insertFile(QStringLiteral("c.txt"), "base");
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(s.runFolder(folder));
        s.folders().writeLocal(folder, QStringLiteral("c.txt"), "here");
        QVERIFY(s.remote().setContent(QStringLiteral("c.txt"), "there"));
        QVERIFY(s.runFolder(folder));
        List list(s.accountState());
        const QModelIndex row = list.model->index(0);
        QVERIFY(!row.data(Model::ConflictMessagesRole).toStringList().isEmpty());
        const QImage image = list.paintRow(row);
        const QRect boxes = Delegate::messageBoxesArea(image.rect());
        int dark = 0;
        for (int y = boxes.top(); y <= boxes.bottom(); ++y) {
            for (int x = boxes.left(); x <= boxes.right(); ++x)
                dark += image.pixelColor(x, y).lightness() < 40 ? 1 : 0;
        }
        QVERIFY2(dark > 50, qPrintable(QStringLiteral("%1 dark pixels of text").arg(dark)));
    }

    // Only the button of the add row is hit; its visual rectangle is the button.
    void testViewHitsTheButtonOnly()
    {
        SettingsFixture s;
        List list(s.accountState());
        const QModelIndex add = list.model->index(0);
        const QRect button = list.view.visualRect(add);
        QCOMPARE(button.size(),
                 Delegate::addFolderButtonArea(QRect(0, 0, 600, 100), Qt::LeftToRight).size());
        QCOMPARE(list.view.indexAt(button.center()), add);
        QVERIFY(!list.view.indexAt(QPoint(button.right() + 40, button.center().y())).isValid());
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                          QPoint(button.right() + 40, button.center().y()));
        QVERIFY(!list.view.selectionModel()->hasSelection());
    }

    // An open tool tip takes the new text of its own row, and of a range of rows; a change of
    // another single row leaves it alone.
    void testToolTipUpdater()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/one"), QStringLiteral("/two")});
        Folder *one
            = s.addFolder(QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("/one"));
        Folder *two
            = s.addFolder(QStringLiteral("2"), QStringLiteral("Two"), QStringLiteral("/two"));
        List list(s.accountState());
        new ToolTipUpdater(&list.view);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));

        const QModelIndex first = list.model->findIndexOfPath(one, QString());
        const QModelIndex second = list.model->findIndexOfPath(two, QString());
        const QPoint at = list.view.visualRect(first).center();
        const QPoint global = list.view.viewport()->mapToGlobal(at);
        QCursor::setPos(global);
        QHelpEvent help(QEvent::ToolTip, at, global);
        QCoreApplication::sendEvent(list.view.viewport(), &help);
        QToolTip::showText(global, QStringLiteral("old tip"), &list.view);
        QTRY_VERIFY(QToolTip::isVisible());

        const auto report = [](Folder *folder, const QString &remote) {
            ProgressInfo progress;
            progress.currentStatus = ProgressInfo::Discovery;
            progress.currentDiscoveredRemoteFolder = remote;
            emit folder->progressInfo(progress);
        };
        report(two, QStringLiteral("elsewhere"));
        QCOMPARE(QToolTip::text(), QStringLiteral("old tip"));
        report(one, QStringLiteral("here"));
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Checking for changes in remote \"here\""));
        QToolTip::showText(global, QStringLiteral("old tip"), &list.view);
        emit list.model->dataChanged(first, second, {Qt::ToolTipRole});
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Checking for changes in remote \"here\""));
        QToolTip::hideText();
    }
};

QTEST_MAIN(TestFolderStatusDelegate)
#include "testfolderstatusdelegate.moc"
