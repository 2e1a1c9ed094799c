// The emoji picker's data and models: the nine tabs, the eight built-in lists (their sizes,
// their first and last rows, and the rules every row keeps: no duplicates, no variation
// selector or joiner, keycaps, skin tones only in "activity", flags from their region codes),
// the emoji's stream form, and the history in the application's own settings store.

#include "userstatus/emoji.h"
#include "userstatus/emojicategoriesmodel.h"
#include "userstatus/emojimodel.h"
#include "userstatus/emojitable.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDataStream>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace ZAV;

namespace {

using CodePoints = QList<char32_t>;

// Goes through UCS-4, so a character beyond U+FFFF, which takes two QChars, counts as one point:
// U+1F600 gives one entry, a flag gives two.
CodePoints codePoints(const QString &text)
{
    CodePoints points;
    for (const char32_t point : text.toUcs4())
        points.append(point);
    return points;
}

// The inverse of codePoints, so expected rows can be written as numbers and still be compared as
// text.
QString textOf(const CodePoints &points)
{
    return QString::fromUcs4(points.constData(), points.size());
}

// The row must be within the list. An entry of another type comes back as a default Emoji, so
// tests that care check the type separately.
Emoji emojiAt(const QVariantList &list, int row)
{
    return list.at(row).value<Emoji>();
}

// Returns the table's own list and not a copy, which testListEnds needs to compare the storage.
// The name must be one of the eight keys, since value() gives a null pointer for others.
const QVariantList &listNamed(const QString &name)
{
    static const QMap<QString, const QVariantList *> lists{
        {QStringLiteral("people"), &EmojiTable::people()},
        {QStringLiteral("nature"), &EmojiTable::nature()},
        {QStringLiteral("food"), &EmojiTable::food()},
        {QStringLiteral("activity"), &EmojiTable::activity()},
        {QStringLiteral("travel"), &EmojiTable::travel()},
        {QStringLiteral("objects"), &EmojiTable::objects()},
        {QStringLiteral("symbols"), &EmojiTable::symbols()},
        {QStringLiteral("flags"), &EmojiTable::flags()},
    };
    return *lists.value(name);
}

// The order matters: testRowRules collects its joined pairs in this order, so "objects" has to
// come before "symbols".
const QStringList listNames{QStringLiteral("people"),  QStringLiteral("nature"),
                            QStringLiteral("food"),    QStringLiteral("activity"),
                            QStringLiteral("travel"),  QStringLiteral("objects"),
                            QStringLiteral("symbols"), QStringLiteral("flags")};

// The five skin tone modifiers, both ends included.
bool isTone(char32_t point)
{
    return point >= 0x1F3FB && point <= 0x1F3FF;
}

// The 26 indicator letters, from A at U+1F1E6 to Z at U+1F1FF.
bool isRegionalIndicator(char32_t point)
{
    return point >= 0x1F1E6 && point <= 0x1F1FF;
}

// "short name U+XXXX U+YYYY"
struct Row
{
    QString shortname;
    CodePoints points;
};

// Keeps the data tables short; the name is plain Latin-1, colons included.
Row row(const char *shortname, CodePoints points)
{
    return {QLatin1String(shortname), points};
}

// Makes a failed comparison readable, as ":hash: U+0023 U+20E3". Codes are padded to at least four
// digits, and only they are put in upper case, because arg() writes hex letters small; the short
// name stays as it is.
QString describe(const Emoji &emoji)
{
    QStringList parts{emoji.shortname};
    for (const char32_t point : codePoints(emoji.unicode))
        parts.append(QStringLiteral("U+%1").arg(uint(point), 4, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char(' '));
}

// Goes through an Emoji, so expected and actual rows are formatted by the same code and differ
// only when their content does.
QString describe(const Row &expected)
{
    return describe(Emoji(textOf(expected.points), expected.shortname));
}

// The region codes of the flags, by first letter.
QStringList flagCodes()
{
    // Each string holds a first letter, a colon and the second letters. Groups and letters are in
    // alphabetical order, which testFlags checks and which must match the order of the flag list.
    const char *groups[] = {
        "a:c d e f g i l m o q r s t u w x z",
        "b:a b d e f g h i j l m n o q r s t v w y z",
        "c:a c d f g h i k l m n o p r u v w x y z",
        "d:e g j k m o z",
        "e:a c e g h r s t u",
        "f:i j k m o r",
        "g:a b d e f g h i l m n p q r s t u w y",
        "h:k m n r t u",
        "i:c d e l m n o q r s t",
        "j:e m o p",
        "k:e g h i m n p r w y z",
        "l:a b c i k r s t u v y",
        "m:a c d e f g h k l m n o p q r s t u v w x y z",
        "n:a c e f g i l o p r u z",
        "o:m",
        "p:a e f g h k l m n r s t w y",
        "q:a",
        "r:e o s u w",
        "s:a b c d e g h i j k l m n o r s t v x y z",
        "t:a c d f g h j k l m n o r t v w z",
        "u:a g m s y z",
        "v:a c e g i n u",
        "w:f s",
        "x:k",
        "y:e t",
        "z:a m w",
    };
    QStringList codes;
    for (const char *group : groups) {
        const QString text = QLatin1String(group);
        const QChar first = text.at(0);
        // mid(2) skips the letter and the colon: "f:i j k m o r" gives fi, fj, fk, fm, fo and fr.
        for (const QString &second : text.mid(2).split(QLatin1Char(' ')))
            codes.append(QString(first) + second);
    }
    return codes;
}

} // namespace

// Lets Row be held in a QVariant, and so a QList of them be a test data column. The macro has to
// stand outside every namespace.
Q_DECLARE_METATYPE(Row)

class TestEmojiModel : public QObject
{
    Q_OBJECT

