/*
 * Checks how the sync settings and the sync outcome behave, without running a sync. The settings
 * half builds a fresh SyncOptions in each test and covers defaults, copying, chunk size limits,
 * environment variables and the patterns that select files. The outcome half feeds hand-made items
 * into a SyncResult and reads back its counters, flags, first items and error texts. Most tests
 * are table driven: a slot ending in _data fills rows, and QtTest runs the slot of the matching
 * name once per row. The environment is the one state shared between rows, so a scoped helper
 * clears it before and after use.
 */
#include "base/syncoptions.h"
#include "base/syncresult.h"
#include "utility.h"
#include "vfs.h"

#include <QMetaEnum>
#include <QTest>

using namespace ZAV;
using namespace std::chrono_literals;

namespace {

// The names ScopedEnvironment clears. A variable used in a test row but missing here would stay
// set after that row and leak into the next one.
const char *const chunkVariables[]
    = {"TESSEL_CHUNK_SIZE", "TESSEL_MIN_CHUNK_SIZE", "TESSEL_MAX_CHUNK_SIZE",
       "TESSEL_TARGET_CHUNK_UPLOAD_DURATION", "TESSEL_MAX_PARALLEL"};

// Sets the variables for the scope and removes them afterwards.
class ScopedEnvironment
{
public:
    // Clears every listed name before setting the given ones, so a row sees just its own values
    // and not what the process was started with.
    explicit ScopedEnvironment(const QMap<QByteArray, QByteArray> &values)
    {
        for (const char *name : chunkVariables)
            qunsetenv(name);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    // Removes the variables instead of restoring earlier values, so whatever the process started
    // with is gone for tests that run later.
    ~ScopedEnvironment()
    {
        for (const char *name : chunkVariables)
            qunsetenv(name);
    }
};

// Fills the fields the result tests vary and leaves the error text alone; tests that need a text
// set it before passing the item on.
SyncFileItemPtr completedItem(SyncFileItem::Status status, SyncInstructions instruction,
                              SyncFileItem::Direction direction, const QString &file = "a",
                              ItemType type = ItemTypeFile)
{
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = file;
    item->_status = status;
    item->_instruction = instruction;
    item->_direction = direction;
    item->_type = type;
    return item;
}

} // namespace

// QtTest calls the private slots in the order they are declared, all in one process.
class TestSyncOptions : public QObject
{
    Q_OBJECT

private slots:
    void testDefaults()
    {
        const SyncOptions options;
        // -1 stands apart from every real size, since 0 would itself be a possible limit.
        QCOMPARE(options._newBigFolderSizeLimit, -1);
        QVERIFY(!options._confirmExternalStorage);
        QVERIFY(!options._moveFilesToTrash);
        QVERIFY(options._vfs);
        QCOMPARE(options._vfs->mode(), Vfs::Off);
        // Without a QObject parent, the backend's lifetime does not depend on some other object in
        // a QObject tree.
        QVERIFY(!options._vfs->parent());
        // 104857600 is 100 * 1024 * 1024, while the limits checked below are the decimal round
        // numbers 5000000 and 5000000000.
        QCOMPARE(options._initialChunkSize, 104857600);
        QCOMPARE(options._targetChunkUploadDuration, 60000ms);
        QCOMPARE(options._parallelNetworkJobs, 6);
        // A default-constructed QRegularExpression is valid, so the options have to start with a
        // deliberately invalid one. That keeps "no pattern set" distinguishable from a pattern
        // that matches everything.
        QVERIFY(!options.fileRegex().isValid());
        QCOMPARE(options.minChunkSize(), 5000000);
        QCOMPARE(options.maxChunkSize(), 5000000000);
        QVERIFY(!options.isCmd());
    }

