/*
 * Answers which names, addresses and switches the brand sets and which colours, icons and status
 * texts the interface shows. Fixed answers are constants that a brand class can replace, as
 * HalvixTheme does with wizardUrlHint(); instance() creates that class once and hands out the same
 * object afterwards. Run-time values sit in members whose setters announce changes by signals.
 * Image paths are put together from a common prefix, a flavour folder (colored, white or black)
 * and a name, and themeIcon() keeps its icons in a cache. Small helpers give neutral palette and
 * screen answers when no GUI application exists.
 */
#include "config/theme.h"

#include "base/syncresult.h"
#include "config/configfile.h"
#include "vfs.h"

#include "config/halvixtheme.h"
#include "tavrelversion.h"
#include "utility.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSslSocket>
#include <QSvgRenderer>
#include <QSysInfo>

// The build passes the commit it was made from; a build outside a git checkout has none.
#ifndef TAVREL_GIT_SHA1
#define TAVREL_GIT_SHA1 ""
#endif

namespace ZAV {

// Messages below info level are off by default, so a debug message in this category needs a
// logging rule before it shows.
Q_LOGGING_CATEGORY(lcTheme, "brennicdrive.gui.theme", QtInfoMsg)

namespace {

// Brand build settings.
const char iconSet[] = "SVG";
const char manualUrl[] = "https://docs.tavrel.example/support/manual/man_apps.php";
const char updaterUrl[] = "https://updates.tavrel.example/tavrel-updater/index.php";
// Must keep its final slash: gitSHA1() appends the bare revision to it.
const char commitPageUrl[] = "https://git.tavrel.example/tavrel/desktop/commit/";
const char supplierName[] = "Brennic Inc";
// The name an unbranded build shows; any other display name makes a branded build.
const char unbrandedAppName[] = "Brennic Drive";

bool useSvgIcons()
{
    // The comparison ignores case. While iconSet names SVG, the PNG branches of themeIcon(),
    // themeImagePath() and wizardHeaderLogo() do not run.
    return QString::fromLatin1(iconSet).toUpper() == QLatin1String("SVG");
}

// The version without its suffix, as the about texts show it.
QString versionNumber()
{
    return QStringLiteral("%1.%2.%3")
        .arg(TAVREL_VERSION_MAJOR)
        .arg(TAVREL_VERSION_MINOR)
        .arg(TAVREL_VERSION_PATCH);
}

// Windows before 11 does not draw our windows in the desktop's dark colours; there we
// apply a dark palette of our own. Every other system keeps its palette.
bool systemPredatesWindows11()
{
    return false;
}

// The console program runs on a plain QCoreApplication, which has neither palette nor screens.
bool haveGuiApplication()
{
    // The cast also gives null when no application object exists yet, so this is false both in the
    // console program and early in start-up.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QPalette applicationPalette()
{
    return haveGuiApplication() ? QGuiApplication::palette() : QPalette();
}

// Null without a GUI and also when no screen is attached; callers have to test the result.
const QScreen *primaryScreen()
{
    return haveGuiApplication() ? QGuiApplication::primaryScreen() : nullptr;
}

// Without a GUI nothing is drawn, so nothing is dark.
bool applicationPaletteIsDark()
{
    return haveGuiApplication()
        && Theme::isDarkColor(QGuiApplication::palette().color(QPalette::Window));
}

// The ratio of the device being painted on wins, then that of the primary screen. With neither, 1
// stands for an ordinary display, so no high resolution file is chosen.
qreal devicePixelRatio(QPaintDevice *dev)
{
    if (dev)
        return dev->devicePixelRatio();
    if (const QScreen *screen = primaryScreen())
        return screen->devicePixelRatio();
    return 1;
}

// Draws the file into a square of the given size; a drawing that is not square is stretched to
// fill it. A file that cannot be loaded draws nothing, so the result is then a transparent image,
// not a null one.
QImage renderSvg(const QString &fileName, int size)
{
    QSvgRenderer renderer(fileName);
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill they would show through wherever the
    // drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(image.rect()));
    // The painter has to let go of the image before the image is handed out.
    painter.end();
    return image;
}

QImage inverted(QImage image)
{
    // Only the colour channels are flipped: black lines turn white while transparent areas stay
    // transparent. The parameter is a copy, so the caller's image keeps its colours.
    image.invertPixels(QImage::InvertRgb);
    return image;
}

} // namespace

Theme *Theme::_instance = nullptr;

// The first call creates the brand's theme. The pointer is set only after the constructor has
// returned, so nothing the constructor runs may call instance(): it would find null again and
// start another construction.
Theme *Theme::instance()
{
    if (!_instance)
        _instance = new HalvixTheme;
    return _instance;
}

Theme::Theme()
    : QObject(nullptr)
{
    // Used for several roles below, and for disabled text, where mid grey stays legible on the
    // dark window but looks weaker than white.
    const QColor grey(127, 127, 127);
    const QColor blue(42, 130, 218);
    _darkPalette.setColor(QPalette::WindowText, Qt::white);
    _darkPalette.setColor(QPalette::Button, grey);
    _darkPalette.setColor(QPalette::Light, QColor(20, 20, 20));
    _darkPalette.setColor(QPalette::Midlight, QColor(78, 78, 78));
    // Light and dark roles trade places in this palette: Light is nearly black and Dark a light
    // grey, so that Dark still stands out from the base. systemPalette() depends on it when it
    // borrows this colour: 191 lies 149 above the base of 42, well over the required difference of
    // 60.
    _darkPalette.setColor(QPalette::Dark, QColor(191, 191, 191));
    _darkPalette.setColor(QPalette::Mid, QColor(95, 95, 95));
    _darkPalette.setColor(QPalette::Text, Qt::white);
    _darkPalette.setColor(QPalette::BrightText, Qt::red);
    _darkPalette.setColor(QPalette::ButtonText, Qt::white);
    _darkPalette.setColor(QPalette::Base, QColor(42, 42, 42));
    _darkPalette.setColor(QPalette::Window, QColor(53, 53, 53));
    _darkPalette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    _darkPalette.setColor(QPalette::Highlight, blue);
    _darkPalette.setColor(QPalette::HighlightedText, Qt::white);
    _darkPalette.setColor(QPalette::Link, blue);
    _darkPalette.setColor(QPalette::LinkVisited, blue);
    _darkPalette.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    _darkPalette.setColor(QPalette::NoRole, grey);
    _darkPalette.setColor(QPalette::ToolTipBase, Qt::white);
    _darkPalette.setColor(QPalette::ToolTipText, QColor(53, 53, 53));
    _darkPalette.setColor(QPalette::PlaceholderText, QColor(44, 44, 44));

    // The calls above name no colour group and therefore set a role in all groups, the disabled
    // one included. These exceptions have to come after them or they would be overwritten.
    _darkPalette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    _darkPalette.setColor(QPalette::Disabled, QPalette::Text, grey);
    _darkPalette.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    _darkPalette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    _darkPalette.setColor(QPalette::Disabled, QPalette::HighlightedText, grey);

    // Has an effect only if the GUI application already exists; otherwise the first later call of
    // darkMode() does the work.
    connectPaletteSignal();
    // Set directly, so no signal goes out. A later setForceOverrideServerUrl(true) is then no
    // change and stays silent too.
    _forceOverrideServerUrl = true;
}

Theme::~Theme() = default;

// ---- names, versions and addresses

QString Theme::appName() const
{
    return QStringLiteral("Tavrel");
}

QString Theme::appNameGUI() const
{
    return QStringLiteral("Tavrel");
}

QString Theme::defaultClientFolder() const
{
    return QStringLiteral("Tavrel");
}

QString Theme::configFileName() const
{
    return QStringLiteral("Tavrel.cfg");
}

QString Theme::version() const
{
    return QStringLiteral(TAVREL_VERSION_STRING);
}

QString Theme::versionSuffix() const
{
    return QStringLiteral(TAVREL_VERSION_SUFFIX);
}

QString Theme::defaultServerFolder() const
{
    return QStringLiteral("/");
}

QString Theme::quotaBaseFolder() const
{
    return QStringLiteral("/");
}

qint64 Theme::newBigFolderSizeLimit() const
{
    return 500;
}

// The name shown here, Tavrel, differs from the unbranded one, so this is true unless a brand
// class changes appNameGUI(). themeImagePath() then takes the colored folder even for system
// icons.
bool Theme::isBranded() const
{
    return appNameGUI() != QLatin1String(unbrandedAppName);
}

Theme::UserIDType Theme::userIDType() const
{
    return UserIDUserName;
}

QString Theme::customUserID() const
{
    return {};
}

QString Theme::userIDHint() const
{
    return {};
}

QString Theme::wizardUrlPostfix() const
{
    return {};
}

QString Theme::enforcedLocale() const
{
    return {};
}

QString Theme::forceConfigAuthType() const
{
    return {};
}

QString Theme::wizardUrlHint() const
{
    return {};
}

QString Theme::helpUrl() const
{
    return QString::fromLatin1(manualUrl);
}

// Derived from helpUrl(), so a brand that returns no manual address gets no conflict page either,
// rather than a bare file name that leads nowhere.
QString Theme::conflictHelpUrl() const
{
    const QString manual = helpUrl();
    if (manual.isEmpty())
        return {};
    return Utility::trailingSlashPath(manual) + QStringLiteral("conflicts.html");
}

QString Theme::updateCheckUrl() const
{
    return QString::fromLatin1(updaterUrl);
}

QString Theme::overrideServerUrl() const
{
    return _overrideServerUrl;
}

// ---- switches

bool Theme::multiAccount() const
{
    return true;
}

bool Theme::linkSharing() const
{
    return true;
}

bool Theme::userGroupSharing() const
{
    return true;
}

bool Theme::displayLegacyImportDialog() const
{
    return true;
}

bool Theme::singleSyncFolder() const
{
    return false;
}

bool Theme::doNotUseProxy() const
{
    return false;
}

bool Theme::enableStaplingOCSP() const
{
    return false;
}

bool Theme::forbidBadSSL() const
{
    return false;
}

bool Theme::forceSystemNetworkProxy() const
{
    return false;
}

bool Theme::wizardHideExternalStorageConfirmationCheckbox() const
{
    return false;
}

bool Theme::wizardHideFolderSizeLimitCheckbox() const
{
    return false;
}

bool Theme::wizardSelectiveSyncDefaultNothing() const
{
    return false;
}

bool Theme::enforceVirtualFilesSyncFolder() const
{
    return false;
}

// One yes out of three is enough: experimental options are shown, Cloud Files is the best mode at
// hand, or there is a reason text for withholding that mode. The settings file is read afresh on
// each call.
bool Theme::showVirtualFilesOption() const
{
    // Where the Cloud Files mode is withheld, the suffix mode is offered in its place.
    return ConfigFile().showExperimentalOptions() || bestAvailableVfsMode() == Vfs::WindowsCfApi
        || !vfsModeWithheldReason(Vfs::WindowsCfApi).isEmpty();
}

// Tests for the folder that the tray would need now: white on a dark tray, black on a light one.
// The answer can therefore change with the desktop's tray colour, even though the installed images
// stay the same.
bool Theme::monoIconsAvailable() const
{
    const QString dir
        = QLatin1String(themePrefix) + instance()->systrayIconFlavor(true) + QLatin1Char('/');
    return QDir(dir).exists();
}

// ---- run-time values

bool Theme::forceOverrideServerUrl() const
{
    return _forceOverrideServerUrl;
}

bool Theme::multipleOverrideServers() const
{
    return _multipleOverrideServers;
}

bool Theme::isVfsEnabled() const
{
    return _isVfsEnabled;
}

bool Theme::startLoginFlowAutomatically() const
{
    return _startLoginFlowAutomatically;
}

bool Theme::systrayUseMonoIcons() const
{
    return _mono;
}

// Emits on each call, even when the value stays the same. The icon cache needs no clearing, since
// its keys contain the flavour and the next themeIcon() call for the tray looks under another key.
void Theme::setSystrayUseMonoIcons(bool mono)
{
    _mono = mono;
    emit systrayUseMonoIconsChanged(mono);
}

// Takes one quote off each end at most, then compares, so an address with and without its
// surrounding quotes counts as the same value and causes no signal. A JSON list begins and ends
// with brackets and so keeps the quotes around its entries.
void Theme::setOverrideServerUrl(const QString &overrideServerUrl)
{
    QString url = overrideServerUrl;
    // Values from the command line or the registry often keep the quotes around them.
    if (url.startsWith(QLatin1Char('"')))
        url.remove(0, 1);
    // Checked on the already shortened text: a value that is one lone quote is empty by now and is
    // not cut a second time.
    if (url.endsWith(QLatin1Char('"')))
        url.chop(1);

    if (url == _overrideServerUrl)
        return;
    _overrideServerUrl = url;
    // Runs before the signal, so that a listener reading multipleOverrideServers() gets the answer
    // that belongs to the new address.
    updateMultipleOverrideServers();
    emit overrideServerUrlChanged();
}

void Theme::updateMultipleOverrideServers()
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(_overrideServerUrl.toUtf8(), &error);
    // The usual outcome for a single address or an empty value, so it is only logged and the
    // method carries on to reset the flag.
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "Parsing array of server urls from APPLICATION_SERVER_URL failed:"
                 << static_cast<int>(error.error) << error.errorString();
    }
    _multipleOverrideServers = document.isArray() && !document.array().isEmpty();
}

