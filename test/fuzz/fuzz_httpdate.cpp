// A date as servers write it in HTTP headers and WebDAV properties.
#include "fuzzsupport.h"

#include "base/httpdate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime date = parseHttpDate(text);
    if (date.isValid()) {
        // What the client does with a server's date.
        (void)date.toSecsSinceEpoch();
        (void)date.toUTC().toString(Qt::RFC2822Date);
    }
    return 0;
}
