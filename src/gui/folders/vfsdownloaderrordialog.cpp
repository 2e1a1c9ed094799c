#include "folders/vfsdownloaderrordialog.h"
#include "ui_vfsdownloaderrordialog.h"

#include <QPushButton>

namespace ZAV {

VfsDownloadErrorDialog::VfsDownloadErrorDialog(const QString &fileName, const QString &errorMessage,
                                               QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::VfsDownloadErrorDialog>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    _ui->setupUi(this);

    _ui->descriptionLabel->setText(tr("Error downloading %1").arg(fileName));
    _ui->explanationLabel->setText(tr("%1 could not be downloaded.").arg(fileName));
    _ui->moreDetailsLabel->setText(errorMessage);
    _ui->moreDetailsLabel->hide();

    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The form has shown the details by now; a long text wraps onto lines that the dialog's
    // first height has no room for, so it grows to hold them all.
    connect(_ui->moreDetailsButton, &QPushButton::clicked, this, [this] {
        layout()->activate();
        const int neededHeight = heightForWidth(width());
        if (neededHeight > height())
            resize(width(), neededHeight);
    });
}

VfsDownloadErrorDialog::~VfsDownloadErrorDialog() = default;

} // namespace ZAV
