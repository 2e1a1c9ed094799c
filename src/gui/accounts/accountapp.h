#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace ZAV {

// One of the server's navigation apps (files, calendar, ...), as the account state lists them.
class AccountApp : public QObject
{
    Q_OBJECT

public:
    AccountApp(const QString &name, const QUrl &url, const QString &id, const QUrl &iconUrl,
               QObject *parent = nullptr);

    QString name() const;
    QUrl url() const;
    QString id() const;
    QUrl iconUrl() const;

private:
    QString _name;
    QUrl _url;
    QString _id;
    QUrl _iconUrl;
};

} // namespace ZAV
