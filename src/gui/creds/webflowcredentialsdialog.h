#pragma once

#include "creds/flow2auth.h"

#include <QDialog>

class QLabel;
class QVBoxLayout;

namespace ZAV {

class Account;
class Flow2AuthWidget;

// The re-login dialog of an account whose app password the server no longer takes: it runs
// the browser login again and hands the new app password over.
class WebFlowCredentialsDialog : public QDialog
{
    Q_OBJECT

public:
    WebFlowCredentialsDialog(Account *account, bool useFlow2, QWidget *parent = nullptr);

    void setInfoText(const QString &msg);
    Flow2AuthWidget *flow2AuthWidget() const { return _flow2AuthWidget; }

public slots:
    void slotFlow2AuthResult(ZAV::Flow2Auth::Result result, const QString &errorString,
                             const QString &user, const QString &appPassword);
    void slotShowSettingsDialog();

signals:
    void urlCatched(const QString &user, const QString &pass, const QString &host);
    void styleChanged();
    void onActivate();
    void onClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

public slots:
    void done(int result) override;

private:
    // Once per dialog, however it ends.
    void handleClose();

    bool _closed = false;
    bool _useFlow2;
    Flow2AuthWidget *_flow2AuthWidget = nullptr;
    QLabel *_errorLabel;
    QLabel *_infoLabel;
    QVBoxLayout *_layout;
    QVBoxLayout *_containerLayout;
};

} // namespace ZAV
