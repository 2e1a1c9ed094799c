#pragma once

#include <QProxyStyle>

namespace ZAV {

// The program's widget style: Fusion everywhere, with the frames of check boxes and radio
// buttons kept visible on palettes where Fusion's own frame (a shade darker than the window)
// all but vanishes into the field, as on dark desktop palettes, placeholders that stand out of
// their field on every desktop palette, and push buttons a little wider than their text.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ProgramStyle();

    // The desktop's palette, as the toolkit hands it to the style whenever it changes: a dark
    // one may keep the light default's placeholder colour, which vanishes into its fields.
    void polish(QPalette &palette) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Push buttons with a text get some air beside it: Fusion leaves a few pixels only, and a
    // long text seems to touch the button's border.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
};

} // namespace ZAV
