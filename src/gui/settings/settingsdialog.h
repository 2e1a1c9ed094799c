#pragma once

#include <QDialog>
#include <QHash>
#include <QWidgetAction>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QToolBar;

namespace ZAV {

class Account;
class AccountState;
class tesselGui;

namespace Ui {
class SettingsDialog;
}

// The entry of one page in the settings window's tool bar: a tool button there (named after
// the entry's text), a plain action anywhere else.
class ToolButtonAction : public QWidgetAction
{
public:
    using QWidgetAction::QWidgetAction;

protected:
    QWidget *createWidget(QWidget *parent) override;
};

// The settings window: a tool bar with one entry per account at its left, a gap, then General
// and Network, over a stack of their pages. It follows the account manager while it is open,
// remembers its geometry, re-colours its tool bar when the palette or style changes, and hides
// itself when the last account goes. The GUI object makes it on demand.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QWidget *currentPage READ currentPage NOTIFY currentPageChanged)

public:
    // The page of one account. Until a factory is set, a plain page names the account; the
    // program sets the account settings page's, tests pages of their own (an empty function
    // brings the plain page back). The dialog connects the page's signals folderChanged(),
    // openFolderAlias(QString) and showIssuesList(ZAV::AccountState*), and its slot
    // slotStyleChanged(), where the page has them, and marks the page with the property
    // "accountState", by which it finds the page of an account again.
    using AccountPageFactory
        = std::function<QWidget *(AccountState *accountState, QWidget *parent)>;
    static void setAccountPageFactory(AccountPageFactory factory);
    static bool hasAccountPageFactory();

    explicit SettingsDialog(tesselGui *gui, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    QWidget *currentPage() const;

    // The two lines under an account's icon: its user above its host (and a port that is not
    // 80 or 443), each elided to the width when it is above 0.
    static QString accountIconText(const Account *account, int width);

signals:
    void styleChanged();
    void onActivate();
    void currentPageChanged();

public slots:
    void showFirstPage();
    void showIssuesList(ZAV::AccountState *account);
    void slotSwitchPage(QAction *action);
    void slotAccountAvatarChanged();
    void slotAccountDisplayNameChanged();
    void accountAdded(ZAV::AccountState *accountState);
    void accountRemoved(ZAV::AccountState *accountState);

protected:
    void changeEvent(QEvent *event) override;
    void accept() override;
    void reject() override;

private:
    QAction *makeToolbarAction(const QString &iconPath, const QString &text);
    void applyToolbarStyle();
    void connectAccountPage(QWidget *page);
    int accountIconWidth() const;

    std::unique_ptr<Ui::SettingsDialog> _ui;
    QToolBar *_toolBar;
    QActionGroup *_actionGroup;
    QHash<QAction *, QWidget *> _actionGroupWidgets;
    QHash<Account *, QAction *> _actionForAccount;
    tesselGui *_gui;
};

} // namespace ZAV
