/*
 * Keeps the tray icon, its menu and the QML windows that open from it. The user model hooks should
 * be set first, because setTrayEngine reads the avatar hook and create the activity model;
 * setTrayEngine must come before create, which loads the tray window into that engine. From then
 * on showWindow and hideWindow change the window and _isOpen together. The pause state is computed
 * from the folders and renewed by their signals. Notices leave through the notifier, while the
 * call, editing, conflict and file details dialogs are built from QML components on the same
 * engine.
 */
#include "desktop/systray.h"

#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktop/desktopnotifier.h"
#include "folders/folderman.h"
#include "network/accessmanager.h"
#include "tray/svgimageprovider.h"
#include "tray/taskbarhint.h"
#include "tray/trayimageprovider.h"
#include "tray/trayplacement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QNetworkDiskCache>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>

namespace ZAV {

Q_LOGGING_CATEGORY(lcSystray, "brennicdrive.gui.systray", QtInfoMsg)

namespace {
constexpr int messageTimeoutMs = 10000;

// Built at the first call and shared by later ones, so setQmlFileForTesting and qmlFile work on
// the same table.
QHash<QString, QUrl> &qmlFilesForTesting()
{
    static QHash<QString, QUrl> files;
    return files;
}

// A link the call notice may hand to the browser: the web page of the call, nothing else.
bool isWebLink(const QString &link)
{
    const QUrl url(link);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
} // namespace

AccessManagerFactory::~AccessManagerFactory() = default;

// QML asks for managers when it needs them and may do so from several threads, so this has to stay
// reentrant: it makes new objects and touches no member. The cache is a child of its manager and
// goes with it.
QNetworkAccessManager *AccessManagerFactory::create(QObject *parent)
{
    auto *manager = new AccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    manager->setCache(cache);
    return manager;
}

// Code run by the constructor must not call this function: entering the initialisation of a local
// static again from within it is undefined behaviour.
Systray *Systray::instance()
{
    // Made on first use (the account manager may ask while accounts are restored) and kept
    // to the end of the process.
    static Systray *tray = new Systray;
    return tray;
}

Systray::Systray()
    : QSystemTrayIcon(nullptr)
    , _notifier(new DesktopNotifier(this, this))
{
    // Slots run in the order of their connections, so a new account first gets its menu and then
    // the window. showWindow does nothing as long as create has not made a window.
    AccountManager *accounts = AccountManager::instance();
    connect(accounts, &AccountManager::accountAdded, this, &Systray::buildContextMenu);
    connect(accounts, &AccountManager::accountRemoved, this, &Systray::buildContextMenu);
    buildContextMenu();
    // A newly added account opens the tray window.
    connect(accounts, &AccountManager::accountAdded, this, [this] { showWindow(); });
}

Systray::~Systray()
{
    // QSystemTrayIcon does not own its context menu, and the menu was made without a parent, so
    // nobody else deletes it.
    delete _contextMenu;
}

void Systray::setUserModelHooks(const UserModelHooks &hooks)
{
    // The former model is cut off first; otherwise a change of user in either model would reach
    // this object. Hooks without a user model are still stored, they just bring no connections.
    if (_hooks.userModel)
        disconnect(_hooks.userModel, nullptr, this, nullptr);
    _hooks = hooks;
    if (!_hooks.userModel)
        return;
    // Connected by name because the model is used through its meta object alone. The names are
    // checked at run time: a model lacking one of these signals only causes a warning.
    connect(_hooks.userModel, SIGNAL(currentUserChanged()), this, SLOT(slotCurrentUserChanged()));
    connect(_hooks.userModel, SIGNAL(addAccount()), this, SIGNAL(openAccountWizard()));
}

QString Systray::windowTitle() const
{
    return Theme::instance()->appNameGUI();
}

bool Systray::useNormalWindow() const
{
    return !TrayPlacement::placesWindows();
}

// Paths are relative to the GUI sources, such as "tray/MainWindow.qml". The replacement table is
// asked first, and an empty URL there counts as no entry.
QUrl Systray::qmlFile(const QString &path)
{
    const QUrl replacement = qmlFilesForTesting().value(path);
    if (!replacement.isEmpty())
        return replacement;
    return QUrl(QStringLiteral("qrc:/qml/src/gui/") + path);
}

void Systray::setQmlFileForTesting(const QString &path, const QUrl &url)
{
    // An empty URL takes the replacement back, after which qmlFile returns the built-in file
    // again.
    if (url.isEmpty())
        qmlFilesForTesting().remove(path);
    else
        qmlFilesForTesting().insert(path, url);
}

// ---- the menu

void Systray::buildContextMenu()
{
    // Deleted later, not at once: one of the old menu's own actions may have started the chain
    // that led here.
    if (_contextMenu)
        _contextMenu->deleteLater();
    _contextMenu = new QMenu;
    setContextMenu(_contextMenu);
    // The tray opens the menu at the click, which lies on the panel, and the toolkit lets a
    // menu use the whole screen: it would cover the panel.
    _contextMenu->installEventFilter(this);

    // The first entry depends on the accounts at the time of building, which is why the
    // constructor ties a rebuild to both account signals.
    if (!AccountManager::instance()->accounts().isEmpty()) {
        _contextMenu->addAction(tr("Open main dialog"), this, [this] { showWindow(); });
    } else {
        _contextMenu->addAction(tr("アカウント追加"), this, &Systray::openAccountWizard);
    }
    // The texts and visibility given here are provisional; updatePauseEntries sets them each time
    // the menu is about to show.
    _pauseAction = _contextMenu->addAction(tr("一時停止"), this, &Systray::slotPauseAllFolders);
    _resumeAction
        = _contextMenu->addAction(tr("同期を再開"), this, &Systray::slotUnpauseAllFolders);
    _contextMenu->addAction(tr("設定"), this, &Systray::openSettings);
    _contextMenu->addAction(tr("ヘルプ"), this, &Systray::openHelp);
    _contextMenu->addAction(tr("Brennic Drive を終了"), this, &Systray::shutdown);

    // The menu is the context object, so the connection ends with it on a rebuild. The direct call
    // finishes before the menu appears, so it opens with the right entries.
    connect(
        _contextMenu, &QMenu::aboutToShow, _contextMenu, [this] { updatePauseEntries(); },
        Qt::DirectConnection);
}

bool Systray::eventFilter(QObject *watched, QEvent *event)
{
    // Shown, not yet on the screen: the menu goes beside the panel, into the screen's free
    // area, as the menus of a panel open.
    if (watched == _contextMenu && event->type() == QEvent::Show) {
        const QRect shown = _contextMenu->geometry();
        // The centre decides which screen the menu belongs to when it overlaps two. It may lie on
        // no screen at all, and then the menu's own screen is taken.
        QScreen *screen = QGuiApplication::screenAt(shown.center());
        if (!screen)
            screen = _contextMenu->screen();
        if (screen) {
            const QRect fitted = TrayPlacement::fitRectOnScreen(
                screen->availableGeometry(), 0, shown.topLeft(), shown.bottomRight());
            if (fitted != shown)
                _contextMenu->move(fitted.topLeft());
        }
    }
    // The show event is only observed: the base class's answer is returned, so the menu still
    // handles the event itself.
    return QSystemTrayIcon::eventFilter(watched, event);
}

// Of three folders with one paused, both entries show, with the wording for all folders. A single
// paused folder leaves only the resume entry, in its short wording. Without folders both are
// hidden.
void Systray::updatePauseEntries()
{
    bool anyPaused = false;
    bool anyUnpaused = false;
    qsizetype folderCount = 0;
    if (FolderMan *folders = FolderMan::instance()) {
        const auto &map = folders->map();
        folderCount = map.size();
        for (const Folder *folder : map) {
            if (folder->syncPaused())
                anyPaused = true;
            else
                anyUnpaused = true;
        }
    }
    if (_pauseAction) {
        _pauseAction->setVisible(anyUnpaused);
        _pauseAction->setEnabled(anyUnpaused);
        _pauseAction->setText(folderCount > 1 ? tr("全ての同期を一時停止") : tr("一時停止"));
    }
    if (_resumeAction) {
        _resumeAction->setVisible(anyPaused);
        _resumeAction->setEnabled(anyPaused);
        _resumeAction->setText(folderCount > 1 ? tr("すべての同期を再開") : tr("同期を再開"));
    }
}

// ---- pausing

void Systray::setPausedForAllFolders(bool paused)
{
    FolderMan *folders = FolderMan::instance();
    if (!folders)
        return;
    // Raw pointers, to compare with what Folder::accountState() returns. A folder whose account is
    // not in the manager's list is left as it is.
    QList<AccountState *> accountStates;
    const auto accounts = AccountManager::instance()->accounts();
    for (const auto &accountState : accounts)
        accountStates.append(accountState.data());
    // A copy, so the loop keeps its list even if a slot that runs on a pause change alters the
    // folder manager's map.
    const auto map = folders->map();
    for (Folder *folder : map) {
        if (!accountStates.contains(folder->accountState()))
            continue;
        // The flag is set before the running sync is ended, so whatever reacts to that end already
        // finds the folder paused.
        folder->setSyncPaused(paused);
        if (paused)
            folder->slotTerminateSync();
    }
}

void Systray::slotUpdateSyncPausedState()
{
    // Without any folder this stays true, so an empty list reports as paused.
    bool allPaused = true;
    if (FolderMan *folders = FolderMan::instance()) {
        const auto map = folders->map();
        for (Folder *folder : map) {
            // Connected before the check, because the loop stops at the first running folder. With
            // paused, running, paused, the third is not connected in this pass, and need not be:
            // the result can only turn true after the second changes, which runs this slot again
            // and gets further. UniqueConnection keeps these repeated passes from stacking up
            // connections.
            connect(folder, &Folder::syncPausedChanged, this, &Systray::slotUpdateSyncPausedState,
                    Qt::UniqueConnection);
            if (!folder->syncPaused()) {
                allPaused = false;
                break;
            }
        }
    }
    _syncIsPaused = allPaused;
    // Sent after each pass, whether or not the value changed.
    emit syncIsPausedChanged();
}

// _syncIsPaused is not written here. It follows through syncPausedChanged of the folders that
// slotUpdateSyncPausedState has connected.
void Systray::slotUnpauseAllFolders()
{
    setPausedForAllFolders(false);
}

void Systray::slotPauseAllFolders()
{
    setPausedForAllFolders(true);
}

void Systray::setSyncIsPaused(bool syncIsPaused)
{
    // Set at once, then open to correction: each folder's change can recompute the flag. Pausing
    // running folders A and B may pass through false after A and reach true after B. The final
    // signal reports whatever value stands then.
    _syncIsPaused = syncIsPaused;
    setPausedForAllFolders(syncIsPaused);
    emit syncIsPausedChanged();
}

// Changes only the flag and tells QML; the window itself is shown or hidden by showWindow and
// hideWindow, which test this flag first.
void Systray::setIsOpen(bool isOpen)
{
    _isOpen = isOpen;
    emit isOpenChanged();
}

// ---- the engine and the tray window

void Systray::setTrayEngine(QQmlApplicationEngine *trayEngine)
{
    if (!trayEngine)
        return;
    // The engine passed in serves only as the parent of a new one. It must not be the engine made
    // by an earlier call, since that is deleted next and would take its new child along. Deleting
    // the old engine also deletes the windows and notices parented to it.
    auto *engine = new QQmlApplicationEngine(trayEngine);
    delete _trayEngine;
    _trayEngine = engine;

    // Must be set before the engine runs any QML. The engine does not take ownership of the
    // factory, which is a member here and has to outlive it.
    engine->setNetworkAccessManagerFactory(&_accessManagerFactory);
    engine->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
    engine->addImportPath(QStringLiteral("qrc:/qml/theme"));

    // Read only here, so a hook plugged in later does not reach this engine. The engine owns and
    // deletes its image providers, so the hook has to return a new one on each call.
    if (_hooks.makeAvatarProvider) {
        if (QQmlImageProviderBase *avatars = _hooks.makeAvatarProvider())
            engine->addImageProvider(QStringLiteral("avatars"), avatars);
    }
    engine->addImageProvider(QStringLiteral("svgimage-custom-color"), new Ui::SvgImageProvider);
    // A function rather than a fixed list: it reads the account manager whenever it is called and
    // so also finds accounts added later.
    engine->addImageProvider(QStringLiteral("tray-image-provider"), new TrayImageProvider([] {
                                 QList<AccountPtr> accounts;
                                 const auto states = AccountManager::instance()->accounts();
                                 for (const auto &state : states)
                                     accounts.append(state->account());
                                 return accounts;
                             }));
}

void Systray::create()
{
    if (_trayEngine) {
        // Without an account or a hook the empty model stands in, so the QML finds a model under
        // this name while it loads.
        QAbstractItemModel *activityModel = &_emptyActivityModel;
        if (!AccountManager::instance()->accounts().isEmpty() && _hooks.activityModelOfCurrentUser)
            activityModel = _hooks.activityModelOfCurrentUser();
        // Set before the component is created, because its bindings read the name during creation.
        _trayEngine->rootContext()->setContextProperty(QStringLiteral("activityModel"),
                                                       activityModel);
        QQmlComponent component(_trayEngine.data(), qmlFile(QStringLiteral("tray/MainWindow.qml")));
        if (component.isError()) {
            qCWarning(lcSystray) << component.errorString();
        } else {
            QObject *object = component.create();
            if (auto *window = qobject_cast<QQuickWindow *>(object)) {
                // The window lives as long as the engine it was made in.
                static_cast<QObject *>(window)->setParent(_trayEngine.data());
                _trayWindow = window;
            } else {
                // Two cases end here: creation failed and the component knows why, or the root
                // object is no window. Deleting null in the first case does nothing.
                if (!object)
                    qCWarning(lcSystray) << component.errorString();
                delete object;
            }
        }
    }
    hideWindow();
    emit activated(QSystemTrayIcon::Unknown);
    // The first pass connects the folders that exist already; folderListChanged repeats it for
    // later ones. The unique connection allows create to run more than once.
    slotUpdateSyncPausedState();
    if (FolderMan *folders = FolderMan::instance())
        connect(folders, &FolderMan::folderListChanged, this, &Systray::slotUpdateSyncPausedState,
                Qt::UniqueConnection);
}

void Systray::slotCurrentUserChanged()
{
    if (_trayEngine) {
        QAbstractItemModel *activityModel
            = _hooks.activityModelOfCurrentUser ? _hooks.activityModelOfCurrentUser() : nullptr;
        // Setting a context property again refreshes the bindings that read it, so an existing
        // window moves to the new user's activities without being loaded anew.
        _trayEngine->rootContext()->setContextProperty(QStringLiteral("activityModel"),
                                                       activityModel);
    }
    if (_hooks.rebuildApps)
        _hooks.rebuildApps();
}

void Systray::showWindow(WindowPosition position)
{
    // A call while the window is open does nothing, it does not even raise it. Calls before create
    // has made the window are ignored too.
    if (_isOpen || !_trayWindow)
        return;
    if (position == WindowPosition::Center) {
        positionWindowAtScreenCenter(_trayWindow);
    } else {
        // Next to the tray, where there is one and no normal window is asked for.
        positionWindowAtTray(_trayWindow);
    }
    // A frameless pop-up of the tray is no task of the panel; a normal window is.
    if (!useNormalWindow())
        TaskbarHint::keepOutOfTaskbar(_trayWindow);
    // Position and taskbar hint are settled before this, so the window does not first appear in
    // the wrong place or as a panel entry.
    _trayWindow->show();
    _trayWindow->raise();
    _trayWindow->requestActivate();
    setIsOpen(true);
    // Activities are fetched on each opening, after the window is already up.
    if (_hooks.fetchCurrentActivityModel)
        _hooks.fetchCurrentActivityModel();
}

void Systray::hideWindow()
{
    // The counterpart of showWindow: with nothing open, isOpenChanged is not emitted either.
    if (!_isOpen || !_trayWindow)
        return;
    _trayWindow->hide();
    setIsOpen(false);
}

void Systray::forceWindowInit(QQuickWindow *window) const
{
    if (!window)
        return;
    // Its native window is made without mapping it: on X11 a map, unmap and map again in quick
    // succession races the window manager, and the window can stay unmapped for good.
    window->create();
}

void Systray::positionWindowAtTray(QQuickWindow *window) const
{
    TrayPlacement::positionWindowAtTray(window, geometry());
}

void Systray::positionWindowAtScreenCenter(QQuickWindow *window) const
{
    TrayPlacement::positionWindowAtScreenCenter(window);
}

void Systray::positionNotificationWindow(QQuickWindow *window) const
{
    TrayPlacement::positionNotificationWindow(window, geometry());
}

void Systray::destroyDialog(QQuickWindow *window) const
{
    if (!window)
        return;
    // destroy releases the native window at once, so it disappears now. The object itself waits
    // for the event loop, since the call may come from the dialog's own QML code.
    window->destroy();
    window->deleteLater();
}

// ---- messages

void Systray::showMessage(const QString &title, const QString &message,
                          QSystemTrayIcon::MessageIcon icon)
{
    // The notifier holds this object as a plain QSystemTrayIcon, so its fallback uses the base
    // class's balloon and does not come back here.
    _notifier->notify(title, message, icon, messageTimeoutMs);
    // Emitted without waiting for the notice: it may still be queued for the service's answer or
    // end up as a balloon.
    emit messageShown(title, message, icon);
}

void Systray::showUpdateMessage(const QString &title, const QString &message, const QUrl &webUrl)
{
    Q_UNUSED(webUrl)
    showMessage(title, message, QSystemTrayIcon::Information);
}

void Systray::showTalkMessage(const QString &title, const QString &message, const QString &replyTo,
                              const QString &token, const AccountStatePtr &accountState)
{
    Q_UNUSED(replyTo)
    Q_UNUSED(token)
    Q_UNUSED(accountState)
    showMessage(title, message, QSystemTrayIcon::Information);
}

// ---- dialogs

void Systray::createCallDialog(const Activity &callNotification,
                               const AccountStatePtr &accountState)
{
    qCDebug(lcSystray) << "Starting a new call dialog for notification with id: "
                       << callNotification.id << "with text: " << callNotification.subject;
    // One notice per notification id. The id is recorded at the very end, so an attempt that fails
    // on the way can be repeated.
    if (!_trayEngine || _callsAlreadyNotified.contains(callNotification.id))
        return;

    const TalkNotificationData &talk = callNotification.talkNotificationData;
    // Plain maps, which QML reads as JavaScript objects; the keys are the property names its code
    // uses.
    const QVariantMap talkNotificationData{
        {QStringLiteral("conversationToken"), talk.conversationToken},
        {QStringLiteral("messageId"), talk.messageId},
        {QStringLiteral("messageSent"), talk.messageSent},
        {QStringLiteral("userAvatar"), talk.userAvatar},
    };
    // The notice hands its links to the browser: only web pages get there.
    QVariantList links;
    for (const ActivityLink &link : callNotification.links) {
        if (!isWebLink(link.link)) {
            qCWarning(lcSystray) << "Call notice link dropped, not a web page:" << link.link;
            continue;
        }
        links.append(QVariantMap{
            {QStringLiteral("imageSource"), link.imageSource},
            {QStringLiteral("imageSourceHovered"), link.imageSourceHovered},
            {QStringLiteral("label"), link.label},
            {QStringLiteral("link"), link.link},
            {QStringLiteral("primary"), link.primary},
            {QStringLiteral("verb"), link.verb},
        });
    }
    // Unlike a bad entry in the list, a bad main link does not drop anything: the notice still
    // appears, with an empty link.
    const QString callLink = isWebLink(callNotification.link.toString())
        ? callNotification.link.toString()
        : QString();
    // The values are in place before the notice's completion handlers run. Each key has to match a
    // property of the QML root object.
    const QVariantMap initialProperties{
        {QStringLiteral("accountState"), QVariant::fromValue<QObject *>(accountState.data())},
        {QStringLiteral("talkNotificationData"), talkNotificationData},
        {QStringLiteral("links"), links},
        {QStringLiteral("subject"), callNotification.subject},
        {QStringLiteral("link"), callLink},
    };
    QQmlComponent component(_trayEngine.data(),
                            qmlFile(QStringLiteral("tray/CallNotificationDialog.qml")));
    if (component.isError()) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    QObject *notice = component.createWithInitialProperties(initialProperties);
    if (!notice) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    // The notice shows, places and closes itself; the engine keeps it until then.
    notice->setParent(_trayEngine);
    _callsAlreadyNotified.insert(callNotification.id);
}

void Systray::createEditFileLocallyLoadingDialog(const QString &fileName)
{
    // Only one such dialog at a time: while it exists, a call for another file name changes
    // nothing.
    if (_editFileLocallyLoadingDialog)
        return;
    if (!_trayEngine) {
        qCWarning(lcSystray) << "No tray engine for the local editing dialog";
        return;
    }
    qCDebug(lcSystray) << "Opening a file local editing dialog...";
    QQmlComponent component(_trayEngine.data(),
                            qmlFile(QStringLiteral("tray/EditFileLocallyLoadingDialog.qml")));
    if (component.isError()) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    QObject *dialog
        = component.createWithInitialProperties({{QStringLiteral("fileName"), fileName}});
    if (!dialog) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    dialog->setParent(_trayEngine);
    // Remembered only after creation succeeded, so a failed attempt does not block the next one.
    _editFileLocallyLoadingDialog = dialog;
}

void Systray::destroyEditFileLocallyLoadingDialog()
{
    if (!_editFileLocallyLoadingDialog)
        return;
    qCDebug(lcSystray) << "Closing a file local editing dialog...";
    // Hidden at once: the deletion waits for the event loop.
    if (auto *window = qobject_cast<QQuickWindow *>(_editFileLocallyLoadingDialog.data()))
        window->hide();
    _editFileLocallyLoadingDialog->deleteLater();
    // Cleared without waiting for the deletion, so a new dialog can be created while the old
    // object still exists.
    _editFileLocallyLoadingDialog.clear();
}

void Systray::createResolveConflictsDialog(const ActivityList &allConflicts)
{
    if (!_trayEngine) {
        qCWarning(lcSystray) << "No tray engine for the conflicts dialog";
        return;
    }
    QQmlComponent component(_trayEngine.data(),
                            qmlFile(QStringLiteral("ResolveConflictsDialog.qml")));
    if (component.isError()) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    // The list travels as a QVariant of type ActivityList, so the QML property receives the
    // conflicts as one value.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("allConflicts"), QVariant::fromValue(allConflicts)}});
    if (!object) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    // The parent is the application, so replacing the tray engine does not delete this window as a
    // child.
    object->setParent(QCoreApplication::instance());
    if (auto *window = qobject_cast<QQuickWindow *>(object)) {
        // Its 600 x 800 do not fit every screen; its buttons must stay on it.
        TrayPlacement::fitIntoAvailableArea(window);
        window->show();
        window->raise();
        window->requestActivate();
    } else {
        delete object;
    }
}

// Entries turn null when their window is deleted elsewhere, for example together with its engine.
// They are skipped here and removed by raiseFileDetailsWindows.
QList<QQuickWindow *> Systray::fileDetailsWindows() const
{
    QList<QQuickWindow *> windows;
    for (const auto &window : _fileDetailsWindows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

bool Systray::raiseFileDetailsWindows(const QString &localPath)
{
    if (_fileDetailsWindows.isEmpty())
        return false;
    // erase returns the next position, so the iterator is advanced by hand only for an entry that
    // stays.
    for (auto it = _fileDetailsWindows.begin(); it != _fileDetailsWindows.end();) {
        QQuickWindow *window = *it;
        if (!window) {
            it = _fileDetailsWindows.erase(it);
            continue;
        }
        // A hidden window counts as closed: its native window is released now and its object
        // deleted from the event loop.
        if (!window->isVisible()) {
            window->destroy();
            window->deleteLater();
            it = _fileDetailsWindows.erase(it);
            continue;
        }
        if (!localPath.isEmpty() && window->property("localPath").toString() != localPath) {
            it = _fileDetailsWindows.erase(it);
            continue;
        }
        window->show();
        window->raise();
        window->requestActivate();
        ++it;
    }
    // An entry still present here was raised above, so true tells createFileDetailsDialog that no
    // new window is needed.
    return !_fileDetailsWindows.isEmpty();
}

void Systray::createFileDetailsDialog(const QString &localPath)
{
    if (raiseFileDetailsWindows(localPath)) {
        qCDebug(lcSystray) << "Reopening an existing file details dialog for " << localPath;
        return;
    }
    qCDebug(lcSystray) << "Opening new file details dialog for " << localPath;
    if (!_trayEngine) {
        qCWarning(lcSystray) << "Could not open file details dialog for" << localPath
                             << "as no tray engine was available";
        return;
    }
    FolderMan *folders = FolderMan::instance();
    // The folder supplies the account state for the window, so a path outside the synced folders
    // cannot get one.
    Folder *folder = folders ? folders->folderForPath(localPath) : nullptr;
    if (!folder) {
        qCWarning(lcSystray) << "Could not open file details dialog for" << localPath
                             << "no responsible folder found";
        return;
    }
    QQmlComponent component(_trayEngine.data(),
                            qmlFile(QStringLiteral("filedetails/FileDetailsWindow.qml")));
    if (component.isError()) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    QObject *object = component.createWithInitialProperties({
        {QStringLiteral("accountState"), QVariant::fromValue<QObject *>(folder->accountState())},
        {QStringLiteral("localPath"), localPath},
    });
    if (!object) {
        qCWarning(lcSystray) << component.errorString();
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qCWarning(lcSystray)
            << "File details dialog window resulted in creation of object that was not a window!";
        // The object has no parent yet, so nothing else would delete it.
        delete object;
        return;
    }
    // QWindow has its own setParent, which takes a QWindow and hides QObject's. The cast reaches
    // the latter, which ties only the lifetime to the engine and does not nest the window.
    static_cast<QObject *>(window)->setParent(_trayEngine.data());
    _fileDetailsWindows.append(window);
    window->show();
    window->raise();
    window->requestActivate();
}

void Systray::createShareDialog(const QString &localPath)
{
    createFileDetailsDialog(localPath);
    // The page is chosen by a signal after the dialog call, so a window just created hears it as
    // well as one that was merely raised.
    emit showFileDetailsPage(localPath, FileDetailsPage::Sharing);
}

void Systray::createFileActivityDialog(const QString &localPath)
{
    createFileDetailsDialog(localPath);
    emit showFileDetailsPage(localPath, FileDetailsPage::Activity);
}

void Systray::presentShareViewInTray(const QString &localPath)
{
    FolderMan *folders = FolderMan::instance();
    Folder *folder = folders ? folders->folderForPath(localPath) : nullptr;
    if (!folder) {
        qCWarning(lcSystray) << "Could not open file details view in tray for" << localPath
                             << "no responsible folder found";
        return;
    }
    qCDebug(lcSystray) << "Opening file details view in tray for " << localPath;
    // No window is created or shown here: the signal hands the account, path and page to whoever
    // displays the details in the tray.
    emit showFileDetails(folder->accountState(), localPath, FileDetailsPage::Sharing);
}

} // namespace ZAV
