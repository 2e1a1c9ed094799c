// A file's details against the test server in process, for files and folders of a real sync
// folder (with its journal) held by a real folder manager: the facts of FileDetails (name,
// size, age, icon, lock, sharing), the tags of FileTagModel from the server's PROPFIND, and
// the server activities of one file in FileActivityListModel from the activity app's filter.

#include "accounts/accountmanager.h"
#include "filedetails/fileactivitylistmodel.h"
#include "filedetails/filedetails.h"
#include "filedetails/filetagmodel.h"
#include "filedetailsfixture.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"
#include "tray/activity.h"
#include "webdavnamespaces.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ZAV;

namespace {

// A held lock. lockTime is in seconds since the epoch and timeout in seconds from then, so
// lockOf("Bob", now - 1750, 1800) has 50 seconds to run.
SyncJournalFileLockInfo lockOf(const QString &owner, qint64 lockTime, qint64 timeout)
{
    SyncJournalFileLockInfo lock;
    lock._locked = true;
    lock._lockOwnerDisplayName = owner;
    lock._lockOwnerId = owner.toLower();
    lock._lockTime = lockTime;
    lock._lockTimeout = timeout;
    return lock;
}

// Reads the display role of each row, which is what a view would show, so hidden tags do not
// appear here.
QStringList rowsOf(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

} // namespace

// Lets the lock type be a column of test data: addColumn() and QFETCH need it known to the
// meta-type system. It stands outside the unnamed namespace because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(SyncJournalFileLockInfo)

class TestFileDetails : public QObject
{
    Q_OBJECT

    std::unique_ptr<FileDetailsFixture> _fixture;

    FakeServer::FakeServerHandler &server() { return _fixture->server(); }
    Folder *folder() const { return _fixture->folder(); }
    QString local(const QString &relative) const { return _fixture->local(relative); }

    // The PROPFINDs of the tag model, by the path below the user's files.
    QStringList tagRequests()
    {
        // A request counts as the tag model's when its body asks for system tags, so other
        // listings in the log are passed over. The root ends in a slash, and cutting one character
        // less keeps that slash: the result reads "/Team/Docs/a.txt".
        QStringList paths;
        const QString root = server().davPath();
        for (const auto &request : server().requests("PROPFIND")) {
            if (request.body.contains("system-tags"))
                paths.append(request.path.mid(root.size() - 1));
        }
        return paths;
    }

    // A model whose first fetch has been answered.
    static bool tagsFetched(FileTagModel *model)
    {
        // The spy sees only what is emitted after this line. It must therefore be called before
        // the event loop has delivered the answer; on a model that already has its tags it would
        // wait the full five seconds and return false.
        QSignalSpy total(model, &FileTagModel::totalTagsChanged);
        return total.wait(5000);
    }

    void setActivities(quint64 fileId, int recent, int old)
    {
        _fixture->setActivities(fileId, recent, old);
    }

    quint64 fileIdOf(const QString &path) { return _fixture->fileIdOf(path); }

    // Takes the subjects from the activity objects themselves, in row order, so both the content
    // and the sorting of the list can be compared at once.
    static QStringList subjects(const ActivityListModel &model)
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(
                model.index(row).data(ActivityListModel::ActivityRole).value<Activity>().subject);
        return texts;
    }

private slots:
    // Runs before each test and each data row, so every case starts with a fresh server, account,
    // folder and journal. When the set-up fails, Qt Test skips the test function, and so no test
    // has to check for a missing folder.
    void init()
    {
        _fixture = std::make_unique<FileDetailsFixture>();
        QVERIFY(_fixture->setUp());
    }

    // Runs after the test's own objects are gone, as they are locals of the test function; models
    // and details thus never outlive the account and folder they use.
    void cleanup() { _fixture.reset(); }

    // ---- FileDetails

