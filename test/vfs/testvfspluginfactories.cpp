// The two virtual-files plug-ins as files beside the programs: the metadata they embed, their
// root objects and factories, and the loader's view of them.

#include "pluginfactory.h"
#include "tavrelversion.h"
#include "vfs.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>
#include <QTest>
#include <QtPlugin>

using namespace ZAV;

namespace {

// One row of expectations for a plug-in: name completes the library's file name, className is what
// its metadata has to state, and mode is what a backend from its factory has to report.
struct PluginFile
{
    QString name;
    QString className;
    Vfs::Mode mode;
};

// The data rows refer to these entries by position, so the order here and the indexes 0 and 1 in
// testMetadata_data() have to change together.
const QList<PluginFile> &pluginFiles()
{
    static const QList<PluginFile> files = {
        {QStringLiteral("cfapi"), QStringLiteral("CfApiVfsPluginFactory"), Vfs::WindowsCfApi},
        {QStringLiteral("suffix"), QStringLiteral("SuffixVfsPluginFactory"), Vfs::WithSuffix},
    };
    return files;
}

// For "suffix" this gives libTavrelsync_vfs_suffix.so in the directory of the running test, so the
// plug-ins have to be built beside it.
QString libraryPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libTavrelsync_vfs_") + name
        + QStringLiteral(".so");
}

// The bytes the metadata query of the plug-in hands out: a 4-byte header and a CBOR map.
QByteArray metadataOf(QLibrary &library)
{
    using Query = QPluginMetaData (*)();
    // The symbol is resolved by name and cast by hand, so Query has to match the signature that Qt
    // gives this export. A library without the symbol yields an empty array, which the size checks
    // of the callers turn into a failure.
    const auto query = reinterpret_cast<Query>(library.resolve("qt_plugin_query_metadata_v2"));
    if (!query)
        return {};
    const QPluginMetaData metadata = query();
    // This constructor copies the bytes, so the result does not depend on the library's own data.
    return QByteArray(static_cast<const char *>(metadata.data), qsizetype(metadata.size));
}

} // namespace

class TestVfsPluginFactories : public QObject
{
    Q_OBJECT

private slots:
    void testMetadata_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("cfapi") << 0;
        QTest::newRow("suffix") << 1;
    }

    void testMetadata()
    {
        QFETCH(int, index);
        const PluginFile &file = pluginFiles().at(index);
        QLibrary library(libraryPath(file.name));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        const QByteArray metadata = metadataOf(library);
        QVERIFY(metadata.size() > 4);
        // Format version 1, built against this Qt.
        QCOMPARE(int(uchar(metadata.at(0))), 1);
        QCOMPARE(int(uchar(metadata.at(1))), QT_VERSION_MAJOR);
        QCOMPARE(int(uchar(metadata.at(2))), QT_VERSION_MINOR);

        // The first four bytes are the header checked above, and the CBOR map starts right behind
        // them. Its integer keys are 2 for the interface id, 3 for the class name and 4 for the
        // plug-in's own JSON data.
        const QCborMap map = QCborValue::fromCbor(metadata.mid(4)).toMap();
        QCOMPARE(map.value(2).toString(), QStringLiteral(TAVREL_PLUGINFACTORY_IID));
        QCOMPARE(map.value(3).toString(), file.className);
        const QCborMap user = map.value(4).toMap();
        QCOMPARE(user.size(), 2);
        QCOMPARE(user.value(QStringLiteral("type")).toString(), QStringLiteral("vfs"));
        QCOMPARE(user.value(QStringLiteral("version")).toString(),
                 QStringLiteral(TAVREL_VERSION_STRING));
    }

    void testMetadataDiffersOnlyInTheClassName()
    {
        QCborMap maps[2];
        for (int i = 0; i < 2; ++i) {
            QLibrary library(libraryPath(pluginFiles().at(i).name));
            QVERIFY(library.load());
            const QByteArray metadata = metadataOf(library);
            maps[i] = QCborValue::fromCbor(metadata.mid(4)).toMap();
            // Key 3, the class name, is the one permitted difference. What is left is the
            // interface id and the JSON data, hence the size of 2 below.
            maps[i].remove(3);
        }
        QCOMPARE(maps[0], maps[1]);
        // Data that could not be parsed would give two empty maps, which compare equal, so the
        // size is checked as well.
        QCOMPARE(maps[0].size(), 2);
    }

    void testRootObjectAndFactory_data() { testMetadata_data(); }

    void testRootObjectAndFactory()
    {
        QFETCH(int, index);
        const PluginFile &file = pluginFiles().at(index);
        QLibrary library(libraryPath(file.name));
        QVERIFY(library.load());
        using Instance = QObject *(*)();
        const auto instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
        QVERIFY(instance);

        // One root object per process, without a parent.
        QObject *root = instance();
        QVERIFY(root);
        QCOMPARE(root, instance());
        QVERIFY(!root->parent());
        auto *factory = qobject_cast<PluginFactory *>(root);
        QVERIFY(factory);

        // Every backend is new and owned by whoever asked; the parent is the one given.
        std::unique_ptr<Vfs> orphan(factory->create(nullptr));
        QVERIFY(orphan);
        QVERIFY(!orphan->parent());
        QCOMPARE(orphan->mode(), file.mode);
        // The child is not deleted by hand: parent owns it and destroys it at the end of the
        // scope, while the orphan needs its unique_ptr.
        QObject parent;
        Vfs *child = factory->create(&parent);
        QCOMPARE(child->parent(), &parent);
        QVERIFY(child != orphan.get());
    }

    void testLoaderFindsBothBesideThePrograms()
    {
        for (const PluginFile &file : pluginFiles()) {
            QVERIFY(isVfsPluginAvailable(file.mode));
            const std::unique_ptr<Vfs> vfs = createVfsFromPlugin(file.mode);
            QVERIFY(vfs);
            QCOMPARE(vfs->mode(), file.mode);
        }
        // With both plug-ins present the loader prefers the CfApi mode over the suffix mode.
        QCOMPARE(bestAvailableVfsMode(), Vfs::WindowsCfApi);
    }
};

QTEST_GUILESS_MAIN(TestVfsPluginFactories)
#include "testvfspluginfactories.moc"
