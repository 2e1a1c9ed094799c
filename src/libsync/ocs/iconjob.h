#pragma once

#include "tavrelsynclib.h"

#include "synclibfwd.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

namespace ZAV {

// Downloads the bytes of an icon from any URL through the account's network access
// manager. The request leaves at construction; exactly one of the two signals follows.
// Only the account's own server sees the account's credentials: a URL elsewhere, or a
// redirect that leads elsewhere, is fetched without them.
class TAVRELSYNC_EXPORT IconJob : public QObject
{
    Q_OBJECT

public:
    explicit IconJob(AccountPtr account, const QUrl &url, QObject *parent = nullptr);

signals:
    void jobFinished(const QByteArray &iconData);
    void error(QNetworkReply::NetworkError errorType);

private slots:
    void finished();

private:
    void send(const QUrl &url, bool withCredentials);
    void slotRedirected(const QUrl &target);
    bool isAccountOrigin(const QUrl &url) const;

    AccountPtr _account;
};

} // namespace ZAV
