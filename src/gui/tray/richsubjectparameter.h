#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace ZAV {

// The value of one placeholder of a rich subject ("{user}", "{file}"): what replaces it and
// where it leads.
class RichSubjectParameter
{
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QUrl link MEMBER link)

public:
    QString type;
    QString id;
    QString name;
    QString path;
    QUrl link;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::RichSubjectParameter)
