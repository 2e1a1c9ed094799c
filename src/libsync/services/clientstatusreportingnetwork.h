#pragma once

#include "services/clientstatusreportingcommon.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVariantMap>

class QJsonDocument;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcClientStatusReportingNetwork)

    class Account;
class ClientStatusReportingDatabase;
class JsonApiJob;

// Sends the summary of an account's problem counters to the server's diagnostics endpoint:
// it looks every couple of minutes, and sends at most once per day, and only when there is
// something to tell. A send that the server confirmed empties the counters.
class TAVRELSYNC_EXPORT ClientStatusReportingNetwork : public QObject
{
    Q_OBJECT

public:
    explicit ClientStatusReportingNetwork(
        Account *account, const QSharedPointer<ClientStatusReportingDatabase> database,
        QObject *parent = nullptr);
    ~ClientStatusReportingNetwork() override;

    bool isInitialized() const { return _isInitialized; }

    // The report category of a status; empty for anything that is not a status.
    static QByteArray classifyStatus(ClientStatusReportingStatus status);

    // How often a send is tried (ms), read when a sender is made; and the least time between
    // two sends (ms), read at every try.
    static int clientStatusReportingTrySendTimerInterval;
    static quint64 repordSendIntervalMs;

private slots:
    void sendReportToServer();

private:
    void init();
    QVariantMap prepareReport() const;
    void slotReportReceived(JsonApiJob *job, const QJsonDocument &json, int statusCode);
    void reportToServerSentSuccessfully();

    Account *_account = nullptr;
    QSharedPointer<ClientStatusReportingDatabase> _database;
    bool _isInitialized = false;
    QTimer _clientStatusReportingSendTimer;
};

} // namespace ZAV
