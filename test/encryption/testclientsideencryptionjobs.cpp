// The request jobs of the server's encryption API against the test server over loopback HTTP:
// what each sends on servers below and from version 2.0 on, what it reports for every answer,
// and the lock token the lock jobs keep in a real journal (encrypted to the user's own key)
// until the folder is unlocked, including a lock an earlier run left behind.

#include "e2eeservice.h"
#include "encryption/clientsideencryption.h"
#include "encryption/deletemetadataapijob.h"
#include "encryption/encryptionhelper.h"
#include "encryption/getmetadataapijob.h"
#include "encryption/lockencryptfolderapijob.h"
#include "encryption/setencryptionflagapijob.h"
#include "encryption/signpublickeyapijob.h"
#include "encryption/storemetadataapijob.h"
#include "encryption/storeprivatekeyapijob.h"
#include "encryption/unlockencryptfolderapijob.h"
#include "encryption/updatemetadataapijob.h"
#include "loopbackaccount.h"
#include "ocsenvelope.h"
#include "syncjournaldb.h"

#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The lock and metadata tests use this id both as the last path segment of the request and as the
// key of the journal entry. None of them creates a folder for it; only testEncryptionFlag() makes
// a real one, because the server looks that id up.
const QByteArray folderId = "1042";

// A server with the encryption app of one API version, an account on it and a journal.
class Setup
{
public:
    // The capabilities have to be in the handler before takeServerState(), since base() and the
    // jobs derive the API version from the account: "1.2" leads to /api/v1/ and "2.0" to /api/v2/.
    explicit Setup(const QString &apiVersion)
    {
        server.handler().mergeCapabilities(E2eeService::capabilities(apiVersion));
        server.takeServerState();
        // The journal is a real database file inside the temporary directory, so what a job writes
        // through the raw pointer can be read back here. Setup keeps ownership; a job that was
        // handed journal.get() must not run on after its Setup is gone.
        journal = std::make_unique<SyncJournalDb>(dir.filePath(QStringLiteral(".sync_test.db")));
    }

    AccountPtr account() const { return server.account(); }
    E2eeService &e2ee() { return server.handler().e2ee(); }
    // The leading slash matches the paths the handler logs and injects faults for. Jobs that take
    // a path themselves want e2eeBaseUrl() without it, see testKeyJobs().
    QString base() const { return QStringLiteral("/") + e2eeBaseUrl(server.account()); }
    QList<LoggedRequest> requests(const QByteArray &verb, const QString &resource)
    {
        return server.handler().requests(verb, base() + resource);
    }

    // A lock taken through the job; its token, empty on failure.
    QByteArray lock(const QSslKey &publicKey = {}, quint64 counter = 0)
    {
        // With the default null key the job writes nothing to the journal, so a test that wants a
        // kept token has to pass a real public key. A counter of 0 means that none is sent.
        auto *job = new LockEncryptFolderApiJob(account(), folderId, journal.get(), publicKey);
        job->setCounter(counter);
        QSignalSpy success(job, &LockEncryptFolderApiJob::success);
        job->start();
        // Only success is watched. A refusal therefore isn't noticed at once but runs into the
        // full ten seconds before the empty token comes back, which is why tests that expect an
        // error build the job themselves.
        if (!success.wait(10000))
            return {};
        return success.first().at(1).toByteArray();
    }

    // An identity for the account, so that its own key can keep lock tokens.
    bool createIdentity()
    {
        // Generating keys has to be allowed before initialize() runs, as nothing here has stored
        // any for this fresh account.
        account()->setE2eEncryptionKeysGenerationAllowed(true);
        QSignalSpy finished(account()->e2e(), &ClientSideEncryption::initializationFinished);
        account()->e2e()->initialize(account());
        // The long limit leaves room for generating the key pair. The signal's argument is read
        // only after wait() has succeeded, because first() on an empty spy is invalid; a timeout
        // and a reported failure both give false.
        return finished.wait(60000) && finished.first().first().toBool();
    }

    // Members are destroyed in reverse order, so the journal is closed before the directory
    // holding its file is removed. Keep the journal last.
    LoopbackAccount server;
    QTemporaryDir dir;
    std::unique_ptr<SyncJournalDb> journal;
};