    // Plain values are copied, but the backend is the same object in every copy, which is why the
    // raw pointers are compared. A change made to the backend through one copy is seen through the
    // others.
    void testCopiesShareTheBackend()
    {
        SyncOptions options;
        options.setIsCmd(true);
        // 6000000 lies above the default minimum of 5000000, so it is stored unchanged; a smaller
        // value would be raised to the minimum.
        options.setMaxChunkSize(6000000);
        const SyncOptions copy = options;
        QCOMPARE(copy._vfs.data(), options._vfs.data());
        QVERIFY(copy.isCmd());
        QCOMPARE(copy.maxChunkSize(), 6000000);
        SyncOptions assigned;
        assigned = copy;
        QCOMPARE(assigned._vfs.data(), options._vfs.data());
    }

    // A negative min or max means that the setter is not called in that row.
    void testChunkSetters_data()
    {
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("expectedMin");
        QTest::addColumn<qint64>("expectedMax");

        // The setters only narrow the range.
        QTest::newRow("max above range")
            << qint64(-1) << 10000000000LL << 5000000LL << 5000000000LL;
        // 1000 is under the current minimum, so the minimum stays at 5000000 instead of dropping.
        QTest::newRow("min below range") << 1000LL << qint64(-1) << 5000000LL << 5000000000LL;
        QTest::newRow("narrowed") << 10000000LL << 20000000LL << 10000000LL << 20000000LL;
        // The minimum goes up to 10000000 first, then the requested maximum of 1000 is raised to
        // it. The range shrinks to a single value but never turns inside out.
        QTest::newRow("max below min") << 10000000LL << 1000LL << 10000000LL << 10000000LL;
    }

    void testChunkSetters()
    {
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        SyncOptions options;
        // The minimum is set first because the limit applied to the maximum depends on it; the
        // "max below min" row relies on this order.
        if (min >= 0)
            options.setMinChunkSize(min);
        if (max >= 0)
            options.setMaxChunkSize(max);
        // QTEST fetches the named column using the type of the tested expression, so the getter
        // has to return exactly the column type, qint64.
        QTEST(options.minChunkSize(), "expectedMin");
        QTEST(options.maxChunkSize(), "expectedMax");
    }

    // Unlike the setters, verifyChunkSizes widens the range until the initial size fits in it. An
    // initial size of 1000 pulls the minimum from 5000000 down to 1000 and leaves the maximum
    // alone.
    void testVerifyChunkSizes()
    {
        SyncOptions options;
        options._initialChunkSize = 1000;
        options.verifyChunkSizes();
        QCOMPARE(options.minChunkSize(), 1000);
        QCOMPARE(options.maxChunkSize(), 5000000000);

        // Now the initial size exceeds the maximum, which rises from 5000000000 to 6000000000. The
        // minimum stays at 1000 from the step before: widening is not undone when the initial size
        // grows again.
        options._initialChunkSize = 6000000000;
        options.verifyChunkSizes();
        QCOMPARE(options.minChunkSize(), 1000);
        QCOMPARE(options.maxChunkSize(), 6000000000);
    }

