// End-to-end encryption on the account page: the message bar that says whether encryption is
// set up on this device and offers to set it up, show the mnemonic or switch it off again,
// the encryption of a top-level subfolder, and the return of encrypted folders that were kept
// out of the sync until encryption was ready.
#include "settings/accountsettings.h"
#include "ui_accountsettings.h"
#include "ui_mnemonicdialog.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "config/theme.h"
#include "encryption/clientsideencryption.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "propagation/encryptfolderjob.h"
#include "settings/messagebar.h"
#include "utility.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace ZAV {

namespace {

// Each bar action carries one of these ids in a dynamic property, so it can be found again without
// comparing its translated text.
const QString enableEncryptionId = QStringLiteral("enable_encryption");
const QString disableEncryptionId = QStringLiteral("disable_encryption");
const QString displayMnemonicId = QStringLiteral("display_mnemonic");
const char actionIdProperty[] = "id";

// A box the user only reads; it goes when closed.
void showWarning(const QString &title, const QString &text)
{
    // The box is on the heap because open() returns at once, while the box is still on screen.
    // With no parent to delete it, WA_DeleteOnClose is what frees it.
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

// Set up means that this device holds the mnemonic. A public key alone does not count, as another
// device may have created it; initializeE2eEncryption handles that case with its own text.
bool AccountSettings::encryptionSetUp() const
{
    const AccountPtr acc = account();
    return acc && acc->e2e() && !acc->e2e()->mnemonic().isEmpty();
}

// ---- the message bar

QAction *AccountSettings::addActionToEncryptionMessage(const QString &text, const QString &actionId)
{
    // An action whose id is already on the bar is returned as it stands, with its old text and
    // connections. Callers may therefore run repeatedly without doubling entries, but they have to
    // guard their own connect() calls against doubling.
    const auto actions = _ui->encryptionMessage->actions();
    for (QAction *action : actions) {
        if (action->property(actionIdProperty).toString() == actionId)
            return action;
    }
    auto *action = new QAction(text, this);
    if (!actionId.isEmpty())
        action->setProperty(actionIdProperty, actionId);
    _ui->encryptionMessage->addAction(action);
    return action;
}

void AccountSettings::removeActionFromEncryptionMessage(const QString &actionId)
{
    // The list is copied before the loop, so taking an action off the bar does not disturb the
    // iteration. An id that is not on the bar changes nothing.
    const auto actions = _ui->encryptionMessage->actions();
    for (QAction *action : actions) {
        if (action->property(actionIdProperty).toString() == actionId) {
            _ui->encryptionMessage->removeAction(action);
            // The page is the action's parent, so leaving the bar does not free it. Deletion waits
            // for the event loop because the removal may be reached from inside the action's own
            // triggered signal.
            action->deleteLater();
            return;
        }
    }
}

void AccountSettings::showE2eNotSetUp()
{
    MessageBar *bar = _ui->encryptionMessage;
    bar->setMessageType(MessageBar::Information);
    bar->setText(tr("This account supports end-to-end encryption"));
    bar->setIcon(
        Theme::createColorAwareIcon(QStringLiteral(":/client/theme/black/state-info.svg")));
    // Hidden until checkClientSideEncryptionState finds that the server offers encryption. A
    // caller that wants the bar back has to run that check afterwards, as resetE2eEncryption does.
    bar->hide();
    // The action may be the existing one from an earlier call, hence the unique connection:
    // without it a single click would start the set-up several times. Uniqueness works here
    // because the receiver is a member function and not a lambda.
    QAction *setUp = addActionToEncryptionMessage(tr("Set up encryption"), enableEncryptionId);
    connect(setUp, &QAction::triggered, this, &AccountSettings::slotE2eEncryptionGenerateKeys,
            Qt::UniqueConnection);
}

void AccountSettings::initializeE2eEncryption()
{
    const AccountPtr acc = account();
    if (!acc)
        return;
    ClientSideEncryption *e2e = acc->e2e();
    // Connected ahead of both branches and of initialize(), so an end of initialization that is
    // signalled at once is not missed. The slot stays connected until it runs with a mnemonic
    // present.
    connect(e2e, &ClientSideEncryption::initializationFinished, this,
            &AccountSettings::slotPossiblyUnblacklistE2EeFoldersAndRestartSync);

    // With the mnemonic already here there is nothing to initialize, and the bar goes straight to
    // its enabled state.
    if (!e2e->mnemonic().isEmpty()) {
        slotE2eEncryptionMnemonicReady();
        return;
    }

    showE2eNotSetUp();
    // This connection lasts beyond the first check. When the user later sets encryption up, it
    // runs before slotE2eEncryptionInitializationFinished, which was connected later, so on
    // success the enabled text replaces the one set here.
    connect(e2e, &ClientSideEncryption::initializationFinished, this, [this] {
        const AccountPtr acc = account();
        if (acc && !acc->e2e()->publicKey().isNull()) {
            _ui->encryptionMessage->setText(
                tr("End-to-end encryption has been enabled on this account with another "
                   "device.<br>It can be enabled on this device by entering your "
                   "mnemonic.<br>This will enable synchronisation of existing encrypted "
                   "folders."));
        }
    });
    // The check made when the page opens must not create keys for an account whose user has not
    // asked for them. slotE2eEncryptionGenerateKeys turns the permission on before its own
    // initialize().
    acc->setE2eEncryptionKeysGenerationAllowed(false);
    e2e->initialize(acc);
}

void AccountSettings::checkClientSideEncryptionState()
{
    const AccountPtr acc = account();
    if (!acc)
        return;
    const bool available = acc->capabilities().clientSideEncryptionAvailable();
    qCInfo(lcAccountSettings) << "Account" << acc->displayName() << "Client Side Encryption"
                              << available;
    // This can only show the bar. Where encryption is not available, the bar keeps whatever
    // visibility it had.
    if (available)
        _ui->encryptionMessage->show();
}

void AccountSettings::slotE2eEncryptionGenerateKeys()
{
    const AccountPtr acc = account();
    if (!acc)
        return;
    // A second request before the first has finished reuses the connection, so the result is
    // handled once. The slot removes the connection itself, and each new attempt makes it again.
    connect(acc->e2e(), &ClientSideEncryption::initializationFinished, this,
            &AccountSettings::slotE2eEncryptionInitializationFinished, Qt::UniqueConnection);
    // Both flags have to be set before initialize(), as they tell this run that it may generate
    // keys and ask for the mnemonic, unlike the check at start.
    acc->setE2eEncryptionKeysGenerationAllowed(true);
    acc->setAskUserForMnemonic(true);
    acc->e2e()->initialize(acc);
}

void AccountSettings::slotE2eEncryptionInitializationFinished(bool isNewMnemonicGenerated)
{
    const AccountPtr acc = account();
    if (!acc)
        return;
    ClientSideEncryption *e2e = acc->e2e();
    // Ends this attempt's connection, so a later initialization started elsewhere does not show
    // the mnemonic or touch the flags from here.
    disconnect(e2e, &ClientSideEncryption::initializationFinished, this,
               &AccountSettings::slotE2eEncryptionInitializationFinished);
    // An empty mnemonic means that the attempt gave no result, for example because the user
    // cancelled. The set-up action then stays on the bar for another try.
    if (!e2e->mnemonic().isEmpty()) {
        removeActionFromEncryptionMessage(enableEncryptionId);
        slotE2eEncryptionMnemonicReady();
        // A new mnemonic is shown at once so that the user can note it down. One that the user has
        // just typed in is not shown again.
        if (isNewMnemonicGenerated)
            displayMnemonic(e2e->mnemonic());
    }
    // Cleared after success and failure alike, so later initializations do not prompt.
    // displayMnemonic blocks in its dialog, so after a new mnemonic this line runs only once that
    // dialog is closed.
    acc->setAskUserForMnemonic(false);
}

void AccountSettings::slotE2eEncryptionMnemonicReady()
{
    QAction *disable = addActionToEncryptionMessage(tr("Disable encryption"), disableEncryptionId);
    // The action may come from an earlier call with its lambda still attached, and
    // Qt::UniqueConnection does not work for lambdas. Without this disconnect, one click would ask
    // the question twice. The display action below needs the same step.
    disconnect(disable, &QAction::triggered, this, nullptr);
    connect(disable, &QAction::triggered, this, [this] {
        if (const AccountPtr acc = account())
            disableEncryptionForAccount(acc);
    });
    QAction *display = addActionToEncryptionMessage(tr("Display mnemonic"), displayMnemonicId);
    disconnect(display, &QAction::triggered, this, nullptr);
    // The mnemonic is read at the click and not captured, so the dialog shows the current one.
    connect(display, &QAction::triggered, this, [this] {
        if (const AccountPtr acc = account())
            displayMnemonic(acc->e2e()->mnemonic());
    });

    MessageBar *bar = _ui->encryptionMessage;
    bar->setMessageType(MessageBar::Positive);
    bar->setText(tr("End-to-end encryption has been enabled for this account"));
    bar->setIcon(Theme::createColorAwareIcon(QStringLiteral(":/client/theme/lock.svg")));
    bar->show();
}

void AccountSettings::displayMnemonic(const QString &mnemonic)
{
    // The dialog can live on the stack because exec() does not return until it is closed.
    QDialog widget;
    Ui::MnemonicDialog ui;
    ui.setupUi(&widget);
    widget.setWindowTitle(tr("End-to-end encryption mnemonic"));
    ui.label->setText(
        tr("To protect your Cryptographic Identity, we encrypt it with a mnemonic of 12 "
           "dictionary words. Please note these down and keep them safe. They will be needed to "
           "add other devices to your account (like your mobile phone or laptop)."));

    QFont monoFont(QStringLiteral("Monospace"));
    // The hint lets Qt choose another typewriter face where no family called "Monospace" is
    // installed.
    monoFont.setStyleHint(QFont::TypeWriter);
    ui.lineEdit->setFont(monoFont);
    ui.lineEdit->setText(mnemonic);
    ui.lineEdit->setReadOnly(true);
    ui.lineEdit->setStyleSheet(
        QStringLiteral("QLineEdit{ color: black; background: lightgrey; border-style: inset;}"));
    ui.lineEdit->selectAll();
    ui.lineEdit->setAlignment(Qt::AlignCenter);

    // Every word in view: the type-writer face is wider than the default one the width was
    // first measured in, and the field's frame and margins come on top of the text.
    const QFont defaultFont(QString(), 0);
    const QFontMetrics fm(defaultFont);
    const QMargins text = ui.lineEdit->textMargins() + ui.lineEdit->contentsMargins();
    const int frame
        = ui.lineEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, ui.lineEdit);
    // QLineEdit keeps two pixels free on each side of its text; a character's room more keeps
    // the first and last word off the frame.
    const QFontMetrics own = ui.lineEdit->fontMetrics();
    // For a text 600 pixels wide in the field's font, no margins, a frame of 2 and an average
    // character of 8, this gives 600 + 4 + 4 + 16 = 624. A default-font width of 500 then loses to
    // 624 in the qMax below.
    const int needed = own.horizontalAdvance(mnemonic) + text.left() + text.right() + 2 * frame
        + 2 * 2 + 2 * own.averageCharWidth();
    ui.lineEdit->setFixedWidth(qMax(fm.horizontalAdvance(mnemonic), needed));
    // The size hint is taken after the field has its fixed width, so the dialog grows to hold it.
    widget.resize(widget.sizeHint());
    widget.exec();
}

void AccountSettings::disableEncryptionForAccount(const AccountPtr &acc)
{
    QMessageBox msgBox(QMessageBox::Question, tr("Disable end-to-end encryption"),
                       tr("Disable end-to-end encryption for %1?").arg(acc->davUser()),
                       QMessageBox::Ok | QMessageBox::Cancel);
    msgBox.setInformativeText(tr("Removing end-to-end encryption will remove locally-synced files "
                                 "that are encrypted.<br>Encrypted files will remain on the "
                                 "server."));
    msgBox.setDefaultButton(QMessageBox::Ok);
    // Cancelling or closing the box ends here, with the keys and the local files untouched. After
    // Ok, the page is not reset directly but by the signal that the data has been forgotten.
    if (msgBox.exec() != QMessageBox::Ok)
        return;
    // Only this forgetting resets the page; a later one (the account's removal) leaves the
    // local files alone.
    connect(acc->e2e(), &ClientSideEncryption::sensitiveDataForgotten, this,
            &AccountSettings::resetE2eEncryption, Qt::SingleShotConnection);
    acc->e2e()->forgetSensitiveData(acc);
}

void AccountSettings::resetE2eEncryption()
{
    MessageBar *bar = _ui->encryptionMessage;
    // The bar is emptied first, so the disable and display actions go and showE2eNotSetUp adds the
    // set-up action as the only one.
    const auto actions = bar->actions();
    for (QAction *action : actions)
        bar->removeAction(action);
    bar->setText(QString());
    bar->setIcon(QIcon());
    showE2eNotSetUp();
    // Needed after showE2eNotSetUp, which hides the bar; it reappears only if the server still
    // offers encryption.
    checkClientSideEncryptionState();

    const AccountPtr acc = account();
    // Local encrypted files are removed only when the mnemonic is really gone. If it is still
    // present, the files stay.
    if (acc && acc->e2e()->mnemonic().isEmpty()) {
        if (FolderMan *folderMan = FolderMan::instance())
            folderMan->removeE2eFiles(acc);
    }
}

// ---- encrypting a subfolder

bool AccountSettings::isFolderReadyForEncryption(Folder *folder, const QString &relativePath)
{
    // The checks run from sync state to key to contents and stop at the first that fails, so the
    // user gets one reason at a time. A status other than Success, Problem or Error, such as that
    // of a folder not yet synced, gets the plain request to wait.
    const SyncResult::Status status = folder->syncResult().status();
    if (status != SyncResult::Success) {
        QString text = tr("Please wait for the folder to sync before trying to encrypt it.");
        if (status == SyncResult::Problem) {
            text = tr("The folder has a minor sync problem. Encryption of this folder will be "
                      "possible once it has synced successfully");
        } else if (status == SyncResult::Error) {
            text = tr("The folder has a sync error. Encryption of this folder will be possible "
                      "once it has synced successfully");
        }
        QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok);
        box.exec();
        return false;
    }

