#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Writes a QML file of the test's own (a stand-in for a window drawn elsewhere) into the
// folder; its URL, or an empty one when it cannot be written.
inline QUrl writeQmlStandIn(const QTemporaryDir &dir, const QString &name, const QByteArray &qml)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
        return QUrl();
    return QUrl::fromLocalFile(file.fileName());
}
