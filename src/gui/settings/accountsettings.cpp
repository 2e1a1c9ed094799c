// The account page itself: its form and wiring, the status line that follows the account's
// connection, the quota, the bar that applies the check boxes, the notice about folders left
// out for their size, and the page's visibility and style.
#include "settings/accountsettings.h"
#include "ui_accountsettings.h"

#include "account/account.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "settings/folderstatusdelegate.h"
#include "settings/mousecursorchanger.h"
#include "settings/sslbutton.h"
#include "settings/tooltipupdater.h"
#include "utility.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace ZAV {

// The default level is info, so the qCDebug line in showConnectionLabel() prints only when debug
// output is enabled for this category.
Q_LOGGING_CATEGORY(lcAccountSettings, "brennicdrive.gui.account.settings", QtInfoMsg)

namespace {

const char errorStyleSheet[]
    = "color:#ffffff; background-color:#bb4d4d;padding:5px;border-width: 1px; border-style: "
      "solid; border-color: #aaaaaa;border-radius:5px;";
// The links of the red banner: white as its text (4.9:1 on the red), underlined as links are;
// a pale blue or the palette's link colour would not be read on it.
const QColor errorLinkColour(0xff, 0xff, 0xff);

} // namespace

// One set of dialog factories shared by all account pages, created on first use. The constructor
// reads connectionSettings from it, so that factory has to be set before a page is built; setting
// it later does not change existing pages.
AccountSettings::Dialogs &AccountSettings::dialogs()
{
    static Dialogs given;
    return given;
}

// The account state may be null, and the page still comes up, with the text for a missing
// connection. The order matters: setupUi() creates the widgets that all later steps touch, and the
// model and the view are joined before the signals between them are connected.
AccountSettings::AccountSettings(AccountState *accountState, QWidget *parent)
    : QWidget(parent)
    , _ui(new Ui::AccountSettings)
    , _model(new FolderStatusModel)
    , _delegate(new FolderStatusDelegate)
    , _accountState(accountState)
    , _userInfo(accountState, false, true)
{
    _ui->setupUi(this);

    // The model gets its account before the view is attached to it further down, so the view's
    // first look already finds the model set up for this account.
    _model->setAccountState(_accountState.data());
    _model->setParent(this);

    _delegate->setParent(this);
    connect(this, &AccountSettings::styleChanged, _delegate,
            &FolderStatusDelegate::slotStyleChanged);

    FolderStatusView *folderList = _ui->_folderList;
    folderList->header()->hide();
    folderList->setItemDelegate(_delegate);
    folderList->setModel(_model);
    folderList->setMinimumWidth(300);
    new ToolTipUpdater(folderList);

    setUpConnectionSettingsTab();

    connectFolderList();
    addSyncShortcuts();
    setUpSelectiveSyncBar();

    if (FolderMan *folderMan = FolderMan::instance()) {
        connect(folderMan, &FolderMan::folderListChanged, _model, &FolderStatusModel::resetFolders);
    }
    connect(this, &AccountSettings::folderChanged, _model, &FolderStatusModel::resetFolders);

    initializeE2eEncryption();
    _ui->encryptionMessage->setCloseButtonVisible(false);

    _ui->connectLabel->setText(tr("No account configured."));

    if (_accountState) {
        connect(_accountState.data(), &AccountState::stateChanged, this,
                &AccountSettings::slotAccountStateChanged);
    }
    // The signal reports only later changes, so the current state is shown once by hand. This also
    // covers a page without an account state, for which nothing was connected.
    slotAccountStateChanged();

    connect(&_userInfo, &UserInfo::quotaUpdated, this, &AccountSettings::slotUpdateQuota);

    customizeStyle();
}