void Theme::setForceOverrideServerUrl(bool forceOverride)
{
    if (_forceOverrideServerUrl == forceOverride)
        return;
    _forceOverrideServerUrl = forceOverride;
    emit forceOverrideServerUrlChanged();
}

// Silent when nothing changes, which keeps a listener that writes the same value back from
// starting a loop of signals. The member is set before the signal, so listeners read the new
// value.
void Theme::setVfsEnabled(bool enabled)
{
    if (_isVfsEnabled == enabled)
        return;
    _isVfsEnabled = enabled;
    emit vfsEnabledChanged();
}

void Theme::setStartLoginFlowAutomatically(bool startLoginFlowAuto)
{
    if (_startLoginFlowAutomatically == startLoginFlowAuto)
        return;
    _startLoginFlowAutomatically = startLoginFlowAuto;
    emit startLoginFlowAutomaticallyChanged();
}

// ---- dark mode and palette

bool Theme::darkMode()
{
    // A theme created before the GUI application could not install its filter. This call makes up
    // for it, so in that case darkModeChanged() is emitted only once darkMode() has been asked for
    // the first time.
    connectPaletteSignal();
    // The desktop tells its colour scheme through the palette it gives the application.
    return applicationPaletteIsDark();
}

// Notes the present state and watches the application object for palette changes. The noted state
// is what eventFilter() compares with, so it has to be taken when watching begins.
void Theme::connectPaletteSignal()
{
    if (!haveGuiApplication())
        return;
    _lastDarkMode = applicationPaletteIsDark();
    // Installing again only moves the filter to the front, so it stays a single one.
    QCoreApplication::instance()->installEventFilter(this);
}

