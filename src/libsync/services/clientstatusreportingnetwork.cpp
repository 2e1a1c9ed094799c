/*
 * Sends the collected problem counters to the server as one JSON report, at most about once a day.
 * A timer ticks every two minutes; each tick checks the time of the last report, groups the
 * database rows into categories and starts a PUT request. Only an answer that passes the network,
 * HTTP and JSON checks clears the counters and stores the new time. After a failure both stay as
 * they were, so a later tick tries again with the same counters and those added since.
 */
#include "services/clientstatusreportingnetwork.h"

#include "account/account.h"
#include "network/jsonapijob.h"
#include "services/clientstatusreportingdatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcClientStatusReportingNetwork, "brennicdrive.sync.clientstatusreportingnetwork",
                   QtInfoMsg)

int ClientStatusReportingNetwork::clientStatusReportingTrySendTimerInterval = 1000 * 60 * 2;
// Read on every tick, so a change takes effect at once, while the timer interval above is copied
// in init and affects only objects made later.
quint64 ClientStatusReportingNetwork::repordSendIntervalMs = 24ULL * 60 * 60 * 1000;

namespace {
// The first four are the report's categories and must match the strings classifyStatus returns; a
// status whose category equals none of them is left out of the report.
const auto syncConflictsKey = QStringLiteral("sync_conflicts");
const auto problemsKey = QStringLiteral("problems");
const auto virusDetectedKey = QStringLiteral("virus_detected");
const auto e2eErrorsKey = QStringLiteral("e2ee_errors");
const auto countKey = QStringLiteral("count");
const auto oldestKey = QStringLiteral("oldest");

// Used for the HTTP status and for the code inside the JSON body alike.
bool isSuccessCode(int code)
{
    return code == 0 || code == 200 || code == 201 || code == 204;
}
} // namespace

ClientStatusReportingNetwork::ClientStatusReportingNetwork(
    Account *account, const QSharedPointer<ClientStatusReportingDatabase> database, QObject *parent)
    : QObject(parent)
    , _account(account)
    , _database(database)
{
    init();
}

ClientStatusReportingNetwork::~ClientStatusReportingNetwork() = default;

void ClientStatusReportingNetwork::init()
{
    // A second pass would connect the timer again and make each tick send twice.
    if (_isInitialized)
        return;

    _clientStatusReportingSendTimer.setInterval(clientStatusReportingTrySendTimerInterval);
    connect(&_clientStatusReportingSendTimer, &QTimer::timeout, this,
            &ClientStatusReportingNetwork::sendReportToServer);
    // The first check comes one full interval after construction, not at once.
    _clientStatusReportingSendTimer.start();

    _isInitialized = true;
}

void ClientStatusReportingNetwork::sendReportToServer()
{
    if (!_isInitialized) {
        qCWarning(lcClientStatusReportingNetwork)
            << "Could not send report to server. Status reporting is not initialized";
        return;
    }

    // With no report stored the time is 0 and the difference is the whole span since the epoch, so
    // the gate is open. With one sent 23 hours ago the difference is 82,800,000 ms, below the
    // limit of 86,400,000, and the tick ends here.
    const quint64 lastSentReportTime = _database->getLastSentReportTimestamp();
    if (clientStatusReportingCurrentTimeMs() - lastSentReportTime < repordSendIntervalMs)
        return;

    // Without records nothing is sent and the stored time does not move, so once the day has
    // passed, the first new problem goes out at the next tick.
    const QVariantMap report = prepareReport();
    if (report.isEmpty() || !_account)
        return;
    // The job needs a shared pointer to the account, and there may be none to get.
    const AccountPtr account = _account->sharedFromThis();
    if (!account)
        return;

    auto *clientStatusReportingJob
        = new JsonApiJob(account, QStringLiteral("ocs/v2.php/apps/security_guard/diagnostics"));
    clientStatusReportingJob->setBody(QJsonDocument::fromVariant(report));
    clientStatusReportingJob->setVerb(SimpleApiJob::Verb::Put);
    // With this object as the connection's context, an answer arriving after its destruction no
    // longer calls the lambda.
    connect(clientStatusReportingJob, &JsonApiJob::jsonReceived, this,
            [this, clientStatusReportingJob](const QJsonDocument &json, int statusCode) {
                slotReportReceived(clientStatusReportingJob, json, statusCode);
            });
    clientStatusReportingJob->start();
    // A report is the account's own business and must not keep it alive.
    clientStatusReportingJob->holdAccountWeakly();
}

