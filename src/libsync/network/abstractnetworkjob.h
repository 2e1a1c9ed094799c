#pragma once

#include "account/account.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QHttpMultiPart;
class QIODevice;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNetworkJob)

    // The base of every request to the server. It owns the job's current reply, sends through
    // the account, watches the exchange for inactivity, follows redirects under fixed safety
    // rules, re-sends requests whose HTTP/2 stream the server dropped, lets the credentials
    // retry a refused request, words errors for the user, and deletes itself once the subclass
    // is done. Subclasses send their request in start() and read the answer in finished().
    class TAVRELSYNC_EXPORT AbstractNetworkJob : public QObject
{
    Q_OBJECT

public:
    AbstractNetworkJob(const AccountPtr &account, const QString &path, QObject *parent = nullptr);
    ~AbstractNetworkJob() override;

    virtual void start();

    // Null once a job that holds its account weakly has outlived it.
    AccountPtr account() const { return _account ? _account : _weakAccount.toStrongRef(); }

    // For the requests an account sends on its own behalf, after start(): from then on the job
    // holds the account only while it handles the answer, so that an account does not keep
    // itself alive through its own requests. When the account goes first, the request is
    // aborted and the job deleted, without a finished signal.
    void holdAccountWeakly();

    void setPath(const QString &path);
    QString path() const { return _path; }

    void setReply(QNetworkReply *reply);
    QNetworkReply *reply() const { return _reply; }

    void setIgnoreCredentialFailure(bool ignore);
    bool ignoreCredentialFailure() const { return _ignoreCredentialFailure; }

    // Whether the job follows redirects itself (the default) or hands the 3xx to finished().
    void setFollowRedirects(bool follow);
    bool followRedirects() const { return _followRedirects; }

    QByteArray requestId();
    // The raw "Date" header of the last reply; read after the job finished.
    QByteArray responseTimestamp();

    // The error text of the job, for the user.
    virtual QString errorString() const;
    // The error text, preferring the message of a WebDAV/OCS error body; the body read is
    // stored through `body` when given.
    QString errorStringParsingBody(QByteArray *body = nullptr);
    QString errorStringParsingBodyException(const QByteArray &body) const;

    bool timedOut() const { return _timedout; }
    qint64 timeoutMsec() const { return _timer.interval(); }

    // Sends the current request again; needs a current reply.
    void retry();

    // Seconds; 0 means the built-in 300. Read from "TESSEL_TIMEOUT" when the library loads;
    // the desktop program may replace a 0 by the configured time-out before any job exists.
    static int httpTimeout;
    // Whether the inactivity timer ends a job. On by default, so that a server that stops
    // answering cannot stall a request for ever.
    static bool enableTimeout;
    // Besides the inactivity timer, every request has an overall deadline: a floor (the
    // larger of deadlineFloorMsec and its inactivity time-out), plus the time its bytes (sent
    // and received, as announced or as far as they came) take at minimumTransferRate bytes
    // per second. A reply that trickles in keeps the inactivity timer quiet, but not this.
    static qint64 minimumTransferRate;
    static qint64 deadlineFloorMsec;
    // Once an answer has begun, its body must keep arriving at lowSpeedLimit bytes per second
    // or more, measured over windows of lowSpeedWindowMsec; otherwise the request fails as
    // timed out. A server that sends a byte now and then keeps the inactivity timer quiet
    // and may announce any length, but not this. Bytes that wait unread because the job holds
    // back (a throttled download) count as arrived in time. A limit of 0 switches it off.
    static qint64 lowSpeedLimit;
    static qint64 lowSpeedWindowMsec;

    // Set to true on a reply that another manager (a transfer lane) sent and that met what only
    // the account's own manager answers: the job sends the request again through the account.
    static constexpr char sendThroughAccountProperty[] = "tessel-send-through-account";

public slots:
    void setTimeout(qint64 msec);
    void resetTimeout();

signals:
    void networkError(QNetworkReply *reply);
    void networkActivity();
    void redirected(QNetworkReply *reply, const QUrl &targetUrl, int redirectCount);

protected:
    virtual void newReplyHook(QNetworkReply *) { }
    // Called once per completed exchange; true means the job is done and goes away.
    virtual bool finished() = 0;
    virtual void onTimedOut();

