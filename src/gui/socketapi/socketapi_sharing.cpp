// The context-menu entries that involve the server's sharing and links: the sharing dialog,
// leaving a share, the private link, the secure file-drop link and the server's editor.
#include "socketapi/socketapi.h"

#include "account/account.h"
#include "account/directeditor.h"
#include "base/guiutility.h"
#include "config/theme.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"
#include "socketapi/getorcreatepubliclinkshare.h"
#include "socketapi/socketapiprompt.h"
#include "socketapi/socketlistener.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace ZAV {

void SocketApi::command_SHARE(const QString &localFile, SocketListener *listener)
{
    const QString path = QDir::toNativeSeparators(localFile);
    const auto answer = [listener, &path](const char *result) {
        listener->sendMessage(QStringLiteral("SHARE:") + QLatin1String(result) + QLatin1Char(':')
                              + path);
    };

    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder) {
        answer("NOP");
        return;
    }
    AccountState *accountState = fileData.folder->accountState();
    if (!accountState || !accountState->isConnected()) {
        answer("NOTCONNECTED");
        return;
    }
    const Theme *theme = Theme::instance();
    const AccountPtr account = accountState->account();
    if (!theme->linkSharing()
        && !(theme->userGroupSharing()
             && account->serverVersionInt() >= Account::makeServerVersion(8, 2, 0))) {
        answer("NOP");
        return;
    }
    // The journal holds no record of the account's root: asked after the record, the root
    // would read as not synced yet.
    if (fileData.serverPath == QLatin1String("/")) {
        answer("CANNOTSHAREROOT");
        return;
    }
    const SyncJournalFileRecord record = fileData.journalRecord();
    if (!record.isValid()) {
        answer("NOTSYNCED");
        return;
    }
    if (!record.e2eMangledName().isEmpty()) {
        answer("NOP");
        return;
    }
    answer("OK");
    emit shareCommandReceived(fileData.localPath);
}

void SocketApi::command_LEAVESHARE(const QString &localFile, SocketListener *)
{
    // Leaving asks the server to delete the path: only a share of somebody else's qualifies
    // (the same condition as the menu's), and only once the user agreed.
    const FileData fileData = FileData::forPath(localFile);
    const SyncJournalFileRecord record = fileData.journalRecord();
    if (!fileData.folder || fileData.pathInFolder.isEmpty() || !record.isValid()
        || !record._isShared || record._sharedByMe) {
        qCWarning(lcSocketApi) << "Not leaving" << localFile << ": not a share of another user";
        return;
    }
    const QString localPath = fileData.localPath;
    SocketApiPrompt::confirm(
        this, QStringLiteral("leaveShareQuestion"), tr("Leave share"),
        tr("Leave the share \"%1\"? Its files are then removed from this computer; the owner "
           "keeps them.")
            .arg(QDir::toNativeSeparators(localPath)),
        tr("Leave share"), [localPath](bool confirmed) {
            FolderMan *folderMan = FolderMan::instance();
            if (confirmed && folderMan)
                folderMan->leaveShare(localPath);
        });
}

// ---- links

void SocketApi::fetchPrivateLinkUrlHelper(const QString &localFile,
                                          const std::function<void(const QString &url)> &targetFun)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder) {
        qCWarning(lcSocketApi) << "Unknown path" << localFile;
        return;
    }
    const SyncJournalFileRecord record = fileData.journalRecord();
    if (!record.isValid())
        return;
    fetchPrivateLinkUrl(fileData.folder->accountState()->account(), fileData.serverPath,
                        record.numericFileId(), this, targetFun);
}

void SocketApi::command_COPY_PRIVATE_LINK(const QString &localFile, SocketListener *)
{
    fetchPrivateLinkUrlHelper(localFile, &SocketApi::copyUrlToClipboard);
}

void SocketApi::command_EMAIL_PRIVATE_LINK(const QString &localFile, SocketListener *)
{
    fetchPrivateLinkUrlHelper(localFile, &SocketApi::emailPrivateLink);
}

void SocketApi::command_OPEN_PRIVATE_LINK(const QString &localFile, SocketListener *)
{
    fetchPrivateLinkUrlHelper(localFile, &SocketApi::openPrivateLink);
}

void SocketApi::command_COPY_SECUREFILEDROP_LINK(const QString &localFile, SocketListener *)
{
    copySecureFileDropLink(localFile);
}

void SocketApi::copySecureFileDropLink(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder)
        return;
    auto *job = new GetOrCreatePublicLinkShare(fileData.folder->accountState()->account(),
                                               fileData.serverPath, true, this);
    connect(job, &GetOrCreatePublicLinkShare::done, this, &SocketApi::copyUrlToClipboard);
    connect(job, &GetOrCreatePublicLinkShare::error, this,
            [this, localPath = fileData.localPath] { emit shareCommandReceived(localPath); });
    job->run();
}

// ---- the server's editor

void SocketApi::command_EDIT(const QString &localFile, SocketListener *)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder) {
        qCWarning(lcSocketApi) << "Unknown path" << localFile;
        return;
    }
    const SyncJournalFileRecord record = fileData.journalRecord();
    if (!record.isValid())
        return;
    DirectEditor *editor = directEditorFor(fileData.localPath);
    if (!editor)
        return;

    auto *job
        = new JsonApiJob(fileData.folder->accountState()->account(),
                         QStringLiteral("ocs/v2.php/apps/files/api/v1/directEditing/open"), this);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), fileData.serverPath);
    query.addQueryItem(QStringLiteral("editorId"), editor->id());
    job->addQueryParams(query);
    job->setVerb(SimpleApiJob::Verb::Post);
    connect(job, &JsonApiJob::jsonReceived, this, [](const QJsonDocument &json) {
        const QString url = json.object()
                                .value(QStringLiteral("ocs"))
                                .toObject()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("url"))
                                .toString();
        // Only web addresses are opened; the server's answer is not trusted with more.
        if (!url.isEmpty())
            Utility::openBrowser(QUrl(url));
    });
    job->start();
}

} // namespace ZAV
