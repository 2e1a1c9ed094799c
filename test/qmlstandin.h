#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QQmlAbstractUrlInterceptor>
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

// Puts stand-ins of the test's own in place of QML files that the files under test load by
// their address (a page drawn by another part of the program): every address whose path ends
// in one of the given names is answered with the stand-in's. Installed on an engine for as long
// as it lives; the engine must go first.
class QmlStandInInterceptor : public QQmlAbstractUrlInterceptor
{
public:
    void replace(const QString &pathEnd, const QUrl &standIn) { _standIns.insert(pathEnd, standIn); }

    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type != QmlFile)
            return url;
        for (auto it = _standIns.cbegin(); it != _standIns.cend(); ++it) {
            if (url.path().endsWith(it.key()))
                return it.value();
        }
        return url;
    }

private:
    QHash<QString, QUrl> _standIns;
};