    void testEnvironment_data()
    {
        using Env = QMap<QByteArray, QByteArray>;
        QTest::addColumn<Env>("environment");
        QTest::addColumn<qint64>("initial");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("targetMs");
        QTest::addColumn<int>("parallel");

        QTest::newRow("nothing set")
            << Env{} << 104857600LL << 5000000LL << 5000000000LL << 60000LL << 6;
        // An empty value counts as unset, not as 0, so the defaults survive. On Windows, qputenv
        // with an empty value removes the variable, which leads to the same result.
        QTest::newRow("empty values change nothing")
            << Env{{"TESSEL_CHUNK_SIZE", ""}, {"TESSEL_MAX_PARALLEL", ""}} << 104857600LL
            << 5000000LL << 5000000000LL << 60000LL << 6;
        // 4294967295 is the largest unsigned 32-bit number and still gets through. The minimum of
        // 1000000 is accepted although it is below the 5000000 at which setMinChunkSize stops, so
        // the environment can widen the range where the setter cannot.
        QTest::newRow("all set") << Env{{"TESSEL_CHUNK_SIZE", "2000000"},
                                        {"TESSEL_MIN_CHUNK_SIZE", "1000000"},
                                        {"TESSEL_MAX_CHUNK_SIZE", "4294967295"},
                                        {"TESSEL_TARGET_CHUNK_UPLOAD_DURATION", "1500"},
                                        {"TESSEL_MAX_PARALLEL", "3"}}
                                 << 2000000LL << 1000000LL << 4294967295LL << 1500LL << 3;
        // Text that is no unsigned 32-bit number reads as 0; the minimum follows the initial
        // size down.
        QTest::newRow("not numbers") << Env{{"TESSEL_CHUNK_SIZE", "big"},
                                            {"TESSEL_MAX_CHUNK_SIZE", "4294967296"},
                                            {"TESSEL_MAX_PARALLEL", "many"}}
                                     << 0LL << 0LL << 0LL << 60000LL << 6;
        // The job count takes effect only when it is positive: 0 and -2 here, and "many" above,
        // all leave the default of 6. The chunk sizes have no such guard and do accept 0.
        QTest::newRow("parallel zero") << Env{{"TESSEL_MAX_PARALLEL", "0"}} << 104857600LL
                                       << 5000000LL << 5000000000LL << 60000LL << 6;
        QTest::newRow("parallel negative") << Env{{"TESSEL_MAX_PARALLEL", "-2"}} << 104857600LL
                                           << 5000000LL << 5000000000LL << 60000LL << 6;
    }

    // The variables are read on every call, so each row sets its own.
    void testEnvironment()
    {
        using Env = QMap<QByteArray, QByteArray>;
        // The alias is needed because QFETCH is a macro, and the comma in QMap<QByteArray,
        // QByteArray> would split the type into two arguments.
        QFETCH(Env, environment);
        // The object needs a name: an unnamed temporary would be destroyed at the end of this
        // statement and remove the variables before they are read. Its destructor also runs when a
        // failed check returns early, so a failing row does not affect the next.
        const ScopedEnvironment scoped(environment);

        SyncOptions options;
        options.fillFromEnvironmentVariables();
        // Has to follow the reading step, since it fits the range to the initial size just read.
        // In the "not numbers" row this is what takes the minimum from 5000000 to 0.
        options.verifyChunkSizes();
        QTEST(options._initialChunkSize, "initial");
        QTEST(options.minChunkSize(), "min");
        QTEST(options.maxChunkSize(), "max");
        // The cast makes the type match the column; the count type of a chrono duration differs
        // between platforms and need not be qint64.
        QTEST(qint64(options._targetChunkUploadDuration.count()), "targetMs");
        QTEST(options._parallelNetworkJobs, "parallel");
    }

    // Run with the variables in the process environment from the start (its own ctest
    // entry); the expected values come along in TAVREL_EXPECT_ variables.
    void testProcessEnvironment()
    {
        // Needs the variables as the process received them, so testEnvironment must not have run
        // earlier in the same process. The TAVREL_EXPECT_ names are not in chunkVariables and are
        // therefore left alone by ScopedEnvironment.
        if (!qEnvironmentVariableIsSet("TAVREL_EXPECT_PARALLEL"))
            QSKIP("only in the run with the TESSEL_ chunk variables set");
        SyncOptions options;
        options.fillFromEnvironmentVariables();
        // verifyChunkSizes is not called here, so this is the size exactly as read. A missing
        // expected value converts to 0 and would not match a real size.
        QCOMPARE(options._initialChunkSize,
                 qEnvironmentVariable("TAVREL_EXPECT_CHUNK_SIZE").toLongLong());
        QCOMPARE(options._parallelNetworkJobs,
                 qEnvironmentVariableIntValue("TAVREL_EXPECT_PARALLEL"));
    }

    // Two expectations per path, because whether case matters depends on the file system the test
    // runs on.
    void testFilePattern_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matchesCaseSensitive");
        QTest::addColumn<bool>("matchesCasePreserving");

