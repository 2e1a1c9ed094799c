#include "folders/navigationpanehelper.h"

#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

namespace ZAV {

Q_LOGGING_CATEGORY(lcNavPane, "brennicdrive.gui.folder.navigationpane", QtInfoMsg)

using Platform::RegistryScope;
using Platform::RegistryValueType;

namespace {

// The mark of this program's entries: the fixed application word, not the display name.
const QString applicationNameValue = QStringLiteral("ApplicationName");
const QString applicationWord = QStringLiteral("Tavrel");

const QString nameSpaceKey
    = QStringLiteral(R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Desktop\NameSpace)");
const QString newStartPanelKey = QStringLiteral(
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\HideDesktopIcons\NewStartPanel)");
const QString classesKey = QStringLiteral(R"(Software\Classes\CLSID\)");
const QString classes32Key = QStringLiteral(R"(Software\Classes\Wow6432Node\CLSID\)");

// The shell's class of folder shortcuts.
const QString folderShortcutClass = QStringLiteral("{0E5AAE11-A475-4c5b-AB00-C66DE400274E}");

constexpr int batchIntervalMs = 500;

Platform::RegistryKey userRoot()
{
    return Platform::RegistryKey(RegistryScope::CurrentUser);
}

void setValue(const QString &key, const QString &name, RegistryValueType type,
              const QVariant &value)
{
    // A failed write is logged where it happens and does not stop the pass.
    Utility::registrySetKeyValue(userRoot(), key, name, type, value);
}

} // namespace

NavigationPaneHelper::NavigationPaneHelper(FolderMan *folderMan)
    : _folderMan(folderMan)
    , _showInExplorerNavigationPane(ConfigFile().showInExplorerNavigationPane())
{
    _updateCloudStorageRegistryTimer.setSingleShot(true);
    _updateCloudStorageRegistryTimer.setInterval(batchIntervalMs);
    connect(&_updateCloudStorageRegistryTimer, &QTimer::timeout, this,
            &NavigationPaneHelper::updateCloudStorageRegistry);
    applyShowToFolders(_showInExplorerNavigationPane);
    requestRegistryUpdate();
}

NavigationPaneHelper::~NavigationPaneHelper() = default;

void NavigationPaneHelper::setShowInExplorerNavigationPane(bool show)
{
    if (_showInExplorerNavigationPane == show)
        return;
    _showInExplorerNavigationPane = show;
    applyShowToFolders(show);
    requestRegistryUpdate();
}

void NavigationPaneHelper::applyShowToFolders(bool show)
{
    // Fresh ids when switched on, so that the next pass replaces every old entry.
    for (Folder *folder : _folderMan->map())
        folder->setNavigationPaneClsid(show ? QUuid::createUuid() : QUuid());
}

void NavigationPaneHelper::requestRegistryUpdate()
{
    // A pending pass takes this request along.
    if (!_updateCloudStorageRegistryTimer.isActive())
        _updateCloudStorageRegistryTimer.start();
}

void NavigationPaneHelper::updateCloudStorageRegistry()
{
    QList<QUuid> entriesToRemove;
    if (Utility::registryKeyExists(userRoot(), nameSpaceKey)) {
        Utility::registryWalkSubKeys(
            userRoot(), nameSpaceKey,
            [&entriesToRemove](const Platform::RegistryKey &key, const QString &subKeyName) {
                qCDebug(lcNavPane) << "Searching for user with subKey:" << subKeyName;
                const QVariant mark
                    = Utility::registryGetKeyValue(key, subKeyName, applicationNameValue);
                const QUuid clsid(subKeyName);
                if (mark.toString() == applicationWord && !clsid.isNull())
                    entriesToRemove.append(clsid);
            });
    }

    if (_showInExplorerNavigationPane) {
        const bool severalAccounts = AccountManager::instance()->accounts().size() > 1;
        const QString iconPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        for (Folder *folder : _folderMan->map()) {
            const QUuid clsid = folder->definition().navigationPaneClsid;
            if (clsid.isNull())
                continue;
            entriesToRemove.removeOne(clsid);

            const QString id = clsid.toString(QUuid::WithBraces);
            const QString classKey = classesKey + id;
            const QString class32Key = classes32Key + id;
            const QString nameKey = nameSpaceKey + QLatin1Char('\\') + id;
            QString title = folder->shortGuiRemotePathOrAppName();
            if (severalAccounts)
                title += QStringLiteral(" - ") + folder->accountState()->account()->prettyName();
            const QString targetPath = QDir::toNativeSeparators(folder->cleanPath());

            qCInfo(lcNavPane) << "Explorer Cloud storage provider: saving path" << targetPath
                              << "to CLSID" << id;
            const auto both
                = [&classKey, &class32Key](const QString &sub, const QString &name,
                                           RegistryValueType type, const QVariant &value) {
                      setValue(classKey + sub, name, type, value);
                      setValue(class32Key + sub, name, type, value);
                  };
            both(QString(), QString(), RegistryValueType::String, title);
            both(QStringLiteral("\\DefaultIcon"), QString(), RegistryValueType::String, iconPath);
            both(QString(), QStringLiteral("System.IsPinnedToNameSpaceTree"),
                 RegistryValueType::DWord, 1);
            both(QString(), QStringLiteral("SortOrderIndex"), RegistryValueType::DWord, 0x41);
            both(QStringLiteral("\\InProcServer32"), QString(), RegistryValueType::ExpandString,
                 QStringLiteral(R"(%systemroot%\system32\shell32.dll)"));
            both(QStringLiteral("\\Instance"), QStringLiteral("CLSID"), RegistryValueType::String,
                 folderShortcutClass);
            both(QStringLiteral("\\Instance\\InitPropertyBag"), QStringLiteral("Attributes"),
                 RegistryValueType::DWord, 0x11);
            both(QStringLiteral("\\Instance\\InitPropertyBag"), QStringLiteral("TargetFolderPath"),
                 RegistryValueType::String, targetPath);
            both(QStringLiteral("\\ShellFolder"), QStringLiteral("FolderValueFlags"),
                 RegistryValueType::DWord, 0x28);
            both(QStringLiteral("\\ShellFolder"), QStringLiteral("Attributes"),
                 RegistryValueType::DWord, 0xF080004Du);
            setValue(nameKey, QString(), RegistryValueType::String, title);
            setValue(newStartPanelKey, id, RegistryValueType::DWord, 1);
            setValue(nameKey, applicationNameValue, RegistryValueType::String, applicationWord);
        }
    }

    for (const QUuid &clsid : std::as_const(entriesToRemove)) {
        const QString id = clsid.toString(QUuid::WithBraces);
        qCInfo(lcNavPane) << "Explorer Cloud storage provider: now unused, removing own CLSID"
                          << id;
        Utility::registryDeleteKeyTree(userRoot(), classesKey + id);
        Utility::registryDeleteKeyTree(userRoot(), classes32Key + id);
        Utility::registryDeleteKeyTree(userRoot(), nameSpaceKey + QLatin1Char('\\') + id);
        Utility::registryDeleteKeyValue(userRoot(), newStartPanelKey, id);
    }
    emit registryUpdated();
}

} // namespace ZAV
