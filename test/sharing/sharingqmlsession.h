#pragma once

#include "desktopaccountfixture.h"
#include "filedetails/sharemodel.h"
#include "folders/folderman.h"
#include "sharingservice.h"
#include "syncjournalfilerecord.h"
#include "traysession.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

// The sharing view of the program in the tray host's own engine: an account of the test server
// over loopback in the program's account list, the server sharing, a sync folder of the whole
// account held by the folder manager, and a window with the view over one of its paths in a
// stack view, as the file-details page holds it. Items are found by their object names.
class SharingQmlSession
{
public:
    SharingQmlSession();
    ~SharingQmlSession();

    // Empty: no session (a warning says why).
    bool setUp();

    DesktopAccountServer &server() { return *_server; }
    FakeServer::SharingService &sharing() { return _server->handler().sharing(); }
    ZAV::Folder *folder() const { return _folder; }
    ZAV::AccountStatePtr accountState() const { return _account.state; }
    // The server's policy changed: the account hears the new capabilities.
    void applyPolicy();

    // An item on the server, in the folder and in its journal (the record as after a run).
    void addItem(const QString &relative, bool directory,
                 ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus encryption
                 = ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted,
                 const QByteArray &mangledName = {});
    // A share of the account's user that the server holds.
    QString addShare(int type, const QString &path, const QString &shareWith = {},
                     const QString &displayName = {});

    // The window with the view over the path; null when it does not load. Unless told not to
    // wait, the view's share list is loaded when this returns.
    QQuickWindow *showShareView(const QString &relative, bool isFolder = false,
                                bool waitForList = true);
    QQuickWindow *window() const { return _window; }
    QQuickItem *item(const QString &objectName) const;
    ZAV::ShareModel *model() const;

    // The rows of the list, in the order shown, by their text.
    QList<QQuickItem *> rows() const;
    QQuickItem *rowWithText(const QString &text) const;
    QStringList rowTexts() const;
    static QQuickItem *child(QQuickItem *parent, const QString &objectName);
    static bool shown(QQuickItem *item);
    // A person's click in the middle of the item.
    static bool click(QQuickItem *target);
    // A person typing the (ASCII) text into the window's focused item, key by key.
    static void typeText(QWindow *window, const QString &text);
    // The requests of sharing of that verb, the property requests of items included.
    QList<FakeServer::LoggedRequest> sharingRequests(const QByteArray &verb) const;
    // The edit page of the row, opened with its "more" button.
    QQuickItem *openDetailsPage(QQuickItem *row);

    // Under a window system the picture of the window is taken and saved, in the palette the
    // environment names; a null picture elsewhere.
    QImage shoot(const QString &name) const;
    static bool pictures();
    static QString paletteName();
    // Sets the palette of the pictures and the fonts, once per process.
    static void setUpLook();

private:
    std::unique_ptr<DesktopAccountServer> _server;
    TraySession::Account _account;
    std::unique_ptr<ZAV::FolderMan> _folderMan;
    std::unique_ptr<TraySession::Engine> _engine;
    QTemporaryDir _dir;
    ZAV::Folder *_folder = nullptr;
    QQuickWindow *_window = nullptr;
};
