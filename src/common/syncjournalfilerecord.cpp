#include "syncjournalfilerecord.h"

#include "utility.h"

namespace ZAV {

SyncJournalFileRecord::SyncJournalFileRecord() = default;
SyncJournalFileRecord::SyncJournalFileRecord(const SyncJournalFileRecord &other) = default;
SyncJournalFileRecord::SyncJournalFileRecord(SyncJournalFileRecord &&other) noexcept = default;
SyncJournalFileRecord &SyncJournalFileRecord::operator=(const SyncJournalFileRecord &other)
    = default;
SyncJournalFileRecord &
SyncJournalFileRecord::operator=(SyncJournalFileRecord &&other) noexcept = default;
SyncJournalFileRecord::~SyncJournalFileRecord() = default;

QDateTime SyncJournalFileRecord::modDateTime() const
{
    return Utility::qDateTimeFromTime_t(_modtime);
}

QByteArray SyncJournalFileRecord::numericFileId() const
{
    // Bytes above 127 are no digits, whatever the signedness of char.
    qsizetype digits = 0;
    while (digits < _fileId.size()) {
        const auto byte = static_cast<unsigned char>(_fileId.at(digits));
        if (byte < '0' || byte > '9')
            break;
        ++digits;
    }
    return _fileId.left(digits);
}

bool operator==(const SyncJournalFileRecord &lhs, const SyncJournalFileRecord &rhs)
{
    return lhs._path == rhs._path && lhs._inode == rhs._inode && lhs._modtime == rhs._modtime
        && lhs._type == rhs._type && lhs._etag == rhs._etag && lhs._fileId == rhs._fileId
        && lhs._fileSize == rhs._fileSize && lhs._remotePerm == rhs._remotePerm
        && lhs._serverHasIgnoredFiles == rhs._serverHasIgnoredFiles
        && lhs._checksumHeader == rhs._checksumHeader;
}

} // namespace ZAV
