/*
 * Runs uploads from a temporary folder against a test server in the same process and records what
 * each run reports. The constructor ties the account to the request handler, directly or through a
 * listening HTTP server, and opens the journal in that folder. A test writes files, makes items
 * from them and starts a run, which gets a new propagator; the journal and the server's files stay
 * from run to run. The propagator's signals fill the result members while waitForRun() turns the
 * event loop, so the results are to be read after it returns.
 */
#include "testuploadfixture.h"

#include "base/filesystem.h"
#include "fakeaccessmanager.h"
#include "fixedpasswordcredentials.h"
#include "propagation/bulkpropagatorjob.h"
#include "propagation/propagateuploadng.h"
#include "propagation/propagateuploadv1.h"
#include "serveraccount.h"
#include "testutils.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>

using namespace ZAV;
using namespace FakeServer;

UploadFixture::UploadFixture(Transport transport)
    : _dir(QDir::tempPath() + QStringLiteral("/tavrel-upload-XXXXXX"))
    , _handler(std::make_unique<FakeServerHandler>())
    , _uploads(std::make_unique<UploadService>(*_handler))
{
    journal = std::make_unique<SyncJournalDb>(localPath(QStringLiteral(".sync_test.db")));
    if (transport == Transport::Loopback) {
        _server = std::make_unique<FakeHttpServer>(_handler.get());
        if (!_server->listen())
            qFatal("The test server cannot listen: %s", qPrintable(_server->errorString()));
        account = Account::create();
        setUpServerAccount(
            account, _server->url(), QStringLiteral("admin"),
            new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("admin")));
    } else {
        account = inProcessAccount(_handler.get());
    }
    refreshCapabilities();
    // The files a test writes are old enough at once.
    PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::milliseconds(0);
}

UploadFixture::~UploadFixture()
{
    // The propagator holds a raw pointer to the journal, so it goes first, and the journal goes
    // while its folder still exists. Left to the order of the declarations, the handler and the
    // folder would be destroyed before both.
    propagator.reset();
    journal.reset();
    _relay.reset();
}

FakeServer::ThrottledRelay &UploadFixture::throttleUpward(qint64 bytesPerSecond)
{
    Q_ASSERT(_server);
    _relay = std::make_unique<ThrottledRelay>(_server->port(), bytesPerSecond);
    if (!_relay->listen())
        qFatal("The relay cannot listen");
    account->setUrl(_relay->url(_server->url()));
    return *_relay;
}

void UploadFixture::refreshCapabilities()
{
    account->setServerVersion(_handler->serverVersion());
    account->setCapabilities(_handler->capabilities().toVariantMap());
}

QString UploadFixture::localPath(const QString &relative) const
{
    return _dir.path() + QLatin1Char('/') + relative;
}

void UploadFixture::writeFile(const QString &relative, const QByteArray &content, qint64 mtime)
{
    // A failed QVERIFY marks the test as failed but returns from this helper only; the caller goes
    // on.
    QVERIFY(TestUtils::writeFile(localPath(relative), content));
    FileSystem::setModTime(localPath(relative),
                           mtime > 0 ? mtime : QDateTime::currentSecsSinceEpoch() - 60);
}

SyncFileItemPtr UploadFixture::uploadItem(const QString &relative, const QByteArray &etag)
{
    auto item = SyncFileItemPtr::create();
    item->_file = relative;
    item->_originalFile = relative;
    item->_type = ItemTypeFile;
    item->_direction = SyncFileItem::Up;
    item->_instruction = etag.isEmpty() ? TARVO_INSTRUCTION_NEW : TARVO_INSTRUCTION_SYNC;
    item->_etag = etag;
    // Size and time are read from the disk now, so the file has to be written before its item is
    // made.
    item->_size = FileSystem::getSize(localPath(relative));
    item->_modtime = FileSystem::getModTime(localPath(relative));
    return item;
}

void UploadFixture::startRun(const SyncFileItemVector &items)
{
    completed.clear();
    completionCount.clear();
    finishedStatus = SyncFileItem::NoStatus;
    finishedCount = 0;
    // Assigning the new propagator alone would build it while the old one was still alive on the
    // same journal.
    propagator.reset();
    propagator = std::make_unique<UploadPropagator>(account, localPath(), QStringLiteral("/"),
                                                    journal.get(), bulkBlockList);
    propagator->setSyncOptions(options);
    QObject::connect(propagator.get(), &TesselPropagator::itemCompleted, propagator.get(),
                     [this](const SyncFileItemPtr &item, ErrorCategory) {
                         completed.append(item);
                         ++completionCount[item->destination()];
                     });
    QObject::connect(propagator.get(), &TesselPropagator::finished, propagator.get(),
                     [this](SyncFileItem::Status status) {
                         finishedStatus = status;
                         ++finishedCount;
                         anotherSyncNeeded = propagator->_anotherSyncNeeded;
                     });
    // The propagator gets the items in sorted order, whatever order the test lists them in.
    SyncFileItemVector sorted = items;
    std::sort(sorted.begin(), sorted.end());
    propagator->start(std::move(sorted));
}

void UploadFixture::abortAtFirstRequest(const QByteArray &verb)
{
    abortedAtRequest = false;
    handler().setRequestHook(
        [this, verb](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.verb == verb && !abortedAtRequest) {
                abortedAtRequest = true;
                // The propagator is looked up when the request arrives, so the hook can be set
                // before startRun(). As the timer's context it also cancels the abort if it is
                // destroyed within the 50 ms.
                QTimer::singleShot(50, propagator.get(), [this] { propagator->abort(); });
            }
            return std::nullopt;
        });
}

SyncFileItem::Status UploadFixture::waitForRun(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (finishedCount == 0 && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return finishedCount == 0 ? SyncFileItem::NoStatus : finishedStatus;
}

SyncFileItem::Status UploadFixture::run(const SyncFileItemVector &items, int timeoutMs)
{
    startRun(items);
    return waitForRun(timeoutMs);
}

SyncFileItemPtr UploadFixture::completedItem(const QString &path) const
{
    for (const auto &item : completed) {
        if (item->destination() == path)
            return item;
    }
    return {};
}
