#include "remotepermissions.h"
#include "syncfilestatus.h"

#include <QMetaType>
#include <QTest>

using namespace ZAV;

using Props = QMap<QString, QString>;

class TestRemotePermissions : public QObject
{
    Q_OBJECT

private slots:
    void testLettersToBits_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("bit");
        const QString letters = QStringLiteral(" WDNVCKRSMm");
        for (int bit = 1; bit < letters.size(); ++bit)
            QTest::newRow(qPrintable(letters.mid(bit, 1))) << letters.mid(bit, 1) << bit;
    }
    void testLettersToBits()
    {
        QFETCH(QString, letter);
        QFETCH(int, bit);
        const auto perm
            = RemotePermissions::fromServerString(letter, RemotePermissions::KeepServerLetters);
        QVERIFY(!perm.isNull());
        for (int other = 1; other <= 10; ++other) {
            QCOMPARE(perm.hasPermission(static_cast<RemotePermissions::Permissions>(other)),
                     other == bit);
        }
        QCOMPARE(perm.toDbValue(), letter.toLatin1());
        QCOMPARE(RemotePermissions::fromDbValue(letter.toLatin1()), perm);
    }

    void testServerString_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<Props>("properties");
        QTest::addColumn<QByteArray>("dbValue");

        const int keep = RemotePermissions::KeepServerLetters;
        const int derive = RemotePermissions::DeriveInsideMount;
        QTest::newRow("unknown letter ignored, bit order")
            << "RGDNVW" << keep << Props() << QByteArray("WDNVR");
        QTest::newRow("all letters reordered")
            << "mMSRKCVNDW" << keep << Props() << QByteArray("WDNVCKRSMm");
        QTest::newRow("empty text is known but empty") << "" << keep << Props() << QByteArray(" ");
        QTest::newRow("keep ignores mount rule") << "SRM" << keep << Props() << QByteArray("RSM");
        QTest::newRow("derive without property") << "SRM" << derive << Props() << QByteArray("RSm");
        QTest::newRow("derive mount root true")
            << "SRM" << derive << Props{{"is-mount-root", "true"}} << QByteArray("RSM");
        QTest::newRow("derive mount root false")
            << "SRM" << derive << Props{{"is-mount-root", "false"}} << QByteArray("RSm");
        QTest::newRow("derive other text keeps M")
            << "SRM" << derive << Props{{"is-mount-root", "False"}} << QByteArray("RSM");
        QTest::newRow("derive without M") << "SR" << derive << Props() << QByteArray("RS");
    }
    void testServerString()
    {
        QFETCH(QString, server);
        QFETCH(int, algorithm);
        QFETCH(Props, properties);
        QFETCH(QByteArray, dbValue);
        const auto alg = static_cast<RemotePermissions::MountedPermissionAlgorithm>(algorithm);

        const auto perm = RemotePermissions::fromServerString(server, alg, properties);
        QCOMPARE(perm.toDbValue(), dbValue);
        QCOMPARE(perm.toString(), QString::fromLatin1(dbValue));

        // The variant-map overload follows the same rule for text values.
        QVariantMap variantProperties;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            variantProperties.insert(it.key(), it.value());
        QCOMPARE(RemotePermissions::fromServerString(server, alg, variantProperties), perm);

        // The journal form reads back to the same value.
        QCOMPARE(RemotePermissions::fromDbValue(perm.toDbValue()), perm);
    }

    void testNullAndEmpty()
    {
        const RemotePermissions null;
        QVERIFY(null.isNull());
        QCOMPARE(null.toDbValue(), QByteArray());
        QVERIFY(RemotePermissions::fromDbValue(QByteArray()).isNull());

        const auto empty = RemotePermissions::fromDbValue(" ");
        QVERIFY(!empty.isNull());
        QCOMPARE(empty.toDbValue(), QByteArray(" "));
        QVERIFY(empty != null);

        // Bytes that are no letter are ignored, but the value is known.
        const auto junk = RemotePermissions::fromDbValue("xyz!W");
        QVERIFY(!junk.isNull());
        QCOMPARE(junk.toDbValue(), QByteArray("W"));
    }

    void testSetAndUnset()
    {
        RemotePermissions perm;
        perm.setPermission(RemotePermissions::MayRename);
        QVERIFY(!perm.isNull());
        QCOMPARE(perm.toDbValue(), QByteArray("N"));

        perm = RemotePermissions::fromServerString(QStringLiteral("WDNVCKRSMm"),
                                                   RemotePermissions::KeepServerLetters);
        for (int bit = 1; bit <= 10; ++bit)
            perm.unsetPermission(static_cast<RemotePermissions::Permissions>(bit));
        QVERIFY(!perm.isNull());
        QCOMPARE(perm.toDbValue(), QByteArray(" "));
        QCOMPARE(RemotePermissions::notNullMask, quint16(1));
    }

    void testSocketWords_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("word");
        QTest::newRow("none") << int(SyncFileStatus::TagNone) << false << "NOP";
        QTest::newRow("none shared") << int(SyncFileStatus::TagNone) << true << "NOP";
        QTest::newRow("syncing") << int(SyncFileStatus::TagSyncing) << false << "SYNC";
        QTest::newRow("warning") << int(SyncFileStatus::TagWarning) << false << "IGNORE";
        QTest::newRow("up to date") << int(SyncFileStatus::TagUpToDate) << false << "OK";
        QTest::newRow("up to date shared") << int(SyncFileStatus::TagUpToDate) << true << "OK+SWM";
        QTest::newRow("error shared") << int(SyncFileStatus::TagError) << true << "ERROR+SWM";
        QTest::newRow("excluded") << int(SyncFileStatus::TagExcluded) << false << "IGNORE";
        QTest::newRow("out of range") << 6 << false << "";
        QTest::newRow("out of range shared") << 6 << true << "+SWM";
    }
    void testSocketWords()
    {
        QFETCH(int, tag);
        QFETCH(bool, shared);
        QFETCH(QString, word);
        SyncFileStatus status;
        status.set(static_cast<SyncFileStatus::SyncFileStatusTag>(tag));
        status.setShared(shared);
        QCOMPARE(status.toSocketAPIString(), word);
    }

    void testStatusValue()
    {
        const SyncFileStatus byDefault;
        QCOMPARE(byDefault.tag(), SyncFileStatus::TagNone);
        QVERIFY(!byDefault.shared());

        SyncFileStatus a(SyncFileStatus::TagUpToDate);
        SyncFileStatus b = a;
        QVERIFY(a == b);
        b.setShared(true);
        QVERIFY(a != b);

        // It can travel in queued signals under its qualified name.
        const QMetaType type = QMetaType::fromName("ZAV::SyncFileStatus");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<SyncFileStatus>());
        QCOMPARE(QVariant::fromValue(b).value<SyncFileStatus>(), b);
    }
};

QTEST_GUILESS_MAIN(TestRemotePermissions)
#include "testremotepermissions.moc"
