/*
 * Pulls tokens out of an XML document held as UTF-8 bytes, without decoding it first. canRead goes
 * over the whole document once and turns away what the scanner is not made for; the reading
 * methods build on that. readNext decides by the bytes at _pos which helper takes over; a helper
 * that fails leaves its message in _error, and readNext turns that into a lasting Invalid token
 * through fail. _open and _namespaces are stacks that grow at a start tag and are cut back
 * together when the element ends. Names are views into the caller's bytes, so these have to
 * outlive the reader.
 */
#include "network/utf8xmlreader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ZAV {

namespace {

const QByteArrayView xmlPrefixNamespace("http://www.w3.org/XML/1998/namespace");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Each byte of a multi-byte UTF-8 character is 0x80 or above, so names outside ASCII pass without
// being decoded. The parameter is unsigned because a signed char could never reach 0x80.
bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool startsWith(QByteArrayView text, qsizetype at, const char *prefix)
{
    const auto length = qsizetype(std::strlen(prefix));
    return at + length <= text.size() && std::memcmp(text.data() + at, prefix, size_t(length)) == 0;
}

qsizetype find(QByteArrayView text, qsizetype from, const char *what)
{
    const auto at = text.sliced(from).indexOf(QByteArrayView(what));
    return at < 0 ? -1 : from + at;
}

// A character that XML 1.0 allows.
bool isXmlChar(uint c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// Expects a code that isXmlChar has accepted. Each byte after the first carries six bits: 0x20ac
// falls in the three-byte range and gives 0xe0 | 2, 0x80 | 0x02 and 0x80 | 0x2c, which is e2 82
// ac.
void appendUtf8(uint c, QByteArray *out)
{
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xc0 | (c >> 6)));
        out->append(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out->append(char(0xe0 | (c >> 12)));
        out->append(char(0x80 | ((c >> 6) & 0x3f)));
        out->append(char(0x80 | (c & 0x3f)));
    } else {
        out->append(char(0xf0 | (c >> 18)));
        out->append(char(0x80 | ((c >> 12) & 0x3f)));
        out->append(char(0x80 | ((c >> 6) & 0x3f)));
        out->append(char(0x80 | (c & 0x3f)));
    }
}

// Literal text as the parser sees it: every line end a "\n", in attribute values every white
// space a space.
void appendLiteral(QByteArrayView text, QByteArray *out, bool inAttribute)
{
    const bool plain = text.indexOf('\r') < 0
        && (!inAttribute || (text.indexOf('\n') < 0 && text.indexOf('\t') < 0));
    if (plain) {
        out->append(text);
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text.at(i);
        if (c == '\r') {
            // A "\r\n" pair counts as one line end: the "\n" is stepped over and the "\r" is
            // turned into one, so "a\r\nb" gives "a\nb", or "a b" in an attribute value.
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
            c = '\n';
        }
        if (inAttribute && (c == '\n' || c == '\t'))
            c = ' ';
        out->append(c);
    }
}

// The end of a comment that starts at `at` ("<!--"), behind its "-->"; -1 when it does not
// end, or holds "--" before its end, which XML does not allow.
qsizetype commentEnd(QByteArrayView text, qsizetype at)
{
    // Searching starts behind the opener so that its own dashes cannot serve as the end. In "<!--
    // a -- b -->" the first "--" is followed by a space, which gives -1; "<!---->" ends at once,
    // seven characters on.
    const qsizetype dashes = find(text, at + 4, "--");
    if (dashes < 0 || dashes + 2 >= text.size() || text.at(dashes + 2) != '>')
        return -1;
    return dashes + 3;
}

} // namespace

