// The share password generator: the body of 24 printable ASCII characters from the random
// bytes, the one repair per missing character class (digits, upper-case, lower-case, the
// special characters) at a place inside the password, and a failing random source, which must
// never yield a predictable password.

#include "filedetails/sharemodel.h"
#include "filedetails/sharepassword.h"

#include <QSet>
#include <QTest>

using namespace ZAV;

namespace {

// The body bytes that give exactly these characters.
QByteArray bytesFor(const QString &body)
{
    QByteArray bytes;
    for (const QChar c : body)
        bytes.append(char(c.unicode() - 33));
    return bytes;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}
bool isLower(QChar c)
{
    return c >= u'a' && c <= u'z';
}
bool isSpecial(QChar c)
{
    return SharePassword::specialCharacters().contains(c);
}

int countOf(const QString &text, bool (*test)(QChar))
{
    int count = 0;
    for (const QChar c : text)
        count += test(c) ? 1 : 0;
    return count;
}

// The password with one character taken out at each place: one of them is the body.
bool isBodyWithInsertions(const QString &password, const QString &body)
{
    if (password.size() == body.size())
        return password == body;
    for (qsizetype i = 0; i < password.size() - 1; ++i) {
        QString shorter = password;
        shorter.remove(i, 1);
        if (isBodyWithInsertions(shorter, body))
            return true;
    }
    return false;
}

} // namespace

class TestSharePassword : public QObject
{
    Q_OBJECT

private slots:
    void testSpecialCharacters()
    {
        const QString &special = SharePassword::specialCharacters();
        QCOMPARE(special.size(), 34);
        QCOMPARE(special.count(QLatin1Char('\\')), 4);
        QCOMPARE(QSet<QChar>(special.cbegin(), special.cend()).size(), 31);
        int outsideAscii = 0;
        for (const QChar c : special)
            outsideAscii += c.unicode() > 0x7e ? 1 : 0;
        QCOMPARE(outsideAscii, 5);
        QVERIFY(special.contains(QChar(0x2d)));
    }

    void testRepairs_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("special");
        QTest::newRow("every class there") << "1Aa-bbbbbbbbbbbbbbbbbbbb" << 24 << 1 << 1 << 21 << 1;
        QTest::newRow("no digit") << "bAa-bbbbbbbbbbbbbbbbbbbb" << 25 << 1 << 1 << 22 << 1;
        QTest::newRow("no upper-case") << "1ba-bbbbbbbbbbbbbbbbbbbb" << 25 << 1 << 1 << 22 << 1;
        QTest::newRow("no special character")
            << "1Aabbbbbbbbbbbbbbbbbbbbb" << 25 << 1 << 1 << 22 << 1;
        // These punctuation marks are no special characters.
        QTest::newRow("only other punctuation")
            << "!,.?^`!,.?^`!,.?^`!,.?^`" << 28 << 1 << 1 << 1 << 1;
        QTest::newRow("other punctuation beside letters")
            << "1Aa!,.?^`bbbbbbbbbbbbbbb" << 25 << 1 << 1 << 16 << 1;
    }

    void testRepairs()
    {
        QFETCH(QString, body);
        QFETCH(int, length);
        QFETCH(int, digits);
        QFETCH(int, upper);
        QFETCH(int, lower);
        QFETCH(int, special);
        QCOMPARE(body.size(), 24);
        for (unsigned seed : {1u, 7u, 12345u}) {
            std::mt19937 repairs(seed);
            const QString password = SharePassword::fromBody(bytesFor(body), repairs);
            QCOMPARE(password.size(), length);
            QCOMPARE(countOf(password, isDigit), digits);
            QCOMPARE(countOf(password, isUpper), upper);
            QCOMPARE(countOf(password, isLower), lower);
            QCOMPARE(countOf(password, isSpecial), special);
            QVERIFY(isBodyWithInsertions(password, body));
        }
    }

    // A repair goes before a character of the password, never after the last one.
    void testRepairNeverAppends()
    {
        const QString body = QStringLiteral("bAa-bbbbbbbbbbbbbbbbbbbb");
        for (unsigned seed = 0; seed < 300; ++seed) {
            std::mt19937 repairs(seed);
            const QString password = SharePassword::fromBody(bytesFor(body), repairs);
            QVERIFY(!isDigit(password.back()));
        }
    }

    // Every byte value maps into the printable range by its remainder: 0 and 94 give "!", 93
    // and 187 "~", 255 "d".
    void testBodyCharacters()
    {
        const QList<int> values{0,  93, 94, 187, 188, 255, 67,  161, 100, 10,  20,  30,
                                40, 50, 60, 70,  80,  90,  110, 120, 130, 140, 150, 160};
        QByteArray bytes;
        QString body;
        for (int value : values) {
            bytes.append(char(value));
            body.append(QChar(char16_t(value % 94 + 33)));
        }
        QVERIFY(body.startsWith(QLatin1String("!~!~!d")));
        std::mt19937 repairs(3);
        const QString password = SharePassword::fromBody(bytes, repairs);
        QVERIFY(isBodyWithInsertions(password, body));
    }

    void testGeneratedPasswords()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString password = ShareModel::generatePassword();
            QVERIFY(password.size() >= 24 && password.size() <= 28);
            QVERIFY(countOf(password, isDigit) > 0);
            QVERIFY(countOf(password, isUpper) > 0);
            QVERIFY(countOf(password, isLower) > 0);
            QVERIFY(countOf(password, isSpecial) > 0);
            for (const QChar c : password) {
                // Outside ASCII only the special characters of a repair.
                if (c.unicode() > 0x7e)
                    QVERIFY(isSpecial(c));
                QVERIFY(c != QLatin1Char(' '));
            }
            seen.insert(password);
        }
        QCOMPARE(seen.size(), 200);
    }

    // A random source that fails leaves its buffer unfilled (zeros would be 24 "!"): the body
    // then comes from the system's source, different every time.
    void testFailingRandomSource()
    {
        const auto failing = [](unsigned char *buffer, int length) {
            std::fill(buffer, buffer + length, 0);
            return false;
        };
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("random source failed")));
        const QString first = SharePassword::generate(failing);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("random source failed")));
        const QString second = SharePassword::generate(failing);
        QVERIFY(first != second);
        for (const QString &password : {first, second}) {
            QVERIFY(password.size() >= 24);
            QVERIFY(password.count(QLatin1Char('!')) < 12);
            QVERIFY(countOf(password, isDigit) > 0);
            QVERIFY(countOf(password, isSpecial) > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSharePassword)
#include "testsharepassword.moc"
