#pragma once

#include "account.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCseJob)

namespace E2eeApi {

// Whether the account's server speaks version 2.0 or later of the encryption API, which moves
// the lock token into a header and adds the signature and counter headers.
TAVRELSYNC_EXPORT bool isVersion2(const AccountPtr &account);

// "name=" and the value with every byte but letters, digits, "-", ".", "_" and "~"
// percent-encoded: the form fields of the encryption API.
TAVRELSYNC_EXPORT QByteArray formField(const QByteArray &name, const QByteArray &value);

// A request with the OCS header every call of the API carries.
QNetworkRequest ocsRequest();

} // namespace E2eeApi
} // namespace ZAV
