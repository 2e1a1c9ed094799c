#include "wizard/tesselconnectionmethoddialog.h"
#include "ui_tesselconnectionmethoddialog.h"

namespace ZAV {

TesselConnectionMethodDialog::TesselConnectionMethodDialog(QWidget *parent)
    : QDialog(parent,
              Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , _ui(std::make_unique<Ui::TesselConnectionMethodDialog>())
{
    _ui->setupUi(this);

    connect(_ui->btnNoTLS, &QAbstractButton::clicked, this,
            &TesselConnectionMethodDialog::returnNoTLS);
    connect(_ui->btnClientSideTLS, &QAbstractButton::clicked, this,
            &TesselConnectionMethodDialog::returnClientSideTLS);
    connect(_ui->btnBack, &QAbstractButton::clicked, this,
            &TesselConnectionMethodDialog::returnBack);
}

TesselConnectionMethodDialog::~TesselConnectionMethodDialog() = default;

void TesselConnectionMethodDialog::setFailedUrl(const QUrl &url)
{
    _ui->label->setText(
        tr("<html><head/><body><p>Failed to connect to the secure server address <em>%1</em>. "
           "How do you wish to proceed?</p></body></html>")
            .arg(url.toDisplayString().toHtmlEscaped()));
}

void TesselConnectionMethodDialog::returnNoTLS()
{
    done(NoTLS);
}

void TesselConnectionMethodDialog::returnClientSideTLS()
{
    done(ClientSideTLS);
}

void TesselConnectionMethodDialog::returnBack()
{
    done(Back);
}

} // namespace ZAV
