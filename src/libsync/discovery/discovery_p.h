#pragma once

// What the files of ProcessDirectoryJob share beside its class; only they include this.

#include "conflictrecord.h"

#include <QString>

namespace ZAV {

// The journal's record of a copy set aside for a case clash.
inline bool isCaseClashRecord(const ConflictRecord &record)
{
    return record.isValid()
        && QString::fromUtf8(record._path).contains(QStringLiteral("(case clash from"));
}

} // namespace ZAV
