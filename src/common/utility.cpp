#include "utility.h"

#include "platform/volumeinfo.h"

#include <QThread>

#include <cstdlib>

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

void Utility::crash()
{
    // abort() rather than a null write: it leaves a core and a clear signal behind.
    std::abort();
}

} // namespace ZAV
