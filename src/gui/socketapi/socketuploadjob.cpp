#include "socketapi/socketuploadjob.h"

#include "accounts/accountmanager.h"
#include "engine/syncengine.h"
#include "network/webdavjobs.h"
#include "socketapi/socketapijobv2.h"
#include "socketapi/socketapiprompt.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace ZAV {

SocketUploadJob::SocketUploadJob(const QSharedPointer<SocketApiJobV2> &job, QObject *parent)
    : QObject(parent)
    , _apiJob(job)
{
    connect(job.data(), &SocketApiJobV2::finished, this, &SocketUploadJob::goWhenIdle);

    const QJsonObject &arguments = job->arguments();
    _localPath = arguments.value(QStringLiteral("localPath")).toString();
    _remotePath = arguments.value(QStringLiteral("remotePath")).toString();
    if (!_remotePath.startsWith(QLatin1Char('/')))
        _remotePath.prepend(QLatin1Char('/'));
    _pattern = arguments.value(QStringLiteral("pattern")).toString();
    _accountName = arguments.value(QStringLiteral("account"))
                       .toObject()
                       .value(QStringLiteral("name"))
                       .toString();

    // Without an account there is nobody to upload for; no run is ever made.
    const AccountStatePtr accountState = AccountManager::instance()->account(_accountName);
    if (!accountState) {
        fail(tr("Account %1 not found").arg(_accountName));
        return;
    }
    if (QDir::isRelativePath(_localPath)) {
        fail(QStringLiteral("Local path must be a an absolute path"));
        return;
    }
    if (!_tmp.open()) {
        fail(QStringLiteral("Failed to create temporary database"));
        return;
    }

    _db = std::make_unique<SyncJournalDb>(_tmp.fileName());
    SyncOptions options;
    options.fillFromEnvironmentVariables();
    options.verifyChunkSizes();
    _engine = std::make_unique<SyncEngine>(accountState->account(),
                                           Utility::trailingSlashPath(_localPath), options,
                                           _remotePath, _db.get());
    connect(_engine.get(), &SyncEngine::itemCompleted, this,
            [this](const SyncFileItemPtr &item) { _syncedFiles.append(item->_file); });
    connect(_engine.get(), &SyncEngine::finished, this, [this](bool success) {
        if (success) {
            if (!_answered) {
                _answered = true;
                _apiJob->succeed(
                    {{QStringLiteral("localPath"), _localPath},
                     {QStringLiteral("syncedFiles"), QJsonArray::fromStringList(_syncedFiles)}});
            }
            return;
        }
        // A run that failed without saying why still gets an answer: the peer waits for one.
        fail(tr("The upload of %1 did not complete").arg(_localPath));
    });
    connect(_engine.get(), &SyncEngine::syncError, this,
            [this](const QString &message) { fail(message); });
}

SocketUploadJob::~SocketUploadJob() = default;

void SocketUploadJob::goWhenIdle()
{
    // An engine is not deleted in the middle of its run; the run ends first.
    if (_engine && _engine->isSyncRunning())
        connect(_engine.get(), &SyncEngine::finished, this, &QObject::deleteLater);
    else
        deleteLater();
}

void SocketUploadJob::fail(const QString &error)
{
    // The first failure is the answer; the run's later reports of it are not.
    if (_answered)
        return;
    _answered = true;
    _apiJob->fail(error);
}

void SocketUploadJob::start()
{
    if (!_engine)
        return;

    SyncOptions options = _engine->syncOptions();
    options.setFilePattern(_pattern);
    if (!options.fileRegex().isValid()) {
        fail(options.fileRegex().errorString());
        return;
    }
    _engine->setSyncOptions(options);

    // The files leave this computer for the server: the user decides, not the program that
    // asked.
    const QString accountName = _accountName;
    SocketApiPrompt::confirm(
        this, QStringLiteral("uploadFolderQuestion"), tr("Upload folder"),
        tr("Upload the files of \"%1\" that match \"%2\" to the new folder \"%3\" of the "
           "account %4?")
            .arg(QDir::toNativeSeparators(_localPath), _pattern, _remotePath, accountName),
        tr("Upload"), [this](bool confirmed) {
            if (confirmed)
                createRemoteDirectory();
            else
                fail(tr("The user declined the upload"));
        });
}

void SocketUploadJob::createRemoteDirectory()
{
    auto *mkcol = new MkColJob(_engine->account(), _remotePath, this);
    connect(mkcol, &MkColJob::finishedWithoutError, this, [this] { _engine->startSync(); });
    connect(mkcol, &MkColJob::finishedWithError, this, [this, mkcol](QNetworkReply *reply) {
        if (reply->error() == QNetworkReply::ContentOperationNotPermittedError)
            fail(QStringLiteral("Destination %1 already exists").arg(_remotePath));
        else
            fail(mkcol->errorString());
    });
    mkcol->start();
}

} // namespace ZAV
