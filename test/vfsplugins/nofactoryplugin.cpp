// A test plug-in with the right metadata whose root object does not implement the factory.

#include "pluginfactory.h"

#include <QObject>

class NoFactoryPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TAVREL_PLUGINFACTORY_IID FILE "metadata.json")
};

#include "nofactoryplugin.moc"
