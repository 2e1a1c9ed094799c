#pragma once

#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QWizardPage>

namespace ZAV {

// The pale yellow (dark olive in a dark palette) behind the warnings of the folder wizard's
// pages: a copy of the palette whose window and base roles carry it in every colour group.
QPalette warningLabelPalette(const QPalette &palette);

// A folder wizard page that shows its warnings as one rich text.
class FormatWarningsWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    using QWizardPage::QWizardPage;

    // Empty without warnings, one warning after a bold "Warning:", several as a list.
    QString composeWarningText(const QStringList &warnings) const;

protected:
    // The label that shows the page's warnings: it keeps the warning colours through changes
    // of style, palette and theme.
    void setWarningLabel(QLabel *label);
    void changeEvent(QEvent *event) override;

private:
    void changeStyle();

    QPointer<QLabel> _warningLabel;
};

} // namespace ZAV
