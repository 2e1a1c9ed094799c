/*
 * Lets the user pick or create the server folder to sync, in a tree filled on demand by WebDAV
 * listings. Each tree item keeps its path in Qt::UserRole: "/" for the root and, without a leading
 * slash, "Photos" or "Photos/2024" below it. The line edit and the tree follow each other:
 * selecting an item writes its path, while typing selects a matching item or, after a pause, asks
 * the server. The answers are merged into the tree, whose current item decides whether the page is
 * complete.
 */
#include "folderwizard/folderwizardremotepath.h"
#include "ui_folderwizardremotepath.h"

#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "folders/folderman.h"
#include "network/webdavjobs.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QWizard>

#include <algorithm>

namespace ZAV {

namespace {

Q_LOGGING_CATEGORY(lcFolderWizardRemote, "brennicdrive.gui.wizard", QtInfoMsg)

constexpr int typedPathLookupDelayMs = 500;

} // namespace

// Looks at direct children only, and the text must match exactly, case included. A null parent
// gives null, so the result of a failed lookup can be passed in again.
QTreeWidgetItem *childItemWithText(QTreeWidgetItem *parent, const QString &text)
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *child = parent->child(i);
        if (child->text(0) == text)
            return child;
    }
    return nullptr;
}

FolderWizardRemotePath::FolderWizardRemotePath(const AccountPtr &account)
    : _ui(std::make_unique<Ui::FolderWizardRemotePath>())
    , _account(account)
{
    _ui->setupUi(this);
    _ui->warnFrame->hide();

    _ui->folderTreeWidget->setSortingEnabled(true);
    _ui->folderTreeWidget->sortByColumn(0, Qt::AscendingOrder);
    _ui->folderTreeWidget->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _ui->folderTreeWidget->header()->setStretchLastSection(false);

    connect(_ui->addFolderButton, &QAbstractButton::clicked, this,
            &FolderWizardRemotePath::slotAddRemoteFolder);
    connect(_ui->refreshButton, &QAbstractButton::clicked, this,
            &FolderWizardRemotePath::slotRefreshFolders);
    connect(_ui->folderTreeWidget, &QTreeWidget::itemExpanded, this,
            &FolderWizardRemotePath::slotItemExpanded);
    connect(_ui->folderTreeWidget, &QTreeWidget::currentItemChanged, this,
            &FolderWizardRemotePath::slotCurrentItemChanged);
    // textEdited comes from typing and not from setText(), so the path that
    // slotCurrentItemChanged() writes into the entry starts no lookup.
    connect(_ui->folderEntry, &QLineEdit::textEdited, this,
            &FolderWizardRemotePath::slotFolderEntryEdited);

    _lscolTimer.setInterval(typedPathLookupDelayMs);
    // Each start() begins the wait anew, so the server is asked once typing has paused for 500 ms
    // and not at each key.
    _lscolTimer.setSingleShot(true);
    connect(&_lscolTimer, &QTimer::timeout, this, &FolderWizardRemotePath::slotLsColFolderEntry);

    setWarningLabel(_ui->warnLabel);
}

FolderWizardRemotePath::~FolderWizardRemotePath() = default;

void FolderWizardRemotePath::slotAddRemoteFolder()
{
    const QTreeWidgetItem *current = _ui->folderTreeWidget->currentItem();
    QString parent = QStringLiteral("/");
    if (current)
        parent = current->data(0, Qt::UserRole).toString();

    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("createRemoteFolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Create Remote Folder"));
    dialog->setLabelText(
        tr("Enter the name of the new folder to be created below \"%1\":").arg(parent));
    // The dialog hands back just the name. slotCreateRemoteFolder() reads the parent from the
    // tree's current item again; the one read above serves the label.
    connect(dialog, &QInputDialog::textValueSelected, this,
            &FolderWizardRemotePath::slotCreateRemoteFolder);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void FolderWizardRemotePath::slotCreateRemoteFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;

    // With no current item this stays empty and the folder goes below the root. With "Photos"
    // current and "2024" typed it becomes "Photos/2024".
    QString fullPath;
    if (const QTreeWidgetItem *current = _ui->folderTreeWidget->currentItem())
        fullPath = current->data(0, Qt::UserRole).toString();
    // The account's root is "/" itself: a folder below it is "/name", not "//name".
    if (fullPath == QLatin1String("/"))
        fullPath.clear();
    fullPath += QLatin1Char('/') + folder;

    auto *job = new MkColJob(_account, fullPath, this);
    connect(job, &MkColJob::finishedWithoutError, this,
            &FolderWizardRemotePath::slotCreateRemoteFolderFinished);
    connect(job, &AbstractNetworkJob::networkError, this,
            &FolderWizardRemotePath::slotHandleMkdirNetworkError);
    job->start();
}

