#pragma once

#include <QLoggingCategory>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcGuiCredentials)

class AbstractCredentials;

namespace CredentialsFactory {

// The credentials an account record's auth type names, new and owned by the caller; an
// unknown type gives credentials that need nothing, with a warning.
AbstractCredentials *create(const QString &type);

} // namespace CredentialsFactory

} // namespace ZAV
