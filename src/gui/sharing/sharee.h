#pragma once

#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace ZAV {

// The sharing code's log: the share manager, the share list's loading and the sharees.
Q_DECLARE_LOGGING_CATEGORY(lcSharing)

// The recipient of a share: the server's share-with id, the text shown for it, its kind and,
// for the client's own search-globally row, a recolourable icon that follows the theme.
class Sharee
{
    Q_GADGET
    Q_PROPERTY(QString format READ format)
    Q_PROPERTY(QString shareWith READ shareWith WRITE setShareWith)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName)
    Q_PROPERTY(QString iconUrlColoured READ iconUrlColoured WRITE setIconUrlColoured)
    Q_PROPERTY(Type type READ type WRITE setType)

public:
    // 0 to 10 are the server's share types; the two lookup kinds exist only in this client.
    enum Type {
        Invalid = -1,
        User = 0,
        Group = 1,
        Email = 4,
        Federated = 6,
        Circle = 7,
        Room = 10,
        LookupServerSearch = 999,
        LookupServerSearchResults = 1000,
    };
    Q_ENUM(Type)

    // An icon name loses its colour part ("/black", "/white"); the colour then follows the
    // theme once the themed icon is switched on.
    explicit Sharee(const QString &shareWith = {}, const QString &displayName = {},
                    Type type = Invalid, const QString &iconUrl = {});

    // The display name with a suffix naming the kind.
    QString format() const;
    QString shareWith() const { return _shareWith; }
    QString displayName() const { return _displayName; }
    QString iconUrlColoured() const { return _iconUrlColoured; }
    Type type() const { return _type; }
    QString iconColour() const { return _iconColour; }

    void setShareWith(const QString &shareWith);
    void setDisplayName(const QString &displayName);
    void setIconUrlColoured(const QString &iconUrlColoured);
    void setType(Type type);
    void setThemedIcon(bool themed);

    // True when the coloured icon URL changed (the theme turned light or dark).
    bool updateIconUrlColoured();

private:
    QString _shareWith;
    QString _displayName;
    QString _iconUrlColoured;
    QString _iconColour;
    Type _type = Invalid;
    QString _iconUrl;
    bool _themedIcon = false;
};

using ShareePtr = QSharedPointer<Sharee>;

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::ShareePtr)
