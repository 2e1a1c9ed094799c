#pragma once

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace ZAV {

namespace Ui {
class IgnoreListEditor;
}

// The editor of the global exclude settings: the journal files the program always excludes as
// fixed rows, the user's own list, the system list on request (Restore Defaults), and whether
// hidden files are synchronised. Nothing is written before OK.
class IgnoreListEditor : public QDialog
{
    Q_OBJECT

public:
    explicit IgnoreListEditor(QWidget *parent = nullptr);
    ~IgnoreListEditor() override;

    // The journal files of every folder, shown as fixed rows and never written.
    static const QStringList &journalPatterns();

public slots:
    // Writes the user's list and the hidden-files choice; a list that could not be written
    // keeps the dialog open with the rows as the user left them.
    void accept() override;

private slots:
    void slotRestoreDefaults(QAbstractButton *button);

private:
    void addSystemRows();

    QString _readOnlyTooltip;
    std::unique_ptr<Ui::IgnoreListEditor> _ui;
};

} // namespace ZAV