bool Utf8XmlReader::canRead(QByteArrayView xml)
{
    qsizetype at = 0;
    if (startsWith(xml, 0, "\xef\xbb\xbf"))
        at = 3;
    // A declaration is only allowed at the very start; elsewhere the general reader says so.
    qsizetype first = at;
    while (first < xml.size() && isSpace(xml.at(first)))
        ++first;
    if (first != at && startsWith(xml, first, "<?xml"))
        return false;
    if (startsWith(xml, at, "<?xml")) {
        const qsizetype end = find(xml, at, "?>");
        if (end < 0)
            return false;
        const QByteArray declaration = xml.sliced(at, end - at).toByteArray().toLower();
        const auto encoding = declaration.indexOf("encoding");
        if (encoding >= 0) {
            qsizetype quote = encoding + 8;
            while (quote < declaration.size() && declaration.at(quote) != '"'
                   && declaration.at(quote) != '\'')
                ++quote;
            if (quote >= declaration.size())
                return false;
            const auto close = declaration.indexOf(declaration.at(quote), quote + 1);
            const QByteArray name = declaration.mid(quote + 1, close - quote - 1);
            if (close < 0 || (name != "utf-8" && name != "utf8"))
                return false;
        }
    }
    // A document type could declare entities, and appendResolved knows just the five predefined
    // ones. The search covers comments and CDATA sections too, where the word alone makes the
    // answer false.
    if (xml.indexOf(QByteArrayView("<!DOCTYPE")) >= 0)
        return false;

    // Every byte sequence is UTF-8 of a character XML allows.
    const auto *bytes = reinterpret_cast<const unsigned char *>(xml.data());
    const qsizetype size = xml.size();
    for (qsizetype i = at; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c < 0x20 && c != 0x9 && c != 0xa && c != 0xd)
                return false;
            ++i;
            continue;
        }
        int length = 0;
        uint code = 0;
        uint minimum = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            code = c & 0x1f;
            minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            code = c & 0x0f;
            minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3f);
        }
        // Refuses a character written longer than needed, as c0 af for 0x2f, and through isXmlChar
        // the surrogates and the codes above 0x10ffff, which four bytes can hold.
        if (code < minimum || !isXmlChar(code))
            return false;
        i += length;
    }
    return true;
}

Utf8XmlReader::Utf8XmlReader(QByteArrayView xml)
    : _xml(xml)
{
    if (startsWith(_xml, 0, "\xef\xbb\xbf"))
        _pos = 3;
    // The lowest entry of the stack: the prefix xml is bound without a declaration, and no end tag
    // cuts it away because each element's namespacesBefore counts it.
    _namespaces.push_back({QByteArrayLiteral("xml"), xmlPrefixNamespace.toByteArray()});
}

// Goes to the front, and resolveName searches from the back, so a declaration in the document
// takes precedence. Belongs before the first readNext: open elements remember a count of
// declarations, and an entry put in front later would make those counts one short.
void Utf8XmlReader::addExtraNamespaceDeclaration(QByteArrayView prefix, QByteArrayView namespaceUri)
{
    _namespaces.insert(_namespaces.begin(), {prefix.toByteArray(), namespaceUri.toByteArray()});
}

qint64 Utf8XmlReader::lineNumber() const
{
    const QByteArrayView before = _xml.first(qMin(_pos, _xml.size()));
    return 1 + std::count(before.begin(), before.end(), '\n');
}

qint64 Utf8XmlReader::columnNumber() const
{
    const QByteArrayView before = _xml.first(qMin(_pos, _xml.size()));
    // On the first line lastIndexOf gives -1, which makes the start 0. Converting to QString
    // counts UTF-16 units rather than bytes: behind a two-byte "é" the column is 1.
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QString::fromUtf8(before.sliced(lineStart)).size();
}

// Past the end it gives a zero byte, which canRead keeps out of the document, so readNext can
// compare peek(1) without a bounds check of its own.
char Utf8XmlReader::peek(qsizetype offset) const
{
    const qsizetype at = _pos + offset;
    return at < _xml.size() ? _xml.at(at) : '\0';
}

