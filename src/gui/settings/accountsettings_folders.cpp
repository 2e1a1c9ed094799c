// What the account page does with the folders of its account: the menus of folder and
// subfolder rows, clicks in the list, adding a folder through the folder wizard, removing,
// pausing and scheduling folders, the ignore lists, new local folders, the availability of
// virtual files and switching virtual files on and off.
#include "settings/accountsettings.h"
#include "ui_accountsettings.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "filesystembase.h"
#include "folders/folder.h"
#include "folders/folderdefinition.h"
#include "folders/folderman.h"
#include "folders/navigationpanehelper.h"
#include "settings/folderstatusdelegate.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QToolTip>
#include <QUuid>
#include <QVBoxLayout>
#include <QWizard>

#include <memory>

namespace ZAV {

namespace {

// Gives null when there is no FolderMan, and callers treat null as a folder that is gone. The
// slots below start from the alias and look the folder up when they run, so they hold no folder
// pointer between two user actions.
Folder *folderOfAlias(const QString &alias)
{
    FolderMan *folderMan = FolderMan::instance();
    return folderMan ? folderMan->folder(alias) : nullptr;
}

// Relies on PinState being known to Qt's meta-object system. A value that is no enumerator gives a
// null pointer, so the result is fit for log lines and not for string handling.
const char *pinStateName(PinState state)
{
    return QMetaEnum::fromType<PinState>().valueToKey(int(state));
}

// The file manager's entry of a folder follows its virtual-files mode.
void requestNavigationPaneUpdate()
{
    FolderMan *folderMan = FolderMan::instance();
    // Either the manager or its helper may be absent, and the request is then dropped without a
    // message.
    if (folderMan && folderMan->navigationPaneHelper())
        folderMan->navigationPaneHelper()->requestRegistryUpdate();
}

} // namespace

// Reads the view's current row at the moment of the call, not a remembered one. An empty string
// means that no row is current; a slot that passes it on to folderOfAlias still has to test the
// folder it gets.
QString AccountSettings::currentFolderAlias() const
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    if (!selected.isValid())
        return {};
    return _model->data(selected, FolderStatusModel::AliasRole).toString();
}

// ---- menus

void AccountSettings::slotCustomContextMenuRequested(const QPoint &pos)
{
    // Serves both the view's context menu request and the menu button in slotFolderListClicked, so
    // pos has to be in viewport coordinates in either case. Empty space and rows that are neither
    // folder nor subfolder get no menu.
    FolderStatusView *tv = _ui->_folderList;
    const QModelIndex index = tv->indexAt(pos);
    if (!index.isValid())
        return;
    if (_model->rowKind(index) == FolderStatusModel::SubfolderRow) {
        slotSubfolderContextMenuRequested(index, pos);
        return;
    }
    if (_model->rowKind(index) != FolderStatusModel::FolderRow)
        return;

    // The entries are connected to slots that take no row and ask for the current one when
    // triggered. Without this, a right click on one folder could act on another that was current
    // before.
    tv->setCurrentIndex(index);
    const QString alias = _model->data(index, FolderStatusModel::AliasRole).toString();
    const bool folderPaused = _model->data(index, FolderStatusModel::PausedRole).toBool();
    const bool folderConnected = _model->data(index, FolderStatusModel::ConnectedRole).toBool();
    Folder *folder = folderOfAlias(alias);
    if (!folder)
        return;

    // popup() at the end returns at once, so the menu has to outlive this method. It lives on the
    // heap and deletes itself when it closes.
    auto *menu = new QMenu(tv);
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction *ac = menu->addAction(tr("Open folder"));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotOpenCurrentFolder);

    ac = menu->addAction(tr("Edit Ignored Files"));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotEditCurrentIgnoredFiles);

    ac = menu->addAction(tr("Create new folder"));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotOpenMakeFolderDialog);
    // A new directory needs an existing parent, so the entry is greyed while the local path of the
    // folder is missing, for instance on a drive that is not mounted.
    ac->setEnabled(QFile::exists(folder->path()));

    // Left out when the row is already expanded, because its subfolders are then in view, and for
    // a folder that does not support selective sync.
    if (!tv->isExpanded(index) && folder->supportsSelectiveSync()) {
        ac = menu->addAction(tr("Choose what to sync"));
        ac->setEnabled(folderConnected);
        connect(ac, &QAction::triggered, this, &AccountSettings::doExpand);
    }

    // A paused folder gets no sync entry at all and has to be resumed first. For a folder that is
    // not paused the entry stays visible but is greyed while the account is not connected.
    if (!folderPaused) {
        ac = menu->addAction(folder->isBusy() ? tr("Restart sync") : tr("Force sync now"));
        ac->setEnabled(folderConnected);
        connect(ac, &QAction::triggered, this, &AccountSettings::slotForceSyncCurrentFolder);
    }

    ac = menu->addAction(folderPaused ? tr("Resume sync") : tr("Pause sync"));
    // The lambda fixes terminate at false, so a busy folder leads to the question first. Connected
    // directly, the slot would take the checked flag of the triggered signal as its terminate
    // argument.
    connect(ac, &QAction::triggered, this, [this] { slotEnableCurrentFolder(false); });

    ac = menu->addAction(tr("Remove folder sync connection"));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotRemoveCurrentFolder);

    addVfsEntries(menu, folder);

    menu->popup(tv->viewport()->mapToGlobal(pos));
}

