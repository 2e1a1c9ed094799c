#include "qtsingleapplication.h"

#include "localsocketguard.h"
#include "qtlocalpeer.h"
#include "qtlockedfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWidget>

#include <cstring>

namespace SharedTools {

namespace {

Q_LOGGING_CATEGORY(lcSingleApplication, "brennicdrive.gui.singleapplication", QtInfoMsg)

using Table = QList<qint64>;

// The ids up to the end marker; never more than the table has room for, whatever the file
// holds.
Table readTable(QFile &file)
{
    file.seek(0);
    const QByteArray bytes = file.read(QtSingleApplication::InstanceTableSize);
    Table ids;
    for (qsizetype offset = 0; offset + qsizetype(sizeof(qint64)) <= bytes.size()
         && ids.size() < QtSingleApplication::MaxInstances;
         offset += sizeof(qint64)) {
        qint64 id = 0;
        std::memcpy(&id, bytes.constData() + offset, sizeof(id));
        if (id == 0)
            break;
        ids.append(id);
    }
    return ids;
}

bool writeTable(QFile &file, const Table &ids)
{
    Q_ASSERT(ids.size() <= QtSingleApplication::MaxInstances);
    QByteArray bytes(QtSingleApplication::InstanceTableSize, '\0');
    for (qsizetype i = 0; i < ids.size(); ++i)
        std::memcpy(bytes.data() + i * sizeof(qint64), &ids[i], sizeof(qint64));
    return file.seek(0) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , _appId(id)
{
    joinInstanceTable();
}

QtSingleApplication::~QtSingleApplication()
{
    leaveInstanceTable();
}

QString QtSingleApplication::instanceTablePath(const QString &id)
{
    return ZAV::Platform::LocalSocketGuard::socketPath(QtLocalPeer::sessionScopedName(id));
}

QString QtSingleApplication::instanceTableLockPath(const QString &id)
{
    const QString table = instanceTablePath(id);
    return table.isEmpty() ? QString() : table + QStringLiteral("-instances");
}

QString QtSingleApplication::peerId(const QString &id, qint64 pid)
{
    return id + QLatin1Char('-') + QString::number(pid);
}

void QtSingleApplication::joinInstanceTable()
{
    const QString tablePath = instanceTablePath(_appId);
    if (tablePath.isEmpty()) {
        qCWarning(lcSingleApplication) << "Failed to initialize instances shared memory: "
                                       << "no private folder for the instance table";
        return;
    }

    QtLockedFile lock(instanceTableLockPath(_appId));
    if (!lock.open(QIODevice::ReadWrite) || !lock.lock(QtLockedFile::LockWrite)) {
        qCWarning(lcSingleApplication)
            << "Failed to initialize instances shared memory: " << lock.errorString();
        return;
    }
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadWrite)) {
        qCWarning(lcSingleApplication)
            << "Failed to initialize instances shared memory: " << table.errorString();
        return;
    }
    _instances = tablePath;

    const qint64 self = QCoreApplication::applicationPid();
    // A table of another size was never written by a start of ours: it counts as new.
    Table ids = table.size() == InstanceTableSize ? readTable(table) : Table();
    // A dead start of the same process id is no peer of ours.
    ids.removeAll(self);
    for (const qint64 id : std::as_const(ids)) {
        if (isPeerRunning(id)) {
            _firstPeer = id;
            break;
        }
    }

    if (ids.size() >= MaxInstances) {
        // Only ids of dead starts make a table this full; the live ones stay.
        Table alive;
        for (const qint64 id : std::as_const(ids)) {
            if (isPeerRunning(id))
                alive.append(id);
        }
        ids = alive;
    }
    if (ids.size() < MaxInstances)
        ids.append(self);
    else
        qCWarning(lcSingleApplication) << "The instance table is full; this start is not listed";
    if (!writeTable(table, ids))
        qCWarning(lcSingleApplication)
            << "Could not write the instance table" << table.errorString();

    _pidPeer = new QtLocalPeer(this, peerId(_appId, self));
    connect(_pidPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    _pidPeer->isClient();
}

void QtSingleApplication::leaveInstanceTable()
{
    if (_instances.isEmpty())
        return;
    QtLockedFile lock(instanceTableLockPath(_appId));
    if (!lock.open(QIODevice::ReadWrite) || !lock.lock(QtLockedFile::LockWrite))
        return;
    QFile table(_instances);
    if (!table.open(QIODevice::ReadWrite))
        return;

    const qint64 self = QCoreApplication::applicationPid();
    Table kept;
    const Table ids = readTable(table);
    for (const qint64 id : ids) {
        if (id != self && isPeerRunning(id))
            kept.append(id);
    }
    if (kept.isEmpty()) {
        // The last start leaves nothing behind, as a shared segment would vanish with it.
        table.remove();
    } else {
        writeTable(table, kept);
    }
}

bool QtSingleApplication::isPeerRunning(qint64 pid)
{
    if (pid == -1)
        pid = _firstPeer;
    if (pid == -1)
        return false;
    QtLocalPeer peer(nullptr, peerId(_appId, pid));
    return peer.isClient();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout, qint64 pid)
{
    if (pid == -1)
        pid = _firstPeer;
    if (pid == -1)
        return false;
    QtLocalPeer peer(nullptr, peerId(_appId, pid));
    return peer.deliverMessage(message, timeout, _block);
}

QString QtSingleApplication::applicationId() const
{
    return _appId;
}

QWidget *QtSingleApplication::activationWindow() const
{
    return _activationWindow;
}

void QtSingleApplication::setActivationWindow(QWidget *window)
{
    _activationWindow = window;
}

void QtSingleApplication::setBlock(bool block)
{
    _block = block;
}

void QtSingleApplication::activateWindow()
{
    if (!_activationWindow)
        return;
    _activationWindow->setWindowState(_activationWindow->windowState() & ~Qt::WindowMinimized);
    _activationWindow->raise();
    _activationWindow->activateWindow();
}

} // namespace SharedTools
