/*
 * Connects the pattern table with the exclude files and FolderMan. The constructor puts the fixed
 * rows first and the user's list after them; restoring defaults refills the table alone, and
 * accept() hands it over for writing.
 */
#include "settings/ignorelisteditor.h"
#include "ui_ignorelisteditor.h"

#include "config/configfile.h"
#include "folders/folderman.h"

#include <QDir>
#include <QPushButton>

namespace ZAV {

IgnoreListEditor::IgnoreListEditor(QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::IgnoreListEditor>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    _ui->setupUi(this);

    const ConfigFile cfg;
    _readOnlyTooltip
        = tr("This entry is provided by the system at \"%1\" and cannot be modified in this "
             "view.")
              .arg(QDir::toNativeSeparators(cfg.excludeFile(ConfigFile::SystemScope)));
    // Has to precede the rows: appendPattern() copies the tool tip into each read-only item as it
    // creates it.
    _ui->ignoreTableWidget->setReadOnlyTooltip(_readOnlyTooltip);

    addSystemRows();
    _ui->ignoreTableWidget->loadIgnoreFile(cfg.excludeFile(ConfigFile::UserScope), false);

    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &IgnoreListEditor::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked() comes for every button of the box, OK and Cancel included, so the slot filters by
    // role.
    connect(_ui->buttonBox, &QDialogButtonBox::clicked, this,
            &IgnoreListEditor::slotRestoreDefaults);

    const FolderMan *folderMan = FolderMan::instance();
    _ui->syncHiddenFilesCheckBox->setChecked(!folderMan || !folderMan->ignoreHiddenFiles());
}

IgnoreListEditor::~IgnoreListEditor() = default;

const QStringList &IgnoreListEditor::journalPatterns()
{
    // IgnoreListTableWidget disables its remove-all button when a removal leaves 3 rows, the
    // number of these patterns. Change both together.
    static const QStringList patterns{QStringLiteral(".tarvo_journal.db*"),
                                      QStringLiteral("._sync_*.db*"),
                                      QStringLiteral(".sync_*.db*")};
    return patterns;
}

void IgnoreListEditor::addSystemRows()
{
    for (const QString &pattern : journalPatterns())
        _ui->ignoreTableWidget->appendPattern(pattern, false, true);
}

void IgnoreListEditor::accept()
{
    const QString userList = ConfigFile().excludeFile(ConfigFile::UserScope);
    if (!_ui->ignoreTableWidget->slotWriteIgnoreFile(userList))
        return;
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->setIgnoreHiddenFiles(!_ui->syncHiddenFilesCheckBox->isChecked());
    QDialog::accept();
}

void IgnoreListEditor::slotRestoreDefaults(QAbstractButton *button)
{
    if (_ui->buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    // This clears the fixed rows too, so they are added again. The system patterns are then loaded
    // as editable, and OK writes them into the user's list.
    _ui->ignoreTableWidget->slotRemoveAllItems();
    addSystemRows();
    _ui->ignoreTableWidget->loadIgnoreFile(ConfigFile().excludeFile(ConfigFile::SystemScope),
                                           false);
}

} // namespace ZAV