// Adds one of two sets of entries: availability and switching off for a folder that has virtual
// files, or switching on for one that has not. The folder argument is used while the menu is
// built; the actions find their folder again through the current row.
void AccountSettings::addVfsEntries(QMenu *menu, Folder *folder)
{
    // Where the theme enforces virtual files, pinning the whole folder locally and switching the
    // support off are both greyed, since each would undo the enforced mode. Freeing space remains
    // possible.
    const bool enforced = Theme::instance()->enforceVirtualFilesSyncFolder();
    if (folder->virtualFilesEnabled()) {
        QMenu *availabilityMenu = menu->addMenu(tr("Availability"));
        QAction *ac = availabilityMenu->addAction(Utility::vfsPinActionText());
        ac->setEnabled(!enforced);
        connect(ac, &QAction::triggered, this, [this] {
            // The menu is shown without blocking, so the row or its folder may have gone by the
            // time the entry is chosen. Both are therefore fetched here and not captured.
            const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
            Folder *current = folderOfAlias(currentFolderAlias());
            if (!selected.isValid() || !current)
                return;
            current->setRootPinState(PinState::AlwaysLocal);
            current->scheduleThisFolderSoon();
        });
        ac = availabilityMenu->addAction(Utility::vfsFreeSpaceActionText());
        connect(ac, &QAction::triggered, this,
                [this] { slotSetCurrentFolderAvailability(PinState::OnlineOnly); });

        ac = menu->addAction(tr("Disable virtual file support …"));
        ac->setEnabled(!enforced);
        connect(ac, &QAction::triggered, this, &AccountSettings::slotDisableVfsCurrentFolder);
        return;
    }

    // Besides the theme, the file system under this path must support virtual files, so two
    // folders of the same account can differ in whether they get the entry.
    if (!Theme::instance()->showVirtualFilesOption() || !Vfs::checkAvailability(folder->path()))
        return;
    const Vfs::Mode mode = bestAvailableVfsMode();
    // Where the Cloud Files mode is withheld, the suffix mode is offered in its place.
    const QString withheld = vfsModeWithheldReason(Vfs::WindowsCfApi);
    // Cloud Files mode passes at once. For another mode the entry needs either the experimental
    // options or a reason why Cloud Files is withheld: suffix mode with the options off and an
    // empty reason ends here, while the same mode with a reason goes on and is labelled
    // experimental.
    if (mode != Vfs::WindowsCfApi && !ConfigFile().showExperimentalOptions() && withheld.isEmpty())
        return;
    QAction *ac
        = menu->addAction(tr("Enable virtual file support %1 …")
                              .arg(mode == Vfs::WindowsCfApi ? QString() : tr("(experimental)")));
    ac->setToolTip(withheld);
    // A whole drive cannot hold placeholders.
    ac->setEnabled(!Utility::isPathWindowsDrivePartitionRoot(folder->path()));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotEnableVfsCurrentFolder);
}

