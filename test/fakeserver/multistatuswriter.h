#pragma once

#include "davproperty.h"
#include "servertree.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace FakeServer {

// Writes the 207 multistatus bodies of PROPFIND and PROPPATCH: one response per item with
// its href, a 200 propstat for the properties it has and a 404 propstat for the others.
class MultiStatusWriter
{
public:
    // hrefPrefix is the URL path of the user's files root, ending in "/"; serverUrl is the
    // server's base URL, for links.
    MultiStatusWriter(const ServerTree &tree, const QString &hrefPrefix, const QString &serverUrl);

    // Properties the item lacks are left out instead of being listed as not found.
    void setOmitMissing(bool omit) { _omitMissing = omit; }
    // Without the vendor properties a server of this kind computes (ids, permissions,
    // checksums, locks, ...): only the DAV ones and the dead properties a client stored.
    void setVendorProperties(bool known) { _vendorProperties = known; }

    // An empty list asks for every property the item has.
    void addResponse(const ServerItem &item, const DavPropertyList &requested);
    // Confirms the properties a PROPPATCH set or removed.
    void addPatchResponse(const ServerItem &item, const DavPropertyList &changed);
    QByteArray finish();

    QString href(const ServerItem &item) const;

    // The properties this server knows, in the order an "allprop" lists them.
    static DavPropertyList knownProperties();

    // A property's value: text, or nested elements (local name in the property's namespace,
    // and text).
    struct Value
    {
        QString text;
        QList<std::pair<QString, QString>> elements;
        // Attributes of the nested element of the same index (local name in the
        // property's namespace, value); may be shorter than elements.
        QList<QList<std::pair<QString, QString>>> attributes;
    };
    std::optional<Value> value(const ServerItem &item, const DavProperty &property) const;

private:
    // A property with its value; without one it is written as an empty element.
    using PropertyValues = QList<std::pair<DavProperty, std::optional<Value>>>;
    void writePropstat(const PropertyValues &properties, const QByteArray &status);
    void writeProperty(const DavProperty &property, const std::optional<Value> &found);
    // The body is written by hand, in the form a stream writer gives it (the fixed prefixes
    // declared on the root, others on the element that needs them): listings of many items
    // took several times longer through the general writer.
    void appendEscaped(QStringView text, bool inAttribute);
    // The prefix of a namespace; a new one is declared on the element into *declaration.
    QByteArray prefixFor(const QString &ns, QByteArray *declaration);

    const ServerTree &_tree;
    QString _hrefPrefix;
    QString _serverUrl;
    bool _omitMissing = false;
    bool _vendorProperties = true;
    QByteArray _body;
    int _automaticPrefixes = 0;
};

} // namespace FakeServer
