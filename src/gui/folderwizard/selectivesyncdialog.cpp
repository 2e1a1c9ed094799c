/*
 * Puts a SelectiveSyncWidget between a title and an OK/Cancel row. The constructor already starts
 * the server listing, and the getters forward to the widget without keeping a copy, so their
 * results follow the tree's current state and must be read while the dialog still exists.
 */
#include "folderwizard/selectivesyncdialog.h"

#include "folderwizard/selectivesyncwidget.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZAV {

SelectiveSyncDialog::SelectiveSyncDialog(const AccountPtr &account, const QString &folderPath,
                                         const QStringList &blockList, QWidget *parent,
                                         Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , _selectiveSync(new SelectiveSyncWidget(account, this))
{
    setWindowTitle(tr("Choose What to Sync"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_selectiveSync);

    auto *buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    _okButton = buttonBox->addButton(QDialogButtonBox::Ok);
    connect(_okButton, &QPushButton::clicked, this, &QDialog::accept);
    QPushButton *cancelButton = buttonBox->addButton(QDialogButtonBox::Cancel);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttonBox);

    // The path serves both as the folder to list and as the label of the top item.
    _selectiveSync->setRemoteFolder(folderPath, folderPath, blockList);
}

QStringList SelectiveSyncDialog::collectBlockList() const
{
    return _selectiveSync->collectBlockList();
}

QStringList SelectiveSyncDialog::initialBlockList() const
{
    return _selectiveSync->initialBlockList();
}

qint64 SelectiveSyncDialog::estimateSyncSize() const
{
    // Negative when the size is unknown, for instance while nothing has been listed yet.
    return _selectiveSync->estimateSyncSize();
}

} // namespace ZAV
