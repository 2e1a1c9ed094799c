/*
 * Formats the warnings of a wizard page and keeps the label that shows them in the warning colour.
 * The label passed to setWarningLabel is coloured at once, and again whenever the page receives a
 * style, palette or theme change.
 */
#include "folderwizard/formatwarningswizardpage.h"

#include "config/theme.h"

#include <QEvent>

namespace ZAV {

QPalette warningLabelPalette(const QPalette &palette)
{
    QPalette result = palette;
    const QColor colour = Theme::instance()->darkMode() ? QColor(63, 63, 0) : QColor(255, 255, 192);
    // Setting all three groups keeps the colour when the window loses focus or the label is
    // disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        result.setBrush(group, QPalette::Window, QBrush(colour));
        result.setBrush(group, QPalette::Base, QBrush(colour));
    }
    return result;
}

QString FormatWarningsWizardPage::composeWarningText(const QStringList &warnings) const
{
    if (warnings.isEmpty())
        return QString();
    if (warnings.size() == 1)
        return tr("<b>Warning:</b> %1").arg(warnings.constFirst());
    QString text = tr("<b>Warning:</b>") + QLatin1String(" <ul>");
    for (const QString &warning : warnings)
        text += QStringLiteral("<li>%1</li>").arg(warning);
    text += QLatin1String("</ul>");
    return text;
}

void FormatWarningsWizardPage::setWarningLabel(QLabel *label)
{
    _warningLabel = label;
    changeStyle();
}

void FormatWarningsWizardPage::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ThemeChange:
        changeStyle();
        break;
    default:
        break;
    }
    QWizardPage::changeEvent(event);
}

void FormatWarningsWizardPage::changeStyle()
{
    // The pointer is null until setWarningLabel is called and again after the label is deleted.
    // The palette is set on the label, not on the page, so this does not trigger the page's own
    // changeEvent again.
    if (_warningLabel)
        _warningLabel->setPalette(warningLabelPalette(_warningLabel->palette()));
}

} // namespace ZAV