    QString settingsFile() const { return QSettings().fileName(); }

    // Writes under the key the model itself uses, so a model made afterwards starts from this
    // list. The sync puts it into the file at once.
    void storeHistory(const QVariantList &history)
    {
        QSettings settings;
        settings.setValue(QLatin1String(EmojiModel::historyKey), history);
        settings.sync();
    }

    // Takes the texts alone; two entries that differ only in their short name look the same here.
    static QStringList unicodes(const QVariantList &list)
    {
        QStringList texts;
        for (const QVariant &entry : list)
            texts.append(entry.value<Emoji>().unicode);
        return texts;
    }

private slots:
    void initTestCase()
    {
        // As the program sets the store up: its identity, and INI as the default format.
        QStandardPaths::setTestModeEnabled(true);
        // QSettings() finds its file from the application's identity, so this must be set before
        // init() first asks for the file name. QTest runs initTestCase before that.
        QCoreApplication::setOrganizationDomain(QStringLiteral("com.brennic.test"));
        QCoreApplication::setApplicationName(QStringLiteral("TavrelEmojiTest"));
        // Applies to QSettings objects made without a format; testHistoryFile reads the file as
        // INI text and depends on it.
        QSettings::setDefaultFormat(QSettings::IniFormat);
    }

    // Runs before every test function and every data row, so no history file is left over from the
    // one before. When there is no file, remove() just returns false.
    void init() { QFile::remove(settingsFile()); }

    // ---- the tabs

