#include "folderwizard/folderwizardlocalpath.h"
#include "ui_folderwizardlocalpath.h"

#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "folders/folderman.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace ZAV {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The system's reason why no folder can be made at the path, or no file in the folder when it
// exists; empty when nothing stands in the way. The folder manager's checks ask for the right
// to write, which the system grants root also where no folder can be made (/proc) and which
// says nothing of the right to enter a folder: only a trial is sure. What the trial makes is
// removed again at once; the folder itself is made once the wizard is done.
QString creationProblem(const QString &path)
{
    QStringList missing;
    QString existing = QDir::cleanPath(path);
    while (!QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (missing.isEmpty()) {
        QTemporaryFile trial(existing + QStringLiteral("/~$write-test-file-XXXXXX"));
        if (trial.open())
            return QString();
        return FolderWizardLocalPath::tr("No file can be made in the folder %1: %2")
            .arg(QDir::toNativeSeparators(path), trial.errorString());
    }
    QString problem;
    QStringList made;
    for (const QString &folder : std::as_const(missing)) {
        std::error_code error;
        if (!std::filesystem::create_directory(fsPath(folder), error) && error) {
            problem = FolderWizardLocalPath::tr("The folder %1 cannot be made: %2")
                          .arg(QDir::toNativeSeparators(path),
                               QString::fromLocal8Bit(error.message().c_str()));
            break;
        }
        made.prepend(folder);
    }
    for (const QString &folder : std::as_const(made)) {
        std::error_code ignored;
        std::filesystem::remove(fsPath(folder), ignored);
    }
    return problem;
}

} // namespace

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

bool FolderWizardLocalPath::validatePage()
{
    // Said here, where the path can still be changed, not after the last page.
    const QString problem
        = creationProblem(QDir::fromNativeSeparators(_ui->localFolderLineEdit->text()));
    if (problem.isEmpty())
        return true;
    _ui->warnLabel->setWordWrap(true);
    _ui->warnLabel->setText(composeWarningText({Utility::escape(problem)}));
    _ui->warnLabel->show();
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
