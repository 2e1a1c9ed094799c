// The suffix plug-in, loaded as a folder loads it: placeholder files of one byte with the
// server's time, dehydration with its pin states, the directory-entry test and the journal
// clean-up at start, on a real folder and journal.

#include "base/filesystem.h"
#include "base/syncfileitem.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "tarvo_file_stat.h"
#include "tarvo_vio_find_data.h"
#include "testutils.h"
#include "vfs.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;

namespace {

// Whole seconds since the epoch. Items and journal records share it, so a file's time can be
// compared exactly with what the server is supposed to have said.
constexpr qint64 serverTime = 1700000000;

// The size is that of the file on the server, not of the placeholder: an item of 5 bytes still
// becomes a file of one byte. Tests that need another type or a rename target change the returned
// item.
SyncFileItem fileItem(const QString &file, qint64 size = 5, qint64 mtime = serverTime)
{
    SyncFileItem item;
    item._file = file;
    item._size = size;
    item._modtime = mtime;
    item._fileId = "00000001tvinst01";
    item._type = ItemTypeVirtualFile;
    return item;
}

} // namespace

class TestVfsSuffix : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole test object, so cleanup() has to empty it between tests. It
    // is declared first and therefore destroyed last, after the backend and the journal that work
    // inside it.
    QTemporaryDir _dir;
    std::unique_ptr<SyncJournalDb> _journal;
    std::unique_ptr<Vfs> _vfs;

    // Plain concatenation: "a" becomes the directory's path, a slash and "a". Nothing is created
    // or checked.
    QString local(const QString &relative) const
    {
        return _dir.path() + QLatin1Char('/') + relative;
    }

    // Runs from init() and once more in testStartCleansTheJournal(), where the second start on the
    // same journal is what is tested. The journal has to exist already, because its raw pointer is
    // passed on.
    void startVfs()
    {
        _vfs = createVfsFromPlugin(Vfs::WithSuffix);
        QVERIFY(_vfs);
        VfsSetupParams params;
        params.folderLocalPath = _dir.path() + QLatin1Char('/');
        // The test keeps the ownership, so _journal has to outlive the backend started with it.
        params.journal = _journal.get();
        _vfs->start(params);
    }

    // Writes a journal row and no file. The tests of availability and of the clean-up at start
    // thus depend on the recorded type alone, with nothing on disk to match it.
    void addRecord(const QString &path, ItemType type)
    {
        SyncJournalFileRecord record;
        record._path = path.toUtf8();
        record._type = type;
        record._modtime = serverTime;
        record._etag = "etag";
        record._fileId = "00000002tvinst01";
        QVERIFY(_journal->setFileRecord(record));
    }