void AccountSettings::slotSubfolderContextMenuRequested(const QModelIndex &idx, const QPoint &point)
{
    Q_UNUSED(point)
    // The entries act on the current row.
    _ui->_folderList->setCurrentIndex(idx);

    // This menu sits on the stack, unlike the one for folder rows, because exec() below blocks
    // until it is closed. The triggered actions run before the method returns.
    QMenu menu;
    const QString localPath = _model->data(idx, FolderStatusModel::LocalPathRole).toString();
    // May be null, so each use tests it first. It belongs to the model's tree, which is why it is
    // read while the menu is built and not captured by the actions.
    const FolderStatusModel::SubFolderInfo *info = _model->nodeForIndex(idx);
    // The menu runs a loop of its own: the tree may be rebuilt under it, so the row is looked
    // up again when an entry is chosen.
    const QPersistentModelIndex persistent(idx);

    QAction *ac = menu.addAction(tr("Open folder"));
    ac->setEnabled(QFileInfo::exists(localPath));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotOpenCurrentLocalSubFolder);

    // True for a row exactly one level below a folder row. For a folder with Photos/2024 in it,
    // Photos qualifies because its parent is the folder row and that has no parent; 2024 does not,
    // because its parent is Photos.
    const bool topLevel = idx.parent().isValid() && !idx.parent().parent().isValid();
    // Encryption is offered when the server supports it and the directory is a top-level one that
    // is neither encrypted itself nor inside an encrypted one. Without a node for the row the
    // entry is left out.
    if (account() && account()->capabilities().clientSideEncryptionAvailable() && info
        && !info->_encrypted && !_model->hasEncryptedAncestor(idx) && topLevel) {
        ac = menu.addAction(tr("Encrypt"));
        connect(ac, &QAction::triggered, this, [this, persistent] {
            // If the row vanished while the menu was open, there is no node to be found and the
            // choice is dropped.
            if (FolderStatusModel::SubFolderInfo *node = _model->nodeForIndex(persistent))
                slotMarkSubfolderEncrypted(node);
        });
    }

    ac = menu.addAction(tr("Edit Ignored Files"));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotEditCurrentLocalIgnoredFiles);

    ac = menu.addAction(tr("Create new folder"));
    ac->setEnabled(QFileInfo::exists(localPath));
    connect(ac, &QAction::triggered, this, &AccountSettings::slotOpenMakeFolderDialog);

    if (info && info->_folder && info->_folder->virtualFilesEnabled()) {
        Folder *folder = info->_folder;
        // The model's path can be the mangled name that an end-to-end encrypted directory has on
        // the server, whereas pin states are set by local path. The journal translates one into
        // the other; the trailing slash goes first so that the name can match a record.
        const QString relative = Utility::noTrailingSlashPath(info->_relativePath);
        SyncJournalFileRecord record;
        if (!folder->journalDb()->getFileRecordByE2eMangledName(relative, &record)) {
            qCWarning(lcAccountSettings)
                << "Could not get file record by E2E Mangled Name from local DB" << relative;
        }
        // A directory that is not encrypted has no record under a mangled name, so its relative
        // path is used unchanged. The same happens after a failed lookup, which is logged above.
        const QString path = record.isValid() ? record.path() : relative;
        // Turns null if the folder is deleted while the menu is open, for example because its sync
        // connection is removed. Both availability actions test it before they use it.
        const QPointer<Folder> guarded(folder);

        QMenu *availabilityMenu = menu.addMenu(tr("Availability"));
        ac = availabilityMenu->addAction(Utility::vfsPinActionText());
        connect(ac, &QAction::triggered, this, [this, guarded, path] {
            if (guarded)
                slotSetSubFolderAvailability(guarded, path, PinState::AlwaysLocal);
        });
        ac = availabilityMenu->addAction(Utility::vfsFreeSpaceActionText());
        connect(ac, &QAction::triggered, this, [this, guarded, path] {
            if (guarded)
                slotSetSubFolderAvailability(guarded, path, PinState::OnlineOnly);
        });
    }

    // Opens at the mouse cursor; the position passed in is not used.
    menu.exec(QCursor::pos());
}

// ---- clicks

