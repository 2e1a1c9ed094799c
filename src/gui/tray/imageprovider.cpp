#include "tray/imageprovider.h"

#include "tray/imageresponse.h"

#include <QThread>

namespace ZAV {

QQuickImageResponse *ImageProvider::requestImageResponse(const QString &id,
                                                         const QSize &requestedSize)
{
    // The engine asks on its image loader thread; the user list and the accounts live on the
    // thread that made the provider, so the answer is worked out there.
    return new ZAV::ImageResponse(id, requestedSize, thread(), QThread::currentThread());
}

} // namespace ZAV
