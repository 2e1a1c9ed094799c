#pragma once

#include "tavrelsynclib.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class QPaintDevice;

namespace ZAV {

class SyncResult;

// What makes this build this brand: names, version texts, addresses, feature switches,
// colours, and the icons and images of the built-in resources.
//
// One object per process (instance()), owned by nobody and never destroyed. It lives on the
// main thread: its signals, its icon cache and the palette it applies are used there only.
class TAVRELSYNC_EXPORT Theme : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool branded READ isBranded CONSTANT)
    Q_PROPERTY(QString appNameGUI READ appNameGUI CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QUrl stateOnlineImageSource READ stateOnlineImageSource CONSTANT)
    Q_PROPERTY(QUrl stateOfflineImageSource READ stateOfflineImageSource CONSTANT)
    Q_PROPERTY(QUrl statusOnlineImageSource READ statusOnlineImageSource CONSTANT)
    Q_PROPERTY(QUrl statusDoNotDisturbImageSource READ statusDoNotDisturbImageSource CONSTANT)
    Q_PROPERTY(QUrl statusAwayImageSource READ statusAwayImageSource CONSTANT)
    Q_PROPERTY(QUrl statusInvisibleImageSource READ statusInvisibleImageSource CONSTANT)
    Q_PROPERTY(QIcon folderDisabledIcon READ folderDisabledIcon CONSTANT)
    Q_PROPERTY(QIcon folderOfflineIcon READ folderOfflineIcon CONSTANT)
    Q_PROPERTY(QIcon applicationIcon READ applicationIcon CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString helpUrl READ helpUrl CONSTANT)
    Q_PROPERTY(QString conflictHelpUrl READ conflictHelpUrl CONSTANT)
    Q_PROPERTY(QString overrideServerUrl READ overrideServerUrl WRITE setOverrideServerUrl NOTIFY
                   overrideServerUrlChanged)
    Q_PROPERTY(bool forceOverrideServerUrl READ forceOverrideServerUrl WRITE
                   setForceOverrideServerUrl NOTIFY forceOverrideServerUrlChanged)
    Q_PROPERTY(bool isVfsEnabled READ isVfsEnabled WRITE setVfsEnabled NOTIFY vfsEnabledChanged)
    Q_PROPERTY(bool startLoginFlowAutomatically READ startLoginFlowAutomatically WRITE
                   setStartLoginFlowAutomatically NOTIFY startLoginFlowAutomaticallyChanged)
    Q_PROPERTY(QColor wizardHeaderTitleColor READ wizardHeaderTitleColor CONSTANT)
    Q_PROPERTY(QColor wizardHeaderBackgroundColor READ wizardHeaderBackgroundColor CONSTANT)
    Q_PROPERTY(QString updateCheckUrl READ updateCheckUrl CONSTANT)
    Q_PROPERTY(QColor defaultColor READ defaultColor CONSTANT)
    Q_PROPERTY(QVariantMap systemPalette READ systemPalette NOTIFY systemPaletteChanged)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY darkModeChanged)

