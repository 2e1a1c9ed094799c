#pragma once

#include "accounts/accountstate.h"

#include <QJsonObject>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QWidget;

namespace ZAV {

class TesselWizard;

// Drives the set-up of a new account: the server check with its redirects, the way to log in,
// the proof of the credentials, the local and the server folder; at the end it registers the
// account and its first folder. One exists at a time; the application, the tray and the
// settings window start it with runWizard.
class TesselSetupWizard : public QObject
{
    Q_OBJECT

public:
    ~TesselSetupWizard() override;

    // Starts the set-up, or brings a running one to the front; `finishSlot` is a slot of the
    // receiver that takes the result (1 an account was added, 0 cancelled). Synchronisation
    // stays off until the receiver switches it on again.
    static void runWizard(QObject *receiver, const char *finishSlot, QWidget *parent = nullptr);
    // Brings a running set-up to the front; false when none runs.
    static bool raiseWizardIfOpen();

    // The running set-up's window (tests).
    static TesselWizard *runningWizard();
    // The wait of each server check (30 s over https, 10 s otherwise); tests only, 0 restores
    // it.
    static void setServerCheckTimeoutForTesting(int milliseconds);

signals:
    void tesselWizardDone(int result);

public slots:
    void slotCheckServer(const QString &urlString);
    void slotSystemProxyLookupDone(const QNetworkProxy &proxy);
    void slotFindServer();
    void slotFindServerBehindRedirect();
    void slotFoundServer(const QUrl &url, const QJsonObject &info);
    void slotNoServerFound(QNetworkReply *reply);
    void slotNoServerFoundTimeout(const QUrl &url);
    void slotDetermineAuthType();
    void slotConnectToTLUrl(const QString &url);
    void slotAuthError();
    void slotCreateLocalAndRemoteFolders(const QString &localFolder, const QString &remoteFolder);
    void slotRemoteFolderExists(QNetworkReply *reply);
    void slotCreateRemoteFolderFinished(QNetworkReply *reply);
    void slotAssistantFinished(int result);
    void slotSkipFolderConfiguration();

private:
    explicit TesselSetupWizard(QObject *parent = nullptr);

    void beginSetup();
    void startCheckServerJob(bool behindRedirect);
    void checkAuthenticatedAccess();
    // The account of the program with the same user on the same server, if there is one.
    static AccountStatePtr sameAccountAlreadySetUp(const AccountPtr &account);
    void refuseAccountAlreadySetUp(const AccountStatePtr &existing);
    void startRemoteFolderCreation();
    void completeFolderSetup(bool success);
    AccountState *registerNewAccount();
    bool addFirstFolder(AccountState *accountState);
    static bool plainHttpRetryAdvised(QNetworkReply *reply);

    TesselWizard *_tesselWizard;
    QString _remoteFolder;
};

} // namespace ZAV
