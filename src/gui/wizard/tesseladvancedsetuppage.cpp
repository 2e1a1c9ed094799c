#include "wizard/tesseladvancedsetuppage.h"
#include "ui_tesseladvancedsetuppage.h"

#include "base/elidedlabel.h"
#include "base/wizardcommon.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "folders/folderman.h"
#include "network/webdavjobs.h"
#include "ocs/avatarjob.h"
#include "qprogressindicator.h"
#include "utility.h"
#include "vfs.h"
#include "webdavnamespaces.h"
#include "wizard/tesselwizard.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

namespace ZAV {

namespace {

TesselAdvancedSetupPage::SelectiveSyncDialogFactory &selectiveSyncDialogFactory()
{
    static TesselAdvancedSetupPage::SelectiveSyncDialogFactory factory;
    return factory;
}

const char localFolderPropertyC[] = "localFolder";
// Pixels between the sync arrow and the texts beside it.
constexpr int syncLogoGap = 16;

} // namespace

bool TesselAdvancedSetupPage::hasSelectiveSyncDialogFactory()
{
    return bool(selectiveSyncDialogFactory());
}

void TesselAdvancedSetupPage::setSelectiveSyncDialogFactory(SelectiveSyncDialogFactory factory)
{
    selectiveSyncDialogFactory() = std::move(factory);
}

TesselAdvancedSetupPage::TesselAdvancedSetupPage(TesselWizard *wizard)
    : QWizardPage()
    , _ui(std::make_unique<Ui::TesselAdvancedSetupPage>())
    , _progressIndicator(new QProgressIndicator(this))
    , _tesselWizard(wizard)
    , _localPathLabel(new ElidedLabel(this))
{
    _ui->setupUi(this);

    setUpLabels();

    registerField(QStringLiteral("TLSyncFromScratch"), _ui->cbSyncFromScratch);

    QSizePolicy indicatorPolicy = _progressIndicator->sizePolicy();
    indicatorPolicy.setRetainSizeWhenHidden(true);
    _progressIndicator->setSizePolicy(indicatorPolicy);
    _ui->resultLayout->addWidget(_progressIndicator);
    stopSpinner();

    _ui->topLabel->hide();
    _ui->bottomLabel->hide();
    Theme *theme = Theme::instance();
    const QVariant top = theme->customMedia(Theme::SetupTop);
    if (!top.isNull())
        WizardCommon::placeCustomMedia(top, _ui->topLabel);
    const QVariant bottom = theme->customMedia(Theme::SetupBottom);
    if (!bottom.isNull())
        WizardCommon::placeCustomMedia(bottom, _ui->bottomLabel);

    connectSyncChoices();

    setButtonText(QWizard::FinishButton, tr("Connect"));

    if (theme->enforceVirtualFilesSyncFolder()) {
        _ui->rSyncEverything->setDisabled(true);
        _ui->rSelectiveSync->setDisabled(true);
        _ui->bSelectiveSync->setDisabled(true);
    }

    _ui->lServerIcon->setPixmap(
        theme->applicationIcon().pixmap(Theme::isHidpi(nullptr) ? 128 : 64));

    if (theme->wizardHideExternalStorageConfirmationCheckbox())
        _ui->confCheckBoxExternal->hide();
    if (theme->wizardHideFolderSizeLimitCheckbox()) {
        _ui->confCheckBoxSize->hide();
        _ui->confSpinBox->hide();
        _ui->confTraillingSizeLabel->hide();
    }

    _ui->rVirtualFileSync->setText(virtualFilesOptionText());
    // Why the option offers the suffix mode where the Cloud Files mode is withheld.
    _ui->rVirtualFileSync->setToolTip(vfsModeWithheldReason(Vfs::WindowsCfApi));
    if (bestAvailableVfsMode() == Vfs::WindowsCfApi)
        checkSyncModeButton(_ui->rVirtualFileSync);
}

TesselAdvancedSetupPage::~TesselAdvancedSetupPage() = default;

QString TesselAdvancedSetupPage::virtualFilesOptionText() const
{
    return tr("Use &virtual files instead of downloading content immediately %1")
        .arg(bestAvailableVfsMode() == Vfs::WindowsCfApi ? QString() : tr("(experimental)"));
}

void TesselAdvancedSetupPage::checkSyncModeButton(QAbstractButton *button)
{
    button->setCheckable(true);
    button->setChecked(true);
    for (QAbstractButton *other :
         std::initializer_list<QAbstractButton *>{_ui->rSelectiveSync, _ui->rVirtualFileSync}) {
        if (other != button)
            other->setCheckable(false);
    }
}

void TesselAdvancedSetupPage::initializePage()
{
    WizardCommon::initErrorLabel(_ui->errorLabel);

    if (!Theme::instance()->showVirtualFilesOption() || bestAvailableVfsMode() == Vfs::Off) {
        _ui->rVirtualFileSync->hide();
        // The row leaves the layout for good (the button stays, as the page's child).
        if (_ui->lVirtualFileSync) {
            _ui->wSyncStrategy->removeItem(_ui->lVirtualFileSync);
            delete _ui->lVirtualFileSync;
            _ui->lVirtualFileSync = nullptr;
        }
    }

    _checking = false;
    _ui->lSelectiveSyncSizeLabel->clear();
    _ui->lSyncEverythingSizeLabel->clear();

    ConfigFile cfg;
    proposeLocalFolder(cfg);

    refreshStatus();

    QTimer::singleShot(0, this, [this] {
        if (QWizard *w = wizard())
            w->button(QWizard::FinishButton)->setFocus();
    });

    if (_tesselWizard && _tesselWizard->account()) {
        auto *quotaJob = new PropfindJob(_tesselWizard->account(), _remoteFolder, this);
        quotaJob->setProperties({WebDav::tlProperty("size")});
        connect(quotaJob, &PropfindJob::result, this, &TesselAdvancedSetupPage::slotQuotaRetrieved);
        quotaJob->start();
    }

    if (Theme::instance()->wizardSelectiveSyncDefaultNothing()) {
        _selectiveSyncBlacklist = QStringList(QStringLiteral("/"));
        checkSyncModeButton(_ui->rSelectiveSync);
        QTimer::singleShot(0, this, &TesselAdvancedSetupPage::slotSelectiveSyncClicked);
    }

    const auto newFolderLimit = cfg.newBigFolderSizeLimit();
    _ui->confCheckBoxSize->setChecked(newFolderLimit.first);
    _ui->confSpinBox->setValue(static_cast<int>(newFolderLimit.second));
    _ui->confCheckBoxExternal->setChecked(cfg.confirmExternalStorage());

    fetchUserAvatar();
    showAccountInformation();
    customizeStyle();

    if (auto *nextButton = qobject_cast<QPushButton *>(wizard()->button(QWizard::NextButton)))
        nextButton->setDefault(true);

    if (Theme::instance()->forceOverrideServerUrl())
        setUpForcedServer();
}

void TesselAdvancedSetupPage::setUpLabels()
{
    // The keep-or-erase choice comes and goes without moving what is below it.
    QLayout *resolutionLayout = _ui->resolutionWidget->layout();
    for (int i = 0; i < resolutionLayout->count(); ++i) {
        if (QWidget *widget = resolutionLayout->itemAt(i)->widget()) {
            QSizePolicy policy = widget->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            widget->setSizePolicy(policy);
        }
    }

    _localPathLabel->setObjectName(QStringLiteral("localPathLabel"));
    _localPathLabel->setElideMode(Qt::ElideMiddle);
    _localPathLabel->setAlignment(Qt::AlignCenter);
    _localPathLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    _localPathLabel->setTextFormat(Qt::PlainText);
    _ui->locationsGridLayout->addWidget(_localPathLabel, 2, 2);
    _ui->userNameLabel->setTextFormat(Qt::PlainText);
    _ui->serverAddressLabel->setTextFormat(Qt::PlainText);
    _ui->localFolderDescriptionLabel->setTextFormat(Qt::PlainText);
}

// The buttons of the sync choices; virtual files drop a chosen block list and its size.
void TesselAdvancedSetupPage::connectSyncChoices()
{
    connect(_ui->pbSelectLocalFolder, &QAbstractButton::clicked, this,
            &TesselAdvancedSetupPage::slotSelectFolder);
    connect(_ui->rSyncEverything, &QAbstractButton::clicked, this,
            &TesselAdvancedSetupPage::slotSyncEverythingClicked);
    connect(_ui->rSelectiveSync, &QAbstractButton::clicked, this,
            &TesselAdvancedSetupPage::slotSelectiveSyncClicked);
    connect(_ui->bSelectiveSync, &QAbstractButton::clicked, this,
            &TesselAdvancedSetupPage::slotSelectiveSyncClicked);
    connect(_ui->rVirtualFileSync, &QAbstractButton::clicked, this,
            &TesselAdvancedSetupPage::slotVirtualFileSyncClicked);
    connect(_ui->rVirtualFileSync, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked) {
            _ui->lSelectiveSyncSizeLabel->clear();
            _selectiveSyncBlacklist.clear();
        }
    });
}