    void testAgeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Each unit is tried at its first second and at the last second before the next unit. A
        // month counts as 30 days (2592000 s) and a year as twelve of those, 360 days (31104000
        // s), so 31103999 s still reads as 11 months. Counts are cut off, not rounded.
        QTest::newRow("0 s") << qint64(0) << "0 second(s) ago";
        QTest::newRow("59 s") << qint64(59) << "59 second(s) ago";
        QTest::newRow("60 s") << qint64(60) << "1 minute(s) ago";
        QTest::newRow("3599 s") << qint64(3599) << "59 minute(s) ago";
        QTest::newRow("3600 s") << qint64(3600) << "1 hour(s) ago";
        QTest::newRow("86399 s") << qint64(86399) << "23 hour(s) ago";
        QTest::newRow("86400 s") << qint64(86400) << "1 day(s) ago";
        QTest::newRow("2591999 s") << qint64(2591999) << "29 day(s) ago";
        QTest::newRow("2592000 s") << qint64(2592000) << "1 month(s) ago";
        QTest::newRow("31103999 s") << qint64(31103999) << "11 month(s) ago";
        QTest::newRow("31104000 s") << qint64(31104000) << "1 year(s) ago";
        QTest::newRow("ten years") << qint64(311040000) << "10 year(s) ago";
    }

    void testAgeText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(FileDetails::ageText(seconds), text);
    }

    // How long an age text stays: to the next whole count of its unit.
    void testAgeTextChanges_data()
    {
        QTest::addColumn<qint64>("msecsAgo");
        QTest::addColumn<qint64>("msecsLeft");
        // The wait runs to the next whole count of the unit in use, not to the next unit: 200000
        // ms is 3 minutes 20 seconds, the text changes at 240000 ms, and 40000 ms are left. At 29
        // days 23 hours the next count is also the next unit, one hour away.
        QTest::newRow("just changed") << qint64(0) << qint64(1000);
        QTest::newRow("59.5 s") << qint64(59500) << qint64(500);
        QTest::newRow("1 min") << qint64(60000) << qint64(60000);
        QTest::newRow("3 min 20 s") << qint64(200000) << qint64(40000);
        QTest::newRow("59:59.999") << qint64(3599999) << qint64(1);
        QTest::newRow("2 h") << qint64(7200000) << qint64(3600000);
        QTest::newRow("29 days 23 h") << qint64(2588400000) << qint64(3600000);
        QTest::newRow("30 days") << qint64(2592000000) << qint64(2592000000);
        QTest::newRow("a year") << qint64(31104000000) << qint64(31104000000);
        // A file time in the future has no age to count from, and the expected wait is one second.
        QTest::newRow("ahead of the clock") << qint64(-5000) << qint64(1000);
    }

    void testAgeTextChanges()
    {
        QFETCH(qint64, msecsAgo);
        QFETCH(qint64, msecsLeft);
        QCOMPARE(FileDetails::msecsUntilAgeTextChanges(msecsAgo), msecsLeft);
        // The checks below follow an age that grows from zero, which a time ahead of the clock
        // does not have.
        if (msecsAgo < 0)
            return;
        // Ties the two functions together: one millisecond before the change the text must be the
        // old one, and at the change a new one. For 59500 ms the change is at 60000 ms, where
        // 59999 ms still gives "59 second(s) ago" and 60000 ms gives "1 minute(s) ago".
        const qint64 changesAt = msecsAgo + msecsLeft;
        QCOMPARE(FileDetails::ageText((changesAt - 1) / 1000),
                 FileDetails::ageText(msecsAgo / 1000));
        QVERIFY(FileDetails::ageText(changesAt / 1000) != FileDetails::ageText(msecsAgo / 1000));
    }

    // A default object, before any path.
    void testWithoutPath()
    {
        FileDetails details;
        QCOMPARE(details.name(), QString());
        QCOMPARE(details.lockExpireString(), QString());
        QCOMPARE(details.iconUrl(), QStringLiteral("image://tray-image-provider/:/fileicon"));
        QVERIFY(!details.fileTagModel());
        QVERIFY(details.sharingAvailable());
        // An empty path on an object that has none is no change and emits nothing. This differs
        // from setting a real path twice, which testSamePathAgain() expects to be announced again.
        QSignalSpy changed(&details, &FileDetails::localPathChanged);
        details.setLocalPath(QString());
        QCOMPARE(changed.size(), 0);
    }

    // A synced file: its facts, its lock, and its tags from the server at its server path
    // (the folder's remote root, then the journal's path).
    void testFile()
    {
        // The spies are made before the path is set because the signals are counted straight
        // afterwards, without a return to the event loop.
        FileDetails details;
        QSignalSpy fileChanged(&details, &FileDetails::fileChanged);
        QSignalSpy lockChanged(&details, &FileDetails::lockExpireStringChanged);
        QSignalSpy tagModelChanged(&details, &FileDetails::fileTagModelChanged);
        const QString path = local(QStringLiteral("Docs/a.txt"));
        details.setLocalPath(path);

        QCOMPARE(details.localPath(), path);
        QCOMPARE(details.name(), QStringLiteral("a.txt"));
        QVERIFY(!details.isFolder());
        QCOMPARE(details.sizeString(), QStringLiteral("11 bytes"));
        QCOMPARE(details.lastChangedString(), QStringLiteral("2 hour(s) ago"));
        QCOMPARE(details.iconUrl(),
                 QStringLiteral("image://tray-image-provider/:/fileicon") + path);
        QCOMPARE(fileChanged.size(), 1);
        // "3 hour(s) ago" comes within the hour; then the texts are read anew.
        QVERIFY(details.ageTextTimer().isActive());
        // The file is two hours old plus the time the sync took, so the next change is at most an
        // hour away. The lower bound allows 100 seconds for the set-up.
        QVERIFY2(details.ageTextTimer().interval() <= 3600000
                     && details.ageTextTimer().interval() > 3500000,
                 qPrintable(QString::number(details.ageTextTimer().interval())));
        // Runs the timer's slot by name instead of waiting up to an hour for it. One more
        // fileChanged and a running timer show that the slot announces the new text and starts the
        // next wait.
        QMetaObject::invokeMethod(&details, "slotAgeTextChanged");
        QCOMPARE(fileChanged.size(), 2);
        QVERIFY(details.ageTextTimer().isActive());
        fileChanged.clear();
        QCOMPARE(lockChanged.size(), 1);
        QCOMPARE(tagModelChanged.size(), 1);

        // The lock runs half an hour from the sync; the text counts whole minutes left.
        QVERIFY2(details.lockExpireString()
                         == QStringLiteral("Locked by Anna - Expires in 30 minute(s)")
                     || details.lockExpireString()
                         == QStringLiteral("Locked by Anna - Expires in 29 minute(s)"),
                 qPrintable(details.lockExpireString()));
        QVERIFY(details.lockExpiryTimerActive());

        FileTagModel *tags = details.fileTagModel();
        QVERIFY(tags);
        // The tester follows the model's signals from here on and fails the test when they
        // contradict its rows. It is made before the answer arrives, so it sees the tags being
        // filled in.
        QAbstractItemModelTester tester(tags,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(tags->serverRelativePath(), QStringLiteral("/Team/Docs/a.txt"));
        QVERIFY(tagsFetched(tags));
        // The order is part of the expectation: the file's plain tags first, then the system tags
        // by their display name.
        QCOMPARE(rowsOf(*tags),
                 QStringList(
                     {QStringLiteral("draft"), QStringLiteral("q3"), QStringLiteral("Finance")}));
        QCOMPARE(tags->totalTags(), 3);
        QCOMPARE(tagRequests(), QStringList{QStringLiteral("/Team/Docs/a.txt")});
        // The check above has shown that there is exactly one tag request, so this loop cannot
        // pass merely by finding none. Depth 0 asks for the item alone; on a folder, a deeper
        // request would bring the children's properties as well.
        for (const auto &request : server().requests("PROPFIND")) {
            if (!request.body.contains("system-tags"))
                continue;
            QCOMPARE(FakeServer::headerValue(request.headers, "Depth"), QByteArray("0"));
            QVERIFY(request.body.contains(WebDav::tlNamespace));
            QVERIFY(request.body.contains("tags"));
        }
    }

    // The folder's own details: a folder, with the folder's tags.
    void testFolder()
    {
        FileDetails details;
        // "Docs" carries a tag but no lock on the server, while the file inside it is locked. An
        // empty lock text shows that the child's lock is not taken for the folder's.
        details.setLocalPath(local(QStringLiteral("Docs")));
        QCOMPARE(details.name(), QStringLiteral("Docs"));
        QVERIFY(details.isFolder());
        QCOMPARE(details.lockExpireString(), QString());
        QVERIFY(!details.lockExpiryTimerActive());
        QVERIFY(details.fileTagModel());
        QVERIFY(tagsFetched(details.fileTagModel()));
        QCOMPARE(rowsOf(*details.fileTagModel()), QStringList{QStringLiteral("shared-drive")});
    }

    // Setting the same path again loads it all again: a new tag model and a new request.
    void testSamePathAgain()
    {
        FileDetails details;
        const QString path = local(QStringLiteral("Docs/a.txt"));
        details.setLocalPath(path);
        // A QPointer becomes null when its object is deleted. As no event loop runs between
        // setting the path and the check, it also shows that the old model is deleted directly and
        // not by a deferred delete.
        QPointer<FileTagModel> first = details.fileTagModel();
        QVERIFY(tagsFetched(first));
        QSignalSpy localPathChanged(&details, &FileDetails::localPathChanged);
        details.setLocalPath(path);
        QCOMPARE(localPathChanged.size(), 1);
        QVERIFY(details.fileTagModel());
        QVERIFY(!first); // the earlier model went at once
        QVERIFY(tagsFetched(details.fileTagModel()));
        // One request for each of the two models; a repeated fetch by either would make it three.
        QTRY_COMPARE(tagRequests().size(), 2);
    }

    // A change of the file on disk is reported; the tag model stays.
    void testFileChangedOnDisk()
    {
        FileDetails details;
        const QString path = local(QStringLiteral("Docs/b.txt"));
        details.setLocalPath(path);
        FileTagModel *tags = details.fileTagModel();
        QSignalSpy fileChanged(&details, &FileDetails::fileChanged);
        QSignalSpy tagModelChanged(&details, &FileDetails::fileTagModelChanged);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The synced file holds one byte, so these four make the five expected below. The file is
        // closed before the wait so that the data has left the buffer when the size is read again.
        file.write("more");
        file.close();
        QVERIFY(fileChanged.wait(5000));
        QCOMPARE(details.sizeString(), QStringLiteral("5 bytes"));
        QCOMPARE(tagModelChanged.size(), 0);
        QCOMPARE(details.fileTagModel(), tags);
    }

    void testSharingAvailability_data()
    {
        QTest::addColumn<QJsonObject>("sharing");
        QTest::addColumn<bool>("available");
        QTest::newRow("share API on") << QJsonObject{{QStringLiteral("api_enabled"), true}} << true;
        QTest::newRow("share API off")
            << QJsonObject{{QStringLiteral("api_enabled"), false}} << false;
        // A server that leaves the setting out counts as one that allows sharing; only an explicit
        // false turns it off.
        QTest::newRow("not said") << QJsonObject() << true;
    }

    void testSharingAvailability()
    {
        QFETCH(QJsonObject, sharing);
        QFETCH(bool, available);
        QJsonObject capabilities = server().capabilities();
        // Replaces the whole sharing section, so the empty object of the last row really has no
        // api_enabled left. The account must be refreshed before the details are made, or they
        // would be judged by the capabilities from connecting.
        capabilities.insert(QStringLiteral("files_sharing"), sharing);
        server().setCapabilities(capabilities);
        _fixture->refreshCapabilities();
        FileDetails details;
        details.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QCOMPARE(details.sharingAvailable(), available);
    }

    void testLockText_data()
    {
        // Taken once, before the fixtures of the rows are set up, so that time comes off every
        // lock. The 630 seconds leave half a minute for it before the text would drop from 10
        // minutes to 9.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::addColumn<SyncJournalFileLockInfo>("lock");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("timerRuns");
        QTest::newRow("unlocked") << SyncJournalFileLockInfo() << "" << false;
        QTest::newRow("ten minutes left") << lockOf(QStringLiteral("Bob"), now, 630)
                                          << "Locked by Bob - Expires in 10 minute(s)" << true;
        QTest::newRow("under a minute left") << lockOf(QStringLiteral("Bob"), now - 1750, 1800)
                                             << "Locked by Bob - Expires in 0 minute(s)" << true;
        // What the journal holds is shown until the next sync tells otherwise: a lock that has
        // run out, or one without a time-out, counts no minutes.
        QTest::newRow("expired an hour ago") << lockOf(QStringLiteral("Bob"), now - 5400, 1800)
                                             << "Locked by Bob - Expires in 0 minute(s)" << true;
        QTest::newRow("without a time-out") << lockOf(QStringLiteral("Bob"), now - 5400, 0)
                                            << "Locked by Bob - Expires in 0 minute(s)" << true;
    }

    void testLockText()
    {
        QFETCH(SyncJournalFileLockInfo, lock);
        QFETCH(QString, text);
        QFETCH(bool, timerRuns);
        // Written before the path is set, because the details take the lock from the journal at
        // that moment. The record replaces the one the sync left for the same path.
        QVERIFY(_fixture->writeRecord(folder(), QStringLiteral("Docs/b.txt"), ItemTypeFile,
                                      "00000002tvinst01", lock));
        FileDetails details;
        QSignalSpy lockChanged(&details, &FileDetails::lockExpireStringChanged);
        details.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        // One signal is expected in every row, also for the unlocked file, whose text is empty
        // before and after.
        QCOMPARE(lockChanged.size(), 1);
        QCOMPARE(details.lockExpireString(), text);
        QCOMPARE(details.lockExpiryTimerActive(), timerRuns);
    }

    // A lock that runs out while shown is counted again at every tick and stays at 0 minutes
    // until the path is set again; then the journal's word holds.
    void testLockRunsOut()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // 1798 of 1800 seconds are used up, so the lock has about two seconds left and runs out
        // during the wait below.
        QVERIFY(_fixture->writeRecord(folder(), QStringLiteral("Docs/b.txt"), ItemTypeFile,
                                      "00000002tvinst01",
                                      lockOf(QStringLiteral("Bob"), now - 1798, 1800)));
        FileDetails details;
        details.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        const QString zeroMinutes = QStringLiteral("Locked by Bob - Expires in 0 minute(s)");
        QCOMPARE(details.lockExpireString(), zeroMinutes);
        QSignalSpy lockChanged(&details, &FileDetails::lockExpireStringChanged);
        // The text stays the same, so the signal is the only sign of a tick. The wait covers one
        // refresh interval and two seconds to spare.
        QVERIFY(lockChanged.wait(FileDetails::lockExpiryRefreshMs + 2000));
        QCOMPARE(details.lockExpireString(), zeroMinutes);
        QVERIFY(details.lockExpiryTimerActive());

        // The journal now says unlocked, but the details notice only through the setLocalPath()
        // that follows.
        QVERIFY(_fixture->writeRecord(folder(), QStringLiteral("Docs/b.txt"), ItemTypeFile,
                                      "00000002tvinst01", SyncJournalFileLockInfo()));
        details.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        QCOMPARE(details.lockExpireString(), QString());
        QVERIFY(!details.lockExpiryTimerActive());
    }

    // A local file the journal does not know: no tags are fetched (the folder root's would
    // show as the file's), and nothing of the file shown before stays.
    void testFileWithoutRecord()
    {
        // Begins with a file that has both a lock and tags, so anything left over from it would
        // show in the checks on the new file.
        FileDetails details;
        details.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(!details.lockExpireString().isEmpty());
        QVERIFY(tagsFetched(details.fileTagModel()));
        server().clearRequestLog();

        const QString fresh = local(QStringLiteral("Docs/new.txt"));
        QFile file(fresh);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new");
        file.close();
        details.setLocalPath(fresh);
        QCOMPARE(details.name(), QStringLiteral("new.txt"));
        QCOMPARE(details.lockExpireString(), QString());
        QVERIFY(details.fileTagModel());
        QCOMPARE(details.fileTagModel()->serverRelativePath(), QString());
        // Gives a request that should not be made the time to reach the server's log; without the
        // wait the empty list would prove nothing.
        QTest::qWait(100);
        QCOMPARE(tagRequests(), QStringList());
        QCOMPARE(details.fileTagModel()->rowCount(), 0);

        // The folder's own root is the remote root.
        details.setLocalPath(folder()->cleanPath());
        // The root of the folder is the exception to the empty path above: it has no record of its
        // own to go by, yet maps to the target path, here with a closing slash.
        QCOMPARE(details.fileTagModel()->serverRelativePath(), QStringLiteral("/Team/"));
    }

    // A path in no folder keeps what was shown and says why.
    void testPathInNoFolder()
    {
        FileDetails details;
        details.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        FileTagModel *tags = details.fileTagModel();
        QSignalSpy fileChanged(&details, &FileDetails::fileChanged);
        // Must stand before the call that prints the message. Qt Test also fails the test when the
        // announced warning never comes, so this checks the text as well.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^No folder found for path: .*elsewhere.txt\" will not load file details\\.$")));
        details.setLocalPath(_fixture->path(QStringLiteral("elsewhere.txt")));
        // Name and path follow the new file while tags and lock stay those of a.txt, so the name
        // alone does not tell which file the rest describes.
        QCOMPARE(details.name(), QStringLiteral("elsewhere.txt"));
        QCOMPARE(details.fileTagModel(), tags);
        QVERIFY(!details.lockExpireString().isEmpty());
        QCOMPARE(fileChanged.size(), 0);
    }

    void testPlaceholderServerPath_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("serverPath");
        // The item type decides, not the file name. Both placeholder types lose the suffix on the
        // way to the server path, while a hydrated file recorded under that name keeps it as part
        // of its real name.
        QTest::newRow("placeholder") << int(ItemTypeVirtualFile) << "/Team/Docs/c.txt";
        QTest::newRow("placeholder being downloaded")
            << int(ItemTypeVirtualFileDownload) << "/Team/Docs/c.txt";
        QTest::newRow("hydrated file") << int(ItemTypeFile) << "/Team/Docs/c.txt.brennicdrive";
    }

    // In a folder of suffix placeholders the suffix is the client's, not the server's.
    void testPlaceholderServerPath()
    {
        QFETCH(int, type);
        QFETCH(QString, serverPath);
        // A second folder on the same server folder, as the fixture's own has no placeholders. The
        // two checks after it make sure that the suffix mode is really in use, since the expected
        // paths depend on it.
        Folder *suffixFolder = _fixture->folderMan().addFolder(
            _fixture->accountState(),
            _fixture->definition(QStringLiteral("suffix"), QStringLiteral("Suffix"),
                                 QStringLiteral("/Team"), Vfs::WithSuffix));
        QVERIFY(suffixFolder);
        QCOMPARE(suffixFolder->vfs().mode(), Vfs::WithSuffix);
        QCOMPARE(suffixFolder->vfs().fileSuffix(), QStringLiteral(".brennicdrive"));
        // The journal holds the local name, suffix included. The test puts no file on disk, so the
        // record is what the server path is derived from.
        QVERIFY(_fixture->writeRecord(suffixFolder, QStringLiteral("Docs/c.txt.brennicdrive"),
                                      ItemType(type), "00000009tvinst01"));
        FileDetails details;
        details.setLocalPath(suffixFolder->cleanPath()
                             + QStringLiteral("/Docs/c.txt.brennicdrive"));
        QVERIFY(details.fileTagModel());
        QCOMPARE(details.fileTagModel()->serverRelativePath(), serverPath);
        _fixture->folderMan().unloadFolder(suffixFolder);
    }

    // ---- FileTagModel

    void testTagLimit_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("maxTags");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("overflow");
        const QStringList five{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                               QStringLiteral("d"), QStringLiteral("e")};
        // The overflow text names the tags past the limit, joined by a comma and a space: of a to
        // e with three shown, d and e remain.
        QTest::newRow("five, three shown") << five << 3 << five.mid(0, 3) << "d, e";
        QTest::newRow("four, three shown") << five.mid(0, 4) << 3 << five.mid(0, 3) << "d";
        QTest::newRow("three, three shown") << five.mid(0, 3) << 3 << five.mid(0, 3) << "";
        // A limit of 0 shows every tag. The overflow text starts where the limit ends, at the
        // first tag, and so names them all.
        QTest::newRow("no limit") << five.mid(0, 2) << 0 << five.mid(0, 2) << "a, b";
        // Equal tags are not merged: each takes a row and counts towards the limit.
        QTest::newRow("twice the same")
            << QStringList{QStringLiteral("x"), QStringLiteral("x")} << 3
            << QStringList{QStringLiteral("x"), QStringLiteral("x")} << "";
    }

    void testTagLimit()
    {
        QFETCH(QStringList, tags);
        QFETCH(int, maxTags);
        QFETCH(QStringList, rows);
        QFETCH(QString, overflow);
        // Set on the server before the model is made, because the model starts its fetch when it
        // is constructed with a path and an account.
        _fixture->remote().find(QStringLiteral("Team/Docs/b.txt"))->tags = tags;
        FileTagModel model(QStringLiteral("/Team/Docs/b.txt"), _fixture->account());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy overflowChanged(&model, &FileTagModel::overflowTagsStringChanged);
        // Set while the answer is still on its way, so the limit has to be applied to tags that
        // arrive later; testChangingTheLimit() covers tags already held.
        model.setMaxTags(maxTags);
        QVERIFY(tagsFetched(&model));
        QCOMPARE(rowsOf(model), rows);
        // The total counts all tags the server sent, also those hidden by the limit: five tags
        // with three rows still give 5.
        QCOMPARE(model.totalTags(), tags.size());
        QCOMPARE(model.overflowTagsString(), overflow);
        QVERIFY(overflowChanged.size() >= 1);
        QVERIFY(!model.data(model.index(0, 0), Qt::UserRole).isValid());
    }

    // A lower limit than the tags held resets the model; a higher one shows the rows it let
    // out, without a reset.
    void testChangingTheLimit()
    {
        _fixture->remote().find(QStringLiteral("Team/Docs/b.txt"))->tags
            = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
               QStringLiteral("e")};
        FileTagModel model(QStringLiteral("/Team/Docs/b.txt"), _fixture->account());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(tagsFetched(&model));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy maxChanged(&model, &FileTagModel::maxTagsChanged);
        // Five rows become three, which is expected as one reset and not as removed rows.
        model.setMaxTags(3);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        // The same limit again is no change, so the count of maxTagsChanged stays at the one from
        // the first call.
        model.setMaxTags(3);
        QCOMPARE(maxChanged.size(), 1);
        // From 3 to 10 with five tags held: a single insertion brings back the two hidden rows,
        // and the count stops at 5. The reset count is still the 1 from before, so a view keeps
        // its state.
        model.setMaxTags(10);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.overflowTagsString(), QString());
    }

    // A failed fetch, or one that finds no tags, keeps what the model holds; the same path or
    // account again fetches nothing.
    void testFailedAndRepeatedFetches()
    {
        const QString path = QStringLiteral("/Team/Docs/a.txt");
        FileTagModel model(path, _fixture->account());
        QVERIFY(tagsFetched(&model));
        QCOMPARE(model.totalTags(), 3);
        server().clearRequestLog();

        // Meets the next fetch only, as the first one was answered above. The warning has to be
        // announced before that fetch is started.
        server().injectError("PROPFIND", server().davPath(QStringLiteral("Team/Docs/a.txt")), 500);
        QTest::ignoreMessage(QtWarningMsg, "File tag fetch request job ended with error.");
        QSignalSpy total(&model, &FileTagModel::totalTagsChanged);
        model.resetForNewFile();
        // The reset empties the list; the failed answer leaves it so.
        QCOMPARE(total.size(), 1);
        // The server logs the request before the client has read the answer, so the short wait
        // after it lets the failure reach the model.
        QTRY_COMPARE(tagRequests().size(), 1);
        QTest::qWait(100);
        QCOMPARE(model.totalTags(), 0);
        server().clearInjections();

        server().clearRequestLog();
        // Both setters get the value the model already holds. The log was cleared just before, so
        // even one request would show.
        model.setServerRelativePath(path);
        model.setAccount(_fixture->account());
        QTest::qWait(100);
        QCOMPARE(tagRequests(), QStringList());

        // A file without tags: the answer leaves the list as it was.
        model.setServerRelativePath(QStringLiteral("/Team/Docs/b.txt"));
        // Waiting for the request first proves that the new path was asked for; otherwise a total
        // of 0 could just mean that no fetch took place.
        QTRY_COMPARE(tagRequests().size(), 1);
        QTest::qWait(100);
        QCOMPARE(model.totalTags(), 0);
    }

    // Only the answer to the latest fetch counts: an earlier path's answer that comes late
    // does not replace the tags of the path now shown.
    void testLateAnswerOfAnEarlierPath()
    {
        _fixture->remote().find(QStringLiteral("Team/Docs/b.txt"))->tags = {QStringLiteral("bee")};
        // The delay is in place before the model exists, since the constructor sends the request
        // for a.txt. The request for b.txt is not delayed and so is answered first.
        server().injectDelay("PROPFIND", server().davPath(QStringLiteral("Team/Docs/a.txt")), 500);
        FileTagModel model(QStringLiteral("/Team/Docs/a.txt"), _fixture->account());
        model.setServerRelativePath(QStringLiteral("/Team/Docs/b.txt"));
        QVERIFY(tagsFetched(&model));
        QCOMPARE(rowsOf(model), QStringList{QStringLiteral("bee")});
        // Outlasts the delay on a.txt, so its answer has come in by the second check. Were it
        // accepted, the rows would read draft, q3 and Finance.
        QTest::qWait(800);
        QCOMPARE(rowsOf(model), QStringList{QStringLiteral("bee")});
    }

    void testNoAccountOrPath()
    {
        server().clearRequestLog();
        // Each model lacks one of the two things a fetch needs. Neither may ask, and neither may
        // crash on the null account or the empty path.
        FileTagModel withoutAccount(QStringLiteral("/Team/Docs/a.txt"), AccountPtr());
        FileTagModel withoutPath(QString(), _fixture->account());
        QTest::qWait(100);
        QCOMPARE(tagRequests(), QStringList());
        QCOMPARE(withoutAccount.rowCount(), 0);
    }

    // ---- FileActivityListModel

    void testActivitiesOfAFile_data()
    {
        QTest::addColumn<bool>("accountStateFirst");
        QTest::newRow("path, then account state") << false;
        QTest::newRow("account state, then path") << true;
    }

    // One request for the file's id, newest first: the list keeps the latest activities up to
    // the first older than its age limit, then points at the activity app.
    void testActivitiesOfAFile()
    {
        QFETCH(bool, accountStateFirst);
        const quint64 fileId = fileIdOf(QStringLiteral("Team/Docs/a.txt"));
        // Three recent and two old entries give five rows: the recent ones, the first old one, and
        // the pointer to the app in place of "Old 1".
        setActivities(fileId, 3, 2);
        FileActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy status(&model, &ActivityListModel::activityJobStatusCode);
        // Path and account state may come in either order. The single fetch checked below shows
        // that the first setter alone sends nothing and the second starts the request.
        if (accountStateFirst)
            model.setAccountState(_fixture->accountState());
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        if (!accountStateFirst)
            model.setAccountState(_fixture->accountState());
        QCOMPARE(model.fileId(), int(fileId));
        QVERIFY(status.wait(5000));
        QCOMPARE(status.constFirst().constFirst().toInt(), 200);

        const auto fetches = server().fileActivities().fetches();
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(fetches.first().sort, QStringLiteral("desc"));
        QCOMPARE(fetches.first().objectType, QStringLiteral("files"));
        QCOMPARE(fetches.first().objectId, QString::number(fileId));
        QCOMPARE(
            subjects(model),
            QStringList({QStringLiteral("Recent 0"), QStringLiteral("Recent 1"),
                         QStringLiteral("Recent 2"), QStringLiteral("Old 0"),
                         QStringLiteral("For more activities please open the Activity app.")}));
        // The one request is the whole list.
        QVERIFY(model.doneFetching());
        QVERIFY(!model.canFetchMore(QModelIndex()));
        // Unlike FileDetails, which loads again for the same path, this model treats it as no
        // change, and the number of fetches stays at 1.
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QTest::qWait(50);
        QCOMPARE(server().fileActivities().fetches().size(), 1);

        // The file's page keeps its times current whether the tray window is open or not.
        QVERIFY(model.timeTextTimer().isActive());
        // The check is shared by all activity models, so it is set back at the end; left in place,
        // it would tell models of later tests that the window is closed.
        ActivityListModel::setTrayWindowOpenCheck([] { return false; });
        ActivityListModel::trayWindowOpenChanged();
        QVERIFY(model.timeTextTimer().isActive());
        ActivityListModel::setTrayWindowOpenCheck({});
    }

    // Another file's path replaces the list, also while the first file's answer is on its
    // way; that answer is dropped.
    void testAnotherFile()
    {
        const quint64 a = fileIdOf(QStringLiteral("Team/Docs/a.txt"));
        const quint64 b = fileIdOf(QStringLiteral("Team/Docs/b.txt"));
        setActivities(a, 2, 0);
        setActivities(b, 1, 0);
        FileActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAccountState(_fixture->accountState());
        QSignalSpy status(&model, &ActivityListModel::activityJobStatusCode);
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(status.wait(5000));
        QCOMPARE(subjects(model).size(), 2);

        model.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        QVERIFY(status.wait(5000));
        QCOMPARE(subjects(model), QStringList{QStringLiteral("Recent 0")});
        // Both files have an entry called "Recent 0", so the subject alone cannot tell them apart.
        // The id can: the fixture gives the newest entry of a file its file id times 1000 plus
        // 500.
        QCOMPARE(model.index(0).data(ActivityListModel::ActivityRole).value<Activity>().id,
                 qint64(b * 1000 + 500));

        // a's answer held back while b is asked for.
        FakeServer::FaultInjection slow;
        slow.verb = "GET";
        slow.path = QRegularExpression(QStringLiteral("/activity/filter$"));
        slow.times = 1;
        slow.delayMs = 400;
        server().inject(slow);
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(model.currentlyFetching());
        model.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        QVERIFY(status.wait(5000));
        // Longer than the 400 ms delay, so the late answer has arrived and been dropped before the
        // list is read. The fetching flag must be off as well, so the dropped answer cannot leave
        // the model waiting.
        QTest::qWait(600);
        QCOMPARE(subjects(model), QStringList{QStringLiteral("Recent 0")});
        QCOMPARE(model.index(0).data(ActivityListModel::ActivityRole).value<Activity>().id,
                 qint64(b * 1000 + 500));
        QVERIFY(!model.currentlyFetching());
    }

    // A path the journal does not know (or no folder holds) shows nothing and asks nothing.
    void testUnknownFile()
    {
        const quint64 a = fileIdOf(QStringLiteral("Team/Docs/a.txt"));
        setActivities(a, 2, 0);
        FileActivityListModel model;
        model.setAccountState(_fixture->accountState());
        QSignalSpy status(&model, &ActivityListModel::activityJobStatusCode);
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QVERIFY(status.wait(5000));
        // Two rows and no pointer to the activity app, since no entry is older than the age limit.
        QCOMPARE(model.rowCount(), 2);

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Invalid file record for path: .*new.txt\" will not "
                                              "load activity list model\\.$")));
        model.setLocalPath(local(QStringLiteral("Docs/new.txt")));
        QCOMPARE(model.rowCount(), 0);
        // -1 means that no file is known. This is not the 0 of testFileIdWithoutDigits(), with
        // which the server is still asked.
        QCOMPARE(model.fileId(), -1);
        QVERIFY(!model.canFetchMore(QModelIndex()));

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid folder for localPath: .*")));
        model.setLocalPath(_fixture->path(QStringLiteral("elsewhere.txt")));
        QTest::qWait(50);
        // The one fetch is that of a.txt; neither of the two unknown paths added another.
        QCOMPARE(server().fileActivities().fetches().size(), 1);
    }

    // A file id without leading digits reads as 0.
    void testFileIdWithoutDigits()
    {
        // Overwrites the id that the sync stored. The request is still sent, with object id 0, so
        // the test can wait for its status as usual.
        QVERIFY(
            _fixture->writeRecord(folder(), QStringLiteral("Docs/b.txt"), ItemTypeFile, "ocabc"));
        FileActivityListModel model;
        model.setAccountState(_fixture->accountState());
        QSignalSpy status(&model, &ActivityListModel::activityJobStatusCode);
        model.setLocalPath(local(QStringLiteral("Docs/b.txt")));
        QVERIFY(status.wait(5000));
        QCOMPARE(model.fileId(), 0);
        QCOMPARE(server().fileActivities().fetches().constLast().objectId, QStringLiteral("0"));
    }

    // A failed request ends the fetching row all the same.
    void testFailedRequest()
    {
        server().injectError(
            "GET", QStringLiteral("/ocs/v2.php/apps/activity/api/v2/activity/filter"), 500);
        FileActivityListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAccountState(_fixture->accountState());
        QSignalSpy status(&model, &ActivityListModel::activityJobStatusCode);
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        // Read before the event loop runs: the row is there as soon as the path is set, and the
        // answer, good or bad, has to take it away again.
        QCOMPARE(model.rowCount(), 1); // the fetching row
        QVERIFY(model.currentlyFetching());
        QVERIFY(status.wait(5000));
        QCOMPARE(status.constFirst().constFirst().toInt(), 500);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.currentlyFetching());
    }

    // Without a connection, or a server without the activity app, nothing is asked.
    void testNothingToAsk_data()
    {
        QTest::addColumn<bool>("disconnected");
        QTest::newRow("disconnected") << true;
        QTest::newRow("no activity app") << false;
    }

    void testNothingToAsk()
    {
        QFETCH(bool, disconnected);
        // The two rows remove different conditions for a fetch. Signing out ends the connection
        // but leaves the capabilities, while the other branch stays connected and takes the
        // activity app away, which the account learns only through the refresh.
        if (disconnected) {
            _fixture->accountState()->signOut();
            QVERIFY(!_fixture->accountState()->isConnected());
        } else {
            QJsonObject capabilities = server().capabilities();
            capabilities.remove(QStringLiteral("activity"));
            server().setCapabilities(capabilities);
            _fixture->refreshCapabilities();
        }
        FileActivityListModel model;
        model.setAccountState(_fixture->accountState());
        model.setLocalPath(local(QStringLiteral("Docs/a.txt")));
        QTest::qWait(100);
        QCOMPARE(server().fileActivities().fetches().size(), 0);
        // The model must count as done although it never asked; otherwise a view would go on
        // offering to fetch more.
        QVERIFY(model.doneFetching());
        QCOMPARE(model.rowCount(), 0);
    }
};

// Supplies main() and runs the private slots as tests. The moc include after it is needed because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestFileDetails)
#include "testfiledetails.moc"
