#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcFlow2auth)

class Account;

// Obtains an app password through the server's browser login (login flow v2): asks the server
// for a one-time login URL and a poll token, hands the URL to the browser (or the clipboard),
// and polls until the server gives out the login name and an app password.
class Flow2Auth : public QObject
{
    Q_OBJECT

public:
    enum Result {
        NotSupported = 0,
        LoggedIn = 1,
        Error = 2,
    };
    Q_ENUM(Result)

    enum PollStatus {
        PollCountdown = 1,
        PollNow = 2,
        FetchToken = 3,
        LinkCopied = 4,
    };
    Q_ENUM(PollStatus)

    // What to do with the login URL once the token is there.
    enum class LoginLinkAction {
        OpenBrowser = 1,
        CopyLinkToClipboard = 2,
    };

    static constexpr int requestTimeoutMs = 30000;

    Flow2Auth(Account *account, QObject *parent = nullptr);
    ~Flow2Auth() override;

    void openBrowser();
    void copyLinkToClipboard();
    QUrl authorisationLink() const { return _loginUrl; }

public slots:
    void slotPollNow();

signals:
    // Only LoggedIn carries the user and the app password.
    void result(ZAV::Flow2Auth::Result result, const QString &errorString = QString(),
                const QString &user = QString(), const QString &appPassword = QString());
    void statusChanged(ZAV::Flow2Auth::PollStatus status, int secondsLeft);

private slots:
    void slotPollTimerTimeout();

private:
    void fetchNewToken(LoginLinkAction action);
    void handleTokenReply(QNetworkReply *reply, LoginLinkAction action);
    void handlePollReply(QNetworkReply *reply);
    // The error of a failed reply, in the user's words (may hold HTML).
    static QString replyErrorMessage(QNetworkReply *reply, const QJsonParseError &jsonError,
                                     const QJsonObject &json);

    Account *_account;
    QUrl _loginUrl;
    QString _pollToken;
    QString _pollEndpoint;
    QTimer _pollTimer;
    qint64 _secondsLeft = 0;
    qint64 _secondsInterval = 0;
    bool _isBusy = false;
    bool _hasToken = false;
    bool _enforceHttps = false;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::Flow2Auth::Result)
Q_DECLARE_METATYPE(ZAV::Flow2Auth::PollStatus)
