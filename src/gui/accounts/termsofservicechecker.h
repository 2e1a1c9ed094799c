#pragma once

#include "account/account.h"

#include <QObject>

class QJsonDocument;

namespace ZAV {

// Asks the server whether the user has accepted its terms of service. It keeps the answer
// across runs and reports each change through needToSignChanged.
class TermsOfServiceChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool needToSign READ needToSign NOTIFY needToSignChanged)

public:
    // Without an account a check only reports done.
    explicit TermsOfServiceChecker(QObject *parent = nullptr);
    explicit TermsOfServiceChecker(AccountPtr account, QObject *parent = nullptr);

    bool needToSign() const;

public slots:
    void start();
    void slotServerTermsOfServiceRecieved(const QJsonDocument &reply);

signals:
    void needToSignChanged();
    void done();

private:
    void checkServerTermsOfService();

    AccountPtr _account;
    bool _needToSign = false;
};

} // namespace ZAV
