/*
 * Builds a dialog in code that switches logging to the temporary folder on or off and opens that
 * folder. The check box drives both the stored setting and the running Logger, so a change takes
 * effect without a restart unless the program already logs to a file. Window geometry is restored
 * at the end of construction and saved in the close event, which is why the dialog's own ways out
 * go through close().
 */
#include "settings/logbrowser.h"

#include "config/configfile.h"
#include "logging/logger.h"
#include "platform/usertempdir.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ZAV {

Q_LOGGING_CATEGORY(lcLogBrowser, "brennicdrive.gui.logbrowser", QtInfoMsg)

LogBrowser::LogBrowser(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setObjectName(QStringLiteral("LogBrowser"));
    setWindowTitle(tr("Log Output"));
    setMinimumWidth(600);
    setModal(false);

    auto *layout = new QVBoxLayout(this);

    auto *explanation = new QLabel(
        tr("The client can write debug logs to a temporary folder. These logs are very helpful "
           "for diagnosing problems.\n"
           "Since log files can get large, the client will start a new one for each sync run "
           "and compress older ones. It will also delete log files after a couple of hours to "
           "avoid consuming too much disk space.\n"
           "If enabled, logs will be written to %1")
            .arg(Logger::instance()->temporaryFolderLogDirPath()),
        this);
    explanation->setObjectName(QStringLiteral("explanationLabel"));
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    explanation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(explanation);

    auto *enableLogging = new QCheckBox(tr("Enable logging to temporary folder"), this);
    enableLogging->setObjectName(QStringLiteral("enableLoggingCheckBox"));
    enableLogging->setChecked(ConfigFile().automaticLogDir());
    // Connected after the stored state is set, so that merely opening the dialog does not run the
    // slot and begin a new log file.
    connect(enableLogging, &QCheckBox::toggled, this, &LogBrowser::togglePermanentLogging);
    layout->addWidget(enableLogging);

    auto *persistence = new QLabel(tr("This setting persists across client restarts.\n"
                                      "Note that using any logging command line options will "
                                      "override this setting."),
                                   this);
    persistence->setObjectName(QStringLiteral("persistenceLabel"));
    persistence->setWordWrap(true);
    persistence->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(persistence);

    auto *openFolder = new QPushButton(tr("Open folder"), this);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    connect(openFolder, &QPushButton::clicked, this, &LogBrowser::openLogFolder);
    layout->addWidget(openFolder);

    layout->addStretch();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // The Close button has the reject role and thus arrives as rejected(). It leads to close()
    // because reject() would hide the dialog without the close event that saves the geometry.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(buttons);

    auto *closeAction = new QAction(this);
    closeAction->setShortcut(QKeySequence(Qt::Key_F12));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only through a widget its action is added to; having the dialog as parent
    // is not enough.
    addAction(closeAction);

    ConfigFile().restoreGeometry(this);
}

LogBrowser::~LogBrowser() = default;

void LogBrowser::togglePermanentLogging(bool enabled)
{
    // Stored first and in every case, also when the running logger is left as it is further down.
    ConfigFile().setAutomaticLogDir(enabled);
    Logger *logger = Logger::instance();
    if (!enabled) {
        logger->disableTemporaryFolderLogDir();
        return;
    }
    // Logging options of the command line chose a file already; the choice counts from the
    // next start then.
    if (logger->isLoggingToFile())
        return;
    // The folder is set up before the next file is begun, as that file belongs in it.
    logger->setupTemporaryFolderLogDir();
    logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);
}

void LogBrowser::openLogFolder()
{
    // mkpath() gets the parent only: for "/tmp/a/logs" it makes "/tmp/a" and leaves "logs" to
    // ensurePrivateFolder(). The tests stop at the first failure, so an empty path creates
    // nothing.
    const QString path = Logger::instance()->temporaryFolderLogDirPath();
    // The logs are the user's own: the folder is made private, as the logger makes it.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())
        || !Platform::ensurePrivateFolder(path)) {
        qCWarning(lcLogBrowser) << "Could not create the log folder" << path;
        return;
    }
    // fromLocalFile() keeps characters such as "#" in the path from being read as parts of a URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void LogBrowser::closeEvent(QCloseEvent *event)
{
    // Saved before the base class handles the event, since that hides the dialog by rejecting it.
    ConfigFile().saveGeometry(this);
    QDialog::closeEvent(event);
}

} // namespace ZAV
