#pragma once

#include <QLoggingCategory>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcCmd)

// Logs the message at fatal level through the message handler in force and ends the
// process with a failure status; nothing after it runs.
[[noreturn]] void consoleFatal(const QString &message);

} // namespace ZAV
