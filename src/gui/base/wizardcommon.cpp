#include "base/wizardcommon.h"

#include "config/theme.h"
#include "qprogressindicator.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPixmap>

namespace ZAV {

void WizardCommon::initErrorLabel(QLabel *errorLabel)
{
    const QString style = QStringLiteral("border: 1px solid #eed3d7; border-radius: 5px; "
                                         "padding: 3px;background-color: #f2dede; color: #b94a48;");
    errorLabel->setStyleSheet(style);
    errorLabel->setWordWrap(true);
    QSizePolicy sizePolicy = errorLabel->sizePolicy();
    sizePolicy.setRetainSizeWhenHidden(true);
    errorLabel->setSizePolicy(sizePolicy);
    errorLabel->setVisible(false);
}

QString WizardCommon::headerTitleFormat()
{
    return QStringLiteral("<font color=\"%1\" size=\"5\">")
               .arg(Theme::instance()->wizardHeaderTitleColor().name())
        + QStringLiteral("%1</font>");
}

QString WizardCommon::headerSubTitleFormat()
{
    return QStringLiteral("<font color=\"%1\">")
               .arg(Theme::instance()->wizardHeaderTitleColor().name())
        + QStringLiteral("%1</font>");
}

void WizardCommon::placeCustomMedia(const QVariant &media, QLabel *label)
{
    if (!label)
        return;

    const QPixmap pix = media.value<QPixmap>();
    if (!pix.isNull()) {
        label->setPixmap(pix);
        label->setAlignment(Qt::AlignTop | Qt::AlignRight);
        label->setVisible(true);
        return;
    }
    const QString text = media.toString();
    if (!text.isEmpty()) {
        label->setText(text);
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
        label->setVisible(true);
    }
}

void WizardCommon::dimHintLabel(QWidget *widget)
{
    // A label draws its text in the window-text role, an input field in the text role. The
    // colours come from the palette the widget inherits, so that a call after a change of the
    // palette follows it.
    const QPalette inherited = widget->parentWidget() ? widget->parentWidget()->palette()
                                                      : QApplication::palette(widget);
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::Text, widget->foregroundRole()}) {
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QColor colour = inherited.color(group, role);
            colour.setAlpha(128);
            palette.setColor(group, role, colour);
        }
    }
    widget->setPalette(palette);
}

void WizardCommon::setSpinning(QLayout *layout, QProgressIndicator *indicator, bool spinning)
{
    layout->setEnabled(spinning);
    indicator->setVisible(spinning);
    if (spinning)
        indicator->startAnimation();
    else
        indicator->stopAnimation();
}

} // namespace ZAV
