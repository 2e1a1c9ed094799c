/*
 * Sets up a folder manager on the test server in process, and answers in the user's place where
 * the settings pages open a folder wizard or a menu. A test adds folders, then runs one to its end
 * or keeps one busy through a delayed answer of the server. The id of that delay links
 * startBusyRun(), releaseBusyRun() and the destructor. The menu answer works from a timer, because
 * a menu with its own event loop blocks the test's code while timers still fire.
 */
#include "settingsfixture.h"

#include "settings/accountsettings.h"
#include "testutils.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWizardPage>

using namespace ZAV;

SettingsFixture::SettingsFixture()
    : _folderMan(std::make_unique<FolderMan>())
{
    if (!_folders.connectAccount())
        qWarning("The account did not connect");
    // Runs start only when a test wants them.
    _folderMan->setSyncEnabled(false);
}

SettingsFixture::~SettingsFixture()
{
    releaseBusyRun();
    // Runs held back by the server end before their folders go.
    for (Folder *folder : _folderMan->map()) {
        if (folder->isBusy()) {
            folder->slotTerminateSync();
            if (!QTest::qWaitFor([folder] { return !folder->isBusy(); },
                                 int(TestUtils::timeBudgetMs(10000))))
                qWarning("A run did not end");
        }
    }
    // The dialogs are reached through a static function and outlast the fixture, so a test's
    // replacements would otherwise carry over to the next test.
    AccountSettings::dialogs() = AccountSettings::Dialogs();
    // The folders go while _folders, which holds the account they belong to, still stands.
    _folderMan.reset();
}

Folder *SettingsFixture::addFolder(const QString &alias, const QString &name,
                                   const QString &remotePath, Vfs::Mode mode)
{
    if (!remote().exists(remotePath))
        remote().mkdir(remotePath);
    return _folderMan->addFolder(accountState(),
                                 _folders.definition(alias, name, remotePath, mode));
}

void SettingsFixture::offerEncryption()
{
    // The account gets a copy of the handler's capabilities, so the merge has to come first.
    handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
    account()->setCapabilities(handler().capabilities().toVariantMap());
}

void SettingsFixture::mkdirs(const QStringList &paths)
{
    for (const QString &path : paths)
        remote().mkdir(path);
}

QStringList SettingsFixture::list(Folder *folder, SyncJournalDb::SelectiveSyncListType type)
{
    bool ok = false;
    QStringList entries = folder->journalDb()->getSelectiveSyncList(type, &ok);
    // Sorted, so that comparisons do not depend on the order in which the journal returns the
    // entries.
    entries.sort();
    return entries;
}

QString SettingsFixture::davPath(const QString &relative)
{
    return _folders.handler().davPath(relative);
}

bool SettingsFixture::runFolder(Folder *folder)
{
    return FolderFixture::runFolder(folder);
}

bool SettingsFixture::startBusyRun(Folder *folder)
{
    // The run's first request of the folder is held; listings of others pass.
    FakeServer::FaultInjection hold;
    hold.verb = "PROPFIND";
    // mid(1) drops the leading slash: "/A" is asked for as "A". Escaping makes characters such as
    // "." or "+" in a path match only themselves.
    hold.path
        = QRegularExpression(QRegularExpression::escape(davPath(folder->remotePath().mid(1))));
    hold.times = 1;
    hold.delayMs = int(TestUtils::timeBudgetMs(busyRunHoldMs));
    // In place before the run starts, so that the first request cannot slip past. Only one id is
    // kept: release a hold before starting another busy run.
    _holdId = handler().inject(hold);
    folder->prepareToSync();
    folder->startSync();
    // True as soon as the folder is busy, which may be before the held request has reached the
    // server.
    return QTest::qWaitFor([folder] { return folder->isBusy(); },
                           int(TestUtils::timeBudgetMs(5000)));
}

void SettingsFixture::releaseBusyRun()
{
    if (_holdId >= 0)
        handler().removeInjection(_holdId);
    // -1 stands for no hold, so the destructor can call this again after a test has done so.
    _holdId = -1;
}

// ---- folder wizard

namespace {

// The page that holds the local folder the wizard hands over.
class SourcePage : public QWizardPage
{
public:
    SourcePage(const QString &sourceFolder, QWidget *parent)
        : QWizardPage(parent)
    {
        auto *layout = new QVBoxLayout(this);
        auto *source = new QLineEdit(sourceFolder, this);
        source->setObjectName(QStringLiteral("sourceFolder"));
        layout->addWidget(source);
        // The page keeps the field until addPage() hands it to the wizard, whose
        // field("sourceFolder") then reads the text of the edit.
        registerField(QStringLiteral("sourceFolder"), source);
    }
};

} // namespace

FolderWizardStandIn::FolderWizardStandIn(const QString &sourceFolder, const QString &targetPath,
                                         QWidget *parent)
    : QWizard(parent)
{
    setObjectName(QStringLiteral("folderWizardStandIn"));
    addPage(new SourcePage(sourceFolder, this));
    setProperty("targetPath", targetPath);
    // Lets a test reach a wizard that the page under test created. The newest one replaces the one
    // before, and the pointer turns null when the wizard is destroyed.
    last = this;
}

// ---- menus

PopupMenuAnswer::PopupMenuAnswer(const QString &trigger)
    : _trigger(trigger)
{
    connect(&_timer, &QTimer::timeout, this, &PopupMenuAnswer::check);
    // Create the object before the menu opens. The timer keeps running, so one object can answer
    // several menus in turn.
    _timer.start(10);
}

// Walks the menu depth first: a submenu "Share" with the entry "Link" gives "Share" and
// "Share/Link". A hidden entry is left out together with its submenu.
void PopupMenuAnswer::read(QMenu *menu, QStringList *texts, QStringList *enabled,
                           const QString &prefix)
{
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QString text = prefix + action->text();
        texts->append(text);
        if (action->isEnabled())
            enabled->append(text);
        if (QMenu *sub = action->menu())
            read(sub, texts, enabled, text + QLatin1Char('/'));
    }
}

// Follows the path one menu per part, so "Share/Link" looks for "Link" in the submenu of "Share".
// Texts must match exactly, including any "&" of a shortcut; among equal texts the last wins. Null
// when a part is not found or an earlier part has no submenu.
QAction *PopupMenuAnswer::find(QMenu *menu, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    QMenu *current = menu;
    for (int i = 0; i < parts.size(); ++i) {
        QAction *found = nullptr;
        const auto actions = current->actions();
        for (QAction *action : actions) {
            if (action->text() == parts.at(i))
                found = action;
        }
        if (!found)
            return nullptr;
        if (i == parts.size() - 1)
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

void PopupMenuAnswer::check()
{
    // Another kind of popup, or none, leaves everything as it is until the next tick.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return;
    ++answered;
    // The lists describe the latest menu only, while the count goes on.
    texts.clear();
    enabled.clear();
    read(menu, &texts, &enabled);
    QAction *action = _trigger.isEmpty() ? nullptr : find(menu, _trigger);
    // The entry is looked up while the menu is open but triggered after closing, so that whatever
    // it opens does not come up under an active popup.
    menu->close();
    if (action)
        action->trigger();
}
