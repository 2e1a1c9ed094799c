#include "trayqmlfixture.h"

#include "base/qmlmodule.h"
#include "config/theme.h"
#include "filedetails/filedetailsqmltypes.h"
#include "tray/sortedactivitylistmodel.h"
#include "tray/svgimageprovider.h"
#include "tray/syncstatussummary.h"
#include "tray/trayimageprovider.h"
#include "tray/wheelhandler.h"
#include "userstatus/userstatusqmltypes.h"

#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml>

namespace TrayQmlFixture {

namespace {

// Stands in for the avatars of the account list: the two fallback pictures as plain discs,
// numbered ids as a disc in the account's header colour.
class AvatarProvider : public QQuickImageProvider
{
public:
    AvatarProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    { }

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // A default QSize is (-1, -1) and so not valid: a request without a size gets a disc of
        // 128 x 128.
        const QSize side = requestedSize.isValid() ? requestedSize : QSize(128, 128);
        QImage image(side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Ids other than the two fallback names keep this dark grey.
        QColor colour = Qt::darkGray;
        if (id == QLatin1String("fallbackWhite"))
            colour = Qt::white;
        else if (id == QLatin1String("fallbackBlack"))
            colour = Qt::black;
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(QPointF(0, 0), side));
        *size = side;
        return image;
    }
};

// Every test makes engines of its own; the same process-wide object serves all of them and
// stays ours.
template<typename T>
void registerSingleton(const char *name, T *(*instance)())
{
    using namespace ZAV::QmlModule;
    // Static, one for each T, so that the lambda below can reach it without a capture and after
    // this call has returned. A second call for the same T would keep the first getter.
    static T *(*const get)() = instance;
    qmlRegisterSingletonType<T>(uri, versionMajor, versionMinor, name,
                                [](QQmlEngine *, QJSEngine *) -> QObject * {
                                    QObject *object = get();
                                    // Without this the engine would delete the object when it
                                    // goes, and the next engine would be handed a dead one.
                                    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
                                    return object;
                                });
}

} // namespace

// ---- UserModel

UserModel *UserModel::instance()
{
    static UserModel model;
    return &model;
}

int UserModel::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return int(_users.size());
}

