#pragma once

#include "tray/trayimageprovider.h"

#include <QColor>
#include <QFileIconProvider>
#include <QImage>
#include <QPointer>
#include <QQuickImageResponse>
#include <QSize>
#include <QStringList>

class QNetworkReply;
class QThread;

// One answer of the tray image provider: tries the candidate sources in order, one server
// request at a time, and finishes exactly once with the first picture found (or none).
class AsyncImageResponse : public QQuickImageResponse
{
    Q_OBJECT

public:
    // Does its work on workThread, which it moves to; finishes there. askingThread is the
    // engine's image loader: the engine deletes its finished answers only while that runs.
    AsyncImageResponse(const QString &id, const QSize &requestedSize,
                       ZAV::TrayImageProvider::AccountsSource accounts, QThread *workThread,
                       QThread *askingThread = nullptr);

    ~AsyncImageResponse() override;

    QQuickTextureFactory *textureFactory() const override;

    // The engine no longer wants the picture: the request stops and the answer finishes empty.
    void cancel() override;

    // The account whose server the URL lies on: same scheme, host and port, and a path inside
    // the account's; the later of several. Null when none holds it.
    static ZAV::AccountPtr accountForUrl(const QUrl &url, const QList<ZAV::AccountPtr> &accounts);

private slots:
    void start();
    void handleImageReply();

private:
    void tryNextCandidate();
    void finishWith(const QImage &image);
    void abandon();

    QImage image;
    QStringList candidateSources;
    QSize requestedSize;
    QColor tintColour;
    QFileIconProvider fileIcons;
    int nextCandidate = 0;

    ZAV::TrayImageProvider::AccountsSource _accounts;
    QPointer<QNetworkReply> _reply;
    bool _finished = false;
};