// Keeps the first message. readNext passes _error back in when a helper has failed; the text then
// stays and just the token changes.
Utf8XmlReader::TokenType Utf8XmlReader::fail(const QString &message)
{
    if (_error.isEmpty())
        _error = message;
    _token = QXmlStreamReader::Invalid;
    return _token;
}

// True also when the document is over, which readNext tells by _pos; false is for a broken comment
// or an instruction without an end.
bool Utf8XmlReader::skipMarkupOutsideElements()
{
    // Before and after the root element: white space, comments, processing instructions,
    // and the declaration at the very start.
    for (;;) {
        while (_pos < _xml.size() && isSpace(_xml.at(_pos)))
            ++_pos;
        if (startsWith(_xml, _pos, "<?")) {
            const qsizetype end = find(_xml, _pos + 2, "?>");
            if (end < 0)
                return false;
            _pos = end + 2;
        } else if (startsWith(_xml, _pos, "<!--")) {
            const qsizetype end = commentEnd(_xml, _pos);
            if (end < 0)
                return false;
            _pos = end;
        } else {
            return true;
        }
    }
}

// Checks run in a fixed order: a past error or the end stays as it is, then comes an owed end
// token, then the space outside the root, then the content of the open element.
Utf8XmlReader::TokenType Utf8XmlReader::readNext()
{
    if (hasError() || _token == QXmlStreamReader::EndDocument)
        return _token;
    // The start tag of an empty element has already been passed and the element is still in _open,
    // so this comes before the test for an empty stack. _name and _namespaceUri keep their values
    // from the start token.
    if (_pendingEnd) {
        _pendingEnd = false;
        _namespaces.resize(size_t(_open.back().namespacesBefore));
        _open.pop_back();
        _token = QXmlStreamReader::EndElement;
        return _token;
    }

    if (_open.empty()) {
        if (!skipMarkupOutsideElements())
            return fail(QStringLiteral("Premature end of document."));
        if (_rootSeen) {
            if (_pos < _xml.size())
                return fail(QStringLiteral("Extra content at end of document."));
            _token = QXmlStreamReader::EndDocument;
            return _token;
        }
        if (_pos >= _xml.size())
            return fail(QStringLiteral("Premature end of document."));
        if (peek() != '<' || startsWith(_xml, _pos, "</") || startsWith(_xml, _pos, "<!"))
            return fail(QStringLiteral("Start tag expected."));
        _rootSeen = true;
        return readStartTag() ? _token : fail(_error);
    }

    // Comments and instructions give no token: the loop goes on behind them, and text on both
    // sides arrives as two Characters tokens.
    for (;;) {
        if (_pos >= _xml.size())
            return fail(QStringLiteral("Premature end of document."));
        if (peek() != '<')
            return readCharacters() ? _token : fail(_error);
        if (peek(1) == '/')
            return readEndTag() ? _token : fail(_error);
        if (startsWith(_xml, _pos, "<!--")) {
            const qsizetype end = commentEnd(_xml, _pos);
            if (end < 0)
                return fail(QStringLiteral("Invalid comment."));
            _pos = end;
            continue;
        }
        // The 9 is the length of the opener. The content goes through appendLiteral alone, so
        // "&amp;" inside stays five characters while line ends are still made "\n".
        if (startsWith(_xml, _pos, "<![CDATA[")) {
            const qsizetype end = find(_xml, _pos + 9, "]]>");
            if (end < 0)
                return fail(QStringLiteral("Premature end of document."));
            _text.clear();
            appendLiteral(_xml.sliced(_pos + 9, end - _pos - 9), &_text, false);
            _pos = end + 3;
            _token = QXmlStreamReader::Characters;
            return _token;
        }
        if (peek(1) == '!')
            return fail(QStringLiteral("Unexpected markup."));
        if (peek(1) == '?') {
            const qsizetype end = find(_xml, _pos + 2, "?>");
            if (end < 0)
                return fail(QStringLiteral("Premature end of document."));
            _pos = end + 2;
            continue;
        }
        return readStartTag() ? _token : fail(_error);
    }
}

