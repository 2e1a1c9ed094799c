#pragma once

#include <QQuickAsyncImageProvider>

namespace ZAV {

// "image://avatars/": the white or black fallback user icon ("fallbackWhite",
// "fallbackBlack"), an account's avatar by account id, and a server user's avatar by
// "user-id=<user>/local-account:<account display name>".
class ImageProvider : public QQuickAsyncImageProvider
{
public:
    ImageProvider() = default;

    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override;
};

} // namespace ZAV
