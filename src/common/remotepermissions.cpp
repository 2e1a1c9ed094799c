/*
 * Converts permission letters between the server's text, the journal's text and the bits of one
 * word. Reading runs through bitOfLetter, which drops unknown letters, and writing walks the bits
 * in order, so a text comes back sorted and without duplicates. The server path then goes through
 * deriveInsideMount unless the server's letters are to be kept.
 */
#include "remotepermissions.h"

namespace ZAV {

namespace {
// Position n holds the letter of bit n; position 0 stands for the not-null bit.
constexpr char letters[] = " WDNVCKRSMm";
// Leaves out the terminating zero: 11 positions, of which 1 to 10 are letters.
constexpr int letterCount = sizeof(letters) - 1;

int bitOfLetter(char16_t c)
{
    for (int i = 1; i < letterCount; ++i) {
        if (c == static_cast<char16_t>(letters[i]))
            return i;
    }
    // 0 means no such letter. A space ends here too, because the loop starts at 1; that is how the
    // journal's single space reads back as an empty set.
    return 0;
}

const QString isMountRootKey = QStringLiteral("is-mount-root");
} // namespace

QByteArray RemotePermissions::toDbValue() const
{
    QByteArray result;
    if (isNull())
        return result;
    for (int i = 1; i < letterCount; ++i) {
        if (_value & (1 << i))
            result.append(letters[i]);
    }
    // A known set without letters must read back as not null.
    if (result.isEmpty())
        result.append(' ');
    return result;
}

QString RemotePermissions::toString() const
{
    return QString::fromUtf8(toDbValue());
}

RemotePermissions RemotePermissions::fromDbValue(const QByteArray &value)
{
    RemotePermissions perm;
    if (value.isEmpty())
        return perm;
    // A non-empty text is a known set even when no letter in it is recognised. "WD" gives 1 + 2 +
    // 4 = 7, a single space gives 1.
    perm._value = notNullMask;
    for (const char c : value) {
        if (const int bit = bitOfLetter(static_cast<unsigned char>(c)))
            perm._value |= 1 << bit;
    }
    return perm;
}

RemotePermissions RemotePermissions::fromLetters(const QString &value)
{
    RemotePermissions perm;
    perm._value = notNullMask;
    for (const QChar c : value) {
        if (const int bit = bitOfLetter(c.unicode()))
            perm._value |= 1 << bit;
    }
    return perm;
}

// Turns M into m for an item that is not itself the mount's root. "WM" is 1 + 2 + 512 = 515;
// clearing bit 9 and setting bit 10 makes it 1 + 2 + 1024 = 1027.
void RemotePermissions::deriveInsideMount(bool isMountRoot)
{
    if (hasPermission(MountRoot) && !isMountRoot) {
        unsetPermission(MountRoot);
        setPermission(InsideMount);
    }
}

RemotePermissions RemotePermissions::fromServerString(const QString &value,
                                                      MountedPermissionAlgorithm algorithm,
                                                      const QMap<QString, QString> &otherProperties)
{
    RemotePermissions perm = fromLetters(value);
    if (algorithm == KeepServerLetters)
        return perm;

    // A missing property counts as not the root, so M then becomes m; a value other than "false",
    // even an empty one, keeps M.
    const auto it = otherProperties.constFind(isMountRootKey);
    perm.deriveInsideMount(it != otherProperties.cend() && *it != QLatin1String("false"));
    return perm;
}

RemotePermissions RemotePermissions::fromServerString(const QString &value,
                                                      MountedPermissionAlgorithm algorithm,
                                                      const QVariantMap &otherProperties)
{
    RemotePermissions perm = fromLetters(value);
    if (algorithm == KeepServerLetters)
        return perm;

    const auto it = otherProperties.constFind(isMountRootKey);
    perm.deriveInsideMount(it != otherProperties.cend()
                           && *it != QVariant(QStringLiteral("false")));
    return perm;
}

} // namespace ZAV