        QTest::newRow("name") << "report" << true << true;
        QTest::newRow("in folder") << "x/report" << true << true;
        QTest::newRow("deep") << "a/b/report" << true << true;
        // The C++ literal is the path X\REPORT, so this row covers the backslash as separator as
        // well as the case rule.
        QTest::newRow("backslash, other case") << "X\\REPORT" << false << true;
        QTest::newRow("other case") << "REPORT" << false << true;
        // The name must begin at the start of the path or right after a separator, so the x in
        // front prevents a match.
        QTest::newRow("name prefix") << "xreport" << false << false;
        QTest::newRow("longer name") << "report2" << false << false;
        // The pattern is tied to the end of the path: a folder named report does not select the
        // files inside it.
        QTest::newRow("folder of that name") << "report/x" << false << false;
    }

    void testFilePattern()
    {
        QFETCH(QString, path);
        SyncOptions options;
        options.setFilePattern(QStringLiteral("report"));
        // After C++ unescaping the pattern is (^|/|\\)report$, in which the doubled backslash
        // matches one literal backslash.
        QCOMPARE(options.fileRegex().pattern(), QStringLiteral("(^|/|\\\\)report$"));
        QVERIFY(options.fileRegex().isValid());
        QFETCH(bool, matchesCasePreserving);
        QFETCH(bool, matchesCaseSensitive);
        const bool expected
            = Utility::fsCasePreserving() ? matchesCasePreserving : matchesCaseSensitive;
        QCOMPARE(options.fileRegex().match(path).hasMatch(), expected);
    }

    // A path pattern is used as given, with no anchors added. x/docs/b.txt is rejected only
    // because the pattern itself starts with ^; without it, hasMatch would find docs/ in the
    // middle of the path.
    void testPathPattern()
    {
        SyncOptions options;
        options.setPathPattern(QStringLiteral("^docs/.*\\.txt$"));
        QCOMPARE(options.fileRegex().pattern(), QStringLiteral("^docs/.*\\.txt$"));
        QVERIFY(options.fileRegex().match(QStringLiteral("docs/a/b.txt")).hasMatch());
        QVERIFY(!options.fileRegex().match(QStringLiteral("x/docs/b.txt")).hasMatch());
        QCOMPARE(options.fileRegex().patternOptions().testFlag(
                     QRegularExpression::CaseInsensitiveOption),
                 Utility::fsCasePreserving());
    }

