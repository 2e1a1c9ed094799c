/*
 * Shows the sharing view in a QML window against a test server and lets tests act on it as a
 * person would. setUp() must succeed first, since items, shares and the view use the server,
 * account and folder it makes. showShareView() then builds an engine and a window over one path,
 * and the finders start from that window to reach the view's model and rows. Clicks and keys go in
 * as window events, and sharingRequests() tells what reached the server.
 */
#include "sharingqmlsession.h"

#include "accounts/accountmanager.h"
#include "config/theme.h"
#include "screenshots.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "tray/user.h"
#include "trayhostfixture.h"
#include "trayqmlfixture.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace ZAV;

SharingQmlSession::SharingQmlSession() = default;

SharingQmlSession::~SharingQmlSession()
{
    // Teardown runs from the user of a thing to the thing: the window and engine show the account,
    // the folder manager holds a folder of it, and the account talks to the server, which goes
    // last. _window is a plain pointer that owns nothing, so it is only cleared.
    if (_window)
        _window->close();
    _engine.reset();
    _window = nullptr;
    _folderMan.reset();
    _account = {};
    TraySession::tearDownAccounts();
    _server.reset();
}

bool SharingQmlSession::setUp()
{
    _server = std::make_unique<DesktopAccountServer>();
    _server->handler().mergeCapabilities(sharing().capabilities());
    if (!_account.setUp(*_server))
        return false;
    // With an hour between refreshes, the periodic notification requests stay out of a test's way.
    _account.user->setNotificationRefreshInterval(std::chrono::hours(1));
    _folderMan = std::make_unique<FolderMan>();
    // The local folder lies in the session's temporary directory, which removes itself only after
    // the destructor's body has let the folder manager go.
    _folder = TraySession::addFolder(*_folderMan, _account.state,
                                     _dir.path() + QStringLiteral("/Sync"));
    if (!_folder) {
        qWarning("The sync folder could not be added");
        return false;
    }
    return true;
}

void SharingQmlSession::applyPolicy()
{
    _server->handler().mergeCapabilities(sharing().capabilities());
    // The account is handed the server's merged capabilities directly, with no fetch to wait for.
    _account.state->account()->setCapabilities(_server->handler().capabilities().toVariantMap());
}

void SharingQmlSession::addItem(const QString &relative, bool directory,
                                EncryptionStatusEnums::JournalDbEncryptionStatus encryption,
                                const QByteArray &mangledName)
{
    FakeServer::ServerTree &tree = _server->handler().tree();
    FakeServer::ServerItem &item
        = directory ? tree.mkdir(relative) : tree.insertFile(relative, "content of a file");
    item.properties.insert(QLatin1String(WebDav::ocsNamespace)
                               + QStringLiteral(":share-permissions"),
                           QString::number(sharing().policy().defaultPermissions));
    const QString local = _folder->cleanPath() + QLatin1Char('/') + relative;
    if (directory) {
        QDir().mkpath(local);
    } else {
        // Only the directory branch makes local folders, so add "docs" before "docs/a.txt": QFile
        // does not create a missing parent, and the file would not reach the disk.
        QFile file(local);
        if (file.open(QIODevice::WriteOnly))
            file.write(item.content);
    }
    SyncJournalFileRecord record;
    record._path = relative.toUtf8();
    record._type = directory ? ItemTypeDirectory : ItemTypeFile;
    record._etag = item.etag;
    record._fileId = item.id;
    record._remotePerm = RemotePermissions::fromDbValue("WDNVCKR");
    record._e2eEncryptionStatus = encryption;
    record._e2eMangledName = mangledName;
    if (!_folder->journalDb()->setFileRecord(record))
        qWarning("The journal did not take %s", qPrintable(relative));
}

QString SharingQmlSession::addShare(int type, const QString &path, const QString &shareWith,
                                    const QString &displayName)
{
    FakeServer::SharingService::Share share;
    share.shareType = type;
    share.owner = _server->login();
    share.ownerDisplayName = _server->login();
    share.path = path;
    share.shareWith = shareWith;
    share.shareWithDisplayName = displayName;
    // Type 3 is given the permissions 1, every other type 31, which is 1+2+4+8+16, the five lowest
    // bits set.
    share.permissions = type == 3 ? 1 : 31;
    return sharing().addShare(share);
}

