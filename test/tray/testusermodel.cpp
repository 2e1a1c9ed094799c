// The tray's account list, its apps list and the avatar images, with accounts of the account
// manager on the test server over loopback.

#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "base/qmlmodule.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "ocs/avatarjob.h"
#include "tray/imageprovider.h"
#include "tray/imageresponse.h"
#include "tray/user.h"
#include "tray/userappsmodel.h"
#include "tray/usermodel.h"
#include "urlrecorder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

// The fill is opaque right into the corners, so a transparent corner in a picture made from it can
// only come from the provider's own cutting.
QImage square(const QColor &colour, int edge = 32)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Waits for the response's answer and takes its picture.
QImage answerOf(QQuickImageResponse *response)
{
    // The spy must exist before the answer arrives. A response that finished before this line
    // would not be counted, and the wait would run its full ten seconds and give the placeholder.
    QSignalSpy finished(response, &QQuickImageResponse::finished);
    if (!finished.wait(10000))
        return QImage(1, 1, QImage::Format_Mono); // neither null nor a real answer
    // The cast is unchecked, so only responses from the tray's ImageProvider may be passed in. The
    // picture is taken out before the delete because it is read through the response, which this
    // function owns once it has finished.
    const QImage image = static_cast<ZAV::ImageResponse *>(response)->image();
    delete response;
    return image;
}

// Builds one navigation entry as the server would list it. The id makes up both paths: "files"
// gives "/apps/files/" and "/apps/files/img/app.svg". The order is 1 in each entry, so it cannot
// tell two entries apart.
QJsonObject app(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("href"), QStringLiteral("/apps/%1/").arg(id)},
                       {QStringLiteral("icon"), QStringLiteral("/apps/%1/img/app.svg").arg(id)},
                       {QStringLiteral("order"), 1}};
}

} // namespace

// Two kinds of model are at work here. Tests of rows and of the current user build a local
// UserModel and add accounts by hand, while the tests of the apps menu, QML and avatar images use
// UserModel::instance(), which takes up accounts of the account manager by itself and is therefore
// waited for. That instance outlives a single test, so cleanup() has to empty it before the next
// test can expect row 0 or a count of 1.
class TestUserModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    // Takes the URLs that would otherwise open in the desktop's browser or file manager. It is a
    // member because the handlers set in initTestCase() point to it until cleanupTestCase() unsets
    // them.
    UrlRecorder _opened;

    // Accounts the account manager holds, made before the model sees them.
    QList<AccountStatePtr> accounts(int count)
    {
        // The list keeps the order of creation. Tests add the accounts in that order, so
        // states.at(n) is the account of row n until a row is removed.
        QList<AccountStatePtr> made;
        for (int i = 0; i < count; ++i)
            made.append(_server->addAccount());
        return made;
    }

