#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes what would go to the desktop's handler of a URL scheme (the browser), for
// QDesktopServices::setUrlHandler.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
