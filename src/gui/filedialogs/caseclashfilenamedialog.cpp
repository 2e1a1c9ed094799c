/*
 * Runs the dialog that gives a case-clashing file a new name, from the permission check to the
 * finished rename. The constructor fills both file columns, wires the widgets and the solver's
 * signals, and then asks the solver whether renaming is allowed; until the answer arrives, the
 * name field and OK stay disabled. Typing runs validateNewFilename(), and OK runs accept(), which
 * repeats the checks and hands the solver a path relative to the folder root. The solver reports
 * back through signals: done announces the new server path and closes the dialog, while failed
 * leaves it open with OK disabled.
 */
#include "filedialogs/caseclashfilenamedialog.h"
#include "ui_caseclashfilenamedialog.h"

#include "filedialogs/filewidgetgroup.h"
#include "filedialogs/newfilenamecheck.h"
#include "filesystembase.h"
#include "folders/folder.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>

namespace ZAV {

// Debug output is off by default because the category starts at info level; a logging rule has to
// enable it.
Q_LOGGING_CATEGORY(lcCaseClashConflictDialog, "brennicdrive.sync.caseclash.dialog", QtInfoMsg)

namespace {

// The directory of the file relative to the folder's root, ending in "/"; empty at the root.
QString relativeDirectory(const QString &filePath, const QString &folderPath)
{
    // With the folder path "/home/u/Sync/", the file "/home/u/Sync/docs/a.txt" gives "docs/", and
    // "/home/u/Sync/a.txt" gives an empty string. The slash is added first so that a file at the
    // root matches the folder path too.
    QString directory = QFileInfo(filePath).path() + QLatin1Char('/');
    directory.remove(folderPath);
    if (!directory.isEmpty() && !directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

} // namespace

// The folder must not be null, since the initialisers already call it. The solver is declared
// before _account and so receives the account before it is moved into the member; swapping those
// two members would hand the solver a moved-from pointer.
CaseClashFilenameDialog::CaseClashFilenameDialog(AccountPtr account, Folder *folder,
                                                 const QString &filePath,
                                                 const QString &conflictFilePath, QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::CaseClashFilenameDialog>())
    , _conflictSolver(filePath, conflictFilePath, folder->remotePath(), folder->path(), account,
                      folder->journalDb())
    , _account(std::move(account))
    , _folder(folder)
    , _filePath(filePath)
    , _conflictFilePath(conflictFilePath)
{
    _relativeFilePath = relativeDirectory(_filePath, _folder->path());
    _originalFileName = _relativeFilePath + QFileInfo(_filePath).fileName();

    _ui->setupUi(this);
    okButton()->setEnabled(false);
    okButton()->setText(tr("Rename file"));

    _ui->descriptionLabel->setText(tr("The file \"%1\" could not be synced because of a case "
                                      "clash conflict with an existing file on this system.")
                                       .arg(_originalFileName));
    _ui->explanationLabel->setText(
        tr("%1 does not support equal file names with only letter casing differences.")
            .arg(QSysInfo::prettyProductName()));
    _ui->filenameLineEdit->setText(QFileInfo(_filePath).fileName());

    // May be empty; openLocal below tests for that before opening anything.
    _existingFilePath = caseClashConflictFile(_filePath);
    updateFileWidgetGroup(_existingFilePath, tr("Open existing file"), _ui->localVersionFilename,
                          _ui->localVersionLink, _ui->localVersionMtime, _ui->localVersionSize,
                          _ui->localVersionButton);
    updateFileWidgetGroup(conflictFilePath, tr("Open clashing file"), _ui->remoteVersionFilename,
                          _ui->remoteVersionLink, _ui->remoteVersionMtime, _ui->remoteVersionSize,
                          _ui->remoteVersionButton);
    // The group was just filled with the local copy's own name. This replaces it with the name the
    // server uses, so it has to come after the fill.
    _ui->remoteVersionFilename->setText(QFileInfo(_filePath).fileName());
    adjustSize();

    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &CaseClashFilenameDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing to open when no file here clashes with the name.
    const auto openLocal = [this] {
        if (!_existingFilePath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(_existingFilePath));
    };
    // Captures the path by value, because the constructor's reference parameter is gone by the
    // time a click arrives.
    const auto openConflict
        = [conflictFilePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(conflictFilePath)); };
    connect(_ui->localVersionButton, &QToolButton::clicked, this, openLocal);
    connect(_ui->remoteVersionButton, &QToolButton::clicked, this, openConflict);
    // The links open what their column's button opens.
    connect(_ui->localVersionLink, &QLabel::linkActivated, this, openLocal);
    connect(_ui->remoteVersionLink, &QLabel::linkActivated, this, openConflict);

    _ui->errorLabel->setText(QString());
    okButton()->setEnabled(false);
    _ui->filenameLineEdit->setEnabled(false);
    // Connected after the field received its initial text, so filling it in does not trigger a
    // validation.
    connect(_ui->filenameLineEdit, &QLineEdit::textChanged, this,
            &CaseClashFilenameDialog::validateNewFilename);

    connect(&_conflictSolver, &CaseClashConflictSolver::errorStringChanged, this,
            [this] { _ui->errorLabel->setText(_conflictSolver.errorString()); });
    connect(&_conflictSolver, &CaseClashConflictSolver::allowedToRenameChanged, this,
            &CaseClashFilenameDialog::onAllowedToRenameChanged);
    connect(&_conflictSolver, &CaseClashConflictSolver::failed, this,
            [this] { okButton()->setEnabled(false); });
    // Calls QDialog::accept() explicitly, because this class's accept() would start another
    // rename. A remote path "/Docs" and a new name "sub/b.txt" are announced as "/Docs/sub/b.txt";
    // a remote path "/" gets no second slash.
    connect(&_conflictSolver, &CaseClashConflictSolver::done, this, [this] {
        QString remotePath = _folder->remotePath();
        if (!remotePath.endsWith(QLatin1Char('/')))
            remotePath += QLatin1Char('/');
        emit successfulRename(remotePath + _newFilename);
        QDialog::accept();
    });

    // Comes last so that the handlers above are connected even if the solver answers during this
    // call.
    _conflictSolver.checkIfAllowedToRename();
}

// Defined here, where the generated Ui class is complete; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
CaseClashFilenameDialog::~CaseClashFilenameDialog() = default;

QPushButton *CaseClashFilenameDialog::okButton() const
{
    return _ui->buttonBox->button(QDialogButtonBox::Ok);
}

void CaseClashFilenameDialog::removeNoButton()
{
    if (!_noButton)
        return;
    // The button box gives up ownership on removal, so the button must be deleted separately.
    // Clearing the pointer makes a repeated call harmless.
    _ui->buttonBox->removeButton(_noButton);
    _noButton->deleteLater();
    _noButton = nullptr;
}

void CaseClashFilenameDialog::onAllowedToRenameChanged()
{
    // Drops the button of an earlier refusal first, so repeated refusals never show two.
    removeNoButton();
    if (_conflictSolver.allowedToRename()) {
        okButton()->setEnabled(true);
        _ui->filenameLineEdit->setEnabled(true);
        _ui->filenameLineEdit->selectAll();
    } else {
        // A button with the No role makes the box emit rejected(), which closes the dialog through
        // the connection made in the constructor.
        _noButton = _ui->buttonBox->addButton(QDialogButtonBox::No);
        okButton()->setEnabled(false);
    }
}

QString CaseClashFilenameDialog::clashingEntry(const QString &name) const
{
    // The copy that holds the file here goes with the rename; everything else beside it stays.
    const QString copyName = QFileInfo(_conflictFilePath).fileName();
    // Directories and hidden entries count as well, since they occupy a name just as a visible
    // file does.
    const QStringList entries
        = QDir(QFileInfo(_filePath).path())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        // With "Report.txt" in the directory, both "report.TXT" and "Report.txt" itself are
        // reported. The local copy is skipped by its exact name.
        if (entry != copyName && entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return QString();
}

QString CaseClashFilenameDialog::clashMessage(const QString &name) const
{
    const QString entry = clashingEntry(name);
    if (entry.isEmpty())
        return QString();
    // Both values go into one arg() call, so a "%2" inside the entry's name is not taken for a
    // placeholder.
    return tr("\"%1\" is in this folder already. %2").arg(entry, _ui->explanationLabel->text());
}

// Runs on every change of the text and decides the error label and OK together. The clash lookup
// lists the directory, so it is done only for a name that passed the first check, and on the
// trimmed text, which is what accept() will use.
void CaseClashFilenameDialog::validateNewFilename(const QString &text)
{
    const NewFilenameCheck check(text, QFileInfo(_filePath).fileName());
    removeNoButton();
    // A name that clashes again with a file here would end in the same clash.
    const QString clash = check.isValid() ? clashMessage(text.trimmed()) : QString();
    _ui->errorLabel->setText(clash.isEmpty() ? check.message() : clash);
    okButton()->setEnabled(check.isValid() && clash.isEmpty());
}

// Starts the rename without closing the dialog; closing is left to the solver's done signal.
void CaseClashFilenameDialog::accept()
{
    const QString name = _ui->filenameLineEdit->text().trimmed();
    // The button is off for such a name; a caller that accepts anyway renames nothing.
    if (!NewFilenameCheck(name, QFileInfo(_filePath).fileName()).isValid()
        || !clashMessage(name).isEmpty())
        return;
    // Stored before the solver starts, because the done handler reads it to build the announced
    // path.
    _newFilename = _relativeFilePath + name;
    _conflictSolver.solveConflict(_newFilename);
}

QString CaseClashFilenameDialog::caseClashConflictFile(const QString &path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // Only the file's own directory: a namesake in a subfolder clashes with nothing.
    QDirIterator it(info.path());
    while (it.hasNext()) {
        const QString candidate = it.next();
        qCDebug(lcCaseClashConflictDialog) << "case clash candidate" << candidate;
        // A directory is no candidate for the "existing file" column, although clashingEntry()
        // does count directories for a new name.
        if (FileSystem::isDir(candidate))
            continue;
        const QString candidateName = QFileInfo(candidate).fileName();
        // For "Photo.JPG" this matches "photo.jpg" but passes over "Photo.JPG" itself. The first
        // match wins.
        if (candidateName.compare(fileName, Qt::CaseInsensitive) == 0
            && candidateName.compare(fileName, Qt::CaseSensitive) != 0) {
            return candidate;
        }
    }
    return {};
}

void CaseClashFilenameDialog::updateFileWidgetGroup(const QString &filePath,
                                                    const QString &linkText, QLabel *filenameLabel,
                                                    QLabel *linkLabel, QLabel *mtimeLabel,
                                                    QLabel *sizeLabel, QToolButton *button) const
{
    // MatchExtension determines the type from the file name alone, without reading the content.
    FileWidgetGroup::fill(filePath, linkText, locale(), QMimeDatabase::MatchExtension,
                          filenameLabel, linkLabel, mtimeLabel, sizeLabel, button);
    const QFileInfo info(filePath);
    qCDebug(lcCaseClashConflictDialog)
        << filePath << info.exists() << filenameLabel->text() << mtimeLabel->text()
        << sizeLabel->text() << QUrl::fromLocalFile(filePath).toString() << linkLabel->text()
        << QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchExtension).name();
}

} // namespace ZAV
