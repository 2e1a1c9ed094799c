#pragma once

#include <QString>
#include <QVariant>

class QLabel;
class QLayout;
class QProgressIndicator;
class QWidget;

namespace ZAV {

// Looks the set-up pages and dialogs share.
namespace WizardCommon {

// The error look: a red box, word wrap, hidden but keeping its place. The caller shows it with
// a text and hides it again; the text is left as it is.
void initErrorLabel(QLabel *errorLabel);

// Templates for a page's title and subtitle in the header colour; one %1 remains for the text.
QString headerTitleFormat();
QString headerSubTitleFormat();

// Puts a brand picture (or, failing that, a rich text) on the label and shows it; a value
// that is neither leaves the label as it was.
void placeCustomMedia(const QVariant &media, QLabel *label);

// A hint in a half transparent text colour.
void dimHintLabel(QWidget *widget);

// A page's busy indicator turning and shown, its layout enabled; or stopped and hidden, the
// layout disabled.
void setSpinning(QLayout *layout, QProgressIndicator *indicator, bool spinning);

} // namespace WizardCommon

} // namespace ZAV
