#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ZAV::Platform {

// The two trees of the store: the user's own, and the machine-wide one (policies, entries an
// administrator made for every user).
enum class RegistryScope { CurrentUser, LocalMachine };

// The kinds of value the callers store. The numbers are the ones the callers pass around.
enum class RegistryValueType { String = 1, ExpandString = 2, Binary = 3, DWord = 4 };

// One typed value. Only the member that belongs to the type is meaningful.
struct TARVO_EXPORT RegistryValue
{
    RegistryValueType type = RegistryValueType::String;
    QString text; // String, ExpandString (environment references stay as written)
    quint32 dword = 0; // DWord
    QByteArray bytes; // Binary

    static RegistryValue fromString(const QString &text,
                                    RegistryValueType type = RegistryValueType::String);
    static RegistryValue fromDWord(quint32 value);
    static RegistryValue fromBinary(const QByteArray &bytes);

    bool operator==(const RegistryValue &other) const;
    bool operator!=(const RegistryValue &other) const { return !(*this == other); }
};

// A key of the store: its scope and its path of names joined by backslashes. The empty
// path is the scope's root, which always exists. Keys are also what the walks hand out,
// so a caller can address sub-keys relative to the key it was given.
class TARVO_EXPORT RegistryKey
{
public:
    RegistryKey(RegistryScope scope, const QString &path = QString());

    RegistryScope scope() const { return _scope; }
    QString path() const { return _path; }

    // The key below this one; relativePath may have several levels.
    RegistryKey subKey(const QString &relativePath) const;

private:
    RegistryScope _scope;
    QString _path;
};

// A hierarchical, typed key/value store kept in files: one folder per key, the values of a
// key in one text file inside it, replaced atomically on every change. Key and value names
// compare without regard to case and keep the case they were created with. Changes take an
// exclusive lock on the store, so two processes writing at once keep each other's values.
//
// Every operation returns 0 or an error number (errno): ENOENT when a key or value is
// missing, EACCES when the files may not be read or written.
class TARVO_EXPORT Registry
{
public:
    enum class Access { Read, Write };

    // The store of the scope at its default location (below TESSEL_PLATFORM_ROOT when set).
    explicit Registry(RegistryScope scope);

    static QString defaultLocation(RegistryScope scope);
    QString location() const { return _location; }

    // 0 when the key exists and allows the access; ENOENT when it is missing; EACCES when it
    // exists but may not be read (or written).
    int checkKey(const QString &keyPath, Access access = Access::Read) const;

    // Creates the key and the missing keys above it; 0 when it exists afterwards.
    int createKey(const QString &keyPath);

    int readValue(const QString &keyPath, const QString &name, RegistryValue *value) const;
    // Creates the key when needed and adds or replaces the value.
    int writeValue(const QString &keyPath, const QString &name, const RegistryValue &value);
    int deleteValue(const QString &keyPath, const QString &name);

    // Removes the key with all its sub-keys and values; the root cannot be removed (EPERM).
    int deleteTree(const QString &keyPath);

    // Names of the direct sub-keys, sorted without regard to case.
    int subKeyNames(const QString &keyPath, QStringList *names) const;
    // Names of the values, in the order they were first written.
    int valueNames(const QString &keyPath, QStringList *names) const;

private:
    QString _location;
    RegistryScope _scope;
};

} // namespace ZAV::Platform
