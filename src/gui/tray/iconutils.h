#pragma once

#include <QColor>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ZAV::Ui {

Q_DECLARE_LOGGING_CATEGORY(lcIconUtils)

// Tinted images of the built-in monochrome SVG icons. File names are relative to the theme's
// resource folder (":/client/theme/"); pure black and pure white come from the pre-coloured
// copies of the "black" and "white" sets where they exist, any other colour is painted into
// the shape of the base drawing.
namespace IconUtils {

// The icon in the colour, at requestedSize when it is valid, else at *originalSize when given.
// A null image for an empty name, an invalid colour or a missing icon.
QImage createSvgImageWithCustomColor(const QString &fileName, const QColor &customColor,
                                     QSize *originalSize = nullptr,
                                     const QSize &requestedSize = QSize());

// The drawing of the SVG file filled with the colour wherever it is opaque, its alpha kept.
// Drawn at requestedSize, or at the drawing's own size when that is not usable; *originalSize
// receives the drawing's own size.
QImage drawSvgWithCustomFillColor(const QString &sourceSvgPath, const QColor &fillColor,
                                  QSize *originalSize = nullptr,
                                  const QSize &requestedSize = QSize());

// The colour wherever the drawing is opaque, its alpha multiplied by the drawing's; transparent
// elsewhere. The drawing keeps its size.
QImage tintDrawing(const QImage &drawing, const QColor &colour);

// "black" for #000000, "white" for #ffffff (whatever the alpha), else the colour's "#rrggbb".
QString colourSetName(const QColor &colour);

// The pre-coloured copy of the icon in the colour's set, when the colour names one of the sets
// and the copy exists; a null image otherwise.
QImage preColouredIcon(const QString &fileName, const QColor &colour, const QStringList &colourSets,
                       const QSize &size);

// The first of the icon directly under the theme folder and the icon in each set, in order,
// that exists; empty when none does.
QString findBaseSvg(const QString &fileName, const QStringList &colourSets);

} // namespace IconUtils

} // namespace ZAV::Ui