void AccountSettings::setUpConnectionSettingsTab()
{
    _ui->tabWidget->setCurrentIndex(0);
    auto *connectionSettingsLayout = new QVBoxLayout(_ui->connectionSettingsTab);
    connectionSettingsLayout->setContentsMargins(0, 0, 0, 0);
    // Without a factory or an account, the tab gets its layout but no widget from here. The new
    // widget is given the tab as its parent and is placed in the layout just created.
    if (dialogs().connectionSettings && _accountState) {
        connectionSettingsLayout->addWidget(
            dialogs().connectionSettings(_accountState->account(), _ui->connectionSettingsTab));
    }
}

void AccountSettings::connectFolderList()
{
    FolderStatusView *folderList = _ui->_folderList;
    auto *cursorChanger = new MouseCursorChanger(folderList, _model, this);
    // Mouse tracking and hover deliver events while no button is pressed; the cursor changer,
    // installed as an event filter below, can then follow plain pointer movement over the list.
    folderList->setMouseTracking(true);
    folderList->setAttribute(Qt::WA_Hover, true);
    folderList->installEventFilter(cursorChanger);

    connect(folderList, &QWidget::customContextMenuRequested, this,
            &AccountSettings::slotCustomContextMenuRequested);
    connect(folderList, &QAbstractItemView::clicked, this, &AccountSettings::slotFolderListClicked);
    connect(folderList, &QTreeView::expanded, this, &AccountSettings::refreshSelectiveSyncStatus);
    connect(folderList, &QTreeView::collapsed, this, &AccountSettings::refreshSelectiveSyncStatus);
    connect(_ui->selectiveSyncNotification, &QLabel::linkActivated, this,
            &AccountSettings::slotLinkActivated);
    connect(_model, &FolderStatusModel::suggestExpand, folderList, &QTreeView::expand);
    connect(_model, &FolderStatusModel::dirtyChanged, this,
            &AccountSettings::refreshSelectiveSyncStatus);
    // A tree rebuilt from elsewhere (the end of the key set-up reloads it) drops the change
    // not yet applied: its bar goes with it.
    connect(_model, &FolderStatusModel::dirtyChanged, this, [this] {
        // After a click on Apply or Cancel the bar is already hidden, so this does nothing then.
        // It acts when the model becomes unchanged by another route while the bar is still
        // showing.
        if (!_model->isDirty() && _ui->selectiveSyncStatus->isVisible())
            slotHideSelectiveSyncWidget();
    });
    // Fills the notice for the first time. The rowsInserted connection below repeats this as
    // subfolders get listed, because an entry can become a link only once its folder has a row in
    // the model.
    refreshSelectiveSyncStatus();
    connect(_model, &QAbstractItemModel::rowsInserted, this,
            &AccountSettings::refreshSelectiveSyncStatus);
}

// F6 runs the selected folder now, Ctrl+F6 with a fresh look at the whole server side.
void AccountSettings::addSyncShortcuts()
{
    auto *syncNowAction = new QAction(this);
    syncNowAction->setShortcut(QKeySequence(Qt::Key_F6));
    connect(syncNowAction, &QAction::triggered, this, &AccountSettings::slotScheduleCurrentFolder);
    // A shortcut works only after its action has been added to a widget; having the page as parent
    // is not enough.
    addAction(syncNowAction);
    auto *syncNowWithRemoteDiscovery = new QAction(this);
    syncNowWithRemoteDiscovery->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6));
    connect(syncNowWithRemoteDiscovery, &QAction::triggered, this,
            &AccountSettings::slotScheduleCurrentFolderForceRemoteDiscovery);
    addAction(syncNowWithRemoteDiscovery);
}

