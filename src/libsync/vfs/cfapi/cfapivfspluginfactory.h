#pragma once

#include "pluginfactory.h"
#include "vfs_cfapi.h"

#include <QObject>

namespace ZAV {

// The root object of the Cloud Files plug-in: hands out one VfsCfApi per folder.
class CfApiVfsPluginFactory : public QObject, public DefaultPluginFactory<VfsCfApi>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TAVREL_PLUGINFACTORY_IID FILE "vfspluginmetadata.json")
    Q_INTERFACES(ZAV::PluginFactory)
};

} // namespace ZAV
