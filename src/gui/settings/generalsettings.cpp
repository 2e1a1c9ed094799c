/*
 * Shows stored settings in a form and writes the user's changes back. A load fills the widgets
 * from a ConfigFile; after that their signals drive the writes, four settings together through
 * saveMiscSettings() and the others through a slot of their own. A load also runs when an account
 * is added, and _currentlyLoading keeps the shared save from taking it for user input. The
 * navigation-pane hook is state of the whole process, shared by the pages and installed through a
 * static setter.
 */
#include "settings/generalsettings.h"
#include "ui_generalsettings.h"

#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktop/tesselgui.h"
#include "settings/debugarchive.h"
#include "settings/ignorelisteditor.h"
#include "settings/legalnotice.h"
#include "utility.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStandardPaths>

namespace ZAV {

Q_LOGGING_CATEGORY(lcGeneralSettings, "brennicdrive.gui.generalsettings", QtInfoMsg)

namespace {
std::function<void(bool)> navigationPaneSwitch;

// The name under which autostart entries are looked up and set. The calls have to agree on it, or
// the page would test one entry and write another.
QString appWord()
{
    return Theme::instance()->appName();
}
} // namespace

GeneralSettings::GeneralSettings(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::GeneralSettings>())
{
    _ui->setupUi(this);

    connect(_ui->serverNotificationsCheckBox, &QAbstractButton::toggled, this,
            &GeneralSettings::slotToggleOptionalServerNotifications);
    _ui->serverNotificationsCheckBox->setToolTip(
        tr("Server notifications that require attention."));

    // This box and the one above are connected before the first load, and their slots do not look
    // at _currentlyLoading. A stored value that differs from the form's initial state therefore
    // runs the slot, which stores the same value again and, for this box, also calls the pane
    // switch.
    connect(_ui->showInExplorerNavigationPaneCheckBox, &QAbstractButton::toggled, this,
            &GeneralSettings::slotShowInExplorerNavigationPane);

    // With system-wide autostart the box is a mere indicator: its slot stays unconnected, so
    // checking it here changes neither the configuration nor the user's own entry.
    if (Utility::hasSystemLaunchOnStartup(appWord())) {
        _ui->autostartCheckBox->setChecked(true);
        _ui->autostartCheckBox->setDisabled(true);
        _ui->autostartCheckBox->setToolTip(
            tr("You cannot disable autostart because system-wide autostart is enabled."));
    } else {
        // Connected first: a stored "on" runs the slot once, which restores a missing entry.
        connect(_ui->autostartCheckBox, &QAbstractButton::toggled, this,
                &GeneralSettings::slotToggleLaunchOnStartup);
        _ui->autostartCheckBox->setChecked(ConfigFile().launchOnSystemStartup());
    }

    _ui->infoAndUpdatesLabel->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    _ui->infoAndUpdatesLabel->setText(Theme::instance()->about());
    // Without this a click on a link would only emit linkActivated(), which nothing here handles.
    _ui->infoAndUpdatesLabel->setOpenExternalLinks(true);

    // Runs before the save slots below are connected, so filling the form for the first time does
    // not trigger the shared save.
    loadMiscSettings();

    connect(_ui->crashreporterCheckBox, &QAbstractButton::toggled, this,
            &GeneralSettings::saveMiscSettings);
    connect(_ui->newFolderLimitCheckBox, &QAbstractButton::toggled, this,
            &GeneralSettings::saveMiscSettings);
    connect(_ui->newFolderLimitSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &GeneralSettings::saveMiscSettings);
    connect(_ui->newExternalStorage, &QAbstractButton::toggled, this,
            &GeneralSettings::saveMiscSettings);
    connect(_ui->moveFilesToTrashCheckBox, &QAbstractButton::toggled, this,
            &GeneralSettings::saveMiscSettings);

    // The spin box only means something while its limit is on.
    _ui->newFolderLimitSpinBox->setEnabled(_ui->newFolderLimitCheckBox->isChecked());
    // toggled() reports changes only, which is why the loaded state is applied by hand first. The
    // connection then also follows a later reload.
    connect(_ui->newFolderLimitCheckBox, &QAbstractButton::toggled, _ui->newFolderLimitSpinBox,
            &QWidget::setEnabled);

    // No crash reporter is built in; the navigation pane exists on every system we run on.
    _ui->crashreporterCheckBox->setVisible(false);

    connect(_ui->ignoredFilesButton, &QAbstractButton::clicked, this,
            &GeneralSettings::slotIgnoreFilesEditor);

    connect(AccountManager::instance(), &AccountManager::accountAdded, this,
            &GeneralSettings::loadMiscSettings);

    customizeStyle();
}

// Defined here because the header only declares Ui::GeneralSettings, and unique_ptr needs the
// complete type to delete it.
GeneralSettings::~GeneralSettings() = default;

QSize GeneralSettings::sizeHint() const
{
    return {800, QWidget::sizeHint().height()};
}

bool GeneralSettings::hasNavigationPaneSwitch()
{
    return bool(navigationPaneSwitch);
}

// Replaces the hook for every page. A switch installed after a page was built misses any call made
// while that page was loading.
void GeneralSettings::setNavigationPaneSwitch(std::function<void(bool)> apply)
{
    navigationPaneSwitch = std::move(apply);
}

void GeneralSettings::loadMiscSettings()
{
    // The former value is put back at the end instead of false, so that a nested load cannot lift
    // the guard of the one around it.
    const bool wasLoading = _currentlyLoading;
    // Each setChecked() below may emit toggled(). Unguarded, the first change would make
    // saveMiscSettings() write widgets that are not refreshed yet over their stored values.
    _currentlyLoading = true;
    const ConfigFile cfg;
    _ui->serverNotificationsCheckBox->setChecked(cfg.optionalServerNotifications());
    _ui->showInExplorerNavigationPaneCheckBox->setChecked(cfg.showInExplorerNavigationPane());
    _ui->crashreporterCheckBox->setChecked(cfg.crashReporter());
    _ui->newExternalStorage->setChecked(cfg.confirmExternalStorage());
    _ui->moveFilesToTrashCheckBox->setChecked(cfg.moveToTrash());
    const auto newFolderLimit = cfg.newBigFolderSizeLimit();
    _ui->newFolderLimitCheckBox->setChecked(newFolderLimit.first);
    // The spin box clamps what it is given to its own range.
    _ui->newFolderLimitSpinBox->setValue(int(newFolderLimit.second));
    _ui->newExternalStorage->setChecked(cfg.confirmExternalStorage());
    _currentlyLoading = wasLoading;
}

// Writes all four settings whichever widget changed, so every widget has to hold its current value
// by the time this runs.
void GeneralSettings::saveMiscSettings()
{
    if (_currentlyLoading)
        return;
    ConfigFile cfg;
    cfg.setCrashReporter(_ui->crashreporterCheckBox->isChecked());
    cfg.setMoveToTrash(_ui->moveFilesToTrashCheckBox->isChecked());
    // The number is stored even while the limit is off: an unchecked box with 500 beside it gives
    // (false, 500), and checking it again brings back the 500.
    cfg.setNewBigFolderSizeLimit(_ui->newFolderLimitCheckBox->isChecked(),
                                 _ui->newFolderLimitSpinBox->value());
    cfg.setConfirmExternalStorage(_ui->newExternalStorage->isChecked());
}

void GeneralSettings::slotToggleLaunchOnStartup(bool enable)
{
    // Compared with the actual entry, not with the configuration. A stored "on" with its entry
    // present gives true == true and ends here; with the entry missing it is true against false,
    // and the entry is set again.
    if (enable == Utility::hasLaunchOnStartup(appWord()))
        return;
    ConfigFile().setLaunchOnSystemStartup(enable);
    Utility::setLaunchOnStartup(appWord(), Theme::instance()->appNameGUI(), enable);
}

void GeneralSettings::slotToggleOptionalServerNotifications(bool enable)
{
    ConfigFile().setOptionalServerNotifications(enable);
}

void GeneralSettings::slotToggleChatNotifications(bool enable)
{
    ConfigFile().setShowChatNotifications(enable);
}

void GeneralSettings::slotToggleCallNotifications(bool enable)
{
    ConfigFile().setShowCallNotifications(enable);
}

void GeneralSettings::slotShowInExplorerNavigationPane(bool show)
{
    // Stored before the hook is called, so a hook that reads the configuration finds the new
    // value.
    ConfigFile().setShowInExplorerNavigationPane(show);
    // Calling an empty std::function throws, hence the test.
    if (navigationPaneSwitch)
        navigationPaneSwitch(show);
}

void GeneralSettings::slotIgnoreFilesEditor()
{
    // open() below returns at once, so the button can be reached again while an editor exists. The
    // QPointer becomes null when the editor is deleted, and the next click then builds a new one.
    if (_ignoreEditor) {
        tesselGui::bringToFront(_ignoreEditor);
        return;
    }
    auto *editor = new IgnoreListEditor(this);
    _ignoreEditor = editor;
    // The editor deletes itself when it is accepted, rejected or closed; otherwise each one would
    // stay alive as a child of this page.
    editor->setAttribute(Qt::WA_DeleteOnClose, true);
    editor->open();
}

void GeneralSettings::slotCreateDebugArchive()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Create Debug Archive"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        tr("Zip Archives") + QStringLiteral(" (*.zip)"));
    // An empty name means that the user cancelled the file dialog.
    if (fileName.isEmpty())
        return;
    createDebugArchive(fileName);
}

