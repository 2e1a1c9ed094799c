#pragma once

#include <QList>
#include <QString>

namespace FakeServer {

// A property name as requests carry it: namespace URI and local name.
struct DavProperty
{
    QString ns;
    QString name;

    QString key() const { return ns + QLatin1Char(':') + name; }
    bool operator==(const DavProperty &other) const { return ns == other.ns && name == other.name; }
};

using DavPropertyList = QList<DavProperty>;

} // namespace FakeServer
