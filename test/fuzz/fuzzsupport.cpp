/*
 * Silences Qt's messages before the first input, hands the fuzzer's raw buffer to the targets as a
 * QByteArray, and aborts the process when a FUZZ_EXPECT does not hold.
 */
#include "fuzzsupport.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

namespace FuzzSupport {

QByteArray bytes(const uint8_t *data, size_t size)
{
    // Copies the buffer, with any zero bytes inside it.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: expected %s\n", file, line, condition);
    std::abort();
}

} // namespace FuzzSupport