bool GeneralSettings::createDebugArchive(const QString &fileName)
{
    // The folder is tested before any entries are collected. For "/home/u/a.zip" that is
    // "/home/u"; a relative name is resolved against the current directory.
    const QFileInfo folder(QFileInfo(fileName).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        QMessageBox::critical(this, tr("Failed to create debug archive"),
                              tr("Could not create debug archive in selected location!"),
                              QMessageBox::Ok);
        return false;
    }

    const DebugArchive::Result result = DebugArchive::write(
        fileName, DebugArchive::collectEntries(), QCoreApplication::arguments());
    if (!result.written) {
        QMessageBox::critical(this, tr("Failed to create debug archive"),
                              tr("Could not create debug archive in selected location!")
                                  + QStringLiteral("\n\n") + result.error,
                              QMessageBox::Ok);
        return false;
    }
    // Skipped files do not count as failure: the archive exists, so the user gets a warning with
    // their names and the caller gets true.
    if (!result.skipped.isEmpty()) {
        QMessageBox::warning(this, tr("Debug Archive Created"),
                             tr("Debug archive is created at %1").arg(fileName)
                                 + QStringLiteral("\n\n")
                                 + tr("These files could not be added:\n%1")
                                       .arg(result.skipped.join(QLatin1Char('\n'))));
        return true;
    }
    QMessageBox::information(this, tr("Debug Archive Created"),
                             tr("Debug archive is created at %1").arg(fileName));
    return true;
}

void GeneralSettings::slotShowLegalNotice()
{
    auto notice = std::make_unique<LegalNotice>();
    notice->exec();
}

void GeneralSettings::slotStyleChanged()
{
    customizeStyle();
}

void GeneralSettings::customizeStyle()
{
    // Starts from the theme's own text each time, because the link colours are replaced in place
    // and the label's text already carries those of the former style.
    QString about = Theme::instance()->about();
    Theme::replaceLinkColorStringBackgroundAware(about);
    _ui->infoAndUpdatesLabel->setText(about);
    _ui->updatesContainer->setVisible(false);
}

} // namespace ZAV
