#include "utilitysystem.h"

#include "platform/systemerror.h"

namespace ZAV {

QString Utility::formatWinError(long errorCode)
{
    // The code is shown in hex as a signed number, as the callers' logs expect.
    const QString code = errorCode < 0 ? QStringLiteral("-") + QString::number(-errorCode, 16)
                                       : QString::number(errorCode, 16);
    return QStringLiteral("WindowsError: %1: %2").arg(code, Platform::systemErrorText(static_cast<int>(errorCode)));
}

} // namespace ZAV