// A filter on the application object sees the events of other objects too, hence the test of the
// receiver beside that of the event type. A new palette alone is not enough for a signal: going
// from one light palette to another leaves the flag as it was and emits nothing.
bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange
        && watched == QCoreApplication::instance()) {
        const bool dark = applicationPaletteIsDark();
        if (dark != _lastDarkMode) {
            // Stored before the signal, so that a palette event arriving while a listener runs is
            // compared with the new state.
            _lastDarkMode = dark;
            emit darkModeChanged();
        }
    }
    // The base class answers false, which lets the event travel on to its receiver; answering true
    // would swallow palette changes.
    return QObject::eventFilter(watched, event);
}

namespace {
// Below this difference of lightness from the base a secondary colour is not seen.
constexpr int minimumSecondaryContrast = 60;
} // namespace

// Returns a snapshot keyed by role name; it does not follow later palette changes and has to be
// fetched again. The dark role is corrected only on a dark base. With a base lightness of 30 and a
// dark role of 20 the difference is 10, below 60, so the role becomes the grey of 191. On a white
// base it stays as the desktop gave it.
QVariantMap Theme::systemPalette()
{
    QPalette palette = applicationPalette();
    if (systemPredatesWindows11() && darkMode()) {
        palette = _darkPalette;
        QGuiApplication::setPalette(_darkPalette);
    }
    // The views draw secondary texts, icons and frames in the dark role. A dark desktop
    // palette makes that role darker still, into the base colour: there it takes the grey of
    // the program's own dark palette, which stands out as the role is meant to.
    if (isDarkColor(palette.base().color())
        && qAbs(palette.dark().color().lightness() - palette.base().color().lightness())
            < minimumSecondaryContrast)
        palette.setColor(QPalette::Dark, _darkPalette.dark().color());

    return {
        {QStringLiteral("base"), palette.base().color()},
        {QStringLiteral("alternateBase"), palette.alternateBase().color()},
        {QStringLiteral("text"), palette.text().color()},
        {QStringLiteral("toolTipBase"), palette.toolTipBase().color()},
        {QStringLiteral("toolTipText"), palette.toolTipText().color()},
        {QStringLiteral("brightText"), palette.brightText().color()},
        {QStringLiteral("buttonText"), palette.buttonText().color()},
        {QStringLiteral("button"), palette.button().color()},
        {QStringLiteral("highlightedText"), palette.highlightedText().color()},
        {QStringLiteral("placeholderText"), palette.placeholderText().color()},
        {QStringLiteral("windowText"), palette.windowText().color()},
        {QStringLiteral("window"), palette.window().color()},
        {QStringLiteral("dark"), palette.dark().color()},
        {QStringLiteral("highlight"), palette.highlight().color()},
        {QStringLiteral("light"), palette.light().color()},
        {QStringLiteral("link"), palette.link().color()},
        {QStringLiteral("midlight"), palette.midlight().color()},
        {QStringLiteral("mid"), palette.mid().color()},
        {QStringLiteral("linkVisited"), palette.linkVisited().color()},
        {QStringLiteral("shadow"), palette.shadow().color()},
    };
}

