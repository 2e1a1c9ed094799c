#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

namespace ZAV {

// Reads well-formed XML in UTF-8 without a document type declaration, token by token, the
// way QXmlStreamReader reports the same document: start and end elements with their resolved
// namespace, and character data with references resolved (CDATA sections as they stand,
// comments and processing instructions left out). It works on the bytes as they are and copies
// only what is asked for: large listings took most of their time in the general reader.
//
// Documents it cannot take (another encoding, a document type declaration, bytes that are no
// UTF-8 or characters XML does not allow) are told by canRead beforehand, so that the caller
// can give them to the general reader from the start. Whatever else is not well-formed ends
// the reading with an error at the token where it shows, as the general reader does.
class TAVRELSYNC_EXPORT Utf8XmlReader
{
public:
    using TokenType = QXmlStreamReader::TokenType;

    static bool canRead(QByteArrayView xml);

    explicit Utf8XmlReader(QByteArrayView xml);

    // A namespace prefix known without a declaration in the document.
    void addExtraNamespaceDeclaration(QByteArrayView prefix, QByteArrayView namespaceUri);

    TokenType readNext();
    TokenType tokenType() const { return _token; }
    bool atEnd() const { return _token == QXmlStreamReader::EndDocument || hasError(); }
    bool hasError() const { return !_error.isEmpty(); }
    QString errorString() const { return _error; }
    // Where the reader stands (after an error: where it was found), counted as the general
    // reader counts: lines from 1, columns from 0.
    qint64 lineNumber() const;
    qint64 columnNumber() const;

    // Of the current start or end element.
    QByteArrayView name() const { return _name; }
    QByteArrayView namespaceUri() const { return _namespaceUri; }
    // Of the current characters.
    QString text() const { return QString::fromUtf8(_text); }

    // At a start element: its text up to its end element, which becomes the current token;
    // a child element is an error.
    QString readElementText();

private:
    struct OpenElement
    {
        QByteArrayView qualifiedName;
        qsizetype namespacesBefore;
    };
    struct Namespace
    {
        QByteArray prefix;
        QByteArray uri;
    };

    TokenType fail(const QString &message);
    bool readStartTag();
    bool readAttribute(qsizetype *position, std::vector<QByteArrayView> *names);
    bool readEndTag();
    bool readCharacters();
    // Appends text with its line ends made "\n" and its references resolved (in an attribute
    // value, white space becomes spaces); false on a broken reference.
    bool appendResolved(QByteArrayView raw, QByteArray *out, bool inAttribute = false);
    bool resolveName(QByteArrayView qualifiedName, bool isAttribute, QByteArrayView *localName,
                     QByteArray *namespaceUri);
    bool skipMarkupOutsideElements();
    char peek(qsizetype offset = 0) const;

    QByteArrayView _xml;
    qsizetype _pos = 0;
    TokenType _token = QXmlStreamReader::NoToken;
    QString _error;
    QByteArrayView _name;
    // Shared with the declaration, which may go out of scope with the current element.
    QByteArray _namespaceUri;
    QByteArray _text;
    std::vector<OpenElement> _open;
    std::vector<Namespace> _namespaces;
    // An empty element gives its end element as the next token.
    bool _pendingEnd = false;
    bool _rootSeen = false;
};

} // namespace ZAV
