#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QtGlobal>

namespace ZAV {

// One counted kind of problem: its name and status value, how often it happened and when
// it last did (milliseconds since the epoch, UTC).
struct TAVRELSYNC_EXPORT ClientStatusReportingRecord
{
    QByteArray _name;
    int _status = -1;
    quint64 _numOccurences = 1;
    quint64 _lastOccurence = 0;

    bool isValid() const { return _status >= 0 && !_name.isEmpty() && _lastOccurence > 0; }
};

} // namespace ZAV
