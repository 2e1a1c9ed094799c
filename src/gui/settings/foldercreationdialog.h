#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace ZAV {

namespace Ui {
class FolderCreationDialog;
}

// Makes one new folder inside a local folder: proposes a name that is still free, warns while
// the typed name is taken, and creates the folder when confirmed.
class FolderCreationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FolderCreationDialog(const QString &destination, QWidget *parent = nullptr);
    ~FolderCreationDialog() override;

signals:
    // The destination, a slash and the name.
    void folderCreated(const QString &fullFolderPath);

public slots:
    void accept() override;
    void slotNewFolderNameEditTextEdited();

private:
    QString fullPathOf(const QString &name) const;
    bool folderExists(const QString &name) const;

    std::unique_ptr<Ui::FolderCreationDialog> _ui;
    QString _destination;
};

} // namespace ZAV