    QNetworkReply *sendRequest(const QByteArray &verb, const QUrl &url,
                               QNetworkRequest req = QNetworkRequest(),
                               QIODevice *requestBody = nullptr);
    QNetworkReply *sendRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                               const QByteArray &requestBody);
    QNetworkReply *sendRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                               QHttpMultiPart *requestBody);

    void adoptRequest(QNetworkReply *reply);
    // Adopts a reply that did not leave through the account's manager, for a request with
    // that body; a re-send (a redirect, HTTP/2, a retry) sends the body through the account.
    void adoptSentRequest(QNetworkReply *reply, QIODevice *requestBody);
    // A job whose body is a multipart document makes it again for each re-send, rewound; null
    // (the default) re-sends a request without a body device with the bytes it was given.
    virtual QHttpMultiPart *multiPartForResend() { return nullptr; }
    void setupConnections(QNetworkReply *reply);

    QUrl makeAccountUrl(const QString &relativePath) const;
    QUrl makeDavUrl(const QString &relativePath) const;

    QString replyStatusString();
    int maxRedirects() const { return 10; }
    // Why the redirect of the last reply was not followed; empty when there was none.
    QString redirectRefusal() const { return _redirectRefusal; }

    // Gives the request up because its body cannot be read to its end; the reply then ends
    // as aborted, and errorString() says why.
    void abortForBodyError(const QString &error);

    QByteArray _responseTimestamp;
    bool _timedout = false;
    bool _followRedirects = true;
    AccountPtr _account;
    bool _ignoreCredentialFailure = false;
    QPointer<QNetworkReply> _reply;
    // The manager of the reply under way: the account may replace its manager at any time,
    // and a manager takes its replies with it unfinished, which would leave the job waiting
    // for ever.
    QSharedPointer<QNetworkAccessManager> _replyManager;
    QString _path;

private slots:
    void slotFinished();
    void slotTimeout();
    void slotDeadline();
    void slotLowSpeedCheck();
    void slotAccountGone();

private:
    class AccountPin;
    class BodyDrain;
    void addTimer(QNetworkReply *reply);
    // Follows how the network layer takes the body of a new reply.
    void startBodyDrain(QNetworkReply *reply);
    // Starts the deadline of a new request, and moves it as its size becomes known.
    void startDeadline(QNetworkReply *reply);
    void updateDeadline(qint64 transferred, qint64 expected, bool force = false);
    // Watches the body of a new reply from its headers on.
    void startLowSpeedCheck(QNetworkReply *reply);
    // Asks for manual redirects unless the caller chose a policy: this job applies its own
    // rules to every redirect.
    static void prepareRequest(QNetworkRequest &req);
    // Sends the request again with the body this job holds and adopts the reply.
    QNetworkReply *resend(const QByteArray &verb, const QUrl &url, const QNetworkRequest &req);
    void rewindRequestBody();

    // The steps of slotFinished.
    bool sendThroughAccount(QNetworkReply *reply, const QByteArray &verb);
    bool resendHttp2Request(QNetworkReply *reply, const QByteArray &verb);
    bool reportNetworkError(QNetworkReply *reply);
    bool followRedirect(QNetworkReply *reply, const QByteArray &verb);
    QString refusalOfRedirect(const QUrl &requestedUrl, const QUrl &redirectUrl,
                              const QByteArray &verb) const;

    QTimer _timer;
    QTimer _deadline;
    QElapsedTimer _requestClock;
    qint64 _deadlineBytes = 0;
    QTimer _lowSpeedTimer;
    // Of the current reply's body: received in all, and at the start of the current window.
    qint64 _receivedBytes = 0;
    qint64 _receivedAtWindowStart = 0;
    QString _redirectRefusal;
    QString _bodyError;
    int _redirectCount = 0;
    int _http2ResendCount = 0;
    // The body device of the current request; re-sends rewind it.
    QPointer<QIODevice> _requestBody;
    // A body given as bytes, kept for re-sends.
    QByteArray _requestBodyBytes;
    // Set for a job that holds its account weakly; _account is then null while it waits.
    QWeakPointer<Account> _weakAccount;
    // How deep the job's own code runs with its account held (AccountPin).
    int _pinDepth = 0;
    // Of the current reply's body, once it has one.
    std::unique_ptr<BodyDrain> _bodyDrain;
};

// The reply's own error text, with a reason where the toolkit gives none ("Decompression
// failed: ").
TAVRELSYNC_EXPORT QString replyErrorText(const QNetworkReply &reply);
// Errors of a request that never reached a server: nothing listens there, the name or the
// route is gone, or the machine is off line. An answer of any kind, even an error, is none.
TAVRELSYNC_EXPORT bool foundNoServer(QNetworkReply::NetworkError error);
// The reply's error text, reworded for HTTP errors as "Server replied ... to ...".
TAVRELSYNC_EXPORT QString networkReplyErrorString(const QNetworkReply &reply);
// The message of a WebDAV/OCS XML error body (or its exception), empty if none.
TAVRELSYNC_EXPORT QString extractErrorMessage(const QByteArray &errorResponse);
// The exception name of such a body, empty if none.
TAVRELSYNC_EXPORT QString extractException(const QByteArray &errorResponse);
// The base text, followed by the body's message in parentheses when it has one.
TAVRELSYNC_EXPORT QString errorMessage(const QString &baseError, const QByteArray &body);

} // namespace ZAV
