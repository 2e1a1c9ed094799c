// Opens a file the way a user's program opens a placeholder: when the file is a dehydrated
// placeholder of a connected sync root, the provider is asked for its content first (through
// the stand-in's request socket), then the file is read and copied to standard output.
//
//   tavrel_cf_reader [--timeout <ms>] <path>
//
// Exit status: 0 with the content on standard output; 1 with the reason on standard error
// when the file could not be had; 2 for a wrong command line.

#include "platform/cloudfiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

using namespace ZAV::Platform;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int timeoutMs = 120000;
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("--timeout")) {
        bool ok = false;
        timeoutMs = arguments.at(1).toInt(&ok);
        if (!ok || timeoutMs < 0) {
            std::fprintf(stderr, "Not a time-out: %s\n", qPrintable(arguments.at(1)));
            return 2;
        }
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr, "Usage: tavrel_cf_reader [--timeout <ms>] <path>\n");
        return 2;
    }
    const QString path = arguments.constFirst();

    if (const qint32 status = CloudFiles::requestFetchFromProvider(path, timeoutMs)) {
        std::fprintf(stderr, "%s: %s (%d)\n", qPrintable(path),
                     qPrintable(CloudFiles::errorText(status)), int(status));
        return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return 1;
    }
    return 0;
}