// A local folder for the new sync connection that is free (or the configured one, which may
// exist), kept in the wizard.
void TesselAdvancedSetupPage::proposeLocalFolder(const ConfigFile &cfg)
{
    if (FolderMan *folderMan = FolderMan::instance()) {
        const QString overrideLocalDir = cfg.overrideLocalDir();
        QString goodLocalFolder;
        if (overrideLocalDir.isEmpty()) {
            goodLocalFolder = folderMan->findGoodPathForNewSyncFolder(
                localFolder(), serverUrlWithUser(), FolderMan::RequireNewPath);
        } else {
            goodLocalFolder = folderMan->findGoodPathForNewSyncFolder(
                overrideLocalDir, serverUrlWithUser(), FolderMan::AcceptExistingPath);
        }
        wizard()->setProperty(localFolderPropertyC, goodLocalFolder);
    }
}

// With the server forced by the configuration, the forced settings go once the wizard is
// accepted.
void TesselAdvancedSetupPage::setUpForcedServer()
{
    QTimer::singleShot(0, this, [this] {
        QWizard *w = wizard();
        if (!w)
            return;
        connect(w, &QDialog::accepted, this, [] {
            ConfigFile config;
            config.setOverrideServerUrl(QString());
            config.setOverrideLocalDir(QString());
        });
        // A forced server with a forced local folder is set up without the user: accepting
        // runs this page's validation, which creates the folders.
        if (!ConfigFile().overrideLocalDir().isEmpty())
            w->accept();
    });
}