bool Utf8XmlReader::readCharacters()
{
    qsizetype end = _xml.sliced(_pos).indexOf('<');
    // Without a further "<" the rest of the document becomes text; the element is still open, so
    // the next call reports the premature end.
    end = end < 0 ? _xml.size() : _pos + end;
    const QByteArrayView raw = _xml.sliced(_pos, end - _pos);
    // Tested before references are resolved, so "]]&gt;" is accepted.
    if (raw.indexOf(QByteArrayView("]]>")) >= 0) {
        _error = QStringLiteral("Sequence ']]>' not allowed in content.");
        return false;
    }
    _text.clear();
    if (!appendResolved(raw, &_text))
        return false;
    _pos = end;
    _token = QXmlStreamReader::Characters;
    return true;
}

// Only the stretches between references go through appendLiteral. In an attribute value a literal
// line feed therefore becomes a space, whereas "&#10;" stays a line feed.
bool Utf8XmlReader::appendResolved(QByteArrayView raw, QByteArray *out, bool inAttribute)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype amp = raw.sliced(from).indexOf('&');
        if (amp < 0) {
            appendLiteral(raw.sliced(from), out, inAttribute);
            return true;
        }
        appendLiteral(raw.sliced(from, amp), out, inAttribute);
        const qsizetype start = from + amp + 1;
        const qsizetype semicolon = raw.sliced(start).indexOf(';');
        if (semicolon <= 0) {
            _error = QStringLiteral("Invalid reference.");
            return false;
        }
        const QByteArrayView entity = raw.sliced(start, semicolon);
        if (entity == "amp") {
            out->append('&');
        } else if (entity == "lt") {
            out->append('<');
        } else if (entity == "gt") {
            out->append('>');
        } else if (entity == "quot") {
            out->append('"');
        } else if (entity == "apos") {
            out->append('\'');
        } else if (entity.startsWith('#')) {
            const bool hex = entity.size() > 1 && entity.at(1) == 'x';
            const QByteArrayView digits = entity.sliced(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            // Digits are checked one by one because toUInt also accepts surrounding white space.
            // "&#;" and "&#x;" have no digits and fail; a number too large for uint makes toUInt
            // clear ok.
            for (const char c : digits)
                ok = ok
                    && (hex ? std::isxdigit(static_cast<unsigned char>(c))
                            : std::isdigit(static_cast<unsigned char>(c)));
            const uint code = ok ? digits.toByteArray().toUInt(&ok, hex ? 16 : 10) : 0;
            if (!ok || !isXmlChar(code)) {
                _error = QStringLiteral("Invalid character reference.");
                return false;
            }
            appendUtf8(code, out);
        } else {
            _error = QStringLiteral("Entity '%1' not declared.").arg(QString::fromUtf8(entity));
            return false;
        }
        // Goes on behind the semicolon, so resolved text is not looked at again: "&amp;lt;" gives
        // "&lt;".
        from = start + semicolon + 1;
    }
}

bool Utf8XmlReader::resolveName(QByteArrayView qualifiedName, bool isAttribute,
                                QByteArrayView *localName, QByteArray *namespaceUri)
{
    const qsizetype colon = qualifiedName.indexOf(':');
    if (colon == 0 || colon == qualifiedName.size() - 1
        || (colon > 0 && qualifiedName.sliced(colon + 1).indexOf(':') >= 0)) {
        _error = QStringLiteral("Invalid name.");
        return false;
    }
    const QByteArrayView prefix = colon > 0 ? qualifiedName.first(colon) : QByteArrayView();
    *localName = colon > 0 ? qualifiedName.sliced(colon + 1) : qualifiedName;
    // The default namespace does not apply to attributes, so one without a prefix is in no
    // namespace.
    if (prefix.isEmpty() && isAttribute) {
        *namespaceUri = QByteArray();
        return true;
    }
    // Backwards, so that the innermost declaration wins. The default namespace is stored under the
    // empty prefix, and xmlns="" is found as an entry with an empty URI that hides an outer one.
    for (auto it = _namespaces.rbegin(); it != _namespaces.rend(); ++it) {
        if (it->prefix == prefix) {
            *namespaceUri = it->uri;
            return true;
        }
    }
    if (prefix.isEmpty()) {
        *namespaceUri = QByteArray();
        return true;
    }
    _error = QStringLiteral("Namespace prefix '%1' not declared").arg(QString::fromUtf8(prefix));
    return false;
}

