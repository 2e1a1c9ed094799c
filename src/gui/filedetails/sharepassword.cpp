/*
 * Makes share passwords in two stages: random bytes are mapped to printable characters, then each
 * character class the result lacks gets one member inserted. generate() draws the bytes and falls
 * back to the system source on failure, and fromBody() does the mapping and the repairs. Keeping
 * the two apart means that the same bytes and the same generator state give the same password.
 */
#include "filedetails/sharepassword.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <openssl/rand.h>

#include <array>

namespace ZAV::SharePassword {

Q_LOGGING_CATEGORY(lcSharePassword, "brennicdrive.gui.sharepassword", QtInfoMsg)

namespace {

// Must stay a multiple of 4, because the fallback in generate() fills the body in whole quint32
// values: 24 / 4 = 6. Repairs can lengthen the password to at most 28.
constexpr int bodyLength = 24;

struct CharacterClass
{
    QString members;
};

const std::array<CharacterClass, 4> &classes()
{
    static const std::array<CharacterClass, 4> table = {{
        {QStringLiteral("0123456789")},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz")},
        {specialCharacters()},
    }};
    return table;
}

bool holdsMemberOf(const QString &password, const QString &members)
{
    for (const QChar c : password) {
        if (members.contains(c))
            return true;
    }
    return false;
}

} // namespace

// Built once, on first use. Repairs pick by index, so a character that is listed more than once is
// drawn more often.
const QString &specialCharacters()
{
    static const QString characters = [] {
        static const char16_t codes[] = {
            0x00AA, 0x00BA, 0x005C, 0x005C, 0x002F, 0x007C, 0x0022, 0x0027, 0x002A,
            0x002B, 0x002D, 0x005F, 0x00B4, 0x00A8, 0x007B, 0x007D, 0x00B7, 0x0023,
            0x0024, 0x0025, 0x0026, 0x0028, 0x0029, 0x003D, 0x005C, 0x005B, 0x005C,
            0x005D, 0x003C, 0x003E, 0x003B, 0x003A, 0x0040, 0x007E,
        };
        QString text;
        for (const char16_t code : codes)
            text.append(QChar(code));
        return text;
    }();
    return characters;
}

bool openSslRandomBytes(unsigned char *buffer, int length)
{
    // RAND_bytes can also return -1, which would pass as true in a plain boolean test.
    return RAND_bytes(buffer, length) == 1;
}

// The body must hold at least one byte, since the insert position is drawn from 0 to size - 1.
QString fromBody(const QByteArray &randomBytes, std::mt19937 &repairs)
{
    QString password;
    password.reserve(randomBytes.size() + int(classes().size()));
    // Maps a byte to the codes 33 to 126, leaving out the space: 0 gives 33, 93 gives 126, and 255
    // gives 67 + 33 = 100. The unsigned cast keeps bytes above 127 from turning negative.
    for (const char byte : randomBytes)
        password.append(QChar(char16_t(static_cast<unsigned char>(byte) % 94 + 33)));

    // Inserting never removes a character, so a class already satisfied stays so.
    for (const CharacterClass &characterClass : classes()) {
        if (holdsMemberOf(password, characterClass.members))
            continue;
        std::uniform_int_distribution<qsizetype> position(0, password.size() - 1);
        const qsizetype at = position(repairs);
        std::uniform_int_distribution<qsizetype> member(0, characterClass.members.size() - 1);
        password.insert(at, characterClass.members.at(member(repairs)));
    }
    return password;
}

QString generate(const RandomSource &source)
{
    std::mt19937 repairs(std::random_device{}());
    QByteArray body(bodyLength, '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(body.data());
    // An empty source takes the same fallback as one that reports failure.
    if (!source || !source(bytes, bodyLength)) {
        // A buffer the generator failed to fill may hold anything, zeros or what it held
        // before: the operating system's source fills it instead.
        qCWarning(lcSharePassword) << "The cryptographic random source failed; using the "
                                      "system's random source for the share password";
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(body.data()),
                                              bodyLength / int(sizeof(quint32)));
    }
    return fromBody(body, repairs);
}

} // namespace ZAV::SharePassword
