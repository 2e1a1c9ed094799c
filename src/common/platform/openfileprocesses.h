#pragma once

#include "tarvolib.h"

#include <QList>
#include <QString>

namespace ZAV::Platform {

// One process that has a file open.
struct OpenFileProcess
{
    quint32 processId = 0;
    QString processName; // file name of the executable, without folder
};

// The processes that hold an open descriptor on the file, found by comparing device and
// inode of every /proc/<pid>/fd entry we may look at (other users' processes stay hidden
// unless we have the rights). Ordered by process id; empty when the file cannot be
// examined or nobody holds it.
TARVO_EXPORT QList<OpenFileProcess> processesHoldingFileOpen(const QString &path);

} // namespace ZAV::Platform
