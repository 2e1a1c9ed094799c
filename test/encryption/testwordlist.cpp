// The mnemonic word list: the BIP39 English list, whole and unchanged, and the random draw of
// distinct words from it.

#include "encryption/wordlist.h"
#include "encryption/wordlistdata.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace ZAV;

class TestWordList : public QObject
{
    Q_OBJECT

    static QStringList allWords()
    {
        // Skipping empty parts keeps line breaks at either end of the data from counting as words,
        // so the tests don't depend on how the literal is laid out.
        return QString::fromLatin1(WordList::englishWords)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }

private slots:
    void testListIsTheEnglishList()
    {
        const QStringList words = allWords();
        QCOMPARE(words.size(), 2048);
        QCOMPARE(words.first(), QStringLiteral("abandon"));
        QCOMPARE(words.last(), QStringLiteral("zoo"));
        QStringList sorted = words;
        sorted.sort();
        QCOMPARE(words, sorted);
        // Sorting leaves duplicates side by side, so only the set proves that the words are
        // distinct.
        QCOMPARE(QSet<QString>(words.begin(), words.end()).size(), 2048);
        // The list's published file: one word per line, each line ended.
        const QByteArray file = words.join(QLatin1Char('\n')).toLatin1() + '\n';
        // The digest pins every letter and the order of the words. It covers the newline after
        // "zoo" too; without that one the hash would be another.
        QCOMPARE(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex(),
                 QByteArray("2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda"));
    }

    void testRandomWords_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("mnemonic") << 12;
        // Drawing 500 from 2048 with repeats allowed would give about 61 equal pairs (500 * 499 /
        // 2 / 2048), so a draw that doesn't keep words distinct fails here, while 12 words would
        // mostly pass.
        QTest::newRow("many") << 500;
    }

    void testRandomWords()
    {
        QFETCH(int, count);
        const QStringList all = allWords();
        const QSet<QString> list(all.begin(), all.end());
        const QStringList words = WordList::getRandomWords(count);
        QCOMPARE(words.size(), count);
        QCOMPARE(QSet<QString>(words.begin(), words.end()).size(), count);
        for (const QString &word : words)
            QVERIFY2(list.contains(word), qPrintable(word));
    }

    void testRandomWordsDiffer()
    {
        // Two honest draws agree by chance about once in 2^132, so a failure means the draw
        // repeats itself.
        QVERIFY(WordList::getRandomWords(12) != WordList::getRandomWords(12));
    }

    void testCountBeyondTheList()
    {
        // It could never be satisfied: nothing, instead of drawing for ever.
        QCOMPARE(WordList::getRandomWords(2049), QStringList());
    }

    void testUnifiedString()
    {
        QCOMPARE(WordList::getUnifiedString({QStringLiteral("abandon"), QStringLiteral("zoo")}),
                 QStringLiteral("abandonzoo"));
        QCOMPARE(WordList::getUnifiedString({}), QString());
    }
};

QTEST_GUILESS_MAIN(TestWordList)
#include "testwordlist.moc"
