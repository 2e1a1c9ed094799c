#pragma once

#include "account/account.h"
#include "vfs.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUrl>

class QJsonDocument;
class QNetworkReply;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcAccountSetupCommandLineJob)

class AccountState;

// Sets up the account of a command line without any dialog: checks the app password against
// the server, adds and saves the account, adds the folder when one was given, logs one final
// line and ends the program, with exit code 1 on failure and 0 on success. A failure, and a
// question in a window that the set-up waits for, are also said on the standard error.
class AccountSetupFromCommandLineJob : public QObject
{
    Q_OBJECT

public:
    AccountSetupFromCommandLineJob(QString appPassword, QString userId, QUrl serverUrl,
                                   QString localDirPath = {}, Vfs::Mode vfsMode = Vfs::Off,
                                   QString remoteDirPath = QStringLiteral("/"),
                                   QObject *parent = nullptr);

    AccountPtr account() const { return _account; }
    // Said on the terminal (and logged) once the folder is set up: why it did not get the
    // virtual-files mode that was asked for.
    void setVirtualFilesNotice(const QString &notice) { _virtualFilesNotice = notice; }

public slots:
    void handleAccountSetupFromCommandLine();

private slots:
    void checkLastModifiedWithPropfind();
    void accountSetupFromCommandLinePropfindHandleSuccess();
    void accountSetupFromCommandLinePropfindHandleFailure();
    void setupLocalSyncFolder(ZAV::AccountState *accountState);
    void printAccountSetupFromCommandLineStatusAndExit(const QString &status, bool isFailure);
    void fetchUserName();

private:
    void fail(const QString &status)
    {
        printAccountSetupFromCommandLineStatusAndExit(status, true);
    }
    void succeed(const QString &status)
    {
        printAccountSetupFromCommandLineStatusAndExit(status, false);
    }
    void handleUserName(const QJsonDocument &json, int statusCode);
    // Why the request for the user failed, in a sentence naming the server.
    QString userRequestFailure(const QNetworkReply *reply, int statusCode) const;
    // The text without the user and password that the server's address may carry.
    QString withoutUrlUserInfo(QString text) const;
    // Ends the program once the credentials are in the store, or after a time-out.
    void exitWhenStored(int exitCode);
    void exitNow(int exitCode);

    QString _appPassword;
    QString _userId;
    QUrl _serverUrl;
    QString _localDirPath;
    Vfs::Mode _vfsMode;
    QString _remoteDirPath;
    AccountPtr _account;
    // Said on the terminal after the failure's own text.
    QString _failureDetail;
    QString _virtualFilesNotice;
    bool _storingSecrets = false;
    bool _exiting = false;

public:
    static constexpr int storeWaitTimeoutMs = 10000;
};

} // namespace ZAV
