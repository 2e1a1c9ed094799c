/*
 * Renames a file on the server to settle a name clash, then removes the local conflict copy and
 * its journal record. checkIfAllowedToRename() is a separate query that answers through
 * allowedToRename() and errorString(). solveConflict() chains three requests, each started by the
 * answer to the one before: the new name must be unknown, the source must exist, then the MOVE is
 * sent. The chain ends in done or failed, except for a taken name, which is announced only through
 * the two change signals.
 */
#include "engine/caseclashconflictsolver.h"

#include "filesystembase.h"
#include "network/webdavjobs.h"
#include "remotepermissions.h"
#include "syncjournaldb.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCaseClashConflictSolver, "brennicdrive.sync.caseclash.solver", QtInfoMsg)

namespace {

// Gives 0 for a null reply and for one that never got an HTTP answer, so comparisons with 404 or
// 412 fail in both cases.
int httpStatusOf(const QNetworkReply *reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

} // namespace

// Both file paths must begin with localPath: its length is later cut off them without a
// comparison.
CaseClashConflictSolver::CaseClashConflictSolver(const QString &targetFilePath,
                                                 const QString &conflictFilePath,
                                                 const QString &remotePath,
                                                 const QString &localPath, AccountPtr account,
                                                 SyncJournalDb *journal, QObject *parent)
    : QObject(parent)
    , _account(std::move(account))
    , _targetFilePath(targetFilePath)
    , _conflictFilePath(conflictFilePath)
    , _remotePath(remotePath)
    , _localPath(localPath)
    , _journal(journal)
{ }

bool CaseClashConflictSolver::allowedToRename() const
{
    return _allowedToRename;
}

QString CaseClashConflictSolver::errorString() const
{
    return _errorString;
}

void CaseClashConflictSolver::checkIfAllowedToRename()
{
    auto *propfindJob = new PropfindJob(_account, QDir::cleanPath(remoteTargetFilePath()));
    propfindJob->setProperties(
        {WebDav::tlProperty("permissions"), WebDav::hxProperty("is-mount-root")});
    connect(propfindJob, &PropfindJob::result, this,
            &CaseClashConflictSolver::onPropfindPermissionSuccess);
    // An error does not settle the matter: a 404 still lets the rename go ahead, so both outcomes
    // meet in onCheckIfAllowedToRenameComplete().
    connect(propfindJob, &PropfindJob::finishedWithError, this,
            &CaseClashConflictSolver::onPropfindPermissionError);
    propfindJob->start();
}

void CaseClashConflictSolver::solveConflict(const QString &newFilename)
{
    // Taken as a path below the remote root, not as a bare name: a file in "sub" needs
    // "sub/b.txt", or it would be moved up to the root.
    _newFilename = newFilename;

    auto *propfindJob = new PropfindJob(_account, QDir::cleanPath(remoteNewFilename()));
    // The roles are reversed here: a result means that the name is taken, and an error is the
    // answer hoped for.
    connect(propfindJob, &PropfindJob::result, this,
            &CaseClashConflictSolver::onRemoteDestinationFileAlreadyExists);
    connect(propfindJob, &PropfindJob::finishedWithError, this,
            &CaseClashConflictSolver::onRemoteDestinationFileDoesNotExist);
    propfindJob->start();
}

void CaseClashConflictSolver::onRemoteDestinationFileAlreadyExists()
{
    reportDestinationExists();
}

void CaseClashConflictSolver::onRemoteDestinationFileDoesNotExist(QNetworkReply *reply)
{
    // Only the server's own "not found" says the name is free. A time-out, a refused login
    // or a server error says nothing about it, and renaming onto a taken name would replace
    // the file that carries it.
    const int status = httpStatusOf(reply);
    if (status != 404) {
        qCWarning(lcCaseClashConflictSolver)
            << "could not check whether" << remoteNewFilename() << "exists, status" << status
            << (reply ? reply->errorString() : QString());
        setErrorString(tr("Could not check whether the new name is free on the server. Please "
                          "make sure you are connected to the server."));
        emit failed();
        return;
    }

    // The name is free; now the source is looked up, so that the MOVE is sent only for a file the
    // server has confirmed.
    auto *propfindJob = new PropfindJob(_account, QDir::cleanPath(remoteTargetFilePath()));
    connect(propfindJob, &PropfindJob::result, this,
            &CaseClashConflictSolver::onRemoteSourceFileAlreadyExists);
    connect(propfindJob, &PropfindJob::finishedWithError, this,
            &CaseClashConflictSolver::onRemoteSourceFileDoesNotExist);
    propfindJob->start();
}

void CaseClashConflictSolver::onPropfindPermissionSuccess(const QVariantMap &values)
{
    onCheckIfAllowedToRenameComplete(values);
}

void CaseClashConflictSolver::onPropfindPermissionError(QNetworkReply *reply)
{
    onCheckIfAllowedToRenameComplete({}, reply);
}

void CaseClashConflictSolver::onRemoteSourceFileAlreadyExists()
{
    const QString source = QDir::cleanPath(remoteTargetFilePath());
    // Destination needs the whole server path, the DAV root included, while the job gets the
    // source relative to it. The root is taken decoded because the header encodes everything once;
    // an encoded "%20" would turn into "%2520".
    const QString destination
        = QDir::cleanPath(_account->davUrl().path(QUrl::FullyDecoded) + remoteNewFilename());
    qCInfo(lcCaseClashConflictSolver)
        << "rename case clashing file from" << source << "to" << destination;

    // The name was free a moment ago; "Overwrite: F" keeps a file that has taken it since
    // from being replaced.
    QNetworkRequest request;
    // The slash is exempt from the encoding to keep the separators: "/a b/c" becomes "/a%20b/c".
    request.setRawHeader("Destination", QUrl::toPercentEncoding(destination, "/"));
    request.setRawHeader("Overwrite", "F");
    auto *moveJob = new SimpleFileJob(_account, source, this);
    connect(moveJob, &SimpleFileJob::finishedSignal, this,
            &CaseClashConflictSolver::onMoveJobFinished);
    moveJob->startRequest("MOVE", request);
}

void CaseClashConflictSolver::onRemoteSourceFileDoesNotExist()
{
    // Reached on any error of the lookup, not just on a 404: without a confirmed source nothing is
    // moved.
    emit failed();
}

void CaseClashConflictSolver::onMoveJobFinished(QNetworkReply *reply)
{
    // 412 is WebDAV's answer when "Overwrite: F" meets an existing target. It has to be tested
    // first, because Qt reports it as an error too and the user would be told to check the
    // connection.
    if (httpStatusOf(reply) == 412) {
        reportDestinationExists();
        return;
    }
    if (!reply || reply->error() != QNetworkReply::NoError) {
        setErrorString(
            tr("Could not rename file. Please make sure you are connected to the server."));
        emit failed();
        return;
    }

    // The journal keys a case clash by the local copy's path within the folder.
    const QString conflictRecordPath = _conflictFilePath.mid(_localPath.size());
    qCInfo(lcCaseClashConflictSolver)
        << "going to delete case clash conflict record" << conflictRecordPath;
    // Record and local copy go only after the server has renamed the file; after a failed MOVE
    // both remain, and the clash can be tried again.
    if (_journal)
        _journal->deleteCaseClashConflictByPathRecord(conflictRecordPath);

    qCInfo(lcCaseClashConflictSolver) << "going to delete" << _conflictFilePath;
    QString removeError;
    // A copy that cannot be removed is only logged, since the rename on the server already stands;
    // done follows all the same.
    if (!FileSystem::remove(_conflictFilePath, &removeError))
        qCWarning(lcCaseClashConflictSolver)
            << "could not remove" << _conflictFilePath << removeError;

    emit done();
}

QString CaseClashConflictSolver::remoteFolderPath(const QString &relativePath) const
{
    // A root of "/" adds nothing, so "a.txt" stays "a.txt". Otherwise "/Cloud//" and "/a.txt" give
    // "/Cloud/a.txt".
    if (_remotePath == QLatin1String("/"))
        return relativePath;
    // One separator between the root and the path, whichever of them brings one.
    QString root = _remotePath;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString path = relativePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return root + QLatin1Char('/') + path;
}

QString CaseClashConflictSolver::remoteNewFilename() const
{
    const QString result = remoteFolderPath(_newFilename);
    qCDebug(lcCaseClashConflictSolver)
        << "remote path" << _remotePath << "new name" << _newFilename << "gives" << result;
    return result;
}

QString CaseClashConflictSolver::remoteTargetFilePath() const
{
    // With the local path "/home/u/Sync/", the file "/home/u/Sync/a/B.txt" gives "a/B.txt".
    const QString relativePath = _targetFilePath.mid(_localPath.size());
    const QString result = remoteFolderPath(relativePath);
    qCDebug(lcCaseClashConflictSolver)
        << "remote path" << _remotePath << "target" << relativePath << "gives" << result;
    return result;
}

void CaseClashConflictSolver::onCheckIfAllowedToRenameComplete(const QVariantMap &values,
                                                               QNetworkReply *reply)
{
    constexpr auto permissionsProperty = "permissions";

    // A missing permissions property counts as permitted. After a failed request the values are
    // empty, so the status of the reply decides further down.
    bool permitted = true;
    if (values.contains(QLatin1String(permissionsProperty))) {
        const auto permissions = RemotePermissions::fromServerString(
            values.value(QLatin1String(permissionsProperty)).toString(),
            RemotePermissions::KeepServerLetters, QVariantMap());
        // Both rights are required; with just one of them the rename is refused.
        permitted = permissions.hasPermission(RemotePermissions::MayRename)
            && permissions.hasPermission(RemotePermissions::MayMove);
    }

    if (!permitted) {
        setAllowedToRename(false);
        setErrorString(tr("You don't have the permission to rename this file. Please ask the "
                          "author of the file to rename it."));
        return;
    }

    if (reply) {
        const int status = httpStatusOf(reply);
        // A file the server does not know has no permissions that could forbid the rename. Any
        // other status refuses it, including 0 when no answer came.
        if (status != 404) {
            setAllowedToRename(false);
            setErrorString(tr("Failed to fetch permissions with error %1").arg(status));
            return;
        }
    }

    setAllowedToRename(true);
    // Only the last path component is checked, so "dir /a.txt" passes. Before solveConflict() has
    // run the name is empty and passes as well. Listeners get a second signal here: for " a.txt"
    // they see true first, then false.
    processLeadingOrTrailingSpacesError(QFileInfo(_newFilename).fileName());
}

void CaseClashConflictSolver::processLeadingOrTrailingSpacesError(const QString &fileName)
{
    const bool leading = fileName.startsWith(QLatin1Char(' '));
    const bool trailing = fileName.endsWith(QLatin1Char(' '));

    if (leading || trailing) {
        // Both ends are tested first, or a name like " a " would be reported for its leading space
        // alone.
        if (leading && trailing)
            setErrorString(tr("Filename contains leading and trailing spaces."));
        else if (leading)
            setErrorString(tr("Filename contains leading spaces."));
        else
            setErrorString(tr("Filename contains trailing spaces."));
        _allowedToRename = false;
    } else {
        _allowedToRename = true;
    }
    emit allowedToRenameChanged();
}

void CaseClashConflictSolver::reportDestinationExists()
{
    // Serves both the lookup that finds the name taken and the MOVE refused with 412. The solver
    // stays usable: solveConflict() can be called again with another name.
    setAllowedToRename(false);
    setErrorString(tr("Cannot rename file because a file with the same name already exists on "
                      "the server. Please pick another name."));
}

void CaseClashConflictSolver::setAllowedToRename(bool allowed)
{
    _allowedToRename = allowed;
    // Emitted on every call, even if the value is the same, so a listener can take it as the
    // answer to its query.
    emit allowedToRenameChanged();
}

void CaseClashConflictSolver::setErrorString(const QString &errorString)
{
    _errorString = errorString;
    emit errorStringChanged();
}

} // namespace ZAV
