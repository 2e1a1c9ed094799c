/*
 * Draws distinct random words from the embedded list with OpenSSL's generator, and joins words
 * into one string. The list is split anew for each draw of words.
 */
#include "encryption/wordlist.h"

#include "encryption/encryptionhelper.h"
#include "encryption/wordlistdata.h"

#include <QRegularExpression>

#include <openssl/rand.h>

namespace ZAV::WordList {

namespace {

QStringList wordList()
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString::fromLatin1(englishWords).split(blanks, Qt::SkipEmptyParts);
}

} // namespace

QStringList getRandomWords(int count)
{
    const QStringList words = wordList();
    QStringList result;
    if (count <= 0)
        return result;
    // Repeats are dropped below, so a larger count would keep the loop drawing for ever.
    if (count > words.size()) {
        qCWarning(lcCse) << "Asked for more words than the list holds:" << count;
        return result;
    }
    while (result.size() < count) {
        unsigned char drawn[8];
        if (RAND_bytes(drawn, int(sizeof drawn)) != 1) {
            qCWarning(lcCse) << "Random byte generation failed!";
            return {};
        }
        // Each shift pushes older bits out, so the last four bytes decide. If they are 0, 0, 8 and
        // 1, the number is 2049, and with 2048 words the index is 1. As 2048 divides 2^32, the
        // remainder favours no word.
        quint32 number = 0;
        for (const unsigned char byte : drawn)
            number = (number << 8) + byte;
        const QString &word = words.at(int(number % quint32(words.size())));
        if (!result.contains(word))
            result.append(word);
    }
    return result;
}

QString getUnifiedString(const QStringList &words)
{
    return words.join(QString());
}

} // namespace ZAV::WordList
