/*
 * Turns the text of an HTTP or RFC 2822 date into a QDateTime by swapping a trailing zone name for
 * its numeric offset before Qt parses it.
 */
#include "base/httpdate.h"

#include <QPair>

namespace ZAV {

QDateTime parseHttpDate(const QString &text)
{
    static const QPair<QLatin1String, QLatin1String> obsoleteZones[] = {
        {QLatin1String("GMT"), QLatin1String("+0000")},
        {QLatin1String("UTC"), QLatin1String("+0000")},
        {QLatin1String("UT"), QLatin1String("+0000")},
        {QLatin1String("EST"), QLatin1String("-0500")},
        {QLatin1String("EDT"), QLatin1String("-0400")},
        {QLatin1String("CST"), QLatin1String("-0600")},
        {QLatin1String("CDT"), QLatin1String("-0500")},
        {QLatin1String("MST"), QLatin1String("-0700")},
        {QLatin1String("MDT"), QLatin1String("-0600")},
        {QLatin1String("PST"), QLatin1String("-0800")},
        {QLatin1String("PDT"), QLatin1String("-0700")},
    };
    QString value = text.trimmed();
    for (const auto &[name, offset] : obsoleteZones) {
        // The space in front must match too, and only the name is cut, so "08:00:00 GMT" becomes
        // "08:00:00 +0000"; text ending in a numeric zone passes through unchanged.
        if (value.endsWith(QLatin1Char(' ') + name, Qt::CaseInsensitive)) {
            value.chop(name.size());
            value.append(offset);
            break;
        }
    }
    return QDateTime::fromString(value, Qt::RFC2822Date);
}

} // namespace ZAV
