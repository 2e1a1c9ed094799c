#pragma once

#include "tavrelsynclib.h"

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace ZAV {

// An account's cookies. Only persistent cookies that have not expired are ever saved; the
// file holds them in clear, so it is readable by its owner only.
class TAVRELSYNC_EXPORT CookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    explicit CookieJar(QObject *parent = nullptr);
    ~CookieJar() override;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    // Emits newCookiesForUrl when the cookies were accepted.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Drops session cookies and expired cookies.
    void clearSessionCookies();

    // Replaces the file with the jar's persistent cookies; false when it cannot be written.
    bool save(const QString &fileName);
    // Replaces the jar's cookies with the file's live ones; false (and the jar unchanged)
    // when the file is missing or unreadable. A file of another format empties the jar.
    bool restore(const QString &fileName);

    // The account clears the jar and the tests look into it.
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;

signals:
    void newCookiesForUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url);

private:
    static QList<QNetworkCookie> removeExpired(const QList<QNetworkCookie> &cookies);
};

} // namespace ZAV
