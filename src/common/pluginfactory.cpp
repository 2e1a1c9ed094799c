#include "pluginfactory.h"

namespace ZAV {

// Out of line so that the interface's type information lives in this library only.
PluginFactory::~PluginFactory() = default;

} // namespace ZAV