    if (!encryptionSetUp()) {
        QMessageBox box(QMessageBox::Question, QString(),
                        tr("End-to-end encryption is not configured on this device. Once it is "
                           "configured, you will be able to encrypt this folder.\nWould you like "
                           "to set up end-to-end encryption?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        if (box.exec() == QMessageBox::Ok)
            slotE2eEncryptionGenerateKeys();
        // False even after the user agrees to the set-up: it ends later, through a signal, and the
        // encryption has to be requested again then.
        return false;
    }

    const QDir directory(folder->path() + relativePath);
    // Without NoDotAndDotDot, the entries "." and ".." would make an empty directory look filled.
    if (!directory.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
        QMessageBox box(QMessageBox::Information, QString(),
                        tr("You cannot encrypt a folder with contents, please remove the "
                           "files.\nWait for the new sync, then encrypt it."),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    return true;
}

void AccountSettings::slotMarkSubfolderEncrypted(FolderStatusModel::SubFolderInfo *folderInfo)
{
    if (!folderInfo || !folderInfo->_folder)
        return;
    Folder *folder = folderInfo->_folder;
    if (!isFolderReadyForEncryption(folder, folderInfo->_relativePath))
        return;

    // The box below is answered later, when the model may have rebuilt its rows and folderInfo may
    // be gone. What the answer needs is therefore copied now, and the folder is kept by alias, not
    // by pointer.
    const QPointer<AccountSettings> page(this);
    const QString relativePath = folderInfo->_relativePath;
    const QByteArray fileId = folderInfo->_fileId;
    const QString alias = folder->alias();

    // The mode is asked for only when virtual files are on. Folders using another virtual file
    // mode get the general warning that encryption cannot be undone.
    const bool cloudFiles
        = folder->virtualFilesEnabled() && folder->vfs().mode() == Vfs::WindowsCfApi;
    const QString text
        = cloudFiles ? tr("End-to-end Encryption with Virtual Files") : tr("End-to-end Encryption");
    const QString informative = cloudFiles
        ? tr("You seem to have the Virtual Files feature enabled on this folder. At the moment, "
             "it is not possible to implicitly download virtual files that are end-to-end "
             "encrypted. To get the best experience with virtual files and end-to-end "
             "encryption, make sure the encrypted folder is marked with \"Make always available "
             "locally\".")
        : tr("This will encrypt your folder and all files within it. These files will no longer "
             "be accessible without your encryption mnemonic key. \n<b>This process is not "
             "reversible. Are you sure you want to proceed?</b>");

    auto *box
        = new QMessageBox(QMessageBox::Warning, text, text, QMessageBox::Ok | QMessageBox::Cancel);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Cancel)->setText(tr("Do not encrypt folder"));
    box->button(QMessageBox::Ok)->setText(tr("Encrypt folder"));
    connect(box, &QMessageBox::accepted, this, [page, alias, relativePath, fileId] {
        if (page)
            page->encryptSubfolder(alias, relativePath, fileId);
    });
    box->open();
}

void AccountSettings::encryptSubfolder(const QString &alias, const QString &relativePath,
                                       const QByteArray &fileId)
{
    // Looked up afresh, since the folder may have been removed while the question was open.
    Folder *folder = FolderMan::instance() ? FolderMan::instance()->folder(alias) : nullptr;
    if (!folder) {
        qCWarning(lcAccountSettings)
            << "Could not encrypt folder because folder" << alias << "does not exist anymore";
        showWarning(tr("Encryption failed"),
                    tr("Could not encrypt folder because the folder does not exist anymore"));
        return;
    }
    const QString path = Utility::noTrailingSlashPath(relativePath);
    auto *job = new EncryptFolderJob(account(), folder->journalDb(), path, path,
                                     folder->remotePath(), fileId, nullptr, {}, this);
    // The finished signal brings only a status, so the job carries the folder and path that
    // slotEncryptFolderFinished needs. The path is stored as the model gave it, not in the trimmed
    // form passed to the job, because it is used to find the row again.
    job->setProperty("folder", QVariant::fromValue(folder));
    job->setProperty("path", relativePath);
    connect(job, &EncryptFolderJob::finished, this, &AccountSettings::slotEncryptFolderFinished);
    job->start();
}

void AccountSettings::slotEncryptFolderFinished(int status)
{
    qCInfo(lcAccountSettings) << "Current folder encryption status code:" << status;
    // The job is known only through sender(), so this slot works only when called by a job's
    // signal, not directly.
    auto *job = qobject_cast<EncryptFolderJob *>(sender());
    if (!ASSERT(job))
        return;
    // An error does not end the slot: the rows are still reloaded and the job is still freed.
    if (!job->errorString().isEmpty())
        showWarning(tr("Warning"), job->errorString());

    // The folder may have gone while the job ran.
    auto *folder = job->property("folder").value<Folder *>();
    FolderMan *folderMan = FolderMan::instance();
    // The stored pointer is only compared with the folders now in the map and is not dereferenced
    // before it is found there.
    if (folderMan && folderMan->map().values().contains(folder)) {
        const QModelIndex index = _model->findIndexOfPath(folder, job->property("path").toString());
        // The parent is reloaded, not the row itself, so that the encrypted folder's own entry is
        // built anew.
        _model->reloadSubfolders(_model->parent(index));
    }
    job->deleteLater();
}

// ---- encrypted folders back into the sync

void AccountSettings::slotPossiblyUnblacklistE2EeFoldersAndRestartSync()
{
    const AccountPtr acc = account();
    FolderMan *folderMan = FolderMan::instance();
    // Without a mnemonic this returns before the disconnect below, so the slot keeps waiting. The
    // check at start may end without one, and a later successful set-up then still brings the
    // folders back.
    if (!acc || !folderMan || acc->e2e()->mnemonic().isEmpty())
        return;
    disconnect(acc->e2e(), &ClientSideEncryption::initializationFinished, this,
               &AccountSettings::slotPossiblyUnblacklistE2EeFoldersAndRestartSync);

    // Every folder of the account: a busy one is rewritten once its run has ended, and the
    // walk goes on, as this call does not come back.
    const Folder::Map folders = folderMan->map();
    for (Folder *folder : folders) {
        if (folder->accountState() != _accountState)
            continue;
        SyncJournalDb *journal = folder->journalDb();
        bool ok = false;
        const QStringList foldersToRemoveFromBlacklist
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncE2eFoldersToUnblock, &ok);
        if (foldersToRemoveFromBlacklist.isEmpty())
            continue;
        QStringList blackList
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        if (blackList.isEmpty())
            continue;
        // With a block list of A, B, C and B, D to unblock, removing B counts 1 and D counts 0,
        // which leaves A, C and sets the flag. With only D to unblock, nothing matches, and the
        // folder is skipped without a journal write or a new sync.
        bool removed = false;
        for (const QString &path : foldersToRemoveFromBlacklist)
            removed |= blackList.removeAll(path) > 0;
        if (!removed)
            continue;

        if (folder->isBusy())
            folderTerminateSyncAndUpdateBlackList(blackList, folder, foldersToRemoveFromBlacklist);
        else
            updateBlackListAndScheduleFolderSync(blackList, folder, foldersToRemoveFromBlacklist);
    }
}

void AccountSettings::updateBlackListAndScheduleFolderSync(
    const QStringList &blackList, Folder *folder, const QStringList &foldersToRemoveFromBlacklist)
{
    SyncJournalDb *journal = folder->journalDb();
    // The journal is written before the folder is scheduled, so the next run already sees the
    // shorter block list. Emptying the second list marks the unblocking as done, and the next call
    // passes this folder by.
    journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blackList);
    journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncE2eFoldersToUnblock, {});
    // The server side of these paths may not have changed since they were blocked, so they are
    // marked for a new look during the next discovery.
    for (const QString &path : foldersToRemoveFromBlacklist)
        journal->schedulePathForRemoteDiscovery(path);
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->scheduleFolder(folder);
}

void AccountSettings::folderTerminateSyncAndUpdateBlackList(
    const QStringList &blackList, Folder *folder, const QStringList &foldersToRemoveFromBlacklist)
{
    const QString alias = folder->alias();
    // One wait per folder: a second request during the wait is dropped, and the lists captured by
    // the first are the ones written.
    if (_folderBlackListUpdates.contains(alias)) {
        qCWarning(lcAccountSettings) << "Folder " << alias << "is already terminating the sync.";
        return;
    }
    const QPointer<Folder> guarded(folder);
    _folderBlackListUpdates.insert(
        alias,
        connect(folder, &Folder::syncFinished, this,
                [this, alias, guarded, blackList, foldersToRemoveFromBlacklist] {
                    // Taking the entry out and disconnecting it makes the handler run once and
                    // lets a later request wait again. Qt keeps the running lambda alive, so its
                    // captures stay usable after the disconnect.
                    disconnect(_folderBlackListUpdates.take(alias));
                    if (guarded)
                        updateBlackListAndScheduleFolderSync(blackList, guarded,
                                                             foldersToRemoveFromBlacklist);
                }));
    // Called after the connection is in place, because the run may report its end before this call
    // returns.
    folder->slotTerminateSync();
}

} // namespace ZAV
