#pragma once

#include <QString>

namespace ZAV {

// What the unified search knows of one of the server's search providers.
struct SearchProviderInfo
{
    QString id;
    QString name; // the section title
    qint32 cursor = -1; // as the last non-empty page returned it
    qint32 pageSize = -1; // set once, from the first non-empty page
    bool isPaginated = false;
    qint32 order = 0; // sorts the provider's section
};

} // namespace ZAV
