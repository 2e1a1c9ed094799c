#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

namespace ZAV {

// One emoji of the picker: its text (a custom emoji's image URL, beginning with "image://"),
// its colon short name, and whether it is a custom one. Emoji are compared by their text
// alone; they travel as variants, also into the settings store (the stream form below).
class Emoji
{
    Q_GADGET
    Q_PROPERTY(QString unicode MEMBER unicode)
    Q_PROPERTY(QString shortname MEMBER shortname)
    Q_PROPERTY(bool isCustom MEMBER isCustom)

public:
    Emoji() = default;
    Emoji(const QString &unicode, const QString &shortname, bool isCustom = false)
        : unicode(unicode)
        , shortname(shortname)
        , isCustom(isCustom)
    { }

    // The element of a variant list as an emoji: an empty one when it holds none.
    static Emoji fromVariant(const QVariant &value);

    QString unicode;
    QString shortname;
    bool isCustom = false;
};

// The text and the short name; whether it is custom follows from the text when it is read.
QDataStream &operator<<(QDataStream &stream, const Emoji &emoji);
QDataStream &operator>>(QDataStream &stream, Emoji &emoji);

} // namespace ZAV

// The name is part of the stored history: a store is read back only under the same name.
Q_DECLARE_METATYPE(ZAV::Emoji)
