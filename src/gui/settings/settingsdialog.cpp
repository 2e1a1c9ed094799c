/*
 * Ties tool bar entries to pages: triggering an action raises its page through
 * _actionGroupWidgets, and _actionForAccount leads from an account to its entry when name or
 * avatar changes. Accounts present at start and those added later both go through accountAdded,
 * and accountRemoved undoes it. Account pages come from a replaceable factory and are linked to
 * the dialog by signal and slot names, so their class need not be known here. Style changes
 * recolour the bar and are then passed on to the pages, and the window geometry is stored on
 * closing.
 */
#include "settings/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "accounts/userinfo.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "ocs/avatarjob.h"
#include "settings/generalsettings.h"
#include "settings/networksettings.h"
#include "tray/usermodel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ZAV {

namespace {

// Names of dynamic properties: the icon path sits on an action so the icon can be coloured again,
// the account state on a page so the page can be found again.
const char iconPathPropertyC[] = "iconPath";
const char accountStatePropertyC[] = "accountState";
// The proportion of an account entry's text width to the tool bar's height.
constexpr double accountIconWidthRatio = 1.618;

// Shared by all dialogs and empty until set. It is read when an account is added, so a page that
// already exists keeps the form it was made with.
SettingsDialog::AccountPageFactory accountPageFactory;

// The page of an account until the account settings page takes its place: the account's
// name and where it connects to.
QWidget *defaultAccountPage(AccountState *accountState, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    const AccountPtr account = accountState->account();
    // User name and password are stripped from the address before it is shown.
    auto *label = new QLabel(account->displayName() + QLatin1Char('\n')
                                 + account->url().toDisplayString(QUrl::RemoveUserInfo),
                             page);
    // Without this, a display name that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch();
    return page;
}

AccountState *accountStateOfPage(const QWidget *page)
{
    // The General and Network pages lack the property, so they yield null and never match an
    // account.
    return page->property(accountStatePropertyC).value<AccountState *>();
}

bool hasMethod(const QObject *object, const char *signature)
{
    // The lookup compares text and covers signals as well as slots. Normalising removes the
    // optional blanks, but type names must be spelled as the page declares them, namespace
    // included.
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

} // namespace

QWidget *ToolButtonAction::createWidget(QWidget *parent)
{
    auto *toolbar = qobject_cast<QToolBar *>(parent);
    // Returning null tells Qt that there is no custom widget for this kind of parent.
    if (!toolbar)
        return nullptr;
    auto *button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("settingsdialog_toolbutton_") + text());
    button->setDefaultAction(this);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

bool SettingsDialog::hasAccountPageFactory()
{
    return bool(accountPageFactory);
}

void SettingsDialog::setAccountPageFactory(AccountPageFactory factory)
{
    accountPageFactory = std::move(factory);
}

SettingsDialog::SettingsDialog(tesselGui *gui, QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::SettingsDialog>())
    , _toolBar(new QToolBar(this))
    , _actionGroup(nullptr)
    , _gui(gui)
{
    _ui->setupUi(this);
    _toolBar->setIconSize(QSize(32, 32));
    _toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // As the layout's menu bar, the tool bar sits above the contents and outside the rows of the
    // form.
    layout()->setMenuBar(_toolBar);

    auto *closeWindowAction = new QAction(this);
    closeWindowAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    // Goes through accept so that the shortcut stores the geometry too.
    connect(closeWindowAction, &QAction::triggered, this, &SettingsDialog::accept);
    addAction(closeWindowAction);

    // The object name is the group of the stored geometry.
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(tr("Brennic Drive 設定"));

    connect(AccountManager::instance(), &AccountManager::accountAdded, this,
            &SettingsDialog::accountAdded);
    connect(AccountManager::instance(), &AccountManager::accountRemoved, this,
            &SettingsDialog::accountRemoved);

    // Must exist before the first accountAdded, which puts its entry in the group and triggers it
    // at once.
    _actionGroup = new QActionGroup(this);
    _actionGroup->setExclusive(true);
    connect(_actionGroup, &QActionGroup::triggered, this, &SettingsDialog::slotSwitchPage);

    // The accounts come in front of this gap, General and Network stay behind it.
    auto *spacer = new QWidget(this);
    spacer->setMinimumWidth(10);
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // The gap also guarantees that the bar has a first action, which accountAdded needs for its
    // insert position even with no account yet.
    _toolBar->addWidget(spacer);

    QAction *generalAction
        = makeToolbarAction(QStringLiteral(":/client/theme/settings.svg"), tr("General"));
    _actionGroup->addAction(generalAction);
    _toolBar->addAction(generalAction);
    auto *generalSettings = new GeneralSettings;
    _ui->stack->addWidget(generalSettings);
    connect(this, &SettingsDialog::styleChanged, generalSettings,
            &GeneralSettings::slotStyleChanged);

    QAction *networkAction
        = makeToolbarAction(QStringLiteral(":/client/theme/network.svg"), tr("Network"));
    _actionGroup->addAction(networkAction);
    _toolBar->addAction(networkAction);
    auto *networkSettings = new NetworkSettings;
    _ui->stack->addWidget(networkSettings);

    _actionGroupWidgets.insert(generalAction, generalSettings);
    _actionGroupWidgets.insert(networkAction, networkSettings);

    connect(_ui->stack, &QStackedWidget::currentChanged, this, &SettingsDialog::currentPageChanged);

    const auto accounts = AccountManager::instance()->accounts();
    for (const AccountStatePtr &accountState : accounts)
        accountAdded(accountState.data());

    // Runs from the event loop after the constructor. Each account added above has switched to its
    // own page in turn, and this settles on the leftmost entry.
    QTimer::singleShot(1, this, &SettingsDialog::showFirstPage);

    // Without a GUI object there are no log shortcuts and nobody is told of activation; the rest
    // of the dialog works alone.
    if (_gui) {
        for (const QKeySequence &keys :
             {QKeySequence(Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
            auto *showLogWindow = new QAction(this);
            showLogWindow->setShortcut(keys);
            connect(showLogWindow, &QAction::triggered, _gui, &tesselGui::slotToggleLogBrowser);
            addAction(showLogWindow);
        }
        connect(this, &SettingsDialog::onActivate, _gui, &tesselGui::slotSettingsDialogActivated);
    }

    applyToolbarStyle();

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    ConfigFile().restoreGeometry(this);
}

SettingsDialog::~SettingsDialog() = default;

QWidget *SettingsDialog::currentPage() const
{
    return _ui->stack->currentWidget();
}

void SettingsDialog::changeEvent(QEvent *event)
{
    // The first callback handles a change of style, the second the window becoming active. The bar
    // is recoloured before the pages hear of the new style.
    Utility::onWindowChange(
        event, this,
        [this] {
            applyToolbarStyle();
            emit styleChanged();
        },
        [this] { emit onActivate(); });
    QDialog::changeEvent(event);
}

void SettingsDialog::slotSwitchPage(QAction *action)
{
    // An action without a page in the map leaves the current page as it is.
    if (QWidget *page = _actionGroupWidgets.value(action))
        _ui->stack->setCurrentWidget(page);
}

// Triggers the action instead of raising the page directly, so that the checked entry and the
// visible page change together.
void SettingsDialog::showFirstPage()
{
    const QList<QAction *> actions = _toolBar->actions();
    if (!actions.isEmpty())
        actions.first()->trigger();
}

void SettingsDialog::showIssuesList(AccountState *account)
{
    UserModel *users = UserModel::instance();
    // The user is selected first, so the tray window opens with this account as the current one.
    users->setCurrentUserId(users->indexOfAccountState(account));
    Systray::instance()->showWindow(Systray::WindowPosition::Default);
}

int SettingsDialog::accountIconWidth() const
{
    // A bar 60 pixels high gives 60 * 1.618 = 97.08, cut to 97.
    return int(_toolBar->sizeHint().height() * accountIconWidthRatio);
}

QString SettingsDialog::accountIconText(const Account *account, int width)
{
    QString user = account->prettyName();
    const QUrl url = account->url();
    QString host = url.host(QUrl::FullyDecoded);
    const int port = url.port();
    // port() is -1 when the address names none. 80 and 443 are left out whatever the scheme; 8443
    // gives host:8443.
    if (port > 0 && port != 80 && port != 443)
        host += QLatin1Char(':') + QString::number(port);
    // A width of 0 or less means no shortening. The host loses its middle, keeping both ends
    // readable, while the name is cut at its end.
    if (width > 0) {
        const QFontMetrics metrics(QApplication::font());
        host = metrics.elidedText(host, Qt::ElideMiddle, width);
        user = metrics.elidedText(user, Qt::ElideRight, width);
    }
    // Both values go in with one call, so a %2 inside a user name is not taken for a placeholder.
    return QStringLiteral("%1\n%2").arg(user, host);
}

void SettingsDialog::accountAdded(AccountState *accountState)
{
    const bool multipleAccounts = Theme::instance()->multiAccount();
    const AccountPtr account = accountState->account();

    const QString text = multipleAccounts ? account->displayName() : tr("Account");
    QAction *accountAction = makeToolbarAction(QStringLiteral(":/client/theme/account.svg"), text);
    if (multipleAccounts) {
        accountAction->setToolTip(account->displayName());
        // The button shows this two-line, shortened text, while the action's text and tool tip
        // keep the full name.
        accountAction->setIconText(accountIconText(account.data(), accountIconWidth()));
    }
    // The account added last stands leftmost.
    _toolBar->insertAction(_toolBar->actions().at(0), accountAction);

    QWidget *page = accountPageFactory ? accountPageFactory(accountState, this)
                                       : defaultAccountPage(accountState, this);
    // How the page of an account is found again when the account goes, whatever made it.
    page->setProperty(accountStatePropertyC, QVariant::fromValue(accountState));
    page->setObjectName(QStringLiteral("accountSettings_") + account->displayName());
    _ui->stack->insertWidget(0, page);

    _actionGroup->addAction(accountAction);
    _actionGroupWidgets.insert(accountAction, page);
    _actionForAccount.insert(account.data(), accountAction);
    // Comes after the page is in the stack and in the map, because slotSwitchPage looks it up
    // there. A new account is thus shown at once.
    accountAction->trigger();

    connectAccountPage(page);
    connect(account.data(), &Account::accountChangedAvatar, this,
            &SettingsDialog::slotAccountAvatarChanged);
    connect(account.data(), &Account::accountChangedDisplayName, this,
            &SettingsDialog::slotAccountDisplayNameChanged);

    // The avatar reaches the entry through the account's avatar signal.
    auto *userInfo = new UserInfo(accountState, false, true, this);
    // The helper serves one fetch and removes itself when the answer has come.
    connect(userInfo, &UserInfo::fetchedLastInfo, userInfo, &QObject::deleteLater);
    userInfo->setActive(true);
    userInfo->slotFetchInfo();
}

// Connected by signature, so that any page with the account page's signals takes part.
void SettingsDialog::connectAccountPage(QWidget *page)
{
    // A connection by name to a missing signal would only fail with a warning at run time, so each
    // one is checked first. The two that lead to the GUI object also need that object.
    if (_gui && hasMethod(page, "folderChanged()"))
        connect(page, SIGNAL(folderChanged()), _gui, SLOT(slotComputeOverallSyncStatus()));
    if (_gui && hasMethod(page, "openFolderAlias(QString)"))
        connect(page, SIGNAL(openFolderAlias(QString)), _gui, SLOT(slotFolderOpenAction(QString)));
    if (hasMethod(page, "showIssuesList(ZAV::AccountState*)"))
        connect(page, SIGNAL(showIssuesList(ZAV::AccountState *)), this,
                SLOT(showIssuesList(ZAV::AccountState *)));
    if (hasMethod(page, "slotStyleChanged()"))
        connect(this, SIGNAL(styleChanged()), page, SLOT(slotStyleChanged()));
}

void SettingsDialog::accountRemoved(AccountState *accountState)
{
    for (auto it = _actionGroupWidgets.begin(); it != _actionGroupWidgets.end(); ++it) {
        QWidget *page = it.value();
        if (accountStateOfPage(page) != accountState)
            continue;
        QAction *action = it.key();
        // Taken off the bar before showFirstPage, which would otherwise pick this same entry if it
        // stood first.
        _toolBar->removeAction(action);
        if (_ui->stack->currentWidget() == page)
            showFirstPage();
        // Both go later, from the event loop, so that a handler of theirs still running can
        // finish.
        action->deleteLater();
        page->deleteLater();
        _actionGroupWidgets.erase(it);
        // The iterator is no longer valid after the erase, so the loop has to end here.
        break;
    }
    // The key is a bare pointer. Dropping it keeps late avatar or name signals from reaching the
    // deleted action.
    _actionForAccount.remove(accountState->account().data());

    if (AccountManager::instance()->accounts().isEmpty())
        hide();
}

void SettingsDialog::slotAccountAvatarChanged()
{
    // sender() is set only during a signal's delivery; called directly, the slot finds no account
    // and returns.
    auto *account = qobject_cast<Account *>(sender());
    QAction *action = account ? _actionForAccount.value(account) : nullptr;
    if (!action)
        return;
    const QImage avatar = account->avatar();
    // With no picture the entry keeps the icon it has.
    if (avatar.isNull())
        return;
    action->setIcon(QIcon(QPixmap::fromImage(AvatarJob::makeCircularAvatar(avatar))));
}

void SettingsDialog::slotAccountDisplayNameChanged()
{
    auto *account = qobject_cast<Account *>(sender());
    QAction *action = account ? _actionForAccount.value(account) : nullptr;
    if (!action)
        return;
    const QString displayName = account->displayName();
    action->setText(displayName);
    // The button's text is a shortened copy of the name, so it has to be built again along with
    // the full text.
    action->setIconText(accountIconText(account, accountIconWidth()));
}

// accept and reject both store the geometry, because Escape and the window's close button end in
// reject. A plain hide(), as after the last account is removed, does not pass through here.
void SettingsDialog::accept()
{
    ConfigFile().saveGeometry(this);
    QDialog::accept();
}

void SettingsDialog::reject()
{
    ConfigFile().saveGeometry(this);
    QDialog::reject();
}

QAction *SettingsDialog::makeToolbarAction(const QString &iconPath, const QString &text)
{
    auto *action = new ToolButtonAction(this);
    action->setIcon(Theme::createColorAwareIcon(iconPath, palette()));
    action->setText(text);
    action->setCheckable(true);
    // The path is remembered because a coloured icon cannot be tinted again; applyToolbarStyle
    // makes a new one from it.
    if (!iconPath.isEmpty())
        action->setProperty(iconPathPropertyC, iconPath);
    return action;
}

void SettingsDialog::applyToolbarStyle()
{
    const QPalette colours = palette();
    const QString base = colours.color(QPalette::Base).name();
    const QString dark = colours.color(QPalette::Dark).name();
    const QString highlight = colours.color(QPalette::Highlight).name();
    const QString highlightedText = colours.color(QPalette::HighlightedText).name();
    // The colours are written into the sheet as fixed values, so it does not follow a new palette
    // and has to be built again after each change.
    _toolBar->setStyleSheet(
        QStringLiteral("QToolBar { background: %1; margin: 0; padding: 0; border: none; "
                       "border-bottom: 1px solid %2; spacing: 0; } QToolBar QToolButton { "
                       "background: %1; border: none; border-bottom: 1px solid %2; margin: 0; "
                       "padding: 5px; } QToolBar QToolBarExtension { padding:0; } QToolBar "
                       "QToolButton:checked { background: %3; color: %4; }")
            .arg(base, dark, highlight, highlightedText));

    // The group holds the page entries only, so the gap in the bar is left out.
    const QList<QAction *> actions = _actionGroup->actions();
    for (QAction *action : actions) {
        const QString iconPath = action->property(iconPathPropertyC).toString();
        if (iconPath.isEmpty())
            continue;
        const QIcon icon = Theme::createColorAwareIcon(iconPath, colours);
        action->setIcon(icon);
        if (auto *button = qobject_cast<QToolButton *>(_toolBar->widgetForAction(action)))
            button->setIcon(icon);
    }
}

} // namespace ZAV