private slots:
    // Qt Test calls this before each test function and each data row, so every row begins with a
    // new journal and a newly started backend.
    void init()
    {
        QVERIFY(_dir.isValid());
        _journal = std::make_unique<SyncJournalDb>(local(QStringLiteral(".sync_test.db")));
        startVfs();
    }

    void cleanup()
    {
        // The backend goes first because it was given a pointer to the journal, and the journal
        // goes before its file is deleted below.
        _vfs.reset();
        _journal.reset();
        // The Hidden filter matters: the journal's name starts with a dot, and without the filter
        // its records would be carried into the next test.
        for (const QString &entry :
             QDir(_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFileInfo(local(entry)).isDir() ? QDir(local(entry)).removeRecursively()
                                            : QFile::remove(local(entry));
        }
    }

    void testBasics()
    {
        QCOMPARE(_vfs->mode(), Vfs::WithSuffix);
        QCOMPARE(_vfs->fileSuffix(), QStringLiteral(".brennicdrive"));
        QVERIFY(_vfs->socketApiPinStateActionsShown());
        QVERIFY(!_vfs->isHydrating());
        // No file of this name exists. The suffix mode keeps no sync mark on files and answers
        // true regardless.
        QVERIFY(_vfs->isPlaceHolderInSync(local(QStringLiteral("any"))));
        // No in-sync mark here: an error that says nothing.
        const auto marked = _vfs->updatePlaceholderMarkInSync(local(QStringLiteral("a")), "id");
        QVERIFY(!marked);
        QVERIFY(marked.error().isEmpty());
        const auto converted = _vfs->convertToPlaceholder(local(QStringLiteral("a")), fileItem("a"),
                                                          {}, Vfs::AllMetadata);
        QVERIFY(converted);
        // Conversion reports success although there is no file "a" either: with suffixes there is
        // nothing to convert in place.
        QCOMPARE(*converted, Vfs::ConvertToPlaceholderResult::Ok);
        // Made without a parent, owned by the caller.
        QVERIFY(!_vfs->parent());
    }

    void testCreatePlaceholder()
    {
        QVERIFY(_vfs->createPlaceholder(fileItem(QStringLiteral("doc.txt.brennicdrive"))));
        const QString fn = local(QStringLiteral("doc.txt.brennicdrive"));
        // The item says 5 bytes, the file holds a single space. That byte is what later marks it
        // as a placeholder.
        QCOMPARE(TestUtils::readFile(fn), QByteArrayLiteral(" "));
        QCOMPARE(FileSystem::getModTime(fn), serverTime);
        QVERIFY(_vfs->isDehydratedPlaceholder(fn));

        // The placeholder name is the only one it writes, and the time must be valid.
        const auto noSuffix = _vfs->createPlaceholder(fileItem(QStringLiteral("doc.txt")));
        QVERIFY(!noSuffix);
        QCOMPARE(noSuffix.error(), QStringLiteral("vfs file isn't ending with suffix"));
        // The refusal comes before anything is written, so no stray file is left under the plain
        // name.
        QVERIFY(!QFileInfo::exists(local(QStringLiteral("doc.txt"))));
        const auto badTime
            = _vfs->createPlaceholder(fileItem(QStringLiteral("t.brennicdrive"), 5, 0));
        QVERIFY(!badTime);
        QCOMPARE(badTime.error(),
                 QStringLiteral("Error updating metadata due to invalid modification time"));
    }

    // Decides when an existing file may be replaced. A placeholder or an empty file holds nothing
    // to lose, and a larger file may go when its size and time match the item. Any other content
    // stays and the call fails.
    void testCreateOverExistingFile_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("matchesItem");
        QTest::addColumn<bool>("created");
        QTest::newRow("placeholder") << QByteArray(" ") << false << true;
        QTest::newRow("one byte of the user's") << QByteArray("7") << false << false;
        QTest::newRow("empty") << QByteArray() << false << true;
        QTest::newRow("larger, unchanged") << QByteArray("hello") << true << true;
        QTest::newRow("larger, changed") << QByteArray("user's own text") << false << false;
    }

    void testCreateOverExistingFile()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, matchesItem);
        QFETCH(bool, created);
        const QString fn = local(QStringLiteral("x.brennicdrive"));
        QVERIFY(TestUtils::writeFile(fn, existing));
        // Rows that do not match get a time 100 seconds before the item's, 1699999900 instead of
        // 1700000000.
        QVERIFY(FileSystem::setModTime(fn, matchesItem ? serverTime : serverTime - 100));
        // The item takes the size of the existing file, so the size agrees in every row. The time
        // is then what tells the unchanged larger file from the changed one.
        const auto result
            = _vfs->createPlaceholder(fileItem(QStringLiteral("x.brennicdrive"), existing.size()));
        QCOMPARE(bool(result), created);
        if (created) {
            QCOMPARE(TestUtils::readFile(fn), QByteArrayLiteral(" "));
        } else {
            QCOMPARE(result.error(),
                     QStringLiteral("Cannot create a placeholder because a file "
                                    "with the placeholder name already exist"));
            // A refusal must leave the user's bytes untouched, not merely return an error.
            QCOMPARE(TestUtils::readFile(fn), existing);
        }
    }

    // A placeholder is the placeholder's byte under the suffix; the byte alone, under any name
    // (a placeholder renamed), holds nothing of the user's. A single byte of the user's is
    // the user's, suffix or not.
    void testIsDehydratedPlaceholder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("dehydrated");
        QTest::addColumn<bool>("placeholderContent");
        QTest::newRow("one byte") << "a.brennicdrive" << QByteArray(" ") << true << true;
        QTest::newRow("one other byte") << "a.brennicdrive" << QByteArray("x") << false << false;
        QTest::newRow("a digit") << "notes.txt.brennicdrive" << QByteArray("7") << false << false;
        // An empty file is not a placeholder here, although createPlaceholder() is willing to
        // write over one.
        QTest::newRow("empty") << "a.brennicdrive" << QByteArray() << false << false;
        QTest::newRow("two bytes") << "a.brennicdrive" << QByteArray("  ") << false << false;
        QTest::newRow("no suffix") << "a" << QByteArray(" ") << false << true;
        QTest::newRow("no suffix, other byte") << "a" << QByteArray("7") << false << false;
        // The suffix is compared with its case, so this name is no placeholder. The content
        // question ignores the name and still says yes.
        QTest::newRow("other case") << "a.BRENNICDRIVE" << QByteArray(" ") << false << true;
        QTest::newRow("missing") << "gone.brennicdrive" << QByteArray() << false << false;
    }

    void testIsDehydratedPlaceholder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, dehydrated);
        QFETCH(bool, placeholderContent);
        // The "missing" row skips the write, so both questions are also put to a path that does
        // not exist and have to answer false.
        if (name != QLatin1String("gone.brennicdrive"))
            QVERIFY(TestUtils::writeFile(local(name), content));
        // Its time does not count.
        if (QFileInfo::exists(local(name)))
            QVERIFY(FileSystem::setModTime(local(name), serverTime + 3600));
        QCOMPARE(_vfs->isDehydratedPlaceholder(local(name)), dehydrated);
        QCOMPARE(_vfs->holdsPlaceholderContent(local(name)), placeholderContent);
    }

    void testStatTypeVirtualFile_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("virtualFile");
        QTest::newRow("placeholder") << QByteArray("a.txt.brennicdrive") << true;
        QTest::newRow("plain") << QByteArray("a.txt") << false;
        // The suffix counts at the end of the name alone. Here it is followed by ".txt", so the
        // entry stays a plain file.
        QTest::newRow("suffix inside") << QByteArray("a.brennicdrive.txt") << false;
    }

    void testStatTypeVirtualFile()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, virtualFile);
        tarvo_file_stat_s stat;
        stat.path = name;
        stat.type = ItemTypeFile;
        // The call has two results: it returns whether the entry is virtual and rewrites stat.type
        // to match. A plain entry has to keep the type it came with. The second argument may be
        // null in this mode.
        QCOMPARE(_vfs->statTypeVirtualFile(&stat, nullptr), virtualFile);
        QCOMPARE(stat.type, virtualFile ? ItemTypeVirtualFile : ItemTypeFile);
    }

    // The first column is the pin set on the full file, the second the effective pin of the
    // placeholder afterwards. "Online only" moves along. "Always local" is not carried over to a
    // file that has just lost its content, so the placeholder falls back to the root's state.
    void testDehydrateMovesThePinState_data()
    {
        QTest::addColumn<int>("filePin");
        QTest::addColumn<int>("placeholderPin");
        QTest::newRow("online only") << int(PinState::OnlineOnly) << int(PinState::OnlineOnly);
        QTest::newRow("always local") << int(PinState::AlwaysLocal) << int(PinState::Unspecified);
        QTest::newRow("inherited") << int(PinState::Inherited) << int(PinState::Unspecified);
    }

    void testDehydrateMovesThePinState()
    {
        QFETCH(int, filePin);
        QFETCH(int, placeholderPin);
        // Gives the root a known state. An entry without a pin of its own then resolves to
        // Unspecified, which is what two of the rows expect.
        QVERIFY(_vfs->setPinState(QString(), PinState::Unspecified));
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("big.bin")), QByteArray(5000, 'b')));
        QVERIFY(_vfs->setPinState(QStringLiteral("big.bin"), PinState(filePin)));

        SyncFileItem item = fileItem(QStringLiteral("big.bin"), 5000);
        // _file names the full file that is there now and _renameTarget the placeholder that
        // replaces it, so dehydration needs both names.
        item._renameTarget = QStringLiteral("big.bin.brennicdrive");
        item._type = ItemTypeVirtualFileDehydration;
        QVERIFY(_vfs->dehydratePlaceholder(item));

        QVERIFY(!QFileInfo::exists(local(QStringLiteral("big.bin"))));
        QVERIFY(_vfs->isDehydratedPlaceholder(local(QStringLiteral("big.bin.brennicdrive"))));
        // The file was written a moment ago with the current time, so this shows that the
        // placeholder takes its time from the item.
        QCOMPARE(FileSystem::getModTime(local(QStringLiteral("big.bin.brennicdrive"))), serverTime);
        // The raw lookup does not resolve inheritance: Inherited means that the old path has no
        // pin left, which a new file of that name could otherwise pick up.
        QCOMPARE(*_journal->internalPinStates().rawForPath("big.bin"), PinState::Inherited);
        QCOMPARE(int(*_vfs->pinState(QStringLiteral("big.bin.brennicdrive"))), placeholderPin);
    }

    void testAvailabilityFromTheJournal()
    {
        addRecord(QStringLiteral("f/a.txt.brennicdrive"), ItemTypeVirtualFile);
        addRecord(QStringLiteral("f/b.txt"), ItemTypeFile);
        // One virtual and one full file directly below "f" add up to Mixed, even without
        // recursion.
        QCOMPARE(*_vfs->availability(QStringLiteral("f"),
                                     Vfs::AvailabilityRecursivity::NotRecursiveAvailability),
                 VfsItemAvailability::Mixed);
        QVERIFY(_vfs->setPinState(QStringLiteral("f"), PinState::OnlineOnly));
        // The pin was set on the folder "f", and pinState() finds it for the file below by
        // inheritance.
        QCOMPARE(*_vfs->pinState(QStringLiteral("f/b.txt")), PinState::OnlineOnly);
        QCOMPARE(*_vfs->availability(QStringLiteral("f/a.txt.brennicdrive"),
                                     Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::OnlineOnly);
        // No journal record lies at or below this path, so the answer is an error and not some
        // availability.
        QCOMPARE(_vfs->availability(QStringLiteral("nothing"),
                                    Vfs::AvailabilityRecursivity::RecursiveAvailability)
                     .error(),
                 Vfs::AvailabilityError::NoSuchItem);
    }

    // Start drops records whose name has the suffix but whose type is not a virtual one. Of the
    // five records, the suffixed file and directory go, while the placeholder, the placeholder
    // waiting for download and the file without the suffix stay.
    void testStartCleansTheJournal()
    {
        // Left-overs of another mode: a suffix name recorded as a plain file goes.
        addRecord(QStringLiteral("old.brennicdrive"), ItemTypeFile);
        addRecord(QStringLiteral("dir.brennicdrive"), ItemTypeDirectory);
        addRecord(QStringLiteral("keep.brennicdrive"), ItemTypeVirtualFile);
        addRecord(QStringLiteral("wanted.brennicdrive"), ItemTypeVirtualFileDownload);
        addRecord(QStringLiteral("plain.txt"), ItemTypeFile);
        // The backend from init() started before these records existed, so a second start is
        // needed to run the clean-up over them.
        startVfs();
        const auto exists = [this](const char *path) {
            SyncJournalFileRecord record;
            // The lookup has to succeed and the record has to be valid: success of the query is
            // not taken as proof that the path was found.
            return _journal->getFileRecord(QByteArray(path), &record) && record.isValid();
        };
        QVERIFY(!exists("old.brennicdrive"));
        QVERIFY(!exists("dir.brennicdrive"));
        QVERIFY(exists("keep.brennicdrive"));
        QVERIFY(exists("wanted.brennicdrive"));
        QVERIFY(exists("plain.txt"));
    }

    void testUpdateMetadataSetsTheTime()
    {
        const QString fn = local(QStringLiteral("m.brennicdrive"));
        QVERIFY(TestUtils::writeFile(fn, " "));
        // The size passed, 999, does not fit the file's one byte. The call succeeds all the same
        // and the time becomes 1700000005.
        QVERIFY(_vfs->updateMetadata(fn, serverTime + 5, 999, "id"));
        QCOMPARE(FileSystem::getModTime(fn), serverTime + 5);
        // A negative time is refused as invalid, as the zero was in testCreatePlaceholder().
        QVERIFY(!_vfs->updateMetadata(fn, -1, 1, "id"));
    }
};

QTEST_GUILESS_MAIN(TestVfsSuffix)
#include "testvfssuffix.moc"
