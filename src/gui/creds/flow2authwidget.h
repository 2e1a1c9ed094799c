#pragma once

#include "creds/flow2auth.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QProgressIndicator;

namespace ZAV {

namespace Ui {
class Flow2AuthWidget;
}

class Account;

// The browser login as a widget: status line, "Reopen Browser" and "Copy Link", a busy
// indicator and the error of the last attempt. It runs one login flow at a time.
class Flow2AuthWidget : public QWidget
{
    Q_OBJECT

public:
    explicit Flow2AuthWidget(QWidget *parent = nullptr);
    ~Flow2AuthWidget() override;

    // Drops a running flow and, for an account, starts a new one that opens the browser.
    void startAuth(Account *account);
    // The same; called with no account to stop.
    void resetAuth(Account *account = nullptr);

    Flow2Auth *flow() const { return _asyncAuth; }

public slots:
    void slotAuthResult(ZAV::Flow2Auth::Result result, const QString &errorString,
                        const QString &user, const QString &appPassword);
    void slotPollNow();
    void slotStatusChanged(ZAV::Flow2Auth::PollStatus status, int secondsLeft);
    void slotStyleChanged();

signals:
    void authResult(ZAV::Flow2Auth::Result result, const QString &errorString, const QString &user,
                    const QString &appPassword);
    void pollNow();

private slots:
    void slotOpenBrowser();
    void slotCopyLinkToClipboard();

private:
    void customizeStyle();
    void setLogo();
    void startSpinner();
    void stopSpinner(bool showStatusLabel);

    Account *_account = nullptr;
    QPointer<Flow2Auth> _asyncAuth;
    int _statusUpdateSkipCount = 0;
    std::unique_ptr<Ui::Flow2AuthWidget> _ui;
    QProgressIndicator *_progressIndicator;
};

} // namespace ZAV
