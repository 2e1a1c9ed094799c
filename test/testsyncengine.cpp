// Whole runs of the sync engine against the test server in process: after each run both trees
// and the journal are compared.

#include "syncenginefixture.h"

#include <QTest>

using namespace ZAV;

class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void testFirstSyncBothWays()
    {
        SyncEngineFixture f;
        f.remote().insertFile(QStringLiteral("A/a1"), QByteArray("server a1"));
        f.remote().insertFile(QStringLiteral("A/B/b1"), QByteArray("server b1"));
        f.remote().mkdir(QStringLiteral("Empty"));
        f.writeLocal(QStringLiteral("L/l1"), "local l1");
        f.writeLocal(QStringLiteral("top"), "local top");

        QVERIFY(f.run());
        QCOMPARE(f.differences(), QStringList());
        QCOMPARE(f.journalMismatches(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "testsyncengine.moc"