QQuickWindow *SharingQmlSession::showShareView(const QString &relative, bool isFolder,
                                               bool waitForList)
{
    _engine = std::make_unique<TraySession::Engine>();
    QQmlContext *context = (*_engine)->rootContext();
    // Context properties are set before the window loads, because the QML reads these names in its
    // bindings while it is created. The account state goes in as a plain QObject pointer, so the
    // session must keep it alive as long as the engine.
    context->setContextProperty(QStringLiteral("testAccountState"),
                                QVariant::fromValue<QObject *>(_account.state.data()));
    context->setContextProperty(QStringLiteral("testLocalPath"),
                                QString(_folder->cleanPath() + QLatin1Char('/') + relative));
    context->setContextProperty(QStringLiteral("testIsFolder"), isFolder);
    context->setContextProperty(QStringLiteral("testFileName"),
                                relative.section(QLatin1Char('/'), -1));
    // item() and model() look for the object names given here, and the stack starts with one page,
    // which openDetailsPage() counts on. In this raw string a closing parenthesis followed by a
    // double quote ends the text, so the QML must not contain that pair.
    _window = TrayQmlFixture::loadWindow(**_engine, QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import Style 1.0
        import com.brennic.desktopclient 1.0 as HX
        import "qrc:/qml/src/gui/filedetails"
        ApplicationWindow {
            width: 420
            height: 560
            visible: true
            color: palette.window
            // As the program's windows: the desktop's palette.
            palette.window: HX.Theme.systemPalette.window
            palette.windowText: HX.Theme.systemPalette.windowText
            palette.base: HX.Theme.systemPalette.base
            palette.alternateBase: HX.Theme.systemPalette.alternateBase
            palette.text: HX.Theme.systemPalette.text
            palette.button: HX.Theme.systemPalette.button
            palette.buttonText: HX.Theme.systemPalette.buttonText
            palette.brightText: HX.Theme.systemPalette.brightText
            palette.light: HX.Theme.systemPalette.light
            palette.midlight: HX.Theme.systemPalette.midlight
            palette.mid: HX.Theme.systemPalette.mid
            palette.dark: HX.Theme.systemPalette.dark
            palette.shadow: HX.Theme.systemPalette.shadow
            palette.highlight: HX.Theme.systemPalette.highlight
            palette.highlightedText: HX.Theme.systemPalette.highlightedText
            palette.toolTipBase: HX.Theme.systemPalette.toolTipBase
            palette.toolTipText: HX.Theme.systemPalette.toolTipText
            palette.placeholderText: HX.Theme.systemPalette.placeholderText
            palette.link: HX.Theme.systemPalette.link
            QtObject {
                id: details
                property bool isFolder: testIsFolder
                property string name: testFileName
                // The file's own type icon, as the real file details give it.
                property string iconUrl: "image://tray-image-provider/:/fileicon" + testLocalPath
            }
            StackView {
                id: stack
                objectName: "stack"
                anchors.fill: parent
                initialItem: Page {
                    objectName: "filePage"
                    background: Rectangle { color: palette.window }
                    ShareView {
                        objectName: "shareView"
                        anchors.fill: parent
                        horizontalPadding: Style.standardSpacing
                        accountState: testAccountState
                        localPath: testLocalPath
                        fileDetails: details
                        rootStackView: stack
                    }
                }
            }
        }
    )"));
    if (!_window)
        return nullptr;
    if (!QTest::qWaitForWindowExposed(_window)) {
        qWarning("The window was not exposed");
        return nullptr;
    }
    ShareModel *shares = model();
    // Without the wait the caller gets the window while the list may still be loading, and a
    // missing model is no error either.
    if (!waitForList)
        return _window;
    if (!shares
        || !QTest::qWaitFor(
            [shares] { return !shares->fetchOngoing() && shares->hasInitialShareFetchCompleted(); },
            int(TestUtils::timeBudgetMs(15000)))) {
        qWarning("The share list did not load");
        return nullptr;
    }
    return _window;
}

QQuickItem *SharingQmlSession::item(const QString &objectName) const
{
    return TrayQmlFixture::item(_window, objectName);
}

ShareModel *SharingQmlSession::model() const
{
    QQuickItem *view = item(QStringLiteral("shareView"));
    return view ? view->property("shareModel").value<ShareModel *>() : nullptr;
}

