#pragma once

#include "tavrelsynclib.h"

#include <QDateTime>
#include <QString>

namespace ZAV {

// An RFC 2822 date as servers write it in HTTP headers and WebDAV properties
// ("Wed, 10 Jan 2024 08:00:00 GMT"). Qt 6.4 reads only numeric zones, so the obsolete zone
// names are turned into their offsets first. An invalid date-time when the text is no date.
TAVRELSYNC_EXPORT QDateTime parseHttpDate(const QString &text);

} // namespace ZAV