void AccountSettings::slotFolderListClicked(const QModelIndex &indx)
{
    FolderStatusView *tv = _ui->_folderList;
    // The row with the add button is wider than the button, so a click counts only inside the
    // button's own rectangle. The rest of the row ignores it.
    if (indx.data(FolderStatusModel::AddFolderButtonRole).toBool()) {
        QStyleOptionViewItem opt;
        opt.initFrom(tv);
        // Takes the row's top left corner with the size the delegate asks for, and mirrors it for
        // right-to-left layouts. In a view 400 wide, a button 100 wide at x 10 moves to x 290,
        // which is 400 - 10 - 100.
        const QRect buttonRect = QStyle::visualRect(
            opt.direction, opt.rect,
            QRect(tv->visualRect(indx).topLeft(), tv->itemDelegate()->sizeHint(opt, indx)));
        if (buttonRect.contains(tv->viewport()->mapFromGlobal(QCursor::pos()))) {
            // A disabled button still reports the click here. The model's tooltip is then shown at
            // the cursor, so that the user gets an answer instead of silence.
            if (_model->flags(indx) & Qt::ItemIsEnabled)
                slotAddFolder();
            else
                QToolTip::showText(QCursor::pos(), _model->data(indx, Qt::ToolTipRole).toString(),
                                   this);
        }
        return;
    }
    if (_model->rowKind(indx) != FolderStatusModel::FolderRow)
        return;

    // The clicked signal carries an index but no position, so the cursor is read and converted to
    // viewport coordinates, the system in which visualRect() answers.
    const QPoint pos = tv->viewport()->mapFromGlobal(QCursor::pos());
    const QRect rect = tv->visualRect(indx);
    // The areas are tested from special to general: the menu button, then the message boxes, and
    // what remains of the row toggles its expansion. The toggle needs a connection; the other two
    // work offline as well.
    if (FolderStatusDelegate::folderMenuButtonArea(rect, layoutDirection()).contains(pos)) {
        slotCustomContextMenuRequested(pos);
    } else if (FolderStatusDelegate::messageBoxesArea(rect).contains(pos)) {
        emit showIssuesList(_accountState.data());
    } else if (_accountState && _accountState->isConnected()) {
        tv->setExpanded(indx, !tv->isExpanded(indx));
    }
}

// ---- adding and removing

void AccountSettings::slotAddFolder()
{
    // Everything the wizard needs is checked before syncing is switched off. A return after that
    // point would leave all folders idle, as no wizard would be there to switch it on again.
    FolderMan *folderMan = FolderMan::instance();
    if (!dialogs().folderWizard || !folderMan || !_accountState) {
        qCWarning(lcAccountSettings) << "No folder wizard to add a folder with";
        return;
    }
    // Syncing stays off for as long as the wizard is open, because open() returns at once. Turning
    // it on again is the duty of the two slots connected below, one for each way the wizard can
    // end.
    folderMan->setSyncEnabled(false);
    QWizard *folderWizard = dialogs().folderWizard(_accountState.data(), this);
    folderWizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(folderWizard, &QDialog::accepted, this, &AccountSettings::slotFolderWizardAccepted);
    connect(folderWizard, &QDialog::rejected, this, &AccountSettings::slotFolderWizardRejected);
    folderWizard->open();
}

void AccountSettings::slotFolderWizardRejected()
{
    qCInfo(lcAccountSettings) << "Folder wizard cancelled";
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->setSyncEnabled(true);
}

