#include "e2eesyncfixture.h"

#include "e2eemetadatafixture.h"
#include "encryption/clientsideencryption.h"
#include "propagation/encryptfolderjob.h"
#include "propagation/propagateuploadencrypted.h"
#include "testutils.h"
#include "usertempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUuid>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The server keeps a folder's lock and metadata under the id the client sent.
QByteArray folderDocument(const E2eeService &e2ee, const ServerItem &folder)
{
    const QByteArray numeric = e2ee.metadata(QByteArray::number(folder.fileId));
    return numeric.isEmpty() ? e2ee.metadata(folder.id) : numeric;
}

} // namespace

E2eeSyncFixture::E2eeSyncFixture(const QString &apiVersion)
    : _client(std::make_unique<SyncEngineFixture>())
{
    handler().mergeCapabilities(E2eeService::capabilities(apiVersion));
    _client->refreshServerState();
}

E2eeSyncFixture::~E2eeSyncFixture() = default;

bool E2eeSyncFixture::setUp()
{
    // Entries of separate test programs never meet in the credential store.
    account()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    account()->setE2eEncryptionKeysGenerationAllowed(true);
    QSignalSpy finished(account()->e2e(), &ClientSideEncryption::initializationFinished);
    account()->e2e()->initialize(account());
    if (!finished.wait(60000) || account()->e2e()->privateKey().isEmpty())
        return false;
    handler().clearRequestLog();
    return true;
}

SyncEngineFixture &E2eeSyncFixture::secondClient()
{
    if (!_secondClient)
        _secondClient = std::make_unique<SyncEngineFixture>(*_client);
    return *_secondClient;
}

bool E2eeSyncFixture::makeEncryptedFolder(const QString &path)
{
    if (!_client->mkdirLocal(path) || !_client->run())
        return false;
    const ServerItem *folder = handler().tree().find(path);
    if (!folder)
        return false;
    EncryptFolderJob job(account(), &_client->journal(), path, {}, QStringLiteral("/"),
                         QByteArray::number(folder->fileId));
    QSignalSpy finished(&job, &EncryptFolderJob::finished);
    job.start();
    return finished.wait(30000) && finished.first().first().toInt() == EncryptFolderJob::Success;
}

QMap<QString, QByteArray> E2eeSyncFixture::serverClearTree(FakeServerHandler &handler,
                                                           const AccountPtr &account,
                                                           const QString &topLevel, QString *error,
                                                           QStringList *unnamed)
{
    const ServerTree &tree = handler.tree();
    const E2eeService &e2ee = handler.e2ee();
    const ServerItem *root = tree.find(topLevel);
    if (!root || !root->encrypted) {
        *error = QStringLiteral("no encrypted folder %1 on the server").arg(topLevel);
        return {};
    }

    QJsonArray items;
    const auto addItem = [&](const ServerItem &item) {
        QJsonObject entry{{QStringLiteral("path"), item.path},
                          {QStringLiteral("isDirectory"), item.isDirectory}};
        if (item.isDirectory)
            entry.insert(QStringLiteral("document"), QString::fromUtf8(folderDocument(e2ee, item)));
        else
            entry.insert(QStringLiteral("content"), QString::fromLatin1(item.content.toHex()));
        items.append(entry);
    };
    addItem(*root);
    for (const ServerItem *item : tree.descendants(topLevel))
        addItem(*item);

    const QJsonObject job{
        {QStringLiteral("op"), QStringLiteral("readTree")},
        {QStringLiteral("userId"), account->davUser()},
        {QStringLiteral("privateKey"), QString::fromLatin1(account->e2e()->privateKey())},
        {QStringLiteral("root"), topLevel},
        {QStringLiteral("items"), items},
    };
    const QJsonObject result = E2eeMetadataFixture::runDocuments(job, error);
    QMap<QString, QByteArray> clear;
    const QJsonObject found = result.value(QStringLiteral("tree")).toObject();
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        clear.insert(it.key(), QByteArray::fromHex(it.value().toString().toLatin1()));
    if (unnamed) {
        for (const auto &path : result.value(QStringLiteral("unnamed")).toArray())
            unnamed->append(path.toString());
    }
    return clear;
}

