#pragma once

#include "services/clientstatusreportingcommon.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QSharedPointer>

#include <memory>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcClientStatusReporting)

    class Account;
class AccountServices;
class ClientStatusReportingDatabase;
class ClientStatusReportingNetwork;

// Counts an account's sync problems for the server's diagnostics and sends the daily
// summary. The account owns one while the server asks for it; problems reach it through the
// account. When the database cannot be set up, it stays inert and drops every report.
class TAVRELSYNC_EXPORT ClientStatusReporting
{
public:
    explicit ClientStatusReporting(Account *account);
    ~ClientStatusReporting();

    ClientStatusReporting(const ClientStatusReporting &) = delete;
    ClientStatusReporting &operator=(const ClientStatusReporting &) = delete;

    bool isInitialized() const { return _isInitialized; }

private:
    friend class Account;
    friend class AccountServices;

    void reportClientStatus(ClientStatusReportingStatus status) const;

    bool _isInitialized = false;
    QHash<int, QByteArray> _statusNamesAndHashes;
    // Declared before the sender, so that the sender goes first.
    QSharedPointer<ClientStatusReportingDatabase> _database;
    std::unique_ptr<ClientStatusReportingNetwork> _reporter;
};

} // namespace ZAV
