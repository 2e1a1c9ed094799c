#pragma once

#include "account/account.h"
#include "engine/caseclashconflictsolver.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcCaseClashConflictDialog)

class Folder;

namespace Ui {
class CaseClashFilenameDialog;
}

// Lets the user give a server file that clashes by letter case with another file of its folder
// a new name on the server, so that both can exist here. The dialog shows the file that is here
// and the clashing one side by side, checks the new name as it is typed and leaves the rename
// to its solver; it closes with acceptance only once the rename has succeeded.
class CaseClashFilenameDialog : public QDialog
{
    Q_OBJECT

public:
    // filePath: the file's full local path under the name the server gives it;
    // conflictFilePath: the full local path of the copy that holds it here.
    explicit CaseClashFilenameDialog(AccountPtr account, Folder *folder, const QString &filePath,
                                     const QString &conflictFilePath, QWidget *parent = nullptr);
    ~CaseClashFilenameDialog() override;

    void accept() override;

    // The file in the path's directory whose name differs from the path's only by letter case;
    // empty when there is none.
    static QString caseClashConflictFile(const QString &path);

signals:
    // The server path of the file under its new name.
    void successfulRename(const QString &filePath);

public slots:
    void updateFileWidgetGroup(const QString &filePath, const QString &linkText,
                               QLabel *filenameLabel, QLabel *linkLabel, QLabel *mtimeLabel,
                               QLabel *sizeLabel, QToolButton *button) const;

private:
    void validateNewFilename(const QString &text);
    // The entry beside the file whose name equals the new one when letter case is ignored;
    // empty when there is none.
    QString clashingEntry(const QString &name) const;
    // What to tell about such an entry; empty when the name clashes with nothing here.
    QString clashMessage(const QString &name) const;
    void onAllowedToRenameChanged();
    void removeNoButton();
    QPushButton *okButton() const;

    std::unique_ptr<Ui::CaseClashFilenameDialog> _ui;
    CaseClashConflictSolver _conflictSolver;
    AccountPtr _account;
    Folder *_folder = nullptr;
    QString _filePath;
    QString _conflictFilePath;
    QString _relativeFilePath;
    QString _originalFileName;
    QString _newFilename;
    QString _existingFilePath;
    QPushButton *_noButton = nullptr;
};

} // namespace ZAV