// Reads the whole tag with a local position and changes _pos and _open only once everything has
// been accepted, so an error within the tag is reported at its "<".
bool Utf8XmlReader::readStartTag()
{
    const qsizetype nameStart = _pos + 1;
    qsizetype at = nameStart;
    if (at >= _xml.size() || !isNameStart(static_cast<unsigned char>(_xml.at(at)))) {
        _error = QStringLiteral("Invalid name.");
        return false;
    }
    while (at < _xml.size() && isNameChar(static_cast<unsigned char>(_xml.at(at))))
        ++at;
    const QByteArrayView qualifiedName = _xml.sliced(nameStart, at - nameStart);
    // Taken before the attributes add their declarations, so that cutting back to it at the end
    // undoes just those of this element.
    const auto namespacesBefore = qsizetype(_namespaces.size());

    // Attributes: the namespace declarations count, the others are only checked.
    std::vector<QByteArrayView> attributeNames;
    bool empty = false;
    for (;;) {
        const qsizetype before = at;
        while (at < _xml.size() && isSpace(_xml.at(at)))
            ++at;
        if (at >= _xml.size()) {
            _error = QStringLiteral("Premature end of document.");
            return false;
        }
        if (_xml.at(at) == '>') {
            ++at;
            break;
        }
        if (_xml.at(at) == '/') {
            if (at + 1 >= _xml.size() || _xml.at(at + 1) != '>') {
                _error = QStringLiteral("Expected '>'.");
                return false;
            }
            at += 2;
            empty = true;
            break;
        }
        // An unchanged position means that no white space came before the attribute, as in
        // a="1"b="2".
        if (at == before || !isNameStart(static_cast<unsigned char>(_xml.at(at)))) {
            _error = QStringLiteral("Expected '>' or an attribute.");
            return false;
        }
        if (!readAttribute(&at, &attributeNames))
            return false;
    }

    // Prefixes are resolved after the last attribute because a declaration may follow its use, as
    // in p:x="1" xmlns:p="u". The element's own name waits for the same reason.
    for (const QByteArrayView &attributeName : attributeNames) {
        if (attributeName == "xmlns" || attributeName.startsWith("xmlns:"))
            continue;
        QByteArrayView localName;
        QByteArray namespaceUri;
        if (!resolveName(attributeName, true, &localName, &namespaceUri))
            return false;
    }
    if (!resolveName(qualifiedName, false, &_name, &_namespaceUri))
        return false;

    _open.push_back({qualifiedName, namespacesBefore});
    _pos = at;
    _pendingEnd = empty;
    _token = QXmlStreamReader::StartElement;
    return true;
}

