#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace ZAV {

namespace Ui {
class FolderCreationDialog;
}

// Makes one new folder inside a local folder: proposes a name that is still free, warns while
// the typed name is taken, refuses a name the sync would not take (with the sync's reason), and
// creates the folder when confirmed.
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
    // The reason the sync gives for a folder of that name; empty when it takes the name.
    QString refusal(const QString &name) const;
    // Shows what is wrong with the name, if anything; true when the sync refuses it.
    bool showProblem(const QString &name);

    std::unique_ptr<Ui::FolderCreationDialog> _ui;
    QString _destination;
};

} // namespace ZAV
