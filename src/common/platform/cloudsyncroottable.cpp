/*
 * Keeps the list of registered sync roots in memory and in the per-user registry, with one key per
 * root. The operations on the list take the mutex and let loadIfNeeded() refill the cache before
 * they look at it. Registering checks the folder and its nesting, writes the registry values and
 * only then changes the cache; unregistering removes the key, the cached entry and the sidecar, in
 * that order. Results are 0, an errno value or one of the Cloud codes.
 */
#include "cloudsyncroottable.h"

#include "registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <cerrno>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudRoots, "brennicdrive.sync.platform.cloudfiles.roots", QtInfoMsg)

const char CloudSyncRootTable::registryKeyPath[] = "Software\\Tavrel\\CloudFiles\\SyncRoots";

namespace {

// Loading and registering share these names: after a change to one, values already stored under
// the old name are no longer found.
const QString valuePath = QStringLiteral("Path");
const QString valueProviderName = QStringLiteral("ProviderName");
const QString valueProviderVersion = QStringLiteral("ProviderVersion");
const QString valueProviderId = QStringLiteral("ProviderId");
const QString valueSyncRootIdentity = QStringLiteral("SyncRootIdentity");
const QString valueHydration = QStringLiteral("HydrationPolicy");
const QString valuePopulation = QStringLiteral("PopulationPolicy");
const QString valueInSync = QStringLiteral("InSyncPolicy");
const QString valueHardLinks = QStringLiteral("HardLinkPolicy");
const QString valuePlaceholderManagement = QStringLiteral("PlaceholderManagementPolicy");
const QString valueStateStore = QStringLiteral("StateStore");

bool isSameOrBelow(const QString &path, const QString &root)
{
    // With root /a/b, the path /a/b/c matches and /a/bc does not, as its character at index 4 is c
    // and not a slash. That index exists, because a path that starts with the root and differs
    // from it is longer. The root "/" ends in the separator itself and needs its own case.
    return path == root
        || (path.startsWith(root) && (root == QLatin1String("/") || path.at(root.size()) == '/'));
}

QString readText(const Registry &registry, const QString &key, const QString &name)
{
    RegistryValue value;
    // A value that cannot be read gives an empty string, the same as one stored empty.
    return registry.readValue(key, name, &value) == 0 ? value.text : QString();
}

quint32 readDWord(const Registry &registry, const QString &key, const QString &name)
{
    RegistryValue value;
    // Likewise, an unreadable number comes back as 0.
    return registry.readValue(key, name, &value) == 0 ? value.dword : 0;
}

} // namespace

CloudSyncRootTable &CloudSyncRootTable::instance()
{
    static CloudSyncRootTable table;
    return table;
}

