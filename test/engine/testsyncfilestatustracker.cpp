/*
 * Drives SyncFileStatusTracker through sync runs without a real engine and checks both what it
 * announces and what it answers when asked. A test starts a run with propagate(), reports results
 * with complete() and ends it by emitting finished(). The tracker's fileStatusChanged signals land
 * in _emitted, which wordsFor() and tagsFor() filter by path, while fileStatus() is called
 * directly for the current state. The order matters: an item is counted as open when it is
 * propagated and released when it completes, so leaving out a step changes what the folders above
 * it show.
 */
#include "base/syncfileitem.h"
#include "engine/syncfilestatustracker.h"
#include "excludedfiles.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"

#include <QDir>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

// What the tracker sees of an engine: its folder, rules and journal, and its run signals,
// which the tests emit themselves.
class EngineStandIn : public QObject
{
    Q_OBJECT

public:
    // The journal is borrowed, not owned, so it has to outlive this object. The exclude rules are
    // built for the same folder that localPath() returns.
    EngineStandIn(const QString &localPath, SyncJournalDb *journal)
        : _localPath(localPath)
        , _excludes(localPath)
        , _journal(journal)
    { }

    QString localPath() const { return _localPath; }
    ExcludedFiles &excludedFiles() { return _excludes; }
    bool ignoreHiddenFiles() const { return _ignoreHiddenFiles; }
    SyncJournalDb *journal() const { return _journal; }

signals:
    void started();
    // The vector is a non-const reference, so an emitter has to pass a named vector; a temporary
    // would not bind to it.
    void aboutToPropagate(ZAV::SyncFileItemVector &items);
    void itemCompleted(const ZAV::SyncFileItemPtr &item, ZAV::ErrorCategory category);
    void finished(bool success);

private:
    QString _localPath;
    ExcludedFiles _excludes;
    SyncJournalDb *_journal;
    bool _ignoreHiddenFiles = false;
};

// The default permissions carry no S, so an item made without the last argument has no shared
// mark. Tests that expect "+SWM" pass "WDNVS" instead.
SyncFileItemPtr makeItem(const QString &file, SyncInstructions instruction,
                         SyncFileItem::Direction direction = SyncFileItem::Down,
                         const QString &permissions = QStringLiteral("WDNV"))
{
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = file;
    item->_instruction = instruction;
    item->_direction = direction;
    item->_type = ItemTypeFile;
    item->_remotePerm
        = RemotePermissions::fromServerString(permissions, RemotePermissions::KeepServerLetters);
    return item;
}

// Sets the status on the object the pointer refers to, not on a copy. An item already handed to
// propagate() therefore changes too, and the caller may go on using its own pointer.
SyncFileItemPtr completed(SyncFileItemPtr item, SyncFileItem::Status status)
{
    item->_status = status;
    return item;
}

using Tag = SyncFileStatus::SyncFileStatusTag;

