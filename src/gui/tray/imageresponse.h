#pragma once

#include <QImage>
#include <QQuickImageResponse>
#include <QSize>
#include <QString>

class QThread;

namespace ZAV {

// One answer of the avatar image provider: a fallback user icon, an account's own avatar, or
// another server user's avatar fetched through an account; each cut to a circle.
class ImageResponse : public QQuickImageResponse
{
    Q_OBJECT

public:
    // Works on workThread (the thread of the accounts and the user list), which it moves to,
    // and reports there. askingThread is the engine's image loader, which deletes finished
    // answers only while it runs.
    ImageResponse(const QString &id, const QSize &requestedSize, QThread *workThread,
                  QThread *askingThread = nullptr);

    QQuickTextureFactory *textureFactory() const override;

    // The picture as it stands; null until the answer is in, and null when there is none.
    QImage image() const { return _image; }

private slots:
    void start();

private:
    void finishWith(const QImage &image);
    void fetchServerUserAvatar();

    QString _id;
    QSize _requestedSize;
    QImage _image;
};

} // namespace ZAV
