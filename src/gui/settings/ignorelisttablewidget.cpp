#include "settings/ignorelisttablewidget.h"
#include "ui_ignorelisttablewidget.h"

#include "folders/folderman.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>

namespace ZAV {

Q_LOGGING_CATEGORY(lcIgnoreList, "brennicdrive.gui.ignorelist", QtInfoMsg)

namespace {
constexpr int patternColumn = 0;
constexpr int deletableColumn = 1;
// A pattern that the lists of older clients carry and that this editor never shows.
const QString skippedPattern = QStringLiteral("\\#*#");
// Characters of a pattern that the field of a new one shows at once.
constexpr int patternFieldCharacters = 40;
} // namespace

IgnoreListTableWidget::IgnoreListTableWidget(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::IgnoreListTableWidget>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    _ui->setupUi(this);

    _ui->descriptionLabel->setText(
        tr("Files or folders matching a pattern will not be synchronized.\n\n"
           "Items where deletion is allowed will be deleted if they prevent a directory from "
           "being removed. This is useful for meta data."));
    _ui->tableWidget->horizontalHeader()->setSectionResizeMode(patternColumn, QHeaderView::Stretch);
    _ui->removePushButton->setEnabled(false);

    connect(_ui->tableWidget, &QTableWidget::itemSelectionChanged, this,
            &IgnoreListTableWidget::slotItemSelectionChanged);
    connect(_ui->removePushButton, &QAbstractButton::clicked, this,
            &IgnoreListTableWidget::slotRemoveCurrentItem);
    connect(_ui->addPushButton, &QAbstractButton::clicked, this,
            &IgnoreListTableWidget::slotAddPattern);
    connect(_ui->removeAllPushButton, &QAbstractButton::clicked, this,
            &IgnoreListTableWidget::slotRemoveAllItems);
}

IgnoreListTableWidget::~IgnoreListTableWidget() = default;

int IgnoreListTableWidget::appendPattern(const QString &pattern, bool deletable, bool readOnly)
{
    QTableWidget *table = _ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);

    auto *patternItem = new QTableWidgetItem(pattern);
    table->setItem(row, patternColumn, patternItem);

    auto *deletableItem = new QTableWidgetItem;
    deletableItem->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    deletableItem->setCheckState(deletable ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, deletableColumn, deletableItem);

    if (readOnly) {
        patternItem->setFlags(patternItem->flags() & ~Qt::ItemIsEnabled);
        patternItem->setToolTip(_readOnlyTooltip);
        deletableItem->setFlags(deletableItem->flags() & ~Qt::ItemIsEnabled);
    }

    _ui->removeAllPushButton->setEnabled(true);
    return row;
}

void IgnoreListTableWidget::loadIgnoreFile(const QString &file, bool readOnly)
{
    QFile ignores(file);
    if (!ignores.open(QIODevice::ReadOnly))
        return;
    while (!ignores.atEnd()) {
        QString line = QString::fromUtf8(ignores.readLine());
        // Only the "\n" ends a line; a "\r" before it is part of the pattern.
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.isEmpty() || line == skippedPattern || line.startsWith(QLatin1Char('#')))
            continue;
        bool deletable = false;
        if (line.startsWith(QLatin1Char(']'))) {
            deletable = true;
            line.remove(0, 1);
        }
        appendPattern(line, deletable, readOnly);
    }
}

QByteArray IgnoreListTableWidget::lineOfRow(const QString &pattern, bool deletable)
{
    QByteArray prefix;
    if (deletable)
        prefix = "]";
    else if (pattern.startsWith(QLatin1Char('#')))
        prefix = "\\";
    return prefix + pattern.toUtf8();
}

bool IgnoreListTableWidget::writeRows(const QString &file)
{
    // Written beside the list and renamed over it once complete: a failure at any point leaves
    // the user's list as it was. A list the user made read-only is left alone.
    QSaveFile ignores(file);
    if (!ignores.open(QIODevice::WriteOnly)) {
        qCWarning(lcIgnoreList) << "Cannot open" << file << "for writing:" << ignores.errorString();
        QMessageBox::warning(this, tr("Could not open file"),
                             tr("Cannot write changes to \"%1\".").arg(file));
        return false;
    }
    const QTableWidget *table = _ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *patternItem = table->item(row, patternColumn);
        const QTableWidgetItem *deletableItem = table->item(row, deletableColumn);
        if (!patternItem || !(patternItem->flags() & Qt::ItemIsEnabled))
            continue;
        const bool deletable = deletableItem && deletableItem->checkState() == Qt::Checked;
        ignores.write(lineOfRow(patternItem->text(), deletable) + '\n');
    }
    if (!ignores.commit()) {
        qCWarning(lcIgnoreList) << "Cannot write" << file << ":" << ignores.errorString();
        QMessageBox::warning(this, tr("Could not save file"),
                             tr("Cannot write changes to \"%1\".").arg(file));
        return false;
    }
    return true;
}

bool IgnoreListTableWidget::slotWriteIgnoreFile(const QString &file)
{
    const bool written = writeRows(file);
    if (FolderMan *folderMan = FolderMan::instance()) {
        const Folder::Map folders = folderMan->map();
        for (Folder *folder : folders) {
            folder->journalDb()->forceRemoteDiscoveryNextSync();
            folderMan->scheduleFolder(folder);
        }
    }
    return written;
}

void IgnoreListTableWidget::slotRemoveAllItems()
{
    _ui->tableWidget->setRowCount(0);
}

void IgnoreListTableWidget::slotItemSelectionChanged()
{
    const QTableWidgetItem *current = _ui->tableWidget->currentItem();
    _ui->removePushButton->setEnabled(current && (current->flags() & Qt::ItemIsEnabled));
}

void IgnoreListTableWidget::slotRemoveCurrentItem()
{
    _ui->tableWidget->removeRow(_ui->tableWidget->currentRow());
    if (_ui->tableWidget->rowCount() == 3)
        _ui->removeAllPushButton->setEnabled(false);
}

void IgnoreListTableWidget::slotAddPattern()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Add Ignore Pattern"));
    dialog.setLabelText(tr("Add a new ignore pattern:"));
    dialog.setInputMode(QInputDialog::TextInput);
    // The dialog's own width, that of its label, leaves a window manager too little of the
    // title bar for the title beside its buttons, and the dialog keeps to its layout's size:
    // the field gets the room of twice the title's text, at least that of a pattern with a
    // path.
    if (auto *field = dialog.findChild<QLineEdit *>()) {
        const QFontMetrics metrics(dialog.font());
        field->setMinimumWidth(std::max(2 * metrics.horizontalAdvance(dialog.windowTitle()),
                                        patternFieldCharacters * metrics.averageCharWidth()));
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString pattern = dialog.textValue();
    if (pattern.isEmpty())
        return;
    appendPattern(pattern, false, false);
    _ui->tableWidget->scrollToBottom();
}

} // namespace ZAV
