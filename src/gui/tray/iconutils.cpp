#include "tray/iconutils.h"

#include "config/theme.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace ZAV::Ui {

Q_LOGGING_CATEGORY(lcIconUtils, "brennicdrive.gui.iconutils", QtInfoMsg)

namespace {

QString themePath(const QString &relativePath)
{
    return QLatin1String(Theme::themePrefix) + relativePath;
}

} // namespace

QString IconUtils::colourSetName(const QColor &colour)
{
    const QString name = colour.name(QColor::HexRgb);
    if (name == QLatin1String("#000000"))
        return QStringLiteral("black");
    if (name == QLatin1String("#ffffff"))
        return QStringLiteral("white");
    return name;
}

QImage IconUtils::preColouredIcon(const QString &fileName, const QColor &colour,
                                  const QStringList &colourSets, const QSize &size)
{
    const QString set = colourSetName(colour);
    if (!colourSets.contains(set))
        return {};
    const QString path = themePath(set + QLatin1Char('/') + fileName);
    if (!QFileInfo::exists(path))
        return {};
    if (size.width() > 0 && size.height() > 0)
        return QIcon(path).pixmap(size, QIcon::Normal, QIcon::Off).toImage();
    return QImage(path);
}

QString IconUtils::findBaseSvg(const QString &fileName, const QStringList &colourSets)
{
    QStringList candidates{themePath(fileName)};
    for (const QString &set : colourSets)
        candidates.append(themePath(set + QLatin1Char('/') + fileName));
    for (const QString &candidate : qAsConst(candidates)) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QImage IconUtils::createSvgImageWithCustomColor(const QString &fileName, const QColor &customColor,
                                                QSize *originalSize, const QSize &requestedSize)
{
    if (fileName.isEmpty() || !customColor.isValid()) {
        qCWarning(lcIconUtils) << "invalid fileName or customColor";
        return {};
    }
    const QSize size = !requestedSize.isValid() && originalSize ? *originalSize : requestedSize;
    // "colored" holds no tints of its own; it is only one more place for a base drawing.
    const QStringList colourSets{QStringLiteral("black"), QStringLiteral("white"),
                                 QStringLiteral("colored")};

    const QImage preColoured = preColouredIcon(fileName, customColor, colourSets, size);
    if (!preColoured.isNull())
        return preColoured;

    const QString baseSvg = findBaseSvg(fileName, colourSets);
    if (baseSvg.isEmpty()) {
        qCWarning(lcIconUtils) << "Failed to find base SVG file for" << fileName;
        return {};
    }
    const QImage result = drawSvgWithCustomFillColor(baseSvg, customColor, originalSize, size);
    if (result.isNull())
        qCWarning(lcIconUtils) << "Failed to load pixmap for" << fileName;
    return result;
}

QImage IconUtils::drawSvgWithCustomFillColor(const QString &sourceSvgPath, const QColor &fillColor,
                                             QSize *originalSize, const QSize &requestedSize)
{
    QSvgRenderer renderer(sourceSvgPath);
    if (!renderer.isValid()) {
        qCWarning(lcIconUtils) << "Could no load initial SVG image";
        return {};
    }
    QSize size = requestedSize;
    if (!size.isValid() || size.isEmpty())
        size = renderer.defaultSize();
    if (!size.isValid() || size.isEmpty())
        return {};
    if (originalSize)
        *originalSize = renderer.defaultSize();

    QImage drawing(size, QImage::Format_ARGB32);
    drawing.fill(Qt::transparent);
    {
        QPainter painter(&drawing);
        renderer.render(&painter);
    }

    return tintDrawing(drawing, fillColor);
}

QImage IconUtils::tintDrawing(const QImage &drawing, const QColor &colour)
{
    QImage tinted(drawing.size(), QImage::Format_ARGB32);
    tinted.fill(colour);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, drawing);
    painter.end();
    return tinted;
}

} // namespace ZAV::Ui
