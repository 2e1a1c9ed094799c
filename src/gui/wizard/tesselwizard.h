#pragma once

#include "account/account.h"
#include "network/determineauthtypejob.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QWizard>

#include <functional>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcWizard)

class AbstractCredentials;
class AbstractCredentialsWizardPage;
class Flow2AuthCredsPage;
class TesselAdvancedSetupPage;
class TesselHttpCredsPage;
class TesselSetupPage;
class WelcomePage;

// The window of the account set-up: five pages from the welcome page to the choice of the
// first sync folder. It keeps what the pages hand to each other (the account being set up,
// the client certificate, the chosen credentials page, the set-up log), lays out the buttons
// of each page, shows errors on the page that can show them and moves on when the controller
// reports a successful step.
class TesselWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId {
        Page_Welcome = 0,
        Page_ServerSetup = 1,
        Page_HttpCreds = 2,
        Page_Flow2AuthCreds = 3,
        Page_AdvancedSetup = 4,
    };
    Q_ENUM(PageId)

    enum LogType {
        LogPlain,
        LogParagraph,
    };
    Q_ENUM(LogType)

    explicit TesselWizard(QWidget *parent = nullptr);
    ~TesselWizard() override;

    // The controller ends the set-up with it.
    using QWizard::done;

    void setAccount(AccountPtr account);
    AccountPtr account() const;
    void presetServerUrl(const QString &url);
    QString localFolder() const;
    QStringList selectiveSyncBlockList() const;
    bool virtualFilesChosen() const;
    bool confirmLargeFolders() const;
    // The field "TLUrl", white space simplified.
    QString serverUrl() const;
    // New credentials of the chosen credentials page, owned by the caller; null before one is
    // chosen.
    AbstractCredentials *credentials() const;
    void raiseToFront();
    // On the server address page a true `retryHTTPonly` lets the page offer plain HTTP or a
    // client certificate.
    void showError(const QString &message, bool retryHTTPonly);

    // A user name and password typed into the address are taken out of it here: they go to
    // the credentials page, and neither the account's URL nor any log ever holds them.
    void takeUrlUserInfo(QUrl *url);
    QString urlUser() const { return _urlUser; }
    QString urlPassword() const { return _urlPassword; }

    // The client certificate of a PKCS#12 bundle the user chose; kept in memory only, the
    // credentials store it in the credential store.
    void setClientCertificate(const QByteArray &bundle, const QByteArray &password,
                              const QSslKey &key, const QSslCertificate &certificate,
                              const QList<QSslCertificate> &caCertificates);
    QByteArray clientCertBundle() const { return _clientCertBundle; }
    QByteArray clientCertPassword() const { return _clientCertPassword; }
    QSslKey clientSslKey() const { return _clientSslKey; }
    QSslCertificate clientSslCertificate() const { return _clientSslCertificate; }
    QList<QSslCertificate> clientSslCaCertificates() const { return _clientSslCaCertificates; }

    QStringList setupLog() const { return _setupLog; }

    // Asks before a folder is switched to virtual files; the callback gets the answer, at once
    // or when the question is closed. With neither kind of virtual files available the answer
    // is no, without a question.
    static void
    askExperimentalVirtualFilesFeature(QWidget *receiver,
                                       const std::function<void(bool enable)> &callback);

signals:
    void determineAuthType(const QString &address);
    void connectToTLUrl(const QString &url);
    void createLocalAndRemoteFolders(const QString &localFolder, const QString &remoteFolder);
    void basicSetupFinished(int result);
    void skipFolderConfiguration();
    void styleChanged();
    void onActivate();
    void wizardClosed();

public slots:
    void setAuthType(ZAV::DetermineAuthTypeJob::AuthType type);
    void setRemoteFolder(const QString &remoteFolder);
    void appendToConfigurationLog(const QString &message, ZAV::TesselWizard::LogType type);
    void appendToConfigurationLog(const QString &message);
    void slotCurrentPageChanged(int id);
    void successfulStep();
    void slotCustomButtonClicked(int which);
    void adjustWizardSize();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyWizardPalette();
    void centerOnScreen();
    void fitHeaderBanner();
    // The window takes at least the room its current page needs.
    void growToFitPage();
    // What the window needs around and for its current page.
    QSize contentMinimumSize() const;

    AccountPtr _account;
    QByteArray _clientCertBundle;
    QByteArray _clientCertPassword;
    QSslKey _clientSslKey;
    QSslCertificate _clientSslCertificate;
    QList<QSslCertificate> _clientSslCaCertificates;
    QString _urlUser;
    QString _urlPassword;

    WelcomePage *_welcomePage;
    TesselSetupPage *_setupPage;
    TesselHttpCredsPage *_httpCredsPage;
    Flow2AuthCredsPage *_flow2CredsPage;
    TesselAdvancedSetupPage *_advancedSetupPage;
    AbstractCredentialsWizardPage *_credentialsPage = nullptr;

    QStringList _setupLog;
};

} // namespace ZAV