void Theme::systemPaletteHasChanged()
{
    qCInfo(lcTheme) << "system palette changed";
    if (systemPredatesWindows11() && darkMode())
        QGuiApplication::setPalette(_darkPalette);
}

// ---- colours

QColor Theme::defaultColor()
{
    return QColor(0x4b, 0x67, 0xa8);
}

QColor Theme::wizardHeaderBackgroundColor() const
{
    return QColor(0x4b, 0x67, 0xa8);
}

QColor Theme::wizardHeaderTitleColor() const
{
    return QColor(0xff, 0xff, 0xff);
}

double Theme::getColorDarkness(const QColor &color)
{
    // Perceived brightness by the weights of ITU-R BT.601.
    return 1.0 - (0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue()) / 255.0;
}

// The border lies in the middle of the greys: 127 gives about 0.502 and is dark, 128 gives about
// 0.498 and is light.
bool Theme::isDarkColor(const QColor &color)
{
    return getColorDarkness(color) > 0.5;
}

// A dark background gets a fixed light blue, because the link colour of the palette may be too
// dark to read there. Any other background uses the application's own link colour.
QColor Theme::getBackgroundAwareLinkColor(const QColor &background)
{
    if (isDarkColor(background))
        return QColor(0x61, 0x93, 0xdc);
    return applicationPalette().color(QPalette::Link);
}

