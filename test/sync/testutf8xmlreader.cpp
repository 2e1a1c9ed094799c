// The reader of plain UTF-8 XML against the toolkit's reader on the same documents: the same
// elements with the same namespaces, the same character data, and an error where the
// toolkit's reader has one; documents it cannot take are told beforehand.

#include "network/utf8xmlreader.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace ZAV;

namespace {

// The tokens as lines: elements with their namespace, character data merged.
struct Tokens
{
    // Holds "start {namespace}name" or "end {namespace}name" for an element and "text ..." for
    // character data. Prefixes are not recorded, so p:a and q:a in one namespace give the same
    // line.
    QStringList lines;
    bool error = false;
};

// Two readers may cut the same text into different numbers of Characters tokens, so a piece joins
// the line before it when that is text too. In the "CDATA and comments" row, x, the CDATA section,
// y and z become one line, as the comment before z leaves no line in between.
void appendCharacters(QStringList &lines, const QString &text)
{
    if (!lines.isEmpty() && lines.last().startsWith(QLatin1String("text ")))
        lines.last() += text;
    else
        lines.append(QStringLiteral("text ") + text);
}

Tokens general(const QByteArray &xml)
{
    Tokens tokens;
    QXmlStreamReader reader(xml);
    // Both readers get this declaration. Without it here, the row "the known d prefix" would end
    // in an undeclared-prefix error.
    reader.addExtraNamespaceDeclaration(
        QXmlStreamNamespaceDeclaration(QStringLiteral("d"), QStringLiteral("DAV:")));
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            tokens.lines.append(QStringLiteral("start {") + reader.namespaceUri() + '}'
                                + reader.name());
            break;
        case QXmlStreamReader::EndElement:
            tokens.lines.append(QStringLiteral("end {") + reader.namespaceUri() + '}'
                                + reader.name());
            break;
        case QXmlStreamReader::Characters:
            appendCharacters(tokens.lines, reader.text().toString());
            break;
        // Comments, processing instructions, the start and end of the document and the Invalid
        // token of an error leave no line.
        default:
            break;
        }
    }
    // An error ends the loop as well, and the lines gathered before it are kept for the
    // comparison.
    tokens.error = reader.hasError();
    return tokens;
}

// Has to build its lines exactly as general() does, since they are compared as strings. Names and
// namespaces come as UTF-8 bytes and are converted here; the token types are those of
// QXmlStreamReader, so both switches have the same cases.
Tokens plain(const QByteArray &xml)
{
    Tokens tokens;
    Utf8XmlReader reader(xml);
    reader.addExtraNamespaceDeclaration("d", "DAV:");
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            tokens.lines.append(QStringLiteral("start {") + QString::fromUtf8(reader.namespaceUri())
                                + '}' + QString::fromUtf8(reader.name()));
            break;
        case QXmlStreamReader::EndElement:
            tokens.lines.append(QStringLiteral("end {") + QString::fromUtf8(reader.namespaceUri())
                                + '}' + QString::fromUtf8(reader.name()));
            break;
        case QXmlStreamReader::Characters:
            appendCharacters(tokens.lines, reader.text());
            break;
        default:
            break;
        }
    }
    tokens.error = reader.hasError();
    return tokens;
}

} // namespace

