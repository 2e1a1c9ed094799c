#include "ocs/iconjob.h"

#include "account/account.h"

#include <QNetworkRequest>

namespace ZAV {

namespace {

// Requests with this attribute set get no credentials from the account's access manager.
constexpr auto dontAddCredentialsAttribute = QNetworkRequest::User;

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

IconJob::IconJob(AccountPtr account, const QUrl &url, QObject *parent)
    : QObject(parent)
    , _account(std::move(account))
{
    send(url, isAccountOrigin(url));
}

bool IconJob::isAccountOrigin(const QUrl &url) const
{
    const QUrl accountUrl = _account->url();
    return url.scheme() == accountUrl.scheme()
        && url.host().compare(accountUrl.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort(url)) == accountUrl.port(defaultPort(accountUrl));
}

void IconJob::send(const QUrl &url, bool withCredentials)
{
    QNetworkRequest request(url);
    if (withCredentials) {
        // The toolkit would carry the credentials along to wherever the server points, so
        // each redirect is looked at first.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    } else {
        request.setAttribute(dontAddCredentialsAttribute, true);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
    }

    QNetworkReply *reply = _account->sendRawRequest("GET", url, request);
    connect(reply, &QNetworkReply::finished, this, &IconJob::finished);
    if (withCredentials)
        connect(reply, &QNetworkReply::redirected, this, &IconJob::slotRedirected);
}

void IconJob::slotRedirected(const QUrl &target)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QUrl from = reply->url();
    if (from.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        // What the no-less-safe policy refuses.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        deleteLater();
        emit error(QNetworkReply::InsecureRedirectError);
        return;
    }
    if (isAccountOrigin(target)) {
        emit reply->redirectAllowed();
        return;
    }
    // Another server: the same request again, without the credentials.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    send(target, false);
}

void IconJob::finished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;

    deleteLater();
    // Nothing more is read from it; the access manager would keep it until it goes.
    reply->deleteLater();

    const auto networkError = reply->error();
    if (networkError != QNetworkReply::NoError) {
        emit error(networkError);
        return;
    }
    emit jobFinished(reply->readAll());
}

} // namespace ZAV