QString CloudSyncRootTable::cleanPath(const QString &path)
{
    // A relative path is taken from the current directory, and /a/./b/../c/ becomes /a/c. Links
    // are not resolved, so a folder reached through a link keeps that spelling.
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The same clean path always gives the same name, so an update writes over the root's own key and
// unregistering finds it from the path alone.
QString CloudSyncRootTable::keyName(const QString &path)
{
    // Key names cannot hold the separators of a path.
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
}

// The caller must hold the mutex: this replaces the list the other methods walk.
void CloudSyncRootTable::loadIfNeeded()
{
    const QString location = Registry::defaultLocation(RegistryScope::CurrentUser);
    if (location == _loadedFrom)
        return;
    // Set before anything is read, so that a store without the key is remembered as empty and not
    // searched on each call.
    _loadedFrom = location;
    _roots.clear();

    const Registry registry(RegistryScope::CurrentUser);
    QStringList names;
    if (registry.subKeyNames(QLatin1String(registryKeyPath), &names) != 0)
        return;
    for (const QString &name : std::as_const(names)) {
        const QString key = QLatin1String(registryKeyPath) + QLatin1Char('\\') + name;
        CloudSyncRootEntry entry;
        // The path has to be stored as a value because the hashed key name cannot be turned back
        // into it; a key without one is skipped.
        entry.path = readText(registry, key, valuePath);
        if (entry.path.isEmpty())
            continue;
        entry.registration.providerName = readText(registry, key, valueProviderName);
        entry.registration.providerVersion = readText(registry, key, valueProviderVersion);
        entry.registration.providerId = QUuid(readText(registry, key, valueProviderId));
        // The identity is raw bytes while the value is text, hence hex both here and in
        // registerRoot().
        entry.registration.syncRootIdentity
            = QByteArray::fromHex(readText(registry, key, valueSyncRootIdentity).toLatin1());
        entry.policies.hydration = readDWord(registry, key, valueHydration);
        entry.policies.population = readDWord(registry, key, valuePopulation);
        entry.policies.inSync = readDWord(registry, key, valueInSync);
        entry.policies.hardLinks = readDWord(registry, key, valueHardLinks);
        entry.policies.placeholderManagement = readDWord(registry, key, valuePlaceholderManagement);
        // Any other text, or no value at all, means extended attributes.
        entry.backend = readText(registry, key, valueStateStore) == QLatin1String("sidecar")
            ? CloudPlaceholderStore::Backend::Sidecar
            : CloudPlaceholderStore::Backend::ExtendedAttributes;
        _roots.append(entry);
    }
}

int CloudSyncRootTable::registerRoot(const QString &path,
                                     const CloudSyncRootRegistration &registration,
                                     const CloudSyncPolicies &policies, quint32 flags)
{
    // Tested before cleaning, which would turn an empty path into the current directory.
    if (path.isEmpty())
        return EINVAL;
    const QString root = cleanPath(path);
    const QFileInfo info(root);
    if (!info.exists())
        return ENOENT;
    // isDir() follows links, so a link to a folder passes it and has to be caught separately.
    if (!info.isDir() || info.isSymLink())
        return ENOTDIR;

    QMutexLocker lock(&_mutex);
    loadIfNeeded();
    CloudSyncRootEntry entry;
    bool known = false;
    for (const CloudSyncRootEntry &other : std::as_const(_roots)) {
        if (other.path == root) {
            known = true;
            // Copied for its backend; the path, registration and policies are replaced further
            // down.
            entry = other;
        } else if (isSameOrBelow(root, other.path) || isSameOrBelow(other.path, root)) {
            // With /a registered, /a/b is refused by the first test; with /a/b registered, /a is
            // refused by the second. findRoot() relies on this.
            return CloudSyncRootNested;
        }
    }
    // The update flag is no demand that the root exists: with it, an unknown root is registered as
    // new.
    if (known && !(flags & CloudRegisterUpdate))
        return CloudSyncRootAlreadyRegistered;

    // A root keeps the store its placeholders already use.
    if (!known)
        entry.backend = CloudPlaceholderStore::probeBackend(root);
    entry.path = root;
    entry.registration = registration;
    entry.policies = policies;

    Registry registry(RegistryScope::CurrentUser);
    const QString key = QLatin1String(registryKeyPath) + QLatin1Char('\\') + keyName(root);
    const QList<QPair<QString, RegistryValue>> values = {
        {valuePath, RegistryValue::fromString(root)},
        {valueProviderName, RegistryValue::fromString(registration.providerName)},
        {valueProviderVersion, RegistryValue::fromString(registration.providerVersion)},
        {valueProviderId, RegistryValue::fromString(registration.providerId.toString())},
        {valueSyncRootIdentity,
         RegistryValue::fromString(QString::fromLatin1(registration.syncRootIdentity.toHex()))},
        {valueHydration, RegistryValue::fromDWord(policies.hydration)},
        {valuePopulation, RegistryValue::fromDWord(policies.population)},
        {valueInSync, RegistryValue::fromDWord(policies.inSync)},
        {valueHardLinks, RegistryValue::fromDWord(policies.hardLinks)},
        {valuePlaceholderManagement, RegistryValue::fromDWord(policies.placeholderManagement)},
        {valueStateStore,
         RegistryValue::fromString(entry.backend == CloudPlaceholderStore::Backend::Sidecar
                                       ? QStringLiteral("sidecar")
                                       : QStringLiteral("xattr"))},
    };
    for (const auto &value : values) {
        if (const int result = registry.writeValue(key, value.first, value.second)) {
            qCWarning(lcCloudRoots) << "Cannot record the sync root" << root << result;
            // No half-written key may stay behind, so the whole key goes, for an updated root as
            // well. Clearing the location makes the next call read the registry again, which
            // brings the cache in line with what is left.
            registry.deleteTree(key);
            _loadedFrom.clear();
            return result;
        }
    }

    // Reached only when every value is stored. The earlier entry goes first, so that a path is
    // listed once.
    _roots.erase(std::remove_if(_roots.begin(), _roots.end(),
                                [&root](const CloudSyncRootEntry &e) { return e.path == root; }),
                 _roots.end());
    _roots.append(entry);
    qCInfo(lcCloudRoots) << (known ? "Updated sync root" : "Registered sync root") << root
                         << registration.providerName << registration.providerVersion;
    return 0;
}

int CloudSyncRootTable::unregisterRoot(const QString &path)
{
    if (path.isEmpty())
        return EINVAL;
    const QString root = cleanPath(path);
    QMutexLocker lock(&_mutex);
    loadIfNeeded();
    // Only the root's own path matches here, not a path inside it.
    const auto it = std::find_if(_roots.begin(), _roots.end(),
                                 [&root](const CloudSyncRootEntry &e) { return e.path == root; });
    if (it == _roots.end())
        return CloudSyncRootNotRegistered;
    Registry registry(RegistryScope::CurrentUser);
    // A key that is already gone is no error: the cached entry and the sidecar still have to be
    // cleared.
    if (const int result
        = registry.deleteTree(QLatin1String(registryKeyPath) + QLatin1Char('\\') + keyName(root));
        result != 0 && result != ENOENT) {
        return result;
    }
    // The iterator is still valid, since the mutex has been held and the list unchanged since the
    // search.
    _roots.erase(it);
    // Also a root with attributes has one: the records of its shut files.
    CloudPlaceholderStore::dropSidecar(root);
    qCInfo(lcCloudRoots) << "Unregistered sync root" << root;
    return 0;
}

bool CloudSyncRootTable::findRoot(const QString &path, CloudSyncRootEntry *entry)
{
    QMutexLocker lock(&_mutex);
    loadIfNeeded();
    // Roots that nest are refused at registration, so the first match is enough. The path is
    // compared as given and must be absolute and clean.
    for (const CloudSyncRootEntry &root : std::as_const(_roots)) {
        if (isSameOrBelow(path, root.path)) {
            // A null entry suits a caller that only asks whether the path is in a root.
            if (entry)
                *entry = root;
            return true;
        }
    }
    return false;
}

QList<CloudSyncRootEntry> CloudSyncRootTable::roots()
{
    QMutexLocker lock(&_mutex);
    loadIfNeeded();
    // Returned by value, so the caller can walk the list without the lock; later registrations do
    // not show in it.
    return _roots;
}

} // namespace ZAV::Platform
