#pragma once

#include "tarvolib.h"

#include <QObject>

// The shared vocabulary of a sync item. The journal stores several of these as
// integers, so their numeric values are a file format and never change.

namespace TarvoEnums {
Q_NAMESPACE_EXPORT(TARVO_EXPORT)

// Every value but NONE is one bit. EVAL_RENAME is declared fifth although its value is
// the twelfth bit: key listings follow the declaration order.
enum SyncInstructions {
    TARVO_INSTRUCTION_NONE = 0,
    TARVO_INSTRUCTION_EVAL = 1 << 0,
    TARVO_INSTRUCTION_REMOVE = 1 << 1,
    TARVO_INSTRUCTION_RENAME = 1 << 2,
    TARVO_INSTRUCTION_EVAL_RENAME = 1 << 11,
    TARVO_INSTRUCTION_NEW = 1 << 3,
    TARVO_INSTRUCTION_CONFLICT = 1 << 4,
    TARVO_INSTRUCTION_IGNORE = 1 << 5,
    TARVO_INSTRUCTION_SYNC = 1 << 6,
    TARVO_INSTRUCTION_STAT_ERROR = 1 << 7,
    TARVO_INSTRUCTION_ERROR = 1 << 8,
    TARVO_INSTRUCTION_TYPE_CHANGE = 1 << 9,
    TARVO_INSTRUCTION_UPDATE_METADATA = 1 << 10,
    TARVO_INSTRUCTION_CASE_CLASH_CONFLICT = 1 << 12,
    TARVO_INSTRUCTION_UPDATE_VFS_METADATA = 1 << 13,
};
Q_ENUM_NS(SyncInstructions)

// Stored as the column `type` of the journal's metadata table.
enum ItemType {
    ItemTypeFile = 0,
    ItemTypeSoftLink = 1,
    ItemTypeDirectory = 2,
    ItemTypeSkip = 3,
    ItemTypeVirtualFile = 4,
    ItemTypeVirtualFileDownload = 5,
    ItemTypeVirtualFileDehydration = 6,
};
Q_ENUM_NS(ItemType)

enum tarvo_status_codes_e {
    TARVO_STATUS_OK = 0,
    TARVO_STATUS_ERROR = 1024,
    TARVO_STATUS_UNSUCCESSFUL,
    TARVO_STATUS_STATEDB_LOAD_ERROR,
    TARVO_STATUS_UPDATE_ERROR,
    TARVO_STATUS_TIMEOUT,
    TARVO_STATUS_HTTP_ERROR,
    TARVO_STATUS_PERMISSION_DENIED,
    TARVO_STATUS_NOT_FOUND,
    TARVO_STATUS_FILE_EXISTS,
    TARVO_STATUS_OUT_OF_SPACE,
    TARVO_STATUS_SERVICE_UNAVAILABLE,
    TARVO_STATUS_STORAGE_UNAVAILABLE,
    TARVO_STATUS_FILE_SIZE_ERROR,
    TARVO_STATUS_OPENDIR_ERROR,
    TARVO_STATUS_READDIR_ERROR,
    TARVO_STATUS_OPEN_ERROR,
    TARVO_STATUS_ABORTED,
    TARVO_STATUS_INDIVIDUAL_IS_SYMLINK,
    TARVO_STATUS_INDIVIDUAL_IGNORE_LIST,
    TARVO_STATUS_INDIVIDUAL_IS_INVALID_CHARS,
    TARVO_STATUS_INDIVIDUAL_TRAILING_SPACE,
    TARVO_STATUS_INDIVIDUAL_EXCLUDE_LONG_FILENAME,
    TARVO_STATUS_INDIVIDUAL_EXCLUDE_HIDDEN,
    TARVO_STATUS_INVALID_CHARACTERS,
    TARVO_STATUS_INDIVIDUAL_STAT_FAILED,
    TARVO_STATUS_FORBIDDEN,
    TARVO_STATUS_INDIVIDUAL_TOO_DEEP,
    TARVO_STATUS_INDIVIDUAL_IS_CONFLICT_FILE,
    TARVO_STATUS_INDIVIDUAL_CANNOT_ENCODE,
};
Q_ENUM_NS(tarvo_status_codes_e)

} // namespace TarvoEnums

using namespace TarvoEnums;

namespace ZAV {
Q_NAMESPACE_EXPORT(TARVO_EXPORT)

// Stored as the column `pinState` of the journal's flags table.
enum class PinState {
    Inherited = 0,
    AlwaysLocal = 1,
    OnlineOnly = 2,
    Unspecified = 3,
    Excluded = 4,
};
Q_ENUM_NS(PinState)

// The availability of an item and everything below it.
enum class VfsItemAvailability {
    AlwaysLocal = 0,
    AllHydrated = 1,
    Mixed = 2,
    AllDehydrated = 3,
    OnlineOnly = 4,
};
Q_ENUM_NS(VfsItemAvailability)

namespace EncryptionStatusEnums {
Q_NAMESPACE_EXPORT(TARVO_EXPORT)

// Follows the versions of the encrypted-folder metadata.
enum class ItemEncryptionStatus {
    NotEncrypted = 0,
    Encrypted = 1,
    EncryptedMigratedV1_2 = 2,
    EncryptedMigratedV2_0 = 3,
};
Q_ENUM_NS(ItemEncryptionStatus)

// As stored in the journal column `isE2eEncrypted`: one value more than the item status.
enum class JournalDbEncryptionStatus {
    NotEncrypted = 0,
    Encrypted = 1,
    EncryptedMigratedV1_2Invalid = 2,
    EncryptedMigratedV1_2 = 3,
    EncryptedMigratedV2_0 = 4,
};
Q_ENUM_NS(JournalDbEncryptionStatus)

TARVO_EXPORT ItemEncryptionStatus itemStatusFromJournal(JournalDbEncryptionStatus status);
TARVO_EXPORT JournalDbEncryptionStatus journalStatusFromItem(ItemEncryptionStatus status);

} // namespace EncryptionStatusEnums

} // namespace ZAV
