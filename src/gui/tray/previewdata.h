#pragma once

#include <QMetaType>
#include <QString>

namespace ZAV {

// One thumbnail of an activity row: a picture of the file, or a generic icon of its type.
class PreviewData
{
    Q_GADGET
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QString mimeType MEMBER mimeType)
    Q_PROPERTY(int fileId MEMBER fileId)
    Q_PROPERTY(QString view MEMBER view)
    Q_PROPERTY(bool isMimeTypeIcon MEMBER isMimeTypeIcon)
    Q_PROPERTY(QString filename MEMBER filename)

public:
    QString source;
    QString link;
    QString mimeType;
    int fileId = 0;
    QString view;
    bool isMimeTypeIcon = false;
    QString filename;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::PreviewData)