// The bar of a changed choice of subfolders and the one of new big folders: hidden until
// something changes, their buttons applying to the model.
void AccountSettings::setUpSelectiveSyncBar()
{
    _ui->selectiveSyncApply->setEnabled(false);
    _ui->selectiveSyncStatus->setVisible(false);
    _ui->selectiveSyncButtons->setVisible(false);
    _ui->selectiveSyncLabel->hide();
    _ui->bigFolderUi->setVisible(false);

    // This signal also arrives for changes that have nothing to do with check boxes; the slot
    // sorts those out by role.
    connect(_model, &QAbstractItemModel::dataChanged, this,
            &AccountSettings::slotSelectiveSyncChanged);
    // The page's own handlers come first, so that a click hides the bar before the model
    // applies or resets.
    connect(_ui->selectiveSyncApply, &QAbstractButton::clicked, this,
            &AccountSettings::slotHideSelectiveSyncWidget);
    connect(_ui->selectiveSyncCancel, &QAbstractButton::clicked, this,
            &AccountSettings::slotHideSelectiveSyncWidget);
    connect(_ui->selectiveSyncApply, &QAbstractButton::clicked, _model,
            &FolderStatusModel::slotApplySelectiveSync);
    connect(_ui->selectiveSyncCancel, &QAbstractButton::clicked, _model,
            &FolderStatusModel::resetFolders);
    // The big-folder bar applies through the same model slot as the other bar, so it takes over
    // all pending check box changes, not just those of the big folders.
    connect(_ui->bigFolderApply, &QAbstractButton::clicked, _model,
            &FolderStatusModel::slotApplySelectiveSync);
    connect(_ui->bigFolderSyncAll, &QAbstractButton::clicked, _model,
            &FolderStatusModel::slotSyncAllPendingBigFolders);
    connect(_ui->bigFolderSyncNone, &QAbstractButton::clicked, _model,
            &FolderStatusModel::slotSyncNoPendingBigFolders);
}

AccountSettings::~AccountSettings()
{
    // This frees only the structure of pointers. The widgets are children of the page, as are the
    // model and the delegate through setParent(), and Qt deletes them with it.
    delete _ui;
}

QSize AccountSettings::sizeHint() const
{
    return {800, 500};
}

AccountPtr AccountSettings::account() const
{
    return _accountState ? _accountState->account() : AccountPtr();
}

// ---- the status line

void AccountSettings::slotAccountStateChanged()
{
    // A missing account state counts as Disconnected. That is what allows the else branch below,
    // and showConnectionStatus(), to use _accountState without testing it again.
    const AccountState::State state
        = _accountState ? _accountState->state() : AccountState::Disconnected;

    if (state == AccountState::Disconnected) {
        showConnectionLabel(tr("No %1 connection configured.")
                                .arg(Utility::escape(Theme::instance()->appNameGUI())));
    } else {
        _ui->sslButton->refreshAccountState(_accountState.data());
        if (FolderMan *folderMan = FolderMan::instance()) {
            for (Folder *folder : folderMan->map())
                _model->slotUpdateFolderState(folder);
        }

        showConnectionStatus(state);
    }

    FolderStatusView *folderList = _ui->_folderList;
    // This stops only the user from opening rows; rows that are open already stay open. The loop
    // for the unconnected states below therefore collapses them itself, top-level rows only.
    folderList->setItemsExpandable(state == AccountState::Connected);

    if (state == AccountState::Connected) {
        // A choice not yet applied survives the loss of connection, while the rows were collapsed
        // by it. Opening the top-level rows again brings the pending check boxes back into view.
        if (_model->isDirty())
            doExpand();
        refreshSelectiveSyncStatus();
        checkClientSideEncryptionState();
    } else {
        for (int row = 0; row < _model->rowCount(); ++row) {
            const QModelIndex index = _model->index(row);
            if (folderList->isExpanded(index))
                folderList->collapse(index);
        }
        refreshSelectiveSyncStatus();
    }
}

