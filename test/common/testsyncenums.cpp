#include "syncenums.h"

#include <QMetaEnum>
#include <QMetaType>
#include <QTest>

using namespace ZAV;
using namespace ZAV::EncryptionStatusEnums;

class TestSyncEnums : public QObject
{
    Q_OBJECT

private slots:
    void testMetaTypeNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char *name : {"ZAV::PinState", "ZAV::VfsItemAvailability",
                                 "ZAV::EncryptionStatusEnums::ItemEncryptionStatus",
                                 "ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus",
                                 "TarvoEnums::SyncInstructions", "TarvoEnums::ItemType",
                                 "TarvoEnums::tarvo_status_codes_e"})
            QTest::newRow(name) << QByteArray(name);
    }
    void testMetaTypeNames()
    {
        QFETCH(QByteArray, name);
        QVERIFY2(QMetaType::fromName(name).isValid(), name.constData());
    }

    void testDeclarationOrder()
    {
        // EVAL_RENAME is declared fifth although its value is 2048.
        const auto instructions = QMetaEnum::fromType<SyncInstructions>();
        QCOMPARE(instructions.keyCount(), 15);
        QCOMPARE(QByteArray(instructions.key(4)), QByteArray("TARVO_INSTRUCTION_EVAL_RENAME"));
        QCOMPARE(instructions.value(4), 2048);
        QCOMPARE(instructions.value(14), 8192);

        const auto codes = QMetaEnum::fromType<tarvo_status_codes_e>();
        QCOMPARE(codes.keyCount(), 30);
        QCOMPARE(int(TARVO_STATUS_INDIVIDUAL_CANNOT_ENCODE), 1052);
        QCOMPARE(int(TARVO_STATUS_OPEN_ERROR), 1039);
    }

    void testDebugShowsKeyName()
    {
        QString text;
        QDebug(&text) << PinState::OnlineOnly << ItemTypeVirtualFileDownload;
        QVERIFY2(text.contains(QLatin1String("OnlineOnly")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("ItemTypeVirtualFileDownload")), qPrintable(text));
    }

    void testJournalConversions_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<ItemEncryptionStatus>("item");
        QTest::addColumn<JournalDbEncryptionStatus>("writtenBack");
        QTest::newRow("plain") << 0 << ItemEncryptionStatus::NotEncrypted
                               << JournalDbEncryptionStatus::NotEncrypted;
        QTest::newRow("encrypted")
            << 1 << ItemEncryptionStatus::Encrypted << JournalDbEncryptionStatus::Encrypted;
        // The invalid v1.2 migration reads as encrypted and is written back as 1.
        QTest::newRow("v1.2 invalid")
            << 2 << ItemEncryptionStatus::Encrypted << JournalDbEncryptionStatus::Encrypted;
        QTest::newRow("v1.2") << 3 << ItemEncryptionStatus::EncryptedMigratedV1_2
                              << JournalDbEncryptionStatus::EncryptedMigratedV1_2;
        QTest::newRow("v2.0") << 4 << ItemEncryptionStatus::EncryptedMigratedV2_0
                              << JournalDbEncryptionStatus::EncryptedMigratedV2_0;
        QTest::newRow("unknown number")
            << 17 << ItemEncryptionStatus::NotEncrypted << JournalDbEncryptionStatus::NotEncrypted;
    }
    void testJournalConversions()
    {
        QFETCH(int, stored);
        QFETCH(ItemEncryptionStatus, item);
        QFETCH(JournalDbEncryptionStatus, writtenBack);
        const auto read = itemStatusFromJournal(static_cast<JournalDbEncryptionStatus>(stored));
        QCOMPARE(read, item);
        QCOMPARE(journalStatusFromItem(read), writtenBack);
    }
};

QTEST_GUILESS_MAIN(TestSyncEnums)
#include "testsyncenums.moc"