    void testCategories()
    {
        EmojiCategoriesModel model;
        // Checks the model against the general rules of item models and reports a break as a
        // failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{0, "emoji"}, {1, "label"}}));
        const QList<std::pair<QString, QString>> expected{
            {QStringLiteral("\u231B\uFE0F"), QStringLiteral("history")},
            {QStringLiteral("\U0001F60F"), QStringLiteral("people")},
            {QStringLiteral("\U0001F332"), QStringLiteral("nature")},
            {QStringLiteral("\U0001F35B"), QStringLiteral("food")},
            {QStringLiteral("\U0001F681"), QStringLiteral("activity")},
            {QStringLiteral("\U0001F685"), QStringLiteral("travel")},
            {QStringLiteral("\U0001F4A1"), QStringLiteral("objects")},
            {QStringLiteral("\U0001F523"), QStringLiteral("symbols")},
            {QStringLiteral("\U0001F3C1"), QStringLiteral("flags")},
        };
        // Comes before the loop, because a mismatch ends the test and so keeps expected.at(row) in
        // range.
        QCOMPARE(model.rowCount(), int(expected.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(index.data(0).toString(), expected.at(row).first);
            QCOMPARE(index.data(1).toString(), expected.at(row).second);
            // Role 2 is one past the two roles, and must give an invalid value instead of falling
            // back to a text.
            QVERIFY(!index.data(2).isValid());
        }
        QVERIFY(!model.data(QModelIndex(), 0).isValid());
    }

    // ---- the lists

    void testListEnds_data()
    {
        // The columns are filled in this order and fetched by these names in testListEnds. Each
        // row gives the list's name, its size and its first and last three entries.
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<Row>>("first");
        QTest::addColumn<QList<Row>>("last");

        QTest::newRow("people") << "people" << 207
                                << QList<Row>{row(":grinning:", {0x1F600}),
                                              row(":grin:", {0x1F601}), row(":joy:", {0x1F602})}
                                << QList<Row>{row(":ring:", {0x1F48D}),
                                              row(":closed_umbrella:", {0x1F302}),
                                              row(":briefcase:", {0x1F4BC})};
        QTest::newRow("nature") << "nature" << 160
                                << QList<Row>{row(":see_no_evil:", {0x1F648}),
                                              row(":hear_no_evil:", {0x1F649}),
                                              row(":speak_no_evil:", {0x1F64A})}
                                << QList<Row>{row(":sparkles:", {0x2728}),
                                              row(":tanabata_tree:", {0x1F38B}),
                                              row(":bamboo:", {0x1F38D})};
        QTest::newRow("food") << "food" << 85
                              << QList<Row>{row(":grapes:", {0x1F347}), row(":melon:", {0x1F348}),
                                            row(":watermelon:", {0x1F349})}
                              << QList<Row>{row(":fork_knife_plate:", {0x1F37D}),
                                            row(":fork_and_knife:", {0x1F374}),
                                            row(":spoon:", {0x1F944})};
        QTest::newRow("activity") << "activity" << 139
                                  << QList<Row>{row(":space_invader:", {0x1F47E}),
                                                row(":levitate:", {0x1F574}),
                                                row(":fencer:", {0x1F93A})}
                                  << QList<Row>{row(":drum:", {0x1F941}),
                                                row(":clapper:", {0x1F3AC}),
                                                row(":bow_and_arrow:", {0x1F3F9})};
        QTest::newRow("travel") << "travel" << 118
                                << QList<Row>{row(":race_car:", {0x1F3CE}),
                                              row(":motorcycle:", {0x1F3CD}),
                                              row(":japan:", {0x1F5FE})}
                                << QList<Row>{row(":sparkler:", {0x1F387}),
                                              row(":rice_scene:", {0x1F391}),
                                              row(":checkered_flag:", {0x1F3C1})};
        // The rainbow flag is its two code points side by side; a joiner between them would break
        // the rule testRowRules keeps.
        QTest::newRow("objects") << "objects" << 180
                                 << QList<Row>{row(":skull_crossbones:", {0x2620}),
                                               row(":love_letter:", {0x1F48C}),
                                               row(":bomb:", {0x1F4A3})}
                                 << QList<Row>{row(":flag_black:", {0x1F3F4}),
                                               row(":flag_white:", {0x1F3F3}),
                                               row(":rainbow_flag:", {0x1F3F3, 0x1F308})};
        // The heart is the bare U+2764, without a variation selector, like every emoji with a text
        // default in these lists.
        QTest::newRow("symbols") << "symbols" << 275
                                 << QList<Row>{row(":eye_in_speech_bubble:", {0x1F441, 0x1F5E8}),
                                               row(":cupid:", {0x1F498}), row(":heart:", {0x2764})}
                                 << QList<Row>{row(":black_circle:", {0x26AB}),
                                               row(":red_circle:", {0x1F534}),
                                               row(":blue_circle:", {0x1F535})};
        // Two regional indicators spell the code: for "ac", A is 0x1F1E6 and C, two letters on, is
        // 0x1F1E8.
        QTest::newRow("flags") << "flags" << 257
                               << QList<Row>{row(":flag_ac:", {0x1F1E6, 0x1F1E8}),
                                             row(":flag_ad:", {0x1F1E6, 0x1F1E9}),
                                             row(":flag_ae:", {0x1F1E6, 0x1F1EA})}
                               << QList<Row>{row(":flag_za:", {0x1F1FF, 0x1F1E6}),
                                             row(":flag_zm:", {0x1F1FF, 0x1F1F2}),
                                             row(":flag_zw:", {0x1F1FF, 0x1F1FC})};
    }

    void testListEnds()
    {
        QFETCH(QString, list);
        QFETCH(int, size);
        QFETCH(QList<Row>, first);
        QFETCH(QList<Row>, last);

        const QVariantList &entries = listNamed(list);
        // A wrong size ends the row here, so the indexes used below are within the list.
        QCOMPARE(entries.size(), size);
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(describe(emojiAt(entries, i)), describe(first.at(i)));
        // Counts back from the end: for "people", 207 - 3 gives rows 204 to 206.
        for (int i = 0; i < last.size(); ++i)
            QCOMPARE(describe(emojiAt(entries, size - last.size() + i)), describe(last.at(i)));

        // The model hands out the same lists, shared.
        EmojiModel model;
        // The property is looked up by the list's name; an unknown name would give an empty list
        // and fail the size check.
        const QVariantList handedOut = model.property(list.toLatin1()).toList();
        QCOMPARE(handedOut.size(), size);
        // Equal addresses mean that the elements were not copied. Only const access may be used on
        // either list here, since a call that can write would detach a shared list and change its
        // address.
        QVERIFY(handedOut.constData() == entries.constData());
    }

    // Every row: a short name of the allowed letters, no variation selector and no joiner,
    // nothing beyond Unicode 9.0's last emoji, not custom, and neither name nor text twice.
    void testRowRules()
    {
        static const QRegularExpression shortname(QStringLiteral("^:[a-z0-9_-]+:$"));
        // Both sets live across all eight lists, so a name or text that appears in two different
        // lists fails as well.
        QSet<QString> names;
        QSet<QString> texts;
        int total = 0;
        QStringList joinedPairs;
        for (const QString &list : listNames) {
            for (const QVariant &entry : listNamed(list)) {
                // Checked first, because value() would turn an entry of another type into a
                // default Emoji without a word.
                QVERIFY(entry.canConvert<Emoji>());
                const Emoji emoji = entry.value<Emoji>();
                ++total;
                QVERIFY2(shortname.match(emoji.shortname).hasMatch(), qPrintable(emoji.shortname));
                QVERIFY2(!emoji.isCustom, qPrintable(emoji.shortname));
                const CodePoints points = codePoints(emoji.unicode);
                // Must come before the next checks: max_element of an empty list gives its end,
                // which may not be read, and last() needs an element.
                QVERIFY2(!points.isEmpty(), qPrintable(emoji.shortname));
                QVERIFY2(!points.contains(0xFE0F) && !points.contains(0x200D),
                         qPrintable(describe(emoji)));
                // Tests the largest point, so the second half of a pair is held to the limit too.
                QVERIFY2(*std::max_element(points.cbegin(), points.cend()) <= 0x1F9C0,
                         qPrintable(describe(emoji)));
                QVERIFY2(!names.contains(emoji.shortname), qPrintable(emoji.shortname));
                QVERIFY2(!texts.contains(emoji.unicode), qPrintable(describe(emoji)));
                names.insert(emoji.shortname);
                texts.insert(emoji.unicode);
                // What a row of two code points can be: a keycap, a tone, a flag, or one of
                // the two plain pairs.
                if (points.size() > 1 && points.last() != 0x20E3 && !isTone(points.last())
                    && !isRegionalIndicator(points.first()))
                    joinedPairs.append(describe(emoji));
            }
        }
        // The sum of the sizes in testListEnds_data: 207 + 160 + 85 + 139 + 118 + 180 + 275 + 257.
        QCOMPARE(total, 1421);
        QCOMPARE(joinedPairs,
                 QStringList({QStringLiteral(":rainbow_flag: U+1F3F3 U+1F308"),
                              QStringLiteral(":eye_in_speech_bubble: U+1F441 U+1F5E8")}));

        // Emoji with a text default stand as their bare code point.
        const auto find = [](const QVariantList &list, const QString &name) {
            // A name that is not found gives an empty Emoji, whose description cannot equal the
            // expected text, so a missing row fails the comparison.
            for (const QVariant &entry : list) {
                if (entry.value<Emoji>().shortname == name)
                    return entry.value<Emoji>();
            }
            return Emoji();
        };
        QCOMPARE(describe(find(EmojiTable::people(), QStringLiteral(":relaxed:"))),
                 QStringLiteral(":relaxed: U+263A"));
        QCOMPARE(describe(find(EmojiTable::people(), QStringLiteral(":point_up:"))),
                 QStringLiteral(":point_up: U+261D"));
        // The history's tab is the one text that carries the variation selector.
        QVERIFY(codePoints(EmojiTable::categories().first().emoji).contains(0xFE0F));
    }

    void testKeycaps()
    {
        QStringList keycaps;
        for (const QVariant &entry : EmojiTable::symbols()) {
            const Emoji emoji = entry.value<Emoji>();
            const CodePoints points = codePoints(emoji.unicode);
            // The ten is a single code point without the keycap mark U+20E3, so it has to be
            // picked by name.
            if (points.last() == 0x20E3 || emoji.shortname == QLatin1String(":keycap_ten:"))
                keycaps.append(describe(emoji));
        }
        QStringList expected{QStringLiteral(":hash: U+0023 U+20E3"),
                             QStringLiteral(":asterisk: U+002A U+20E3")};
        const char *digits[]
            = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        // For 7 this gives ":seven: U+0037 U+20E3". The codes run from 0030 to 0039 and hold no
        // hex letters, so they need no upper-casing to match describe().
        for (int digit = 0; digit < 10; ++digit)
            expected.append(QStringLiteral(":%1: U+%2 U+20E3")
                                .arg(QLatin1String(digits[digit]))
                                .arg(0x30 + digit, 4, 16, QLatin1Char('0')));
        expected.append(QStringLiteral(":keycap_ten: U+1F51F"));
        QCOMPARE(keycaps, expected);
        // One after the other in the list.
        int first = -1;
        // The comparison above proves the order but not that the rows touch, since other symbols
        // between them were skipped while collecting.
        for (int i = 0; i < EmojiTable::symbols().size(); ++i) {
            if (emojiAt(EmojiTable::symbols(), i).shortname == QLatin1String(":hash:"))
                first = i;
        }
        QVERIFY(first >= 0);
        // There are thirteen keycaps. With their order known, the ten standing exactly 12 rows
        // after the hash leaves no room for anything else between them.
        QCOMPARE(emojiAt(EmojiTable::symbols(), first + 12).shortname,
                 QStringLiteral(":keycap_ten:"));
    }

    // Fourteen sports figures of "activity", each followed at once by its five tones; no tone
    // anywhere else.
    void testSkinTones()
    {
        // In the order of the list, since the bases found are compared in the order they come.
        const QStringList bases{
            QStringLiteral("horse_racing"),      QStringLiteral("surfer"),
            QStringLiteral("rowboat"),           QStringLiteral("swimmer"),
            QStringLiteral("basketball_player"), QStringLiteral("lifter"),
            QStringLiteral("bicyclist"),         QStringLiteral("mountain_bicyclist"),
            QStringLiteral("cartwheel"),         QStringLiteral("wrestlers"),
            QStringLiteral("water_polo"),        QStringLiteral("handball"),
            QStringLiteral("juggling"),          QStringLiteral("bath"),
        };
        const QVariantList &activity = EmojiTable::activity();
        QStringList toned;
        int tones = 0;
        for (int i = 0; i < activity.size(); ++i) {
            const Emoji emoji = emojiAt(activity, i);
            const CodePoints points = codePoints(emoji.unicode);
            // Counted before the skips below, so toned rows at the very end of the list are
            // included.
            if (points.size() == 2 && isTone(points.last()))
                ++tones;
            // A base needs five rows after it. With 139 rows the last one looked at as a base is
            // row 133, whose fifth variant would be row 138.
            if (i + 5 >= activity.size())
                continue;
            const Emoji next = emojiAt(activity, i + 1);
            // A base has no tone itself and is followed by a row that has one. This passes over
            // untoned rows without variants and over the variants themselves.
            if (!isTone(codePoints(next.unicode).last()) || isTone(points.last()))
                continue;
            // Drops the two colons: ":surfer:" has 8 characters, and the 6 from index 1 are
            // "surfer".
            const QString base = emoji.shortname.mid(1, emoji.shortname.size() - 2);
            toned.append(base);
            for (int tone = 1; tone <= 5; ++tone) {
                const Emoji variant = emojiAt(activity, i + tone);
                QCOMPARE(variant.shortname, QStringLiteral(":%1_tone%2:").arg(base).arg(tone));
                // The tones count from 1, so the offset starts one below the first modifier: tone
                // 1 is 0x1F3FB and tone 5 is 0x1F3FF.
                QCOMPARE(codePoints(variant.unicode),
                         CodePoints({points.first(), char32_t(0x1F3FA + tone)}));
            }
        }
        QCOMPARE(toned, bases);
        // Fourteen bases with five tones each. As tones are counted apart from the groups, a stray
        // toned row would make the total larger.
        QCOMPARE(tones, 70);

        for (const QString &list : listNames) {
            if (list == QLatin1String("activity"))
                continue;
            for (const QVariant &entry : listNamed(list)) {
                const CodePoints points = codePoints(entry.value<Emoji>().unicode);
                // Looks at every position, so a tone inside a longer text is found as well as one
                // at its end.
                QVERIFY2(std::none_of(points.cbegin(), points.cend(), isTone),
                         qPrintable(describe(entry.value<Emoji>())));
            }
        }
    }

    void testFlags()
    {
        const QStringList codes = flagCodes();
        QCOMPARE(codes.size(), 257);
        QVERIFY(!codes.contains(QStringLiteral("un")));
        QStringList sorted = codes;
        // Comparing with a sorted copy shows that the codes are in ascending order, and the flags
        // below are matched to them row by row.
        sorted.sort();
        QCOMPARE(codes, sorted);
        const QVariantList &flags = EmojiTable::flags();
        QCOMPARE(flags.size(), codes.size());
        for (int i = 0; i < codes.size(); ++i) {
            const Emoji flag = emojiAt(flags, i);
            const QString &code = codes.at(i);
            QCOMPARE(flag.shortname, QStringLiteral(":flag_%1:").arg(code));
            // Each letter's distance from 'a' is added to the first indicator: "ad" gives 0x1F1E6
            // + 0 and 0x1F1E6 + 3, which is 0x1F1E9.
            QCOMPARE(codePoints(flag.unicode),
                     CodePoints({char32_t(0x1F1E6 + (code.at(0).unicode() - 'a')),
                                 char32_t(0x1F1E6 + (code.at(1).unicode() - 'a'))}));
        }
    }

    // ---- the emoji and its stream form

    void testStreamForm_data()
    {
        QTest::addColumn<QString>("unicode");
        QTest::addColumn<bool>("custom");
        QTest::newRow("built-in") << QStringLiteral("\U0001F600") << false;
        QTest::newRow("custom") << QStringLiteral("image://emoji/party") << true;
        // The custom prefix is matched with its case, so this text counts as an ordinary emoji.
        QTest::newRow("capital I") << QStringLiteral("Image://emoji/party") << false;
    }

    void testStreamForm()
    {
        QFETCH(QString, unicode);
        QFETCH(bool, custom);
        QByteArray bytes;
        {
            // The block ends the writing stream before the bytes are read.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The flag is not written: a stored one of the other kind changes nothing.
            out << Emoji(unicode, QStringLiteral(":party:"), !custom);
        }
        QDataStream in(bytes);
        QString first;
        QString second;
        in >> first >> second;
        QCOMPARE(first, unicode);
        QCOMPARE(second, QStringLiteral(":party:"));
        // Nothing may follow the two strings; an extra field would change the form of histories
        // already stored.
        QVERIFY(in.atEnd());

        Emoji read;
        // A second stream over the same bytes, since the first one has reached the end. Here the
        // emoji's own operator reads them, and the flag must follow from the text.
        QDataStream again(bytes);
        again >> read;
        QCOMPARE(read.unicode, unicode);
        QCOMPARE(read.isCustom, custom);
    }

    // ---- the model and the history

    void testCategorySwitching()
    {
        EmojiModel model;
        QSignalSpy modelChanged(&model, &EmojiModel::modelChanged);
        // A new model starts on the history tab, which is empty because init() removed the file.
        QCOMPARE(model.category(), QStringLiteral("history"));
        QVERIFY(model.model().isEmpty());

        // Setting the category it already has must not announce a change.
        model.setCategory(QStringLiteral("history"));
        QCOMPARE(modelChanged.size(), 0);
        model.setCategory(QStringLiteral("food"));
        QCOMPARE(modelChanged.size(), 1);
        QCOMPARE(model.model().size(), 85);
        // Names are matched with their case, so "Food" is a change from "food" and is announced,
        // though it names no list.
        model.setCategory(QStringLiteral("Food"));
        QCOMPARE(modelChanged.size(), 2);
        QVERIFY(model.model().isEmpty()); // no such tab: the history

        // A use changes the history, not the list shown, until the tab changes.
        model.setCategory(QStringLiteral("history"));
        // Starts the count again, so the tab change just above does not enter into the checks that
        // follow.
        modelChanged.clear();
        QSignalSpy historyChanged(&model, &EmojiModel::historyChanged);
        model.emojiUsed(EmojiTable::food().first());
        QCOMPARE(historyChanged.size(), 1);
        QCOMPARE(modelChanged.size(), 0);
        // model() already gives the history with the new entry; what is held back is the
        // modelChanged signal, so a binding is not told to read it again.
        QCOMPARE(unicodes(model.model()), unicodes({EmojiTable::food().first()}));
    }

    void testHistory_data()
    {
        // "stored" is in the settings before the model is made, "used" is then passed in order,
        // and "expected" lists the history with the latest use first.
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<QVariantList>("used");
        QTest::addColumn<QVariantList>("expected");

        const QVariant a = QVariant::fromValue(
            Emoji(QStringLiteral("\U0001F600"), QStringLiteral(":grinning:")));
        const QVariant b
            = QVariant::fromValue(Emoji(QStringLiteral("\U0001F34B"), QStringLiteral(":lemon:")));
        const QVariant c
            = QVariant::fromValue(Emoji(QStringLiteral("\U0001F6B2"), QStringLiteral(":bike:")));
        // The same text as a under another name, to show that entries are matched by text alone.
        const QVariant aRenamed
            = QVariant::fromValue(Emoji(QStringLiteral("\U0001F600"), QStringLiteral(":smiling:")));

        QTest::newRow("fresh profile") << QVariantList() << QVariantList() << QVariantList();
        // The history goes from A to B, A and then to A, B: a repeated emoji moves to the front
        // and is not added again.
        QTest::newRow("A, B, A") << QVariantList() << QVariantList{a, b, a} << QVariantList{a, b};
        QTest::newRow("the same twice") << QVariantList() << QVariantList{a, a} << QVariantList{a};
        QTest::newRow("stored twice, both go")
            << QVariantList{a, c, a} << QVariantList{a} << QVariantList{a, c};
        // The old entry is dropped and the new one put in front, so the name last used is the one
        // kept.
        QTest::newRow("same text, other name")
            << QVariantList{a, b} << QVariantList{aRenamed} << QVariantList{aRenamed, b};
        QTest::newRow("no limit") << QVariantList{b, c} << QVariantList{a} << QVariantList{a, b, c};
    }

    void testHistory()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QVariantList, used);
        QFETCH(QVariantList, expected);
        // With nothing to store the key stays absent, so these rows start from a missing history
        // and not from a stored empty list.
        if (!stored.isEmpty())
            storeHistory(stored);

