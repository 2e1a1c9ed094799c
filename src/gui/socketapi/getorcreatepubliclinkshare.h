#pragma once

#include "account/account.h"
#include "sharing/sharemanager.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcPublicLink)

// The public link of one server path for the context menu: the link share named "Context
// menu share" when there is one, else a new one (a secure file-drop share when asked for),
// created only once the user agreed. Reports once and deletes itself.
class GetOrCreatePublicLinkShare : public QObject
{
    Q_OBJECT

public:
    GetOrCreatePublicLinkShare(const AccountPtr &account, const QString &serverPath,
                               bool secureFileDrop, QObject *parent);

    void run();

signals:
    void done(const QString &link);
    void error(const QString &message);

private slots:
    void sharesFetched(const QList<ZAV::SharePtr> &shares);
    void linkShareCreated(const QSharedPointer<ZAV::LinkShare> &share);
    void linkShareRequiresPassword(const QString &message);
    void serverError(int code, const QString &message);

private:
    void createShare();

    AccountPtr _account;
    ShareManager _shareManager;
    QString _serverPath;
    bool _secureFileDrop;
};

} // namespace ZAV
