#pragma once

#include "tavrelsynclib.h"

#include <QDate>
#include <QDateTime>

namespace ZAV {

// The clock of the user-status views: the system's local time, unless a test puts a fixed
// one in its place. Holds no state, so any thread may ask it.
class TAVRELSYNC_EXPORT DateTimeProvider
{
public:
    virtual ~DateTimeProvider();

    virtual QDateTime currentDateTime() const;
    virtual QDate currentDate() const;
};

} // namespace ZAV
