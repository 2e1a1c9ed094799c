#pragma once

#include "account/account.h"

#include <QWidget>

#include <memory>

class QShowEvent;

namespace ZAV {

namespace Ui {
class NetworkSettings;
}

// The proxy and the bandwidth limits, in two forms from one class: the global page (no account)
// edits the configuration file; an account's page edits that account, with "Use global
// settings" as one more choice in each group. Every change is saved at once: the proxy is
// applied to the network layer and the connection checks it affects start again, the limits
// are applied to the running synchronisations.
class NetworkSettings : public QWidget
{
    Q_OBJECT

public:
    explicit NetworkSettings(const AccountPtr &account = {}, QWidget *parent = nullptr);
    ~NetworkSettings() override;

    QSize sizeHint() const override;

private slots:
    void saveProxySettings();
    void saveBWLimitSettings();
    void checkEmptyProxyHost();
    void checkAccountLocalhost();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setUpProxyControls();
    void setUpBandwidthControls();
    void fillProxyControls();
    void fillBandwidthControls();

    std::unique_ptr<Ui::NetworkSettings> _ui;
    AccountPtr _account;
};

} // namespace ZAV