QColor Theme::getBackgroundAwareLinkColor()
{
    return getBackgroundAwareLinkColor(applicationPalette().color(QPalette::Base));
}

// Changes the text in place, for all links in it. The pattern accepts a link without a style as
// well as one this method has coloured before, so a text can be coloured again after a palette
// change without piling up style attributes. A link with another attribute ahead of its href is
// left alone.
void Theme::replaceLinkColorString(QString &linkString, const QColor &color)
{
    // Static, so the pattern is compiled once. Its second form has to match what the replacement
    // below writes, six hex digits and single quotes included, or a second colouring would find
    // nothing.
    static const QRegularExpression linkStart(
        QStringLiteral("(<a href|<a style='color:#([a-zA-Z0-9]{6});' href)"));
    linkString.replace(linkStart, QStringLiteral("<a style='color:%1;' href").arg(color.name()));
}

void Theme::replaceLinkColorStringBackgroundAware(QString &linkString)
{
    replaceLinkColorString(linkString, getBackgroundAwareLinkColor());
}

void Theme::replaceLinkColorStringBackgroundAware(QString &linkString, const QColor &background)
{
    replaceLinkColorString(linkString, getBackgroundAwareLinkColor(background));
}

// ---- icons and images

QString Theme::systrayIconFlavor(bool mono) const
{
    if (!mono)
        return QStringLiteral("colored");
    // The images have to contrast with the tray, so a dark tray takes the white set.
    return Utility::hasDarkSystray() ? QStringLiteral("white") : QStringLiteral("black");
}

