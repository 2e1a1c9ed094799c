#pragma once

#include "tavrelsynclib.h"

#include "network/abstractnetworkjob.h"

#include <QImage>
#include <QUrl>

namespace ZAV {

// Downloads a user's avatar at a size and hands it over decoded. Every failure ends in a
// null image; there is no separate error.
class TAVRELSYNC_EXPORT AvatarJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    // size is the edge in pixels the server is asked for.
    explicit AvatarJob(AccountPtr account, const QString &userId, int size,
                       QObject *parent = nullptr);

    void start() override;

    // The avatar cut to a circle on a transparent square as wide as the image.
    static QImage makeCircularAvatar(const QImage &baseAvatar);

signals:
    // Once; a null image when nothing usable came back.
    void avatarPixmap(const QImage &image);

protected slots:
    bool finished() override;

private:
    QUrl _avatarUrl;
};

} // namespace ZAV