void AccountSettings::slotFolderWizardAccepted()
{
    // The wizard is known only as the sender of the signal, so this slot works through that
    // connection and returns early when called directly. The wizard still exists here, as deletion
    // on close is deferred to the event loop.
    auto *folderWizard = qobject_cast<QWizard *>(sender());
    FolderMan *folderMan = FolderMan::instance();
    if (!folderWizard || !folderMan || !_accountState)
        return;
    qCInfo(lcAccountSettings) << "Folder wizard completed";

    FolderDefinition definition;
    // The local path is a registered wizard field, while target path, virtual files choice and
    // block list are read as properties of the wizard. A wizard supplied through dialogs() has to
    // offer these exact names, since a missing one yields an empty value and no error.
    definition.localPath = FolderDefinition::prepareLocalPath(
        folderWizard->field(QStringLiteral("sourceFolder")).toString());
    definition.targetPath
        = FolderDefinition::prepareTargetPath(folderWizard->property("targetPath").toString());
    const bool useVirtualFiles = folderWizard->property("useVirtualFiles").toBool();
    if (useVirtualFiles)
        definition.virtualFilesMode = bestAvailableVfsMode();

    if (!QDir(definition.localPath).exists()) {
        qCInfo(lcAccountSettings) << "Creating folder" << definition.localPath;
        // mkpath() creates missing parent directories too, so a path several levels deep works.
        if (!QDir().mkpath(definition.localPath)) {
            auto *box = new QMessageBox(
                QMessageBox::Warning, tr("Folder creation failed"),
                tr("<p>Could not create local folder <i>%1</i>.</p>")
                    .arg(Utility::escape(QDir::toNativeSeparators(definition.localPath))),
                QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            // Nothing is added; the folders that exist go on syncing.
            folderMan->setSyncEnabled(true);
            return;
        }
    }
    FileSystem::setFolderMinimumPermissions(definition.localPath);
    Utility::setupFavLink(definition.localPath);

    definition.ignoreHiddenFiles = folderMan->ignoreHiddenFiles();
    // Without the option the id keeps its default. With it, each added folder gets an id of its
    // own, so that several can stand side by side in the navigation pane.
    if (ConfigFile().showInExplorerNavigationPane())
        definition.navigationPaneClsid = QUuid::createUuid();

    const QStringList selectiveSyncBlackList
        = folderWizard->property("selectiveSyncBlackList").toStringList();

    // Comes before the null test on the new folder, so the existing folders resume syncing even
    // when the new one could not be added.
    folderMan->setSyncEnabled(true);
    Folder *folder = folderMan->addFolder(_accountState.data(), definition);
    if (!folder)
        return;
    // Both tests matter: the user may have asked for virtual files where the best available mode
    // turned out to be Off. Pinned online only, the files of the new folder appear as placeholders
    // and are not downloaded in the first sync.
    if (definition.virtualFilesMode != Vfs::Off && useVirtualFiles)
        folder->setRootPinState(PinState::OnlineOnly);
    // Both lists are in the journal before the folders are scheduled, so the first run already
    // leaves out what the user deselected. The allow list names the root and with it the whole
    // tree; the block list then takes parts away.
    folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                              selectiveSyncBlackList);
    folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                              {QStringLiteral("/")});
    folderMan->scheduleAllFolders();
    emit folderChanged();
}

void AccountSettings::slotRemoveCurrentFolder()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    Folder *folder = folderOfAlias(currentFolderAlias());
    if (!selected.isValid() || !folder)
        return;
    // The alias is kept for the time the box is open, as a plain string stays valid whatever
    // happens to the folder.
    const QString alias = folder->alias();
    qCInfo(lcAccountSettings) << "Remove Folder alias " << alias;

    auto *messageBox = new QMessageBox(
        QMessageBox::Question, tr("Confirm Folder Sync Connection Removal"),
        tr("<p>Do you really want to stop syncing the folder <i>%1</i>?</p><p><b>Note:</b> This "
           "will <b>not</b> delete any files.</p>")
            .arg(folder->shortGuiLocalPath()),
        QMessageBox::NoButton, this);
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yesButton
        = messageBox->addButton(tr("Remove Folder Sync Connection"), QMessageBox::YesRole);
    yesButton->setObjectName(QStringLiteral("removeFolderSyncConnectionButton"));
    messageBox->addButton(tr("Cancel"), QMessageBox::NoRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    // The folder is looked up again: it may have gone while the box was open.
    connect(messageBox, &QMessageBox::finished, this, [this, messageBox, yesButton, alias] {
        // The pressed button is compared directly because custom buttons have no standard result
        // code to test. Cancel, Escape and closing the window all end here without a change.
        if (messageBox->clickedButton() != yesButton)
            return;
        if (Folder *f = folderOfAlias(alias)) {
            FolderMan::instance()->removeFolder(f);
            emit folderChanged();
        }
    });
    messageBox->open();
}

// ---- pausing and scheduling