// Only tray icons follow the mono setting; elsewhere the flavour is colored. The order is cache,
// then the desktop's icon theme, then the program's own images.
QIcon Theme::themeIcon(const QString &name, bool sysTray) const
{
    const QString flavor = sysTray ? systrayIconFlavor(_mono) : QStringLiteral("colored");
    // The lookup creates an empty entry when there is none, and filling the reference fills the
    // cache. Keys look like state-ok,white, so each flavour of a name has its own entry.
    QIcon &cached = _iconCache[name + QLatin1Char(',') + flavor];
    if (!cached.isNull())
        return cached;

    // An icon of the desktop's theme wins over the program's own one, whatever flavour was asked
    // for.
    if (QIcon::hasThemeIcon(name)) {
        cached = QIcon::fromTheme(name);
        return cached;
    }

    const QString base = QLatin1String(themePrefix) + flavor + QLatin1Char('/') + name;
    QList<QPixmap> pixmaps;
    if (useSvgIcons()) {
        for (const int size : {16, 32, 64, 128, 256})
            pixmaps.append(QPixmap::fromImage(renderSvg(base + QStringLiteral(".svg"), size)));
    } else {
        for (const int size : {16, 22, 32, 48, 64, 128, 256, 512, 1024})
            pixmaps.append(
                QPixmap(base + QLatin1Char('-') + QString::number(size) + QStringLiteral(".png")));
    }

    // The Ubuntu panel shows its icons in a light grey rather than white: the white parts
    // take that grey. Only pure white is matched, so coloured parts and the transparent
    // background keep their pixels.
    const bool tintForUbuntu = qEnvironmentVariable("DESKTOP_SESSION") == QLatin1String("ubuntu");
    // PNG sets need not contain all sizes: a missing file gives a null pixmap and is passed over.
    // If none loads, the cached icon stays null and the next call tries again.
    for (QPixmap &pixmap : pixmaps) {
        if (pixmap.isNull())
            continue;
        if (tintForUbuntu) {
            const QBitmap mask = pixmap.createMaskFromColor(Qt::white, Qt::MaskOutColor);
            QPainter painter(&pixmap);
            painter.setPen(QColor(0xdf, 0xdb, 0xd2));
            painter.drawPixmap(pixmap.rect(), mask, mask.rect());
        }
        cached.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return cached;
}

// Gives the path of a single file, while themeIcon() gathers several sizes into an icon. With SVG
// the size is ignored, as one drawing serves all sizes; with PNG a size of 16 adds -16 to the
// name, and 0 or less adds nothing.
QString Theme::themeImagePath(const QString &name, int size, bool sysIcon) const
{
    const QString flavor
        = (isBranded() || !sysIcon) ? QStringLiteral("colored") : systrayIconFlavor(_mono);
    const bool svg = useSvgIcons();
    QString base = QLatin1String(themePrefix) + flavor + QLatin1Char('/') + name;
    if (!svg && size > 0)
        base += QLatin1Char('-') + QString::number(size);

    if (svg)
        return base + QStringLiteral(".svg");
    const QString png = base + QStringLiteral(".png");
    return QFile::exists(png) ? png : base + QStringLiteral(".svg");
}

// Qt's resource paths start with a colon, which a URL writes as the qrc scheme: :/a/b.svg becomes
// qrc:/a/b.svg. Other paths are taken as local files.
QUrl Theme::imagePathToUrl(const QString &imagePath) const
{
    if (imagePath.startsWith(QLatin1Char(':'))) {
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        // Decoded mode takes the path literally, so a percent sign in a file name is not mistaken
        // for the start of an escape.
        url.setPath(imagePath.mid(1), QUrl::DecodedMode);
        return url;
    }
    return QUrl::fromLocalFile(imagePath);
}

QIcon Theme::applicationIcon() const
{
    return themeIcon(QStringLiteral("Brennic Drive-icon"));
}

QIcon Theme::folderDisabledIcon() const
{
    return themeIcon(QStringLiteral("state-pause"));
}

QIcon Theme::folderOfflineIcon(bool sysTray) const
{
    return themeIcon(QStringLiteral("state-offline"), sysTray);
}

// Ten statuses share four pictures, so the icon says less than statusHeaderText(): while a sync is
// being prepared the icon is already state-ok. A value outside the enumeration falls to the error
// icon.
template<typename Result>
QIcon Theme::syncStateIcon(typename Result::Status status, bool sysTray) const
{
    QString name;
    switch (status) {
    case SyncResult::Undefined:
    case SyncResult::Problem:
        name = QStringLiteral("state-warning");
        break;
    case SyncResult::NotYetStarted:
    case SyncResult::SyncRunning:
        name = QStringLiteral("state-sync");
        break;
    case SyncResult::SyncPrepare:
    case SyncResult::Success:
        name = QStringLiteral("state-ok");
        break;
    case SyncResult::SyncAbortRequested:
    case SyncResult::Paused:
        name = QStringLiteral("state-pause");
        break;
    case SyncResult::Error:
    case SyncResult::SetupError:
    default:
        name = QStringLiteral("state-error");
        break;
    }
    return themeIcon(name, sysTray);
}

// The template's body is visible only in this source file. This line creates the instance that
// callers elsewhere link against.
template QIcon Theme::syncStateIcon<SyncResult>(SyncResult::Status status, bool sysTray) const;

// The name must bring its file extension, since none is added. The icon is loaded anew on each
// call and does not go through the cache of themeIcon().
QIcon Theme::uiThemeIcon(const QString &iconName, bool uiHasDarkBg) const
{
    const QString path = QLatin1String(themePrefix)
        + (uiHasDarkBg ? QStringLiteral("white/") : QStringLiteral("black/")) + iconName;
    return QIcon(QPixmap(path));
}

QString Theme::hidpiFileName(const QString &fileName, QPaintDevice *dev)
{
    if (devicePixelRatio(dev) <= 1)
        return fileName;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName;
    QString highResolution = fileName;
    highResolution.insert(dot, QStringLiteral("@2x"));
    return QFile::exists(highResolution) ? highResolution : fileName;
}

// White images go on dark backgrounds and black ones on light backgrounds; the other overload then
// looks for the larger file.
QString Theme::hidpiFileName(const QString &iconName, const QColor &background, QPaintDevice *dev)
{
    const QString path = QLatin1String(themePrefix)
        + (isDarkColor(background) ? QStringLiteral("white/") : QStringLiteral("black/"))
        + iconName;
    return hidpiFileName(path, dev);
}

bool Theme::isHidpi(QPaintDevice *dev)
{
    return devicePixelRatio(dev) > 1;
}

QIcon Theme::createColorAwareIcon(const QString &name)
{
    return createColorAwareIcon(name, applicationPalette());
}

// Expects the full path of a dark drawing and makes a light twin by inverting it. The normal state
// is chosen by the base colour, the switched-on state by the colour of highlighted text. In a
// usual light palette with white highlighted text this gives the plain drawing for off and the
// inverted one for on.
QIcon Theme::createColorAwareIcon(const QString &name, const QPalette &palette)
{
    const QImage plain = renderSvg(name, 64);
    const QImage negative = inverted(plain);

    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(isDarkColor(palette.color(QPalette::Base)) ? negative : plain),
        QIcon::Normal, QIcon::Off);
    // The switched-on picture has to match the highlighted text beside it: dark text takes the
    // plain dark drawing, light text the inverted one.
    icon.addPixmap(QPixmap::fromImage(
                       isDarkColor(palette.color(QPalette::HighlightedText)) ? plain : negative),
                   QIcon::Normal, QIcon::On);
    return icon;
}