QList<QQuickItem *> SharingQmlSession::rows() const
{
    QList<QQuickItem *> found
        = TrayHostFixture::itemsNamed(_window->contentItem(), QStringLiteral("shareDelegate"));
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](QQuickItem *row) { return !row->isVisible(); }),
                found.end());
    // The order in the item tree need not be the order on screen, so rows go by their vertical
    // scene position: rows at 80, 0 and 40 come out as 0, 40, 80.
    std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
}

QQuickItem *SharingQmlSession::rowWithText(const QString &text) const
{
    for (QQuickItem *row : rows()) {
        if (row->property("text").toString() == text)
            return row;
    }
    return nullptr;
}

QStringList SharingQmlSession::rowTexts() const
{
    QStringList texts;
    for (QQuickItem *row : rows())
        texts.append(row->property("text").toString());
    return texts;
}

QQuickItem *SharingQmlSession::child(QQuickItem *parent, const QString &objectName)
{
    // A null parent passes through, so looking for a button in a row that was not found ends as
    // null, which click() turns into false.
    return parent ? TrayHostFixture::findItem(parent, objectName) : nullptr;
}

bool SharingQmlSession::shown(QQuickItem *item)
{
    // isVisible() can be true for an item laid out with no area, so the size is asked too.
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    return true;
}

bool SharingQmlSession::click(QQuickItem *target)
{
    if (!target || !target->isVisible() || !target->window())
        return false;
    TrayHostFixture::click(target);
    return true;
}

void SharingQmlSession::typeText(QWindow *window, const QString &text)
{
    // Each character is narrowed to a char, hence the limit to ASCII; the caller must first give
    // the right item the focus.
    for (const QChar c : text)
        QTest::keyClick(window, char(c.unicode()));
}

QList<FakeServer::LoggedRequest> SharingQmlSession::sharingRequests(const QByteArray &verb) const
{
    QList<FakeServer::LoggedRequest> found;
    for (const auto &request : _server->handler().requests(verb)) {
        // Every PROPFIND is kept, whatever its path; requests of other verbs count only below the
        // sharing path, so a GET elsewhere is dropped.
        if (verb == "PROPFIND"
            || request.path.startsWith(QLatin1String("/ocs/v2.php/apps/files_sharing/")))
            found.append(request);
    }
    return found;
}

QQuickItem *SharingQmlSession::openDetailsPage(QQuickItem *row)
{
    QQuickItem *stack = item(QStringLiteral("stack"));
    // A page popped before goes with the end of its transition.
    if (!QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); },
                         int(TestUtils::timeBudgetMs(10000))))
        qWarning("The stack view is still busy");
    // Carries out pending deletions now, so that no old details page with the same object name is
    // left beside the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!click(child(row, QStringLiteral("moreButton"))))
        return nullptr;
    QQuickItem *page = nullptr;
    const bool pushed = QTest::qWaitFor(
        [&] {
            // page is captured by reference and keeps the last item seen, so it is used only when
            // the wait succeeded. Depth 2 is the first page plus the details page; waiting until
            // the stack is no longer busy lets the transition finish, so that items are at their
            // final places.
            page = stack->property("currentItem").value<QQuickItem *>();
            return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool()
                && page && page->objectName() == QLatin1String("shareDetailsPage");
        },
        int(TestUtils::timeBudgetMs(10000)));
    return pushed && QQuickTest::qWaitForPolish(page, TestUtils::roundTripWaitMs()) ? page
                                                                                    : nullptr;
}

bool SharingQmlSession::pictures()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString SharingQmlSession::paletteName()
{
    // Only an unset variable gives "light". Any value but "dark" gets the light palette in
    // setUpLook(), yet appears as it stands in the picture's name.
    return qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
}

void SharingQmlSession::setUpLook()
{
    if (pictures()) {
        const bool dark = paletteName() == QLatin1String("dark");
        QGuiApplication::setPalette(dark ? Screenshots::darkPalette()
                                         : Screenshots::lightPalette());
    }
    // Set on every platform, and in pixels instead of points, so the text size does not follow the
    // screen's resolution.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QGuiApplication::setFont(font);
}

QImage SharingQmlSession::shoot(const QString &name) const
{
    if (!pictures() || !_window)
        return {};
    const QImage shot = Screenshots::grab(_window);
    // For the name "list" and the palette "dark" this is "sharing-list-dark". A failed save only
    // warns; the picture is still returned.
    if (!Screenshots::save(shot, QStringLiteral("sharing-%1-%2").arg(name, paletteName())))
        qWarning("Could not save the picture %s", qPrintable(name));
    return shot;
}
