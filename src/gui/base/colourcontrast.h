#pragma once

#include <QColor>

class QPalette;

namespace ZAV {

// How well a text stands out of its ground, measured as the accessibility guidelines measure
// it (relative luminance, WCAG 2): 1 for equal colours, 21 for black on white. Texts want 4.5,
// hints (placeholders, greyed notes) 3.
namespace ColourContrast {

constexpr double minimumForText = 4.5;
constexpr double minimumForHint = 3.0;

// The contrast of two colours; a colour that is not opaque is first drawn on the other.
double ratio(const QColor &foreground, const QColor &background);

// The colour seen when the colour is drawn on the ground, its transparency used up.
QColor drawnOn(const QColor &colour, const QColor &ground);

// A hint's colour on the base: the hint as it is when it stands out enough, else the hint's
// grey moved towards the text until it does (the text itself at worst).
QColor hintOn(const QColor &hint, const QColor &text, const QColor &base);

// Mends the placeholders of every colour group of the palette that vanish into their base, as
// the palette of a dark desktop may have them (a platform theme that leaves the light
// default's half-transparent black there).
void mendPlaceholders(QPalette &palette);

} // namespace ColourContrast

} // namespace ZAV
