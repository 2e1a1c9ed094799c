// The English catalogue as the program loads it (the .qm file the build makes, with its own
// translator): every text of the sources in Japanese has an English translation there, up to
// date with the sources; and the texts counted with "(s)" get English plurals.
#include "filedetails/filedetails.h"
#include "utility.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace ZAV;

namespace {

// Hiragana and katakana, the common kanji block, and the full-width forms. "設定" matches by its
// kanji; a text whose only Japanese signs are marks such as "、" lies outside the ranges and does
// not count. The pattern is built once and shared by all callers.
const QRegularExpression &japanese()
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return pattern;
}

struct Message
{
    QString context;
    QString source;
    QString comment;
    QString translation; // the first form of a text with plurals
    // True only if the translation element has no type attribute; a message without such an
    // element stays false.
    bool finished = false;
};

// Walks the .ts file once and adds a message at each closing tag. A file that cannot be opened
// gives an empty list, and an XML error ends the loop with what was read so far; the size check in
// initTestCase() is there to notice that.
QList<Message> catalogue(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    bool numerus = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages.append(message);
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("name")) {
            // The name comes once per context, ahead of its messages, so it is kept and copied
            // into each message that follows.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starts from blank, or a message without a comment would inherit the one before it.
            message = Message{context, {}, {}, {}, false};
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // Qt's tools mark open or outdated entries with a type such as "unfinished" or
            // "vanished"; a finished one has no such attribute.
            message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            // With plurals this element holds numerusform children, and readElementText() treats
            // child elements as an error by default. It is left alone, so the loop reaches the
            // children itself.
            if (!numerus)
                message.translation = xml.readElementText();
        } else if (name == QLatin1String("numerusform") && message.translation.isEmpty()) {
            // Taken only while the translation is still empty, which keeps the first form, in
            // English the singular.
            message.translation = xml.readElementText();
        }
    }
    return messages;
}

