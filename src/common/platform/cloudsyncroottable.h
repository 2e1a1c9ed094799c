#pragma once

#include "cloudfilestypes.h"
#include "cloudplaceholderstore.h"
#include "tarvolib.h"

#include <QList>
#include <QMutex>
#include <QString>

namespace ZAV::Platform {

// One registered sync root.
struct TARVO_EXPORT CloudSyncRootEntry
{
    // Absolute and clean, without a trailing slash.
    QString path;
    CloudSyncRootRegistration registration;
    CloudSyncPolicies policies;
    CloudPlaceholderStore::Backend backend = CloudPlaceholderStore::Backend::ExtendedAttributes;
};

// The sync roots of the user, kept in the registry store (per-user scope) so that they outlive
// the process and other programs of the user (a reader that opens a placeholder) find them.
// The table is cached in memory and read again when the store's location changes.
// Thread-safe.
class TARVO_EXPORT CloudSyncRootTable
{
public:
    static CloudSyncRootTable &instance();

    // The registry key below which each root has a key of its own.
    static const char registryKeyPath[];

    // The path must be an existing folder that neither lies in another root nor holds one.
    // Registering a root again needs CloudRegisterUpdate.
    int registerRoot(const QString &path, const CloudSyncRootRegistration &registration,
                     const CloudSyncPolicies &policies, quint32 flags);
    int unregisterRoot(const QString &path);

    // The root that holds the path (or is it).
    bool findRoot(const QString &path, CloudSyncRootEntry *entry);
    QList<CloudSyncRootEntry> roots();

    static QString cleanPath(const QString &path);

private:
    CloudSyncRootTable() = default;
    void loadIfNeeded();
    static QString keyName(const QString &path);

    QMutex _mutex;
    QString _loadedFrom;
    QList<CloudSyncRootEntry> _roots;
};

} // namespace ZAV::Platform