        // Made after the stored list is written, so that it can start from it.
        EmojiModel model;
        for (const QVariant &emoji : used)
            model.emojiUsed(emoji);

        // Compares names as well as texts; with unicodes() the renamed case would pass whichever
        // name was kept.
        const auto described = [](const QVariantList &list) {
            QStringList texts;
            for (const QVariant &entry : list)
                texts.append(describe(entry.value<Emoji>()));
            return texts;
        };
        QCOMPARE(described(model.history()), described(expected));
        // Written at once, and read back by another model of its own store.
        EmojiModel later;
        // The first model still exists here, so the write cannot have waited for its destruction.
        QCOMPARE(described(later.history()), described(expected));
    }

    // The store is a file of its own in INI form, whose entries name the type.
    void testHistoryFile()
    {
        {
            // The block ends the model before the file is opened. The custom emoji is used last
            // and so has to come first in the file.
            EmojiModel model;
            model.emojiUsed(EmojiTable::people().first());
            model.emojiUsed(QVariant::fromValue(
                Emoji(QStringLiteral("image://emoji/party"), QStringLiteral(":party:"))));
        }
        QFile file(settingsFile());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(settingsFile()));
        const QByteArray content = file.readAll();
        // Looks at the raw bytes for the group, the key and the type name, which a stored QVariant
        // of a custom type carries so that it can be read back.
        QVERIFY(content.contains("[Editor]"));
        QVERIFY(content.contains("emojis="));
        QVERIFY(content.contains("ZAV::Emoji"));