QUrl TesselAdvancedSetupPage::serverUrlWithUser() const
{
    if (!_tesselWizard)
        return {};
    QUrl url(_tesselWizard->serverUrl());
    if (AbstractCredentials *credentials = _tesselWizard->credentials()) {
        url.setUserName(credentials->user());
        delete credentials;
    }
    return url;
}

void TesselAdvancedSetupPage::fetchUserAvatar()
{
    Theme *theme = Theme::instance();
    _ui->lServerIcon->setPixmap(theme->applicationIcon().pixmap(32));
    if (!_tesselWizard || !_tesselWizard->account())
        return;
    const AccountPtr account = _tesselWizard->account();
    auto *avatarJob
        = new AvatarJob(account, account->davUser(), Theme::isHidpi(nullptr) ? 64 : 32, this);
    avatarJob->setTimeout(20 * 1000);
    connect(avatarJob, &AvatarJob::avatarPixmap, this, [this](const QImage &avatarImage) {
        if (avatarImage.isNull())
            return;
        const QImage avatar = AvatarJob::makeCircularAvatar(avatarImage);
        _ui->lServerIcon->setPixmap(QPixmap::fromImage(avatar));
    });
    avatarJob->start();
}

void TesselAdvancedSetupPage::showAccountInformation()
{
    if (!_tesselWizard || !_tesselWizard->account())
        return;
    const AccountPtr account = _tesselWizard->account();
    const QUrl serverUrl(account->url().toString());
    if (serverUrl.isValid()) {
        const QString text = serverUrl.toString(QUrl::RemoveUserInfo);
        _ui->serverAddressLabel->setText(text.mid(serverUrl.scheme().size() + 3));
    }
    _ui->userNameLabel->setText(account->davDisplayName());
}

