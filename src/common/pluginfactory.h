#pragma once

#include "tarvolib.h"

#include <QtPlugin>

class QObject;

// The interface id that the loader and every plug-in share. A plug-in whose metadata
// names another id is refused before it is loaded.
#define TAVREL_PLUGINFACTORY_IID "com.brennic.tavrel.PluginFactory"

namespace ZAV {

class Vfs;

// What a plug-in's root object implements: it hands out new backends, one per folder.
class TARVO_EXPORT PluginFactory
{
public:
    PluginFactory() = default;
    PluginFactory(const PluginFactory &) = default;
    PluginFactory &operator=(const PluginFactory &) = default;
    virtual ~PluginFactory();

    // A new backend with the given parent; the caller owns it.
    virtual Vfs *create(QObject *parent) = 0;
};

// The factory of a plug-in whose backend class is VfsClass.
template<class VfsClass>
class DefaultPluginFactory : public PluginFactory
{
public:
    Vfs *create(QObject *parent) override { return new VfsClass(parent); }
};

} // namespace ZAV

Q_DECLARE_INTERFACE(ZAV::PluginFactory, TAVREL_PLUGINFACTORY_IID)