        // Read from the file itself (a store of this process keeps what it wrote in memory):
        // whether an entry is custom follows from its text.
        const QString copy = settingsFile() + QStringLiteral(".copy.ini");
        // QFile::copy does not overwrite, so a copy left by an interrupted run would make it fail.
        QFile::remove(copy);
        QVERIFY(QFile::copy(settingsFile(), copy));
        const QVariantList history = QSettings(copy, QSettings::IniFormat)
                                         .value(QLatin1String(EmojiModel::historyKey))
                                         .toList();
        // Removed before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the copy behind.
        QFile::remove(copy);
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.first().value<Emoji>().unicode, QStringLiteral("image://emoji/party"));
        QVERIFY(history.first().value<Emoji>().isCustom);
        QCOMPARE(history.last().value<Emoji>().shortname, QStringLiteral(":grinning:"));
        QVERIFY(!history.last().value<Emoji>().isCustom);
    }

    // Something that holds no emoji is recorded as it came, and reads as an empty emoji.
    void testForeignEntry()
    {
        EmojiModel model;
        model.emojiUsed(QVariant(42));
        QCOMPARE(model.history().size(), 1);
        // fromVariant must cope with a number: the result is an Emoji with an empty text.
        QCOMPARE(Emoji::fromVariant(model.history().first()).unicode, QString());
        model.emojiUsed(EmojiTable::people().first());
        // The number is not taken for the same entry as the real emoji, so both stay in the
        // history.
        QCOMPARE(model.history().size(), 2);
    }
};

// The tests need no window system, so a QCoreApplication is enough and they can run without a
// display.
QTEST_GUILESS_MAIN(TestEmojiModel)
#include "testemojimodel.moc"