void AccountSettings::slotEnableCurrentFolder(bool terminate)
{
    // Toggles the pause state. An idle folder is paused and a paused one resumed at once; a busy
    // one first leads to the question, and a yes calls this slot again with terminate set, which
    // then skips the question.
    const QString alias = currentFolderAlias();
    if (alias.isEmpty())
        return;
    qCInfo(lcAccountSettings) << "Application: enable folder with alias " << alias;
    Folder *folder = folderOfAlias(alias);
    if (!folder)
        return;

    // Read once, before a running sync is ended, so that the new value is the opposite of what the
    // user saw.
    const bool currentlyPaused = folder->syncPaused();
    if (!currentlyPaused && !terminate && folder->isBusy()) {
        auto *box = new QMessageBox(QMessageBox::Question, tr("Sync Running"),
                                    tr("The syncing operation is running.<br/>Do you want to "
                                       "terminate it?"),
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setDefaultButton(QMessageBox::Yes);
        connect(box, &QMessageBox::accepted, this, [this] { slotEnableCurrentFolder(true); });
        box->open();
        return;
    }

    // The run is ended before the folder is paused, so no sync goes on in a folder that is shown
    // as paused.
    if (folder->isBusy() && terminate)
        folder->slotTerminateSync();
    folder->setSyncPaused(!currentlyPaused);
    _model->slotUpdateFolderState(folder);
}

void AccountSettings::slotForceSyncCurrentFolder()
{
    // A folder found here implies that FolderMan exists, because folderOfAlias gives null without
    // one. That is why the instance is used untested.
    if (Folder *folder = folderOfAlias(currentFolderAlias()))
        FolderMan::instance()->forceSyncForFolder(folder);
}

void AccountSettings::slotScheduleCurrentFolder()
{
    if (Folder *folder = folderOfAlias(currentFolderAlias()))
        FolderMan::instance()->scheduleFolder(folder);
}

void AccountSettings::slotScheduleCurrentFolderForceRemoteDiscovery()
{
    if (Folder *folder = folderOfAlias(currentFolderAlias())) {
        // Earlier failures are forgotten and the journal is told to look at the server afresh.
        // Both have to come before scheduling, or the run could start with the old state and skip
        // the very items to be retried.
        folder->slotWipeErrorBlacklist();
        folder->journalDb()->forceRemoteDiscoveryNextSync();
        FolderMan::instance()->scheduleFolder(folder);
    }
}

// ---- opening

void AccountSettings::slotOpenCurrentFolder()
{
    const QString alias = currentFolderAlias();
    if (!alias.isEmpty())
        emit openFolderAlias(alias);
}

void AccountSettings::slotOpenCurrentLocalSubFolder()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    if (!selected.isValid() || _model->rowKind(selected) != FolderStatusModel::SubfolderRow)
        return;
    const QString fileName = _model->data(selected, FolderStatusModel::LocalPathRole).toString();
    // fromLocalFile() escapes characters such as # and %, which are legal in directory names. A
    // plain string parsed as a URL would be cut off or misread at them.
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

// ---- ignore lists and new folders

void AccountSettings::slotEditCurrentIgnoredFiles()
{
    if (Folder *folder = folderOfAlias(currentFolderAlias()))
        openIgnoredFilesDialog(folder->path());
}

void AccountSettings::slotEditCurrentLocalIgnoredFiles()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    if (!selected.isValid() || _model->rowKind(selected) != FolderStatusModel::SubfolderRow)
        return;
    openIgnoredFilesDialog(_model->data(selected, FolderStatusModel::LocalPathRole).toString());
}

void AccountSettings::openIgnoredFilesDialog(const QString &absFolderPath)
{
    if (!dialogs().ignoreListEditor) {
        qCWarning(lcAccountSettings) << "No ignore list editor for" << absFolderPath;
        return;
    }
    const QString ignoreFile = absFolderPath + QStringLiteral(".sync-exclude.lst");
    auto *dialog = new QDialog;
    // Nobody else holds it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Without a title of its own the window takes the program's name: say whose list it is.
    dialog->setWindowTitle(
        tr("Ignored Files in %1")
            .arg(QDir::toNativeSeparators(Utility::noTrailingSlashPath(absFolderPath))));
    auto *layout = new QVBoxLayout(dialog);
    QWidget *editor = dialogs().ignoreListEditor(ignoreFile, dialog);
    layout->addWidget(editor);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::clicked, dialog,
            [buttonBox, editor, dialog, ignoreFile](QAbstractButton *button) {
                // The editor is known here as a plain widget, so its slot is called by name;
                // renaming slotWriteIgnoreFile or changing its parameter breaks saving without a
                // compile error. Within one thread the call is direct, so the list is written
                // before the dialog closes.
                if (buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    QMetaObject::invokeMethod(editor, "slotWriteIgnoreFile",
                                              Q_ARG(QString, ignoreFile));
                dialog->close();
            });
    connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QWidget::close);
    dialog->open();
}

