#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace TestUtils {

// Writes the bytes to the file, creating the folders above it; false on any error.
bool writeFile(const QString &path, const QByteArray &content);

// Reads the whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// True when the tests run with root's rights, where permission checks mean nothing.
bool runningAsRoot();

// A time a test allows for work that must be fast, in milliseconds: as given in the normal
// build, three times that under the sanitizers, which slow every step down.
qint64 timeBudgetMs(qint64 normalBuildMs);

// A file whose every byte is a hole: it has a size but no data (a dehydrated placeholder).
// Its block count is no proof: extended attributes may take a block of their own. A file shut
// to everyone (a dehydrated placeholder has no permission bits) is opened to look, and shut
// again.
bool holdsNoData(const QString &path);

// The file has no permission bits at all: no program of its owner opens it.
bool isShut(const QString &path);

// The payload behind a 4-byte big-endian length, which may announce more (or less) than follows.
QByteArray lengthPrefixed(quint32 announced, const QByteArray &payload);

// How many change notifications the system queues for one reader before it drops them
// (fs.inotify.max_queued_events); 0 when it cannot be read.
int changeQueueLimit();

// The child of that object name, as a form names its widgets; the test stops when there is none.
template<typename T>
T *namedChild(QObject *parent, const char *name)
{
    auto *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("No child named %s", name);
    return found;
}

} // namespace TestUtils
