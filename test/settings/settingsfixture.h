#pragma once

#include "folderfixture.h"
#include "folders/folderman.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWizard>

#include <functional>
#include <memory>

class QMenu;

namespace ZAV {
class AccountSettings;
}

// An account of the test server in process with a real folder manager, whose folders the
// settings pages and their folder tree show: the account connected through its real check,
// folders added by the folder manager over local folders in a temporary directory, real
// journals, and the server's folders made in its tree. The folder manager's runs start only
// when a test lets them (setSyncEnabled).
class SettingsFixture
{
public:
    SettingsFixture();
    ~SettingsFixture();

    FolderFixture &folders() { return _folders; }
    FakeServer::FakeServerHandler &handler() { return _folders.handler(); }
    FakeServer::ServerTree &remote() { return _folders.remote(); }
    ZAV::FolderMan &folderMan() { return *_folderMan; }
    ZAV::AccountState *accountState() const { return _folders.accountState(); }
    ZAV::AccountPtr account() const { return _folders.account(); }

    // A folder of the account over the local folder `name` for the server folder (made when
    // missing), added by the folder manager; null when it refused.
    ZAV::Folder *addFolder(const QString &alias, const QString &name,
                           const QString &remotePath = QStringLiteral("/"),
                           ZAV::Vfs::Mode mode = ZAV::Vfs::Off);
    // The server announces its end-to-end encryption app, and the account knows it as a
    // connection check would have told it.
    void offerEncryption();
    // Server folders (with their parents).
    void mkdirs(const QStringList &paths);
    // The journal's selective-sync list of that kind.
    static QStringList list(ZAV::Folder *folder, ZAV::SyncJournalDb::SelectiveSyncListType type);
    // The server's WebDAV path of a folder below the user's root, as requests name it.
    QString davPath(const QString &relative);

    // Runs the folder once to its end, as its scheduler would.
    bool runFolder(ZAV::Folder *folder);
    // Starts a run that stays busy: the server holds the run's first request of the folder
    // back (for busyRunHoldMs, scaled with the build) until the run is told to end. Listings sent
    // before pass. The held answer holds the account, which must go within the folder fixture's
    // wait.
    static constexpr int busyRunHoldMs = 4000;
    bool startBusyRun(ZAV::Folder *folder);
    void releaseBusyRun();

private:
    FolderFixture _folders;
    std::unique_ptr<ZAV::FolderMan> _folderMan;
    int _holdId = -1;
};

// The folder wizard as the account page sees it: a wizard with the field "sourceFolder" and
// the properties it reads, filled by the test, that accepts or cancels when asked.
class FolderWizardStandIn : public QWizard
{
    Q_OBJECT

public:
    FolderWizardStandIn(const QString &sourceFolder, const QString &targetPath,
                        QWidget *parent = nullptr);
    static inline QPointer<FolderWizardStandIn> last;
};

// Answers the menu that a test makes come up with its own loop: keeps the texts of its
// entries (submenus as "submenu/entry"), which are enabled, and triggers the entry of that
// text, or closes the menu when none is given.
class PopupMenuAnswer : public QObject
{
public:
    explicit PopupMenuAnswer(const QString &trigger = QString());

    int answered = 0;
    QStringList texts;
    QStringList enabled;

    static void read(QMenu *menu, QStringList *texts, QStringList *enabled,
                     const QString &prefix = QString());
    static QAction *find(QMenu *menu, const QString &text);

private:
    void check();

    QString _trigger;
    QTimer _timer;
};
