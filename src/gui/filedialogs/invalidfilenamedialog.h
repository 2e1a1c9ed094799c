#pragma once

#include "account/account.h"

#include <QDialog>
#include <QString>
#include <QVariantMap>

#include <memory>

class QNetworkReply;
class QPushButton;

namespace ZAV {

class Folder;

namespace Ui {
class InvalidFilenameDialog;
}

// Lets the user give a file whose name one side refuses a new name: on the server with a MOVE
// when the server has the file, else on the local disk. It explains which names are refused,
// checks the new name as it is typed and, for a name this computer refuses, first asks the
// server whether the file may be renamed. It closes with acceptance only once the rename has
// succeeded.
class InvalidFilenameDialog : public QDialog
{
    Q_OBJECT

public:
    enum class RejectingSide : qint32 {
        LocalSystem = 0,
        Server = 1,
    };
    Q_ENUM(RejectingSide)

    // filePath: the full local path of the file with the refused name.
    explicit InvalidFilenameDialog(AccountPtr account, Folder *folder, const QString &filePath,
                                   RejectingSide side = RejectingSide::LocalSystem,
                                   QWidget *parent = nullptr);
    ~InvalidFilenameDialog() override;

    void accept() override;

signals:
    // The file keeps its refused name.
    void acceptedInvalidName(const QString &filePath);

public slots:
    void useInvalidName();

private:
    void checkRenamePermission();
    void onCheckRenamePermissionDone(const QVariantMap &values, QNetworkReply *reply);
    void enableRenaming();
    void validateNewFilename(const QString &text);
    void onRemoteDestinationFileMissing(QNetworkReply *reply);
    void onRemoteSourceFileMissing(QNetworkReply *reply);
    void moveOnServer();
    void renameLocally();
    void reportDestinationExists();
    void reportNotConnected();
    // The path of a folder-relative name on the server and on the disk.
    QString serverPath(const QString &relativeName) const;
    QString localPath(const QString &relativeName) const;
    QPushButton *okButton() const;

    std::unique_ptr<Ui::InvalidFilenameDialog> _ui;
    AccountPtr _account;
    Folder *_folder = nullptr;
    QString _filePath;
    QString _relativeFilePath;
    QString _originalFileName;
    QString _newFilename;
    RejectingSide _side = RejectingSide::LocalSystem;
};

} // namespace ZAV
