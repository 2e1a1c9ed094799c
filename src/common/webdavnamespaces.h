#pragma once

#include <QByteArray>

// The XML namespaces of the WebDAV properties that client and server exchange. Property
// names in request lists take the form "<namespace URI>:<local name>" (split at the last
// colon), or a bare local name for the DAV: namespace.
namespace ZAV::WebDav {

// The namespace of the properties that RFC 4918 defines.
inline constexpr char davNamespace[] = "DAV:";

// The server's own properties: sizes, ids, permissions, checksums, sharing, fingerprint.
inline constexpr char tlNamespace[] = "http://tavrel.invalid/ns";

// The vendor properties: encryption, live photos, locks, mount roots.
inline constexpr char hxNamespace[] = "http://tavrel.invalid/ns/hx";

// The Open Collaboration Services properties: what the user may do with an item's shares.
inline constexpr char ocsNamespace[] = "http://open-collaboration-services.org/ns";

// A property name of the server's own namespace in request-list form.
inline QByteArray tlProperty(const QByteArray &localName)
{
    return QByteArray(tlNamespace) + ':' + localName;
}

// A vendor property name in request-list form.
inline QByteArray hxProperty(const QByteArray &localName)
{
    return QByteArray(hxNamespace) + ':' + localName;
}

// An Open Collaboration Services property name in request-list form.
inline QByteArray ocsProperty(const QByteArray &localName)
{
    return QByteArray(ocsNamespace) + ':' + localName;
}

} // namespace ZAV::WebDav