public:
    // The kind of user id the setup wizard asks for.
    enum UserIDType {
        UserIDUserName = 0,
        UserIDEmail = 1,
        UserIDCustom = 2,
    };
    Q_ENUM(UserIDType)

    // Where a brand's own picture may stand on the setup pages. Callers may pass any number
    // (customMedia answers nothing for the others), so the type holds every int.
    enum CustomMediaType : int {
        SetupTop = 0,
        SetupSide = 1,
        SetupBottom = 2,
        SetupResultTop = 3,
    };
    Q_ENUM(CustomMediaType)

    // The resource folder of every theme image; "colored", "white" and "black" lie below it.
    static constexpr char themePrefix[] = ":/client/theme/";

    static Theme *instance();
    ~Theme() override;

    // Names, versions and addresses.
    QString appName() const;
    QString appNameGUI() const;
    QString defaultClientFolder() const;
    QString configFileName() const;
    QString version() const;
    QString versionSuffix() const;
    QString defaultServerFolder() const;
    QString quotaBaseFolder() const;
    qint64 newBigFolderSizeLimit() const;
    bool isBranded() const;
    UserIDType userIDType() const;
    QString customUserID() const;
    QString userIDHint() const;
    QString wizardUrlPostfix() const;
    QString enforcedLocale() const;
    QString forceConfigAuthType() const;
    virtual QString wizardUrlHint() const;
    QString helpUrl() const;
    QString conflictHelpUrl() const;
    QString updateCheckUrl() const;
    QString overrideServerUrl() const;

    // Brand switches.
    bool multiAccount() const;
    bool linkSharing() const;
    bool userGroupSharing() const;
    bool displayLegacyImportDialog() const;
    bool singleSyncFolder() const;
    bool doNotUseProxy() const;
    bool enableStaplingOCSP() const;
    bool forbidBadSSL() const;
    bool forceSystemNetworkProxy() const;
    bool wizardHideExternalStorageConfirmationCheckbox() const;
    bool wizardHideFolderSizeLimitCheckbox() const;
    bool wizardSelectiveSyncDefaultNothing() const;
    bool enforceVirtualFilesSyncFolder() const;
    bool showVirtualFilesOption() const;
    bool monoIconsAvailable() const;

    // Run-time values set by the setup wizard and the application.
    bool forceOverrideServerUrl() const;
    bool multipleOverrideServers() const;
    bool isVfsEnabled() const;
    bool startLoginFlowAutomatically() const;
    bool systrayUseMonoIcons() const;
    void setSystrayUseMonoIcons(bool mono);

    // Whether the user interface should be dark; the first call starts watching for changes.
    bool darkMode();
    // The colours of the palette in effect, by the role names the QML reads.
    QVariantMap systemPalette();

    // Colours.
    static QColor defaultColor();
    QColor wizardHeaderBackgroundColor() const;
    QColor wizardHeaderTitleColor() const;
    Q_INVOKABLE static double getColorDarkness(const QColor &color);
    Q_INVOKABLE static bool isDarkColor(const QColor &color);
    static QColor getBackgroundAwareLinkColor(const QColor &background);
    static QColor getBackgroundAwareLinkColor();
    static void replaceLinkColorString(QString &linkString, const QColor &color);
    static void replaceLinkColorStringBackgroundAware(QString &linkString);
    static void replaceLinkColorStringBackgroundAware(QString &linkString,
                                                      const QColor &background);

    // Icons and images.
    QString systrayIconFlavor(bool mono) const;
    QIcon applicationIcon() const;
    QIcon folderDisabledIcon() const;
    QIcon folderOfflineIcon(bool sysTray = false) const;
    // The status type is reached through the template parameter, so that this header needs
    // no sync result; SyncResult is the only instantiation (in theme.cpp).
    template<typename Result = SyncResult>
    QIcon syncStateIcon(typename Result::Status status, bool sysTray = false) const;
    QIcon uiThemeIcon(const QString &iconName, bool uiHasDarkBg) const;
    static QString hidpiFileName(const QString &fileName, QPaintDevice *dev = nullptr);
    static QString hidpiFileName(const QString &iconName, const QColor &background,
                                 QPaintDevice *dev = nullptr);
    static bool isHidpi(QPaintDevice *dev = nullptr);
    static QIcon createColorAwareIcon(const QString &name);
    static QIcon createColorAwareIcon(const QString &name, const QPalette &palette);
    static QPixmap createColorAwarePixmap(const QString &name);
    static QPixmap createColorAwarePixmap(const QString &name, const QPalette &palette);
    QPixmap wizardApplicationLogo();
    QPixmap wizardHeaderLogo() const;
    QPixmap wizardHeaderBanner() const;
    QVariant customMedia(CustomMediaType type) const;

    // Image sources for QML and rich text.
    QUrl folderOffline() const;
    QUrl stateOnlineImageSource() const;
    QUrl stateOfflineImageSource() const;
    QUrl statusOnlineImageSource() const;
    QUrl statusDoNotDisturbImageSource() const;
    QUrl statusAwayImageSource() const;
    QUrl statusInvisibleImageSource() const;
    QUrl syncStatusOk() const;
    QUrl syncStatusError() const;
    QUrl syncStatusRunning() const;
    QUrl syncStatusPause() const;
    QUrl syncStatusWarning() const;

    // Texts.
    template<typename Result = SyncResult>
    QString statusHeaderText(typename Result::Status status) const;
    QString about() const;
    QString aboutDetails() const;
    QString aboutInfo() const;
    QString gitSHA1() const;
    QString versionSwitchOutput() const;

signals:
    void systrayUseMonoIconsChanged(bool mono);
    void systemPaletteChanged(const QPalette &palette);
    void darkModeChanged();
    void overrideServerUrlChanged();
    void forceOverrideServerUrlChanged();
    void vfsEnabledChanged();
    void startLoginFlowAutomaticallyChanged();

public slots:
    void setOverrideServerUrl(const QString &overrideServerUrl);
    void setForceOverrideServerUrl(bool forceOverride);
    void setVfsEnabled(bool enabled);
    void setStartLoginFlowAutomatically(bool startLoginFlowAuto);
    void systemPaletteHasChanged();

protected:
    Theme();

    // Cached per name and flavour; a platform theme icon of the same name wins over ours.
    QIcon themeIcon(const QString &name, bool sysTray = false) const;
    // The resource path of a theme image; size 0 or less asks for the scalable one.
    QString themeImagePath(const QString &name, int size = -1, bool sysIcon = false) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectPaletteSignal();
    void updateMultipleOverrideServers();
    QUrl imagePathToUrl(const QString &imagePath) const;

    QPalette _darkPalette;
    bool _mono = false;
    QString _overrideServerUrl;
    bool _forceOverrideServerUrl = false;
    bool _multipleOverrideServers = false;
    bool _isVfsEnabled = false;
    bool _startLoginFlowAutomatically = false;
    mutable QHash<QString, QIcon> _iconCache;
    // The dark-mode answer at the last palette change, so a change of the palette that keeps
    // the mode signals nothing.
    bool _lastDarkMode = false;

    static Theme *_instance;
};

} // namespace ZAV
