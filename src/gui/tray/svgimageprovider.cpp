/*
 * Splits an image id into an icon file name and a colour and leaves the drawing to IconUtils; an
 * id that does not parse gives a null image and a warning.
 */
#include "tray/svgimageprovider.h"

#include "tray/iconutils.h"

namespace ZAV::Ui {

Q_LOGGING_CATEGORY(lcSvgImageProvider, "brennicdrive.gui.svgimageprovider", QtInfoMsg)

SvgImageProvider::SvgImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QImage SvgImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Empty pieces are dropped, so "/cloud.svg//red" still gives "cloud.svg" and "red"; pieces
    // after the second are ignored.
    const QStringList pieces = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        qCWarning(lcSvgImageProvider) << "Image id is incorrect!";
        return {};
    }
    const QString fileName = pieces.at(0);
    const QColor colour = pieces.size() > 1 ? QColor::fromString(pieces.at(1)) : QColor(Qt::black);
    if (fileName.isEmpty() || !colour.isValid()) {
        qCWarning(lcSvgImageProvider) << "Image id is incorrect!";
        return {};
    }
    // A default QSize is -1 by -1 and becomes 64 by 64 here.
    if (size && (size->width() <= 0 || size->height() <= 0))
        *size = QSize(64, 64);
    return IconUtils::createSvgImageWithCustomColor(fileName, colour, size, requestedSize);
}

} // namespace ZAV::Ui
