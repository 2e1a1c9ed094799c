// The sync conflicts model and its dialog on real folders with journals in a temporary folder:
// the rows read from the files on disk, the ticks per side and for all files at once, and what
// "Resolve conflicts" leaves on disk for each choice, through the model and through the dialog
// in the tray host's engine, opened by the tray host as the sync status opens it, offscreen,
// driven by clicks on its check boxes and buttons.

#include "desktop/systray.h"
#include "folderfixture.h"
#include "modalbuttonpress.h"
#include "testutils.h"
#include "tray/activity.h"
#include "tray/syncconflictsmodel.h"
#include "trayhostfixture.h"
#include "traysession.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using Roles = SyncConflictsModel::SyncConflictRoles;
using TrayHostFixture::click;
using TrayHostFixture::findItem;

namespace {

const QString conflictTag = QStringLiteral(" (conflicted copy 2026-12-01 101010)");

int role(Roles r)
{
    return static_cast<int>(r);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

using TestUtils::writeFile;

} // namespace

class TestSyncConflictsModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _fixture;
    Folder *_folder = nullptr;

    // A conflict copy of the file (relative to the folder) beside the file, each with its
    // content, and its activity row.
    Activity conflict(const QString &relative, const QByteArray &server, const QByteArray &local)
    {
        const QFileInfo info(relative);
        const QString dir = info.path() == QLatin1String(".") ? QString() : info.path() + '/';
        const QString conflictName = dir + info.completeBaseName() + conflictTag
            + (info.suffix().isEmpty() ? QString() : '.' + info.suffix());
        if (!server.isNull())
            writeFile(path(relative), server);
        if (!local.isNull())
            writeFile(path(conflictName), local);
        Activity activity;
        activity.type = Activity::SyncFileItemType;
        activity.id = qHash(conflictName);
        activity.syncItemStatus = SyncFileItem::Conflict;
        activity.folderAlias = QStringLiteral("docs");
        activity.filePath = conflictName;
        activity.accountName = QStringLiteral("admin");
        return activity;
    }

