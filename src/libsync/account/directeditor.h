#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QMimeType;

namespace ZAV {

// One editor the server offers for opening files directly in the browser.
class TAVRELSYNC_EXPORT DirectEditor : public QObject
{
    Q_OBJECT

public:
    DirectEditor(const QString &id, const QString &name, QObject *parent = nullptr);

    // A type listed twice is kept twice.
    void addMimetype(const QByteArray &mimeType);
    void addOptionalMimetype(const QByteArray &mimeType);

    bool hasMimetype(const QMimeType &mimeType) const;
    bool hasOptionalMimetype(const QMimeType &mimeType) const;

    QString id() const;
    QString name() const;
    QList<QByteArray> mimeTypes() const;
    QList<QByteArray> optionalMimeTypes() const;

private:
    QString _id;
    QString _name;
    QList<QByteArray> _mimeTypes;
    QList<QByteArray> _optionalMimeTypes;
};

} // namespace ZAV