void TesselAdvancedSetupPage::customizeStyle()
{
    dimHints();
    const QColor window = palette().color(QPalette::Window);
    _progressIndicator->setColor(Theme::isDarkColor(window) ? Qt::white : Qt::black);

    const QIcon syncArrow
        = Theme::createColorAwareIcon(QStringLiteral(":/client/theme/sync-arrow.svg"), palette());
    _ui->syncLogoLabel->setPixmap(syncArrow.pixmap(QSize(50, 50)));
    // The arrow keeps a gap to the texts on both sides, a long local path included.
    _ui->syncLogoLabel->setMinimumWidth(50 + 2 * syncLogoGap);

    const QString folderIcon = Theme::instance()->isBranded()
        ? Theme::hidpiFileName(QStringLiteral("folder.png"), window)
        : Theme::hidpiFileName(QStringLiteral(":/client/theme/colored/folder.png"));
    _ui->lLocal->setPixmap(QPixmap(folderIcon));
}

void TesselAdvancedSetupPage::slotStyleChanged()
{
    customizeStyle();
}

void TesselAdvancedSetupPage::dimHints()
{
    // The hints hold the colours they were dimmed from: a new palette dims them again.
    for (QWidget *hint : std::initializer_list<QWidget *>{
             _localPathLabel, _ui->lFreeSpace, _ui->lSyncEverythingSizeLabel,
             _ui->lSelectiveSyncSizeLabel, _ui->serverAddressLabel})
        WizardCommon::dimHintLabel(hint);
}

bool TesselAdvancedSetupPage::isComplete() const
{
    return !_checking && _localFolderValid;
}

int TesselAdvancedSetupPage::nextId() const
{
    return -1;
}

void TesselAdvancedSetupPage::setRemoteFolder(const QString &remoteFolder)
{
    if (!remoteFolder.isEmpty())
        _remoteFolder = remoteFolder;
}

QString TesselAdvancedSetupPage::localFolder() const
{
    const QWizard *w = wizard();
    if (!w)
        w = _tesselWizard;
    return w ? w->property(localFolderPropertyC).toString() : QString();
}

bool TesselAdvancedSetupPage::virtualFilesChosen() const
{
    return _ui->rVirtualFileSync->isChecked();
}

bool TesselAdvancedSetupPage::confirmLargeFolders() const
{
    return _ui->rSyncEverything->isChecked() && _ui->confCheckBoxSize->isChecked();
}

void TesselAdvancedSetupPage::setFoldersCreated()
{
    _created = true;
    _checking = false;
    stopSpinner();
    emit completeChanged();
}

