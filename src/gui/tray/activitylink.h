#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace ZAV {

// One action of an activity row: a button that calls a URL with an HTTP verb, or a verb the
// client handles itself ("WEB", "REPLY", ...).
class ActivityLink
{
    Q_GADGET
    Q_PROPERTY(QString imageSource MEMBER imageSource)
    Q_PROPERTY(QString imageSourceHovered MEMBER imageSourceHovered)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QByteArray verb MEMBER verb)
    Q_PROPERTY(bool primary MEMBER primary)

public:
    // One action object of the server's JSON ("label", "link", "type", "primary").
    static ActivityLink fromJson(const QJsonObject &json);

    QString imageSource;
    QString imageSourceHovered;
    QString label;
    QString link;
    QByteArray verb;
    bool primary = false;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::ActivityLink)