void ClientStatusReportingNetwork::slotReportReceived(JsonApiJob *job, const QJsonDocument &json,
                                                      int statusCode)
{
    // The job reports a failure without an answer as code 0, which would otherwise read as
    // success and throw the counters away: only an answer of the server counts.
    const QNetworkReply *reply = job->reply();
    if (!reply || reply->error() != QNetworkReply::NoError) {
        qCDebug(lcClientStatusReportingNetwork)
            << "Received error when sending client report statusCode:" << statusCode
            << "networkError:" << (reply ? reply->error() : QNetworkReply::UnknownNetworkError);
        return;
    }
    if (!isSuccessCode(statusCode))
        return;

    // A missing level gives an empty object and a missing code gives 0, which isSuccessCode
    // accepts. A successful answer without a JSON body, such as a 204, thus counts as delivered.
    const int codeFromJson = json.object()
                                 .value(QStringLiteral("ocs"))
                                 .toObject()
                                 .value(QStringLiteral("meta"))
                                 .toObject()
                                 .value(QStringLiteral("statuscode"))
                                 .toInt();
    if (isSuccessCode(codeFromJson)) {
        reportToServerSentSuccessfully();
        return;
    }
    qCDebug(lcClientStatusReportingNetwork)
        << "Received error when sending client report statusCode:" << statusCode
        << "codeFromJson:" << codeFromJson;
}

void ClientStatusReportingNetwork::reportToServerSentSuccessfully()
{
    qCInfo(lcClientStatusReportingNetwork) << "Report sent successfully";
    // A failed deletion is only logged and the time is stored regardless, so those counters go out
    // again with the next report a day later instead of two minutes later.
    if (!_database->deleteClientStatusReportingRecords())
        qCDebug(lcClientStatusReportingNetwork)
            << "Could not delete records after sending the report";
    _database->setLastSentReportTimestamp(clientStatusReportingCurrentTimeMs());
}

// Builds the report from the stored rows, or returns an empty map when there are none, which tells
// the caller not to send.
QVariantMap ClientStatusReportingNetwork::prepareReport() const
{
    const auto records = _database->getClientStatusReportingRecords();
    if (records.isEmpty())
        return {};

    QVariantMap report;
    // All four categories are present in a report, as empty objects where nothing happened.
    report[syncConflictsKey] = QVariantMap{};
    report[problemsKey] = QVariantMap{};
    report[virusDetectedKey] = QVariantMap{};
    report[e2eErrorsKey] = QVariantMap{};

    QVariantMap syncConflicts;
    QVariantMap problems;
    QVariantMap virusDetectedErrors;
    QVariantMap e2eeErrors;

    // Merges several statuses into one total. A missing count reads as 0, so 3 case clashes and 2
    // invalid-character conflicts give a sync_conflicts count of 5.
    const auto accumulate = [](QVariantMap &category, const ClientStatusReportingRecord &record) {
        category[countKey] = category[countKey].toULongLong() + record._numOccurences;
        category[oldestKey] = record._lastOccurence;
    };

    for (const auto &record : records) {
        const auto categoryKey = QString::fromLatin1(
            classifyStatus(static_cast<ClientStatusReportingStatus>(record._status)));

        if (categoryKey.isEmpty()) {
            qCDebug(lcClientStatusReportingNetwork) << "Could not classify status:";
            continue;
        }

        if (categoryKey == syncConflictsKey) {
            accumulate(syncConflicts, record);
            // The report holds a copy of the map, so it is assigned again after each change.
            report[categoryKey] = syncConflicts;
        } else if (categoryKey == problemsKey) {
            // Problems are not summed: each keeps its own entry under its status name, so download
            // and upload errors stay apart.
            problems[QString::fromLatin1(record._name)] = QVariantMap{
                {countKey, record._numOccurences}, {oldestKey, record._lastOccurence}};
            report[categoryKey] = problems;
        } else if (categoryKey == virusDetectedKey) {
            accumulate(virusDetectedErrors, record);
            report[categoryKey] = virusDetectedErrors;
        } else if (categoryKey == e2eErrorsKey) {
            accumulate(e2eeErrors, record);
            report[categoryKey] = e2eeErrors;
        }
    }
    return report;
}

// Decides which report category a status belongs to. A new status needs a case here as well as a
// name; StatusCount and values outside the enum give an empty result, and prepareReport skips such
// rows.
QByteArray ClientStatusReportingNetwork::classifyStatus(ClientStatusReportingStatus status)
{
    switch (status) {
    case ClientStatusReportingStatus::DownloadCaseClashConflict:
    case ClientStatusReportingStatus::DownloadInvalidCharactersConflict:
        return QByteArrayLiteral("sync_conflicts");
    case ClientStatusReportingStatus::DownloadServerError:
    case ClientStatusReportingStatus::UploadServerError:
    case ClientStatusReportingStatus::VirtualFileHydrationFailure:
        return QByteArrayLiteral("problems");
    case ClientStatusReportingStatus::EndToEndEncryptionError:
        return QByteArrayLiteral("e2ee_errors");
    case ClientStatusReportingStatus::UploadVirusDetected:
        return QByteArrayLiteral("virus_detected");
    case ClientStatusReportingStatus::StatusCount:
        break;
    }
    qCDebug(lcClientStatusReportingNetwork) << "Invalid status:" << static_cast<int>(status);
    return {};
}

} // namespace ZAV
