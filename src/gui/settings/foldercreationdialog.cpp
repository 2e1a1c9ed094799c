#include "settings/foldercreationdialog.h"
#include "ui_foldercreationdialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>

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

void FolderCreationDialog::slotNewFolderNameEditTextEdited()
{
    const QString name = _ui->newFolderNameEdit->text();
    _ui->labelErrorMessage->setVisible(!name.isEmpty() && folderExists(name));
}

void FolderCreationDialog::accept()
{
    const QString name = _ui->newFolderNameEdit->text();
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
