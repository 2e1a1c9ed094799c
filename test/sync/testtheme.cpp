/*
 * Checks one theme singleton against the exact names, addresses, switches, pictures, colours and
 * texts expected of the brand. Most tests come in pairs: a _data function fills a table of inputs
 * and expected results, and the function of the same base name runs once per row. The theme is
 * shared by the whole run, so cleanup() puts the palette, the tray switch and the override address
 * back after a row, and tests that change other state undo that themselves. Pictures are judged by
 * rendering the resource here and comparing pixels. main() picks between the GUI tests and a small
 * console set that runs without a GUI application object.
 */
#include "base/syncresult.h"
#include "config/halvixtheme.h"
#include "config/theme.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSysInfo>
#include <QTest>

using namespace ZAV;

namespace {

// Ends in a slash, so rows append a folder and file name directly, as in prefix +
// "colored/state-ok.svg". testValues() pins Theme::themePrefix to the same text, which ties the
// paths built here to the ones the theme uses.
const QString prefix = QStringLiteral(":/client/theme/");

// The icon look-up is protected; QML and the tray reach it through the public icons, the
// tests ask it directly for names the public icons do not cover.
struct ThemeAccess : Theme
{
    // No ThemeAccess object is ever made. Naming the member through the derived class is what
    // makes the protected access legal, yet the resulting pointer belongs to Theme, so it can be
    // applied to the plain Theme singleton without a cast.
    static QIcon icon(const Theme *theme, const QString &name, bool sysTray)
    {
        return (theme->*(&ThemeAccess::themeIcon))(name, sysTray);
    }
};

// Image comparison also looks at the pixel format, and transparent pixels may carry leftover
// colour. Converting both sides brings them to one format and turns a pixel such as white with
// alpha 0 into plain zero, so two pictures that look alike compare equal. Use it on both sides of
// a comparison.
QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What the theme draws for an SVG resource: the whole picture scaled into a square.
QImage renderedSvg(const QString &path, int size)
{
    QSvgRenderer renderer(path);
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has uninitialised memory, so without this the parts the SVG leaves uncovered
    // would hold random pixels and the comparisons would be unreliable.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Passing the target rectangle stretches the drawing to the full square, whatever default size
    // the SVG states.
    renderer.render(&painter, QRectF(image.rect()));
    // Painting is finished before the image is handed out, so no painter is still active on the
    // returned picture.
    painter.end();
    return image;
}

// The image comes in by value, so the caller's picture keeps its pixels. InvertRgb leaves alpha
// alone: opaque black becomes opaque white, and a transparent background stays transparent.
QImage negative(QImage image)
{
    image.invertPixels(QImage::InvertRgb);
    return image;
}

// Stops at the first pixel with alpha above 0. A null image has no rows to scan and so counts as
// having nothing visible, which lets callers use this for failed pictures too.
bool hasVisiblePixel(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// Sets the three roles that the tests vary, and without a colour group, so the active, inactive
// and disabled groups agree. In testColorAware_data() Base decides the normal look of a picture
// and HighlightedText its selected look.
QPalette paletteWith(const QColor &window, const QColor &base, const QColor &highlightedText)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    return palette;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private:
    // Borrowed from Theme::instance() and not deleted here. The _data functions that need the
    // theme ask Theme::instance() again, so they do not depend on this field having been set.
    Theme *theme = nullptr;
    // The palette as it was before the first test, kept so that cleanup() can undo the
    // setPalette() calls made along the way.
    QPalette originalPalette;

private slots:
    // Runs once before the tests. The palette is saved here because several tests replace it, and
    // the library path is cut here because the switch and about-text tests expect virtual files to
    // be off.
    void initTestCase()
    {
        theme = Theme::instance();
        QVERIFY(theme);
        QCOMPARE(Theme::instance(), theme);
        // The expected values below are those of the brand's subclass, so a plain Theme would make
        // most of the tables meaningless. qobject_cast also proves that the subclass has its own
        // meta object, which testMetaObject() examines.
        QVERIFY(qobject_cast<HalvixTheme *>(theme));
        originalPalette = QGuiApplication::palette();
        // The virtual-files plug-ins are built beside the programs; the brand's answers are
        // checked without them first (testVirtualFilesPluginsBesideTheProgram has them back).
        QCoreApplication::removeLibraryPath(QCoreApplication::applicationDirPath());
    }

    // Qt Test calls this after a test function and after a data row, even when a check has failed.
    // It covers the palette, the monochrome switch and the override address; the remaining
    // switches are not reset here, so a test that flips them has to put them back, as
    // testSetterSignals() does.
    void cleanup()
    {
        QGuiApplication::setPalette(originalPalette);
        theme->setSystrayUseMonoIcons(false);
        theme->setOverrideServerUrl(QString());
    }

    // The actual values are read while the table is built, before the first row runs, so
    // testNames() merely compares two strings and the row name tells which getter differed.
    void testNames_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const Theme *t = Theme::instance();
        QTest::newRow("appName") << t->appName() << "Tavrel";
        QTest::newRow("appNameGUI") << t->appNameGUI() << "Tavrel";
        QTest::newRow("defaultClientFolder") << t->defaultClientFolder() << "Tavrel";
        QTest::newRow("configFileName") << t->configFileName() << "Tavrel.cfg";
        // The suffix is joined to the number without a separator, "3.0.0" and "stable" giving
        // "3.0.0stable". testAboutTexts() expects the about text to carry the number without the
        // suffix.
        QTest::newRow("version") << t->version() << "3.0.0stable";
        QTest::newRow("versionSuffix") << t->versionSuffix() << "stable";
        QTest::newRow("defaultServerFolder") << t->defaultServerFolder() << "/";
        QTest::newRow("quotaBaseFolder") << t->quotaBaseFolder() << "/";
        QTest::newRow("customUserID") << t->customUserID() << QString();
        QTest::newRow("userIDHint") << t->userIDHint() << QString();
        QTest::newRow("wizardUrlPostfix") << t->wizardUrlPostfix() << QString();
        QTest::newRow("enforcedLocale") << t->enforcedLocale() << QString();
        QTest::newRow("forceConfigAuthType") << t->forceConfigAuthType() << QString();
        // The qualified call skips virtual dispatch and asks the base class itself. Its hint is
        // empty, while the ordinary call in testAddresses_data() must give the brand's https
        // address.
        QTest::newRow("base wizardUrlHint") << t->Theme::wizardUrlHint() << QString();
        // The expected value is built from helpUrl() instead of being written out, so the two
        // addresses cannot drift apart: a help address ending in man_apps.php gives one ending in
        // man_apps.php/conflicts.html.
        QTest::newRow("conflictHelpUrl")
            << t->conflictHelpUrl() << t->helpUrl() + QStringLiteral("/conflicts.html");
    }

