#include "consolelog.h"

#include <cstdlib>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCmd, "brennicdrive.cmd", QtInfoMsg)

void consoleFatal(const QString &message)
{
    // Qt 6.4 has no category form of qFatal; the logger named after the category does it.
    QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO, lcCmd().categoryName())
        .fatal("%s", qUtf8Printable(message));
    // Not reached: Qt ends the process after a fatal message.
    std::abort();
}

} // namespace ZAV
