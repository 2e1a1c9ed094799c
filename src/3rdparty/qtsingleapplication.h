#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>

namespace SharedTools {

class QtLocalPeer;

// The application base of a program that runs once per user session. Every start registers
// its process id in an instance table shared by all starts of the program, finds the first
// earlier start that is still alive, and can send it messages; each start listens for
// messages of later ones.
//
// The table is a file of 1024 bytes in the user's private socket folder: signed 64-bit process
// ids in machine byte order, ended by 0, read and written only under the table's lock file.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr int InstanceTableSize = 1024;
    // Room for this many ids and the end marker.
    static constexpr int MaxInstances = InstanceTableSize / int(sizeof(qint64)) - 1;

    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    // -1 asks for the first earlier start found at construction.
    bool isPeerRunning(qint64 pid = -1);
    QString applicationId() const;

    QWidget *activationWindow() const;
    void setActivationWindow(QWidget *window);
    // Senders wait for the receiver to close the connection after its answer.
    void setBlock(bool block);

    // Where the instance table of an application id and its lock file are.
    static QString instanceTablePath(const QString &id);
    static QString instanceTableLockPath(const QString &id);
    // The peer id of one process of the application: "<id>-<pid>".
    static QString peerId(const QString &id, qint64 pid);

public slots:
    bool sendMessage(const QString &message, int timeout = 5000, qint64 pid = -1);
    void activateWindow();

signals:
    void messageReceived(const QString &message, QObject *socket);

private:
    void joinInstanceTable();
    void leaveInstanceTable();

    qint64 _firstPeer = -1;
    // Empty when the table could not be set up: the process then behaves as the only start.
    QString _instances;
    QtLocalPeer *_pidPeer = nullptr;
    QPointer<QWidget> _activationWindow;
    QString _appId;
    bool _block = false;
};

} // namespace SharedTools
