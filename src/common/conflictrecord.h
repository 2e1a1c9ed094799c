#pragma once

#include "tarvolib.h"

#include <QByteArray>

namespace ZAV {

// One row of the conflicts or caseconflicts table: which file and which version a
// conflict (or case-clash) file was made from.
class TARVO_EXPORT ConflictRecord
{
public:
    ConflictRecord();
    ConflictRecord(const ConflictRecord &other);
    ConflictRecord(ConflictRecord &&other) noexcept;
    ConflictRecord &operator=(const ConflictRecord &other);
    ConflictRecord &operator=(ConflictRecord &&other) noexcept;
    ~ConflictRecord();

    bool isValid() const { return !_path.isEmpty(); }

    QByteArray _path;
    QByteArray _baseFileId;
    // -1: the base version's time is unknown.
    qint64 _baseModtime = -1;
    QByteArray _baseEtag;
    QByteArray _initialBasePath;
};

} // namespace ZAV