    void testNames()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void testAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        const Theme *t = Theme::instance();
        QTest::newRow("helpUrl") << t->helpUrl() << "/support/manual/man_apps.php";
        QTest::newRow("updateCheckUrl") << t->updateCheckUrl() << "/tavrel-updater/index.php";
        // An empty path here means that the path is not checked; testAddresses() then looks at
        // validity, scheme and host alone.
        QTest::newRow("wizardUrlHint") << t->wizardUrlHint() << QString();
    }

    void testAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, path);
        const QUrl url(address);
        QVERIFY2(url.isValid(), qPrintable(address));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        if (!path.isEmpty())
            QCOMPARE(url.path(), path);
    }

    void testValues()
    {
        QVERIFY(theme->isBranded());
        QCOMPARE(theme->newBigFolderSizeLimit(), qint64(500));
        QCOMPARE(theme->userIDType(), Theme::UserIDUserName);
        // The number is pinned beside the name, because reordering the enumerators would leave the
        // comparison by name intact while changing the value.
        QCOMPARE(int(theme->userIDType()), 0);
        QCOMPARE(Theme::defaultColor(), QColor(QStringLiteral("#4b67a8")));
        QCOMPARE(theme->wizardHeaderBackgroundColor(), QColor(QStringLiteral("#4b67a8")));
        QCOMPARE(theme->wizardHeaderTitleColor(), QColor(QStringLiteral("#ffffff")));
        // Resource paths in the other tests are put together from prefix, so a difference here
        // would explain a whole series of failures there.
        QCOMPARE(QString::fromLatin1(Theme::themePrefix), prefix);
    }

    // As in testNames_data(), the answers are taken when the table is built. Setters called by
    // earlier tests would therefore show up in the run-time rows, which is why tests that change a
    // switch restore its starting value.
    void testSwitches_data()
    {
        QTest::addColumn<bool>("actual");
        QTest::addColumn<bool>("expected");
        const Theme *t = Theme::instance();
        QTest::newRow("multiAccount") << t->multiAccount() << true;
        QTest::newRow("linkSharing") << t->linkSharing() << true;
        QTest::newRow("userGroupSharing") << t->userGroupSharing() << true;
        QTest::newRow("displayLegacyImportDialog") << t->displayLegacyImportDialog() << true;
        QTest::newRow("singleSyncFolder") << t->singleSyncFolder() << false;
        QTest::newRow("doNotUseProxy") << t->doNotUseProxy() << false;
        QTest::newRow("enableStaplingOCSP") << t->enableStaplingOCSP() << false;
        QTest::newRow("forbidBadSSL") << t->forbidBadSSL() << false;
        QTest::newRow("forceSystemNetworkProxy") << t->forceSystemNetworkProxy() << false;
        QTest::newRow("wizardHideExternalStorageConfirmationCheckbox")
            << t->wizardHideExternalStorageConfirmationCheckbox() << false;
        QTest::newRow("wizardHideFolderSizeLimitCheckbox")
            << t->wizardHideFolderSizeLimitCheckbox() << false;
        QTest::newRow("wizardSelectiveSyncDefaultNothing")
            << t->wizardSelectiveSyncDefaultNothing() << false;
        QTest::newRow("enforceVirtualFilesSyncFolder")
            << t->enforceVirtualFilesSyncFolder() << false;
        // False because initTestCase() took the program's directory off the library path.
        // testVirtualFilesPluginsBesideTheProgram() puts the directory back and gets true from the
        // same call.
        QTest::newRow("showVirtualFilesOption") << t->showVirtualFilesOption() << false;
        QTest::newRow("monoIconsAvailable") << t->monoIconsAvailable() << true;
        // Run-time values as they are after construction.
        QTest::newRow("forceOverrideServerUrl") << t->forceOverrideServerUrl() << true;
        QTest::newRow("multipleOverrideServers") << t->multipleOverrideServers() << false;
        // This and the two override rows give the starting point that testSetterSignals() and
        // testOverrideServerUrl() count their change signals from: virtual files off, the override
        // forced, and no list of servers.
        QTest::newRow("isVfsEnabled") << t->isVfsEnabled() << false;
        QTest::newRow("startLoginFlowAutomatically") << t->startLoginFlowAutomatically() << false;
        QTest::newRow("systrayUseMonoIcons") << t->systrayUseMonoIcons() << false;
    }

    void testSwitches()
    {
        QFETCH(bool, actual);
        QFETCH(bool, expected);
        QCOMPARE(actual, expected);
    }

    // Where the program may ignore file permissions (the probe stands in for root), the Cloud
    // Files mode is withheld and the option offers the suffix mode in its place.
    void testVirtualFilesPluginsBesideTheProgram_data()
    {
        // Both rows expect the option to be offered; what differs is the mode named in the about
        // text.
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<QString>("mode");
        QTest::newRow("unprivileged") << false << QStringLiteral("wincfapi");
        QTest::newRow("privileged") << true << QStringLiteral("suffix");
    }

    // Asks the same theme object that answered "no virtual files" before, now with the plug-ins
    // reachable. The theme must work out the mode at the time of the call, since both rows run in
    // one process and expect different modes.
    void testVirtualFilesPluginsBesideTheProgram()
    {
        QFETCH(bool, privileged);
        QFETCH(QString, mode);
        // The unary plus turns each captureless lambda into a plain function pointer, so both
        // branches of the conditional have one type and the probe can be passed on as a pointer.
        setFilePermissionsOverrideProbe(privileged ? +[] { return true; } : +[] { return false; });
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
        // Both answers are collected before anything is checked. A failing QVERIFY returns from
        // the function at once, and would otherwise leave the library path and the probe in place
        // for later tests; cleanup() does not reset these two.
        const bool shown = theme->showVirtualFilesOption();
        const QString info = theme->aboutInfo();
        QCoreApplication::removeLibraryPath(QCoreApplication::applicationDirPath());
        setFilePermissionsOverrideProbe(nullptr);
        QVERIFY(shown);
        QVERIFY2(
            info.contains(
                QStringLiteral("<p><small>Using virtual files plugin: %1</small></p>").arg(mode)),
            qPrintable(info));
    }

    // Covers two kinds of setter: the tray switch, which signals on every call, and the others,
    // which signal on a real change. The steps depend on the values the theme starts with and on
    // their order.
    void testSetterSignals()
    {
        // The tray asks for its icons again on every call, so this one always signals.
        QSignalSpy mono(theme, &Theme::systrayUseMonoIconsChanged);
        theme->setSystrayUseMonoIcons(false);
        theme->setSystrayUseMonoIcons(true);
        theme->setSystrayUseMonoIcons(true);
        QCOMPARE(mono.count(), 3);
        // at(0).at(0) is the first argument of the first signal. The three calls pass false, true
        // and true, so the first signal carries false and the last one true.
        QCOMPARE(mono.at(0).at(0).toBool(), false);
        QCOMPARE(mono.at(2).at(0).toBool(), true);
        QVERIFY(theme->systrayUseMonoIcons());

        // The switch starts as true, so setting true is no change and the count stays 0. False
        // twice gives one signal, and going back to true gives the second, which also restores the
        // starting value.
        QSignalSpy force(theme, &Theme::forceOverrideServerUrlChanged);
        theme->setForceOverrideServerUrl(true);
        QCOMPARE(force.count(), 0);
        theme->setForceOverrideServerUrl(false);
        theme->setForceOverrideServerUrl(false);
        QCOMPARE(force.count(), 1);
        QVERIFY(!theme->forceOverrideServerUrl());
        theme->setForceOverrideServerUrl(true);
        QCOMPARE(force.count(), 2);

        // Starts as false: the first call changes nothing, the second signals, the third repeats
        // the value, so the count is 1.
        QSignalSpy vfs(theme, &Theme::vfsEnabledChanged);
        theme->setVfsEnabled(false);
        theme->setVfsEnabled(true);
        theme->setVfsEnabled(true);
        QCOMPARE(vfs.count(), 1);
        QVERIFY(theme->isVfsEnabled());
        // cleanup() does not know this switch, so it is turned off here. That emits another
        // signal, which is why the count is checked beforehand.
        theme->setVfsEnabled(false);

        // Same pattern as for virtual files: false, true, true gives one signal, and the value is
        // put back at the end.
        QSignalSpy loginFlow(theme, &Theme::startLoginFlowAutomaticallyChanged);
        theme->setStartLoginFlowAutomatically(false);
        theme->setStartLoginFlowAutomatically(true);
        theme->setStartLoginFlowAutomatically(true);
        QCOMPARE(loginFlow.count(), 1);
        QVERIFY(theme->startLoginFlowAutomatically());
        theme->setStartLoginFlowAutomatically(false);
    }

    // The rows pin two rules. At most one quotation mark is taken off at each end, independently
    // of the other end, and the address counts as a list of servers when it is a JSON array with
    // at least one entry.
    void testOverrideServerUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("multiple");
        QTest::newRow("plain") << "https://cloud.example.org"
                               << "https://cloud.example.org" << false;
        QTest::newRow("quoted") << "\"https://cloud.example.org\""
                                << "https://cloud.example.org" << false;
        QTest::newRow("leading quote only") << "\"https://cloud.example.org"
                                            << "https://cloud.example.org" << false;
        QTest::newRow("trailing quote only") << "https://cloud.example.org\""
                                             << "https://cloud.example.org" << false;
        // Two marks stand at each end and one is removed from each, so the stored text still has a
        // pair around the letter. Stripping in a loop would break this row.
        QTest::newRow("inner quotes stay") << "\"\"a\"\""
                                           << "\"a\"" << false;
        // An array without entries is kept as text but offers nothing to choose from, so it does
        // not count as multiple servers. The object in the next row is valid JSON too, but not an
        // array.
        QTest::newRow("empty array") << "[]"
                                     << "[]" << false;
        QTest::newRow("object") << "{\"url\":\"https://a.example\"}"
                                << "{\"url\":\"https://a.example\"}" << false;
        // One entry is enough: "multiple" tells that the setting is a list, not that it holds more
        // than one server.
        QTest::newRow("one server") << "[{\"name\":\"A\",\"url\":\"https://a.example\"}]"
                                    << "[{\"name\":\"A\",\"url\":\"https://a.example\"}]" << true;
        // Quotes come off before the text is looked at as JSON. Were the order reversed, the
        // leading quotation mark would hide the array and the flag would be false.
        QTest::newRow("quoted array")
            << "\"[{\"name\":\"A\",\"url\":\"https://a.example\"},{\"name\":\"B\",\"url\":"
               "\"https://b.example\"}]\""
            << "[{\"name\":\"A\",\"url\":\"https://a.example\"},{\"name\":\"B\",\"url\":"
               "\"https://b.example\"}]"
            << true;
    }

    // Each row starts from the empty address that cleanup() leaves behind, so the first call is a
    // real change.
    void testOverrideServerUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QFETCH(bool, multiple);

        QSignalSpy changed(theme, &Theme::overrideServerUrlChanged);
        theme->setOverrideServerUrl(input);
        // For the quoted rows the input differs from the stored text. A setter that compared
        // before stripping the quotes would signal a second time here, so one signal shows that
        // the cleaned value is compared.
        theme->setOverrideServerUrl(input);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theme->overrideServerUrl(), stored);
        QCOMPARE(theme->multipleOverrideServers(), multiple);
        // Reads the value by property name, the way QML does, to make sure that it leads to the
        // same text as the getter.
        QCOMPARE(theme->property("overrideServerUrl").toString(), stored);
    }

    void testMetaObject()
    {
        // QML binds by these names, so their order and change signals are part of the contract.
        const QMetaObject *meta = &Theme::staticMetaObject;
        const QStringList properties{QStringLiteral("branded"),
                                     QStringLiteral("appNameGUI"),
                                     QStringLiteral("appName"),
                                     QStringLiteral("stateOnlineImageSource"),
                                     QStringLiteral("stateOfflineImageSource"),
                                     QStringLiteral("statusOnlineImageSource"),
                                     QStringLiteral("statusDoNotDisturbImageSource"),
                                     QStringLiteral("statusAwayImageSource"),
                                     QStringLiteral("statusInvisibleImageSource"),
                                     QStringLiteral("folderDisabledIcon"),
                                     QStringLiteral("folderOfflineIcon"),
                                     QStringLiteral("applicationIcon"),
                                     QStringLiteral("version"),
                                     QStringLiteral("helpUrl"),
                                     QStringLiteral("conflictHelpUrl"),
                                     QStringLiteral("overrideServerUrl"),
                                     QStringLiteral("forceOverrideServerUrl"),
                                     QStringLiteral("isVfsEnabled"),
                                     QStringLiteral("startLoginFlowAutomatically"),
                                     QStringLiteral("wizardHeaderTitleColor"),
                                     QStringLiteral("wizardHeaderBackgroundColor"),
                                     QStringLiteral("updateCheckUrl"),
                                     QStringLiteral("defaultColor"),
                                     QStringLiteral("systemPalette"),
                                     QStringLiteral("darkMode")};
        // Counting from propertyOffset() leaves out what QObject itself declares, such as
        // objectName. The lists are compared as a whole, so an added, missing or moved property
        // fails.
        QStringList actualProperties;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            actualProperties << QString::fromLatin1(meta->property(i).name());
        QCOMPARE(actualProperties, properties);

        // Maps a property to the signal that announces its change. A property absent from this
        // table has to be declared CONSTANT, so a new changeable property needs an entry both here
        // and in the list above.
        const QHash<QString, QString> notifiers{
            {QStringLiteral("overrideServerUrl"), QStringLiteral("overrideServerUrlChanged")},
            {QStringLiteral("forceOverrideServerUrl"),
             QStringLiteral("forceOverrideServerUrlChanged")},
            {QStringLiteral("isVfsEnabled"), QStringLiteral("vfsEnabledChanged")},
            {QStringLiteral("startLoginFlowAutomatically"),
             QStringLiteral("startLoginFlowAutomaticallyChanged")},
            {QStringLiteral("systemPalette"), QStringLiteral("systemPaletteChanged")},
            {QStringLiteral("darkMode"), QStringLiteral("darkModeChanged")}};
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString name = QString::fromLatin1(property.name());
            QVERIFY(property.isReadable());
            if (notifiers.contains(name)) {
                // The signal name does not have to follow the property name: isVfsEnabled is
                // announced by vfsEnabledChanged.
                QCOMPARE(QString::fromLatin1(property.notifySignal().name()), notifiers[name]);
                QVERIFY(!property.isConstant());
            } else {
                QVERIFY2(property.isConstant(), qPrintable(name));
            }
        }

        // The meta-object compiler lists signals ahead of slots and invokable methods and writes
        // normalised signatures, so a const QString & parameter appears as QString. The expected
        // list relies on both.
        QStringList methods;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            methods << QString::fromLatin1(meta->method(i).methodSignature());
        const QStringList expected{QStringLiteral("systrayUseMonoIconsChanged(bool)"),
                                   QStringLiteral("systemPaletteChanged(QPalette)"),
                                   QStringLiteral("darkModeChanged()"),
                                   QStringLiteral("overrideServerUrlChanged()"),
                                   QStringLiteral("forceOverrideServerUrlChanged()"),
                                   QStringLiteral("vfsEnabledChanged()"),
                                   QStringLiteral("startLoginFlowAutomaticallyChanged()"),
                                   QStringLiteral("setOverrideServerUrl(QString)"),
                                   QStringLiteral("setForceOverrideServerUrl(bool)"),
                                   QStringLiteral("setVfsEnabled(bool)"),
                                   QStringLiteral("setStartLoginFlowAutomatically(bool)"),
                                   QStringLiteral("systemPaletteHasChanged()"),
                                   QStringLiteral("getColorDarkness(QColor)"),
                                   QStringLiteral("isDarkColor(QColor)")};
        QCOMPARE(methods, expected);
        // The subclass must sit directly below Theme and add nothing of its own. The counts
        // include inherited members, so equal totals mean that the brand differs through overrides
        // alone and QML sees the same interface.
        QCOMPARE(HalvixTheme::staticMetaObject.superClass(), meta);
        QCOMPARE(HalvixTheme::staticMetaObject.methodCount(), meta->methodCount());
        QCOMPARE(HalvixTheme::staticMetaObject.propertyCount(), meta->propertyCount());

        // Starts as false so that the true expected below must have been written by the call.
        // Theme and test live in one thread, so the call by name runs directly and the result is
        // ready when it returns.
        bool dark = false;
        QVERIFY(QMetaObject::invokeMethod(theme, "isDarkColor", Q_RETURN_ARG(bool, dark),
                                          Q_ARG(QColor, QColor(Qt::black))));
        QVERIFY(dark);
        QCOMPARE(theme->property("appName").toString(), QStringLiteral("Tavrel"));
        QVERIFY(!theme->property("applicationIcon").value<QIcon>().isNull());
    }

    void testResources_data()
    {
        // Yields 30 rows: the 18 coloured files listed below, and six states in each of the two
        // monochrome flavours.
        QTest::addColumn<QString>("path");
        const QStringList colored{QStringLiteral("Brennic Drive-icon.svg"),
                                  QStringLiteral("state-ok.svg"),
                                  QStringLiteral("state-sync.svg"),
                                  QStringLiteral("state-pause.svg"),
                                  QStringLiteral("state-warning.svg"),
                                  QStringLiteral("state-error.svg"),
                                  QStringLiteral("state-offline.svg"),
                                  QStringLiteral("user-status-online.svg"),
                                  QStringLiteral("user-status-away.svg"),
                                  QStringLiteral("user-status-dnd.svg"),
                                  QStringLiteral("user-status-invisible.svg"),
                                  QStringLiteral("wizard_logo.svg"),
                                  QStringLiteral("wizard_logo.png"),
                                  QStringLiteral("wizard_logo@2x.png"),
                                  QStringLiteral("black-wizard-halvix.png"),
                                  QStringLiteral("black-wizard-halvix@2x.png"),
                                  QStringLiteral("white-wizard-halvix.png"),
                                  QStringLiteral("white-wizard-halvix@2x.png")};
        for (const QString &name : colored)
            QTest::newRow(qPrintable(QStringLiteral("colored/") + name))
                << prefix + QStringLiteral("colored/") + name;
        for (const QString &flavor : {QStringLiteral("white/"), QStringLiteral("black/")}) {
            for (const QString &state :
                 {QStringLiteral("ok"), QStringLiteral("sync"), QStringLiteral("pause"),
                  QStringLiteral("warning"), QStringLiteral("error"), QStringLiteral("offline")}) {
                // For example "white/" and "ok" give "white/state-ok.svg", used as the row name
                // and, behind the prefix, as the path.
                const QString name
                    = flavor + QStringLiteral("state-") + state + QStringLiteral(".svg");
                QTest::newRow(qPrintable(name)) << prefix + name;
            }
        }
    }

    // Every picture the theme asks for is there and draws something.
    void testResources()
    {
        QFETCH(QString, path);
        // Checked first so that a missing file is reported with its path, not as a picture that
        // fails to parse.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        if (path.endsWith(QLatin1String(".svg"))) {
            QVERIFY(QSvgRenderer(path).isValid());
            // A well-formed SVG can still draw nothing, so validity alone is not enough; at least
            // one pixel of the 32 by 32 rendering must show.
            QVERIFY(hasVisiblePixel(renderedSvg(path, 32)));
        } else {
            const QImage image(path);
            QVERIFY(!image.isNull());
            QVERIFY(hasVisiblePixel(image));
        }
    }

    // Statuses are given as numbers, which pins the values of the enumerators as well as their
    // icons and texts. Several statuses share a picture: NotYetStarted and SyncRunning both use
    // state-sync.
    void testSyncStateIcon_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("headerText");
        QTest::newRow("Undefined") << 0 << "state-warning"
                                   << "Sync status is unknown";
        QTest::newRow("NotYetStarted") << 1 << "state-sync"
                                       << "Waiting to start syncing";
        QTest::newRow("SyncPrepare") << 2 << "state-ok"
                                     << "Preparing to sync";
        QTest::newRow("SyncRunning") << 3 << "state-sync"
                                     << "Sync is running";
        QTest::newRow("SyncAbortRequested") << 4 << "state-pause"
                                            << "Stopping sync";
        QTest::newRow("Success") << 5 << "state-ok"
                                 << "Sync was successful";
        QTest::newRow("Problem") << 6 << "state-warning"
                                 << "Sync was successful but some files were ignored";
        QTest::newRow("Error") << 7 << "state-error"
                               << "Error occurred during sync";
        QTest::newRow("SetupError") << 8 << "state-error"
                                    << "Error occurred during setup";
        QTest::newRow("Paused") << 9 << "state-pause"
                                << "Sync is paused";
        // A value beyond the named statuses must not crash or yield an empty icon: it falls back
        // to the error picture and an empty text.
        QTest::newRow("unknown value") << 10 << "state-error" << QString();
    }

    // Each state draws its own resource at every size, in the window and in the tray.
    void testSyncStateIcon()
    {
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(QString, headerText);
        const auto syncStatus = static_cast<SyncResult::Status>(status);

        QCOMPARE(theme->statusHeaderText(syncStatus), headerText);

        const QIcon colored = theme->syncStateIcon(syncStatus, false);
        QVERIFY(!colored.isNull());
        // The icon must hold exactly these five sizes in this order. The list also drives the loop
        // below, where each size is compared with an SVG rendered at that very size, so a single
        // pixmap scaled up or down would not pass.
        const QList<QSize> sizes{QSize(16, 16), QSize(32, 32), QSize(64, 64), QSize(128, 128),
                                 QSize(256, 256)};
        QCOMPARE(colored.availableSizes(), sizes);
        for (const QSize &size : sizes) {
            QCOMPARE(premultiplied(colored.pixmap(size).toImage()),
                     premultiplied(renderedSvg(prefix + QStringLiteral("colored/") + name + ".svg",
                                               size.width())));
        }

        // Without monochrome icons the tray shows the coloured ones.
        QCOMPARE(premultiplied(theme->syncStateIcon(syncStatus, true).pixmap(32).toImage()),
                 premultiplied(colored.pixmap(32).toImage()));

        // Switched on for the rest of the test; cleanup() switches it off before the next row. The
        // coloured icon fetched earlier is kept as the reference for the comparisons that follow.
        theme->setSystrayUseMonoIcons(true);
        // Whether white or black is right depends on the desktop, so the test accepts either one
        // and then expects the picture from the folder that was named.
        const QString flavor = theme->systrayIconFlavor(true);
        QVERIFY(flavor == QLatin1String("white") || flavor == QLatin1String("black"));
        const QIcon tray = theme->syncStateIcon(syncStatus, true);
        QCOMPARE(premultiplied(tray.pixmap(32).toImage()),
                 premultiplied(renderedSvg(prefix + flavor + '/' + name + ".svg", 32)));
        // Guards against a tray icon that silently fell back to the coloured picture.
        QVERIFY(premultiplied(tray.pixmap(32).toImage())
                != premultiplied(colored.pixmap(32).toImage()));
        // The window icon keeps its colours while the tray is monochrome.
        QCOMPARE(premultiplied(theme->syncStateIcon(syncStatus, false).pixmap(32).toImage()),
                 premultiplied(colored.pixmap(32).toImage()));
    }

    void testNamedIcons()
    {
        // Compares an icon with its SVG at 64 pixels and gives back a bool, so it can be used
        // inside QVERIFY, which reports the line of the failing icon.
        const auto same = [](const QIcon &icon, const QString &path) {
            return premultiplied(icon.pixmap(64).toImage()) == premultiplied(renderedSvg(path, 64));
        };
        QVERIFY(same(theme->applicationIcon(), prefix + "colored/Brennic Drive-icon.svg"));
        QVERIFY(same(theme->folderDisabledIcon(), prefix + "colored/state-pause.svg"));
        QVERIFY(same(theme->folderOfflineIcon(), prefix + "colored/state-offline.svg"));
        theme->setSystrayUseMonoIcons(true);
        // The argument asks for the tray version, which follows the monochrome switch set just
        // above. The same call without it was checked against the coloured file.
        QVERIFY(same(theme->folderOfflineIcon(true),
                     prefix + theme->systrayIconFlavor(true) + "/state-offline.svg"));

        // A picture that does not exist still gives an icon, only an empty one.
        for (int i = 0; i < 5; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("Cannot open file.*no-such-picture"));
        // Each ignoreMessage() call expects one warning, and a warning that fails to arrive fails
        // the test. Five are expected, in line with the five sizes testSyncStateIcon() finds in an
        // icon, so changing the number of sizes means changing the loop as well.
        const QIcon missing = ThemeAccess::icon(theme, QStringLiteral("no-such-picture"), false);
        QVERIFY(!missing.isNull());
        QVERIFY(!hasVisiblePixel(missing.pixmap(32).toImage()));

        // The flag stands for a dark background. The test demands just that the two answers look
        // different; testBackgroundAwareFileName() pins which flavour belongs to which background.
        const QIcon onDark = theme->uiThemeIcon(QStringLiteral("state-ok.svg"), true);
        const QIcon onLight = theme->uiThemeIcon(QStringLiteral("state-ok.svg"), false);
        QVERIFY(!onDark.isNull() && !onLight.isNull());
        QVERIFY(premultiplied(onDark.pixmap(32).toImage())
                != premultiplied(onLight.pixmap(32).toImage()));
    }

    // The Ubuntu panel draws its tray icons in a light grey: white parts take that grey, the
    // rest of the picture and its transparent background stay as they are.
    void testUbuntuTint()
    {
        // Asks for a name no other test builds, so the icon is made afresh.
        qputenv("DESKTOP_SESSION", "ubuntu");
        const QIcon icon = ThemeAccess::icon(theme, QStringLiteral("user-status-dnd"), false);
        // Removed before the first check, as a failing comparison would leave the variable set for
        // later tests. The pixmap is taken afterwards, so the tint has to be applied while the
        // icon is built, not when it is drawn.
        qunsetenv("DESKTOP_SESSION");
        const QImage tinted = icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage plain = renderedSvg(prefix + "colored/user-status-dnd.svg", 32);
        // Makes sure that the reference is white in the centre. If the picture were redrawn with
        // another colour there, the tint check in the next line would no longer test the
        // replacement of white.
        QCOMPARE(plain.pixelColor(16, 16), QColor(Qt::white));
        QCOMPARE(tinted.pixelColor(16, 16), QColor(0xdf, 0xdb, 0xd2));
        // A point near the upper edge, outside the white part, must keep its colour, and the
        // corner below must stay transparent: the tint replaces white and does not wash over the
        // whole square.
        QCOMPARE(tinted.pixelColor(16, 3), plain.pixelColor(16, 3));
        QCOMPARE(qAlpha(tinted.pixel(0, 0)), 0);

        // Without the variable the same picture keeps its white.
        const QIcon untinted
            = ThemeAccess::icon(theme, QStringLiteral("user-status-online"), false);
        QCOMPARE(premultiplied(untinted.pixmap(32).toImage()),
                 premultiplied(renderedSvg(prefix + "colored/user-status-online.svg", 32)));
    }

    // Here the theme answers with addresses for QML instead of icons. The expected column holds
    // the bare file name, and testImageSources() adds the folder and the extension.
    void testImageSources_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("name");
        const Theme *t = Theme::instance();
        QTest::newRow("folderOffline") << t->folderOffline() << "state-offline";
        QTest::newRow("stateOnline") << t->stateOnlineImageSource() << "state-ok";
        QTest::newRow("stateOffline") << t->stateOfflineImageSource() << "state-offline";
        QTest::newRow("statusOnline") << t->statusOnlineImageSource() << "user-status-online";
        QTest::newRow("statusDoNotDisturb")
            << t->statusDoNotDisturbImageSource() << "user-status-dnd";
        QTest::newRow("statusAway") << t->statusAwayImageSource() << "user-status-away";
        QTest::newRow("statusInvisible")
            << t->statusInvisibleImageSource() << "user-status-invisible";
        QTest::newRow("syncStatusOk") << t->syncStatusOk() << "state-ok";
        QTest::newRow("syncStatusError") << t->syncStatusError() << "state-error";
        QTest::newRow("syncStatusRunning") << t->syncStatusRunning() << "state-sync";
        QTest::newRow("syncStatusPause") << t->syncStatusPause() << "state-pause";
        QTest::newRow("syncStatusWarning") << t->syncStatusWarning() << "state-warning";
    }

    void testImageSources()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, name);
        QCOMPARE(url.toString(), QStringLiteral("qrc:/client/theme/colored/") + name + ".svg");
        // QFile does not take a qrc address. The path part "/client/theme/colored/state-ok.svg"
        // with a colon in front is the same resource in the form that QFile understands.
        QVERIFY(QFile::exists(QLatin1Char(':') + url.path()));
    }

    // The rule in the rows: with a ratio above 1, "@2x" goes in before the extension, provided
    // that such a file exists. Otherwise the name comes back unchanged.
    void testHidpiFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("expected");
        const QString logo = prefix + "colored/black-wizard-halvix.png";
        const QString logo2x = prefix + "colored/black-wizard-halvix@2x.png";
        QTest::newRow("high resolution") << logo << 2.0 << logo2x;
        // 1.25 already asks for the doubled picture; the ratio is not rounded down to 1.
        QTest::newRow("fractional ratio") << logo << 1.25 << logo2x;
        QTest::newRow("normal resolution") << logo << 1.0 << logo;
        QTest::newRow("no variant")
            << prefix + "colored/state-ok.svg" << 2.0 << prefix + "colored/state-ok.svg";
        // Without a dot there is no place to insert the marker, so the name must come back as it
        // was even at high resolution.
        QTest::newRow("no dot") << prefix + "colored/wizard_logo" << 2.0
                                << prefix + "colored/wizard_logo";
    }

    void testHidpiFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(qreal, ratio);
        QFETCH(QString, expected);
        // A tiny image serves as the paint device, since its ratio can be set freely, which a real
        // screen does not allow.
        QImage device(4, 4, QImage::Format_ARGB32);
        device.setDevicePixelRatio(ratio);
        QCOMPARE(Theme::hidpiFileName(fileName, &device), expected);
        QCOMPARE(Theme::isHidpi(&device), ratio > 1);

        // Without a device the primary screen decides.
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // With no device given the answer depends on the machine. The expectation holds for a
        // screen of normal resolution, so a denser one skips this part.
        if (screen->devicePixelRatio() <= 1) {
            QCOMPARE(Theme::hidpiFileName(fileName), fileName);
            QVERIFY(!Theme::isHidpi());
        }
    }

    // This overload takes a bare file name and a background colour, and picks the folder itself:
    // white pictures for a dark background, black ones otherwise. The grey of 128 has a darkness
    // of about 0.498, just under one half, and so counts as light.
    void testBackgroundAwareFileName()
    {
        QCOMPARE(Theme::hidpiFileName(QStringLiteral("state-ok.svg"), QColor(Qt::black)),
                 prefix + "white/state-ok.svg");
        QCOMPARE(Theme::hidpiFileName(QStringLiteral("state-ok.svg"), QColor(Qt::white)),
                 prefix + "black/state-ok.svg");
        QCOMPARE(Theme::hidpiFileName(QStringLiteral("state-ok.svg"), QColor(128, 128, 128)),
                 prefix + "black/state-ok.svg");
    }

    // The rows show two independent decisions. The Off picture is inverted when the base colour is
    // dark, the On picture when the text on a selection is light, so the picture goes along with
    // the text beside it.
    void testColorAware_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("highlightedText");
        QTest::addColumn<bool>("offInverted");
        QTest::addColumn<bool>("onInverted");
        QTest::newRow("light base, light selection text")
            << QColor(Qt::white) << QColor(Qt::white) << false << true;
        QTest::newRow("dark base, light selection text")
            << QColor(42, 42, 42) << QColor(Qt::white) << true << true;
        QTest::newRow("light base, dark selection text")
            << QColor(Qt::white) << QColor(Qt::black) << false << false;
        QTest::newRow("dark base, dark selection text")
            << QColor(42, 42, 42) << QColor(20, 20, 20) << true << false;
    }

    void testColorAware()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, highlightedText);
        QFETCH(bool, offInverted);
        QFETCH(bool, onInverted);
        // The window colour is the same grey in all rows, so the different results must come from
        // the other two roles.
        const QPalette palette = paletteWith(QColor(Qt::gray), base, highlightedText);

        const QString svg = prefix + "black/state-ok.svg";
        const QImage plain = renderedSvg(svg, 64);
        const QImage inverted = negative(plain);
        // If inverting did not change this picture, the comparisons below could not tell the two
        // outcomes apart.
        QVERIFY(premultiplied(plain) != premultiplied(inverted));

        const QIcon icon = Theme::createColorAwareIcon(svg, palette);
        QCOMPARE(premultiplied(icon.pixmap(QSize(64, 64), QIcon::Normal, QIcon::Off).toImage()),
                 premultiplied(offInverted ? inverted : plain));
        QCOMPARE(premultiplied(icon.pixmap(QSize(64, 64), QIcon::Normal, QIcon::On).toImage()),
                 premultiplied(onInverted ? inverted : plain));

        // A pixmap has no On state, so it follows the base colour alone: rows with the same base
        // but different selection text expect the same picture. The size must survive the
        // inversion as well.
        const QString png = prefix + "colored/black-wizard-halvix.png";
        const QImage picture(png);
        const QPixmap pixmap = Theme::createColorAwarePixmap(png, palette);
        QCOMPARE(pixmap.size(), picture.size());
        QCOMPARE(premultiplied(pixmap.toImage()),
                 premultiplied(offInverted ? negative(picture) : picture));

        // The one-argument forms follow the application palette.
        QGuiApplication::setPalette(palette);
        QCOMPARE(premultiplied(Theme::createColorAwarePixmap(png).toImage()),
                 premultiplied(pixmap.toImage()));
        // pixmap(64) asks for the Normal and Off picture, so this compares the unselected look of
        // the two forms.
        QCOMPARE(premultiplied(Theme::createColorAwareIcon(svg).pixmap(64).toImage()),
                 premultiplied(icon.pixmap(64).toImage()));
    }

    // The expected numbers fit one minus the weighted brightness, with 0.299 for red, 0.587 for
    // green and 0.114 for blue. Pure blue gives 1 - 0.114 = 0.886, and yellow, with red and green
    // full, gives 1 - 0.886 = 0.114.
    void testColorDarkness_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("darkness");
        QTest::addColumn<bool>("dark");
        QTest::newRow("white") << QColor(Qt::white) << 0.0 << false;
        QTest::newRow("black") << QColor(Qt::black) << 1.0 << true;
        // These two neighbouring greys enclose the limit of one half: 128 gives about 0.498 and is
        // light, 127 gives about 0.502 and is dark.
        QTest::newRow("mid grey") << QColor(128, 128, 128) << 1.0 - 128.0 / 255.0 << false;
        QTest::newRow("grey 127") << QColor(127, 127, 127) << 1.0 - 127.0 / 255.0 << true;
        QTest::newRow("pure blue") << QColor(0, 0, 255) << 0.886 << true;
        QTest::newRow("yellow") << QColor(255, 255, 0) << 0.114 << false;
        // Red 75, green 103 and blue 168 weigh in at about 102.04, and 1 - 102.04 / 255 is about
        // 0.5999.
        QTest::newRow("brand blue") << QColor(0x4b, 0x67, 0xa8) << 0.5999 << true;
    }

    void testColorDarkness()
    {
        QFETCH(QColor, color);
        QFETCH(double, darkness);
        QFETCH(bool, dark);
        // The tolerance absorbs the rounding of the expected values, yet stays below the step of
        // about 0.0039 between two neighbouring greys, so an error of one grey level still shows.
        QVERIFY2(qAbs(Theme::getColorDarkness(color) - darkness) < 0.001,
                 qPrintable(QString::number(Theme::getColorDarkness(color))));
        QCOMPARE(Theme::isDarkColor(color), dark);
    }

    void testDarkMode()
    {
        const QPalette light = paletteWith(QColor(239, 239, 239), Qt::white, Qt::white);
        const QPalette lighter = paletteWith(QColor(250, 250, 250), Qt::white, Qt::white);
        const QPalette dark = paletteWith(QColor(53, 53, 53), QColor(42, 42, 42), Qt::white);

        // The light palette is applied and read before the spy exists, so a change caused by the
        // palette in force until then is not counted.
        QGuiApplication::setPalette(light);
        QVERIFY(!theme->darkMode());
        QSignalSpy changed(theme, &Theme::darkModeChanged);

        QGuiApplication::setPalette(dark);
        // No event loop runs between setting the palette and reading the count, so the theme has
        // to react within the setPalette() call.
        QCOMPARE(changed.count(), 1);
        QVERIFY(theme->darkMode());
        QVERIFY(theme->property("darkMode").toBool());

        // A new palette of the same brightness is no change of mode.
        QGuiApplication::setPalette(paletteWith(QColor(60, 60, 60), QColor(42, 42, 42), Qt::white));
        QCOMPARE(changed.count(), 1);

        QGuiApplication::setPalette(light);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!theme->darkMode());
        // Both palettes are light, with window greys of 239 and 250, so the mode stays the same
        // and the count remains at 2.
        QGuiApplication::setPalette(lighter);
        QCOMPARE(changed.count(), 2);
    }

    void testSystemPalette()
    {
        QPalette palette = paletteWith(QColor(53, 53, 53), QColor(42, 42, 42), Qt::white);
        // Link and shadow get colours unlikely to occur elsewhere in the palette, so a key that
        // returns the wrong role is noticed in the checks further down.
        palette.setColor(QPalette::Link, QColor(1, 2, 3));
        palette.setColor(QPalette::Shadow, QColor(4, 5, 6));
        QGuiApplication::setPalette(palette);
        // Qt may fill in roles that were not set when the palette is applied. The comparison
        // therefore uses the palette as it is in force, not the one put together above.
        const QPalette applied = QGuiApplication::palette();

        const QVariantMap map = theme->systemPalette();
        // The table below has 20 different keys and each has to be present, so with this size the
        // map cannot contain an extra one.
        QCOMPARE(map.size(), 20);
        const QHash<QString, QPalette::ColorRole> roles{
            {"base", QPalette::Base},
            {"alternateBase", QPalette::AlternateBase},
            {"text", QPalette::Text},
            {"toolTipBase", QPalette::ToolTipBase},
            {"toolTipText", QPalette::ToolTipText},
            {"brightText", QPalette::BrightText},
            {"buttonText", QPalette::ButtonText},
            {"button", QPalette::Button},
            {"highlightedText", QPalette::HighlightedText},
            {"placeholderText", QPalette::PlaceholderText},
            {"windowText", QPalette::WindowText},
            {"window", QPalette::Window},
            {"dark", QPalette::Dark},
            {"highlight", QPalette::Highlight},
            {"light", QPalette::Light},
            {"link", QPalette::Link},
            {"midlight", QPalette::Midlight},
            {"mid", QPalette::Mid},
            {"linkVisited", QPalette::LinkVisited},
            {"shadow", QPalette::Shadow}};
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            QVERIFY2(map.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(map.value(it.key()).value<QColor>(), applied.color(it.value()));
        }
        QCOMPARE(map.value("link").value<QColor>(), QColor(1, 2, 3));
        QCOMPARE(map.value("shadow").value<QColor>(), QColor(4, 5, 6));
        // The desktop's own palette stays in effect.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), QColor(53, 53, 53));

        // Calls the slot directly, as a change of the desktop's palette would, and checks that it
        // does not replace the application palette with another one.
        theme->systemPaletteHasChanged();
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
    }

    // The rows describe a text replacement: a link without a style gets one inserted right behind
    // "<a", a link that already has a colour style gets that colour exchanged, and any other
    // markup is left as it is.
    void testLinkColor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain link")
            << "See <a href=\"https://a.example\">here</a>." << QColor(255, 0, 0)
            << "See <a style='color:#ff0000;' href=\"https://a.example\">here</a>.";
        // The old colour mixes upper and lower case, so the search must accept both. The new one
        // is written in lower case.
        QTest::newRow("coloured link")
            << "<a style='color:#12ABef;' href='x'>x</a>" << QColor(0x61, 0x93, 0xdc)
            << "<a style='color:#6193dc;' href='x'>x</a>";
        // Both forms in one text: the first link needs the insertion and the second the exchange,
        // and neither may receive the style twice. Green 128 is 80 in hexadecimal, hence #008000.
        QTest::newRow("two links")
            << "<a href='1'>1</a> and <a style='color:#000000;' href='2'>2</a>" << QColor(0, 128, 0)
            << "<a style='color:#008000;' href='1'>1</a> and <a style='color:#008000;' "
               "href='2'>2</a>";
        QTest::newRow("no link") << "<p>plain text</p>" << QColor(255, 0, 0) << "<p>plain text</p>";
        // A style that is not a colour blocks the insertion too, so this link keeps its style and
        // gets no colour at all.
        QTest::newRow("other style stays")
            << "<a style='font-weight:bold;' href='x'>x</a>" << QColor(255, 0, 0)
            << "<a style='font-weight:bold;' href='x'>x</a>";
    }

    void testLinkColor()
    {
        QFETCH(QString, input);
        QFETCH(QColor, color);
        QFETCH(QString, expected);
        QString text = input;
        // The function edits the string it is given, so the result is read from the same variable.
        Theme::replaceLinkColorString(text, color);
        QCOMPARE(text, expected);
    }

    // On a dark background the answer is a fixed light blue, on a light one the link colour of the
    // application palette. A distinctive link colour is set first so that the two cannot be
    // confused.
    void testBackgroundAwareLinkColor()
    {
        QPalette palette = paletteWith(QColor(239, 239, 239), Qt::white, Qt::white);
        palette.setColor(QPalette::Link, QColor(0, 0, 200));
        QGuiApplication::setPalette(palette);

        QCOMPARE(Theme::getBackgroundAwareLinkColor(QColor(20, 20, 20)), QColor(0x61, 0x93, 0xdc));
        QCOMPARE(Theme::getBackgroundAwareLinkColor(QColor(Qt::white)), QColor(0, 0, 200));
        // Without an argument the background comes from the application palette, which is light at
        // this point.
        QCOMPARE(Theme::getBackgroundAwareLinkColor(), QColor(0, 0, 200));

        QString onLight = QStringLiteral("<a href='x'>x</a>");
        Theme::replaceLinkColorStringBackgroundAware(onLight);
        // Blue 200 is c8 in hexadecimal, so the palette's link colour appears as #0000c8.
        QCOMPARE(onLight, QStringLiteral("<a style='color:#0000c8;' href='x'>x</a>"));
        QString onDark = QStringLiteral("<a href='x'>x</a>");
        Theme::replaceLinkColorStringBackgroundAware(onDark, QColor(30, 30, 30));
        QCOMPARE(onDark, QStringLiteral("<a style='color:#6193dc;' href='x'>x</a>"));

        // Just the base turns dark while the window stays at the light grey 239, and the answer
        // switches to the light blue. So Base, not Window, serves as the default background.
        palette.setColor(QPalette::Base, QColor(42, 42, 42));
        QGuiApplication::setPalette(palette);
        QCOMPARE(Theme::getBackgroundAwareLinkColor(), QColor(0x61, 0x93, 0xdc));
    }

    void testWizardImages()
    {
        // The logo is chosen by the palette in force when it is requested: the black drawing on a
        // light palette, the white one on a dark palette. The same theme object has to give both
        // answers in turn.
        QGuiApplication::setPalette(paletteWith(QColor(239, 239, 239), Qt::white, Qt::white));
        const QPixmap onLight = theme->wizardApplicationLogo();
        QCOMPARE(premultiplied(onLight.toImage()),
                 premultiplied(QImage(prefix + "colored/black-wizard-halvix.png")));
        QGuiApplication::setPalette(paletteWith(QColor(53, 53, 53), QColor(42, 42, 42), Qt::white));
        const QPixmap onDark = theme->wizardApplicationLogo();
        QCOMPARE(premultiplied(onDark.toImage()),
                 premultiplied(QImage(prefix + "colored/white-wizard-halvix.png")));

        const QPixmap header = theme->wizardHeaderLogo();
        QVERIFY(!header.isNull());
        // The limit is 128 by 64 in logical pixels, while width() counts device pixels. At a ratio
        // of 2 the pixmap may therefore be up to 256 by 128.
        QVERIFY(header.width() <= 128 * header.devicePixelRatio());
        QVERIFY(header.height() <= 64 * header.devicePixelRatio());
        QVERIFY(hasVisiblePixel(header.toImage()));

        const QScreen *screen = QGuiApplication::primaryScreen();
        // The banner grows with the screen's resolution but does not shrink below this size. At
        // 144 dots per inch the factor is 1.5, which gives 1125 by 117; at 96 or less it stays at
        // 750 by 78.
        QSize bannerSize(750, 78);
        if (screen->logicalDotsPerInch() / 96.0 > 1)
            bannerSize *= screen->logicalDotsPerInch() / 96.0;
        const QImage banner = theme->wizardHeaderBanner().toImage();
        QCOMPARE(banner.size(), bannerSize);
        // Opposite corners are sampled, so a banner enlarged without filling its new area would
        // fail at the far corner.
        QCOMPARE(banner.pixelColor(0, 0), QColor(0x4b, 0x67, 0xa8));
        QCOMPARE(banner.pixelColor(banner.width() - 1, banner.height() - 1),
                 QColor(0x4b, 0x67, 0xa8));
    }

    // Goes through the media types by number, 0 to 4, and casts them in the test, so a type added
    // with a higher number needs the limit raised here.
    void testCustomMedia_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 0; type <= 4; ++type)
            QTest::newRow(qPrintable(QString::number(type))) << type;
    }

    // This brand has no pictures of its own on the setup pages.
    void testCustomMedia()
    {
        QFETCH(int, type);
        QVERIFY(!theme->customMedia(static_cast<Theme::CustomMediaType>(type)).isValid());
    }

    void testAboutTexts()
    {
        // Compared as a whole, including the Japanese wording and the product name, which differs
        // from the application name that aboutInfo() starts with. The version appears without its
        // suffix.
        QCOMPARE(theme->about(),
                 QStringLiteral("<p>Brennic Drive デスクトップクライアント 3.0.0</p>"));

        const QString details = theme->aboutDetails();
        QVERIFY(details.contains(QLatin1String("3.0.0")));
        QVERIFY(details.contains(QStringLiteral("href=\"%1\"").arg(theme->helpUrl())));

        // Besides the fixed opening, this text reports the state of the machine. The line on
        // virtual files reads "off" because the plug-ins are out of reach here;
        // testVirtualFilesPluginsBesideTheProgram() expects a mode name in the same place.
        const QString info = theme->aboutInfo();
        QVERIFY(info.startsWith(QLatin1String("<p>Tavrel Desktop Client</p>")));
        QVERIFY(info.contains(QLatin1String("3.0.0")));
        QVERIFY(info.contains(QStringLiteral("href=\"%1\">here</a>").arg(theme->helpUrl())));
        QVERIFY(
            info.contains(QLatin1String("<p><small>Using virtual files plugin: off</small></p>")));
        QVERIFY(info.endsWith(
            QStringLiteral("<br>%1-%2").arg(QSysInfo::productType(), QSysInfo::kernelVersion())));
    }

    void testVersionTexts()
    {
        const QString output = theme->versionSwitchOutput();
        QVERIFY(output.endsWith(QLatin1Char('\n')));
        // The closing line break is cut off first, as split() would otherwise add an empty seventh
        // entry and the count below would be wrong.
        const QStringList lines = output.chopped(1).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QStringLiteral("Tavrel version 3.0.0stable"));
        QVERIFY(lines.at(1).startsWith(QLatin1String("Git revision ")));
        // qVersion() is the library loaded at run time and QT_VERSION_STR the one compiled
        // against; they may differ, so each has its own place in the line.
        QCOMPARE(lines.at(2),
                 QStringLiteral("Using Qt %1, built against Qt %2")
                     .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
        // The GUI tests have to be started with the offscreen platform plug-in; under another one
        // this line carries a different name and the check fails.
        QCOMPARE(lines.at(3), QStringLiteral("Using Qt platform plugin 'offscreen'"));
        QVERIFY(lines.at(4).startsWith(QLatin1String("Using '")));
        QVERIFY(lines.at(4).endsWith(QLatin1Char('\'')));
        // The opening "Using '" has seven characters and the closing quotation mark is one more,
        // so a longer line means that something is named between the marks.
        QVERIFY(lines.at(4).size() > 8);
        QVERIFY(lines.at(5).startsWith(QLatin1String("Running on ")));
        QVERIFY(lines.at(5).endsWith(QStringLiteral(", ") + QSysInfo::currentCpuArchitecture()));

        // "Git revision " is 13 characters long, and the rest of the line is the revision. It may
        // be empty, in which case gitSHA1() has to be empty as well.
        const QString revision = lines.at(1).mid(13);
        const QString sha = theme->gitSHA1();
        if (revision.isEmpty()) {
            QVERIFY(sha.isEmpty());
        } else {
            // A full revision has 40 characters. The about text puts it at the end of the link
            // address and shows its first six as the link text.
            QCOMPARE(revision.size(), 40);
            QVERIFY(sha.startsWith(QLatin1String("<p><small>Built from Git revision <a href=\"")));
            QVERIFY(sha.contains(revision + QStringLiteral("\">") + revision.left(6) + "</a> on "));
            QVERIFY(sha.contains(QStringLiteral(" using Qt ") + QString::fromLatin1(qVersion())));
        }
    }
};

