/*
 * Builds the XML body of a WebDAV multistatus reply by appending to one byte array. The
 * constructor writes the XML declaration and opens the root element, addResponse and
 * addPatchResponse append one complete response element per call, and finish closes the root, so
 * it belongs once, after the last response. addResponse looks properties up through value, sorts
 * them into found and missing, and hands the lists to writePropstat and writeProperty. The two
 * switches are read while a response is added, so setting them later does not change responses
 * already in the body.
 */
#include "multistatuswriter.h"

#include "fakeresponse.h"
#include "webdavnamespaces.h"

#include <QUrl>

#include <algorithm>

using namespace ZAV::WebDav;

namespace FakeServer {

namespace {

// Held as QString so that they compare directly with a property's namespace.
const QString dav = QLatin1String(davNamespace);
const QString tl = QLatin1String(tlNamespace);
const QString hx = QLatin1String(hxNamespace);

// Empty text still counts as a value: the property is reported as found, with an empty element.
MultiStatusWriter::Value text(const QString &value)
{
    return {value, {}, {}};
}

MultiStatusWriter::Value number(qint64 value)
{
    return {QString::number(value), {}, {}};
}

} // namespace

MultiStatusWriter::MultiStatusWriter(const ServerTree &tree, const QString &hrefPrefix,
                                     const QString &serverUrl)
    : _tree(tree)
    , _hrefPrefix(hrefPrefix)
    , _serverUrl(serverUrl)
{
    // Spares small bodies repeated regrowth; larger ones grow the array as usual.
    _body.reserve(4096);
    // The root stays open until finish(). The prefixes declared here are the ones prefixFor()
    // returns without a declaration, so the two must change together.
    _body += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d:multistatus xmlns:d=\"";
    appendEscaped(dav, true);
    _body += "\" xmlns:tl=\"";
    appendEscaped(tl, true);
    _body += "\" xmlns:hx=\"";
    appendEscaped(hx, true);
    _body += "\">";
}

// Being listed does not mean that an item has the property: value() decides that for each item. A
// computed property left out of this list would be answered only when a request names it.
DavPropertyList MultiStatusWriter::knownProperties()
{
    static const DavPropertyList properties = {
        {dav, QStringLiteral("resourcetype")},
        {dav, QStringLiteral("getlastmodified")},
        {dav, QStringLiteral("getcontentlength")},
        {dav, QStringLiteral("getcontenttype")},
        {dav, QStringLiteral("getetag")},
        {tl, QStringLiteral("size")},
        {tl, QStringLiteral("id")},
        {tl, QStringLiteral("fileid")},
        {tl, QStringLiteral("downloadURL")},
        {tl, QStringLiteral("dDC")},
        {tl, QStringLiteral("permissions")},
        {tl, QStringLiteral("checksums")},
        {tl, QStringLiteral("data-fingerprint")},
        {tl, QStringLiteral("share-types")},
        {tl, QStringLiteral("privatelink")},
        {tl, QStringLiteral("tags")},
        {tl, QStringLiteral("system-tags")},
        {hx, QStringLiteral("is-encrypted")},
        {hx, QStringLiteral("metadata-files-live-photo")},
        {hx, QStringLiteral("lock")},
        {hx, QStringLiteral("lock-owner-displayname")},
        {hx, QStringLiteral("lock-owner")},
        {hx, QStringLiteral("lock-owner-type")},
        {hx, QStringLiteral("lock-owner-editor")},
        {hx, QStringLiteral("lock-time")},
        {hx, QStringLiteral("lock-timeout")},
        {hx, QStringLiteral("lock-token")},
        {hx, QStringLiteral("is-mount-root")},
    };
    return properties;
}

// No value means that the item lacks the property, which addResponse() turns into a 404 entry or
// leaves out. A Value that is empty means that the item has the property with nothing in it.
std::optional<MultiStatusWriter::Value> MultiStatusWriter::value(const ServerItem &item,
                                                                 const DavProperty &property) const
{
    // Stored properties come first, so they override a computed one with the same key and are
    // still answered when vendor properties are switched off.
    const auto extra = item.properties.constFind(property.key());
    if (extra != item.properties.constEnd())
        return text(*extra);

    if (!_vendorProperties && property.ns != dav)
        return std::nullopt;

    const QString &name = property.name;
    const bool isFile = !item.isDirectory;
    if (property.ns == dav) {
        if (name == QLatin1String("resourcetype")) {
            // For a file the result stays empty but is still returned, so resourcetype is listed
            // under 200 as an empty element; a folder gets a nested collection element.
            Value result;
            if (item.isDirectory)
                result.elements.append({QStringLiteral("collection"), QString()});
            return result;
        }
        if (name == QLatin1String("getlastmodified"))
            return text(QString::fromLatin1(FakeResponse::httpDate(item.mtime)));
        // A folder falls through to the end of the function, so its content length is reported as
        // missing.
        if (name == QLatin1String("getcontentlength") && isFile)
            return number(item.size());
        if (name == QLatin1String("getcontenttype"))
            return text(
                QLatin1String(isFile ? "application/octet-stream" : "httpd/unix-directory"));
        // The quotes are part of the value: an etag of abc is sent as "abc", with the quotes
        // escaped in the body.
        if (name == QLatin1String("getetag"))
            return text(QLatin1Char('"') + QString::fromLatin1(item.etag) + QLatin1Char('"'));
    } else if (property.ns == tl) {
        // A folder reports the total the tree works out for its path, a file its own size.
        if (name == QLatin1String("size"))
            return number(item.isDirectory ? _tree.totalSize(item.path) : item.size());
        if (name == QLatin1String("id"))
            return text(QString::fromLatin1(item.id));
        if (name == QLatin1String("fileid"))
            return number(qint64(item.fileId));
        if (name == QLatin1String("downloadURL") && !item.downloadUrl.isEmpty())
            return text(item.downloadUrl);
        if (name == QLatin1String("dDC") && !item.downloadCookies.isEmpty())
            return text(item.downloadCookies);
        if (name == QLatin1String("permissions"))
            return text(item.permissions);
        if (name == QLatin1String("checksums") && !item.checksums.isEmpty())
            return Value{
                {}, {{QStringLiteral("checksum"), QString::fromLatin1(item.checksums)}}, {}};
        // Only the item with the empty path, the root of the tree, has this property.
        if (name == QLatin1String("data-fingerprint") && item.path.isEmpty())
            return text(QString::fromUtf8(_tree.dataFingerprint()));
        // There is no check for an empty list here: an item without shares has an empty
        // share-types under 200, whereas an item without tags lacks the tags property altogether.
        if (name == QLatin1String("share-types")) {
            Value result;
            for (int type : item.shareTypes)
                result.elements.append({QStringLiteral("share-type"), QString::number(type)});
            return result;
        }
        if (name == QLatin1String("tags") && !item.tags.isEmpty()) {
            Value result;
            for (const auto &tag : item.tags)
                result.elements.append({QStringLiteral("tag"), tag});
            return result;
        }
        if (name == QLatin1String("system-tags") && !item.systemTags.isEmpty()) {
            // Both lists grow together, so the attributes at index i belong to the element at
            // index i, which is how writeProperty() pairs them.
            Value result;
            for (const auto &tag : item.systemTags) {
                result.elements.append({QStringLiteral("system-tag"), tag.name});
                result.attributes.append(tag.attributes);
            }
            return result;
        }
        // Built from the file id and not from the path: id 42 gives the server URL followed by
        // /index.php/f/42.
        if (name == QLatin1String("privatelink"))
            return text(_serverUrl + QStringLiteral("/index.php/f/")
                        + QString::number(item.fileId));
    } else if (property.ns == hx) {
        const ServerLock &lock = item.lock;
        if (name == QLatin1String("is-encrypted"))
            return text(QLatin1String(item.encrypted ? "1" : "0"));
        if (name == QLatin1String("metadata-files-live-photo") && !item.livePhoto.isEmpty())
            return text(item.livePhoto);
        if (name == QLatin1String("lock"))
            return text(QLatin1String(lock.locked ? "1" : "0"));
        if (name == QLatin1String("is-mount-root"))
            return text(QLatin1String(item.mountRoot ? "true" : "false"));
        // The details exist only while the lock is held. An unlocked item still answers lock with
        // 0, but its owner, time and token are missing.
        if (lock.locked) {
            if (name == QLatin1String("lock-owner-displayname"))
                return text(lock.ownerDisplayName);
            if (name == QLatin1String("lock-owner"))
                return text(lock.owner);
            if (name == QLatin1String("lock-owner-type"))
                return number(lock.ownerType);
            if (name == QLatin1String("lock-owner-editor"))
                return text(lock.editor);
            if (name == QLatin1String("lock-time"))
                return number(lock.time);
            if (name == QLatin1String("lock-timeout"))
                return number(lock.timeout);
            if (name == QLatin1String("lock-token"))
                return text(lock.token);
        }
    }
    return std::nullopt;
}

// With the prefix /files/ the folder "a b" becomes /files/a%20b/. The root's path is the prefix
// itself, which already ends in a slash, so the check keeps it from getting a second one.
QString MultiStatusWriter::href(const ServerItem &item) const
{
    QString path = _hrefPrefix + item.path;
    if (item.isDirectory && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The slash is excluded from encoding so that the path keeps its separators. The encoded
    // result is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Appends the text to the body as UTF-8. inAttribute matters only for tabs and line breaks.
void MultiStatusWriter::appendEscaped(QStringView text, bool inAttribute)
{
    // Most text is plain ASCII without markup: taken over as it is.
    bool plain = true;
    // A single character outside 0x20 to 0x7e, or one of the four markup characters, sends the
    // whole text to the slower loop below.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7f || u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"') {
            plain = false;
            break;
        }
    }
    if (plain) {
        // Each UTF-16 unit is exactly one byte here, so the body grows by the text's length and is
        // filled in place. The pointer has to be taken after the resize, which may move the
        // buffer.
        const qsizetype at = _body.size();
        _body.resize(at + text.size());
        char *out = _body.data() + at;
        for (const QChar c : text)
            *out++ = char(c.unicode());
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        switch (u) {
        case '&':
            _body += "&amp;";
            continue;
        case '<':
            _body += "&lt;";
            continue;
        case '>':
            _body += "&gt;";
            continue;
        case '"':
            _body += "&quot;";
            continue;
        case '\t':
        case '\n':
        case '\r':
            // An XML parser turns a literal tab or line break in an attribute into a space; a
            // character reference such as &#10; for a newline keeps it.
            if (inAttribute)
                _body += "&#" + QByteArray::number(int(u)) + ';';
            else
                _body += char(u);
            continue;
        default:
            break;
        }
        // Characters XML cannot hold are left out, as the stream writer does.
        if (u < 0x20 || u == 0xfffe || u == 0xffff)
            continue;
        // Both halves of a pair are converted in one call, since neither is a character alone, and
        // the extra increment skips the second half.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size()
            && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            _body += text.mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        // A surrogate without its partner has no valid UTF-8 form and is dropped.
        if (QChar::isSurrogate(u))
            continue;
        _body += text.mid(i, 1).toUtf8();
    }
}

// A namespace other than the three fixed ones gets a fresh prefix (n1, n2, ...) at each call, even
// when it was seen before, because the declaration is in scope only on the element that carries
// it. For the fixed ones *declaration is left untouched.
QByteArray MultiStatusWriter::prefixFor(const QString &ns, QByteArray *declaration)
{
    if (ns == dav)
        return QByteArrayLiteral("d");
    if (ns == tl)
        return QByteArrayLiteral("tl");
    if (ns == hx)
        return QByteArrayLiteral("hx");
    const QByteArray prefix = 'n' + QByteArray::number(++_automaticPrefixes);
    // The end of the body serves as scratch space: the namespace is escaped onto it, copied into
    // the declaration and cut off again, so the body is unchanged on return.
    const qsizetype at = _body.size();
    appendEscaped(ns, true);
    *declaration = " xmlns:" + prefix + "=\"" + _body.mid(at) + '"';
    _body.truncate(at);
    return prefix;
}

void MultiStatusWriter::writeProperty(const DavProperty &property,
                                      const std::optional<Value> &found)
{
    QByteArray declaration;
    const QByteArray prefix = prefixFor(property.ns, &declaration);
    const QByteArray name = prefix + ':' + property.name.toUtf8();
    _body += '<' + name + declaration;
    // A missing value and an empty one look the same here; only the status of the surrounding
    // propstat tells them apart.
    if (!found || (found->text.isEmpty() && found->elements.isEmpty())) {
        _body += "/>";
        return;
    }
    _body += '>';
    appendEscaped(found->text, false);
    // Nested elements reuse the property's prefix, which is in scope because any declaration sits
    // on the enclosing element.
    for (qsizetype i = 0; i < found->elements.size(); ++i) {
        const auto &element = found->elements.at(i);
        const QByteArray elementName = prefix + ':' + element.first.toUtf8();
        _body += '<' + elementName;
        // value(i) gives an empty list when there are fewer attribute lists than elements, as for
        // plain tags.
        for (const auto &attribute : found->attributes.value(i)) {
            _body += ' ' + prefix + ':' + attribute.first.toUtf8() + "=\"";
            appendEscaped(attribute.second, true);
            _body += '"';
        }
        if (element.second.isEmpty()) {
            _body += "/>";
            continue;
        }
        _body += '>';
        appendEscaped(element.second, false);
        _body += "</" + elementName + '>';
    }
    _body += "</" + name + '>';
}

void MultiStatusWriter::writePropstat(const PropertyValues &properties, const QByteArray &status)
{
    _body += "<d:propstat><d:prop>";
    for (const auto &[property, found] : properties)
        writeProperty(property, found);
    _body += "</d:prop><d:status>HTTP/1.1 " + status + "</d:status></d:propstat>";
}

void MultiStatusWriter::addResponse(const ServerItem &item, const DavPropertyList &requested)
{
    // Each value is worked out once: listings ask for many properties of many items.
    PropertyValues found;
    PropertyValues missing;
    // Nothing is recorded as missing on this branch, so a request for everything never produces a
    // 404 propstat.
    if (requested.isEmpty()) {
        for (const auto &property : knownProperties()) {
            if (auto known = value(item, property))
                found.append({property, std::move(known)});
        }
        // Adds the stored properties outside the known list. One that overrides a known property
        // is already in found and would otherwise appear twice.
        for (auto it = item.properties.constBegin(); it != item.properties.constEnd(); ++it) {
            // Split at the last colon, since the namespace may contain colons itself:
            // urn:example:color gives urn:example and color.
            const auto colon = it.key().lastIndexOf(QLatin1Char(':'));
            const DavProperty property{it.key().left(colon), it.key().mid(colon + 1)};
            const bool listed = std::any_of(found.cbegin(), found.cend(), [&](const auto &entry) {
                return entry.first == property;
            });
            if (!listed)
                found.append({property, value(item, property)});
        }
    } else {
        for (const auto &property : requested) {
            if (auto known = value(item, property))
                found.append({property, std::move(known)});
            else
                missing.append({property, std::nullopt});
        }
    }

    _body += "<d:response><d:href>";
    appendEscaped(href(item), false);
    _body += "</d:href>";
    // Keeps at least one propstat in the response. If the item lacks everything requested, the
    // result is an empty 200 propstat when missing ones are omitted, and otherwise only the 404
    // one.
    if (!found.isEmpty() || missing.isEmpty() || _omitMissing)
        writePropstat(found, "200 OK");
    if (!missing.isEmpty() && !_omitMissing)
        writePropstat(missing, "404 Not Found");
    _body += "</d:response>";
}

void MultiStatusWriter::addPatchResponse(const ServerItem &item, const DavPropertyList &changed)
{
    // Without values the properties are written as empty elements, so the reply confirms names and
    // does not repeat what is stored.
    PropertyValues confirmed;
    for (const auto &property : changed)
        confirmed.append({property, std::nullopt});
    _body += "<d:response><d:href>";
    appendEscaped(href(item), false);
    _body += "</d:href>";
    writePropstat(confirmed, "200 OK");
    _body += "</d:response>";
}

QByteArray MultiStatusWriter::finish()
{
    _body += "</d:multistatus>\n";
    return _body;
}

} // namespace FakeServer