// Where the account is connected to and as whom, or what keeps it from syncing.
void AccountSettings::showConnectionStatus(AccountState::State state)
{
    const AccountPtr acc = _accountState->account();
    // Works on a copy: the account's own address keeps its password, while the text and the link
    // in the label are made without it.
    QUrl safeUrl(acc->url());
    safeUrl.setPassword(QString());
    const QString shownUrl = Utility::escape(safeUrl.toString());
    // Both places are filled by one arg() call, which replaces them in a single pass. With two
    // chained calls, a percent sequence inside the address, such as %20, could be taken for a
    // placeholder by the second call.
    const QString server = QStringLiteral("<a href=\"%1\">%2</a>").arg(shownUrl, shownUrl);
    QString serverWithUser = server;
    if (AbstractCredentials *credentials = acc->credentials()) {
        // The display name is preferred and the login name stands in when it is empty. Without
        // credentials the text names only the server.
        QString user = acc->davDisplayName();
        if (user.isEmpty())
            user = credentials->user();
        serverWithUser = tr("%1 as %2").arg(server, Utility::escape(user));
    }
    const QString appName = Utility::escape(Theme::instance()->appNameGUI());
    // The server's texts go into a label that shows rich text and opens links.
    QStringList errors;
    const auto escapedErrors = [this] {
        QStringList escaped;
        for (const QString &error : _accountState->connectionErrors())
            escaped.append(Utility::escape(error));
        return escaped;
    };

    // Whether the label turns into the red banner depends on the error list, not on the state: a
    // network error without any connection errors is shown in the plain style. Disconnected has no
    // text here because slotAccountStateChanged() handles it before calling this method.
    switch (state) {
    case AccountState::SignedOut:
        showConnectionLabel(tr("Signed out from %1.").arg(serverWithUser));
        break;
    case AccountState::Connected:
        // The account is connected and usable here, yet this one entry is enough to turn the label
        // into the red banner, with the connection text as its first line.
        if (acc->serverVersionUnsupported()) {
            errors << tr("The server version %1 is unsupported! Proceed at your own risk.")
                          .arg(Utility::escape(acc->serverVersion()));
        }
        showConnectionLabel(tr("Connected to %1.").arg(serverWithUser), errors);
        break;
    case AccountState::ServiceUnavailable:
        showConnectionLabel(tr("Server %1 is temporarily unavailable.").arg(server));
        break;
    case AccountState::RedirectDetected:
        showConnectionLabel(tr("Server %1 is currently being redirected, or your connection "
                               "is behind a captive portal.")
                                .arg(server));
        break;
    case AccountState::MaintenanceMode:
        showConnectionLabel(tr("Server %1 is currently in maintenance mode.").arg(server));
        break;
    case AccountState::NetworkError:
        showConnectionLabel(tr("Unable to connect to %1.").arg(appName), escapedErrors());
        break;
    case AccountState::ConfigurationError:
        showConnectionLabel(tr("Server configuration error: %1 at %2.").arg(appName, server),
                            escapedErrors());
        break;
    case AccountState::AskingCredentials:
        showConnectionLabel(tr("Connecting to %1 …").arg(serverWithUser));
        break;
    case AccountState::NeedToSignTermsOfService:
        showConnectionLabel(tr("You need to accept the terms of service"));
        break;
    case AccountState::Disconnected:
        break;
    }
}

// Shows the message alone in the plain style, or message and errors as lines of a red banner:
// "Connected to X." with one error becomes "Connected to X.<br>error". Both are treated as rich
// text, so callers must escape foreign text beforehand. The list is taken by value because the
// message is put in front of it.
void AccountSettings::showConnectionLabel(const QString &message, QStringList errors)
{
    if (errors.isEmpty()) {
        QString text = message;
        Theme::replaceLinkColorStringBackgroundAware(text);
        _ui->connectLabel->setText(text);
        _ui->connectLabel->setToolTip(QString());
        // The empty style sheet does more than remove the red: customizeStyle() reads it to tell
        // the plain label from the banner when it recolours the links.
        _ui->connectLabel->setStyleSheet(QString());
    } else {
        errors.prepend(message);
        QString text = errors.join(QLatin1String("<br>"));
        qCDebug(lcAccountSettings) << text;
        Theme::replaceLinkColorString(text, errorLinkColour);
        _ui->connectLabel->setText(text);
        _ui->connectLabel->setToolTip(QString());
        _ui->connectLabel->setStyleSheet(QLatin1String(errorStyleSheet));
    }
    _ui->accountStatus->setVisible(!message.isEmpty());
}