// The console program has no GUI application object: names, texts and the palette questions
// must still answer there, without palette or screens.
class TestThemeConsole : public QObject
{
    Q_OBJECT

private slots:
    // Needs a process started with the console variable, as main() decides which application
    // object exists.
    void testWithoutGuiApplication()
    {
        // Proves the premise first: with a GUI application present the remaining checks would say
        // nothing about the console case.
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        Theme *theme = Theme::instance();
        QCOMPARE(theme->appName(), QStringLiteral("Tavrel"));
        QVERIFY(!theme->darkMode());
        // The map keeps its 20 entries, so code that looks up a role by name finds the same keys
        // as in the GUI program.
        QCOMPARE(theme->systemPalette().size(), 20);
        QVERIFY(!Theme::isHidpi());
        // A doubled version of this picture exists, but without a screen the ratio counts as
        // normal and the plain name is returned.
        QCOMPARE(Theme::hidpiFileName(prefix + "colored/black-wizard-halvix.png"),
                 prefix + "colored/black-wizard-halvix.png");
        QVERIFY(theme->aboutInfo().startsWith(QLatin1String("<p>Tavrel Desktop Client</p>")));

        // No platform plug-in, so no line about it.
        const QStringList lines = theme->versionSwitchOutput().chopped(1).split(QLatin1Char('\n'));
        // One line fewer than in testVersionTexts(), so the two lines after the missing one move
        // up to positions 3 and 4.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("Tavrel version 3.0.0stable"));
        QVERIFY(lines.at(3).startsWith(QLatin1String("Using '")));
        QVERIFY(lines.at(4).startsWith(QLatin1String("Running on ")));
    }
};

// A process can hold one application object at a time, so the two sets need separate runs. The
// presence of the variable selects the console set, and its value is not looked at. The
// application object is created before the test object and therefore destroyed after it. The exit
// code comes from qExec() and is 0 when no test failed.
int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet("TAVREL_THEME_CONSOLE")) {
        QCoreApplication app(argc, argv);
        TestThemeConsole test;
        return QTest::qExec(&test, argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "testtheme.moc"
