/*
 * Finds or makes the public link of a server path through its own ShareManager, step by step on
 * signals. run() starts the fetch; sharesFetched either reports a link with the fixed name or asks
 * the user, and a yes leads to createShare, whose outcome comes back through one of the other
 * slots. Each ending calls deleteLater, so a caller connects to done and error before run() and
 * does not keep the pointer.
 */
#include "socketapi/getorcreatepubliclinkshare.h"

#include "socketapi/socketapiprompt.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPublicLink, "brennicdrive.gui.socketapi.publiclink", QtInfoMsg)

namespace {

// Serves both the search and the creation, so a link made here is found again by the next request.
QString contextMenuShareName()
{
    return QCoreApplication::translate("SocketApi", "Context menu share");
}

} // namespace

GetOrCreatePublicLinkShare::GetOrCreatePublicLinkShare(const AccountPtr &account,
                                                       const QString &serverPath,
                                                       bool secureFileDrop, QObject *parent)
    : QObject(parent)
    , _account(account)
    , _shareManager(account)
    , _serverPath(serverPath)
    , _secureFileDrop(secureFileDrop)
{
    // Connected before run() can fetch, so no answer is missed. serverError covers both the fetch
    // and the creation.
    connect(&_shareManager, &ShareManager::sharesFetched, this,
            &GetOrCreatePublicLinkShare::sharesFetched);
    connect(&_shareManager, &ShareManager::linkShareCreated, this,
            &GetOrCreatePublicLinkShare::linkShareCreated);
    connect(&_shareManager, &ShareManager::linkShareRequiresPassword, this,
            &GetOrCreatePublicLinkShare::linkShareRequiresPassword);
    connect(&_shareManager, &ShareManager::serverError, this,
            &GetOrCreatePublicLinkShare::serverError);
}

void GetOrCreatePublicLinkShare::run()
{
    qCDebug(lcPublicLink) << "Fetching shares";
    _shareManager.fetchShares(_serverPath);
}

void GetOrCreatePublicLinkShare::sharesFetched(const QList<SharePtr> &shares)
{
    const QString shareName = contextMenuShareName();
    for (const SharePtr &share : shares) {
        // The cast gives null for shares that are not links, so a user share of the same name is
        // passed over.
        const auto linkShare = qSharedPointerDynamicCast<LinkShare>(share);
        if (linkShare && linkShare->getName() == shareName) {
            qCDebug(lcPublicLink) << "Found existing share, reusing";
            emit done(linkShare->getLink().toString());
            // Deferred, because this runs inside a signal of _shareManager, a member that an
            // immediate delete would destroy in the middle of its emission.
            deleteLater();
            return;
        }
    }

    // A new public link gives everybody who gets it access: the user decides, not the
    // program that asked.
    const QString text = _secureFileDrop
        ? tr("Create a public upload link for \"%1\"? Anyone with the link can upload files "
             "into this folder.")
              .arg(_serverPath)
        : tr("Create a public link for \"%1\"? Anyone with the link can open it.").arg(_serverPath);
    SocketApiPrompt::confirm(this, QStringLiteral("publicLinkQuestion"), tr("Create public link"),
                             text, tr("Create link"), [this](bool confirmed) {
                                 if (confirmed) {
                                     createShare();
                                 } else {
                                     // A refusal emits neither done nor error; the object just
                                     // goes away.
                                     qCInfo(lcPublicLink) << "The user declined a new public link";
                                     deleteLater();
                                 }
                             });
}

void GetOrCreatePublicLinkShare::createShare()
{
    qCDebug(lcPublicLink) << "Creating new share";
    if (_secureFileDrop)
        _shareManager.createSecureFileDropShare(_serverPath, contextMenuShareName(), QString());
    else
        _shareManager.createLinkShare(_serverPath, contextMenuShareName(), QString());
}

void GetOrCreatePublicLinkShare::linkShareCreated(const QSharedPointer<LinkShare> &share)
{
    qCDebug(lcPublicLink) << "New share created";
    emit done(share->getLink().toString());
    deleteLater();
}

void GetOrCreatePublicLinkShare::linkShareRequiresPassword(const QString &message)
{
    qCInfo(lcPublicLink) << "Could not create link share:" << message;
    // Nothing is asked or retried here: the message goes to the caller, and no box is shown.
    emit error(message);
    deleteLater();
}

void GetOrCreatePublicLinkShare::serverError(int code, const QString &message)
{
    qCWarning(lcPublicLink) << "Share fetch/create error" << code << message;
    // Shown without waiting in a loop of its own: this object may go while the box is open.
    auto *box = new QMessageBox(
        QMessageBox::Warning, tr("Sharing error"),
        tr("Could not retrieve or create the public link share. Error:\n\n%1").arg(message),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("sharingErrorBox"));
    // The box has no parent and outlives this object, so it has to free itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    // Sent while the box is still open; the caller does not wait for the user to close it.
    emit error(message);
    deleteLater();
}

} // namespace ZAV
