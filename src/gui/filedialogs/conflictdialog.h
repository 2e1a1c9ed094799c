#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QToolButton;

namespace ZAV {

namespace Ui {
class ConflictDialog;
}

class ConflictSolver;

// Shows both versions of a conflicting file side by side and keeps the one or both the user
// ticks. The dialog closes with acceptance only once its solver has changed the disk.
class ConflictDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConflictDialog(QWidget *parent = nullptr);
    ~ConflictDialog() override;

public slots:
    void setBaseFilename(const QString &baseFilename);
    void setLocalVersionFilename(const QString &localVersionFilename);
    void setRemoteVersionFilename(const QString &remoteVersionFilename);
    void accept() override;

private:
    void updateAcceptButton();
    void refreshVersionGroups();
    void fillVersionGroup(const QString &path, const QString &linkText, QLabel *linkLabel,
                          QLabel *mtimeLabel, QLabel *sizeLabel, QToolButton *button);
    // Without a name there is no file the row stands for, only the folder around it.
    bool hasBaseFilename() const;

    std::unique_ptr<Ui::ConflictDialog> _ui;
    QString _baseFilename;
    ConflictSolver *_solver;
};

} // namespace ZAV
