#include "multistatuswriter.h"

#include "fakeresponse.h"
#include "webdavnamespaces.h"

#include <QUrl>

#include <algorithm>

using namespace ZAV::WebDav;

namespace FakeServer {

namespace {

const QString dav = QLatin1String(davNamespace);
const QString tl = QLatin1String(tlNamespace);
const QString hx = QLatin1String(hxNamespace);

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
    , _writer(&_body)
{
    _writer.writeStartDocument();
    _writer.writeNamespace(dav, QStringLiteral("d"));
    _writer.writeNamespace(tl, QStringLiteral("tl"));
    _writer.writeNamespace(hx, QStringLiteral("hx"));
    _writer.writeStartElement(dav, QStringLiteral("multistatus"));
}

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

std::optional<MultiStatusWriter::Value> MultiStatusWriter::value(const ServerItem &item,
                                                                 const DavProperty &property) const
{
    const auto extra = item.properties.constFind(property.key());
    if (extra != item.properties.constEnd())
        return text(*extra);

    const QString &name = property.name;
    const bool isFile = !item.isDirectory;
    if (property.ns == dav) {
        if (name == QLatin1String("resourcetype")) {
            Value result;
            if (item.isDirectory)
                result.elements.append({QStringLiteral("collection"), QString()});
            return result;
        }
        if (name == QLatin1String("getlastmodified"))
            return text(QString::fromLatin1(FakeResponse::httpDate(item.mtime)));
        if (name == QLatin1String("getcontentlength") && isFile)
            return number(item.size());
        if (name == QLatin1String("getcontenttype"))
            return text(
                QLatin1String(isFile ? "application/octet-stream" : "httpd/unix-directory"));
        if (name == QLatin1String("getetag"))
            return text(QLatin1Char('"') + QString::fromLatin1(item.etag) + QLatin1Char('"'));
    } else if (property.ns == tl) {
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
        if (name == QLatin1String("data-fingerprint") && item.path.isEmpty())
            return text(QString::fromUtf8(_tree.dataFingerprint()));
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
            Value result;
            for (const auto &tag : item.systemTags) {
                result.elements.append({QStringLiteral("system-tag"), tag.name});
                result.attributes.append(tag.attributes);
            }
            return result;
        }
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

QString MultiStatusWriter::href(const ServerItem &item) const
{
    QString path = _hrefPrefix + item.path;
    if (item.isDirectory && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

void MultiStatusWriter::writePropstat(const PropertyValues &properties, const QByteArray &status)
{
    _writer.writeStartElement(dav, QStringLiteral("propstat"));
    _writer.writeStartElement(dav, QStringLiteral("prop"));
    for (const auto &[property, found] : properties) {
        if (!found || (found->text.isEmpty() && found->elements.isEmpty())) {
            _writer.writeEmptyElement(property.ns, property.name);
            continue;
        }
        _writer.writeStartElement(property.ns, property.name);
        _writer.writeCharacters(found->text);
        for (qsizetype i = 0; i < found->elements.size(); ++i) {
            const auto &element = found->elements.at(i);
            if (element.second.isEmpty())
                _writer.writeEmptyElement(property.ns, element.first);
            else
                _writer.writeStartElement(property.ns, element.first);
            for (const auto &attribute : found->attributes.value(i))
                _writer.writeAttribute(property.ns, attribute.first, attribute.second);
            if (!element.second.isEmpty()) {
                _writer.writeCharacters(element.second);
                _writer.writeEndElement();
            }
        }
        _writer.writeEndElement();
    }
    _writer.writeEndElement();
    _writer.writeTextElement(dav, QStringLiteral("status"),
                             QStringLiteral("HTTP/1.1 ") + QString::fromLatin1(status));
    _writer.writeEndElement();
}

void MultiStatusWriter::addResponse(const ServerItem &item, const DavPropertyList &requested)
{
    // Each value is worked out once: listings ask for many properties of many items.
    PropertyValues found;
    PropertyValues missing;
    if (requested.isEmpty()) {
        for (const auto &property : knownProperties()) {
            if (auto known = value(item, property))
                found.append({property, std::move(known)});
        }
        for (auto it = item.properties.constBegin(); it != item.properties.constEnd(); ++it) {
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

    _writer.writeStartElement(dav, QStringLiteral("response"));
    _writer.writeTextElement(dav, QStringLiteral("href"), href(item));
    if (!found.isEmpty() || missing.isEmpty() || _omitMissing)
        writePropstat(found, "200 OK");
    if (!missing.isEmpty() && !_omitMissing)
        writePropstat(missing, "404 Not Found");
    _writer.writeEndElement();
}

void MultiStatusWriter::addPatchResponse(const ServerItem &item, const DavPropertyList &changed)
{
    PropertyValues confirmed;
    for (const auto &property : changed)
        confirmed.append({property, std::nullopt});
    _writer.writeStartElement(dav, QStringLiteral("response"));
    _writer.writeTextElement(dav, QStringLiteral("href"), href(item));
    writePropstat(confirmed, "200 OK");
    _writer.writeEndElement();
}

QByteArray MultiStatusWriter::finish()
{
    _writer.writeEndElement();
    _writer.writeEndDocument();
    return _body;
}

} // namespace FakeServer
