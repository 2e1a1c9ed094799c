#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "base/syncresult.h"
#include "tray/activitylink.h"
#include "tray/previewdata.h"
#include "tray/richsubjectparameter.h"
#include "tray/talknotificationdata.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QMimeType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace ZAV {

// One row of the tray's activity list: a server activity or notification, one synchronised
// file, a folder's sync error, or a placeholder row of the list itself. A plain value,
// copied freely; two rows are the same row when their kind, id and account name agree.
class Activity
{
    Q_GADGET
    Q_PROPERTY(Type type MEMBER type)
    Q_PROPERTY(TalkNotificationData talkNotificationData MEMBER talkNotificationData)
    Q_PROPERTY(QVariantMap subjectRichParameters MEMBER subjectRichParameters)

public:
    enum Type : qint32 {
        DummyFetchingActivityType = 0,
        NotificationType = 1,
        SyncResultType = 2,
        SyncFileItemType = 3,
        ActivityType = 4,
        DummyMoreActivitiesAvailableType = 5,
    };
    Q_ENUM(Type)

    // One activity object of the server's activity API, read for the given account. Missing
    // or mistyped keys leave the defaults; the reader never fails.
    static Activity fromServerJson(const QJsonObject &json, const AccountPtr &account);

    // Equal kind, id and account name; nothing else counts.
    bool operator==(const Activity &other) const;
    bool operator!=(const Activity &other) const { return !(*this == other); }
    // "Less" is newer, so that an ascending sort puts the newest row first.
    bool operator<(const Activity &other) const;

    Type type = DummyFetchingActivityType;
    qint64 id = 0;
    QString activityKind;
    qint32 objectId = 0;
    TalkNotificationData talkNotificationData;
    QString objectType;
    QString objectName;
    QString subject;
    QString richSubject;
    QVariantMap subjectRichParameters;
    QString displaySubject;
    QString message;
    QString folderAlias;
    QString filePath;
    QString renamedFilePath;
    bool hasMultipleObjects = false;
    QUrl link;
    QDateTime dateTime;
    qint64 expiresAtMsecs = -1;
    QString accountName;
    QString icon;
    bool isCurrentUserFileActivity = false;
    QList<PreviewData> previews;
    SyncFileItem::Status syncItemStatus = SyncFileItem::NoStatus;
    SyncResult::Status folderSyncStatus = SyncResult::Undefined;
    QList<ActivityLink> links;
    bool shouldNotify = true;
};

using ActivityList = QList<Activity>;

// A link of the server's JSON as the row keeps it: a link without a host is completed with the
// account's scheme and host, a link without a port gets the account's port. Its own path,
// query and fragment stay; the account's path is not put in front.
QUrl resolveActivityLink(const QString &link, const QUrl &accountUrl);

// The server-relative path of the server's file-type icon for a MIME type.
QString fileTypeIconPath(const QMimeType &mimeType);

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::Activity)
Q_DECLARE_METATYPE(ZAV::ActivityList)