QPixmap Theme::createColorAwarePixmap(const QString &name)
{
    return createColorAwarePixmap(name, applicationPalette());
}

// Keeps the image's own size, unlike the icon version, which renders at 64 pixels. An image that
// cannot be loaded gives a null pixmap.
QPixmap Theme::createColorAwarePixmap(const QString &name, const QPalette &palette)
{
    const QImage plain(name);
    if (isDarkColor(palette.color(QPalette::Base)))
        return QPixmap::fromImage(inverted(plain));
    return QPixmap::fromImage(plain);
}

QPixmap Theme::wizardApplicationLogo()
{
    const QString path = QLatin1String(themePrefix)
        + (darkMode() ? QStringLiteral("colored/white-") : QStringLiteral("colored/black-"))
        + QStringLiteral("wizard-halvix.png");
    return QPixmap(hidpiFileName(path));
}

QPixmap Theme::wizardHeaderLogo() const
{
    const QString base = QLatin1String(themePrefix) + QStringLiteral("colored/wizard_logo");
    if (useSvgIcons()) {
        const QIcon icon(base + QStringLiteral(".svg"));
        // actualSize() fits the logo into 128 by 64 and keeps its proportions, so the pixmap can
        // be smaller than that box.
        return icon.pixmap(icon.actualSize(QSize(128, 64)));
    }
    return QPixmap(hidpiFileName(base + QStringLiteral(".png")));
}

QPixmap Theme::wizardHeaderBanner() const
{
    const QColor color = wizardHeaderBackgroundColor();
    // A brand may return an invalid colour to have no banner; the null pixmap says so.
    if (!color.isValid())
        return {};

    QSize size(750, 78);
    if (const QScreen *screen = primaryScreen()) {
        // 96 dots per inch is the unscaled size. At 144 the factor is 1.5 and the banner becomes
        // 1125 by 117; below 96 it is not shrunk.
        const qreal factor = screen->logicalDotsPerInch() / 96.0;
        if (factor > 1)
            size *= factor;
    }
    QPixmap banner(size);
    banner.fill(color);
    return banner;
}

// Has three outcomes that callers must tell apart by type: an invalid variant when the brand ships
// no such file, the key as text when the file exists but does not load as an image, and otherwise
// the pixmap.
QVariant Theme::customMedia(CustomMediaType type) const
{
    QString key;
    switch (type) {
    case SetupTop:
        key = QStringLiteral("tLSetupTop");
        break;
    case SetupSide:
        key = QStringLiteral("tLSetupSide");
        break;
    case SetupBottom:
        key = QStringLiteral("tLSetupBottom");
        break;
    case SetupResultTop:
        key = QStringLiteral("tLSetupResultTop");
        break;
    }

    const QString path
        = QLatin1String(themePrefix) + QStringLiteral("colored/") + key + QStringLiteral(".png");
    if (!QFile::exists(path))
        return {};
    const QPixmap pixmap(path);
    if (pixmap.isNull())
        return key;
    return QVariant::fromValue(pixmap);
}

// ---- image sources

QUrl Theme::folderOffline() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-offline")));
}

QUrl Theme::stateOnlineImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-ok")));
}

// The sizes passed by these image sources count only with a PNG set. With SVG this gives the same
// address as folderOffline().
QUrl Theme::stateOfflineImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-offline"), 16));
}

QUrl Theme::statusOnlineImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("user-status-online"), 16));
}

QUrl Theme::statusDoNotDisturbImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("user-status-dnd"), 16));
}

QUrl Theme::statusAwayImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("user-status-away"), 16));
}

QUrl Theme::statusInvisibleImageSource() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("user-status-invisible"), 64));
}

QUrl Theme::syncStatusOk() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-ok"), 16));
}

QUrl Theme::syncStatusError() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-error"), 16));
}

QUrl Theme::syncStatusRunning() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-sync"), 16));
}

QUrl Theme::syncStatusPause() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-pause"), 16));
}

QUrl Theme::syncStatusWarning() const
{
    return imagePathToUrl(themeImagePath(QStringLiteral("state-warning"), 16));
}

// ---- texts

