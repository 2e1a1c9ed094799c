/*
 * Translates encryption states between the journal's numbering and the sync item's, and registers
 * the shared enums with Qt's meta-type system when the program loads. The two numberings differ
 * from 2 upwards, so a value has to pass through these functions and not through a cast.
 */
#include "syncenums.h"

#include <QMetaType>

namespace ZAV::EncryptionStatusEnums {

ItemEncryptionStatus itemStatusFromJournal(JournalDbEncryptionStatus status)
{
    switch (status) {
    case JournalDbEncryptionStatus::Encrypted:
    // Folded into Encrypted, so it does not survive a round trip: journal 2 reads as item 1, which
    // is written back as journal 1.
    case JournalDbEncryptionStatus::EncryptedMigratedV1_2Invalid:
        return ItemEncryptionStatus::Encrypted;
    case JournalDbEncryptionStatus::EncryptedMigratedV1_2:
        return ItemEncryptionStatus::EncryptedMigratedV1_2;
    case JournalDbEncryptionStatus::EncryptedMigratedV2_0:
        return ItemEncryptionStatus::EncryptedMigratedV2_0;
    case JournalDbEncryptionStatus::NotEncrypted:
        break;
    }
    // Any other stored number reads as not encrypted.
    return ItemEncryptionStatus::NotEncrypted;
}

// Item 2 (EncryptedMigratedV1_2) becomes journal 3; a plain cast would store 2, which is
// EncryptedMigratedV1_2Invalid.
JournalDbEncryptionStatus journalStatusFromItem(ItemEncryptionStatus status)
{
    switch (status) {
    case ItemEncryptionStatus::Encrypted:
        return JournalDbEncryptionStatus::Encrypted;
    case ItemEncryptionStatus::EncryptedMigratedV1_2:
        return JournalDbEncryptionStatus::EncryptedMigratedV1_2;
    case ItemEncryptionStatus::EncryptedMigratedV2_0:
        return JournalDbEncryptionStatus::EncryptedMigratedV2_0;
    case ItemEncryptionStatus::NotEncrypted:
        break;
    }
    return JournalDbEncryptionStatus::NotEncrypted;
}

} // namespace ZAV::EncryptionStatusEnums

namespace {
// Values travel in queued signals and variants under their qualified names.
const bool enumsRegistered = [] {
    // The bool exists only so that its initialiser runs this code during static initialisation.
    qRegisterMetaType<ZAV::PinState>("ZAV::PinState");
    qRegisterMetaType<ZAV::VfsItemAvailability>("ZAV::VfsItemAvailability");
    qRegisterMetaType<ZAV::EncryptionStatusEnums::ItemEncryptionStatus>(
        "ZAV::EncryptionStatusEnums::ItemEncryptionStatus");
    qRegisterMetaType<ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus>(
        "ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus");
    qRegisterMetaType<TarvoEnums::SyncInstructions>("TarvoEnums::SyncInstructions");
    qRegisterMetaType<TarvoEnums::ItemType>("TarvoEnums::ItemType");
    qRegisterMetaType<TarvoEnums::tarvo_status_codes_e>("TarvoEnums::tarvo_status_codes_e");
    return true;
}();
} // namespace
