#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QWidget;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcConflictSolver)

// Settles one sync conflict on the local disk. The local version is the conflict-tagged copy,
// the remote version the file under its own name, which holds the server's content; the next
// sync run carries the outcome to the server. Question and error boxes are parented to the
// widget given at construction (none when it is null).
class ConflictSolver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString localVersionFilename READ localVersionFilename WRITE setLocalVersionFilename
                   NOTIFY localVersionFilenameChanged)
    Q_PROPERTY(QString remoteVersionFilename READ remoteVersionFilename WRITE
                   setRemoteVersionFilename NOTIFY remoteVersionFilenameChanged)

public:
    // Any number may come in (every other one keeps both versions), so the type holds every int.
    enum Solution : int {
        KeepLocalVersion = 0,
        KeepRemoteVersion = 1,
        KeepBothVersions = 2,
    };
    Q_ENUM(Solution)

    explicit ConflictSolver(QWidget *parent = nullptr);

    QString localVersionFilename() const;
    QString remoteVersionFilename() const;

    // True when the disk now reflects the choice. Works on the disk as it is at the call.
    bool exec(Solution solution);

signals:
    void localVersionFilenameChanged();
    void remoteVersionFilenameChanged();

public slots:
    void setLocalVersionFilename(const QString &localVersionFilename);
    void setRemoteVersionFilename(const QString &remoteVersionFilename);

private:
    bool overwriteRemoteVersion();
    bool removeLocalVersion();
    bool renameLocalVersion();
    void showMoveError(const QString &error);

    QWidget *_parentWidget;
    QString _localVersionFilename;
    QString _remoteVersionFilename;
};

} // namespace ZAV
