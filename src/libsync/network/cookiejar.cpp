#include "network/cookiejar.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCookieJar, "brennicdrive.sync.cookiejar", QtInfoMsg)

namespace {
constexpr qint32 cookieFileVersion = 23;
}

CookieJar::CookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{ }

CookieJar::~CookieJar() = default;

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const
{
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    if (!QNetworkCookieJar::setCookiesFromUrl(cookieList, url))
        return false;
    emit newCookiesForUrl(cookieList, url);
    return true;
}

void CookieJar::clearSessionCookies()
{
    setAllCookies(removeExpired(allCookies()));
}

bool CookieJar::save(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.dir().exists())
        info.dir().mkpath(QStringLiteral("."));

    qCDebug(lcCookieJar) << fileName;

    // Written beside the file and renamed over it, so a failed write keeps the old cookies.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Cookies are credentials; an older file's looser mode is not carried over.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QList<QNetworkCookie> cookies = removeExpired(allCookies());
    QDataStream stream(&file);
    stream << cookieFileVersion;
    stream << qint32(cookies.size());
    for (const QNetworkCookie &cookie : cookies)
        stream << cookie.toRawForm(QNetworkCookie::Full);

    // Without a commit the half-written file is discarded.
    return stream.status() == QDataStream::Ok && file.commit();
}

bool CookieJar::restore(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;

    QDataStream stream(&file);
    QList<QNetworkCookie> list;
    qint32 version = 0;
    stream >> version;
    if (version == cookieFileVersion) {
        qint32 count = 0;
        stream >> count;
        for (qint32 i = 0; i < count; ++i) {
            QByteArray raw;
            stream >> raw;
            if (stream.status() != QDataStream::Ok)
                break;
            const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(raw);
            if (parsed.isEmpty() && !raw.isEmpty())
                qCWarning(lcCookieJar) << "CookieJar: Unable to parse saved cookie:";
            list.append(parsed);
            if (stream.atEnd())
                break;
        }
    }

    setAllCookies(removeExpired(list));
    return true;
}

QList<QNetworkCookie> CookieJar::removeExpired(const QList<QNetworkCookie> &cookies)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> live;
    for (const QNetworkCookie &cookie : cookies) {
        if (!cookie.isSessionCookie() && cookie.expirationDate() > now)
            live.append(cookie);
    }
    return live;
}

} // namespace ZAV
