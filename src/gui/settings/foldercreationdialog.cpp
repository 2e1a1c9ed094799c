#include "settings/foldercreationdialog.h"
#include "ui_foldercreationdialog.h"

#include "discovery/discovery.h"
#include "excludedfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFolderCreationDialog, "brennicdrive.gui.foldercreationdialog", QtInfoMsg)

FolderCreationDialog::FolderCreationDialog(const QString &destination, QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::FolderCreationDialog>())
    , _destination(destination)
{
    _ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    _ui->labelErrorMessage->setVisible(false);

    connect(_ui->newFolderNameEdit, &QLineEdit::textChanged, this,
            &FolderCreationDialog::slotNewFolderNameEditTextEdited);
    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &FolderCreationDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const QString base = tr("New folder");
    QString proposal = base;
    for (quint32 number = 2; folderExists(proposal) && number < 4294967295U; ++number)
        proposal = base + QStringLiteral(" (%1)").arg(number);

    _ui->newFolderNameEdit->setText(proposal);
    _ui->newFolderNameEdit->setFocus();
    _ui->newFolderNameEdit->selectAll();
}

FolderCreationDialog::~FolderCreationDialog() = default;

QString FolderCreationDialog::fullPathOf(const QString &name) const
{
    return _destination + QLatin1Char('/') + name;
}

bool FolderCreationDialog::folderExists(const QString &name) const
{
    return QFileInfo(fullPathOf(name)).isDir();
}

QString FolderCreationDialog::refusal(const QString &name) const
{
    if (name.isEmpty())
        return QString();
    // The sync's own rules, in its order: the characters and names Windows does not take,
    // then blanks at either end.
    ExcludedFiles rules(_destination + QLatin1Char('/'));
    rules.setExcludeConflictFiles(false);
    switch (rules.traversalPatternMatch(name, TarvoEnums::ItemTypeDirectory)) {
    case TARVO_EXCLUDE_INVALID_CHARS:
    case TARVO_EXCLUDE_SILENT:
        return ProcessDirectoryJob::invalidNameMessage(name, true, false);
    default:
        break;
    }
    const bool leading = name.startsWith(QLatin1Char(' '));
    const bool trailing = name.endsWith(QLatin1Char(' '));
    if (leading && trailing)
        return tr("Filename contains leading and trailing spaces.");
    if (leading)
        return tr("Filename contains leading spaces.");
    if (trailing)
        return tr("Filename contains trailing spaces.");
    return QString();
}

bool FolderCreationDialog::showProblem(const QString &name)
{
    const QString reason = refusal(name);
    if (!reason.isEmpty())
        _ui->labelErrorMessage->setText(reason);
    else
        _ui->labelErrorMessage->setText(tr("Folder already exists"));
    const bool taken = !name.isEmpty() && folderExists(name);
    _ui->labelErrorMessage->setVisible(!reason.isEmpty() || taken);
    _ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(reason.isEmpty());
    return !reason.isEmpty();
}

void FolderCreationDialog::slotNewFolderNameEditTextEdited()
{
    showProblem(_ui->newFolderNameEdit->text());
}

void FolderCreationDialog::accept()
{
    const QString name = _ui->newFolderNameEdit->text();
    // A name the sync refuses would be made here and never reach the server.
    if (showProblem(name))
        return;
    if (folderExists(name)) {
        _ui->labelErrorMessage->setVisible(true);
        return;
    }
    const QString fullPath = fullPathOf(name);
    if (QDir(_destination).mkdir(name)) {
        emit folderCreated(fullPath);
    } else {
        qCWarning(lcFolderCreationDialog) << "Could not create the folder" << fullPath;
        QMessageBox::critical(this, tr("Error"),
                              tr("Could not create a folder! Check your write permissions."),
                              QMessageBox::Ok);
    }
    QDialog::accept();
}

} // namespace ZAV
