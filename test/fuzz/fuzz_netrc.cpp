// A netrc file as the console program reads its logins from it. The first byte chooses
// whether others may read the file; such a file must give no password away.
#include "fuzzsupport.h"

#include "netrcparser.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

namespace {

const QTemporaryDir &folder()
{
    static const QTemporaryDir instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool readableByOthers = data[0] & 1;
    const QByteArray content = FuzzSupport::bytes(data + 1, size - 1);
    const QString path = folder().filePath(QStringLiteral("netrc"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(content) != content.size())
            return 0;
        file.setPermissions(readableByOthers
                                ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                : QFile::ReadOwner | QFile::WriteOwner);
    }

    NetrcParser parser(path);
    const bool parsed = parser.parse();
    for (const char *host : {"cloud.example.org", "", "default", "machine", "127.0.0.1"}) {
        const NetrcParser::LoginPair login = parser.loginForHost(QString::fromUtf8(host));
        if (readableByOthers)
            FUZZ_EXPECT(login.second.isEmpty());
        // A refused file leaves nothing to use.
        if (!parsed)
            FUZZ_EXPECT(login == NetrcParser::LoginPair());
    }
    return 0;
}
