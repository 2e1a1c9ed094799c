#pragma once

#include "accounts/accountstate.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcEditLocallyVerificationJob)

// Checks an edit-locally request: its token and path here, then with the server, which says
// whether it issued the token for that path. Ends with exactly one finished or error.
class EditLocallyVerificationJob : public QObject
{
    Q_OBJECT

public:
    explicit EditLocallyVerificationJob(const AccountStatePtr &accountState, const QString &relPath,
                                        const QString &token, QObject *parent = nullptr);

signals:
    void error(const QString &message, const QString &informativeText);
    void finished();

public slots:
    void start();
    void responseReceived(int statusCode);

private:
    AccountStatePtr _accountState;
    QString _relPath;
    QString _token;
};

} // namespace ZAV