// Qt Test runs a test slot once for each row that the slot of the same name with _data adds. The
// column name "xml" and its type must match the QFETCH in the test.
class TestUtf8XmlReader : public QObject
{
    Q_OBJECT

private slots:
    // Each row must pass canRead(), which the test checks first; a document it refuses belongs in
    // the other table. The rows carry no expected result, as general() supplies it.
    void testSameAsTheGeneralReader_data()
    {
        QTest::addColumn<QByteArray>("xml");

        QTest::newRow("listing") << QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d:multistatus xmlns:d=\"DAV:\" "
            "xmlns:tl=\"urn:tl\"><d:response><d:href>/a%20b/</d:href><d:propstat><d:prop>"
            "<d:resourcetype><d:collection/></d:resourcetype><tl:size>12</tl:size></d:prop>"
            "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>\n");
        QTest::newRow("white space and line breaks")
            << QByteArray("<?xml version='1.0'?>\n<a>\n  <b  x = 'y' >\r\n text \n</b >\n</a>\n");
        // &#65; and &#x42; stand for A and B, while &#x1F600; lies beyond 16 bits and takes a
        // surrogate pair in a QString.
        QTest::newRow("references")
            << QByteArray("<a>&amp;&lt;&gt;&quot;&apos; &#65;&#x42;&#x1F600; \xc3\xa4</a>");
        QTest::newRow("CDATA and comments") << QByteArray(
            "<!-- before --><a>x<![CDATA[<not> &amp; markup]]>y<!-- inside -->z</a><!-- after -->");
        QTest::newRow("processing instructions") << QByteArray("<?xml version=\"1.0\"?>"
                                                               "<?pi data?><a><?other x?>t</a>");
        // c is in urn:two, d is back in urn:one once b has closed, and xmlns="" puts e in no
        // namespace.
        QTest::newRow("default namespace and scopes") << QByteArray(
            "<a xmlns=\"urn:one\"><b xmlns=\"urn:two\"><c/></b><d/><e xmlns=\"\"/></a>");
        QTest::newRow("prefixes redeclared")
            << QByteArray("<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"/><p:c/></p:a>");
        QTest::newRow("the known d prefix")
            << QByteArray("<d:multistatus><d:response/></d:multistatus>");
        QTest::newRow("namespace with a reference") << QByteArray("<x:a xmlns:x=\"urn:a&amp;b\"/>");
        QTest::newRow("xml prefix") << QByteArray("<a xml:lang=\"de\">t</a>");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf<a>t</a>");
        QTest::newRow("empty text elements") << QByteArray("<a><b></b><c/></a>");
        QTest::newRow("names") << QByteArray("<a_1.b-c><_x/><\xc3\xa4/></a_1.b-c>");
        // XML turns a literal \r\n or a lone \r into \n but keeps a carriage return written as a
        // reference, so the text is x\r\r\ny\nz.
        QTest::newRow("carriage returns by reference") << QByteArray("<a>x&#13;&#xD;\r\ny\rz</a>");

        // Not well-formed: an error at the same place.
        QTest::newRow("mismatched tags")
            << QByteArray("<d:multistatus><d:response></d:propstat></d:multistatus>");
        QTest::newRow("unclosed") << QByteArray("<a><b>text</b>");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("text after the root") << QByteArray("<a/>text");
        QTest::newRow("text before the root") << QByteArray("text<a/>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("undeclared prefix") << QByteArray("<a><x:b/></a>");
        QTest::newRow("undeclared attribute prefix") << QByteArray("<a x:y=\"1\"/>");
        QTest::newRow("unknown entity") << QByteArray("<a>&nbsp;</a>");
        QTest::newRow("broken reference") << QByteArray("<a>a & b</a>");
        QTest::newRow("reference to no character") << QByteArray("<a>&#0;</a>");
        QTest::newRow("lone ]]>") << QByteArray("<a>x]]>y</a>");
        QTest::newRow("unquoted attribute") << QByteArray("<a x=1/>");
        QTest::newRow("attribute twice") << QByteArray("<a x=\"1\" x=\"2\"/>");
        QTest::newRow("< in an attribute") << QByteArray("<a x=\"<\"/>");
        QTest::newRow("cut in a tag") << QByteArray("<a><b x=\"1\"");
        QTest::newRow("cut in a comment") << QByteArray("<a><!-- never closed</a>");
        QTest::newRow("cut in CDATA") << QByteArray("<a><![CDATA[ never closed</a>");
        QTest::newRow("double dash in a comment") << QByteArray("<a><!-- a -- b --></a>");
        QTest::newRow("attributes without space") << QByteArray("<a x=\"1\"y=\"2\"/>");
        QTest::newRow("name starting with a digit") << QByteArray("<1a/>");
        // End tags match by their prefixed name: both tags resolve to {urn:u}a, yet q:a does not
        // close p:a.
        QTest::newRow("end tag of another prefix, same namespace")
            << QByteArray("<p:a xmlns:p=\"urn:u\" xmlns:q=\"urn:u\"></q:a>");
        // Namespaces in XML 1.0 let xmlns="" undo the default namespace, but a prefix cannot be
        // bound to an empty one.
        QTest::newRow("empty namespace for a prefix") << QByteArray("<p:a xmlns:p=\"\"/>");
    }

    void testSameAsTheGeneralReader()
    {
        QFETCH(QByteArray, xml);
        QVERIFY(Utf8XmlReader::canRead(xml));
        const Tokens expected = general(xml);
        const Tokens actual = plain(xml);
        // A failed QCOMPARE leaves the slot, so the lines are compared once the error flags agree.
        // For a broken document this also checks that both readers delivered the same tokens
        // before they stopped.
        QCOMPARE(actual.error, expected.error);
        QCOMPARE(actual.lines, expected.lines);
    }

    // Left to the general reader from the start.
    void testDocumentsForTheGeneralReader_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("another encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe4</a>");
        // The length is needed because the text contains zero bytes: 2 for the byte order mark and
        // 4 characters of 2 bytes make 10. Without it the array would end at the first zero.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10);
        QTest::newRow("document type") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
        // \xc3 opens a two-byte sequence, and \x28 is no continuation byte (those run from 0x80 to
        // 0xBF).
        QTest::newRow("broken UTF-8") << QByteArray("<a>\xc3\x28</a>");
        QTest::newRow("overlong UTF-8") << QByteArray("<a>\xc0\xaf</a>");
        QTest::newRow("control character") << QByteArray("<a>\x01</a>");
        QTest::newRow("declaration after white space")
            << QByteArray(" <?xml version=\"1.0\"?><a/>");
    }

    void testDocumentsForTheGeneralReader()
    {
        QFETCH(QByteArray, xml);
        QVERIFY(!Utf8XmlReader::canRead(xml));
    }

    void testElementText()
    {
        Utf8XmlReader reader("<a><b>one &amp; two</b><c/><d>x<e/></d></a>");
        QCOMPARE(reader.readNext(), QXmlStreamReader::StartElement);
        QCOMPARE(reader.readNext(), QXmlStreamReader::StartElement);
        // Reading the text leaves the reader on the end tag of b, so the next readNext() is
        // already the start of c.
        QCOMPARE(reader.readElementText(), QStringLiteral("one & two"));
        QCOMPARE(reader.tokenType(), QXmlStreamReader::EndElement);
        QCOMPARE(reader.readNext(), QXmlStreamReader::StartElement);
        QCOMPARE(reader.readElementText(), QString());
        QCOMPARE(reader.name(), QByteArrayView("c"));
        // This is d, whose text x is followed by the child e.
        QCOMPARE(reader.readNext(), QXmlStreamReader::StartElement);
        // A child element where text is expected is an error, as for the general reader.
        reader.readElementText();
        QVERIFY(reader.hasError());
    }
};

// No window is needed, so a QCoreApplication is enough. The moc include has to stay, because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUtf8XmlReader)
#include "testutf8xmlreader.moc"
