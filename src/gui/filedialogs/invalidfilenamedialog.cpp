/*
 * Renames one file through a chain of asynchronous requests, where each answer picks the next
 * step. The constructor fills the texts and, for a name this computer refuses, keeps the input
 * locked until the permission request is answered. accept() stores the new name and asks the
 * server first for the destination, then for the source: a free destination lets the chain go on,
 * a present source leads to a MOVE, a missing one to a rename on the disk. Failed requests and
 * renames leave a message in errorLabel and the dialog open, so the user can try again.
 */
#include "filedialogs/invalidfilenamedialog.h"
#include "ui_invalidfilenamedialog.h"

#include "account/capabilities.h"
#include "filedialogs/newfilenamecheck.h"
#include "filesystembase.h"
#include "folders/folder.h"
#include "network/webdavjobs.h"
#include "remotepermissions.h"
#include "transfers/movejob.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPushButton>

namespace ZAV {

Q_LOGGING_CATEGORY(lcInvalidFilenameDialog, "brennicdrive.gui.invalidfilenamedialog", QtInfoMsg)

namespace {

// Gives 0 without a reply and for a reply that carries no HTTP status, as after a lost connection.
// Callers compare with 404 or 412, so 0 is never taken for "not found".
int httpStatusOf(const QNetworkReply *reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// The directory of the file relative to the folder's root, ending in exactly one "/"; empty
// at the root.
QString relativeDirectory(const QString &filePath, const QString &folderPath)
{
    // The added "/" lets a folder path that ends in "/" match for a file directly in the root as
    // well. With the folder "/data/sync/", the file "/data/sync/a.txt" gives "" and
    // "/data/sync/docs/a.txt" gives "docs/".
    QString directory = QFileInfo(filePath).path() + QLatin1Char('/');
    directory.remove(folderPath);
    // QFileInfo::path() already ends in "/" for a file at the top of a file system, so the "/"
    // added above can double it.
    while (directory.endsWith(QLatin1String("//")))
        directory.chop(1);
    if (!directory.isEmpty() && !directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

} // namespace

// The folder is not owned and must not be null: it is read here and again for every path built in
// later steps, so it has to outlive the dialog.
InvalidFilenameDialog::InvalidFilenameDialog(AccountPtr account, Folder *folder,
                                             const QString &filePath, RejectingSide side,
                                             QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::InvalidFilenameDialog>())
    , _account(std::move(account))
    , _folder(folder)
    , _filePath(filePath)
    , _side(side)
{
    // Both names are relative to the folder, since serverPath() and localPath() each put their own
    // root in front: "docs/" and "docs/a?.txt", for example.
    _relativeFilePath = relativeDirectory(_filePath, _folder->path());
    _originalFileName = _relativeFilePath + QFileInfo(_filePath).fileName();

    _ui->setupUi(this);
    okButton()->setEnabled(false);
    okButton()->setText(tr("Rename file"));
    // The texts hold file names and error strings; as rich text, a name with "<" in it could be
    // read as markup.
    _ui->descriptionLabel->setTextFormat(Qt::PlainText);
    _ui->errorLabel->setTextFormat(Qt::PlainText);

    if (_side == RejectingSide::LocalSystem) {
        // This computer may hold the name; the sync refuses it for the server's other
        // clients, whose systems (Windows) cannot. The list is what the sync refuses.
        _ui->descriptionLabel->setText(
            tr("The file \"%1\" could not be synced because the name contains characters which "
               "are not allowed on the systems of other clients (Windows).")
                .arg(_originalFileName));
        _ui->explanationLabel->setText(
            tr("Not allowed, since the systems of other clients (Windows) refuse them:\n"
               "\\ / : ? * \" < > |, control characters, a period at the end, spaces at the "
               "beginning or end"));
    } else {
        _ui->descriptionLabel->setText(
            tr("The file \"%1\" could not be synced because the name contains characters which "
               "are not allowed on the server.")
                .arg(_originalFileName));
        const Capabilities &capabilities = _account->capabilities();
        QStringList lines;
        // A list the server leaves empty adds no line, so the explanation shows just the rules
        // that exist.
        const auto addLine = [&lines](const QString &text, const QStringList &list) {
            if (!list.isEmpty())
                lines << text.arg(list.join(QLatin1Char(' ')));
        };
        addLine(tr("The following characters are not allowed: %1"),
                capabilities.forbiddenFilenameCharacters());
        addLine(tr("The following basenames are not allowed: %1"),
                capabilities.forbiddenFilenameBasenames());
        addLine(tr("The following filenames are not allowed: %1"),
                capabilities.forbiddenFilenames());
        addLine(tr("The following file extensions are not allowed: %1"),
                capabilities.forbiddenFilenameExtensions());
        _ui->explanationLabel->setText(lines.join(QLatin1Char('\n')));
    }

    // Set before textChanged is connected below, so filling in the current name does not run the
    // check and overwrite the messages.
    _ui->filenameLineEdit->setText(QFileInfo(_filePath).fileName());
    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &InvalidFilenameDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    _ui->errorLabel->setText(tr("Checking rename permissions …"));
    okButton()->setEnabled(false);
    _ui->filenameLineEdit->setEnabled(false);
    connect(_ui->filenameLineEdit, &QLineEdit::textChanged, this,
            &InvalidFilenameDialog::validateNewFilename);

    // The permission request answers later and unlocks the input then; the other branch unlocks it
    // at once and clears the "Checking" text set above.
    if (_side == RejectingSide::Server)
        enableRenaming();
    else
        checkRenamePermission();
}

// Defined here because the header only declares the Ui class, and the unique_ptr needs the
// complete type to delete it.
InvalidFilenameDialog::~InvalidFilenameDialog() = default;

QPushButton *InvalidFilenameDialog::okButton() const
{
    return _ui->buttonBox->button(QDialogButtonBox::Ok);
}

QString InvalidFilenameDialog::serverPath(const QString &relativeName) const
{
    // cleanPath() merges the doubled "/" that arises when the remote path ends in one: "/Team/"
    // and "docs/a.txt" become "/Team/docs/a.txt".
    return QDir::cleanPath(_folder->remotePath() + QLatin1Char('/') + relativeName);
}

QString InvalidFilenameDialog::localPath(const QString &relativeName) const
{
    // No separator is added, so the folder's path has to end in "/".
    return QDir::cleanPath(_folder->path() + relativeName);
}

void InvalidFilenameDialog::useInvalidName()
{
    // Only reports the decision; it neither renames the file nor closes the dialog.
    emit acceptedInvalidName(_filePath);
}

void InvalidFilenameDialog::checkRenamePermission()
{
    auto *job = new PropfindJob(_account, serverPath(_originalFileName), this);
    job->setProperties({WebDav::tlProperty("permissions"), WebDav::hxProperty("is-mount-root")});
    // Both outcomes end in the same handler: an answer comes with values and no reply, a failure
    // with no values and the reply.
    connect(job, &PropfindJob::result, this,
            [this](const QVariantMap &values) { onCheckRenamePermissionDone(values, nullptr); });
    connect(job, &PropfindJob::finishedWithError, this,
            [this](QNetworkReply *reply) { onCheckRenamePermissionDone({}, reply); });
    job->start();
}

void InvalidFilenameDialog::onCheckRenamePermissionDone(const QVariantMap &values,
                                                        QNetworkReply *reply)
{
    const QString permissionsKey = QStringLiteral("permissions");
    if (values.contains(permissionsKey)) {
        const auto permissions = RemotePermissions::fromServerString(
            values.value(permissionsKey).toString(), RemotePermissions::KeepServerLetters,
            QVariantMap());
        // Both rights are required. Without either one the method returns with the button and the
        // input still disabled from the constructor, so the dialog can only be left without a
        // rename.
        if (!permissions.hasPermission(RemotePermissions::MayRename)
            || !permissions.hasPermission(RemotePermissions::MayMove)) {
            _ui->errorLabel->setText(tr("You don't have the permission to rename this file. "
                                        "Please ask the author of the file to rename it."));
            return;
        }
    }
    // A 404 means the server does not have the file, so no server permission stands in the way and
    // the rename can take place on the disk.
    if (reply && httpStatusOf(reply) != 404) {
        _ui->errorLabel->setText(
            tr("Failed to fetch permissions with error %1").arg(httpStatusOf(reply)));
        return;
    }
    enableRenaming();
}

void InvalidFilenameDialog::enableRenaming()
{
    okButton()->setEnabled(true);
    _ui->filenameLineEdit->setEnabled(true);
    _ui->filenameLineEdit->selectAll();
    _ui->errorLabel->setText(QString());
}

void InvalidFilenameDialog::validateNewFilename(const QString &text)
{
    // Runs on each edit and replaces whatever errorLabel showed. This also turns the button on
    // again after reportDestinationExists() has switched it off, once another valid name is typed.
    const NewFilenameCheck check(text, QFileInfo(_filePath).fileName());
    _ui->errorLabel->setText(check.message());
    okButton()->setEnabled(check.isValid());
}

void InvalidFilenameDialog::accept()
{
    // Checked again after trimming, because trimming can change the verdict: "a. " ends in a space
    // and passes while typed, but becomes "a.", which ends in a period.
    const QString name = _ui->filenameLineEdit->text().trimmed();
    // The button is off for such a name; a caller that accepts anyway renames nothing.
    if (!NewFilenameCheck(name, QFileInfo(_filePath).fileName()).isValid())
        return;
    _newFilename = _relativeFilePath + name;

    // An answer with properties means that the name is taken, so here the request's success is the
    // bad case and its 404 the good one.
    auto *job = new PropfindJob(_account, serverPath(_newFilename), this);
    connect(job, &PropfindJob::result, this, &InvalidFilenameDialog::reportDestinationExists);
    connect(job, &PropfindJob::finishedWithError, this,
            &InvalidFilenameDialog::onRemoteDestinationFileMissing);
    job->start();
}

void InvalidFilenameDialog::onRemoteDestinationFileMissing(QNetworkReply *reply)
{
    // Only the server's own "not found" says the name is free: after a time-out or a server
    // error a file of that name may well be there, and the rename would replace it.
    if (httpStatusOf(reply) != 404) {
        qCWarning(lcInvalidFilenameDialog) << "could not check whether" << serverPath(_newFilename)
                                           << "exists, status" << httpStatusOf(reply);
        reportNotConnected();
        return;
    }
    // The destination is free; whether the server has the source decides between a MOVE and a
    // local rename.
    auto *job = new PropfindJob(_account, serverPath(_originalFileName), this);
    connect(job, &PropfindJob::result, this, &InvalidFilenameDialog::moveOnServer);
    connect(job, &PropfindJob::finishedWithError, this,
            &InvalidFilenameDialog::onRemoteSourceFileMissing);
    job->start();
}

void InvalidFilenameDialog::onRemoteSourceFileMissing(QNetworkReply *reply)
{
    // Renamed here, a file that the server does have would come back under its old name.
    if (httpStatusOf(reply) != 404) {
        qCWarning(lcInvalidFilenameDialog)
            << "could not check whether" << serverPath(_originalFileName)
            << "is on the server, status" << httpStatusOf(reply);
        reportNotConnected();
        return;
    }
    renameLocally();
}

void InvalidFilenameDialog::moveOnServer()
{
    // The source is given relative to the account, the destination with the path of the DAV root
    // in front. "/dav/u/" and "/Team/a.txt" join to "/dav/u//Team/a.txt", which cleanPath() turns
    // into "/dav/u/Team/a.txt".
    const QString destination
        = QDir::cleanPath(_account->davUrl().path(QUrl::FullyDecoded) + serverPath(_newFilename));
    auto *job = new MoveJob(_account, serverPath(_originalFileName), destination, this);
    // The name was free a moment ago; a file that has taken it since stays.
    job->setKeepsExistingDestination(true);
    connect(job, &MoveJob::finishedSignal, this, [this, job] {
        QNetworkReply *reply = job->reply();
        // 412 is WebDAV's answer when the destination exists and must not be overwritten. It is
        // tested before the general error, which would otherwise catch it and blame the
        // connection.
        if (httpStatusOf(reply) == 412) {
            reportDestinationExists();
            return;
        }
        if (!reply || reply->error() != QNetworkReply::NoError) {
            qCWarning(lcInvalidFilenameDialog)
                << "could not move" << serverPath(_originalFileName) << "status"
                << httpStatusOf(reply) << (reply ? reply->errorString() : QString());
            _ui->errorLabel->setText(
                tr("Could not rename file. Please make sure you are connected to the server."));
            return;
        }
        // The base class's accept() closes the dialog; this class's own would start the whole
        // chain again.
        QDialog::accept();
    });
    job->start();
}

void InvalidFilenameDialog::renameLocally()
{
    QString error;
    if (!FileSystem::rename(localPath(_originalFileName), localPath(_newFilename), &error)) {
        qCWarning(lcInvalidFilenameDialog) << "could not rename" << localPath(_originalFileName)
                                           << "to" << localPath(_newFilename) << error;
        _ui->errorLabel->setText(tr("Could not rename local file. %1").arg(error));
        return;
    }
    QDialog::accept();
}

void InvalidFilenameDialog::reportDestinationExists()
{
    // The button stays off until the text changes, since the same name would meet the same file.
    _ui->errorLabel->setText(tr("Cannot rename file because a file with the same name does "
                                "already exist on the server. Please pick another name."));
    okButton()->setEnabled(false);
}

void InvalidFilenameDialog::reportNotConnected()
{
    _ui->errorLabel->setText(
        tr("Could not rename file. Please make sure you are connected to the server."));
}

} // namespace ZAV