private slots:
    void initTestCase()
    {
        // The handler is called by name, so UrlRecorder must keep an invokable "open" that takes a
        // QUrl.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_opened, "open");
    }

    void init()
    {
        // Runs before each data row too, so no row sees the apps, capabilities or request log that
        // an earlier one left on the server.
        _server = std::make_unique<DesktopAccountServer>();
        _opened.opened.clear();
    }

    void cleanup()
    {
        // Accounts leave the process-wide list only through its own removal.
        auto *users = UserModel::instance();
        // Removing asks for confirmation in a dialog that is answered during the call, so the
        // button press has to be set up before it, and anew for each account. The loop ends
        // because a confirmed removal takes one row away; a cancelled one would leave the count as
        // it was.
        while (users->numUsers() > 0) {
            ModalButtonPress press(QStringLiteral("removeConnectionButton"));
            users->removeAccount(0);
        }
        // Takes care of accounts that are not rows of the shared model. The server goes last, so
        // the accounts are removed while it still exists.
        removeAllAccounts();
        _server.reset();
    }

    void cleanupTestCase()
    {
        // The handlers hold a pointer to _opened, so they are taken back before this object is
        // destroyed.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        waitForAccountsMadeToGo();
    }

    // The first account becomes current; a second one does not take its place but announces
    // itself; the same account object twice is one row.
    void testAddUsers()
    {
        UserModel model;
        // The tester is attached while the model is still empty, so it checks the signals of each
        // insertion and reports a broken model contract as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy currentChanged(&model, &UserModel::currentUserChanged);
        QCOMPARE(model.currentUserId(), -1);
        QVERIFY(!model.currentUser());

        const auto states = accounts(2);
        model.addUser(states.at(0));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.currentUserId(), 0);
        QCOMPARE(model.currentUser()->accountState(), states.at(0));
        QVERIFY(currentChanged.count() >= 1);

        currentChanged.clear();
        model.addUser(states.at(1));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.currentUserId(), 0);
        // The signal comes once although the id stays 0. A receiver must not take it as proof that
        // another user has become current.
        QCOMPARE(currentChanged.count(), 1);

        model.addUser(states.at(0));
        QCOMPARE(model.rowCount(), 2);

        // Roles of a row, by their QML names.
        const QHash<int, QByteArray> names = model.roleNames();
        // The numbers are written out on purpose: Qt::UserRole is 256, so the roles start one
        // above it, and 257 to 267 spans exactly the eleven names counted below. A role inserted
        // in the middle would shift the later ones and fail here.
        QCOMPARE(names.value(257), QByteArray("name"));
        QCOMPARE(names.value(267), QByteArray("id"));
        QCOMPARE(names.size(), 11);
        const QModelIndex second = model.index(1);
        QCOMPARE(second.data(UserModel::NameRole).toString(),
                 states.at(1)->account()->prettyName());
        // The id role is the row number, not the account's id, so it changes when a row above is
        // removed.
        QCOMPARE(second.data(UserModel::IdRole).toInt(), 1);
        QCOMPARE(second.data(UserModel::IsCurrentUserRole).toBool(), false);
        QCOMPARE(model.index(0).data(UserModel::IsCurrentUserRole).toBool(), true);
        // The server is shown without its scheme, yet it must still be the tail of the real URL.
        const QString server = second.data(UserModel::ServerRole).toString();
        QVERIFY(!server.contains(QLatin1String("://")));
        QVERIFY(_server->url().toString().endsWith(server));
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
        QCOMPARE(model.userForAccountState(states.at(1).data()), model.userAt(1));
        QCOMPARE(model.indexOfAccountState(states.at(1).data()), 1);
        // With two rows, 2 is the first index past the end. Both lookups must answer for a missing
        // row instead of reaching into the list.
        QVERIFY(!model.userStatusConnector(2));
        QVERIFY(!model.isUserConnected(5));

        // Choosing the current user again announces nothing.
        model.setCurrentUserId(1);
        QCOMPARE(model.currentUserId(), 1);
        QCOMPARE(model.index(0).data(UserModel::IsCurrentUserRole).toBool(), false);
        currentChanged.clear();
        // Neither the id already set nor 7, which has no row, may emit the signal. The server
        // comparison below then shows that row 1 is still the current one.
        model.setCurrentUserId(1);
        model.setCurrentUserId(7);
        QCOMPARE(currentChanged.count(), 0);
        QCOMPARE(model.currentUserServer(), model.userAt(1)->server());
    }

    void testRemoveAccount_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expectedCurrent");
        // Which account the expected current row holds, by its row before the removal.
        QTest::addColumn<int>("expectedAccount");
        // With accounts 0, 1 and 2 and the last one current, removing row 2 leaves no row there,
        // so the current id steps back to 1, which holds account 1.
        QTest::newRow("current last of three") << 3 << 2 << 2 << 1 << 1;
        // The id stays 0 but the account behind it changes: account 1 moves up into the freed row.
        // This is why the expected account is a column of its own.
        QTest::newRow("current first of three") << 3 << 0 << 0 << 0 << 1;
        // The current user stays the same person while the id changes: account 2 slides from row 2
        // to row 1.
        QTest::newRow("above the current") << 3 << 2 << 0 << 1 << 2;
        QTest::newRow("below the current") << 3 << 0 << 2 << 0 << 0;
        QTest::newRow("one of two, current stays") << 2 << 0 << 1 << 0 << 0;
        QTest::newRow("the current of two") << 2 << 1 << 1 << 0 << 0;
        // Without any account left the id returns to -1, and the -1 for the account stands for no
        // current user.
        QTest::newRow("the only one") << 1 << 0 << 0 << -1 << -1;
    }

    void testRemoveAccount()
    {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, expectedCurrent);
        QFETCH(int, expectedAccount);
        UserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto states = accounts(rows);
        for (const auto &state : states)
            model.addUser(state);
        // Set only after all accounts are in, because the first one added makes itself current.
        model.setCurrentUserId(current);

        ModalButtonPress press(QStringLiteral("removeConnectionButton"));
        model.removeAccount(removed);
        // The dialog has been answered by the time removeAccount() returns, so everything below
        // can be checked without waiting.
        QCOMPARE(press.answered, 1);
        QCOMPARE(press.title, QStringLiteral("Confirm Account Removal"));
        QVERIFY(press.text.contains(states.at(removed)->account()->prettyName()));
        QVERIFY(!press.hadParent);

        QCOMPARE(model.rowCount(), rows - 1);
        QCOMPARE(model.currentUserId(), expectedCurrent);
        if (expectedAccount < 0) {
            QVERIFY(!model.currentUser());
        } else {
            // Compares the account and not just the row number, since a right id could still point
            // to the wrong user after the rows moved.
            QCOMPARE(model.currentUser()->accountState(), states.at(expectedAccount));
            QVERIFY(model.currentUser()->isCurrentUser());
        }
        QVERIFY(!AccountManager::instance()->accounts().contains(states.at(removed)));
    }

    void testRemoveCancelledOrOutside()
    {
        UserModel model;
        const auto states = accounts(2);
        for (const auto &state : states)
            model.addUser(state);
        {
            // The inner block ends this press before the next one is set up, so the two never wait
            // for a dialog at the same time.
            ModalButtonPress press(QStringLiteral("cancelButton"));
            model.removeAccount(0);
            QCOMPARE(press.answered, 1);
        }
        // Stands ready to confirm, so a dialog that should not appear is answered and counted
        // instead of blocking the test. The indices 2 and -1 lie just outside the two rows on
        // either side.
        ModalButtonPress unexpected(QStringLiteral("removeConnectionButton"));
        model.removeAccount(2);
        model.removeAccount(-1);
        QCOMPARE(unexpected.answered, 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(AccountManager::instance()->accounts().size(), 2);
        QCOMPARE(model.currentUserId(), 0);
    }

    // An account that leaves the manager without the model's removal takes its row along; a
    // new account given the same id is found as itself.
    void testReusedAccountIdFindsTheNewAccount()
    {
        UserModel model;
        const AccountStatePtr old = _server->addAccount();
        const QString id = old->account()->id();
        model.addUser(old);
        // Goes past the model on purpose. The row count is checked right after, with no wait, so
        // the model has to drop its row within this call.
        AccountManager::instance()->deleteAccount(old.data());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.userForAccountState(old.data()));
        // Passes the old id explicitly. The model must tell the two accounts apart by their state
        // objects, since their ids are equal.
        const AccountStatePtr reused = _server->addAccount({}, id);
        QCOMPARE(reused->account()->id(), id);
        model.addUser(reused);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.userForAccountState(reused.data()), model.userAt(0));
        QCOMPARE(model.indexOfAccountState(reused.data()), 0);
    }

    // A user's change refreshes the row it holds at that moment, also after rows above it left.
    void testRowChangesFollowTheUser()
    {
        UserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto states = accounts(3);
        for (const auto &state : states)
            model.addUser(state);
        {
            ModalButtonPress press(QStringLiteral("removeConnectionButton"));
            model.removeAccount(0);
        }
        // Row 0 is gone, so states.at(1) now sits in row 0 and states.at(2) in row 1. The spy
        // starts after the removal, and from here a row number remembered from the insertion would
        // be one too high.
        QSignalSpy changed(&model, &UserModel::dataChanged);
        QCOMPARE(model.index(1).data(UserModel::AvatarRole).toString(), QString());
        states.at(2)->account()->setAvatar(square(Qt::red));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        // The arguments of dataChanged are first index, last index and roles. Naming just the
        // avatar role keeps views from reading the whole row again.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{UserModel::AvatarRole});
        // The role gives an image provider URL built from the account id, not the picture, and
        // stays empty until there is an avatar.
        QCOMPARE(model.index(1).data(UserModel::AvatarRole).toString(),
                 QStringLiteral("image://avatars/") + states.at(2)->account()->id());

        changed.clear();
        // Emitted by hand to stand for a status change without asking the server. The three roles
        // must come in one signal and in this order, because the lists are compared element by
        // element.
        emit states.at(1)->account()->userStatusChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
                 (QList<int>{UserModel::StatusIconRole, UserModel::StatusEmojiRole,
                             UserModel::StatusMessageRole}));

        // The connection coming up refreshes "isConnected" of its row.
        changed.clear();
        QVERIFY(waitForState(states.at(2), AccountState::Connected));
        QTRY_VERIFY(model.isUserConnected(1));
        // Connecting may change other things of the account as well, so the test looks for one
        // fitting signal among those received instead of counting them.
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant> &change) {
            return change.at(0).toModelIndex().row() == 1
                && change.at(2).value<QList<int>>() == QList<int>{UserModel::IsConnectedRole};
        }));
        QVERIFY(model.index(1).data(UserModel::IsConnectedRole).toBool());
    }

    void testOpenServer_data()
    {
        QTest::addColumn<QString>("accountUrl");
        QTest::addColumn<QUrl>("opened");
        QTest::newRow("https") << "https://cloud.example.test/sub"
                               << QUrl("https://cloud.example.test/sub");
        QTest::newRow("http") << "http://cloud.example.test" << QUrl("http://cloud.example.test");
        // Without a scheme QUrl reads the whole text as a path, so the model has to supply "https"
        // to get an address a browser can open.
        QTest::newRow("no scheme")
            << "cloud.example.test/x" << QUrl("https://cloud.example.test/x");
    }

    void testOpenServer()
    {
        QFETCH(QString, accountUrl);
        QFETCH(QUrl, opened);
        UserModel model;
        model.openCurrentAccountServer(); // no current user: nothing
        QVERIFY(_opened.opened.isEmpty());
        const AccountPtr account = _server->makeAccount();
        // The URL is replaced before the account reaches the manager and the model. The host need
        // not exist, as the recorder receives the URL instead of a browser.
        account->setUrl(QUrl(accountUrl));
        model.addUser(AccountManager::instance()->addAccount(account));
        model.openCurrentAccountServer();
        QCOMPARE(_opened.opened, QList<QUrl>{opened});
    }

    // The apps menu lists the current account's navigation apps; the chat app only while the
    // assistant is the featured app.
    void testAppsModel_data()
    {
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QString>("featuredIcon");
        QTest::newRow("no assistant") << false << QStringList{"Files", "Calendar"}
                                      << "image://svgimage-custom-color/talk-app.svg";
        QTest::newRow("assistant") << true << QStringList{"Files", "Talk", "Calendar"}
                                   << "image://svgimage-custom-color/hx-assistant-app.svg";
    }

    void testAppsModel()
    {
        QFETCH(bool, assistant);
        QFETCH(QStringList, apps);
        QFETCH(QString, featuredIcon);
        // The apps and capabilities are put on the server before the account is made, so its first
        // fetch already finds them.
        _server->handler().accountApps().setNavigationApps(
            QJsonArray{app("files", "Files"), app("murmel", "Talk"), app("calendar", "Calendar")});
        if (assistant) {
            _server->handler().mergeCapabilities(
                QJsonObject{{QStringLiteral("assistant"),
                             QJsonObject{{QStringLiteral("enabled"), true},
                                         {QStringLiteral("version"), QStringLiteral("1.0.9")}}}});
        }
        auto *appsModel = UserAppsModel::instance();
        QAbstractItemModelTester tester(appsModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const AccountStatePtr state = _server->addAccount();
        auto *users = UserModel::instance();
        // The account is not added by hand: the apps model follows the shared UserModel, which
        // picks it up from the manager. Row 0 holds only because cleanup() emptied that model.
        QTRY_COMPARE(users->indexOfAccountState(state.data()), 0);
        QCOMPARE(users->currentUserId(), 0);
        User *user = users->currentUser();
        // Spied on before the connection is up, because the signal may come while connecting.
        // Together with the wait for the app list, it keeps the menu from being read half filled.
        QSignalSpy featured(user, &User::featuredAppChanged);
        QVERIFY(waitForState(state, AccountState::Connected));
        QTRY_VERIFY(!state->appList().isEmpty());
        QTRY_VERIFY(!featured.isEmpty());

        QStringList names;
        for (int row = 0; row < appsModel->rowCount(); ++row)
            names.append(appsModel->index(row).data(UserAppsModel::NameRole).toString());
        QCOMPARE(names, apps);
        const QModelIndex first = appsModel->index(0);
        QCOMPARE(first.data(UserAppsModel::UrlRole).toUrl(), state->findApp("files")->url());
        QCOMPARE(first.data(UserAppsModel::IconUrlRole).toString(),
                 state->findApp("files")->iconUrl().toString());
        QCOMPARE(appsModel->roleNames().value(258), QByteArray("appUrl"));
        QVERIFY(user->isFeaturedAppEnabled());
        QCOMPARE(user->featuredAppIcon(), featuredIcon);

        // The featured app: the assistant's page, else the chat app in the browser.
        _opened.opened.clear();
        users->openCurrentAccountFeaturedApp();
        QCOMPARE(_opened.opened.size(), 1);
        // The assistant is not among the navigation entries set above, so there is no app object
        // to compare with and only the end of the path is checked. Without it the URL must be
        // exactly that of the chat app.
        if (assistant)
            QVERIFY(_opened.opened.constFirst().path().endsWith(QLatin1String("/apps/assistant/")));
        else
            QCOMPARE(_opened.opened.constFirst(), state->findApp("murmel")->url());
    }

    // The model is the QML module's "UserModel": the tray's QML reads the current user's
    // colours, texts and folders through it.
    void testQmlSingleton()
    {
        qmlRegisterSingletonType<UserModel>(
            QmlModule::uri, QmlModule::versionMajor, QmlModule::versionMinor, "UserModel",
            [](QQmlEngine *, QJSEngine *) -> QObject * {
                QObject *model = UserModel::instance();
                // An engine deletes the singleton object it got from a provider unless C++ is
                // named as its owner. The shared model must outlive this test's engine, since
                // cleanup() still uses it.
                QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
                return model;
            });
        const AccountStatePtr state = _server->addAccount();
        // The row must be there before the component is created: numUsers() and
        // currentUserServer() are plain calls without a change signal, so their bindings would not
        // follow a later account.
        QTRY_COMPARE(UserModel::instance()->numUsers(), 1);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\n"
            "import com.brennic.desktopclient as HX\n"
            "QtObject {\n"
            "  property var user: HX.UserModel.currentUser\n"
            "  property color accent: user ? user.accentColor : \"transparent\"\n"
            "  property color header: user ? user.headerColor : \"transparent\"\n"
            "  property color headerText: user ? user.headerTextColor : \"transparent\"\n"
            "  property string name: user ? user.name : \"\"\n"
            "  property string server: HX.UserModel.currentUserServer()\n"
            "  property int folders: user ? user.groupFolders.length : -1\n"
            "  property int users: HX.UserModel.numUsers()\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/test/UserModelTest.qml")));
        // Declared after the engine and the component, so it is destroyed before them. A mistake
        // in the QML text gives null here, and the next line reports the reason.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        const AccountPtr account = state->account();
        QCOMPARE(object->property("accent").value<QColor>(), account->accentColor());
        QCOMPARE(object->property("header").value<QColor>(), account->headerColor());
        QCOMPARE(object->property("headerText").value<QColor>(), account->headerTextColor());
        QCOMPARE(object->property("name").toString(), account->prettyName());
        QCOMPARE(object->property("server").toString(),
                 UserModel::instance()->currentUser()->server());
        // Zero also proves that the QML saw a user, as the property would be -1 without one.
        QCOMPARE(object->property("folders").toInt(), 0);
        QCOMPARE(object->property("users").toInt(), 1);
    }

    void testAvatarImages()
    {
        ImageProvider provider;
        // An invalid size leaves the choice to the provider, which draws its fallback at 128 by
        // 128 on a transparent ground.
        const QImage white = answerOf(provider.requestImageResponse("fallbackWhite", QSize()));
        QCOMPARE(white.size(), QSize(128, 128));
        QVERIFY(!white.isNull());
        QCOMPARE(qAlpha(white.pixel(0, 0)), 0);
        const QImage black = answerOf(provider.requestImageResponse("fallbackBlack", QSize()));
        QCOMPARE(black.size(), QSize(128, 128));
        // The drawing has a head in the upper middle: white there in the one, black in the other.
        QCOMPARE(white.pixelColor(64, 44).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(black.pixelColor(64, 44).rgb(), QColor(Qt::black).rgb());

        // An account's own avatar, by account id, cut to a circle; no such account: no picture.
        const AccountStatePtr state = _server->addAccount();
        state->account()->setAvatar(square(Qt::green, 40));
        QTRY_VERIFY(UserModel::instance()->indexOfAccountState(state.data()) >= 0);
        const QImage own = answerOf(provider.requestImageResponse(state->account()->id(), {}));
        // The picture keeps the avatar's own 40 pixels when no size is asked for. The centre is
        // still green and the corner transparent, which shows the circle.
        QCOMPARE(own.size(), QSize(40, 40));
        QCOMPARE(own.pixelColor(20, 20).rgb(), QColor(Qt::green).rgb());
        QCOMPARE(qAlpha(own.pixel(0, 0)), 0);
        // A real null answer is needed here: the placeholder that answerOf() gives after a timeout
        // is not null and would fail the check.
        QVERIFY(answerOf(provider.requestImageResponse("987654", {})).isNull());

        // Another user's avatar through an account named by its display name, at the width
        // asked for, 64 when none is.
        const QString name = state->account()->displayName();
        // Clears what connecting and earlier steps requested, so that the search below can only
        // match this avatar's request.
        _server->handler().clearRequestLog();
        const QImage other = answerOf(provider.requestImageResponse(
            QStringLiteral("user-id=admin/local-account:") + name, QSize(0, 0)));
        QVERIFY(!other.isNull());
        // The expected colour comes from the fake server's own generator, so it needs no copy
        // here. The centre is worked out from the size received, which leaves that size open.
        const QColor generated
            = QColor::fromRgb(FakeServer::AvatarService::generatedColour("admin"));
        QCOMPARE(other.pixelColor(other.width() / 2, other.height() / 2).rgb(), generated.rgb());
        QCOMPARE(qAlpha(other.pixel(0, 0)), 0);
        const auto requests = _server->handler().requestLog();
        // Accepts the path with or without the file ending. It compares the end, so a request for
        // 640 would not pass as 64.
        const auto atSixtyFour = [](const FakeServer::LoggedRequest &r) {
            return r.path.endsWith(QLatin1String("/admin/64.png"))
                || r.path.endsWith(QLatin1String("/admin/64"));
        };
        QVERIFY(std::any_of(requests.cbegin(), requests.cend(), atSixtyFour));
        _server->handler().clearRequestLog();
        // The picture itself is dropped, but the wait is needed: once the answer is in, its
        // request is in the log.
        answerOf(provider.requestImageResponse(
            QStringLiteral("user-id=admin/local-account:") + name, QSize(96, 96)));
        const auto later = _server->handler().requestLog();
        QVERIFY(std::any_of(later.cbegin(), later.cend(), [](const FakeServer::LoggedRequest &r) {
            return r.path.contains(QLatin1String("/admin/96"));
        }));

        // An unknown user or account: a null picture.
        QVERIFY(answerOf(provider.requestImageResponse(
                             QStringLiteral("user-id=nobody/local-account:") + name, {}))
                    .isNull());
        // Must be announced before the request. The text has to match exactly, quotes included,
        // and the test fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Invalid account: \"nobody@nowhere\"");
        QVERIFY(answerOf(provider.requestImageResponse(
                             QStringLiteral("user-id=admin/local-account:nobody@nowhere"), {}))
                    .isNull());
    }
};

// Runs the private slots in the order they are declared. The moc include below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUserModel)
#include "testusermodel.moc"
