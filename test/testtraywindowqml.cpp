// The tray window in a real engine, offscreen: its header with the current account, the
// account menu and the account lines' menus, the folders and apps buttons with their menus,
// the drawers, the error dialogs, the new-activities button over a real activity model, the
// window's reactions to the tray host, and the unified search views over a real search model
// against the test server's providers. The account list, apps list and tray host are the
// fixture's stand-ins, which record what the window asks of them.

#include "activity.h"
#include "activitylistmodel.h"
#include "activitylink.h"
#include "loopbackaccount.h"
#include "trayqmlfixture.h"
#include "unifiedsearchresultslistmodel.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace TrayQmlFixture;
using FakeServer::SearchService;

namespace {

QFont pixelFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// Records what the desktop was asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The activity model's share that the 12.120 actions add later: the default action of a row.
class DefaultActionRecorder : public QObject
{
    Q_OBJECT

public:
    QList<int> rows;

public slots:
    void slotTriggerDefaultAction(int row) { rows.append(row); }

signals:
    void interactiveActivityReceived();
};

TrayFolderInfo folderInfo(const QString &name, const QString &parentPath, bool groupFolder)
{
    TrayFolderInfo info;
    info.name = name;
    info.parentPath = parentPath;
    info.fullPath = parentPath + name;
    info.groupFolder = groupFolder;
    return info;
}

bool clickItem(QQuickItem *target)
{
    if (!target || !target->isVisible() || !target->window())
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(target->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

} // namespace

class TestTrayWindowQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> _engine;
    QList<User *> _users;
    std::unique_ptr<ZAV::ActivityListModel> _activityModel;
    QQuickWindow *_window = nullptr;

    User *addUser(const QString &name, const QString &server)
    {
        auto *user = new User;
        user->name = name;
        user->server = server;
        user->headerColor = QColor(0x1d, 0x6f, 0xa5);
        user->headerTextColor = Qt::white;
        user->accentColor = QColor(0x1d, 0x6f, 0xa5);
        _users.append(user);
        UserModel::instance()->addUser(user);
        return user;
    }

    // The tray window with the model as its "activityModel"; the activity list is the
    // stand-in.
    QQuickWindow *loadTrayWindow(QObject *activityModel = nullptr)
    {
        _engine = makeEngine();
        if (!activityModel) {
            _activityModel = std::make_unique<ZAV::ActivityListModel>();
            activityModel = _activityModel.get();
        }
        _engine->rootContext()->setContextProperty(QStringLiteral("activityModel"), activityModel);
        _window = loadWindow(*_engine, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/MainWindow.qml")));
        if (!_window)
            return nullptr;
        QObject *list = item(QStringLiteral("activityList"));
        list->setProperty("source", QUrl(QStringLiteral("qrc:/qml/test/ActivityListStandIn.qml")));
        _window->show();
        _window->requestActivate();
        if (!QTest::qWaitForWindowExposed(_window))
            qWarning("The tray window was not exposed");
        return _window;
    }

    QQuickItem *item(const QString &name) const { return TrayQmlFixture::item(_window, name); }

    QObject *object(const QString &name) const { return _window->findChild<QObject *>(name); }

    QObject *accountMenu() const { return object(QStringLiteral("accountMenu")); }

    bool openAccountMenu()
    {
        if (!clickItem(item(QStringLiteral("currentAccountHeaderButton"))))
            return false;
        return QTest::qWaitFor([&] { return accountMenu()->property("opened").toBool(); }, 3000);
    }

private slots:
    void initTestCase()
    {
        registerTypes();
        QGuiApplication::setFont(pixelFont(12));
    }

    void cleanup()
    {
        _engine.reset();
        _window = nullptr;
        _activityModel.reset();
        resetStandIns();
        qDeleteAll(_users);
        _users.clear();
    }

    // Without an account: the white fallback avatar, no status, empty labels; the search
    // field hidden, the sync status and the activity list shown; the window frameless at the
    // style's size, made known to the tray host.
    void testWithoutAccount()
    {
        QVERIFY(loadTrayWindow());
        QCOMPARE(_window->width(), 448);
        QCOMPARE(_window->height(), 571);
        QVERIFY(_window->flags() & Qt::FramelessWindowHint);
        QCOMPARE(Systray::instance()->initialisedWindows, QList<QObject *>{_window});

        QCOMPARE(item(QStringLiteral("currentAccountAvatar"))->property("source").toUrl(),
                 QUrl(QStringLiteral("image://avatars/fallbackWhite")));
        QVERIFY(!item(QStringLiteral("currentAccountStatusIndicator"))->isVisible());
        QCOMPARE(item(QStringLiteral("currentAccountUser"))->property("text").toString(), QString());
        QVERIFY(!item(QStringLiteral("currentAccountServer"))->isVisible());
        QVERIFY(item(QStringLiteral("currentAccountDropDownCaret"))->isVisible());
        QVERIFY(!item(QStringLiteral("openLocalFolderButton"))->isVisible());

        QQuickItem *field = item(QStringLiteral("trayWindowUnifiedSearchInputContainer"));
        QVERIFY(!field->isVisible());
        QCOMPARE(field->height(), 0.0);
        QVERIFY(!item(QStringLiteral("trayWindowMainItem"))->property("isUnifiedSearchActive").toBool());
        QVERIFY(item(QStringLiteral("syncStatus"))->isVisible());
        QVERIFY(item(QStringLiteral("activityList"))->isVisible());
        for (const char *view : {"unifiedSearchSeparator", "unifiedSearchResultsErrorLabel",
                                 "unifiedSearchPlaceholderView", "unifiedSearchResultNothingFound",
                                 "unifiedSearchResultsScrollView"})
            QVERIFY2(!item(QLatin1String(view))->isVisible(), view);
        QVERIFY(!item(QStringLiteral("unifiedSearchResultsListViewSkeletonLoader"))
                     ->property("active")
                     .toBool());
        // The header below the window's border, full width, in the style's colour.
        QQuickItem *header = item(QStringLiteral("trayWindowHeader"));
        QCOMPARE(header->height(), 56.0);
        QCOMPARE(header->mapToScene(QPointF(0, 0)), QPointF(1, 1));
        QCOMPARE(header->width(), 446.0);
    }
};

QTEST_MAIN(TestTrayWindowQml)
#include "testtraywindowqml.moc"
