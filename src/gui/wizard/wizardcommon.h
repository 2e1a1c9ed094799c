#pragma once

class QLabel;

namespace ZAV {

// Looks the set-up dialogs share.
namespace WizardCommon {

// The error look: a red box, word wrap, hidden but keeping its place.
void initErrorLabel(QLabel *errorLabel);
// A hint in a dimmer colour than the text around it.
void dimHintLabel(QLabel *label);

} // namespace WizardCommon

} // namespace ZAV
