/*
 * Packs a list of arguments into one string and unpacks it again. toMessage() escapes each
 * argument before joining them behind the prefix, and fromMessage() splits at the separator before
 * it unescapes. With either order turned round, a "|" inside an argument would pass for a border
 * between two.
 */
#include "app/forwardedcommandline.h"

namespace ZAV {

namespace {

const QLatin1Char separatorC('|');

QString escaped(const QString &argument)
{
    QString text = argument;
    // The "%" goes first, or the "%" of a fresh "%7C" would be escaped again: "a|b%" becomes
    // "a|b%25", then "a%7Cb%25".
    text.replace(QLatin1Char('%'), QLatin1String("%25"));
    text.replace(separatorC, QLatin1String("%7C"));
    return text;
}

// One pass from left to right, so "%257C" comes back as the "%7C" that was sent.
QString unescaped(const QString &part)
{
    QString text;
    text.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part.at(i) == QLatin1Char('%') && i + 2 < part.size()) {
            const QString code = part.mid(i + 1, 2).toUpper();
            if (code == QLatin1String("25")) {
                text += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code == QLatin1String("7C")) {
                text += separatorC;
                i += 2;
                continue;
            }
        }
        text += part.at(i);
    }
    return text;
}

} // namespace

QString ForwardedCommandLine::toMessage(const QStringList &arguments)
{
    QStringList parts;
    parts.reserve(arguments.size());
    for (const QString &argument : arguments)
        parts.append(escaped(argument));
    return QLatin1String(parseOptionsPrefix) + parts.join(separatorC);
}

bool ForwardedCommandLine::isParseOptionsMessage(const QString &message)
{
    return message.startsWith(QLatin1String(parseOptionsPrefix));
}

QStringList ForwardedCommandLine::fromMessage(const QString &message)
{
    // The prefix is cut off unchecked, so isParseOptionsMessage() has to be asked first. sizeof
    // counts the closing NUL: 18 - 1 drops 17 characters.
    const QString text = message.mid(qsizetype(sizeof(parseOptionsPrefix)) - 1);
    // Empty parts stay, so an empty argument keeps its place: "a||b" gives three.
    QStringList arguments = text.split(separatorC, Qt::KeepEmptyParts);
    for (QString &argument : arguments)
        argument = unescaped(argument);
    return arguments;
}

} // namespace ZAV
