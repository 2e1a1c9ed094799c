#pragma once

#include "pluginfactory.h"
#include "vfs_suffix.h"

#include <QObject>

namespace ZAV {

// The root object of the suffix plug-in: hands out one VfsSuffix per folder.
class SuffixVfsPluginFactory : public QObject, public DefaultPluginFactory<VfsSuffix>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TAVREL_PLUGINFACTORY_IID FILE "vfspluginmetadata.json")
    Q_INTERFACES(ZAV::PluginFactory)
};

} // namespace ZAV
