#pragma once

#include <QString>
#include <QUrl>

#include <limits>

namespace ZAV {

// One row of the unified search: a result, or a provider's "Load more results" row.
struct SearchResultRow
{
    enum Type : quint8 {
        Default = 0,
        FetchMoreTrigger = 1,
    };

    QString title;
    QString subline;
    QString providerId;
    QString providerName;
    bool isRounded = false;
    qint32 order = std::numeric_limits<qint32>::max();
    QUrl resourceUrl;
    // Image sources for the tray image provider: a thumbnail and/or an icon, joined by ";".
    QString darkIcons;
    QString lightIcons;
    bool darkIconsIsThumbnail = false;
    bool lightIconsIsThumbnail = false;
    Type type = Default;
};

} // namespace ZAV
