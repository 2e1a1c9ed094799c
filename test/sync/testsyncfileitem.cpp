/*
 * Checks the item that carries one file through a sync: its defaults, its place in a sorted list,
 * and its conversion from server properties and to and from journal records. itemAt() builds small
 * items for the ordering tests, and fullItem() fills the fields that the journal round trip and
 * the copy test compare. In the round trip an item becomes a record, passes through a real
 * database file and comes back as an item; what differs then is what the journal doesn't store.
 * Rules with several boundary values are tested from tables, and the tests share no state.
 */
#include "base/syncfileitem.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

using namespace ZAV;
using ItemEncryptionStatus = EncryptionStatusEnums::ItemEncryptionStatus;
using JournalDbEncryptionStatus = EncryptionStatusEnums::JournalDbEncryptionStatus;

namespace {

using Properties = QMap<QString, QString>;

// An empty rename target means the item isn't renamed, and destination() then falls back to _file.
SyncFileItemPtr itemAt(const QString &file, const QString &renameTarget = QString())
{
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = file;
    item->_renameTarget = renameTarget;
    return item;
}

// Uses lstat(), so a symbolic link gives its own inode and not that of its target. The struct
// starts zeroed, so a failed call returns 0.
quint64 inodeOf(const QString &path)
{
    // The word struct is needed here because the function stat() hides the type of the same name.
    struct stat st
    { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// An item with every field that reaches the journal set to something other than its default.
SyncFileItem fullItem()
{
    SyncFileItem item;
    item._file = QStringLiteral("dir/old name.bin");
    // The rename target becomes the path of the record. Its ü takes two bytes in UTF-8, so a wrong
    // conversion of the path would show.
    item._renameTarget = QStringLiteral("dir/big ü.bin");
    item._encryptedFileName = QStringLiteral("0a1b2c/3d4e");
    item._type = ItemTypeFile;
    item._serverHasIgnoredFiles = true;
    item._e2eEncryptionStatus = ItemEncryptionStatus::EncryptedMigratedV2_0;
    item._remotePerm = RemotePermissions::fromServerString(QStringLiteral("WDNVS"),
                                                           RemotePermissions::KeepServerLetters);
    // Beyond 2147483647, so a signed 32-bit time would not survive the trip.
    item._modtime = 4102444800; // 2100-01-01
    item._etag = "etag-1";
    // Above 4 GiB: a 32-bit size anywhere on the way would show.
    item._size = 5LL * 1024 * 1024 * 1024 + 17;
    // Acts as an outdated number: the record takes the inode of the local file instead.
    item._inode = 4242;
    item._fileId = "00000042ocid";
    item._checksumHeader = "SHA1:0123456789abcdef";
    item._locked = SyncFileItem::LockedItem;
    item._lockOwnerId = QStringLiteral("alice");
    item._lockOwnerDisplayName = QStringLiteral("Alice A.");
    item._lockOwnerType = SyncFileItem::TokenLock;
    item._lockEditorApp = QStringLiteral("office");
    item._lockTime = 1700000000;
    item._lockTimeout = 1800;
    item._lockToken = QStringLiteral("opaquelocktoken:1");
    item._isShared = true;
    // In milliseconds, while _lockTime is in seconds; the two differ by a factor of 1000.
    item._lastShareStateFetchedTimestamp = 1700000000123;
    item._sharedByMe = true;
    item._isLivePhoto = true;
    item._livePhotoFile = QStringLiteral("dir/big.mov");
    return item;
}

} // namespace

class TestSyncFileItem : public QObject
{
    Q_OBJECT

private slots:
    void testDefaults()
    {
        const SyncFileItem item;
        QCOMPARE(item._type, ItemTypeSkip);
        QCOMPARE(item._direction, SyncFileItem::None);
        QCOMPARE(item._status, SyncFileItem::NoStatus);
        QCOMPARE(item._instruction, TARVO_INSTRUCTION_NONE);
        QCOMPARE(item._affectedItems, 1);
        // Null means that no permissions are known, which is not the same as a known set;
        // testFromPropertiesOddValues() relies on the difference.
        QVERIFY(item._remotePerm.isNull());
        QCOMPARE(item._locked, SyncFileItem::UnlockedItem);
        QCOMPARE(item._lockOwnerType, SyncFileItem::UserLock);
        QVERIFY(!item._serverHasIgnoredFiles && !item._hasBlacklistEntry
                && !item._errorMayBeBlacklisted && !item._isRestoration && !item._isSelectiveSync);
        QVERIFY(item.isEmpty());
    }

    // The packed fields must hold every value of their enumerations.
    void testPackedFieldsHoldEveryEnumerator()
    {
        SyncFileItem item;
        const QMetaEnum statuses = QMetaEnum::fromType<SyncFileItem::Status>();
        // Each value is written and read back. An unsigned four-bit field holds 13, the value of
        // Success, but would turn 16 into 0, and a signed one would already turn 13 into -3. A new
        // enumerator that no longer fits fails here.
        for (int i = 0; i < statuses.keyCount(); ++i) {
            item._status = static_cast<SyncFileItem::Status>(statuses.value(i));
            QCOMPARE(static_cast<int>(item._status), statuses.value(i));
        }
        const QMetaEnum directions = QMetaEnum::fromType<SyncFileItem::Direction>();
        for (int i = 0; i < directions.keyCount(); ++i) {
            item._direction = static_cast<SyncFileItem::Direction>(directions.value(i));
            QCOMPARE(static_cast<int>(item._direction), directions.value(i));
        }
        const QMetaEnum types = QMetaEnum::fromType<ItemType>();
        for (int i = 0; i < types.keyCount(); ++i) {
            item._type = static_cast<ItemType>(types.value(i));
            QCOMPARE(static_cast<int>(item._type), types.value(i));
        }
    }

    void testMetaObject()
    {
        // Lock owner types go into the journal as numbers: testJournalRoundTrip() expects 2 for
        // TokenLock. Renumbering them would change the meaning of records already stored.
        QCOMPARE(QMetaEnum::fromType<SyncFileItem::LockStatus>().valueToKey(1), "LockedItem");
        QCOMPARE(QMetaEnum::fromType<SyncFileItem::LockOwnerType>().valueToKey(2), "TokenLock");
        QCOMPARE(QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(13), "Success");
        QCOMPARE(QMetaEnum::fromType<SyncFileItem::Direction>().valueToKey(2), "Down");
        // Queued connections find the shared pointers by their names.
        QVERIFY(QMetaType::fromName("SyncFileItemPtr").isValid());
        // The vector has to be found under its name with the namespace and lead to the same meta
        // type as the C++ type itself.
        QCOMPARE(QMetaType::fromName("ZAV::SyncFileItemVector"),
                 QMetaType::fromType<SyncFileItemVector>());
    }

    void testDestination()
    {
        QCOMPARE(itemAt(QStringLiteral("a/b"))->destination(), QStringLiteral("a/b"));
        // A rename target wins over the original path.
        QCOMPARE(itemAt(QStringLiteral("a/b"), QStringLiteral("c/d"))->destination(),
                 QStringLiteral("c/d"));
    }

    void testOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aBeforeB");
        QTest::addColumn<bool>("bBeforeA");

        QTest::newRow("equal") << "a/b"
                               << "a/b" << false << false;
        QTest::newRow("prefix") << "a"
                                << "a/b" << true << false;
        // By character code the dash (0x2D) and the space (0x20) come before the slash (0x2F). The
        // slash is ranked below both, so that the contents of a directory directly follow it and
        // no sibling such as "a-b" gets in between.
        QTest::newRow("slash before dash") << "a/b"
                                           << "a-b" << true << false;
        QTest::newRow("slash before space") << "a/z"
                                            << "a z" << true << false;
        QTest::newRow("children before longer sibling") << "a/zzz"
                                                        << "ab" << true << false;
        // Apart from the slash the codes decide: '.' is 0x2E and 'b' is 0x62.
        QTest::newRow("plain order") << "a.txt"
                                     << "ab" << true << false;
        // Compared as unsigned values, z (0x7A) comes before é (0xE9). Signed bytes would make é
        // negative and put it first.
        QTest::newRow("unsigned units") << "z" << QString::fromUtf8("é") << true << false;
        // Upper case sorts first because 0x42 is below 0x61; no locale or case folding is
        // involved.
        QTest::newRow("case") << "B"
                              << "a" << true << false;
        QTest::newRow("empty") << ""
                               << "a" << true << false;
    }

    void testOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aBeforeB);
        QFETCH(bool, bBeforeA);
        // Both directions are checked because std::sort() needs a strict order: for equal paths
        // neither item may come before the other.
        QCOMPARE(*itemAt(a) < *itemAt(b), aBeforeB);
        QCOMPARE(*itemAt(b) < *itemAt(a), bBeforeA);
        // Shared pointers compare by their items, not by their addresses.
        QCOMPARE(itemAt(a) < itemAt(b), aBeforeB);
    }

    void testSortByDestination()
    {
        SyncFileItemVector items{itemAt(QStringLiteral("ab")), itemAt(QStringLiteral("a.txt")),
                                 itemAt(QStringLiteral("a-b")), itemAt(QStringLiteral("a/b")),
                                 itemAt(QStringLiteral("a")),
                                 // sorts by where it goes, not where it was
                                 itemAt(QStringLiteral("zz"), QStringLiteral("a/c"))};
        // Sorts the shared pointers themselves, so the operator found for pointers has to be the
        // one that compares the items.
        std::sort(items.begin(), items.end());
        QStringList order;
        for (const auto &item : std::as_const(items))
            order << item->destination();
        QCOMPARE(order, QStringList({"a", "a/b", "a/c", "a-b", "a.txt", "ab"}));

        // The engine inserts at the lower bound: the list stays sorted.
        const auto newItem = itemAt(QStringLiteral("a/bb"));
        // For a/bb the lower bound is a/c, the first item not before it, so the new one lands at
        // index 2, behind a and a/b.
        items.insert(std::lower_bound(items.begin(), items.end(), newItem), newItem);
        QVERIFY(std::is_sorted(items.begin(), items.end()));
        QCOMPARE(items.at(2)->_file, QStringLiteral("a/bb"));
    }

    void testListPredicates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<int>("instruction");
        // The three expectations are separate: an item can be in both lists, in one or in none.
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("issues");
        QTest::addColumn<bool>("protocol");

        const int sync = TARVO_INSTRUCTION_SYNC;
        const int conflict = TARVO_INSTRUCTION_CONFLICT;
        QTest::newRow("success") << int(SyncFileItem::Success) << "" << sync << false << false
                                 << true;
        QTest::newRow("fatal") << int(SyncFileItem::FatalError) << "" << sync << true << true
                               << false;
        QTest::newRow("normal") << int(SyncFileItem::NormalError) << "" << sync << true << true
                                << false;
        QTest::newRow("soft") << int(SyncFileItem::SoftError) << "" << sync << true << true
                              << false;
        QTest::newRow("ignored with text")
            << int(SyncFileItem::FileIgnored) << "why" << sync << true << true << false;
        // A conflict is listed as an issue without counting as an error. Status and instruction
        // both say conflict here.
        QTest::newRow("conflict") << int(SyncFileItem::Conflict) << "" << conflict << false << true
                                  << false;
        // The single row in which both lists show the item.
        QTest::newRow("restoration with text")
            << int(SyncFileItem::Restoration) << "restored" << sync << true << true << true;
        // The instruction says conflict but the status is Success, and the item appears in neither
        // list.
        QTest::newRow("no conflict after all")
            << int(SyncFileItem::Success) << "" << conflict << false << false << false;
    }

    void testListPredicates()
    {
        QFETCH(int, status);
        QFETCH(QString, errorString);
        QFETCH(int, instruction);
        SyncFileItem item;
        item._status = static_cast<SyncFileItem::Status>(status);
        item._errorString = errorString;
        item._instruction = static_cast<SyncInstructions>(instruction);
        // QTEST compares with the column named as its second argument, so these names must match
        // those in the _data slot.
        QTEST(item.hasErrorStatus(), "hasError");
        QTEST(item.showInIssuesTab(), "issues");
        QTEST(item.showInProtocolTab(), "protocol");
    }

    void testEncryptionConversions()
    {
        using namespace EncryptionStatusEnums;
        // Both 1 and 2 read as Encrypted, and a number outside the known range, 5 here, reads as
        // NotEncrypted. The plain int lets the table hold such a value before the cast.
        const QList<QPair<int, ItemEncryptionStatus>> fromDb{
            {0, ItemEncryptionStatus::NotEncrypted},
            {1, ItemEncryptionStatus::Encrypted},
            {2, ItemEncryptionStatus::Encrypted},
            {3, ItemEncryptionStatus::EncryptedMigratedV1_2},
            {4, ItemEncryptionStatus::EncryptedMigratedV2_0},
            {5, ItemEncryptionStatus::NotEncrypted}};
        for (const auto &[db, status] : fromDb)
            QCOMPARE(encryptionStatusFromDbStatus(static_cast<JournalDbEncryptionStatus>(db)),
                     status);

        // None of the four states is written as 2, so converting from the journal and back does
        // not preserve that value.
        QCOMPARE(encryptionStatusToDbStatus(ItemEncryptionStatus::NotEncrypted),
                 JournalDbEncryptionStatus::NotEncrypted);
        QCOMPARE(encryptionStatusToDbStatus(ItemEncryptionStatus::Encrypted),
                 JournalDbEncryptionStatus::Encrypted);
        QCOMPARE(encryptionStatusToDbStatus(ItemEncryptionStatus::EncryptedMigratedV1_2),
                 JournalDbEncryptionStatus::EncryptedMigratedV1_2);
        QCOMPARE(encryptionStatusToDbStatus(ItemEncryptionStatus::EncryptedMigratedV2_0),
                 JournalDbEncryptionStatus::EncryptedMigratedV2_0);

        // Each version takes the state of the highest step it has reached, the steps being 1.0,
        // 1.2 and 2.0. So 1.1 is still Encrypted, 1.99 stays with V1_2, and 3.5 is treated like
        // 2.0.
        const QList<QPair<double, ItemEncryptionStatus>> fromApi{
            {0.0, ItemEncryptionStatus::NotEncrypted},
            {0.99, ItemEncryptionStatus::NotEncrypted},
            {1.0, ItemEncryptionStatus::Encrypted},
            {1.1, ItemEncryptionStatus::Encrypted},
            {1.2, ItemEncryptionStatus::EncryptedMigratedV1_2},
            {1.99, ItemEncryptionStatus::EncryptedMigratedV1_2},
            {2.0, ItemEncryptionStatus::EncryptedMigratedV2_0},
            {3.5, ItemEncryptionStatus::EncryptedMigratedV2_0}};
        for (const auto &[version, status] : fromApi)
            QCOMPARE(encryptionStatusFromApiVersion(version), status);
    }

    void testFromPropertiesTypeAndSize_data()
    {
        QTest::addColumn<Properties>("properties");
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("size");

        // The 123 is dropped: a directory has the size 0 even if the server reports another.
        QTest::newRow("directory ignores size")
            << Properties{{"resourcetype", "<d:collection/>"}, {"size", "123"}}
            << int(ItemTypeDirectory) << qint64(0);
        // The match is on "collection" in lower case, so this entry becomes a file and keeps its
        // size.
        QTest::newRow("collection is case-sensitive")
            << Properties{{"resourcetype", "Collection"}, {"size", "123"}} << int(ItemTypeFile)
            << qint64(123);
        QTest::newRow("file") << Properties{{"size", "123"}} << int(ItemTypeFile) << qint64(123);
        // 3000000000 exceeds the signed 32-bit limit of 2147483647, and the 5368709120 of the next
        // row, which is 5 GiB, also exceeds the unsigned one of 4294967295.
        QTest::newRow("file above 2 GiB")
            << Properties{{"size", "3000000000"}} << int(ItemTypeFile) << qint64(3000000000);
        QTest::newRow("file above 4 GiB")
            << Properties{{"size", "5368709120"}} << int(ItemTypeFile) << qint64(5368709120);
        // The whole text has to be a number; the leading 12 isn't used.
        QTest::newRow("unparsable size")
            << Properties{{"size", "12 bytes"}} << int(ItemTypeFile) << qint64(0);
        QTest::newRow("no properties") << Properties{} << int(ItemTypeFile) << qint64(0);
    }

    void testFromPropertiesTypeAndSize()
    {
        QFETCH(Properties, properties);
        const auto item = SyncFileItem::fromProperties(QStringLiteral("a/b"), properties,
                                                       RemotePermissions::DeriveInsideMount);
        QTEST(int(item->_type), "type");
        QTEST(item->_size, "size");
        QCOMPARE(item->_file, QStringLiteral("a/b"));
        QCOMPARE(item->_originalFile, QStringLiteral("a/b"));
        QCOMPARE(item->_direction, SyncFileItem::None);
        QCOMPARE(item->_instruction, TARVO_INSTRUCTION_NONE);
    }

    void testFromPropertiesFields()
    {
        // Taken before the call, since fromProperties() stamps the item with the current time in
        // milliseconds as the moment its share state was fetched.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Properties properties{
            {"id", "00000042ocid"},
            {"permissions", "WDNVCKM"},
            {"is-mount-root", "false"},
            {"is-encrypted", "1"},
            {"lock", "1"},
            {"lock-owner-displayname", "Alice A."},
            {"lock-owner", "alice"},
            {"lock-owner-editor", "office"},
            {"lock-owner-type", "1"},
            {"lock-time", "1700000000"},
            {"lock-timeout", "1800"},
            {"lock-token", "opaquelocktoken:1"},
            {"getlastmodified", "Tue, 14 Nov 2023 22:13:20 GMT"},
            {"getetag", "W/\"5f3a-gzip-gzip\""},
            {"checksums", "<checksum>MD5:aa SHA1:bb ADLER32:cc</checksum>"},
            {"metadata-files-live-photo", "a/b.mov"},
        };
        const auto item = SyncFileItem::fromProperties(QStringLiteral("a/b.jpg"), properties,
                                                       RemotePermissions::DeriveInsideMount);
        QCOMPARE(item->_fileId, QByteArray("00000042ocid"));
        // Mounted without being the mount root: the derived letter.
        QVERIFY(item->_remotePerm.hasPermission(RemotePermissions::InsideMount));
        QVERIFY(!item->_remotePerm.hasPermission(RemotePermissions::MountRoot));
        QVERIFY(!item->_isShared);
        QVERIFY(item->_lastShareStateFetchedTimestamp >= before);
        QCOMPARE(item->_e2eEncryptionStatus, ItemEncryptionStatus::Encrypted);
        // The status and the server capability both follow from the one is-encrypted property.
        QCOMPARE(item->_e2eEncryptionServerCapability, ItemEncryptionStatus::Encrypted);
        QCOMPARE(item->_locked, SyncFileItem::LockedItem);
        QCOMPARE(item->_lockOwnerDisplayName, QStringLiteral("Alice A."));
        QCOMPARE(item->_lockOwnerId, QStringLiteral("alice"));
        QCOMPARE(item->_lockEditorApp, QStringLiteral("office"));
        // The text "1" is read as a number, and 1 is AppLock.
        QCOMPARE(item->_lockOwnerType, SyncFileItem::AppLock);
        QCOMPARE(item->_lockTime, 1700000000);
        QCOMPARE(item->_lockTimeout, 1800);
        QCOMPARE(item->_lockToken, QStringLiteral("opaquelocktoken:1"));
        QCOMPARE(item->_modtime, 1700000000);
        // The weak marker W/, the quotes and both -gzip suffixes are removed, so the value can be
        // compared with one that came without them.
        QCOMPARE(item->_etag, QByteArray("5f3a"));
        // One checksum is picked out of the three. It stands in the middle, so neither the first
        // nor the last is simply taken.
        QCOMPARE(item->_checksumHeader, QByteArray("SHA1:bb"));
        QVERIFY(item->_isLivePhoto);
        QCOMPARE(item->_livePhotoFile, QStringLiteral("a/b.mov"));
    }

    void testFromPropertiesModTime_data()
    {
        QTest::addColumn<QString>("lastModified");
        QTest::addColumn<qint64>("modtime");
        QTest::newRow("server form") << "Tue, 14 Nov 2023 22:13:20 GMT" << 1700000000LL;
        // 23:13:20 at +0100 and 14:13:20 at PST, eight hours behind, are both 22:13:20 GMT, which
        // is 1700000000.
        QTest::newRow("numeric zone") << "Tue, 14 Nov 2023 23:13:20 +0100" << 1700000000LL;
        QTest::newRow("US zone") << "Tue, 14 Nov 2023 14:13:20 PST" << 1700000000LL;
        QTest::newRow("no weekday") << "14 Nov 2023 22:13:20 GMT" << 1700000000LL;
        // Unparsable text, the epoch itself and the earlier time all give 0, so a 0 can't tell
        // them apart. The last row would be -86400 without the lower limit.
        QTest::newRow("unparsable") << "yesterday" << 0LL;
        QTest::newRow("the epoch") << "Thu, 01 Jan 1970 00:00:00 GMT" << 0LL;
        QTest::newRow("before the epoch") << "Wed, 31 Dec 1969 00:00:00 GMT" << 0LL;
    }

    void testFromPropertiesModTime()
    {
        QFETCH(QString, lastModified);
        const auto item = SyncFileItem::fromProperties(
            QStringLiteral("x"), Properties{{"getlastmodified", lastModified}},
            RemotePermissions::DeriveInsideMount);
        QTEST(item->_modtime, "modtime");
    }

    void testFromPropertiesOddValues_data()
    {
        QTest::addColumn<Properties>("properties");
        // The word "true" is not accepted for the flags, which testFromPropertiesFields() sets
        // with "1".
        QTest::newRow("strange") << Properties{{"is-encrypted", "true"},
                                               {"lock", "true"},
                                               {"lock-owner-type", "user"},
                                               {"lock-time", "-5"},
                                               {"lock-timeout", ""},
                                               {"getlastmodified", "yesterday"},
                                               {"share-types", "<share-type>0</share-type>"}};
    }

    void testFromPropertiesOddValues()
    {
        QFETCH(Properties, properties);
        const auto item = SyncFileItem::fromProperties(QStringLiteral("x"), properties,
                                                       RemotePermissions::DeriveInsideMount);
        QCOMPARE(item->_e2eEncryptionStatus, ItemEncryptionStatus::NotEncrypted);
        QCOMPARE(item->_e2eEncryptionServerCapability, ItemEncryptionStatus::NotEncrypted);
        QCOMPARE(item->_locked, SyncFileItem::UnlockedItem);
        QCOMPARE(item->_lockOwnerType, SyncFileItem::UserLock);
        // The -5 does not come through as a negative time, and an empty time-out reads as 0 as
        // well.
        QCOMPARE(item->_lockTime, 0);
        QCOMPARE(item->_lockTimeout, 0);
        QCOMPARE(item->_modtime, 0);
        // Shared without any permissions reported: a known set holding only "S".
        QVERIFY(!item->_remotePerm.isNull());
        QVERIFY(item->_isShared);
        QCOMPARE(item->_remotePerm.toString(), QStringLiteral("S"));
        QVERIFY(item->_etag.isEmpty());
        QVERIFY(item->_checksumHeader.isEmpty());
        QVERIFY(!item->_isLivePhoto);
    }

    // Item to record, through a real journal file, and back.
    void testJournalRoundTrip()
    {
        QTemporaryDir dir;
        // The file has to exist, because the record reads its inode from disk.
        const QString localFile = dir.filePath(QStringLiteral("local.bin"));
        QVERIFY(TestUtils::writeFile(localFile, "x"));

        SyncFileItem item = fullItem();
        // Fields the journal has no place for.
        item._instruction = TARVO_INSTRUCTION_SYNC;
        item._direction = SyncFileItem::Down;
        item._status = SyncFileItem::Success;
        item._originalFile = QStringLiteral("dir/original");
        item._previousSize = 7;
        item._httpErrorCode = 404;
        item._errorString = QStringLiteral("oops");

        // The path comes from destination() and the inode from the file on disk, replacing the
        // 4242. The size is still the item's 5 GiB, although the local file holds one byte.
        const SyncJournalFileRecord record = item.toSyncJournalFileRecordWithInode(localFile);
        QCOMPARE(record._path, item.destination().toUtf8());
        QCOMPARE(record._inode, inodeOf(localFile));
        QCOMPARE(record._fileSize, item._size);
        QCOMPARE(record._e2eEncryptionStatus, JournalDbEncryptionStatus::EncryptedMigratedV2_0);
        QCOMPARE(record._lockstate._lockOwnerType, qint64(2));

        // Declared after dir, so it is destroyed before the directory and its files are removed.
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_test.db")));
        QVERIFY(journal.setFileRecord(record));
        SyncJournalFileRecord stored;
        QVERIFY(journal.getFileRecord(item.destination(), &stored));
        QVERIFY(stored.isValid());

        const SyncFileItemPtr back = SyncFileItem::fromSyncJournalFileRecord(stored);
        // For the journal the rename is complete: the target has become _file, and no rename
        // target comes back.
        QCOMPARE(back->_file, item.destination());
        QCOMPARE(back->_inode, inodeOf(localFile));
        QCOMPARE(back->_modtime, item._modtime);
        QCOMPARE(back->_type, item._type);
        QCOMPARE(back->_etag, item._etag);
        QCOMPARE(back->_fileId, item._fileId);
        QCOMPARE(back->_size, item._size);
        QCOMPARE(back->_remotePerm, item._remotePerm);
        QCOMPARE(back->_serverHasIgnoredFiles, true);
        QCOMPARE(back->_checksumHeader, item._checksumHeader);
        QCOMPARE(back->_encryptedFileName, item._encryptedFileName);
        QCOMPARE(back->_e2eEncryptionStatus, item._e2eEncryptionStatus);
        // fullItem() doesn't set the capability; on the way back it is filled from the stored
        // encryption status.
        QCOMPARE(back->_e2eEncryptionServerCapability, item._e2eEncryptionStatus);
        QCOMPARE(back->_locked, item._locked);
        QCOMPARE(back->_lockOwnerId, item._lockOwnerId);
        QCOMPARE(back->_lockOwnerDisplayName, item._lockOwnerDisplayName);
        QCOMPARE(back->_lockOwnerType, item._lockOwnerType);
        QCOMPARE(back->_lockEditorApp, item._lockEditorApp);
        QCOMPARE(back->_lockTime, item._lockTime);
        QCOMPARE(back->_lockTimeout, item._lockTimeout);
        QCOMPARE(back->_lockToken, item._lockToken);
        QCOMPARE(back->_isShared, true);
        QCOMPARE(back->_sharedByMe, true);
        QCOMPARE(back->_lastShareStateFetchedTimestamp, item._lastShareStateFetchedTimestamp);
        QCOMPARE(back->_isLivePhoto, true);
        QCOMPARE(back->_livePhotoFile, item._livePhotoFile);

        // What the journal does not keep comes back as the defaults.
        QVERIFY(back->_renameTarget.isEmpty());
        QVERIFY(back->_originalFile.isEmpty());
        QCOMPARE(back->_instruction, TARVO_INSTRUCTION_NONE);
        QCOMPARE(back->_direction, SyncFileItem::None);
        QCOMPARE(back->_status, SyncFileItem::NoStatus);
        QCOMPARE(back->_previousSize, 0);
        QCOMPARE(back->_httpErrorCode, 0);
        QVERIFY(back->_errorString.isEmpty());
    }

    void testRecordTypes_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<int>("recordType");
        QTest::newRow("file") << int(ItemTypeFile) << int(ItemTypeFile);
        QTest::newRow("directory") << int(ItemTypeDirectory) << int(ItemTypeDirectory);
        QTest::newRow("link") << int(ItemTypeSoftLink) << int(ItemTypeSoftLink);
        QTest::newRow("placeholder") << int(ItemTypeVirtualFile) << int(ItemTypeVirtualFile);
        // The two pending states are not stored as such. The record describes the state after the
        // operation, so a download is recorded as a normal file and a dehydration as a
        // placeholder.
        QTest::newRow("to hydrate") << int(ItemTypeVirtualFileDownload) << int(ItemTypeFile);
        QTest::newRow("to dehydrate")
            << int(ItemTypeVirtualFileDehydration) << int(ItemTypeVirtualFile);
    }

    void testRecordTypes()
    {
        QFETCH(int, itemType);
        SyncFileItem item;
        item._file = QStringLiteral("a");
        item._type = static_cast<ItemType>(itemType);
        // The message belongs to this type; announcing it for the other rows would make them fail
        // when it doesn't appear.
        if (item._type == ItemTypeVirtualFileDownload) {
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression("Changing item type from "
                                                    "ItemTypeVirtualFileDownload to normal file"));
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Failed to query the 'inode' for file"));
        // The path doesn't exist, so every row gets the inode warning; the type is converted
        // regardless.
        QTEST(int(item.toSyncJournalFileRecordWithInode(QStringLiteral("/nonexistent/a"))._type),
              "recordType");
    }

    void testRecordKeepsInodeWhenFileIsMissing()
    {
        SyncFileItem item;
        item._file = QStringLiteral("a");
        // If the inode can't be read from disk, the one in the item is kept instead of being
        // replaced by 0.
        item._inode = 99;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Failed to query the 'inode' for file "
                                                ".*/nonexistent/a"));
        QCOMPARE(item.toSyncJournalFileRecordWithInode(QStringLiteral("/nonexistent/a"))._inode,
                 quint64(99));
    }

    // A stored 2 reads as "encrypted" and is written back as 1, never as 2.
    void testInvalidMigrationStatusIsRepaired()
    {
        SyncJournalFileRecord record;
        record._path = "e";
        record._type = ItemTypeDirectory;
        record._e2eEncryptionStatus = JournalDbEncryptionStatus::EncryptedMigratedV1_2Invalid;
        const auto item = SyncFileItem::fromSyncJournalFileRecord(record);
        QCOMPARE(item->_e2eEncryptionStatus, ItemEncryptionStatus::Encrypted);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to query"));
        // The path doesn't exist, which costs a warning but has no bearing on the encryption
        // status.
        QCOMPARE(item->toSyncJournalFileRecordWithInode(QStringLiteral("/nonexistent/e"))
                     ._e2eEncryptionStatus,
                 JournalDbEncryptionStatus::Encrypted);
    }

    void testUpdateLockStateFromDbRecord()
    {
        SyncJournalFileRecord record;
        // Path and etag differ from the item's to show that the update leaves both of them alone.
        record._path = "other";
        record._etag = "other-etag";
        record._lockstate._locked = true;
        record._lockstate._lockOwnerId = QStringLiteral("bob");
        record._lockstate._lockOwnerDisplayName = QStringLiteral("Bob");
        // The record holds the owner type as a number; 1 becomes AppLock.
        record._lockstate._lockOwnerType = 1;
        record._lockstate._lockEditorApp = QStringLiteral("editor");
        record._lockstate._lockTime = 10;
        record._lockstate._lockTimeout = 20;
        record._lockstate._lockToken = QStringLiteral("t");

        SyncFileItem item;
        item._file = QStringLiteral("mine");
        item._etag = "mine-etag";
        item.updateLockStateFromDbRecord(record);
        QCOMPARE(item._locked, SyncFileItem::LockedItem);
        QCOMPARE(item._lockOwnerId, QStringLiteral("bob"));
        QCOMPARE(item._lockOwnerDisplayName, QStringLiteral("Bob"));
        QCOMPARE(item._lockOwnerType, SyncFileItem::AppLock);
        QCOMPARE(item._lockEditorApp, QStringLiteral("editor"));
        QCOMPARE(item._lockTime, 10);
        QCOMPARE(item._lockTimeout, 20);
        QCOMPARE(item._lockToken, QStringLiteral("t"));
        QCOMPARE(item._file, QStringLiteral("mine"));
        QCOMPARE(item._etag, QByteArray("mine-etag"));

        // The other lock fields stay set in the record, so the flag alone has to unlock the item.
        record._lockstate._locked = false;
        item.updateLockStateFromDbRecord(record);
        QCOMPARE(item._locked, SyncFileItem::UnlockedItem);
    }

    void testCopyAndMove()
    {
        const SyncFileItem item = fullItem();
        SyncFileItem copy(item);
        QCOMPARE(copy._size, item._size);
        QCOMPARE(copy._lockToken, item._lockToken);
        QCOMPARE(copy._serverHasIgnoredFiles, true);
        // copy is not read again after this, as a moved-from object has no promised content.
        SyncFileItem moved(std::move(copy));
        QCOMPARE(moved._file, item._file);
        QCOMPARE(moved._remotePerm, item._remotePerm);
        // Covers assignment to an existing item, which is a different operation from the two
        // constructors above.
        SyncFileItem assigned;
        assigned = moved;
        QCOMPARE(assigned._checksumHeader, item._checksumHeader);
    }
};

// No window system is needed, so the tests also run where there is no display.
QTEST_GUILESS_MAIN(TestSyncFileItem)
#include "testsyncfileitem.moc"
