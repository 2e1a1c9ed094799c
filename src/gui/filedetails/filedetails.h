#pragma once

#include "filedetails/filetagmodel.h"
#include "syncjournalfilelockinfo.h"
#include "syncjournalfilerecord.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace ZAV {

class Folder;

// What the file-details page shows of one local file of a synchronised folder: its name, size,
// age and icon, who locks it and for how long, its tags on the server, and whether sharing can
// be offered for it. The page makes one and sets its local path.
class FileDetails : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY localPathChanged)
    Q_PROPERTY(QString name READ name NOTIFY fileChanged)
    Q_PROPERTY(QString sizeString READ sizeString NOTIFY fileChanged)
    Q_PROPERTY(QString lastChangedString READ lastChangedString NOTIFY fileChanged)
    Q_PROPERTY(QString iconUrl READ iconUrl NOTIFY fileChanged)
    Q_PROPERTY(QString lockExpireString READ lockExpireString NOTIFY lockExpireStringChanged)
    Q_PROPERTY(bool isFolder READ isFolder NOTIFY isFolderChanged)
    Q_PROPERTY(ZAV::FileTagModel *fileTagModel READ fileTagModel NOTIFY fileTagModelChanged)
    Q_PROPERTY(bool sharingAvailable READ sharingAvailable NOTIFY fileChanged)

public:
    static constexpr int lockExpiryRefreshMs = 6000;

    explicit FileDetails(QObject *parent = nullptr);
    ~FileDetails() override;

    QString localPath() const { return _localPath; }
    QString name() const { return _fileInfo.fileName(); }
    QString sizeString() const;
    QString lastChangedString() const;
    QString iconUrl() const;
    QString lockExpireString() const { return _lockExpireString; }
    bool isFolder() const { return _fileInfo.isDir(); }
    FileTagModel *fileTagModel() const { return _fileTagModel.get(); }
    bool sharingAvailable() const { return _sharingAvailable; }

    // The age text of a file last changed that many seconds ago.
    static QString ageText(qint64 seconds);
    // How long the age text of a file last changed that many milliseconds ago stays as it is.
    static qint64 msecsUntilAgeTextChanges(qint64 msecsAgo);
    // Runs out when the age text reads otherwise; the file's texts are then shown anew.
    const QTimer &ageTextTimer() const { return _ageTextTimer; }
    bool lockExpiryTimerActive() const { return _lockExpireTimer.isActive(); }

public slots:
    void setLocalPath(const QString &localPath);

signals:
    void localPathChanged();
    void fileChanged();
    void lockExpireStringChanged();
    void isFolderChanged();
    void fileTagModelChanged();

private slots:
    void refreshFileDetails();
    void updateLockExpireString();
    void updateFileTagModel();
    void slotAgeTextChanged();

private:
    void scheduleAgeTextRefresh();

    QString _localPath;
    QFileInfo _fileInfo;
    QFileSystemWatcher _fileWatcher;
    // Only used within setLocalPath and updateFileTagModel, right after it was looked up.
    Folder *_folder = nullptr;
    QString _relativePath;
    SyncJournalFileRecord _fileRecord;
    SyncJournalFileLockInfo _filelockState;
    QString _lockExpireString;
    QTimer _lockExpireTimer;
    QTimer _ageTextTimer;
    QLocale _locale;
    std::unique_ptr<FileTagModel> _fileTagModel;
    bool _sharingAvailable = true;
};

} // namespace ZAV
