#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace ZAV {

// What the server allows for a remote item: its permission letters as bits of one word.
// Bit 0 tells a known (possibly empty) set from the null value, which means the server sent
// no permissions at all.
class TARVO_EXPORT RemotePermissions
{
public:
    // Bit numbers; the letter of bit n is at position n of " WDNVCKRSMm".
    enum Permissions {
        MayWrite = 1, // W
        MayDelete = 2, // D
        MayRename = 3, // N
        MayMove = 4, // V
        MayAddFiles = 5, // C
        MayAddFolders = 6, // K
        MayReshare = 7, // R
        Shared = 8, // S
        MountRoot = 9, // M
        InsideMount = 10, // m, derived by the client (see fromServerString)
    };

    enum MountedPermissionAlgorithm {
        DeriveInsideMount = 0,
        KeepServerLetters = 1,
    };

    static constexpr quint16 notNullMask = 0x1;

    RemotePermissions() = default;
    RemotePermissions(const RemotePermissions &) = default;
    RemotePermissions(RemotePermissions &&) = default;
    RemotePermissions &operator=(const RemotePermissions &) = default;
    RemotePermissions &operator=(RemotePermissions &&) = default;

    bool isNull() const { return !(_value & notNullMask); }
    bool hasPermission(Permissions p) const { return _value & (1 << static_cast<int>(p)); }
    void setPermission(Permissions p) { _value |= (1 << static_cast<int>(p)) | notNullMask; }
    void unsetPermission(Permissions p) { _value &= ~(1 << static_cast<int>(p)); }

    // The journal form: the letters in bit order, a single space for a known empty set,
    // nothing for the null value.
    QByteArray toDbValue() const;
    QString toString() const;
    static RemotePermissions fromDbValue(const QByteArray &value);

    // From the letters of the server's permissions property; `otherProperties` are the item's
    // remaining properties, of which only "is-mount-root" is read.
    static RemotePermissions fromServerString(const QString &value,
                                              MountedPermissionAlgorithm algorithm,
                                              const QMap<QString, QString> &otherProperties = {});
    static RemotePermissions fromServerString(const QString &value,
                                              MountedPermissionAlgorithm algorithm,
                                              const QVariantMap &otherProperties);

    friend bool operator==(RemotePermissions a, RemotePermissions b)
    {
        return a._value == b._value;
    }
    friend bool operator!=(RemotePermissions a, RemotePermissions b) { return !(a == b); }

private:
    static RemotePermissions fromLetters(const QString &value);
    void deriveInsideMount(bool isMountRoot);

    quint16 _value = 0;
};

} // namespace ZAV
