/*
 * Judges a typed name once, in the constructor, and keeps the verdict and the message for the
 * getters. The two are independent: spaces at the ends produce a message but leave the name valid.
 */
#include "filedialogs/newfilenamecheck.h"

namespace ZAV {

const QString &NewFilenameCheck::forbiddenCharacters()
{
    static const QString characters = QStringLiteral("\\/:?*\"<>|");
    return characters;
}

NewFilenameCheck::NewFilenameCheck(const QString &text, const QString &currentName)
{
    _unchanged = text == currentName;

    QString found;
    // Collects each forbidden character once, in the order typed: "a?b*c?" gives "?*".
    for (const QChar c : text) {
        if (forbiddenCharacters().contains(c) && !found.contains(c))
            found += c;
    }
    // A name of blanks only is trimmed to nothing on confirmation, and an empty name would
    // make the rename target the folder itself.
    const bool empty = text.trimmed().isEmpty();
    const bool invalid = !found.isEmpty() || text.endsWith(QLatin1Char('.')) || empty;
    _valid = !_unchanged && !invalid;

    if (_unchanged)
        return;
    const bool leading = text.startsWith(QLatin1Char(' '));
    const bool trailing = text.endsWith(QLatin1Char(' '));
    // Messages about spaces come before the list of characters, so "a? " is invalid yet reports
    // its trailing space. An empty text is invalid without any message.
    if (leading && trailing) {
        _message = tr("Filename contains leading and trailing spaces.");
    } else if (leading) {
        _message = tr("Filename contains leading spaces.");
    } else if (trailing) {
        _message = tr("Filename contains trailing spaces.");
    } else if (invalid && !empty) {
        QStringList listed;
        for (const QChar c : std::as_const(found))
            listed << QString(c);
        _message
            = tr("Filename contains illegal characters: %1").arg(listed.join(QLatin1Char(' ')));
    }
}

} // namespace ZAV
