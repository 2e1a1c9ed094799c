#include "base/colourcontrast.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace ZAV::ColourContrast {

namespace {

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double weight)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * weight),
                            float(from.greenF() + (to.greenF() - from.greenF()) * weight),
                            float(from.blueF() + (to.blueF() - from.blueF()) * weight));
}

} // namespace

QColor drawnOn(const QColor &colour, const QColor &ground)
{
    const QColor opaqueGround = ground.toRgb();
    QColor seen = mixed(opaqueGround, colour.toRgb(), colour.alphaF());
    seen.setAlphaF(1.0);
    return seen;
}

double ratio(const QColor &foreground, const QColor &background)
{
    const double a = luminance(drawnOn(foreground, background));
    const double b = luminance(background.toRgb());
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor hintOn(const QColor &hint, const QColor &text, const QColor &base)
{
    const QColor seen = drawnOn(hint, base);
    if (ratio(seen, base) >= minimumForHint)
        return hint;
    const QColor seenText = drawnOn(text, base);
    // Steps of a twentieth from the hint's grey to the text: the first that stands out.
    for (int step = 1; step < 20; ++step) {
        const QColor candidate = mixed(seen, seenText, step / 20.0);
        if (ratio(candidate, base) >= minimumForHint)
            return candidate;
    }
    return seenText;
}

void mendPlaceholders(QPalette &palette)
{
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = palette.color(group, QPalette::Base);
        const QColor hint = palette.color(group, QPalette::PlaceholderText);
        // A disabled field greys its text: its hint starts from the active text all the same,
        // which stands out of every base the desktop pairs with it.
        const QColor text = palette.color(QPalette::Active, QPalette::Text);
        const QColor mended = hintOn(hint, text, base);
        if (mended != hint)
            palette.setColor(group, QPalette::PlaceholderText, mended);
    }
}

} // namespace ZAV::ColourContrast
