#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>

// What the tests of windows on a virtual screen share: the palettes they show windows in,
// a measure of how far two colours lie apart, and the folder their pictures go to.
namespace Screenshots {

QPalette darkPalette();
// A light palette whose mid-light and dark colours stand out from the window's.
QPalette lightPalette();

// The sum of the differences of red, green and blue.
int colourDistance(const QColor &a, const QColor &b);

// Saves the picture as <name>.png in TAVREL_SCREENSHOT_DIR (else "screenshots" here); false
// when it cannot.
bool save(const QImage &image, const QString &name);

} // namespace Screenshots
