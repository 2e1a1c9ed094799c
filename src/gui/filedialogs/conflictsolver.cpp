#include "filedialogs/conflictsolver.h"

#include "base/filesystem.h"
#include "filesystembase.h"
#include "utility.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace ZAV {

Q_LOGGING_CATEGORY(lcConflictSolver, "brennicdrive.gui.conflictsolver", QtInfoMsg)

namespace {

// A conflict row that lost its path arrives as the sync folder itself: the folder's path with
// an empty relative path after it, so without a name of its own. The root of a synchronised
// folder also holds the folder's journal. Neither ever stands for one version of a file, and
// acting on it would remove or move everything the user syncs.
bool isWholeFolder(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return true;
    if (!FileSystem::isDir(path) || FileSystem::isSymLink(path))
        return false;
    static const QStringList journalNames
        = {QStringLiteral(".sync_*.db"), QStringLiteral("._sync_*.db"),
           QStringLiteral(".tarvo_journal.db")};
    return !QDir(path).entryList(journalNames, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

bool refuseWholeFolder(const QString &path)
{
    if (!isWholeFolder(path))
        return false;
    qCWarning(lcConflictSolver) << "Refusing to resolve a conflict on a whole folder:" << path;
    return true;
}

// The directory part of a path, up to and without its last "/".
QStringView directoryOf(const QString &path)
{
    return QStringView(path).left(qMax<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
}

} // namespace

ConflictSolver::ConflictSolver(QWidget *parent)
    : QObject(parent)
    , _parentWidget(parent)
{ }

QString ConflictSolver::localVersionFilename() const
{
    return _localVersionFilename;
}

QString ConflictSolver::remoteVersionFilename() const
{
    return _remoteVersionFilename;
}

void ConflictSolver::setLocalVersionFilename(const QString &localVersionFilename)
{
    if (_localVersionFilename == localVersionFilename)
        return;
    _localVersionFilename = localVersionFilename;
    emit localVersionFilenameChanged();
}

void ConflictSolver::setRemoteVersionFilename(const QString &remoteVersionFilename)
{
    if (_remoteVersionFilename == remoteVersionFilename)
        return;
    _remoteVersionFilename = remoteVersionFilename;
    emit remoteVersionFilenameChanged();
}

bool ConflictSolver::exec(Solution solution)
{
    switch (solution) {
    case KeepLocalVersion:
        return overwriteRemoteVersion();
    case KeepRemoteVersion:
        return removeLocalVersion();
    case KeepBothVersions:
        break;
    }
    return renameLocalVersion();
}

bool ConflictSolver::overwriteRemoteVersion()
{
    if (_localVersionFilename.isEmpty() || _remoteVersionFilename.isEmpty())
        return false;
    if (!FileSystem::fileExists(_localVersionFilename))
        return false;
    if (refuseWholeFolder(_localVersionFilename) || refuseWholeFolder(_remoteVersionFilename))
        return false;
    // Both names for one entry would leave nothing to keep apart.
    if (QDir::cleanPath(_localVersionFilename) == QDir::cleanPath(_remoteVersionFilename))
        return false;

    QString error;
    if (!FileSystem::uncheckedRenameReplace(_localVersionFilename, _remoteVersionFilename,
                                            &error)) {
        showMoveError(error);
        return false;
    }
    return true;
}

bool ConflictSolver::removeLocalVersion()
{
    if (_localVersionFilename.isEmpty() || !FileSystem::fileExists(_localVersionFilename))
        return false;
    if (refuseWholeFolder(_localVersionFilename))
        return false;

    // A link goes as an entry: what it points to lies outside the conflict and is not ours.
    const bool isDirectory
        = FileSystem::isDir(_localVersionFilename) && !FileSystem::isSymLink(_localVersionFilename);
    // The name is shown in rich text; it must read as the name it is.
    const QString name = QFileInfo(_localVersionFilename).fileName().toHtmlEscaped();
    const QString question = isDirectory
        ? tr("Do you want to delete the directory <i>%1</i> and all its contents permanently?")
              .arg(name)
        : tr("Do you want to delete the file <i>%1</i> permanently?").arg(name);
    const auto answer = QMessageBox::question(_parentWidget, tr("Confirm deletion"), question,
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;

    if (isDirectory)
        return FileSystem::removeRecursively(_localVersionFilename);
    return FileSystem::remove(_localVersionFilename);
}

bool ConflictSolver::renameLocalVersion()
{
    if (_localVersionFilename.isEmpty() || !FileSystem::fileExists(_localVersionFilename))
        return false;
    if (refuseWholeFolder(_localVersionFilename))
        return false;

    // The name the file would have without its tag. A name without a tag of its own (one in a
    // folder name above does not count) has no name to number, so it stays as it is.
    const QString baseName = QString::fromUtf8(
        Utility::conflictFileBaseNameFromPattern(_localVersionFilename.toUtf8()));
    if (baseName.isEmpty() || baseName.endsWith(QLatin1Char('/'))
        || directoryOf(baseName) != directoryOf(_localVersionFilename)) {
        qCWarning(lcConflictSolver)
            << "Not a conflict file, keeping it as it is:" << _localVersionFilename;
        return false;
    }

    // The number goes before the extension of the last component; a leading dot starts a name,
    // not an extension.
    const qsizetype nameStart = baseName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > nameStart;
    const QString stem = hasExtension ? baseName.left(dot) : baseName;
    const QString extension = hasExtension ? baseName.mid(dot) : QString();

    QString targetName;
    for (qint64 number = 1;; ++number) {
        targetName = stem + QLatin1Char('_') + QString::number(number) + extension;
        if (!FileSystem::fileExists(targetName))
            break;
    }

    QString error;
    if (!FileSystem::uncheckedRenameReplace(_localVersionFilename, targetName, &error)) {
        showMoveError(error);
        return false;
    }
    return true;
}

void ConflictSolver::showMoveError(const QString &error)
{
    qCWarning(lcConflictSolver) << "Rename error:" << error;
    QMessageBox::warning(_parentWidget, tr("Error"), tr("Moving file failed:\n\n%1").arg(error),
                         QMessageBox::Ok);
}

} // namespace ZAV
