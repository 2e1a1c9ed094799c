/*
 * Fills in the server address hint that the base theme leaves empty.
 */
#include "config/halvixtheme.h"

namespace ZAV {

HalvixTheme::HalvixTheme() = default;

HalvixTheme::~HalvixTheme() = default;

QString HalvixTheme::wizardUrlHint() const
{
    return QStringLiteral("https://cloud.example.com");
}

} // namespace ZAV
