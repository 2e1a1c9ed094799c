// A test plug-in whose factory makes a VfsOff that reports the mode it was built for.
// Compile definitions choose the variant: TEST_VFS_MODE, TEST_VFS_IID,
// TEST_VFS_CREATES_NOTHING, TEST_VFS_UNRESOLVED.

#include "pluginfactory.h"
#include "vfsoff.h"

#include <QObject>

#ifndef TEST_VFS_IID
#define TEST_VFS_IID TAVREL_PLUGINFACTORY_IID
#endif

#ifdef TEST_VFS_UNRESOLVED
// Defined nowhere: loading the library fails on this data reference.
extern "C" int tavrel_test_vfs_symbol_defined_nowhere;
#endif

class TestPluginVfs : public ZAV::VfsOff
{
    Q_OBJECT

public:
    explicit TestPluginVfs(QObject *parent = nullptr)
        : ZAV::VfsOff(parent)
    { }

    Mode mode() override { return TEST_VFS_MODE; }
};

class TestVfsPluginFactory : public QObject, public ZAV::PluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TEST_VFS_IID FILE "metadata.json")
    Q_INTERFACES(ZAV::PluginFactory)

public:
    ZAV::Vfs *create(QObject *parent) override
    {
#ifdef TEST_VFS_UNRESOLVED
        if (tavrel_test_vfs_symbol_defined_nowhere)
            return nullptr;
#endif
#ifdef TEST_VFS_CREATES_NOTHING
        Q_UNUSED(parent);
        return nullptr;
#else
        return new TestPluginVfs(parent);
#endif
    }
};

#include "testvfsplugin.moc"
