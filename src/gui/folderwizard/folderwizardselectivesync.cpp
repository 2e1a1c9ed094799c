/*
 * Lets the user either leave server folders out of the connection or use virtual files for all of
 * it. initializePage reads the wizard's "targetPath" and the "sourceFolder" field, starts the
 * tree's listing and resets the check box; validatePage writes the outcome back as wizard
 * properties. The check box, where it exists, rules the tree: while it is checked the tree is
 * disabled and its block list is not handed over. A click that checks the box also asks for
 * confirmation, and the answer can arrive after the click handler has returned.
 */
#include "folderwizard/folderwizardselectivesync.h"

#include "config/theme.h"
#include "folderwizard/selectivesyncwidget.h"
#include "utility.h"
#include "vfs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

#include <functional>

namespace ZAV {

namespace {

// The question asked before a folder is switched to virtual files: none for the Cloud Files
// mode, a warning about the experimental placeholders otherwise. The answer comes later, to the
// callback; the box does not block.
void askExperimentalVirtualFilesFeature(QWidget *receiver,
                                        const std::function<void(bool)> &callback)
{
    // Here the callback runs before the function returns; in the other modes it runs after the
    // return, so a caller must cope with both orders.
    if (bestAvailableVfsMode() == Vfs::WindowsCfApi) {
        callback(true);
        return;
    }
    QString text
        = QCoreApplication::translate(
              "ZAV::TesselWizard",
              "When the \"virtual files\" mode is enabled no files will be downloaded initially. "
              "Instead, a tiny \"%1\" file will be created for each file that exists on the "
              "server. The contents can be downloaded by running these files or by using their "
              "context menu.\n\nThe virtual files mode is mutually exclusive with selective "
              "sync. Currently unselected folders will be translated to online-only folders and "
              "your selective sync settings will be reset.\n\nSwitching to this mode will abort "
              "any currently running synchronization.\n\nThis is a new, experimental mode. If "
              "you decide to use it, please report any issues that come up.")
              .arg(QStringLiteral(".brennicdrive"));
    // The user learns why this mode, and not the Cloud Files one, is offered.
    if (const QString withheld = vfsModeWithheldReason(Vfs::WindowsCfApi); !withheld.isEmpty()) {
        text = QCoreApplication::translate("ZAV::TesselWizard",
                                           "%1 The suffix mode is offered instead.")
                   .arg(withheld)
            + QStringLiteral("\n\n") + text;
    }
    auto *box = new QMessageBox(
        QMessageBox::Warning,
        QCoreApplication::translate("ZAV::TesselWizard", "Enable experimental feature?"), text,
        QMessageBox::NoButton, receiver);
    // Kept to compare with the clicked button: closing the box in any way other than this button
    // answers false.
    QPushButton *accept = box->addButton(
        QCoreApplication::translate("ZAV::TesselWizard", "Enable experimental placeholder mode"),
        QMessageBox::AcceptRole);
    box->addButton(QCoreApplication::translate("ZAV::TesselWizard", "Stay safe"),
                   QMessageBox::RejectRole);
    // The receiver is the connection's context, so no answer is delivered once it is gone. The box
    // is deleted later, not at once, because it is still emitting finished at this point.
    QObject::connect(box, &QMessageBox::finished, receiver, [box, accept, callback] {
        callback(box->clickedButton() == accept);
        box->deleteLater();
    });
    box->open();
}

} // namespace

FolderWizardSelectiveSync::FolderWizardSelectiveSync(const AccountPtr &account)
{
    auto *layout = new QVBoxLayout(this);
    _selectiveSync = new SelectiveSyncWidget(account, this);
    layout->addWidget(_selectiveSync);

    // Without the theme's option or a usable mode the pointer stays null, which initializePage and
    // validatePage test before they touch the box.
    if (Theme::instance()->showVirtualFilesOption() && bestAvailableVfsMode() != Vfs::Off) {
        _virtualFilesCheckBox = new QCheckBox(virtualFilesText());
        _virtualFilesCheckBox->setObjectName(QStringLiteral("virtualFilesCheckBox"));
        // clicked comes from the user alone, while stateChanged follows setChecked too: values
        // preset by code raise no question, yet still switch the tree on or off.
        connect(_virtualFilesCheckBox, &QCheckBox::clicked, this,
                &FolderWizardSelectiveSync::virtualFilesCheckboxClicked);
        connect(_virtualFilesCheckBox, &QCheckBox::stateChanged, this,
                [this](int state) { _selectiveSync->setEnabled(state == Qt::Unchecked); });
        // Set after the connections, so that a box checked from the start disables the tree.
        _virtualFilesCheckBox->setChecked(bestAvailableVfsMode() == Vfs::WindowsCfApi);
        // Why the box offers the suffix mode where the Cloud Files mode is withheld.
        _virtualFilesCheckBox->setToolTip(vfsModeWithheldReason(Vfs::WindowsCfApi));
        layout->addWidget(_virtualFilesCheckBox);
    }
}

FolderWizardSelectiveSync::~FolderWizardSelectiveSync() = default;

QString FolderWizardSelectiveSync::virtualFilesText() const
{
    return tr("Use virtual files instead of downloading content immediately %1")
        .arg(bestAvailableVfsMode() == Vfs::WindowsCfApi ? QString() : tr("(experimental)"));
}

void FolderWizardSelectiveSync::initializePage()
{
    // For "/Photos/2024" the tree lists "Photos/2024" under the label "2024"; for "/" the path
    // becomes empty and the application's name serves as the label.
    QString targetPath = wizard()->property("targetPath").toString();
    if (targetPath.startsWith(QLatin1Char('/')))
        targetPath.remove(0, 1);
    QString alias = QFileInfo(targetPath).fileName();
    if (alias.isEmpty())
        alias = Theme::instance()->appName();
    QStringList initialBlockList;
    // The entry "/" stands for everything; the widget replaces it with the top-level folders once
    // they are listed.
    if (Theme::instance()->wizardSelectiveSyncDefaultNothing())
        initialBlockList = QStringList{QStringLiteral("/")};
    _selectiveSync->setRemoteFolder(targetPath, alias, initialBlockList);

    // Decided anew on each visit, since the local folder may have changed in the meantime.
    if (_virtualFilesCheckBox) {
        if (Utility::isPathWindowsDrivePartitionRoot(
                field(QStringLiteral("sourceFolder")).toString())) {
            // A whole drive cannot be a placeholder root.
            _virtualFilesCheckBox->setChecked(false);
            _virtualFilesCheckBox->setEnabled(false);
            _virtualFilesCheckBox->setText(
                tr("Virtual files are not supported for Windows partition roots as local folder. "
                   "Please choose a valid subfolder under drive letter."));
        } else {
            // Undoes what an earlier visit with a drive root left behind: the state, the lock and
            // the text.
            _virtualFilesCheckBox->setChecked(bestAvailableVfsMode() == Vfs::WindowsCfApi);
            _virtualFilesCheckBox->setEnabled(true);
            _virtualFilesCheckBox->setText(virtualFilesText());
            // Enforcement comes after the default above and overrides it, so the box ends up
            // checked and locked in suffix mode too.
            if (Theme::instance()->enforceVirtualFilesSyncFolder()) {
                _virtualFilesCheckBox->setChecked(true);
                _virtualFilesCheckBox->setDisabled(true);
            }
        }
    }
    QWizardPage::initializePage();
}

void FolderWizardSelectiveSync::cleanupPage()
{
    // Reloading the tree drops the check marks made on this page. The leading '/' can stay here:
    // setRemoteFolder strips it, and the last path component is the same with or without it.
    const QString targetPath = wizard()->property("targetPath").toString();
    QString alias = QFileInfo(targetPath).fileName();
    if (alias.isEmpty())
        alias = Theme::instance()->appName();
    _selectiveSync->setRemoteFolder(targetPath, alias);
    QWizardPage::cleanupPage();
}

bool FolderWizardSelectiveSync::validatePage()
{
    const bool useVirtualFiles = _virtualFilesCheckBox && _virtualFilesCheckBox->isChecked();
    if (useVirtualFiles) {
        const auto availability
            = Vfs::checkAvailability(field(QStringLiteral("sourceFolder")).toString());
        // Returning false keeps the wizard on this page; the properties below are not written
        // then.
        if (!availability) {
            auto *box = new QMessageBox(
                QMessageBox::Warning, tr("Virtual files are not available for the selected folder"),
                availability.error(), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return false;
        }
    }
    // With virtual files an invalid value is passed, not an empty list, which would mean that
    // selective sync is used and leaves nothing out.
    wizard()->setProperty("selectiveSyncBlackList",
                          useVirtualFiles ? QVariant()
                                          : QVariant(_selectiveSync->collectBlockList()));
    wizard()->setProperty("useVirtualFiles", QVariant(useVirtualFiles));
    return true;
}

void FolderWizardSelectiveSync::virtualFilesCheckboxClicked()
{
    // The click has already checked the box; an unchecking click asks nothing.
    if (!_virtualFilesCheckBox->isChecked())
        return;
    // The answer may come after the check box is gone, hence the guarded pointer. Unchecking it
    // from code enables the tree again through stateChanged but emits no clicked.
    const QPointer<QCheckBox> box = _virtualFilesCheckBox;
    askExperimentalVirtualFilesFeature(this, [box](bool enable) {
        if (!enable && box)
            box->setChecked(false);
    });
}

} // namespace ZAV