QVariant UserModel::data(const QModelIndex &index, int role) const
{
    // The list holds QPointers: a user deleted elsewhere leaves a null entry that still counts as
    // a row, and such a row has no data.
    if (index.row() < 0 || index.row() >= _users.size() || !_users.at(index.row()))
        return {};
    const User *user = _users.at(index.row());
    switch (role) {
    case NameRole:
        return user->name;
    case ServerRole:
        return user->server;
    case ServerHasUserStatusRole:
        return user->serverHasUserStatus;
    case StatusIconRole:
        return user->statusIcon;
    case StatusEmojiRole:
        return user->statusEmoji;
    case StatusMessageRole:
        return user->statusMessage;
    case DesktopNotificationsAllowedRole:
        return user->desktopNotificationsAllowed;
    case AvatarRole:
        return user->avatar;
    case IsCurrentUserRole:
        // Worked out from the current id instead of being stored in the user, which is why
        // makeCurrent() has to announce both the old and the new row.
        return index.row() == _currentUserId;
    case IsConnectedRole:
        return user->isConnected;
    case IdRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> UserModel::roleNames() const
{
    return {
        {NameRole, "name"},
        {ServerRole, "server"},
        {ServerHasUserStatusRole, "serverHasUserStatus"},
        {StatusIconRole, "statusIcon"},
        {StatusEmojiRole, "statusEmoji"},
        {StatusMessageRole, "statusMessage"},
        {DesktopNotificationsAllowedRole, "desktopNotificationsAllowed"},
        {AvatarRole, "avatar"},
        {IsCurrentUserRole, "isCurrentUser"},
        {IsConnectedRole, "isConnected"},
        {IdRole, "id"},
    };
}

QObject *UserModel::currentUser() const
{
    // The id is -1 with no current user, and during clear() it can still point past the emptied
    // list; both give null.
    if (_currentUserId < 0 || _currentUserId >= _users.size())
        return nullptr;
    return _users.at(_currentUserId);
}

void UserModel::addUser(User *user)
{
    // A user already listed keeps its row and its connections, so its signals are not handled
    // twice.
    if (_users.contains(user))
        return;
    const int row = int(_users.size());
    beginInsertRows(QModelIndex(), row, row);
    _users.append(user);
    // Having this model as the receiver lets clear() cut the connection. The row is looked up at
    // each signal, not kept from here.
    connect(user, &User::userChanged, this, [this, user] { refreshRow(user); });
    // No role carries the colours, so there is no row to refresh; announcing the current user
    // makes QML read them again through it.
    connect(user, &User::coloursChanged, this, [this, user] {
        if (currentUser() == user)
            emit currentUserChanged();
    });
    endInsertRows();
    // Only after endInsertRows(), since makeCurrent() emits dataChanged for a row that views must
    // already know. The first user added becomes current by itself; later ones do not.
    if (_currentUserId < 0)
        makeCurrent(row);
}

void UserModel::refreshRow(User *user)
{
    // indexOf() gives -1 for a user no longer in the list, and then nothing is emitted.
    const int row = int(_users.indexOf(user));
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void UserModel::setCurrentUser(User *user)
{
    if (!user) {
        clear();
        return;
    }
    addUser(user);
    // On an empty list addUser() has already made row 0 current, so this call returns early and
    // currentUserChanged is emitted once.
    makeCurrent(int(_users.indexOf(user)));
}

void UserModel::clear()
{
    beginResetModel();
    for (const auto &user : std::as_const(_users)) {
        // The users live on after the list is emptied; still connected, a later change of theirs
        // would reach this model, and adding one again would connect it twice.
        if (user)
            disconnect(user, nullptr, this, nullptr);
    }
    _users.clear();
    endResetModel();
    calls.clear();
    // The signal comes last, when the list is empty and the id is -1, so bindings that read either
    // see the final state. Calls that QML makes in answer to it are recorded after the wipe above.
    if (_currentUserId != -1) {
        _currentUserId = -1;
        emit currentUserChanged();
    }
}

void UserModel::setCurrentUserId(int id)
{
    // Recorded before the id is checked, so a call that changes nothing shows up too.
    // setCurrentUser() goes straight to makeCurrent() and leaves no record.
    calls.append(QStringLiteral("setCurrentUserId(%1)").arg(id));
    makeCurrent(id);
}

void UserModel::makeCurrent(int id)
{
    // An id past the end is ignored, but a negative one gets through and is clamped below: with
    // row 0 current, -5 leads to -1, no current user.
    if (id >= _users.size() || id == _currentUserId)
        return;
    const int previous = _currentUserId;
    // Set before the signals, because views call data() while handling them. Going from row 0 to
    // row 1 refreshes row 0, now not current, then row 1, and then announces the user.
    _currentUserId = std::max(id, -1);
    if (previous >= 0 && previous < _users.size())
        emit dataChanged(index(previous), index(previous), {IsCurrentUserRole});
    if (_currentUserId >= 0)
        emit dataChanged(index(_currentUserId), index(_currentUserId), {IsCurrentUserRole});
    emit currentUserChanged();
}

QString UserModel::currentUserServer() const
{
    const auto *user = qobject_cast<User *>(currentUser());
    return user ? user->server : QString();
}

bool UserModel::isUserConnected(int id) const
{
    if (id < 0 || id >= _users.size() || !_users.at(id))
        return false;
    return _users.at(id)->isConnected;
}

// ---- UserAppsModel

UserAppsModel *UserAppsModel::instance()
{
    static UserAppsModel model;
    return &model;
}

void UserAppsModel::setApps(const QList<App> &apps)
{
    // A full reset, as the new list need have nothing in common with the old one. The URLs
    // recorded in openedUrls stay.
    beginResetModel();
    _apps = apps;
    endResetModel();
}

int UserAppsModel::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return int(_apps.size());
}

QVariant UserAppsModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= _apps.size())
        return {};
    const App &app = _apps.at(index.row());
    switch (role) {
    // The three role numbers here are the keys of roleNames(); the two have to change together.
    case Qt::UserRole + 1:
        return app.name;
    case Qt::UserRole + 2:
        return app.url;
    case Qt::UserRole + 3:
        return app.iconUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> UserAppsModel::roleNames() const
{
    return {{Qt::UserRole + 1, "appName"},
            {Qt::UserRole + 2, "appUrl"},
            {Qt::UserRole + 3, "appIconUrl"}};
}

// ---- Systray

Systray *Systray::instance()
{
    static Systray systray;
    return &systray;
}

void Systray::setIsOpen(bool open)
{
    // Writing the same value emits nothing, so QML that sets the flag while answering
    // isOpenChanged does not go round in circles.
    if (_isOpen == open)
        return;
    _isOpen = open;
    emit isOpenChanged();
}

// ---- set-up

void registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using namespace ZAV::QmlModule;
    registerSingleton<ZAV::Theme>("Theme", &ZAV::Theme::instance);
    registerSingleton<UserModel>("UserModel", &UserModel::instance);
    registerSingleton<UserAppsModel>("UserAppsModel", &UserAppsModel::instance);
    registerSingleton<Systray>("Systray", &Systray::instance);
    qmlRegisterType<ZAV::SyncStatusSummary>(uri, versionMajor, versionMinor, "SyncStatusSummary");
    qmlRegisterType<ZAV::WheelHandler>(uri, versionMajor, versionMinor, "WheelHandler");
    // The drawers' pages: a file's details (with the activity list's model) and the user status.
    qmlRegisterType<ZAV::SortedActivityListModel>(uri, versionMajor, versionMinor,
                                                  "SortedActivityListModel");
    // Anonymous: QML can use objects of this type that C++ hands it, but cannot create one by
    // name.
    qmlRegisterAnonymousType<ZAV::AccountState>(uri, versionMajor);
    ZAV::registerFileDetailsQmlTypes();
    ZAV::registerUserStatusQmlTypes();

    // The function looks up the current user whenever it is called, so it follows changes of
    // UserModel; with no user it returns an empty pointer.
    ZAV::SyncStatusSummary::setCurrentAccountStateSource([] {
        const auto *user = qobject_cast<User *>(UserModel::instance()->currentUser());
        return user ? user->accountState : ZAV::AccountStatePtr();
    });
}

std::unique_ptr<QQmlApplicationEngine> makeEngine()
{
    registerTypes();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qml/theme"));
    // An engine takes ownership of its image providers, hence new ones for each engine.
    engine->addImageProvider(QStringLiteral("svgimage-custom-color"),
                             new ZAV::Ui::SvgImageProvider);
    engine->addImageProvider(QStringLiteral("tray-image-provider"), new ZAV::TrayImageProvider);
    engine->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
    return engine;
}

void resetStandIns()
{
    UserModel::instance()->clear();
    UserAppsModel::instance()->setApps({});
    UserAppsModel::instance()->openedUrls.clear();
    Systray *systray = Systray::instance();
    systray->setIsOpen(false);
    systray->syncIsPaused = false;
    // The member is written directly, which emits nothing by itself; QML still alive learns of the
    // reset through this signal.
    emit systray->syncIsPausedChanged();
    systray->useNormalWindow = false;
    systray->enableAddAccount = true;
    systray->initialisedWindows.clear();
    systray->resolveConflictsDialogs = 0;
    systray->lastConflicts.clear();
}

QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QByteArray &qml)
{
    // loadData() returns no result, so success is read from the count of root objects: with one
    // window loaded before, a failed load leaves it at 1 and a good one makes it 2, the new window
    // last.
    const int before = int(engine.rootObjects().size());
    // The URL is the base for relative paths in the text, as if it were a file in that directory.
    engine.loadData(qml, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/TestWindow.qml")));
    if (engine.rootObjects().size() <= before) {
        qWarning("The test window did not load");
        return nullptr;
    }
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
}

QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QUrl &file)
{
    const int before = int(engine.rootObjects().size());
    engine.load(file);
    if (engine.rootObjects().size() <= before) {
        qWarning("%s did not load", qPrintable(file.toString()));
        return nullptr;
    }
    // A root object that is not a window gives null here as well, through the cast.
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
}

QQuickItem *item(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    // Items declared in the window are the window's children; those of a component's own file
    // are children of the component's root.
    if (auto *found = window->findChild<QQuickItem *>(objectName))
        return found;
    // Delegates of views and repeaters have only a visual parent.
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *candidate = pending.takeFirst();
        if (candidate->objectName() == objectName)
            return candidate;
        pending.append(candidate->childItems());
    }
    return nullptr;
}

} // namespace TrayQmlFixture