void TesselAdvancedSetupPage::refreshStatus()
{
    const QString folder = localFolder();
    const auto [result, message] = FolderMan::instance()
        ? FolderMan::instance()->checkPathValidityForNewFolder(folder, serverUrlWithUser())
        : qMakePair(FolderMan::PathIsValid, QString());
    _localFolderValid = message.isEmpty() || result == FolderMan::PathAlreadySyncedFromServer;

    QString t;
    if (!_remoteFolder.isEmpty() && _remoteFolder != QLatin1String("/")) {
        t = tr("%1 folder \"%2\" is synced to local folder \"%3\"")
                .arg(Theme::instance()->appName(), _remoteFolder,
                     Utility::escape(QDir::toNativeSeparators(folder)));
        _ui->rSyncEverything->setText(tr("Sync the folder \"%1\"").arg(_remoteFolder));
    }

    const bool dirNotEmpty
        = QDir(folder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              .count()
        > 0;
    if (dirNotEmpty)
        t += tr("Warning: The local folder is not empty. Pick a resolution!");
    _ui->syncModeLabel->setVisible(dirNotEmpty);
    _ui->rKeepLocal->setVisible(dirNotEmpty);
    _ui->cbSyncFromScratch->setVisible(dirNotEmpty);

    _localPathLabel->setText(QDir::toNativeSeparators(folder));

    //: %1 gets replaced with the size and a matching unit. Example: 3 MB or 5 GB
    _ui->lFreeSpace->setText(
        tr("%1 free space").arg(Utility::octetsToString(availableLocalSpace())));

    _ui->syncModeLabel->setText(t);
    _ui->syncModeLabel->setFixedHeight(_ui->syncModeLabel->sizeHint().height());

    QString errorText = message;
    const QString spaceError = checkLocalSpace();
    if (!spaceError.isEmpty())
        errorText = spaceError;
    setErrorString(errorText);

    _checking = false;
    emit completeChanged();
}

QString TesselAdvancedSetupPage::checkLocalSpace() const
{
    const qint64 needed = _ui->rSyncEverything->isChecked() ? _rSize : _rSelectedSize;
    return needed < availableLocalSpace()
        ? QString()
        : tr("There isn't enough free space in the local folder!");
}

qint64 TesselAdvancedSetupPage::availableLocalSpace() const
{
    QString localDir = localFolder();
    const QString homePath = QDir::homePath();
    if (!QDir(localDir).exists() && localDir.contains(homePath))
        localDir = homePath;
    const QStorageInfo storage(QDir::toNativeSeparators(localDir));
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void TesselAdvancedSetupPage::slotQuotaRetrieved(const QVariantMap &result)
{
    _rSize = static_cast<qint64>(result.value(QStringLiteral("size")).toDouble());
    _ui->lSyncEverythingSizeLabel->setText(tr("(%1)").arg(Utility::octetsToString(_rSize)));
    // The answer may come late: while a set-up runs the page's state is the set-up's, and an
    // error it has shown meanwhile stays until the user changes something.
    if (_checking)
        return;
    const QString shown = _ui->errorLabel->isHidden() ? QString() : _ui->errorLabel->text();
    refreshStatus();
    if (!shown.isEmpty() && _ui->errorLabel->isHidden())
        setErrorString(shown);
}

void TesselAdvancedSetupPage::slotSelectFolder()
{
    const QString dir
        = QFileDialog::getExistingDirectory(nullptr, tr("Local Sync Folder"), QDir::homePath());
    if (!dir.isEmpty()) {
        checkVirtualFilesForFolder(dir);
        wizard()->setProperty(localFolderPropertyC, dir);
        refreshStatus();
    }
    setErrorString(checkLocalSpace());
    _checking = false;
    emit completeChanged();
}

void TesselAdvancedSetupPage::checkVirtualFilesForFolder(const QString &path)
{
    if (_ui->rVirtualFileSync->isHidden())
        return;
    if (Utility::isPathWindowsDrivePartitionRoot(path)) {
        _ui->rVirtualFileSync->setText(
            tr("Virtual files are not supported for Windows partition roots as local folder. "
               "Please choose a valid subfolder under drive letter."));
        checkSyncModeButton(_ui->rSyncEverything);
        _ui->rVirtualFileSync->setEnabled(false);
        return;
    }
    _ui->rVirtualFileSync->setText(virtualFilesOptionText());
    // Why the option offers the suffix mode where the Cloud Files mode is withheld.
    _ui->rVirtualFileSync->setToolTip(vfsModeWithheldReason(Vfs::WindowsCfApi));
    _ui->rVirtualFileSync->setEnabled(true);
}

void TesselAdvancedSetupPage::slotSyncEverythingClicked()
{
    _ui->lSelectiveSyncSizeLabel->clear();
    checkSyncModeButton(_ui->rSyncEverything);
    _selectiveSyncBlacklist.clear();
    setErrorString(checkLocalSpace());
    _checking = false;
    emit completeChanged();
}

void TesselAdvancedSetupPage::slotSelectiveSyncClicked()
{
    const SelectiveSyncDialogFactory &factory = selectiveSyncDialogFactory();
    const AccountPtr account = _tesselWizard ? _tesselWizard->account() : AccountPtr();
    if (!factory || !account) {
        qCWarning(lcWizard) << "No selective sync dialog to choose the folders with";
        refreshStatus();
        return;
    }
    const SelectiveSyncDialogHandle handle
        = factory(account, _remoteFolder, _selectiveSyncBlacklist, this);
    if (!handle.dialog) {
        refreshStatus();
        return;
    }
    handle.dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(handle.dialog, &QDialog::finished, this, [this, handle](int result) {
        if (result == QDialog::Accepted) {
            _selectiveSyncBlacklist = handle.collectBlockList();
        } else if (_selectiveSyncBlacklist == QStringList(QStringLiteral("/"))) {
            _selectiveSyncBlacklist = handle.initialBlockList();
        } else {
            refreshStatus();
            return;
        }

        if (!_selectiveSyncBlacklist.isEmpty()) {
            {
                const QSignalBlocker blocker(_ui->rSelectiveSync);
                checkSyncModeButton(_ui->rSelectiveSync);
            }
            const qint64 estimate = handle.estimateSyncSize();
            _ui->lSelectiveSyncSizeLabel->setText(
                estimate > 0 ? tr("(%1)").arg(Utility::octetsToString(estimate)) : QString());
        } else {
            checkSyncModeButton(_ui->rSyncEverything);
            _ui->lSelectiveSyncSizeLabel->clear();
        }
        refreshStatus();
    });
    handle.dialog->open();
}

void TesselAdvancedSetupPage::slotVirtualFileSyncClicked()
{
    if (_ui->rVirtualFileSync->isChecked())
        return;
    TesselWizard::askExperimentalVirtualFilesFeature(this, [this](bool enable) {
        if (enable)
            checkSyncModeButton(_ui->rVirtualFileSync);
    });
}

bool TesselAdvancedSetupPage::validatePage()
{
    if (_ui->rVirtualFileSync->isChecked()) {
        const auto availability = Vfs::checkAvailability(localFolder());
        if (!availability) {
            auto *msg = new QMessageBox(QMessageBox::Warning,
                                        tr("Virtual files are not available for the selected "
                                           "folder"),
                                        availability.error(), QMessageBox::Ok, this);
            msg->setAttribute(Qt::WA_DeleteOnClose);
            msg->open();
            return false;
        }
    }

    if (_created) {
        _checking = false;
        emit completeChanged();
        stopSpinner();
        return true;
    }

    setErrorString(QString());
    _checking = true;
    startSpinner();
    emit completeChanged();

    if (_ui->rSyncEverything->isChecked()) {
        ConfigFile cfg;
        cfg.setNewBigFolderSizeLimit(_ui->confCheckBoxSize->isChecked(), _ui->confSpinBox->value());
        cfg.setConfirmExternalStorage(_ui->confCheckBoxExternal->isChecked());
    }

    emit createLocalAndRemoteFolders(localFolder(), _remoteFolder);
    return false;
}

void TesselAdvancedSetupPage::setErrorString(const QString &message)
{
    if (message.isEmpty()) {
        _ui->errorLabel->setVisible(false);
    } else {
        _ui->errorLabel->setVisible(true);
        _ui->errorLabel->setText(message);
    }
    // The page is no longer busy: an error ends the folders' set-up, and "Connect" starts it
    // again.
    _checking = false;
    stopSpinner();
    emit completeChanged();
}

void TesselAdvancedSetupPage::startSpinner()
{
    WizardCommon::setSpinning(_ui->resultLayout, _progressIndicator, true);
}

void TesselAdvancedSetupPage::stopSpinner()
{
    WizardCommon::setSpinning(_ui->resultLayout, _progressIndicator, false);
}

} // namespace ZAV
