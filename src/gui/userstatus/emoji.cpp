/*
 * Unpacks emoji from variants and streams them as two strings, the text first; both operators must
 * keep that order.
 */
#include "userstatus/emoji.h"

#include <QVariant>

namespace ZAV {

Emoji Emoji::fromVariant(const QVariant &value)
{
    if (value.canConvert<Emoji>())
        return value.value<Emoji>();
    return Emoji();
}

QDataStream &operator<<(QDataStream &stream, const Emoji &emoji)
{
    stream << emoji.unicode << emoji.shortname;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, Emoji &emoji)
{
    stream >> emoji.unicode >> emoji.shortname;
    emoji.isCustom = emoji.unicode.startsWith(QLatin1String("image://"));
    return stream;
}

} // namespace ZAV