    // The numbers are written out instead of using the enum names, so reordering the enum makes a
    // row fail.
    void testResultStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Undefined";
        QTest::newRow("1") << 1 << "Not yet started";
        QTest::newRow("2") << 2 << "Preparing to sync";
        QTest::newRow("3") << 3 << "Sync running";
        QTest::newRow("4") << 4 << "Sync request cancelled";
        QTest::newRow("5") << 5 << "Success";
        QTest::newRow("6") << 6 << "Success, some files were ignored.";
        QTest::newRow("7") << 7 << "Error";
        QTest::newRow("8") << 8 << "Setup error";
        QTest::newRow("9") << 9 << "Sync paused";
        // 10 is one past the last status and must give an empty text. Adding a status means moving
        // this row along.
        QTest::newRow("out of range") << 10 << "";
    }

    void testResultStatus()
    {
        QFETCH(int, status);
        SyncResult result;
        QVERIFY(!result.syncTime().isValid());
        // setStatus stamps the time itself, so the test takes the clock before and after and
        // expects the stamp to lie between.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        result.setStatus(static_cast<SyncResult::Status>(status));
        QCOMPARE(int(result.status()), status);
        QTEST(result.statusString(), "text");
        // Checked separately because QDateTime compares points in time: a stamp in local time
        // would still pass the two range checks.
        QCOMPARE(result.syncTime().timeSpec(), Qt::UTC);
        QVERIFY(result.syncTime() >= before);
        QVERIFY(result.syncTime() <= QDateTime::currentDateTimeUtc());
    }

    // Looks the names up through Qt's meta-object system, which works only while the enum is
    // registered there. The count of 10 agrees with rows 0 to 9 of testResultStatus_data.
    void testResultStatusNames()
    {
        const QMetaEnum names = QMetaEnum::fromType<SyncResult::Status>();
        QCOMPARE(names.keyCount(), 10);
        QCOMPARE(names.valueToKey(SyncResult::Problem), "Problem");
        QCOMPARE(names.valueToKey(SyncResult::Paused), "Paused");
    }

    void testResultErrorsAndReset()
    {
        SyncResult result;
        QVERIFY(result.errorString().isEmpty());
        result.setFolder(QStringLiteral("Documents"));
        result.appendErrorString(QStringLiteral("first"));
        result.appendErrorString(QStringLiteral("second"));
        // The single-string getter returns the first error, not the latest or a joined text; the
        // list keeps them all in order of arrival.
        QCOMPARE(result.errorString(), QStringLiteral("first"));
        QCOMPARE(result.errorStrings(), QStringList({"first", "second"}));
        result.clearErrors();
        QVERIFY(result.errorStrings().isEmpty());

        // Puts the result into a used state first, so that the checks after reset cannot pass on
        // values that were never changed. The two old conflicts alone are enough for
        // hasUnresolvedConflicts, as no new conflict is processed.
        result.setStatus(SyncResult::Problem);
        result.setNumOldConflictItems(2);
        result.processCompletedItem(
            completedItem(SyncFileItem::FileLocked, TARVO_INSTRUCTION_SYNC, SyncFileItem::Up));
        QVERIFY(result.hasUnresolvedConflicts());
        QVERIFY(result.hasLockedFiles());
        result.reset();
        QCOMPARE(result.status(), SyncResult::Undefined);
        // Going back to Undefined must also clear the time, so reset cannot simply leave behind a
        // stamp like the one setStatus makes.
        QVERIFY(!result.syncTime().isValid());
        QVERIFY(result.folder().isEmpty());
        QCOMPARE(result.numOldConflictItems(), 0);
        QCOMPARE(result.numLockedItems(), 0);
        QVERIFY(!result.firstItemLocked());
        QVERIFY(!result.foundFilesNotSynced());
    }

    // The position in counts ties a row to a getter, so this order and that of the list built in
    // testProcessCompletedItem must change together.
    void testProcessCompletedItem_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("isDirectory");
        // new, removed, updated, renamed, new conflicts, old conflicts, errors, locked
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<bool>("notSynced");
        QTest::addColumn<bool>("structureChanged");

        // Stored as int because the columns are int, and QtTest rejects a value whose type differs
        // from its column.
        const int ok = SyncFileItem::Success;
        const int up = SyncFileItem::Up;
        const int down = SyncFileItem::Down;
        using L = QList<int>;
        // The direction decides: the same successful NEW item counts nothing on upload but one new
        // item on download, as the next row shows.
        QTest::newRow("upload counts nothing") << ok << int(TARVO_INSTRUCTION_NEW) << up << false
                                               << L{0, 0, 0, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("download new") << ok << int(TARVO_INSTRUCTION_NEW) << down << false
                                      << L{1, 0, 0, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("download type change")
            << ok << int(TARVO_INSTRUCTION_TYPE_CHANGE) << down << false
            << L{1, 0, 0, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("removed") << ok << int(TARVO_INSTRUCTION_REMOVE) << down << false
                                 << L{0, 1, 0, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("updated") << ok << int(TARVO_INSTRUCTION_SYNC) << down << false
                                 << L{0, 0, 1, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("renamed") << ok << int(TARVO_INSTRUCTION_RENAME) << down << false
                                 << L{0, 0, 0, 1, 0, 0, 0, 0} << false << false;
        QTest::newRow("metadata not counted")
            << ok << int(TARVO_INSTRUCTION_UPDATE_METADATA) << down << false
            << L{0, 0, 0, 0, 0, 0, 0, 0} << false << false;
        QTest::newRow("new folder from server") << ok << int(TARVO_INSTRUCTION_NEW) << down << true
                                                << L{1, 0, 0, 0, 0, 0, 0, 0} << false << true;
        // The structure flag ignores the direction, unlike the counters: a folder renamed by an
        // upload counts nothing yet still marks the structure as changed. A plain SYNC of a
        // folder, in the next row, does not.
        QTest::newRow("folder moved up") << ok << int(TARVO_INSTRUCTION_RENAME) << up << true
                                         << L{0, 0, 0, 0, 0, 0, 0, 0} << false << true;
        QTest::newRow("folder synced") << ok << int(TARVO_INSTRUCTION_SYNC) << down << true
                                       << L{0, 0, 1, 0, 0, 0, 0, 0} << false << false;
        // Errors are counted in both directions, and the item is not also counted as new.
        QTest::newRow("error up") << int(SyncFileItem::NormalError) << int(TARVO_INSTRUCTION_NEW)
                                  << up << false << L{0, 0, 0, 0, 0, 0, 1, 0} << true << false;
        QTest::newRow("fatal down") << int(SyncFileItem::FatalError) << int(TARVO_INSTRUCTION_SYNC)
                                    << down << false << L{0, 0, 0, 0, 0, 0, 1, 0} << true << false;
        // A soft error marks files as not synced but does not add to the error count, unlike the
        // normal and fatal errors above.
        QTest::newRow("soft error down")
            << int(SyncFileItem::SoftError) << int(TARVO_INSTRUCTION_SYNC) << down << false
            << L{0, 0, 0, 0, 0, 0, 0, 0} << true << false;
        QTest::newRow("new conflict")
            << int(SyncFileItem::Conflict) << int(TARVO_INSTRUCTION_CONFLICT) << down << false
            << L{0, 0, 0, 0, 1, 0, 0, 0} << true << false;
        // With the same status as the row above, the instruction makes the difference: CONFLICT
        // counts as new, NONE as old.
        QTest::newRow("old conflict")
            << int(SyncFileItem::Conflict) << int(TARVO_INSTRUCTION_NONE) << down << false
            << L{0, 0, 0, 0, 0, 1, 0, 0} << true << false;
        // Name problems go into the conflict counters by the same split: IGNORE lands in the old
        // ones here, CONFLICT in the new ones in the next row.
        QTest::newRow("invalid name")
            << int(SyncFileItem::FileNameInvalid) << int(TARVO_INSTRUCTION_IGNORE) << up << false
            << L{0, 0, 0, 0, 0, 1, 0, 0} << true << false;
        QTest::newRow("name clash")
            << int(SyncFileItem::FileNameClash) << int(TARVO_INSTRUCTION_CONFLICT) << down << false
            << L{0, 0, 0, 0, 1, 0, 0, 0} << true << false;
        // A locked file is counted twice, once as updated and once as locked, so the counters
        // cannot be added up to a number of files.
        QTest::newRow("locked") << int(SyncFileItem::FileLocked) << int(TARVO_INSTRUCTION_SYNC)
                                << down << false << L{0, 0, 1, 0, 0, 0, 0, 1} << true << false;
        QTest::newRow("ignored") << int(SyncFileItem::FileIgnored) << int(TARVO_INSTRUCTION_IGNORE)
                                 << down << false << L{0, 0, 0, 0, 0, 0, 0, 0} << true << false;
        // The IGNORE instruction is enough to report files as not synced, even when the item
        // carries no status.
        QTest::newRow("ignore without status")
            << int(SyncFileItem::NoStatus) << int(TARVO_INSTRUCTION_IGNORE) << up << false
            << L{0, 0, 0, 0, 0, 0, 0, 0} << true << false;
        QTest::newRow("blacklisted")
            << int(SyncFileItem::BlacklistedError) << int(TARVO_INSTRUCTION_IGNORE) << down << false
            << L{0, 0, 0, 0, 0, 0, 0, 0} << true << false;
    }

    void testProcessCompletedItem()
    {
        QFETCH(int, status);
        QFETCH(int, instruction);
        QFETCH(int, direction);
        QFETCH(bool, isDirectory);
        QFETCH(QList<int>, counts);

        SyncResult result;
        result.processCompletedItem(completedItem(
            static_cast<SyncFileItem::Status>(status), static_cast<SyncInstructions>(instruction),
            static_cast<SyncFileItem::Direction>(direction), QStringLiteral("a"),
            isDirectory ? ItemTypeDirectory : ItemTypeFile));
        // All eight counters are compared at once, so a row also proves that no counter other than
        // the expected ones moved.
        const QList<int> actual{result.numNewItems(),         result.numRemovedItems(),
                                result.numUpdatedItems(),     result.numRenamedItems(),
                                result.numNewConflictItems(), result.numOldConflictItems(),
                                result.numErrorItems(),       result.numLockedItems()};
        QCOMPARE(actual, counts);
        QTEST(result.foundFilesNotSynced(), "notSynced");
        QTEST(result.folderStructureWasChanged(), "structureChanged");
        // A first item must be present exactly when its counter is above zero. Index 5, the old
        // conflicts, is left out of these checks.
        QCOMPARE(bool(result.firstItemNew()), counts.at(0) > 0);
        QCOMPARE(bool(result.firstItemDeleted()), counts.at(1) > 0);
        QCOMPARE(bool(result.firstItemUpdated()), counts.at(2) > 0);
        QCOMPARE(bool(result.firstItemRenamed()), counts.at(3) > 0);
        QCOMPARE(bool(result.firstNewConflictItem()), counts.at(4) > 0);
        QCOMPARE(bool(result.firstItemError()), counts.at(6) > 0);
        QCOMPARE(bool(result.firstItemLocked()), counts.at(7) > 0);
    }

    void testErrorTextAndFirstItems()
    {
        SyncResult result;
        auto failed = completedItem(SyncFileItem::NormalError, TARVO_INSTRUCTION_NEW,
                                    SyncFileItem::Up, QStringLiteral("a"));
        // Set before processing, because the file name and this text are joined into the stored
        // error at that point, giving "a: boom".
        failed->_errorString = QStringLiteral("boom");
        result.processCompletedItem(failed);
        auto second = completedItem(SyncFileItem::FatalError, TARVO_INSTRUCTION_NEW,
                                    SyncFileItem::Down, QStringLiteral("b"));
        second->_errorString = QStringLiteral("bang");
        result.processCompletedItem(second);
        QCOMPARE(result.errorStrings(), QStringList({"a: boom", "b: bang"}));
        QCOMPARE(result.numErrorItems(), 2);
        // Compares pointers, so the result must hold the very item passed in, and the second error
        // must not replace it.
        QCOMPARE(result.firstItemError(), failed);

        const auto firstNew = completedItem(SyncFileItem::Success, TARVO_INSTRUCTION_NEW,
                                            SyncFileItem::Down, QStringLiteral("n1"));
        result.processCompletedItem(firstNew);
        result.processCompletedItem(completedItem(SyncFileItem::Success, TARVO_INSTRUCTION_NEW,
                                                  SyncFileItem::Down, QStringLiteral("n2")));
        QCOMPARE(result.numNewItems(), 2);
        QCOMPARE(result.firstItemNew(), firstNew);

        // A success with an error text is no change from the server.
        auto withText
            = completedItem(SyncFileItem::Success, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down);
        // Without this text the item would count as one removal, as the "removed" row shows.
        withText->_errorString = QStringLiteral("note");
        result.processCompletedItem(withText);
        QCOMPARE(result.numRemovedItems(), 0);
    }
};

// Supplies a main function with a QCoreApplication, so no display is needed. The moc include after
// it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncOptions)
#include "testsyncoptions.moc"
