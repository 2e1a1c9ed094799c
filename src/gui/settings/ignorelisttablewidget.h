#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace ZAV {

namespace Ui {
class IgnoreListTableWidget;
}

// The editor of one exclude list: a table of patterns, each with its "Allow Deletion" flag, and
// the reading and writing of the list's line format. One line per pattern, ended by "\n"; empty
// lines, comments ("#...") and "\#*#" are skipped when read; "]" before a pattern allows its
// deletion; "\" keeps a pattern that starts with "#" from being read as a comment.
class IgnoreListTableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IgnoreListTableWidget(QWidget *parent = nullptr);
    ~IgnoreListTableWidget() override;

    // Appends a row and returns its index. Read-only rows are shown with the read-only tool
    // tip, cannot be edited or removed one by one, and are never written.
    int appendPattern(const QString &pattern, bool deletable, bool readOnly);
    // A file that cannot be read adds nothing.
    void loadIgnoreFile(const QString &file, bool readOnly);
    void setReadOnlyTooltip(const QString &tooltip) { _readOnlyTooltip = tooltip; }

public slots:
    // Writes every editable row, replacing the file in one step: a failure leaves the file as
    // it was and is shown to the user (false then). Every folder then rediscovers its server
    // tree at its next run, whether or not the write succeeded.
    bool slotWriteIgnoreFile(const QString &file);
    void slotRemoveAllItems();

private slots:
    void slotItemSelectionChanged();
    void slotRemoveCurrentItem();
    void slotAddPattern();

private:
    // The line of a row as the file holds it, without its "\n".
    static QByteArray lineOfRow(const QString &pattern, bool deletable);
    bool writeRows(const QString &file);

    QString _readOnlyTooltip;
    std::unique_ptr<Ui::IgnoreListTableWidget> _ui;
};

} // namespace ZAV
