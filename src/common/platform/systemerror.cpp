#include "systemerror.h"

#include <cerrno>
#include <cstring>

namespace ZAV::Platform {

QString systemErrorText(int errorNumber)
{
    char buffer[256] = {};
    // The GNU variant may return a static text instead of filling the buffer.
    const char *text = ::strerror_r(errorNumber, buffer, sizeof(buffer));
    if (!text || !*text)
        return QStringLiteral("Unknown error 0x%1").arg(errorNumber, 0, 16);
    return QString::fromLocal8Bit(text);
}

int lastSystemError()
{
    return errno;
}

} // namespace ZAV::Platform
