/*
 * Builds a test program whose class declares no test functions.
 */
#include <QTest>
class TestSyncStatusSummary : public QObject { Q_OBJECT };
QTEST_MAIN(TestSyncStatusSummary)
#include "testsyncstatussummary.moc"