void AccountSettings::slotOpenMakeFolderDialog()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    if (!selected.isValid()) {
        qCWarning(lcAccountSettings) << "Selection model current folder index is not valid.";
        return;
    }
    // Both menus lead here, so the kind of the current row decides where the path comes from: the
    // model for a subfolder, the Folder object for a folder row. Other rows have no directory to
    // create in.
    const FolderStatusModel::RowKind kind = _model->rowKind(selected);
    if (kind != FolderStatusModel::FolderRow && kind != FolderStatusModel::SubfolderRow)
        return;

    QString directory;
    if (kind == FolderStatusModel::SubfolderRow) {
        directory = _model->data(selected, FolderStatusModel::LocalPathRole).toString();
    } else if (Folder *folder = folderOfAlias(currentFolderAlias())) {
        directory = folder->path();
    }
    // The dialog gets the parent without its final slash, for instance /data/Sync for /data/Sync/.
    // A path that is empty, or becomes so, stops here, which also covers a folder that was not
    // found.
    if (directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    if (directory.isEmpty())
        return;
    if (!dialogs().newFolderDialog) {
        qCWarning(lcAccountSettings) << "No dialog to make a folder in" << directory;
        return;
    }
    QDialog *dialog = dialogs().newFolderDialog(directory, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---- availability

void AccountSettings::slotSetCurrentFolderAvailability(PinState state)
{
    // Of the pin states, these two are the ones a user can choose; the others express inheritance
    // or a mixed state and are not meant to come from a menu.
    ASSERT(state == PinState::OnlineOnly || state == PinState::AlwaysLocal);
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    Folder *folder = folderOfAlias(currentFolderAlias());
    if (!selected.isValid() || !folder)
        return;
    folder->setRootPinState(state);
    folder->scheduleThisFolderSoon();
}

// The path is relative to the folder and has to be the local name, which the subfolder menu has
// already worked out from the journal. The null test covers callers without a guarded pointer.
void AccountSettings::slotSetSubFolderAvailability(Folder *folder, const QString &path,
                                                   PinState state)
{
    if (!folder)
        return;
    // A failure is logged and the sync still scheduled, so the folder is looked at again either
    // way.
    if (!folder->vfs().setPinState(path, state)) {
        qCWarning(lcAccountSettings)
            << "Could not set pin state of" << path << "to" << pinStateName(state);
    }
    // Changing a pin state need not change the file itself, so the path is named for local
    // discovery explicitly. Otherwise the next run could rely on the journal and pass over it.
    folder->schedulePathForLocalDiscovery(path);
    folder->scheduleThisFolderSoon();
}

// ---- virtual files on and off

void AccountSettings::switchVfsWhenIdle(Folder *folder, const std::function<void()> &switchVfs)
{
    // An idle folder is switched before this method returns, a busy one later from its
    // syncFinished signal. Callers therefore cannot count on the switch being done, and switchVfs
    // has to test again whether its objects still exist.
    if (!folder->isBusy()) {
        switchVfs();
        return;
    }
    // Switched once the run that is told to end has ended; meanwhile the folder shows
    // neither mode.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(folder, &Folder::syncFinished, this, [connection, switchVfs] {
        // Makes the connection serve once; left in place, the end of each later sync would repeat
        // the switch. The handle is shared because the lambda is created before connect() returns
        // the value it needs.
        QObject::disconnect(*connection);
        switchVfs();
    });
    // The connection and the pending mark are in place before the run is told to end, since the
    // signal may be emitted from within slotTerminateSync itself.
    folder->setVfsOnOffSwitchPending(true);
    folder->slotTerminateSync();
    _ui->_folderList->doItemsLayout();
}

