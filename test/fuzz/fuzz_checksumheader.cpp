// Checksum headers ("TYPE:value") as the server sends them (a space-separated list of which
// the client picks the strongest) and as the journal stores them, type and value apart.
#include "fuzzsupport.h"

#include "checksums.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

namespace {

// A header as a server or the client writes one: printable ASCII without spaces.
bool isPlainHeader(const QByteArray &header)
{
    for (const char c : header) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// One journal for the whole run, in a folder of its own.
struct Journal
{
    QTemporaryDir folder;
    SyncJournalDb db{folder.filePath(QStringLiteral(".sync_fuzz.db"))};
};

SyncJournalDb &journal()
{
    static Journal instance;
    return instance.db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);

    // The server's list: the pick is a part of it, starting at a known type.
    const QByteArray best = findBestChecksum(input);
    FUZZ_EXPECT(best.isEmpty() || input.contains(best));
    if (!best.isEmpty()) {
        QByteArray type;
        QByteArray checksum;
        FUZZ_EXPECT(parseChecksumHeader(best, &type, &checksum));
        FUZZ_EXPECT(!type.isEmpty());
    }

    QByteArray type = "unset";
    QByteArray checksum = "unset";
    const bool parsed = parseChecksumHeader(input, &type, &checksum);
    FUZZ_EXPECT(parsed == (input.isEmpty() || input.contains(':')));
    if (parsed && !input.isEmpty()) {
        FUZZ_EXPECT(type == parseChecksumHeaderType(input));
        FUZZ_EXPECT(type + ':' + checksum == input);
        FUZZ_EXPECT(makeChecksumHeader(type, checksum)
                    == (type.isEmpty() || checksum.isEmpty() ? QByteArray() : input));
    }

    // Through the journal and back.
    if (!isPlainHeader(input) || input.size() > 512)
        return 0;
    SyncJournalFileRecord record;
    record._path = "file.txt";
    record._type = ItemTypeFile;
    record._etag = "etag";
    record._fileId = "00000001tvinst01";
    record._checksumHeader = input;
    FUZZ_EXPECT(journal().setFileRecord(record));
    SyncJournalFileRecord stored;
    FUZZ_EXPECT(journal().getFileRecord(QByteArrayLiteral("file.txt"), &stored));
    FUZZ_EXPECT(stored.isValid());
    // Kept as given, unless there is no type to keep it under.
    if (parsed && !type.isEmpty())
        FUZZ_EXPECT(stored._checksumHeader == input);
    else
        FUZZ_EXPECT(stored._checksumHeader.isEmpty());
    return 0;
}