const char *statusName(SyncFileItem::Status status)
{
    // Turns the enum value into its key for use in row names, for example "error status
    // NormalError". The returned text belongs to the static meta-object, so nobody has to free it.
    return QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(status);
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row that a matching _data slot supplies.
class TestSyncFileStatusTracker : public QObject
{
    Q_OBJECT

    // A real folder and journal that know a/b/c.txt, a/b/d.txt, a/e.txt, shared.txt (shared
    // on the server) and top.txt.
    QTemporaryDir _dir;
    // Ends in a slash, so the helpers can append a relative path to it directly.
    QString _localPath;
    // The journal, engine and tracker each depend on the one before. Members are destroyed in
    // reverse order, so this order of declaration keeps the pointers valid even if cleanup() has
    // not run.
    std::unique_ptr<SyncJournalDb> _journal;
    std::unique_ptr<EngineStandIn> _engine;
    std::unique_ptr<SyncFileStatusTracker> _tracker;
    // Holds the absolute path and status of each announcement, in order of arrival. Tests clear it
    // between phases so that an expectation covers just the changes made since then.
    QList<QPair<QString, SyncFileStatus>> _emitted;

    // Puts a path into the journal and creates it on disk, so that both agree about it.
    void addRecord(const QString &path, ItemType type, const QString &permissions = {})
    {
        SyncJournalFileRecord record;
        record._path = path.toUtf8();
        record._type = type;
        // All records share the same etag and file id; no check here depends on them.
        record._etag = "e1";
        record._fileId = "00000001id";
        record._remotePerm = RemotePermissions::fromServerString(
            permissions.isEmpty() ? QStringLiteral("WDNV") : permissions,
            RemotePermissions::KeepServerLetters);
        QVERIFY(_journal->setFileRecord(record));
        if (type == ItemTypeDirectory)
            QVERIFY(QDir(_localPath).mkpath(path));
        else
            QVERIFY(TestUtils::writeFile(_localPath + path, "x"));
    }

    // The words emitted for a relative path ("" for the root), oldest first.
    QStringList wordsFor(const QString &relativePath) const
    {
        // The tracker announces the root without a trailing slash. For "" this gives
        // ".../folder/", which is cut to ".../folder"; for "a/b" there is nothing to cut. Without
        // the cut, lookups for the root would find nothing.
        QString systemPath = _localPath + relativePath;
        if (systemPath.endsWith(QLatin1Char('/')))
            systemPath.chop(1);
        QStringList words;
        for (const auto &[path, status] : _emitted) {
            if (path == systemPath)
                words.append(status.toSocketAPIString());
        }
        return words;
    }

    // Finds announcements as wordsFor() does but returns their tags. Callers that take constLast()
    // need at least one match, because an empty list has no last element.
    QList<Tag> tagsFor(const QString &relativePath) const
    {
        QString systemPath = _localPath + relativePath;
        if (systemPath.endsWith(QLatin1Char('/')))
            systemPath.chop(1);
        QList<Tag> tags;
        for (const auto &[path, status] : _emitted) {
            if (path == systemPath)
                tags.append(status.tag());
        }
        return tags;
    }

    // Starts a run. The vector is taken by value so that callers can pass a braced list, and the
    // parameter then gives the signal the lvalue it needs. The callers check results right after
    // this returns, with no event loop in between, so the tracker has to react during the emit.
    void propagate(SyncFileItemVector items)
    {
        emit _engine->started();
        emit _engine->aboutToPropagate(items);
    }

    // The category is value-initialised; no test varies it.
    void complete(const SyncFileItemPtr &item) { emit _engine->itemCompleted(item, {}); }

private slots:
    void init()
    {
        QVERIFY(_dir.isValid());
        // The synced folder is a subfolder of the temporary directory, which leaves room for the
        // journal database beside it rather than inside it.
        _localPath = _dir.path() + QStringLiteral("/folder/");
        QVERIFY(QDir().mkpath(_localPath));
        _journal = std::make_unique<SyncJournalDb>(_dir.path() + QStringLiteral("/journal.db"));
        QVERIFY(_journal->open());
        // Folders come before the files in them, so each file's folder exists by the time the file
        // is written.
        addRecord(QStringLiteral("a"), ItemTypeDirectory);
        addRecord(QStringLiteral("a/b"), ItemTypeDirectory);
        addRecord(QStringLiteral("a/b/c.txt"), ItemTypeFile);
        addRecord(QStringLiteral("a/b/d.txt"), ItemTypeFile);
        addRecord(QStringLiteral("a/e.txt"), ItemTypeFile);
        addRecord(QStringLiteral("shared.txt"), ItemTypeFile, QStringLiteral("WDNVS"));
        addRecord(QStringLiteral("top.txt"), ItemTypeFile);

        // The engine takes a pointer to the journal and the tracker one to the engine, so they are
        // built in this order.
        _engine = std::make_unique<EngineStandIn>(_localPath, _journal.get());
        _tracker = std::make_unique<SyncFileStatusTracker>(_engine.get());
        // The list is a member of the test object and still holds what the previous test or row
        // collected.
        _emitted.clear();
        // The connection ends when the tracker is destroyed in cleanup(), so repeated calls of
        // init() do not stack up handlers.
        connect(_tracker.get(), &SyncFileStatusTracker::fileStatusChanged, this,
                [this](const QString &path, const SyncFileStatus &status) {
                    _emitted.append({path, status});
                });
    }

    void cleanup()
    {
        // Tears down in the reverse order of init(), so no object outlives the one it points to,
        // and the journal object is gone before the directory holding its file is removed.
        _tracker.reset();
        _engine.reset();
        _journal.reset();
        QVERIFY(QDir(_dir.path()).removeRecursively());
        // The same QTemporaryDir serves all tests. Removing it recursively deletes the directory
        // itself as well, so it is created again for the next init().
        QVERIFY(QDir().mkpath(_dir.path()));
    }

    void testStatesOutsideARun_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        // An empty relative path stands for the root folder.
        QTest::newRow("root") << QString() << QStringLiteral("OK");
        QTest::newRow("known file") << QStringLiteral("a/b/c.txt") << QStringLiteral("OK");
        QTest::newRow("known folder") << QStringLiteral("a/b") << QStringLiteral("OK");
        QTest::newRow("shared on the server")
            << QStringLiteral("shared.txt") << QStringLiteral("OK+SWM");
        // This path is neither in the journal nor on disk, so there is no state to report.
        QTest::newRow("unknown to the journal")
            << QStringLiteral("new.txt") << QStringLiteral("NOP");
        // No file of this name exists and the journal has no record of it, so the answer has to
        // follow from the name alone.
        QTest::newRow("journal file")
            << QStringLiteral(".sync_0123456789ab.db") << QStringLiteral("IGNORE");
    }

    void testStatesOutsideARun()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        QCOMPARE(_tracker->fileStatus(path).toSocketAPIString(), word);
        // Asking for a state must not announce anything.
        QVERIFY(_emitted.isEmpty());
    }

    // A run of two files in one folder: the folders above go to syncing with the first
    // and come back only with the last; every change is announced once.
    void testRunAnnouncesFoldersOnceEachWay()
    {
        // Both instructions count as work to propagate. Folder a/b thus has two open items after
        // propagate(), one after c completes and none after d completes, and it changes state just
        // at the first and last of these steps.
        auto c = makeItem(QStringLiteral("a/b/c.txt"), TARVO_INSTRUCTION_SYNC);
        auto d = makeItem(QStringLiteral("a/b/d.txt"), TARVO_INSTRUCTION_NEW);
        propagate({c, d});

        QCOMPARE(wordsFor(QStringLiteral("a/b/c.txt")), QStringList{"SYNC"});
        QCOMPARE(wordsFor(QStringLiteral("a/b/d.txt")), QStringList{"SYNC"});
        QCOMPARE(wordsFor(QStringLiteral("a/b")), QStringList{"SYNC"});
        QCOMPARE(wordsFor(QStringLiteral("a")), QStringList{"SYNC"});
        // Started (nothing counted yet), then the count reaches the root.
        QCOMPARE(wordsFor(QString()), (QStringList{"OK", "SYNC"}));
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a")).toSocketAPIString(), "SYNC");

        _emitted.clear();
        complete(completed(c, SyncFileItem::Success));
        QCOMPARE(wordsFor(QStringLiteral("a/b/c.txt")), QStringList{"OK"});
        // One item is still open below a/b, so its state has not changed and nothing is announced,
        // while the query on the next line still answers "SYNC".
        QVERIFY(wordsFor(QStringLiteral("a/b")).isEmpty());
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/b")).toSocketAPIString(), "SYNC");

        complete(completed(d, SyncFileItem::Success));
        QCOMPARE(wordsFor(QStringLiteral("a/b/d.txt")), QStringList{"OK"});
        QCOMPARE(wordsFor(QStringLiteral("a/b")), QStringList{"OK"});
        QCOMPARE(wordsFor(QStringLiteral("a")), QStringList{"OK"});
        QCOMPARE(wordsFor(QString()), QStringList{"OK"});

        _emitted.clear();
        emit _engine->finished(true);
        // Both items have completed, so no path is left syncing and the end of the run announces
        // the root alone.
        QCOMPARE(_emitted.size(), 1);
        QCOMPARE(wordsFor(QString()), QStringList{"OK"});
        // The root's own path has no trailing slash.
        QCOMPARE(_emitted.constFirst().first, _dir.path() + QStringLiteral("/folder"));
    }

    // How a completed item is classified, for the item itself and the folder above it.
    void testCompletedItemClassification_data()
    {
        // The enums travel as plain int, which Qt Test can store and print without further
        // declarations; the test casts them back.
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("blacklisted");
        QTest::addColumn<int>("itemTag");
        QTest::addColumn<int>("parentTag");

        const int sync = TARVO_INSTRUCTION_SYNC;
        QTest::newRow("success") << sync << int(SyncFileItem::Success) << false
                                 << int(Tag::TagUpToDate) << int(Tag::TagUpToDate);
        // A soft error leaves no trace on the item or on its folder.
        QTest::newRow("soft error is no problem") << sync << int(SyncFileItem::SoftError) << false
                                                  << int(Tag::TagUpToDate) << int(Tag::TagUpToDate);
        for (auto status : {SyncFileItem::NormalError, SyncFileItem::FatalError,
                            SyncFileItem::DetailError, SyncFileItem::BlacklistedError}) {
            QTest::addRow("error status %s", statusName(status))
                << sync << int(status) << false << int(Tag::TagError) << int(Tag::TagWarning);
        }
        // The blacklist flag outweighs the status: the item reports Success and still shows as an
        // error.
        QTest::newRow("blacklist entry") << sync << int(SyncFileItem::Success) << true
                                         << int(Tag::TagError) << int(Tag::TagWarning);
        // The status is NoStatus here, so the instruction alone has to make this an error.
        QTest::newRow("error instruction")
            << int(TARVO_INSTRUCTION_ERROR) << int(SyncFileItem::NoStatus) << false
            << int(Tag::TagError) << int(Tag::TagWarning);
        // These outcomes mark the item itself as excluded but do not climb: the folder above stays
        // up to date, unlike with the errors, which turn it into a warning.
        for (auto status : {SyncFileItem::Conflict, SyncFileItem::FileIgnored,
                            SyncFileItem::FileLocked, SyncFileItem::Restoration}) {
            QTest::addRow("warning status %s", statusName(status))
                << sync << int(status) << false << int(Tag::TagExcluded) << int(Tag::TagUpToDate);
        }
        QTest::newRow("ignore instruction")
            << int(TARVO_INSTRUCTION_IGNORE) << int(SyncFileItem::NoStatus) << false
            << int(Tag::TagExcluded) << int(Tag::TagUpToDate);
    }

    void testCompletedItemClassification()
    {
        QFETCH(int, instruction);
        QFETCH(int, status);
        QFETCH(bool, blacklisted);
        QFETCH(int, itemTag);
        QFETCH(int, parentTag);

        auto item = makeItem(QStringLiteral("a/b/c.txt"), SyncInstructions(instruction));
        propagate({item});
        // The result is written after propagate(), so the run starts with an item that has no
        // outcome yet. The tracker sees the change because the vector and this pointer refer to
        // the same object.
        item->_status = SyncFileItem::Status(status);
        item->_hasBlacklistEntry = blacklisted;
        complete(item);

        // The last announcement counts, since a propagated item may have been announced as syncing
        // before. The query after it must agree with what was announced.
        QCOMPARE(int(tagsFor(QStringLiteral("a/b/c.txt")).constLast()), itemTag);
        QCOMPARE(int(_tracker->fileStatus(QStringLiteral("a/b/c.txt")).tag()), itemTag);
        QCOMPARE(int(_tracker->fileStatus(QStringLiteral("a/b")).tag()), parentTag);
        // Ending the run must not change the verdict on the folder.
        emit _engine->finished(true);
        QCOMPARE(int(_tracker->fileStatus(QStringLiteral("a/b")).tag()), parentTag);
    }

    // An error deep down shows as a warning on every folder above it, the root included,
    // until a run without it refreshes them all.
    void testErrorMarksAncestorsUntilTheNextRun()
    {
        auto c = makeItem(QStringLiteral("a/b/c.txt"), TARVO_INSTRUCTION_SYNC);
        propagate({c});
        complete(completed(c, SyncFileItem::NormalError));
        emit _engine->finished(false);

        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/b/c.txt")).toSocketAPIString(), "ERROR");
        for (const QString &folder : {QStringLiteral("a/b"), QStringLiteral("a"), QString()})
            QCOMPARE(_tracker->fileStatus(folder).tag(), Tag::TagWarning);
        QCOMPARE(tagsFor(QString()).constLast(), Tag::TagWarning);
        // A sibling file and a path sharing the folder's first letters stay clean.
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagUpToDate);
        QCOMPARE(_tracker->fileStatus(QStringLiteral("top.txt")).tag(), Tag::TagUpToDate);

        _emitted.clear();
        // The new run does not mention c.txt at all, so its error has to be dropped by the start
        // of the run and not by a later success. The item's instruction is NONE, which counts as
        // no work; with SYNC the root's last tag would be syncing instead of up to date.
        propagate({makeItem(QStringLiteral("top.txt"), TARVO_INSTRUCTION_NONE)});
        for (const QString &path :
             {QStringLiteral("a/b/c.txt"), QStringLiteral("a/b"), QStringLiteral("a"), QString()}) {
            // Guards constLast() against an empty list and names the path on failure; for the root
            // that name is empty.
            QVERIFY2(!tagsFor(path).isEmpty(), qPrintable(path));
            QCOMPARE(tagsFor(path).constLast(), Tag::TagUpToDate);
        }
    }

    // Problem keys compare without regard to case; excluded wins over a recorded error.
    void testProblemLookups()
    {
        auto item = makeItem(QStringLiteral("A/B/C.TXT"), TARVO_INSTRUCTION_ERROR);
        propagate({item});
        // The item has not completed yet. Its error instruction is enough to record the problem
        // when propagation starts.
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/b/c.txt")).tag(), Tag::TagError);
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/B")).tag(), Tag::TagWarning);

        // The same path in other letters replaces the problem rather than adding one.
        complete(completed(makeItem(QStringLiteral("a/b/c.txt"), TARVO_INSTRUCTION_NONE),
                           SyncFileItem::Success));
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/b/c.txt")).tag(), Tag::TagUpToDate);
        // With the problem gone, the answer rests on the journal, where case does matter: it knows
        // a/b/c.txt but not A/B/C.TXT.
        QCOMPARE(_tracker->fileStatus(QStringLiteral("A/B/C.TXT")).tag(), Tag::TagNone);
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a")).tag(), Tag::TagUpToDate);

        _engine->excludedFiles().addManualExclude(QStringLiteral("*.tmp"));
        QVERIFY(_engine->excludedFiles().reloadExcludeFiles());
        QVERIFY(TestUtils::writeFile(_localPath + QStringLiteral("a/x.tmp"), "t"));
        complete(completed(makeItem(QStringLiteral("a/x.tmp"), TARVO_INSTRUCTION_ERROR),
                           SyncFileItem::NormalError));
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/x.tmp")).tag(), Tag::TagExcluded);
    }

    // Only errors below the root turn it into a warning after a run; an excluded entry
    // below does not.
    void testRootAfterFinished_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rootTag");
        QTest::newRow("error below") << int(SyncFileItem::NormalError) << int(Tag::TagWarning);
        QTest::newRow("warning below") << int(SyncFileItem::FileIgnored) << int(Tag::TagUpToDate);
        QTest::newRow("all well") << int(SyncFileItem::Success) << int(Tag::TagUpToDate);
    }

    void testRootAfterFinished()
    {
        QFETCH(int, status);
        QFETCH(int, rootTag);
        auto item = makeItem(QStringLiteral("a/b/d.txt"), TARVO_INSTRUCTION_NEW);
        propagate({item});
        complete(completed(item, SyncFileItem::Status(status)));
        // Clearing here makes sure that the tag checked below comes from the end of the run and
        // not from the completion.
        _emitted.clear();
        // The run reports success in all rows, even with an error below, so the root's warning has
        // to come from the recorded problem and not from this flag.
        emit _engine->finished(true);
        QCOMPARE(int(tagsFor(QString()).constLast()), rootTag);
    }

    // Items without a propagation job leave the counts alone; a completion that was never
    // counted leaves the path syncing until the run ends.
    void testCountsOfUncountedItems()
    {
        // Starts a run without items, so nothing is counted as open.
        propagate({});
        _emitted.clear();
        complete(completed(makeItem(QStringLiteral("a/b/c.txt"), TARVO_INSTRUCTION_NONE),
                           SyncFileItem::NoStatus));
        QCOMPARE(wordsFor(QStringLiteral("a/b/c.txt")), QStringList{"OK"});
        QVERIFY(wordsFor(QStringLiteral("a/b")).isEmpty());

        // The SYNC instruction marks real work, but the item was not in the propagated list, so
        // its completion has no earlier count to cancel out.
        complete(completed(makeItem(QStringLiteral("a/e.txt"), TARVO_INSTRUCTION_SYNC),
                           SyncFileItem::Success));
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagSyncing);
        QVERIFY(wordsFor(QStringLiteral("a")).isEmpty());

        _emitted.clear();
        emit _engine->finished(true);
        // The end of the run discards the leftover count and announces the path again with its
        // real state.
        QCOMPARE(wordsFor(QStringLiteral("a/e.txt")), QStringList{"OK"});
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagUpToDate);
    }

    // A local touch shows syncing until the next propagation starts, then the real state.
    void testTouchedPathSyncsUntilPropagation()
    {
        const QString touched = _localPath + QStringLiteral("a/e.txt");
        // Takes an absolute path, as a file watcher would report it, whereas fileStatus() takes
        // one relative to the root.
        _tracker->slotPathTouched(touched);
        // Just the touched path is announced; the folders above it are not.
        QCOMPARE(_emitted.size(), 1);
        QCOMPARE(_emitted.constFirst().first, touched);
        QCOMPARE(_emitted.constFirst().second.toSocketAPIString(), "SYNC");
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagSyncing);

        _emitted.clear();
        // The run has no items, so a/e.txt gets its state back because propagation starts, not
        // because it was synced.
        propagate({});
        QCOMPARE(wordsFor(QStringLiteral("a/e.txt")), QStringList{"OK"});
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagUpToDate);
    }

    // The shared mark comes from the item during a run and from the journal outside one;
    // folders above learn of a change without it.
    void testSharedMarker()
    {
        // The journal record of c.txt has no S, so the shared mark expected below can only come
        // from this item.
        auto item = makeItem(QStringLiteral("a/b/c.txt"), TARVO_INSTRUCTION_SYNC, SyncFileItem::Up,
                             QStringLiteral("WDNVS"));
        propagate({item});
        QCOMPARE(wordsFor(QStringLiteral("a/b/c.txt")), QStringList{"SYNC+SWM"});
        QCOMPARE(wordsFor(QStringLiteral("a/b")), QStringList{"SYNC"});
        complete(completed(item, SyncFileItem::Success));
        QCOMPARE(wordsFor(QStringLiteral("a/b/c.txt")).constLast(), "OK+SWM");

        auto locked = makeItem(QStringLiteral("shared.txt"), TARVO_INSTRUCTION_SYNC,
                               SyncFileItem::Down, QStringLiteral("WDNVS"));
        // A second run may start without finished() in between because the first item has
        // completed and no count is left open. Compare testInconsistentInputIsSurvived(), where an
        // item is still open.
        propagate({locked});
        complete(completed(locked, SyncFileItem::FileLocked));
        QCOMPARE(wordsFor(QStringLiteral("shared.txt")).constLast(), "IGNORE+SWM");
        // Both the item and the journal record of shared.txt carry the S, so the announced word
        // and the queried one agree.
        QCOMPARE(_tracker->fileStatus(QStringLiteral("shared.txt")).toSocketAPIString(),
                 "IGNORE+SWM");
        // A warning below leaves the root up to date, and the root is never shared.
        QCOMPARE(_tracker->fileStatus(QString()).toSocketAPIString(), "OK");
    }

    // Inconsistent input is logged and the tracker goes on.
    void testInconsistentInputIsSurvived()
    {
        // The expected message has to be registered before the call that logs it. The test also
        // fails if the message never comes, so this checks that the assertion is reached.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("ASSERT: \"fileName.startsWith\\(folderPath\\)\""));
        _tracker->slotPathTouched(QStringLiteral("/elsewhere/x.txt"));

        auto item = makeItem(QStringLiteral("a/e.txt"), TARVO_INSTRUCTION_SYNC);
        propagate({item});
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("ASSERT: \"_syncCount.isEmpty\\(\\)\""));
        // The item from the first call has not completed, so its count is still there when the
        // second run starts.
        propagate({item});
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagSyncing);
        // The item was propagated twice and never completed, yet ending the run clears its counts
        // and the path is up to date again.
        emit _engine->finished(false);
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/e.txt")).tag(), Tag::TagUpToDate);
    }

    void testSilentlyExcludedFolder()
    {
        // Takes a relative path, unlike slotPathTouched(), and announces the folder as excluded at
        // once.
        _tracker->slotAddSilentlyExcluded(QStringLiteral("a/b"));
        QCOMPARE(tagsFor(QStringLiteral("a/b")), QList<Tag>{Tag::TagExcluded});
        QCOMPARE(_tracker->fileStatus(QStringLiteral("a/b")).tag(), Tag::TagExcluded);

        _emitted.clear();
        _tracker->slotCheckAndRemoveSilentlyExcluded(QStringLiteral("a/b"));
        // Once the mark is removed the folder falls back to its normal state, which is announced.
        QCOMPARE(wordsFor(QStringLiteral("a/b")), QStringList{"OK"});
        _tracker->slotCheckAndRemoveSilentlyExcluded(QStringLiteral("a/b"));
        _tracker->slotCheckAndRemoveSilentlyExcluded(QStringLiteral("a/e.txt"));
        // Removing the mark a second time, or from a path that never had it, announces nothing, so
        // the single entry from the first removal remains.
        QCOMPARE(_emitted.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncFileStatusTracker)
#include "testsyncfilestatustracker.moc"
