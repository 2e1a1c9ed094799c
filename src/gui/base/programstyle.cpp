#include "base/programstyle.h"

#include "base/colourcontrast.h"

#include <QStyleFactory>
#include <QStyleOption>

namespace ZAV {

namespace {

// Fusion draws the frame of a check box a shade darker than the window (of a radio button a
// little more): on a dark palette that is the field's own colour.
constexpr int checkBoxShade = 140;
constexpr int radioButtonShade = 150;
// Below this difference of lightness from the field a frame is taken as not seen.
constexpr int minimumContrast = 48;
// How far from the field towards the text a frame of our own lies.
constexpr qreal frameWeight = 0.45;
// Pixels a push button's text gets on each side beyond Fusion's own margin.
constexpr int pushButtonExtraMargin = 7;

int lightness(const QColor &colour)
{
    return colour.toHsl().lightness();
}

QColor mixed(const QColor &from, const QColor &to, qreal weight)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * weight,
                            from.greenF() + (to.greenF() - from.greenF()) * weight,
                            from.blueF() + (to.blueF() - from.blueF()) * weight);
}

bool frameIsFaint(const QPalette &palette, int shade)
{
    const QColor frame = palette.window().color().darker(shade);
    return qAbs(lightness(frame) - lightness(palette.base().color())) < minimumContrast;
}

} // namespace

ProgramStyle::ProgramStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{ }

void ProgramStyle::polish(QPalette &palette)
{
    QProxyStyle::polish(palette);
    ColourContrast::mendPlaceholders(palette);
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    const int shade = element == PE_IndicatorCheckBox ? checkBoxShade
        : element == PE_IndicatorRadioButton          ? radioButtonShade
                                                      : 0;
    if (shade == 0 || !option || !frameIsFaint(option->palette, shade)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion takes the frame from the window colour alone: a window colour that shades to the
    // frame we want gives it, and leaves the field, the mark and the focus as they are.
    // (Item views draw their check boxes through PE_IndicatorCheckBox as well.)
    const QColor frame
        = mixed(option->palette.base().color(), option->palette.text().color(), frameWeight);
    // Copies of their own type: style options have no virtual destructor.
    const auto drawWithFrame = [&](auto copy) {
        copy.palette.setColor(QPalette::Window, frame.lighter(shade));
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    };
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
        drawWithFrame(QStyleOptionButton(*button));
    else
        drawWithFrame(QStyleOption(*option));
}

QSize ProgramStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                     const QSize &size, const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (button && !button->text.isEmpty())
            result.rwidth() += 2 * pushButtonExtraMargin;
    }
    return result;
}

} // namespace ZAV
