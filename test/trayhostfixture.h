#pragma once

#include "accountstate.h"
#include "activitylistmodel.h"
#include "trayqmlfixture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

// What the activity list, the call notice and the conflicts dialog need of the program around
// them, in a test: the native types they create registered in the program's QML module, a
// stand-in of the tray host singleton that records what its windows ask, a tray user that sends
// chat replies for real, and an activity model that records the actions rows trigger.
namespace TrayHostFixture {

// The calls QML makes on the tray host; destroyDialog really destroys the window, as the host's.
class Systray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool useNormalWindow MEMBER useNormalWindow CONSTANT)

public:
    static Systray *instance();

    bool useNormalWindow = false;
    QStringList sharedPaths;
    int forcedInits = 0;
    int positionedNotices = 0;
    int destroyedDialogs = 0;

public slots:
    void forceWindowInit(QQuickWindow *window);
    void positionNotificationWindow(QQuickWindow *window);
    void destroyDialog(QQuickWindow *window);
    void presentShareViewInTray(const QString &localPath) { sharedPaths.append(localPath); }
};

class ActivityModel;

// The current tray user: sends chat replies through the real reply job of its account, and
// reports them to the row (sent) or to the list (failed, by room and message answered).
class ReplyingUser : public TrayQmlFixture::User
{
    Q_OBJECT

public:
    ZAV::AccountState *accountState = nullptr;
    QPointer<ActivityModel> model;

signals:
    void sendReplyMessage(int activityIndex, const QString &conversationToken,
                          const QString &message, const QString &replyTo);
    void replyMessageFailed(const QString &conversationToken, const QString &replyTo);

public:
    ReplyingUser();
};

// The real activity model with the row actions recorded (their effects are the model's own
// business) and the reply sent shown in the row as the model's setter will show it; a row's
// local file can be given, as the folder manager would find it.
class ActivityModel : public ZAV::ActivityListModel
{
    Q_OBJECT

public:
    using ActivityListModel::ActivityListModel;

    QVariant data(const QModelIndex &index, int role) const override;

    void setLocalFile(int row, const QString &path) { _localFiles[row] = path; }
    void markReplySent(int row, const QString &message);

    QList<int> dismissed;
    QList<QPair<int, int>> triggered;

public slots:
    void slotTriggerDismiss(int activityIndex) { dismissed.append(activityIndex); }
    void slotTriggerAction(int activityIndex, int actionIndex)
    {
        triggered.append({activityIndex, actionIndex});
    }

private:
    QHash<int, QString> _localFiles;
    QHash<int, QString> _sentReplies;
};

// Registers the module's types once per process (with those of TrayQmlFixture).
void registerTypes();

// Every item of that object name at or below the root (delegates included), in the order found;
// the first of them that the check accepts.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &objectName);
QQuickItem *findItem(QQuickItem *root, const QString &objectName,
                     const std::function<bool(QQuickItem *)> &accept = {});

// A person's click in the middle of the item, the pointer moved there first, once the window
// has laid its items out.
void click(QQuickItem *target);

} // namespace TrayHostFixture
