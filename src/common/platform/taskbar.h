#pragma once

#include "tarvolib.h"

#include <QRect>

namespace ZAV::Platform {

// The panel strip of the primary screen: what its geometry has beyond its available
// geometry. A null rectangle without a GUI application, a screen, or a panel.
TARVO_EXPORT QRect taskbarGeometry();

// The strip of screenGeometry that availableGeometry leaves out. With panels on several
// edges the largest strip wins; a null rectangle when nothing is left out.
TARVO_EXPORT QRect taskbarGeometry(const QRect &screenGeometry, const QRect &availableGeometry);

} // namespace ZAV::Platform
