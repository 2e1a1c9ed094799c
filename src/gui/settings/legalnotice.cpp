/*
 * Fills the form with a translated text that takes the program's display name at run time, and
 * lets the close button accept the dialog.
 */
#include "settings/legalnotice.h"
#include "ui_legalnotice.h"

#include "config/theme.h"

namespace ZAV {

LegalNotice::LegalNotice(QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::LegalNotice>())
{
    _ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    _ui->notice->setText(tr("%1 is made by Brennic Inc. and its contributors.\n\n"
                            "The program is provided as is, without warranty of any kind. See "
                            "the licence that came with it for the terms under which you may "
                            "use, change and pass it on.")
                             .arg(Theme::instance()->appNameGUI()));
    connect(_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined where Ui::LegalNotice is complete, as unique_ptr needs that to delete it.
LegalNotice::~LegalNotice() = default;

} // namespace ZAV