QMap<QString, QByteArray> E2eeSyncFixture::localTree(const SyncEngineFixture &client,
                                                     const QString &topLevel)
{
    return localTree(client.localPath(topLevel));
}

QMap<QString, QByteArray> E2eeSyncFixture::localTree(const QString &folder)
{
    QMap<QString, QByteArray> local;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = root.relativeFilePath(info.filePath());
        if (info.isDir())
            local.insert(relative + QLatin1Char('/'), QByteArray());
        else
            local.insert(relative, TestUtils::readFile(info.filePath()));
    }
    return local;
}

QStringList E2eeSyncFixture::plainLeaks(FakeServerHandler &handler, const QString &topLevel,
                                        const QMap<QString, QByteArray> &clear)
{
    QStringList leaks;
    QSet<QString> clearNames;
    QList<QByteArray> clearContents;
    for (auto it = clear.constBegin(); it != clear.constEnd(); ++it) {
        const QString path = it.key().endsWith(QLatin1Char('/')) ? it.key().chopped(1) : it.key();
        clearNames.insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        if (it.value().size() >= 8)
            clearContents.append(it.value());
    }
    const auto holdsClearContent = [&clearContents](const QByteArray &bytes) {
        return std::any_of(clearContents.cbegin(), clearContents.cend(),
                           [&bytes](const QByteArray &content) { return bytes.contains(content); });
    };

    const ServerTree &tree = handler.tree();
    for (const ServerItem *item : tree.descendants(topLevel)) {
        if (!PropagateUploadEncrypted::isValidEncryptedName(item->name()))
            leaks.append(QStringLiteral("name: ") + item->path);
        if (!item->isDirectory && holdsClearContent(item->content))
            leaks.append(QStringLiteral("content: ") + item->path);
    }

    const QString encryptedRoot = handler.davPath() + topLevel + QLatin1Char('/');
    for (const LoggedRequest &request : handler.requestLog()) {
        if (holdsClearContent(request.body))
            leaks.append(QStringLiteral("request body: ") + QString::fromLatin1(request.verb)
                         + QLatin1Char(' ') + request.path);
        if (!request.path.startsWith(encryptedRoot))
            continue;
        const QStringList components
            = request.path.mid(encryptedRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &component : components) {
            if (clearNames.contains(component))
                leaks.append(QStringLiteral("request path: ") + QString::fromLatin1(request.verb)
                             + QLatin1Char(' ') + request.path);
        }
    }
    return leaks;
}

QStringList E2eeSyncFixture::temporaryLeftovers() const
{
    QStringList leftovers;
    const QString privateTemp = Platform::userTempPath();
    const QStringList uploads = QDir(privateTemp)
                                    .entryList({QStringLiteral("e2ee-upload-*")},
                                               QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : uploads)
        leftovers.append(privateTemp + QLatin1Char('/') + name);

    for (const SyncEngineFixture *client : {_client.get(), _secondClient.get()}) {
        if (!client)
            continue;
        for (const QString &path : client->localPaths()) {
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (name.startsWith(QLatin1Char('.')) && name.contains(QLatin1String(".~")))
                leftovers.append(client->localPath(path));
        }
    }
    return leftovers;
}

QStringList E2eeSyncFixture::lockedFolders() const
{
    QStringList locked;
    const ServerTree &tree = _client->handler().tree();
    const E2eeService &e2ee = _client->handler().e2ee();
    for (const ServerItem *item : tree.descendants(QString())) {
        if (item->isDirectory
            && (e2ee.lock(QByteArray::number(item->fileId)) || e2ee.lock(item->id)))
            locked.append(item->path);
    }
    return locked;
}