// The string literals of the program's sources that hold Japanese, unescaped as far as these
// texts need it.
QSet<QString> japaneseLiteralsOfSources()
{
    // An escaped character counts as a pair, so an escaped quote does not end the literal. The
    // search knows no C++ syntax: quoted Japanese in a code comment is collected too.
    static const QRegularExpression codeLiteral(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    // Only a bare string tag matches; one with attributes, such as notr, is passed over.
    static const QRegularExpression uiText(QStringLiteral("<string>([^<]*)</string>"));
    QSet<QString> found;
    QDirIterator files(QStringLiteral(TAVREL_SOURCE_DIR "/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"),
                        QStringLiteral("*.ui")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const bool ui = file.fileName().endsWith(QLatin1String(".ui"));
        auto matches = (ui ? uiText : codeLiteral).globalMatch(text);
        while (matches.hasNext()) {
            QString literal = matches.next().captured(1);
            if (!literal.contains(japanese()))
                continue;
            if (ui) {
                // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and replacing
                // it first would turn that into "<".
                literal.replace(QLatin1String("&lt;"), QLatin1String("<"))
                    .replace(QLatin1String("&gt;"), QLatin1String(">"))
                    .replace(QLatin1String("&amp;"), QLatin1String("&"));
            } else {
                // Only escaped quotes and backslashes are resolved; another escape stays as it is
                // written in the source.
                literal.replace(QLatin1String("\\\""), QLatin1String("\""))
                    .replace(QLatin1String("\\\\"), QLatin1String("\\"));
            }
            found.insert(literal);
        }
    }
    return found;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

    QTranslator _english;
    QList<Message> _messages;

private slots:
    void initTestCase()
    {
        // Done before any data function runs, so texts built for the plural table are already
        // English.
        QVERIFY(_english.load(QStringLiteral("client_en"), QStringLiteral(TAVREL_QM_DIR)));
        QVERIFY(QCoreApplication::installTranslator(&_english));
        _messages
            = catalogue(QStringLiteral(TAVREL_SOURCE_DIR "/src/gui/translations/client_en.ts"));
        // An unreadable catalogue gives an empty list, with which the loop over the messages would
        // check nothing.
        QVERIFY(_messages.size() > 100);
    }

    // Each Japanese text of the sources is in the catalogue, and its English is what the
    // program gets.
    void testJapaneseTextsHaveEnglish()
    {
        const QSet<QString> literals = japaneseLiteralsOfSources();
        // Guards the final difference: if the search found no literals, it would be empty and
        // pass.
        QVERIFY(literals.size() >= 14);
        QSet<QString> translated;
        for (const Message &message : std::as_const(_messages)) {
            if (!message.source.contains(japanese()))
                continue;
            // An open entry fails here with its context and source, before the lookup below.
            QVERIFY2(message.finished && !message.translation.isEmpty(),
                     qPrintable(message.context + QLatin1String(": ") + message.source));
            QVERIFY2(!message.translation.contains(japanese()), qPrintable(message.translation));
            const QByteArray context = message.context.toUtf8();
            const QByteArray source = message.source.toUtf8();
            // Context, source and comment together form the key, so an entry without a comment is
            // looked up with none. Called without a number, a counted text gives its first form,
            // the one catalogue() kept.
            QCOMPARE(_english.translate(context.constData(), source.constData(),
                                        message.comment.isEmpty()
                                            ? nullptr
                                            : message.comment.toUtf8().constData()),
                     message.translation);
            translated.insert(message.source);
        }
        // A Japanese text added to the sources since the catalogue was brought up to date has
        // no English yet: "cmake --build build --target Tavrel_lupdate", then translate it.
        QCOMPARE(literals - translated, QSet<QString>());
    }

    // The English plural forms of the texts counted with "(s)".
    void testPlurals_data()
    {
        // The texts are made while the table is filled, so the translator must be installed by
        // then. ageText() takes seconds: 180 is 3 minutes, and 62208000 is 720 days, two years of
        // 360 days.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        QTest::newRow("1 second ago") << FileDetails::ageText(1) << "1 second ago";
        QTest::newRow("3 minutes ago") << FileDetails::ageText(180) << "3 minutes ago";
        QTest::newRow("1 hour ago") << FileDetails::ageText(3600) << "1 hour ago";
        QTest::newRow("2 years ago") << FileDetails::ageText(62208000) << "2 years ago";
        // These functions take milliseconds, so 60000 is one minute. The second one gives two
        // units: 5400000 is 90 minutes, shown as 1 hour 30 minutes.
        QTest::newRow("1 minute") << Utility::durationToDescriptiveString1(60000) << "1 minute";
        QTest::newRow("3 minutes") << Utility::durationToDescriptiveString1(180000) << "3 minutes";
        QTest::newRow("1 hour 30 minutes")
            << Utility::durationToDescriptiveString2(5400000) << "1 hour 30 minutes";
        // The third argument is part of the key, so it must match the catalogue's comment letter
        // for letter. The number 1 selects the singular.
        QTest::newRow("1 file in conflict")
            << QCoreApplication::translate("ResolveConflictsDialog", "%n files in conflict",
                                           "indicate the number of conflicts to resolve", 1)
            << "1 file in conflict";
        QTest::newRow("the times of the activity list")
            << Utility::timeAgoInWords(QDateTime::currentDateTimeUtc().addSecs(-180)) << "3m";
    }
    void testPlurals()
    {
        QFETCH(QString, text);
        QFETCH(QString, english);
        QCOMPARE(text, english);
    }

    // Without the catalogue, the texts as the sources have them.
    void testWithoutTheCatalogue()
    {
        QCoreApplication::removeTranslator(&_english);
        // The number is filled in even without a translation, but "(s)" stays, as only the
        // catalogue has plural forms.
        QCOMPARE(FileDetails::ageText(180), QStringLiteral("3 minute(s) ago"));
        QCOMPARE(QCoreApplication::translate("ZAV::Systray", "設定"), QStringLiteral("設定"));
        // Puts the translator back, which shows that the same lookup depends on it alone and
        // leaves the shared state as it was.
        QVERIFY(QCoreApplication::installTranslator(&_english));
        QCOMPARE(QCoreApplication::translate("ZAV::Systray", "設定"), QStringLiteral("Settings"));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "testtranslations.moc"