void AccountSettings::slotToggleSignInState()
{
    if (!_accountState)
        return;
    // Signing in first resets the certificates rejected earlier, then starts the attempt; the page
    // itself changes only when the state signal arrives.
    if (_accountState->isSignedOut()) {
        _accountState->account()->resetRejectedCertificates();
        _accountState->signIn();
    } else {
        _accountState->signOut();
    }
}

// ---- quota

void AccountSettings::slotUpdateQuota(qint64 total, qint64 used)
{
    // Only a positive total allows a percentage, and the test also keeps the division below from
    // dividing by zero.
    if (total > 0) {
        _ui->quotaProgressBar->setVisible(true);
        _ui->quotaProgressBar->setEnabled(true);
        const double percent = double(used) / double(total) * 100.0;
        // The bar stops at 100 while the tooltip keeps the real figure: 1200 used of 1000 gives
        // 120 percent, a full bar and "120" in the tooltip. Rounding is to the nearest whole
        // number, so 2 of 3 shows as 67.
        _ui->quotaProgressBar->setValue(qMin(int(std::round(percent)), 100));
        const QString usedText = Utility::octetsToString(used);
        const QString totalText = Utility::octetsToString(total);
        _ui->quotaInfoLabel->setText(tr("%1 of %2 in use").arg(usedText, totalText));
        const QString toolTip
            = tr("%1 (%3%) of %2 in use. Some folders, including network "
                 "mounted or shared folders, might have different limits.")
                  .arg(usedText, totalText, Utility::compactFormatDouble(percent, 1, QString()));
        _ui->quotaInfoLabel->setToolTip(toolTip);
        _ui->quotaProgressBar->setToolTip(toolTip);
        return;
    }
    _ui->quotaProgressBar->setVisible(false);
    _ui->quotaInfoLabel->setToolTip(QString());
    if (total == 0 || total == -1) {
        _ui->quotaInfoLabel->setText(
            tr("Currently there is no storage usage information available."));
    } else {
        // Other negative totals are the server's codes for unlimited or unknown quotas.
        _ui->quotaInfoLabel->setText(tr("%1 in use").arg(Utility::octetsToString(used)));
    }
}

// ---- selective sync

void AccountSettings::refreshSelectiveSyncStatus()
{
    // Rebuilds the notice from the journals of this account's folders. Each undecided path goes
    // into one of two lists: blocked if the block list covers it, otherwise grown. The bar is
    // hidden first and comes back at the end only if there is something to say.
    _ui->bigFolderUi->setVisible(false);
    QString blocked;
    QString grown;
    const auto addEntry = [](QString *list, const QString &entry) {
        if (!list->isEmpty())
            *list += QLatin1String(", ");
        *list += entry;
    };

    if (FolderMan *folderMan = FolderMan::instance()) {
        for (Folder *folder : folderMan->map()) {
            // The folder map spans all accounts, and this page reports only on its own.
            if (folder->accountState() != _accountState)
                continue;
            bool ok = false;
            const QStringList undecided = folder->journalDb()->getSelectiveSyncList(
                SyncJournalDb::SelectiveSyncUndecidedList, &ok);
            QStringList blockList = folder->journalDb()->getSelectiveSyncList(
                SyncJournalDb::SelectiveSyncBlockList, &ok);
            // The lookup below is given the list in case-sensitive order; keep the sort ahead of
            // it and leave its case rule as it is.
            blockList.sort(Qt::CaseSensitive);
            for (const QString &undecidedEntry : undecided) {
                // The two lookups want different forms of a path: for an entry "Photos/", the
                // model is asked for "Photos" and the block list for "Photos/".
                const QString path = Utility::noTrailingSlashPath(undecidedEntry);
                const QModelIndex index = _model->findIndexOfPath(folder, path);
                // The link carries path and folder alias in the form that slotLinkActivated()
                // splits again, for example "Photos?folder=2"; change both together. A path
                // without a row in the model stays plain text, since there is nothing to jump to
                // yet.
                const QString entry = index.isValid()
                    ? QStringLiteral("<a href=\"%1?folder=%2\">%1</a>")
                          .arg(Utility::escape(path), Utility::escape(folder->alias()))
                    : path;
                if (SyncJournalDb::findPathInSelectiveSyncList(blockList,
                                                               Utility::trailingSlashPath(path)))
                    addEntry(&blocked, entry);
                else
                    addEntry(&grown, entry);
            }
        }
    }

    const ConfigFile cfg;
    const QPair<bool, qint64> limit = cfg.newBigFolderSizeLimit();
    QString message;
    if (!blocked.isEmpty()) {
        QString leadIn;
        // With the confirmation for external storage off, size is the only reason named. With it
        // on, the size limit's own switch decides whether size is mentioned besides external
        // storage.
        if (cfg.confirmExternalStorage()) {
            leadIn = limit.first ? tr("There are folders that were not synchronized because they "
                                      "are too big or external storages: ")
                                 : tr("There are folders that were not synchronized because they "
                                      "are external storages: ");
        } else {
            leadIn = tr("There are folders that were not synchronized because they are too big: ");
        }
        message = leadIn + blocked;
    }
    if (!grown.isEmpty()) {
        if (!message.isEmpty())
            message += QLatin1Char('\n');
        message += tr("There are folders that have grown in size beyond %1MB: %2")
                       .arg(QString::number(limit.second), grown);
    }
    _ui->selectiveSyncNotification->setText(message);
    _ui->bigFolderUi->setVisible(!message.isEmpty());
}

