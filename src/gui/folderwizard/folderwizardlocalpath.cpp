#include "folderwizard/folderwizardlocalpath.h"
#include "ui_folderwizardlocalpath.h"

#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "folders/folderman.h"
#include "utility.h"

#include <QDir>
#include <QFileDialog>

namespace ZAV {

FolderWizardLocalPath::FolderWizardLocalPath(const AccountPtr &account)
    : _ui(std::make_unique<Ui::FolderWizardLocalPath>())
    , _account(account)
{
    _ui->setupUi(this);
    registerField(QStringLiteral("sourceFolder*"), _ui->localFolderLineEdit);
    connect(_ui->localFolderChooseBtn, &QAbstractButton::clicked, this,
            &FolderWizardLocalPath::slotChooseLocalFolder);
    _ui->localFolderChooseBtn->setToolTip(tr("Click to select a local folder to sync."));

    _serverUrl = _account->url();
    if (AbstractCredentials *credentials = _account->credentials())
        _serverUrl.setUserName(credentials->user());

    QString defaultPath = QDir::homePath() + QLatin1Char('/') + Theme::instance()->appName();
    if (FolderMan *folderMan = FolderMan::instance())
        defaultPath = folderMan->findGoodPathForNewSyncFolder(defaultPath, _serverUrl,
                                                              FolderMan::RequireNewPath);
    _ui->localFolderLineEdit->setText(QDir::toNativeSeparators(defaultPath));
    _ui->localFolderLineEdit->setToolTip(tr("Enter the path to the local folder."));

    _ui->warnLabel->setTextFormat(Qt::RichText);
    _ui->warnLabel->hide();
    setWarningLabel(_ui->warnLabel);
}

FolderWizardLocalPath::~FolderWizardLocalPath() = default;

void FolderWizardLocalPath::initializePage()
{
    _ui->warnLabel->hide();
}

void FolderWizardLocalPath::cleanupPage()
{
    _ui->warnLabel->hide();
}

bool FolderWizardLocalPath::isComplete() const
{
    const QString path = QDir::fromNativeSeparators(_ui->localFolderLineEdit->text());
    QString error;
    if (FolderMan *folderMan = FolderMan::instance())
        error = folderMan->checkPathValidityForNewFolder(path, _serverUrl).second;

    _ui->warnLabel->setWordWrap(true);
    if (error.isEmpty()) {
        _ui->warnLabel->hide();
        _ui->warnLabel->clear();
        return true;
    }
    _ui->warnLabel->show();
    // The message names the typed path, which goes into a rich-text label as text.
    _ui->warnLabel->setText(composeWarningText({Utility::escape(error)}));
    return false;
}

void FolderWizardLocalPath::slotChooseLocalFolder()
{
    QString start = QDir::homePath();
    const QStringList subfolders = QDir(start).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::DirsFirst);
    if (!subfolders.isEmpty())
        start += QLatin1Char('/') + subfolders.constFirst();

    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select the source folder"),
                                                             start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        _ui->localFolderLineEdit->setText(QDir::toNativeSeparators(chosen));
    emit completeChanged();
}

} // namespace ZAV