void AccountSettings::slotEnableVfsCurrentFolder()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    const QPointer<Folder> folder = folderOfAlias(currentFolderAlias());
    if (!selected.isValid() || !folder)
        return;
    if (!dialogs().askExperimentalVirtualFiles) {
        qCWarning(lcAccountSettings) << "Nobody to ask before virtual files are switched on";
        return;
    }

    // The answer comes through a plain callback that Qt does not disconnect when the page is
    // destroyed. Page and folder are therefore both held weakly and tested when it arrives.
    const QPointer<AccountSettings> page(this);
    dialogs().askExperimentalVirtualFiles(this, [page, folder](bool enable) {
        if (!enable || !folder || !page)
            return;
        requestNavigationPaneUpdate();
        page->switchVfsWhenIdle(folder, [page, folder] {
            // Tested a second time because a busy folder delays this step until its sync has
            // ended, and either object may be gone by then.
            if (!folder || !page)
                return;
            qCInfo(lcAccountSettings) << "Enabling vfs support for folder" << folder->path();

            SyncJournalDb *journal = folder->journalDb();
            bool ok = false;
            // The old block list has to be read before the next line empties it. With virtual
            // files nothing needs to be left out any more, and the saved entries are turned into
            // pin states further down.
            const QStringList oldBlackList
                = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {});

            // The mode is switched before any pin state is set, because vfs() has to be the
            // implementation for the new mode when it receives them.
            folder->setVirtualFilesEnabled(true);
            folder->setVfsOnOffSwitchPending(false);
            folder->setRootPinState(PinState::Unspecified);
            // What was left out of the sync becomes online only instead.
            for (const QString &entry : oldBlackList) {
                // An entry left out so far is unknown locally, so the next run has to ask the
                // server about it. With Photos/ and Music/ on the old list, both are discovered
                // again and appear as placeholders while their contents stay on the server.
                journal->schedulePathForRemoteDiscovery(entry);
                if (!folder->vfs().setPinState(entry, PinState::OnlineOnly)) {
                    qCWarning(lcAccountSettings)
                        << "Could not set pin state of" << entry << "to online only";
                }
            }
            folder->slotNextSyncFullLocalDiscovery();
            FolderMan::instance()->scheduleFolder(folder);
            page->_ui->_folderList->doItemsLayout();
            // The selective sync notice has no subject once the block list is empty.
            page->_ui->selectiveSyncStatus->setVisible(false);
        });
    });
}

void AccountSettings::slotDisableVfsCurrentFolder()
{
    const QModelIndex selected = _ui->_folderList->selectionModel()->currentIndex();
    const QPointer<Folder> folder = folderOfAlias(currentFolderAlias());
    if (!selected.isValid() || !folder)
        return;

    auto *msgBox = new QMessageBox(
        QMessageBox::Question, tr("Disable virtual file support?"),
        tr("This action will disable virtual file support. As a consequence contents of folders "
           "that are currently marked as \"available online only\" will be downloaded.\n\nThe "
           "only advantage of disabling virtual file support is that the selective sync feature "
           "will become available again.\n\nThis action will abort any currently running "
           "synchronization."));
    QPushButton *acceptButton = msgBox->addButton(tr("Disable support"), QMessageBox::AcceptRole);
    acceptButton->setObjectName(QStringLiteral("disableSupportButton"));
    msgBox->addButton(tr("Cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    const QPointer<AccountSettings> page(this);
    // The box has no parent and is its own context, so this runs and frees it even if the page has
    // been closed meanwhile. deleteLater() leaves it alive for the rest of the handler, which
    // still asks for the clicked button.
    connect(msgBox, &QMessageBox::finished, msgBox, [msgBox, folder, acceptButton, page] {
        msgBox->deleteLater();
        if (msgBox->clickedButton() != acceptButton || !folder || !page)
            return;
        requestNavigationPaneUpdate();
        page->switchVfsWhenIdle(folder, [page, folder] {
            if (!folder || !page)
                return;
            qCInfo(lcAccountSettings) << "Disabling vfs support for folder" << folder->path();
            // The support is switched off first; pinning the root as always local then asks for
            // the contents that were online only, as the box announced. The emptied block list
            // leaves nothing excluded, so enough disk space for the whole folder is needed.
            folder->setVirtualFilesEnabled(false);
            folder->setVfsOnOffSwitchPending(false);
            folder->setRootPinState(PinState::AlwaysLocal);
            folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {});
            // The next run checks the whole local tree and not just reported changes, since the
            // switch affects files that no file system event has named.
            folder->slotNextSyncFullLocalDiscovery();
            FolderMan::instance()->scheduleFolder(folder);
            page->_ui->_folderList->doItemsLayout();
        });
    });
    msgBox->open();
}

} // namespace ZAV