// One attribute from its name on, at `at`, which it leaves behind the closing quote. Its name
// joins those of the tag; a namespace declaration comes into scope at once.
bool Utf8XmlReader::readAttribute(qsizetype *position, std::vector<QByteArrayView> *names)
{
    qsizetype at = *position;
    const qsizetype attributeStart = at;
    while (at < _xml.size() && isNameChar(static_cast<unsigned char>(_xml.at(at))))
        ++at;
    const QByteArrayView attributeName = _xml.sliced(attributeStart, at - attributeStart);
    while (at < _xml.size() && isSpace(_xml.at(at)))
        ++at;
    if (at >= _xml.size() || _xml.at(at) != '=') {
        _error = QStringLiteral("Expected '='.");
        return false;
    }
    ++at;
    while (at < _xml.size() && isSpace(_xml.at(at)))
        ++at;
    if (at >= _xml.size() || (_xml.at(at) != '"' && _xml.at(at) != '\'')) {
        _error = QStringLiteral("Expected a quoted value.");
        return false;
    }
    const char quote = _xml.at(at);
    const qsizetype valueStart = at + 1;
    const qsizetype valueEnd = _xml.sliced(valueStart).indexOf(quote);
    if (valueEnd < 0) {
        _error = QStringLiteral("Premature end of document.");
        return false;
    }
    const QByteArrayView rawValue = _xml.sliced(valueStart, valueEnd);
    if (rawValue.indexOf('<') >= 0) {
        _error = QStringLiteral("'<' in an attribute value.");
        return false;
    }
    *position = valueStart + valueEnd + 1;
    for (const QByteArrayView &seen : *names) {
        if (seen == attributeName) {
            _error = QStringLiteral("Attribute redefined.");
            return false;
        }
    }
    names->push_back(attributeName);
    const bool defaultNamespace = attributeName == "xmlns";
    if (!defaultNamespace && !attributeName.startsWith("xmlns:")) {
        // The value of an ordinary attribute is resolved merely to find a broken reference and is
        // then dropped.
        QByteArray value;
        return appendResolved(rawValue, &value, true);
    }
    QByteArray uri;
    if (!appendResolved(rawValue, &uri, true))
        return false;
    const QByteArrayView prefix = defaultNamespace ? QByteArrayView() : attributeName.sliced(6);
    // xmlns="" is allowed and takes the default namespace away; a prefix cannot be unbound, so
    // xmlns:p="" is an error.
    if (!defaultNamespace && (prefix.isEmpty() || uri.isEmpty())) {
        _error = QStringLiteral("Illegal namespace declaration.");
        return false;
    }
    _namespaces.push_back({prefix.toByteArray(), uri});
    return true;
}

bool Utf8XmlReader::readEndTag()
{
    const qsizetype nameStart = _pos + 2;
    qsizetype at = nameStart;
    while (at < _xml.size() && isNameChar(static_cast<unsigned char>(_xml.at(at))))
        ++at;
    const QByteArrayView qualifiedName = _xml.sliced(nameStart, at - nameStart);
    while (at < _xml.size() && isSpace(_xml.at(at)))
        ++at;
    if (at >= _xml.size()) {
        _error = QStringLiteral("Premature end of document.");
        return false;
    }
    if (_xml.at(at) != '>') {
        _error = QStringLiteral("Expected '>'.");
        return false;
    }
    // Compares the names as written, prefix included; another prefix for the same namespace does
    // not close the element.
    if (qualifiedName != _open.back().qualifiedName) {
        _error = QStringLiteral("Opening and ending tag mismatch.");
        return false;
    }
    // The element's name resolves as it did at its start, before its declarations go.
    if (!resolveName(qualifiedName, false, &_name, &_namespaceUri))
        return false;
    _namespaces.resize(size_t(_open.back().namespacesBefore));
    _open.pop_back();
    _pos = at + 1;
    _token = QXmlStreamReader::EndElement;
    return true;
}

QString Utf8XmlReader::readElementText()
{
    if (_token != QXmlStreamReader::StartElement)
        return {};
    QByteArray text;
    for (;;) {
        switch (readNext()) {
        // A CDATA section or a comment splits the text into several tokens; the bytes are joined
        // and decoded once at the end.
        case QXmlStreamReader::Characters:
            text += _text;
            break;
        case QXmlStreamReader::EndElement:
            return QString::fromUtf8(text);
        case QXmlStreamReader::StartElement:
            // The text so far is still returned; the caller learns of the child element through
            // hasError.
            fail(QStringLiteral("Expected character data."));
            return QString::fromUtf8(text);
        default:
            return QString::fromUtf8(text);
        }
    }
}

} // namespace ZAV
