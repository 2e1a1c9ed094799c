#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcLockWatcher)

// Remembers the files that a run had to leave because another program held them locked, and
// tests them at every poll; a file that can be opened again is reported once and forgotten,
// so that its folder syncs it without waiting for the next regular run.
class LockWatcher : public QObject
{
    Q_OBJECT
public:
    explicit LockWatcher(QObject *parent = nullptr);

    // The full local path of a locked file; a path already watched stays there once.
    void addFile(const QString &path);

    // The poll period (20 s); tests shorten it.
    void setCheckInterval(std::chrono::milliseconds interval);

signals:
    void fileUnlocked(const QString &path);

public slots:
    void checkFiles();

private:
    QSet<QString> _watchedPaths;
    QTimer _timer;
};

} // namespace ZAV