void FolderWizardRemotePath::slotCreateRemoteFolderFinished()
{
    qCDebug(lcFolderWizardRemote) << "webdav mkdir request finished";
    auto *job = qobject_cast<MkColJob *>(sender());
    // Only 201 says that the folder was made; another answer of success (a multi-status
    // report of a failure, no content) leaves that open, and the user must not be told it is.
    const int status = job && job->reply()
        ? job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
        : 0;
    if (status != 201) {
        qCWarning(lcFolderWizardRemote) << "webdav mkdir request answered" << status;
        showWarn(tr("Failed to create the folder on %1. Please check manually.")
                     .arg(Theme::instance()->appNameGUI()));
        return;
    }
    showWarn(tr("Folder was successfully created on %1.").arg(Theme::instance()->appNameGUI()));
    // The order matters: the refresh clears the entry, so the new path is written after it.
    // setText() emits no textEdited, so the lookup is called directly; its answer brings the new
    // folder into the tree and selects it. The job is not null here, as a null job gives status 0
    // above.
    slotRefreshFolders();
    _ui->folderEntry->setText(job->path());
    slotLsColFolderEntry();
}

void FolderWizardRemotePath::slotHandleMkdirNetworkError(QNetworkReply *reply)
{
    qCWarning(lcFolderWizardRemote) << "webdav mkdir request failed:" << reply->error();
    AbstractCredentials *credentials = _account->credentials();
    if (credentials && !credentials->stillValid(reply)) {
        showWarn(tr("Authentication failed accessing %1").arg(Theme::instance()->appNameGUI()));
    } else {
        showWarn(tr("Failed to create the folder on %1. Please check manually.")
                     .arg(Theme::instance()->appNameGUI()));
    }
}

void FolderWizardRemotePath::slotHandleLsColNetworkError(QNetworkReply *reply)
{
    // A typed path that does not exist on the server is no error worth telling.
    if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 404) {
        // The empty message also takes back a warning left by an earlier lookup.
        showWarn(QString());
        return;
    }
    auto *job = qobject_cast<LsColJob *>(sender());
    const QString error = job ? job->errorStringParsingBody() : QString();
    // The server's text goes into a rich-text label: as text, not as markup.
    showWarn(tr("Failed to list a folder. Error: %1").arg(Utility::escape(error)));
}

