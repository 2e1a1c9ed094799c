#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;

// What the tests of windows on a virtual screen share: the light and dark palettes they show
// windows in, a measure of how far two colours lie apart, and the folder their pictures go to.
namespace Screenshots {

QPalette lightPalette();
QPalette darkPalette();

// The sum of the differences of red, green and blue.
int colourDistance(const QColor &a, const QColor &b);

// Pixels of the item's area in the picture of its window that lie close to the colour.
int pixelsNear(const QImage &shot, QQuickItem *item, const QColor &colour, int tolerance = 40);

// Pixels of the item's area in the picture of its window that are strongly coloured (saturated
// and bright): a colour emoji's, not those of text or of a grey palette.
int colourfulPixels(const QImage &shot, QQuickItem *item);

// The colour in the picture of its window at a point given in the item's coordinates.
QColor pixelAt(const QImage &shot, QQuickItem *item, QPointF point);

// The window's picture once the pictures it loads in the background, a menu's transition and
// the window manager's placing have had their time.
QImage grab(QQuickWindow *window);

// Saves the picture as <name>.png in TAVREL_SCREENSHOT_DIR (else "screenshots" here); false
// when it cannot.
bool save(const QImage &image, const QString &name);

} // namespace Screenshots