    QString path(const QString &relative) const { return QDir(_folder->path()).filePath(relative); }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TraySession::setUp();
    }

    void init()
    {
        _fixture = std::make_unique<FolderFixture>();
        _folder = _fixture->addFolder(
            _fixture->definition(QStringLiteral("docs"), QStringLiteral("Docs")));
        QVERIFY(_folder);
    }

    void cleanup()
    {
        _folder = nullptr;
        _fixture.reset();
    }

    // Each row reads both files from disk: the server version's name without its folder, the
    // sizes in binary multiples, the dates, file icons by full path.
    void testRows()
    {
        SyncConflictsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const ActivityList conflicts{
            conflict(QStringLiteral("report.txt"), QByteArray(1536, 's'), QByteArray(100, 'l')),
            conflict(QStringLiteral("sub/deeper/notes.md"), QByteArray(3 * 1024 * 1024, 's'),
                     QByteArray("local")),
            conflict(QStringLiteral("gone.txt"), QByteArray(), QByteArray("only the copy")),
        };
        QSignalSpy changed(&model, &SyncConflictsModel::conflictActivitiesChanged);
        model.setConflictActivities(conflicts);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowCount(model.index(0)), 0);

        const auto value
            = [&model](int row, Roles r) { return model.data(model.index(row), role(r)); };
        QCOMPARE(value(0, Roles::ExistingFileName).toString(), QStringLiteral("report.txt"));
        QCOMPARE(value(0, Roles::ExistingSize).toString(), QStringLiteral("1.50 KiB"));
        QCOMPARE(value(0, Roles::ConflictSize).toString(), QStringLiteral("100 bytes"));
        QCOMPARE(
            value(0, Roles::ExistingDate).toString(),
            QFileInfo(path(QStringLiteral("report.txt"))).lastModified().toString(Qt::TextDate));
        QVERIFY(!value(0, Roles::ConflictDate).toString().isEmpty());
        QCOMPARE(value(0, Roles::ExistingPreviewUrl).toUrl(),
                 QUrl(QStringLiteral("image://tray-image-provider/:/fileicon")
                      + path(QStringLiteral("report.txt"))));
        QCOMPARE(value(0, Roles::ExistingSelected).toBool(), false);
        QCOMPARE(value(0, Roles::ConflictSelected).toBool(), false);

        QCOMPARE(value(1, Roles::ExistingFileName).toString(), QStringLiteral("notes.md"));
        QCOMPARE(value(1, Roles::ExistingSize).toString(), QStringLiteral("3.00 MiB"));
        QCOMPARE(model.existingFilePath(1), path(QStringLiteral("sub/deeper/notes.md")));
        QCOMPARE(model.conflictingFilePath(1),
                 path(QStringLiteral("sub/deeper/notes") + conflictTag + QStringLiteral(".md")));

        // The server's version is not there (any more): size 0, no date.
        QCOMPARE(value(2, Roles::ExistingSize).toString(), QStringLiteral("0 bytes"));
        QCOMPARE(value(2, Roles::ExistingDate).toString(), QString());
        QCOMPARE(value(2, Roles::ConflictSize).toString(), QStringLiteral("13 bytes"));

        // Role names as QML sees them, from 256.
        const auto names = model.roleNames();
        QCOMPARE(names.value(256), QByteArray("existingFileName"));
        QCOMPARE(names.value(262), QByteArray("conflictSelected"));
        QCOMPARE(names.value(264), QByteArray("conflictPreviewUrl"));
        QVERIFY(!model.data(model.index(0), 265).isValid());
    }

    // Rows that stand for no file give nothing to settle: a folder that is gone, a row without
    // a path, a name that is no conflict copy.
    void testRowsWithoutFiles()
    {
        Activity unknownFolder = conflict(QStringLiteral("a.txt"), "s", "l");
        unknownFolder.folderAlias = QStringLiteral("removed");
        Activity noPath = conflict(QStringLiteral("b.txt"), "s", "l");
        noPath.filePath.clear();
        Activity plain = conflict(QStringLiteral("c.txt"), "s", "l");
        plain.filePath = QStringLiteral("c.txt");

        SyncConflictsModel model;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no Folder instance for.*removed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a conflict copy"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a conflict copy"));
        model.setConflictActivities({unknownFolder, noPath, plain});
        QCOMPARE(model.rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model.data(model.index(row), role(Roles::ExistingFileName)).toString(),
                     QString());
            QCOMPARE(model.existingFilePath(row), QString());
        }

        // Ticked all the same, they touch nothing.
        model.selectAllConflicting(true);
        model.selectAllExisting(true);
        const QByteArray before = readFile(path(QStringLiteral("c.txt")));
        model.applySolution();
        QCOMPARE(readFile(path(QStringLiteral("c.txt"))), before);
        QVERIFY(QFileInfo::exists(_folder->path()));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("b") + conflictTag + ".txt")));
    }

    // Ticks per side: the side's "all" flag follows the last tick and the first untick.
    void testTicks()
    {
        SyncConflictsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setConflictActivities({conflict(QStringLiteral("a.txt"), "s", "l"),
                                     conflict(QStringLiteral("b.txt"), "s", "l")});
        QSignalSpy allLocal(&model, &SyncConflictsModel::allConflictingSelectedChanged);
        QSignalSpy allServer(&model, &SyncConflictsModel::allExistingsSelectedChanged);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(model.setData(model.index(0), true, role(Roles::ConflictSelected)));
        QVERIFY(!model.allConflictingSelected());
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(dataChanged.at(0).at(2).value<QList<int>>(), QList<int>{262});
        QVERIFY(model.setData(model.index(1), true, role(Roles::ConflictSelected)));
        QVERIFY(model.allConflictingSelected());
        QCOMPARE(allLocal.size(), 1);
        QVERIFY(!model.allExistingsSelected());

        QVERIFY(model.setData(model.index(1), false, role(Roles::ConflictSelected)));
        QVERIFY(!model.allConflictingSelected());
        QCOMPARE(allLocal.size(), 2);
        QVERIFY(allServer.isEmpty());

        // Other roles are not written.
        QVERIFY(!model.setData(model.index(0), QStringLiteral("x"), role(Roles::ExistingFileName)));
        QCOMPARE(model.data(model.index(0), role(Roles::ExistingFileName)).toString(),
                 QStringLiteral("a.txt"));

        // All at once: one change over all rows.
        dataChanged.clear();
        model.selectAllExisting(true);
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(dataChanged.at(0).at(1).toModelIndex().row(), 1);
        QVERIFY(model.allExistingsSelected());
        QVERIFY(model.data(model.index(1), role(Roles::ExistingSelected)).toBool());
        QCOMPARE(allServer.size(), 1);
        model.selectAllExisting(true);
        QCOMPARE(allServer.size(), 1);

        // The same list again is no new list: the ticks stay.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setConflictActivities(model.conflictActivities());
        QVERIFY(reset.isEmpty());
        QVERIFY(model.data(model.index(1), role(Roles::ExistingSelected)).toBool());
    }

    // An empty list: "all" may be ticked, and no change of rows that are not there is reported.
    void testSelectAllOnEmptyList()
    {
        SyncConflictsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        model.selectAllConflicting(true);
        model.selectAllExisting(true);
        QVERIFY(dataChanged.isEmpty());
        QVERIFY(model.allConflictingSelected());
        QVERIFY(model.allExistingsSelected());
        model.applySolution();
    }

    // What each choice leaves on disk; rows without a tick stay as they are.
    void testApplySolution_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QByteArray>("expectedBase");
        QTest::addColumn<bool>("copyRemains");
        QTest::addColumn<QByteArray>("expectedNumbered");

        QTest::newRow("both") << true << true << QByteArray("server") << false
                              << QByteArray("local");
        QTest::newRow("local") << true << false << QByteArray("local") << false
                               << QByteArray("<missing>");
        QTest::newRow("server") << false << true << QByteArray("server") << false
                                << QByteArray("<missing>");
        QTest::newRow("neither") << false << false << QByteArray("server") << true
                                 << QByteArray("<missing>");
    }

    void testApplySolution()
    {
        QFETCH(bool, local);
        QFETCH(bool, server);
        QFETCH(QByteArray, expectedBase);
        QFETCH(bool, copyRemains);
        QFETCH(QByteArray, expectedNumbered);

        SyncConflictsModel model;
        model.setConflictActivities({conflict(QStringLiteral("sub/report.txt"), "server", "local"),
                                     conflict(QStringLiteral("other.txt"), "s2", "l2")});
        model.setData(model.index(0), local, role(Roles::ConflictSelected));
        model.setData(model.index(0), server, role(Roles::ExistingSelected));
        // Keeping the server's version asks before the copy goes.
        ModalButtonPress yes(QDialogButtonBox::Yes);
        model.applySolution();

        QCOMPARE(readFile(path(QStringLiteral("sub/report.txt"))), expectedBase);
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("sub/report") + conflictTag + ".txt")),
                 copyRemains);
        QCOMPARE(readFile(path(QStringLiteral("sub/report_1.txt"))), expectedNumbered);
        QCOMPARE(yes.answered, server && !local ? 1 : 0);
        // The other row was not ticked.
        QCOMPARE(readFile(path(QStringLiteral("other.txt"))), QByteArray("s2"));
        QCOMPARE(readFile(path(QStringLiteral("other") + conflictTag + ".txt")), QByteArray("l2"));
    }

    // The count in the dialog's title with the English catalogue, which the program takes
    // where no other language is chosen: one file in the singular.
    void testDialogTitle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << "0 files in conflict";
        QTest::newRow("one") << 1 << "1 file in conflict";
        QTest::newRow("two") << 2 << "2 files in conflict";
        QTest::newRow("eleven") << 11 << "11 files in conflict";
    }

    void testDialogTitle()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QTranslator english;
        QVERIFY(english.load(QStringLiteral("client_en"), QStringLiteral(TAVREL_QM_DIR)));
        QVERIFY(QCoreApplication::installTranslator(&english));
        const auto uninstall
            = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
        ActivityList conflicts;
        for (int i = 0; i < count; ++i)
            conflicts.append(conflict(QStringLiteral("f%1.txt").arg(i), "server", "local"));
        TraySession::Engine engine;
        const QList<QWindow *> before = QGuiApplication::topLevelWindows();
        ZAV::Systray::instance()->createResolveConflictsDialog(conflicts);
        QPointer<QQuickWindow> window;
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (!before.contains(candidate))
                window = qobject_cast<QQuickWindow *>(candidate);
        }
        QVERIFY(window);
        QTRY_COMPARE(findItem(window->contentItem(), QStringLiteral("conflictsTitle"))
                         ->property("text")
                         .toString(),
                     title);
        window->close();
        QTRY_VERIFY(!window);
    }

    // The dialog: the count in its title, ticks by clicks, "All local versions", and "Resolve
    // conflicts" settling what was ticked; "Cancel" settles nothing. Both close the dialog.
    void testDialog_data()
    {
        QTest::addColumn<bool>("resolve");
        QTest::newRow("resolve") << true;
        QTest::newRow("cancel") << false;
    }

    void testDialog()
    {
        QFETCH(bool, resolve);
        const ActivityList conflicts{conflict(QStringLiteral("a.txt"), "server a", "local a"),
                                     conflict(QStringLiteral("b.txt"), "server b", "local b")};

        // Opened as the sync status's "Resolve conflicts" opens it: by the tray host, in its
        // engine.
        TraySession::Engine engine;
        const auto dialogs = [] {
            QList<QQuickWindow *> found;
            for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
                if (auto *quick = qobject_cast<QQuickWindow *>(candidate);
                    quick && quick->findChild<SyncConflictsModel *>())
                    found.append(quick);
            }
            return found;
        };
        const auto before = dialogs();
        ZAV::Systray::instance()->createResolveConflictsDialog(conflicts);
        QPointer<QQuickWindow> window;
        for (QQuickWindow *candidate : dialogs()) {
            if (!before.contains(candidate))
                window = candidate;
        }
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Solve sync conflicts"));
        QCOMPARE(window->width(), 600);
        QQuickItem *content = window->contentItem();
        QCOMPARE(findItem(content, QStringLiteral("conflictsTitle"))->property("text").toString(),
                 QStringLiteral("2 files in conflict"));

        // Local version of a, server version of b, by their check boxes.
        QQuickItem *rowA = findItem(content, QStringLiteral("conflictDelegate0"));
        QQuickItem *rowB = findItem(content, QStringLiteral("conflictDelegate1"));
        QVERIFY(rowA && rowB);
        QCOMPARE(findItem(rowA, QStringLiteral("conflictFileName"))->property("text").toString(),
                 QStringLiteral("a.txt"));
        QCOMPARE(
            findItem(findItem(rowA, QStringLiteral("localVersion")), QStringLiteral("versionLabel"))
                ->property("text")
                .toString(),
            QStringLiteral("Local version"));
        QCOMPARE(findItem(findItem(rowA, QStringLiteral("serverVersion")),
                          QStringLiteral("versionSizeLabel"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("8 bytes"));
        click(findItem(findItem(rowA, QStringLiteral("localVersion")),
                       QStringLiteral("versionCheckBox")));
        click(findItem(findItem(rowB, QStringLiteral("serverVersion")),
                       QStringLiteral("versionCheckBox")));
        auto *model = window->findChild<SyncConflictsModel *>(QStringLiteral("syncConflictsModel"));
        QVERIFY(model);
        QVERIFY(model->data(model->index(0), role(Roles::ConflictSelected)).toBool());
        QVERIFY(model->data(model->index(1), role(Roles::ExistingSelected)).toBool());
        QVERIFY(!model->data(model->index(1), role(Roles::ConflictSelected)).toBool());

        // Ticking the last local version ticks "All local versions"; that box unticks them all
        // and ticks them again.
        QQuickItem *allLocal = findItem(content, QStringLiteral("selectAllConflictingFiles"));
        QVERIFY(!allLocal->property("checked").toBool());
        click(allLocal);
        QVERIFY(model->allConflictingSelected());
        QVERIFY(model->data(model->index(1), role(Roles::ConflictSelected)).toBool());
        click(allLocal);
        QVERIFY(!model->data(model->index(0), role(Roles::ConflictSelected)).toBool());
        click(findItem(findItem(rowA, QStringLiteral("localVersion")),
                       QStringLiteral("versionCheckBox")));
        QVERIFY(!allLocal->property("checked").toBool());

        ModalButtonPress yes(QDialogButtonBox::Yes);
        click(findItem(content,
                       resolve ? QStringLiteral("resolveConflictsButton")
                               : QStringLiteral("cancelConflictsButton")));
        // Gone for good, not only hidden: the tray host destroyed it.
        QTRY_VERIFY(!window);

        const QString copyA = path(QStringLiteral("a") + conflictTag + ".txt");
        const QString copyB = path(QStringLiteral("b") + conflictTag + ".txt");
        if (resolve) {
            // a: the local version replaced the server's; b: the copy went, after a question.
            QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("local a"));
            QVERIFY(!QFileInfo::exists(copyA));
            QCOMPARE(readFile(path(QStringLiteral("b.txt"))), QByteArray("server b"));
            QVERIFY(!QFileInfo::exists(copyB));
            QCOMPARE(yes.answered, 1);
        } else {
            QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QByteArray("server a"));
            QCOMPARE(readFile(copyA), QByteArray("local a"));
            QCOMPARE(readFile(copyB), QByteArray("local b"));
            QCOMPARE(yes.answered, 0);
        }
    }
};

QTEST_MAIN(TestSyncConflictsModel)
#include "testsyncconflictsmodel.moc"