// Goes down one name per call, reusing items that exist and creating those that do not. Listing a
// folder twice therefore adds no duplicates, and a deep typed path gets its parent items too. For
// "Photos" and "2024" below the root, the stored paths are "Photos" and then "Photos/2024".
void FolderWizardRemotePath::insertPathTrail(QTreeWidgetItem *parent, QStringList folders,
                                             const QString &path)
{
    if (folders.isEmpty())
        return;

    const QString name = folders.takeFirst();
    QString folderPath = parent->data(0, Qt::UserRole).toString();
    if (folderPath == QLatin1String("/"))
        folderPath = name;
    else
        folderPath += QLatin1Char('/') + name;

    QTreeWidgetItem *item = childItemWithText(parent, name);
    if (!item) {
        item = new QTreeWidgetItem(parent);
        item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
        item->setText(0, name);
        item->setData(0, Qt::UserRole, folderPath);
        item->setToolTip(0, folderPath);
        // Expandable before its children are known.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    insertPathTrail(item, folders, path);
}

void FolderWizardRemotePath::slotUpdateDirectories(const QStringList &list)
{
    const QString webdavFolder = _account->davUrl().path(QUrl::FullyDecoded);

    // The root item is made by the first answer after a refresh. Until then the tree is empty and
    // selectItemForPath() finds nothing, not even the root.
    QTreeWidgetItem *root = _ui->folderTreeWidget->topLevelItem(0);
    if (!root) {
        root = new QTreeWidgetItem(_ui->folderTreeWidget);
        root->setText(0, Theme::instance()->appNameGUI());
        root->setIcon(0, Theme::instance()->applicationIcon());
        root->setToolTip(0, tr("Choose this to sync the entire account"));
        root->setData(0, Qt::UserRole, QStringLiteral("/"));
    }

    QStringList sortedList = list;
    Utility::sortFilenames(sortedList);
    for (QString path : std::as_const(sortedList)) {
        // Only the WebDAV root in front is cut off, also where a folder's name repeats it.
        if (path.startsWith(webdavFolder))
            path.remove(0, webdavFolder.size());

        // The paths recorded by earlier listings count too, since the list is emptied only by a
        // refresh.
        if (Utility::isBelowAnyFolder(path, _encryptedPaths))
            continue;

        // "Photos/2024/" splits into "Photos", "2024" and an empty part, which is dropped. The
        // WebDAV root itself leaves an empty path, so no name remains and nothing is inserted.
        QStringList folders = path.split(QLatin1Char('/'));
        if (!folders.isEmpty() && folders.constLast().isEmpty())
            folders.removeLast();
        insertPathTrail(root, folders, path);
    }
    root->setExpanded(true);
}

void FolderWizardRemotePath::slotGatherEncryptedPaths(const QString &path,
                                                      const QMap<QString, QString> &properties)
{
    if (properties.value(QStringLiteral("is-encrypted")) != QLatin1String("1"))
        return;
    const QString webdavFolder = _account->davUrl().path(QUrl::FullyDecoded);
    // Cuts by length without comparing, so the path must begin with the WebDAV root.
    _encryptedPaths.append(path.mid(webdavFolder.size()));
}

void FolderWizardRemotePath::slotRefreshFolders()
{
    _encryptedPaths.clear();
    // This counts on the answer being handled in a later turn of the event loop: items added
    // before the clear() below would be lost.
    startFolderListing(QStringLiteral("/"));
    _ui->folderTreeWidget->clear();
    _ui->folderEntry->clear();
}

void FolderWizardRemotePath::slotItemExpanded(QTreeWidgetItem *item)
{
    startFolderListing(item->data(0, Qt::UserRole).toString());
}

// The item is null when nothing is current any more, as after slotFolderEntryEdited() deselects.
// The entry then keeps what was typed, and completeChanged still makes the wizard ask isComplete()
// again.
void FolderWizardRemotePath::slotCurrentItemChanged(QTreeWidgetItem *item)
{
    if (item) {
        QString dir = item->data(0, Qt::UserRole).toString();
        // Nothing may be created inside an end-to-end encrypted folder from here.
        _ui->addFolderButton->setEnabled(!_encryptedPaths.contains(dir));
        // Below the root the stored paths have no leading slash, so "Photos" is shown as
        // "/Photos".
        if (!dir.startsWith(QLatin1Char('/')))
            dir.prepend(QLatin1Char('/'));
        _ui->folderEntry->setText(dir);
    }
    emit completeChanged();
}

void FolderWizardRemotePath::slotFolderEntryEdited(const QString &text)
{
    // A path already in the tree needs no request, so a waiting lookup is dropped. When this
    // changes the current item, the entry is rewritten in its usual form: "/Photos/" becomes
    // "/Photos".
    if (selectItemForPath(text)) {
        _lscolTimer.stop();
        return;
    }
    // With nothing current, isComplete() is false, so the wizard cannot go on with the previous
    // folder while the typed one is still unknown.
    _ui->folderTreeWidget->setCurrentItem(nullptr);
    _lscolTimer.start();
}

void FolderWizardRemotePath::slotLsColFolderEntry()
{
    QString path = _ui->folderEntry->text();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);

    // The job comes back connected and started; its connections are replaced here before control
    // returns to the event loop, so no answer reaches the old ones.
    LsColJob *job = startFolderListing(path);
    // A typed path's listing selects it once found; it records no encrypted folders.
    disconnect(job, nullptr, this, nullptr);
    connect(job, &LsColJob::finishedWithError, this,
            &FolderWizardRemotePath::slotHandleLsColNetworkError);
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &FolderWizardRemotePath::slotTypedPathFound);
}

void FolderWizardRemotePath::slotTypedPathFound(const QStringList &subpaths)
{
    slotUpdateDirectories(subpaths);
    // Uses the entry's present text, not the path that was asked for. If the user has typed on,
    // the late answer still fills the tree, but the selection follows the newer text.
    selectItemForPath(_ui->folderEntry->text());
}