template<typename Result>
QString Theme::statusHeaderText(typename Result::Status status) const
{
    // There is no default branch, so the compiler can warn when a new status has no text; a value
    // outside the enumeration ends in the empty string below. The context name theme is part of
    // the key under which translations are found, so changing it would lose them.
    switch (status) {
    case SyncResult::Undefined:
        return QCoreApplication::translate("theme", "Sync status is unknown");
    case SyncResult::NotYetStarted:
        return QCoreApplication::translate("theme", "Waiting to start syncing");
    case SyncResult::SyncPrepare:
        return QCoreApplication::translate("theme", "Preparing to sync");
    case SyncResult::SyncRunning:
        return QCoreApplication::translate("theme", "Sync is running");
    case SyncResult::SyncAbortRequested:
        return QCoreApplication::translate("theme", "Stopping sync");
    case SyncResult::Success:
        return QCoreApplication::translate("theme", "Sync was successful");
    case SyncResult::Problem:
        return QCoreApplication::translate("theme",
                                           "Sync was successful but some files were ignored");
    case SyncResult::Error:
        return QCoreApplication::translate("theme", "Error occurred during sync");
    case SyncResult::SetupError:
        return QCoreApplication::translate("theme", "Error occurred during setup");
    case SyncResult::Paused:
        return QCoreApplication::translate("theme", "Sync is paused");
    }
    return {};
}

template QString Theme::statusHeaderText<SyncResult>(SyncResult::Status status) const;

QString Theme::about() const
{
    return tr("<p>Brennic Drive デスクトップクライアント %1</p>").arg(versionNumber());
}

QString Theme::aboutDetails() const
{
    // Both values go into one arg() call on purpose: chained calls would search the inserted text
    // again, and a percent sequence in the address could be taken for a placeholder.
    return tr("<p>Version %1. Help and documentation: <a href=\"%2\">here</a>.</p>")
               .arg(versionNumber(), helpUrl())
        + tr("<p><small>Supplied by %1.</small></p>").arg(QString::fromLatin1(supplierName));
}

QString Theme::aboutInfo() const
{
    // Keeps the first word only: a name such as Windows 11 would give Windows. value(0) gives an
    // empty string where there is no word, while an index could run out of range.
    const QString platformWord = Utility::platformName().split(QLatin1Char(' ')).value(0);
    return tr("<p>%1 Desktop Client</p>").arg(appName())
        + tr("<p>Version %1 (%2). Help and documentation: <a href=\"%3\">here</a>.</p>")
              .arg(versionNumber(), platformWord, helpUrl())
        + tr("<p><small>Using virtual files plugin: %1</small></p>")
              .arg(Vfs::modeToString(bestAvailableVfsMode()))
        + QStringLiteral("<br>%1").arg(QSysInfo::productType() + QLatin1Char('-')
                                       + QSysInfo::kernelVersion());
}

// Empty for a build without a known commit, so the about text gains no dead link. Otherwise the
// link carries the whole revision and the text its first six characters. Date and time are those
// at which this source file was compiled, which an incremental build may leave older than the
// program.
QString Theme::gitSHA1() const
{
    const QString revision = QStringLiteral(TAVREL_GIT_SHA1);
    if (revision.isEmpty())
        return {};
    return QCoreApplication::translate(
               "halvixTheme::aboutInfo()",
               "<p><small>Built from Git revision <a href=\"%1\">%2</a> on %3, %4 using Qt %5, "
               "%6</small></p>")
        .arg(QString::fromLatin1(commitPageUrl) + revision, revision.left(6),
             QStringLiteral(__DATE__), QStringLiteral(__TIME__), QString::fromLatin1(qVersion()),
             QSslSocket::sslLibraryVersionString());
}

// Plain text for a terminal, one fact per line. The Qt version in use and the one built against
// are both given, because a shared Qt can be replaced after the build.
QString Theme::versionSwitchOutput() const
{
    QString out;
    out += appName() + QStringLiteral(" version ") + version() + QLatin1Char('\n');
    out += QStringLiteral("Git revision ") + QStringLiteral(TAVREL_GIT_SHA1) + QLatin1Char('\n');
    out += QStringLiteral("Using Qt ") + QString::fromLatin1(qVersion())
        + QStringLiteral(", built against Qt ") + QStringLiteral(QT_VERSION_STR)
        + QLatin1Char('\n');
    // Empty when no GUI application runs, as in the console program; the line is then left out
    // rather than printed with empty quotes.
    const QString platformPlugin = QGuiApplication::platformName();
    if (!platformPlugin.isEmpty())
        out += QStringLiteral("Using Qt platform plugin '") + platformPlugin
            + QStringLiteral("'\n");
    out += QStringLiteral("Using '") + QSslSocket::sslLibraryVersionString()
        + QStringLiteral("'\n");
    out += QStringLiteral("Running on ") + Utility::platformName() + QStringLiteral(", ")
        + QSysInfo::currentCpuArchitecture() + QLatin1Char('\n');
    return out;
}

} // namespace ZAV
