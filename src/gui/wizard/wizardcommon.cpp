/*
 * Changes the label it is given in place: the error look goes through a style sheet and the size
 * policy, the hint look through the palette.
 */
#include "wizardcommon.h"

#include <QLabel>
#include <QPalette>

namespace ZAV {

void WizardCommon::initErrorLabel(QLabel *errorLabel)
{
    const QString style
        = QStringLiteral("border: 1px solid #eed3d7; border-radius: 5px; "
                         "padding: 3px; background-color: #f2dede; color: #b94a48;");
    errorLabel->setStyleSheet(style);
    errorLabel->setWordWrap(true);
    QSizePolicy sizePolicy = errorLabel->sizePolicy();
    // While hidden, the label still takes its room in the layout, so showing an error moves
    // nothing around it.
    sizePolicy.setRetainSizeWhenHidden(true);
    errorLabel->setSizePolicy(sizePolicy);
    errorLabel->setVisible(false);
}

void WizardCommon::dimHintLabel(QLabel *label)
{
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    // The opacity is set, not multiplied, so a second call dims no further.
    colour.setAlphaF(0.7);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace ZAV
