#pragma once

#include "network/abstractnetworkjob.h"
#include "tavrelsynclib.h"

#include <QJsonObject>
#include <QUrl>

class QSslConfiguration;

namespace ZAV {

// Fetches the server's status document. It learns the server's true base URL from
// permanent redirects of that document, tries the installation subfolder once when the
// document is missing, and records the connection's TLS details in the account.
class TAVRELSYNC_EXPORT CheckServerJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit CheckServerJob(AccountPtr account, QObject *parent = nullptr);

    void start() override;

    // Readers of the status object.
    static bool installed(const QJsonObject &info);
    static QString version(const QJsonObject &info);
    static QString versionString(const QJsonObject &info);

signals:
    // url is the server's base URL, after permanent redirects of the status document.
    void instanceFound(const QUrl &url, const QJsonObject &info);
    // The reply's error and status tell what went wrong.
    void instanceNotFound(QNetworkReply *reply);
    // The only report of a job that timed out.
    void timeout(const QUrl &url);

protected:
    bool finished() override;
    void onTimedOut() override;

private slots:
    virtual void metaDataChangedSlot();
    virtual void encryptedSlot();
    void slotRedirected(QNetworkReply *reply, const QUrl &targetUrl, int redirectCount);

private:
    void mergeSslConfiguration(const QSslConfiguration &configuration);

    bool _subdirFallback = false;
    QUrl _serverUrl;
    int _permanentRedirects = 0;
};

} // namespace ZAV