LsColJob *FolderWizardRemotePath::startFolderListing(const QString &path)
{
    auto *job = new LsColJob(_account, path);
    // The encryption mark has to be requested here for slotGatherEncryptedPaths() to find it in
    // the answer.
    job->setProperties({QByteArrayLiteral("resourcetype"), WebDav::hxProperty("is-encrypted")});
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &FolderWizardRemotePath::slotUpdateDirectories);
    connect(job, &LsColJob::finishedWithError, this,
            &FolderWizardRemotePath::slotHandleLsColNetworkError);
    connect(job, &LsColJob::directoryListingIterated, this,
            &FolderWizardRemotePath::slotGatherEncryptedPaths);
    job->start();
    return job;
}

// Follows the names down from the root item and leaves the selection alone if one is missing. One
// slash is dropped at each end, so "/Photos/2024/" looks for "Photos" and in it "2024"; an empty
// path or "/" selects the root.
bool FolderWizardRemotePath::selectItemForPath(const QString &path)
{
    QTreeWidgetItem *item = _ui->folderTreeWidget->topLevelItem(0);
    QString folderPath = path;
    if (folderPath.startsWith(QLatin1Char('/')))
        folderPath.remove(0, 1);
    if (folderPath.endsWith(QLatin1Char('/')))
        folderPath.chop(1);

    if (!folderPath.isEmpty()) {
        const QStringList parts = folderPath.split(QLatin1Char('/'));
        for (const QString &part : parts) {
            if (!item)
                return false;
            item = childItemWithText(item, part);
        }
    }
    if (!item)
        return false;
    _ui->folderTreeWidget->setCurrentItem(item);
    _ui->folderTreeWidget->scrollToItem(item);
    return true;
}

// Besides answering, this stores the chosen path in the wizard's "targetPath" and renews the
// warnings, so it has to run after each change of the current item. An overlap with a folder
// already synced brings a warning but does not block the page.
bool FolderWizardRemotePath::isComplete() const
{
    const QTreeWidgetItem *current = _ui->folderTreeWidget->currentItem();
    if (!current)
        return false;

    QString dir = current->data(0, Qt::UserRole).toString();
    if (!dir.startsWith(QLatin1Char('/')))
        dir.prepend(QLatin1Char('/'));
    if (wizard())
        wizard()->setProperty("targetPath", dir);

    QStringList warnings;
    if (FolderMan *folderMan = FolderMan::instance()) {
        // The slash keeps names with a common beginning apart: with "/Photos" chosen, a synced
        // "/Photos2/" is not below "/Photos/", while "/Photos/2024/" is. The root already ends in
        // a slash and stays "/".
        const QString dirBelow = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
        for (const Folder *folder : folderMan->map()) {
            if (!folder->accountState() || folder->accountState()->account() != _account)
                continue;
            const QString curDir = folder->remotePathTrailingSlash();
            // cleanPath() drops the trailing slash, so "/Photos" equals "/Photos/". This test must
            // come first: with the root both chosen and synced, "/" also starts with "/" and would
            // be reported as its own parent.
            if (QDir::cleanPath(dir) == QDir::cleanPath(curDir)) {
                warnings.append(tr("This folder is already being synced."));
            } else if (dir.startsWith(curDir)) {
                warnings.append(tr("You are already syncing <i>%1</i>, which is a parent folder "
                                   "of <i>%2</i>.")
                                    .arg(Utility::escape(curDir), Utility::escape(dir)));
            } else if (curDir.startsWith(dirBelow)) {
                warnings.append(tr("You are already syncing <i>%1</i>, which is a subfolder of "
                                   "<i>%2</i>.")
                                    .arg(Utility::escape(curDir), Utility::escape(dir)));
            }
        }
    }
    showWarn(composeWarningText(warnings));
    return true;
}

void FolderWizardRemotePath::cleanupPage()
{
    showWarn();
}

void FolderWizardRemotePath::initializePage()
{
    showWarn();
    // Going forward to this page lists the account afresh, so an earlier selection does not
    // survive.
    slotRefreshFolders();
}

// An empty message hides the frame, which is how a warning that no longer applies is withdrawn.
void FolderWizardRemotePath::showWarn(const QString &message) const
{
    if (message.isEmpty()) {
        _ui->warnFrame->hide();
        return;
    }
    _ui->warnFrame->show();
    _ui->warnLabel->setText(message);
}

} // namespace ZAV