// Reacts to a check box change by showing, or folding away, the bar with Apply and Cancel. Other
// data changes, and rows that have no folder node behind them, are ignored.
void AccountSettings::slotSelectiveSyncChanged(const QModelIndex &topLeft, const QModelIndex &,
                                               const QList<int> &roles)
{
    if (!roles.contains(Qt::CheckStateRole))
        return;
    const FolderStatusModel::SubFolderInfo *info = _model->nodeForIndex(topLeft);
    if (!info)
        return;

    // The extra label appears once a folder is unchecked while connected. Checking the folder
    // again does not remove it; it goes with slotHideSelectiveSyncWidget().
    if (_model->isDirty() && _accountState && _accountState->isConnected()
        && info->_checkState == Qt::Unchecked)
        _ui->selectiveSyncLabel->show();

    const bool shouldBeVisible = _model->isDirty();
    QWidget *status = _ui->selectiveSyncStatus;
    const bool wasVisible = status->isVisible();
    if (shouldBeVisible)
        status->setVisible(true);
    _ui->selectiveSyncApply->setEnabled(true);
    _ui->selectiveSyncButtons->setVisible(true);

    // Only a change between shown and hidden is animated. Further clicks while the model stays
    // dirty find both flags true and leave the bar as it is.
    if (shouldBeVisible != wasVisible) {
        const QSize hint = status->sizeHint();
        if (shouldBeVisible)
            status->setMaximumHeight(0);
        // Opening with a size hint of 40 moves the maximum height from 0 to 40, then lifts the
        // limit so that the layout can size the bar freely again. Closing runs down to 0 and hides
        // the bar before it could reappear at full height. The animation deletes itself when it
        // stops.
        auto *animation = new QPropertyAnimation(status, "maximumHeight", status);
        animation->setStartValue(status->maximumHeight());
        animation->setEndValue(_model->isDirty() ? hint.height() : 0);
        connect(animation, &QPropertyAnimation::finished, status, [status, shouldBeVisible] {
            status->setMaximumHeight(QWIDGETSIZE_MAX);
            if (!shouldBeVisible)
                status->hide();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Hides the bar at once, without the animation, and leaves the model untouched. Applying or
// dropping the choice is up to the model slots connected to the same buttons.
void AccountSettings::slotHideSelectiveSyncWidget()
{
    _ui->selectiveSyncApply->setEnabled(false);
    _ui->selectiveSyncStatus->setVisible(false);
    _ui->selectiveSyncButtons->setVisible(false);
    _ui->selectiveSyncLabel->hide();
}

// Opens the top-level rows only; folders further down keep the state they have.
void AccountSettings::doExpand()
{
    for (int row = 0; row < _model->rowCount(); ++row) {
        const QModelIndex index = _model->index(row);
        if (!_ui->_folderList->isExpanded(index))
            _ui->_folderList->expand(index);
    }
}

// Takes the user from a link in the notice to that folder's row. "Photos/2024?folder=3" splits
// into the path "Photos/2024" and the alias "3"; a link without the marker is ignored, as is an
// alias that no longer belongs to a folder.
void AccountSettings::slotLinkActivated(const QString &link)
{
    const QStringList parts = link.split(QStringLiteral("?folder="));
    if (parts.size() < 2)
        return;
    const QString path = Utility::noTrailingSlashPath(parts.at(0));
    const QString alias = parts.at(1);
    Folder *folder = FolderMan::instance() ? FolderMan::instance()->folder(alias) : nullptr;
    if (!folder)
        return;

    FolderStatusView *folderList = _ui->_folderList;
    // The empty path stands for the sync folder's own row. It is opened before the search for the
    // subfolder, and if that still has no row, the slot logs a warning and gives up.
    const QModelIndex folderIndex = _model->findIndexOfPath(folder, QString());
    if (!folderList->isExpanded(folderIndex))
        folderList->setExpanded(folderIndex, true);

    const QModelIndex index = _model->findIndexOfPath(folder, path);
    if (!index.isValid()) {
        qCWarning(lcAccountSettings) << "Unable to find a valid index for " << path;
        return;
    }
    // Walks from the target up to the top and opens each closed parent, so that the row is on view
    // when it is selected.
    for (QModelIndex ancestor = _model->parent(index); ancestor.isValid();
         ancestor = _model->parent(ancestor)) {
        if (!folderList->isExpanded(ancestor))
            folderList->setExpanded(ancestor, true);
    }
    // Set before the current index, because setCurrentIndex() does not select the row in a view
    // whose mode is NoSelection.
    folderList->setSelectionMode(QAbstractItemView::SingleSelection);
    folderList->setCurrentIndex(index);
    folderList->scrollTo(index);
}

// ---- visibility and style

bool AccountSettings::event(QEvent *event)
{
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show) {
        // The quota is asked for only while somebody looks at it.
        _userInfo.setActive(isVisible());
    }
    if (event->type() == QEvent::Show) {
        // One folder (with the add row) opens by itself.
        if (_model->rowCount() < 3)
            _ui->_folderList->setExpanded(_model->index(0), true);
    }
    // The event is only observed here; the base class still has to receive it, or the widget's
    // normal handling would be lost.
    return QWidget::event(event);
}

// Link colours are written into the label's text itself, so a new palette does not reach them; the
// text is read back, recoloured and set again. The quota bar likewise has its highlight colour
// fixed in a style sheet, which is rebuilt here.
void AccountSettings::customizeStyle()
{
    QString text = _ui->connectLabel->text();
    // On the error banner the links keep its own colour, whatever the palette.
    if (_ui->connectLabel->styleSheet().isEmpty())
        Theme::replaceLinkColorStringBackgroundAware(text);
    else
        Theme::replaceLinkColorString(text, errorLinkColour);
    _ui->connectLabel->setText(text);

    const QColor color = palette().highlight().color();
    _ui->quotaProgressBar->setStyleSheet(
        QStringLiteral("QProgressBar {border: 1px solid grey;border-radius: 5px;text-align: "
                       "center;}QProgressBar::chunk {background-color: %1; width: 1px;}")
            .arg(color.name()));
}

// The page updates itself first, then passes the change on; the delegate that paints the folder
// rows is connected to this signal in the constructor.
void AccountSettings::slotStyleChanged()
{
    customizeStyle();
    emit styleChanged();
}

} // namespace ZAV