QString queryValue(const LoggedRequest &request, const QString &name)
{
    // Fully decoded, so that a value can be compared with plain text. A missing item gives an
    // empty string, the same as an empty value; where absence matters, the tests use
    // hasQueryItem() or search the query text.
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

// Qt Test runs the private slots, each once per row of its _data() slot if it has one. Every test
// builds its own Setup, so locks, request logs and journal entries never carry over from one row
// to the next. Spies are created before start(), so that no signal can be missed.
class TestClientSideEncryptionJobs : public QObject
{
    Q_OBJECT

private slots:
    void testMetadataRoundTrip_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<QByteArray>("signature");
        // The 1.2 row passes a signature as well, to show that the job leaves it out there. The
        // last row passes none on 2.0, where the header must then be missing altogether rather
        // than be sent empty.
        QTest::newRow("1.2") << QStringLiteral("1.2") << QByteArray("c2lnbmF0dXJl");
        QTest::newRow("2.0") << QStringLiteral("2.0") << QByteArray("c2lnbmF0dXJl");
        QTest::newRow("2.0 without signature") << QStringLiteral("2.0") << QByteArray();
    }

    // Lock, store, fetch, update, delete, unlock: the requests as each version wants them.
    void testMetadataRoundTrip()
    {
        QFETCH(QString, apiVersion);
        QFETCH(QByteArray, signature);
        Setup setup(apiVersion);
        const bool version2 = apiVersion.startsWith(QLatin1Char('2'));
        QCOMPARE(setup.base().contains(QLatin1String(version2 ? "/api/v2/" : "/api/v1/")), true);

        // The steps below build on each other: store, update, delete and unlock all present this
        // token, and each one works on what the step before left on the server.
        const QByteArray token = setup.lock();
        QVERIFY(!token.isEmpty());
        QCOMPARE(setup.e2ee().lock(folderId)->token, token);

        // Characters the form must encode: "+", "/", "=", "&", blanks and beyond ASCII.
        const QByteArray metadata = "{\"metadata\":\"a+b/c=d&e f\",\"name\":\"\xc3\xa9t\xc3\xa9\"}";
        auto *store
            = new StoreMetaDataApiJob(setup.account(), folderId, token, metadata, signature);
        QSignalSpy stored(store, &StoreMetaDataApiJob::success);
        store->start();
        QVERIFY(stored.wait(10000));
        QCOMPARE(setup.e2ee().metadata(folderId), metadata);
        const LoggedRequest post
            = setup.requests("POST", QStringLiteral("meta-data/") + QString::fromLatin1(folderId))
                  .first();
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(post.header("OCS-APIREQUEST"), QByteArray("true"));
        QCOMPARE(queryValue(post, QStringLiteral("format")), QStringLiteral("json"));
        // The whole body is compared, so the encoding must match byte for byte: "a+b/c" becomes
        // "a%2Bb%2Fc", a blank "%20" and the two bytes of "é" "%C3%A9".
        QCOMPARE(post.body, "metaData=" + metadata.toPercentEncoding());
        // In a form body a bare "+" is read as a blank. One left in the metadata would arrive
        // changed, and an "&" would cut the value short.
        QVERIFY(!post.body.contains('+') && !post.body.contains(' '));
        // Version 2 carries the token in a header, version 1 in the query. Each branch also checks
        // that the token is missing from the other place.
        if (version2) {
            QCOMPARE(post.header("e2e-token"), token);
            QVERIFY(!post.url.query().contains(QLatin1String("e2e-token")));
            QCOMPARE(post.hasHeader("X-HX-E2EE-SIGNATURE"), !signature.isEmpty());
            QCOMPARE(setup.e2ee().metadataSignature(folderId), signature);
        } else {
            QCOMPARE(queryValue(post, QStringLiteral("e2e-token")), QString::fromLatin1(token));
            QVERIFY(!post.hasHeader("e2e-token"));
            QVERIFY(!post.hasHeader("X-HX-E2EE-SIGNATURE"));
        }

        // Fetched back; the signature only from version 2 on, even when the server sends it.
        setup.e2ee().setMetadata(folderId, metadata, "c2VydmVyIHNpZ25hdHVyZQ==");
        auto *get = new GetMetadataApiJob(setup.account(), folderId);
        QSignalSpy received(get, &GetMetadataApiJob::jsonReceived);
        get->start();
        QVERIFY(received.wait(10000));
        // The signal carries the JSON document first and the HTTP status second.
        QCOMPARE(received.first().at(1).toInt(), 200);
        // The metadata comes back as a JSON string under ocs, data, meta-data. Turning it into
        // UTF-8 again must give the very bytes that were stored, including the two accented
        // letters.
        QCOMPARE(received.first()
                     .first()
                     .toJsonDocument()
                     .object()
                     .value(QStringLiteral("ocs"))
                     .toObject()
                     .value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("meta-data"))
                     .toString()
                     .toUtf8(),
                 metadata);
        QCOMPARE(get->signature(),
                 version2 ? QByteArray("c2VydmVyIHNpZ25hdHVyZQ==") : QByteArray());

        // The extra blank makes the new text differ from the stored one, so the comparison below
        // passes only if the PUT really replaced it.
        const QByteArray changed = metadata + " ";
        // The metadata comes before the token here, while StoreMetaDataApiJob takes the token
        // first. Both are byte arrays, so the compiler doesn't notice when they are swapped.
        auto *update
            = new UpdateMetadataApiJob(setup.account(), folderId, changed, token, signature);
        QSignalSpy updated(update, &UpdateMetadataApiJob::success);
        update->start();
        QVERIFY(updated.wait(10000));
        QCOMPARE(setup.e2ee().metadata(folderId), changed);
        const LoggedRequest put
            = setup.requests("PUT", QStringLiteral("meta-data/") + QString::fromLatin1(folderId))
                  .first();
        QCOMPARE(put.body, "metaData=" + changed.toPercentEncoding());
        QCOMPARE(put.hasHeader("e2e-token"), version2);

        auto *remove = new DeleteMetadataApiJob(setup.account(), folderId, token);
        QSignalSpy removed(remove, &DeleteMetadataApiJob::success);
        remove->start();
        QVERIFY(removed.wait(10000));
        QVERIFY(setup.e2ee().metadata(folderId).isEmpty());
        // Deleting sends the token as a header on both versions, unlike storing and updating,
        // which do so only from 2.0 on. The same holds for the unlock below.
        QCOMPARE(
            setup.requests("DELETE", QStringLiteral("meta-data/") + QString::fromLatin1(folderId))
                .first()
                .header("e2e-token"),
            token);

        auto *unlock
            = new UnlockEncryptFolderApiJob(setup.account(), folderId, token, setup.journal.get());
        QSignalSpy unlocked(unlock, &UnlockEncryptFolderApiJob::success);
        unlock->start();
        QVERIFY(unlocked.wait(10000));
        QVERIFY(!setup.e2ee().lock(folderId));
        const LoggedRequest del
            = setup.requests("DELETE", QStringLiteral("lock/") + QString::fromLatin1(folderId))
                  .first();
        QCOMPARE(del.header("e2e-token"), token);
        // Without setShouldRollbackMetadataChanges() the request has no abort item at all;
        // testUnlockAnswers() covers the other case.
        QVERIFY(!QUrlQuery(del.url).hasQueryItem(QStringLiteral("abort")));
    }

    void testMetadataErrors()
    {
        Setup setup(QStringLiteral("2.0"));
        // No metadata yet.
        auto *get = new GetMetadataApiJob(setup.account(), folderId);
        QSignalSpy getError(get, &GetMetadataApiJob::error);
        get->start();
        QVERIFY(getError.wait(10000));
        QCOMPARE(getError.first().at(0).toByteArray(), folderId);
        QCOMPARE(getError.first().at(1).toInt(), 404);

        // A store without the lock's token is refused; the job stays for its owner.
        QObject owner;
        // The job is a child of owner, and the QPointer turns null if anything deletes it. No lock
        // was ever taken in this test, so the token matches nothing and the server answers 403.
        QPointer<StoreMetaDataApiJob> store
            = new StoreMetaDataApiJob(setup.account(), folderId, "not-the-token", "{}", {}, &owner);
        QSignalSpy storeError(store.data(), &StoreMetaDataApiJob::error);
        store->start();
        QVERIFY(storeError.wait(10000));
        QCOMPARE(storeError.first().at(1).toInt(), 403);
        // Lets the event loop run for a moment, so that a deferred deletion of the job would take
        // effect before the pointer is checked.
        QTest::qWait(50);
        QVERIFY(store);

        // No HTTP answer at all: status 0.
        setup.server.handler().injectDrop(
            "GET", setup.base() + QStringLiteral("meta-data/") + QString::fromLatin1(folderId),
            FakeResponse::Drop::BeforeHeaders);
        // This is the same request that gave 404 above. Status 0 therefore shows that the
        // connection was dropped, and that a lost answer can be told from a refusal.
        auto *dropped = new GetMetadataApiJob(setup.account(), folderId);
        QSignalSpy droppedError(dropped, &GetMetadataApiJob::error);
        dropped->start();
        QVERIFY(droppedError.wait(10000));
        QCOMPARE(droppedError.first().at(1).toInt(), 0);
    }

    void testLockCounter_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<quint64>("counter");
        QTest::addColumn<bool>("header");
        // The header needs both a version from 2.0 on and a counter other than 0: 7 is sent on 2.0
        // but dropped on 1.2, and 0 is left out even on 2.0.
        QTest::newRow("2.0 with counter") << QStringLiteral("2.0") << quint64(7) << true;
        QTest::newRow("2.0 without counter") << QStringLiteral("2.0") << quint64(0) << false;
        QTest::newRow("1.2 with counter") << QStringLiteral("1.2") << quint64(7) << false;
    }

    void testLockCounter()
    {
        QFETCH(QString, apiVersion);
        QFETCH(quint64, counter);
        QFETCH(bool, header);
        Setup setup(apiVersion);
        QVERIFY(!setup.lock({}, counter).isEmpty());
        const LoggedRequest post
            = setup.requests("POST", QStringLiteral("lock/") + QString::fromLatin1(folderId))
                  .first();
        QCOMPARE(post.hasHeader("X-HX-E2EE-COUNTER"), header);
        if (header)
            QCOMPARE(post.header("X-HX-E2EE-COUNTER"), QByteArray::number(counter));
        QCOMPARE(queryValue(post, QStringLiteral("format")), QStringLiteral("json"));
        // Without a public key nothing goes to the journal.
        QVERIFY(setup.journal->e2EeLockedFolder(folderId).isEmpty());
    }

    void testLockRefusals_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("status");
        QTest::newRow("locked by somebody") << QStringLiteral("locked") << 423;
        QTest::newRow("stale counter") << QStringLiteral("counter") << 403;
        // -1 is no HTTP status: the request itself succeeded, but its answer held no token to work
        // with. 0 stands for no answer at all.
        QTest::newRow("no token in the answer") << QStringLiteral("no token") << -1;
        QTest::newRow("no answer") << QStringLiteral("dropped") << 0;
    }

    void testLockRefusals()
    {
        QFETCH(QString, refusal);
        QFETCH(int, status);
        Setup setup(QStringLiteral("2.0"));
        const QString lockPath
            = setup.base() + QStringLiteral("lock/") + QString::fromLatin1(folderId);
        quint64 counter = 0;
        if (refusal == QLatin1String("locked")) {
            // The first lock stays in place and its token is thrown away, so the job under test
            // meets a folder that is already locked.
            QVERIFY(!setup.lock().isEmpty());
        } else if (refusal == QLatin1String("counter")) {
            // Locks and unlocks once with counter 5, then lets the job under test come with 5
            // again, which the server refuses as not newer. The unlock has to be through first, or
            // the answer would be 423 for the lock instead of 403 for the counter.
            QVERIFY(!setup.lock({}, 5).isEmpty());
            setup.e2ee().setMetadata(folderId, {});
            // The lock was taken without a key, so there is no journal entry to remove and the job
            // gets no journal.
            auto *unlock = new UnlockEncryptFolderApiJob(
                setup.account(), folderId, setup.e2ee().lock(folderId)->token, nullptr);
            QSignalSpy done(unlock, &UnlockEncryptFolderApiJob::done);
            unlock->start();
            QVERIFY(done.wait(10000));
            counter = 5;
        } else if (refusal == QLatin1String("no token")) {
            // Replaces the lock answer by a well-formed envelope with an empty data object. The
            // path is escaped because the route is a regular expression.
            setup.server.handler().addRoute(
                "POST", QRegularExpression(QRegularExpression::escape(lockPath)),
                [](const FakeRequest &request) {
                    return OcsEnvelope::reply(request, QJsonObject{});
                });
        } else {
            setup.server.handler().injectDrop("POST", lockPath, FakeResponse::Drop::BeforeHeaders);
        }

        const QSslKey publicKey;
        auto *job = new LockEncryptFolderApiJob(setup.account(), folderId, setup.journal.get(),
                                                publicKey);
        job->setCounter(counter);
        QSignalSpy error(job, &LockEncryptFolderApiJob::error);
        QSignalSpy success(job, &LockEncryptFolderApiJob::success);
        job->start();
        QVERIFY(error.wait(10000));
        QCOMPARE(error.first().at(0).toByteArray(), folderId);
        QCOMPARE(error.first().at(1).toInt(), status);
        // A failed lock reports through error alone; a caller that waits for either signal gets
        // just one of them.
        QVERIFY(success.isEmpty());
        QVERIFY(setup.journal->e2EeLockedFolder(folderId).isEmpty());
    }

    // The token is kept in the journal, readable with the user's own private key only, and a
    // later lock lifts a lock an interrupted run left behind (rolling its changes back).
    void testLeftoverLockIsLifted()
    {
        Setup setup(QStringLiteral("2.0"));
        // The identity has to exist before publicKey() is read; with a null key the lock would
        // leave nothing behind in the journal.
        QVERIFY(setup.createIdentity());
        const QSslKey publicKey = setup.account()->e2e()->publicKey();
        // Set before the first lock, since this is the state the server goes back to when that
        // lock is aborted.
        setup.e2ee().setMetadata(folderId, "before the interrupted run");

        const QByteArray first = setup.lock(publicKey);
        QVERIFY(!first.isEmpty());
        const QByteArray kept = setup.journal->e2EeLockedFolder(folderId);
        // The journal holds the token encrypted and then in base64. The plain token must not show
        // up in it, and only decoding followed by decrypting with the private key gives it back.
        QVERIFY(!kept.isEmpty() && !kept.contains(first));
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(setup.account()->e2e()->privateKey(),
                                                           QByteArray::fromBase64(kept)),
                 first);
        // The run changed the metadata under its lock, then died.
        setup.e2ee().setMetadata(folderId, "half-written");

        // Leaves only the second lock's requests in the log, so that their number and order can be
        // checked exactly.
        setup.server.handler().clearRequestLog();
        const QByteArray second = setup.lock(publicKey);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        const auto log = setup.server.handler().requestLog();
        // Two requests and no more: the job finds the leftover token in the journal and lifts that
        // lock first, without trying a POST that would fail. The DELETE carries the decrypted old
        // token, with abort=true so that the half-written metadata is undone.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).verb, QByteArray("DELETE"));
        QCOMPARE(log.at(0).header("e2e-token"), first);
        QCOMPARE(QUrlQuery(log.at(0).url).queryItemValue(QStringLiteral("abort")),
                 QStringLiteral("true"));
        QCOMPARE(log.at(1).verb, QByteArray("POST"));
        QCOMPARE(setup.e2ee().metadata(folderId), QByteArray("before the interrupted run"));
        // The entry must now hold the second token. If the first were still there, a later run
        // would try to lift a lock that no longer exists.
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(
                     setup.account()->e2e()->privateKey(),
                     QByteArray::fromBase64(setup.journal->e2EeLockedFolder(folderId))),
                 second);
    }

    // When the lift gets no answer, the lock job gives up after one try instead of going
    // round for as long as the server is silent.
    void testLeftoverLockWithoutAnswer()
    {
        Setup setup(QStringLiteral("2.0"));
        QVERIFY(setup.createIdentity());
        const QSslKey publicKey = setup.account()->e2e()->publicKey();
        // This lock is never released, so its journal entry plays the part of the leftover.
        QVERIFY(!setup.lock(publicKey).isEmpty());
        const QString lockPath
            = setup.base() + QStringLiteral("lock/") + QString::fromLatin1(folderId);
        setup.server.handler().injectDrop("DELETE", lockPath, FakeResponse::Drop::BeforeHeaders);
        setup.server.handler().clearRequestLog();

        auto *job = new LockEncryptFolderApiJob(setup.account(), folderId, setup.journal.get(),
                                                publicKey);
        QSignalSpy error(job, &LockEncryptFolderApiJob::error);
        job->start();
        QVERIFY(error.wait(10000));
        // The lock job passes on the status of the failed lift, here 0.
        QCOMPARE(error.first().at(1).toInt(), 0);
        // One lift; Qt's HTTP layer itself may send it once more when a reused connection
        // closes without an answer.
        const auto lifts = setup.server.handler().requests("DELETE", lockPath).size();
        QVERIFY2(lifts >= 1 && lifts <= 2, QByteArray::number(lifts).constData());
        // As long as the old lock may still stand, no new one is asked for.
        QCOMPARE(setup.server.handler().requests("POST", lockPath).size(), 0);
        // Still kept, for the next try.
        QVERIFY(!setup.journal->e2EeLockedFolder(folderId).isEmpty());
    }

    void testUnlockAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("unlocked") << QStringLiteral("ok") << 200 << false;
        QTest::newRow("not locked") << QStringLiteral("404") << 404 << false;
        QTest::newRow("server error") << QStringLiteral("500") << 500 << false;
        // Any HTTP answer, even 404 or 500, removes the kept token. Only without an answer does it
        // stay, because the server may still hold the lock and the token is needed to lift it
        // later.
        QTest::newRow("no answer") << QStringLiteral("dropped") << 0 << true;
    }

    void testUnlockAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(bool, tokenKept);
        Setup setup(QStringLiteral("2.0"));
        const QByteArray token = setup.lock();
        QVERIFY(!token.isEmpty());
        // The lock above was taken without a key and kept nothing, so an entry is written by hand.
        // Its text doesn't matter: the unlock job is given the token directly, and only whether
        // the entry survives is checked.
        setup.journal->setE2EeLockedFolder(folderId, "kept token");
        const QString lockPath
            = setup.base() + QStringLiteral("lock/") + QString::fromLatin1(folderId);
        if (answer == QLatin1String("404"))
            setup.server.handler().injectError("DELETE", lockPath, 404);
        if (answer == QLatin1String("500"))
            setup.server.handler().injectError("DELETE", lockPath, 500);
        if (answer == QLatin1String("dropped"))
            setup.server.handler().injectDrop("DELETE", lockPath,
                                              FakeResponse::Drop::BeforeHeaders);

        auto *job
            = new UnlockEncryptFolderApiJob(setup.account(), folderId, token, setup.journal.get());
        // Has to be set before start(), as it decides whether the request carries abort=true.
        job->setShouldRollbackMetadataChanges(true);
        QVERIFY(job->shouldRollbackMetadataChanges());
        // Records the signals in the order they are emitted. A caller can rely on done coming
        // first in every case, followed by either success or error.
        QStringList order;
        connect(job, &UnlockEncryptFolderApiJob::done, this,
                [&order] { order << QStringLiteral("done"); });
        connect(job, &UnlockEncryptFolderApiJob::success, this,
                [&order] { order << QStringLiteral("success"); });
        connect(job, &UnlockEncryptFolderApiJob::error, this,
                [&order](const QByteArray &, int code, const QString &) {
                    order << QStringLiteral("error %1").arg(code);
                });
        QSignalSpy done(job, &UnlockEncryptFolderApiJob::done);
        job->start();
        // The wait ends only once control is back in the event loop. What the job emits right
        // after done, and its change to the journal, are therefore already in place for the checks
        // below.
        QVERIFY(done.wait(10000));
        QCOMPARE(order,
                 (QStringList{QStringLiteral("done"),
                              status == 200 ? QStringLiteral("success")
                                            : QStringLiteral("error %1").arg(status)}));
        QCOMPARE(setup.journal->e2EeLockedFolder(folderId).isEmpty(), !tokenKept);
        QCOMPARE(
            QUrlQuery(
                setup.requests("DELETE", QStringLiteral("lock/") + QString::fromLatin1(folderId))
                    .first()
                    .url)
                .queryItemValue(QStringLiteral("abort")),
            QStringLiteral("true"));
    }

    void testEncryptionFlag()
    {
        Setup setup(QStringLiteral("2.0"));
        ServerItem &folder = setup.server.handler().tree().mkdir(QStringLiteral("secret"));
        // The id is the server's own number for the folder, written in decimal; the request names
        // the folder by it and not by its path.
        const QByteArray id = QByteArray::number(folder.fileId);

        auto *set = new SetEncryptionFlagApiJob(setup.account(), id, SetEncryptionFlagApiJob::Set);
        QSignalSpy setDone(set, &SetEncryptionFlagApiJob::success);
        set->start();
        QVERIFY(setDone.wait(10000));
        QVERIFY(setup.server.handler().tree().find(QStringLiteral("secret"))->encrypted);
        // Setting the flag is a PUT with an empty body, clearing it a DELETE on the same path, so
        // verb and id say it all.
        QCOMPARE(setup.requests("PUT", QStringLiteral("encrypted/") + QString::fromLatin1(id))
                     .first()
                     .body,
                 QByteArray());

        auto *clear
            = new SetEncryptionFlagApiJob(setup.account(), id, SetEncryptionFlagApiJob::Clear);
        QSignalSpy clearDone(clear, &SetEncryptionFlagApiJob::success);
        clear->start();
        QVERIFY(clearDone.wait(10000));
        QVERIFY(!setup.server.handler().tree().find(QStringLiteral("secret"))->encrypted);
        QCOMPARE(
            setup.requests("DELETE", QStringLiteral("encrypted/") + QString::fromLatin1(id)).size(),
            1);

        // No folder with this id was created, so the server answers 404. The action is left to the
        // constructor's default.
        auto *missing = new SetEncryptionFlagApiJob(setup.account(), "999999");
        QSignalSpy missingError(missing, &SetEncryptionFlagApiJob::error);
        missing->start();
        QVERIFY(missingError.wait(10000));
        QCOMPARE(missingError.first().at(1).toInt(), 404);
    }

    // The key jobs report the answer with its HTTP status, also when it is an error.
    void testKeyJobs_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("refused") << 403;
        QTest::newRow("server error") << 500;
    }

    void testKeyJobs()
    {
        QFETCH(int, status);
        Setup setup(QStringLiteral("2.0"));
        // Without the leading slash, as the two key jobs take their path; the injected errors need
        // it added.
        const QString base = e2eeBaseUrl(setup.account());
        if (status != 200) {
            // The injected errors carry an OCS envelope as their body, so that the jobs have JSON
            // to hand on with the status.
            setup.server.handler().injectError(
                "POST", QStringLiteral("/") + base + QStringLiteral("private-key"), status,
                OcsEnvelope::json(QJsonValue(), status, QStringLiteral("no")));
            setup.server.handler().injectError(
                "POST", QStringLiteral("/") + base + QStringLiteral("public-key"), status,
                OcsEnvelope::json(QJsonValue(), status, QStringLiteral("no")));
        }

        // Holds characters that a form body must escape: the text goes out as
        // "abc%2B%2F%3D%7Cdef%20ghi".
        const QByteArray text = "abc+/=|def ghi";
        auto *store
            = new StorePrivateKeyApiJob(setup.account(), base + QStringLiteral("private-key"));
        store->setPrivateKey(text);
        // There is no separate error signal to watch here: jsonReceived comes for 200, 403 and 500
        // alike, and its second argument tells them apart.
        QSignalSpy stored(store, &StorePrivateKeyApiJob::jsonReceived);
        store->start();
        QVERIFY(stored.wait(10000));
        QCOMPARE(stored.first().at(1).toInt(), status);
        const LoggedRequest post = setup.requests("POST", QStringLiteral("private-key")).first();
        QCOMPARE(post.body, "privateKey=" + text.toPercentEncoding());
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(queryValue(post, QStringLiteral("format")), QStringLiteral("json"));
        // The service keeps the decoded text under the account's user, so this compares with the
        // plain text and not with the encoded body.
        if (status == 200)
            QCOMPARE(setup.e2ee().privateKey(setup.account()->davUser()), text);

        auto *sign = new SignPublicKeyApiJob(setup.account(), base + QStringLiteral("public-key"));
        sign->setCsr(
            "-----BEGIN CERTIFICATE REQUEST-----\nnot one\n-----END CERTIFICATE REQUEST-----\n");
        QSignalSpy signedReply(sign, &SignPublicKeyApiJob::jsonReceived);
        sign->start();
        // In the "accepted" row nothing is injected and the server judges the request itself,
        // which gives 400. In the other two rows the injected 403 or 500 comes first.
        QVERIFY(signedReply.wait(10000));
        // The test server refuses a request that is none with 400.
        QCOMPARE(signedReply.first().at(1).toInt(), status == 200 ? 400 : status);
        // Checks the decoded form field up to and including the first line break, which has to
        // survive the encoding for the PEM text to stay readable.
        QVERIFY(E2eeService::formValue(
                    setup.requests("POST", QStringLiteral("public-key")).first().body, "csr")
                    .startsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
    }
};

// The jobs need an event loop but no GUI, so a core application is enough. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestClientSideEncryptionJobs)
#include "testclientsideencryptionjobs.moc"
