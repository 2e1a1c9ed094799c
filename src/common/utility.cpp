#include "utility.h"

#include "platform/volumeinfo.h"

#include <QThread>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUtility, "brennicdrive.sync.utility", QtInfoMsg)

namespace {
    // Read before any other code of the library runs: a static of this translation unit.
    bool readCasePreservingFlag()
    {
        const QByteArray value = qgetenv("TESSEL_TEST_CASE_PRESERVING");
        if (value.isEmpty())
            return true;
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok && number != 0;
    }
    const bool casePreserving = readCasePreservingFlag();
}

bool Utility::fsCasePreserving()
{
    return casePreserving;
}

void Utility::sleep(int seconds)
{
    QThread::sleep(static_cast<unsigned long>(seconds));
}

void Utility::usleep(int microseconds)
{
    QThread::usleep(static_cast<unsigned long>(microseconds));
}

qint64 Utility::freeDiskSpace(const QString &path)
{
    return Platform::freeSpaceForUser(path);
}

} // namespace ZAV
