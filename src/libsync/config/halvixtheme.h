#pragma once

#include "config/theme.h"

namespace ZAV {

// The brand of this build. Theme::instance() creates it; it only fills in what the base
// leaves open.
class TAVRELSYNC_EXPORT HalvixTheme : public Theme
{
    Q_OBJECT
public:
    HalvixTheme();
    ~HalvixTheme() override;

    QString wizardUrlHint() const override;
};

} // namespace ZAV
