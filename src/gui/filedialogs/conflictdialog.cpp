/*
 * Lets the user tick which version of a conflicting file to keep and passes that choice to a
 * ConflictSolver. The version paths live in the solver: the setters forward them, and its change
 * signals make refreshVersionGroups() redraw both columns. The base name is kept here and,
 * together with the two check boxes, decides whether OK is enabled. accept() translates the ticks
 * into a solution and closes the dialog only if the solver reports success.
 */
#include "filedialogs/conflictdialog.h"
#include "ui_conflictdialog.h"

#include "filedialogs/conflictsolver.h"
#include "filedialogs/filewidgetgroup.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPushButton>
#include <QUrl>

namespace ZAV {

namespace {

void openFile(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Sets the weight in both directions, so a label that was bold after an earlier refresh returns to
// normal.
void setBold(QLabel *label, bool bold)
{
    QFont font = label->font();
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
}

} // namespace

ConflictDialog::ConflictDialog(QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::ConflictDialog>())
{
    _ui->setupUi(this);
    // The dialog is both the solver's QObject parent, which deletes it, and the parent of its
    // message boxes. It must exist before the connections below use it.
    _solver = new ConflictSolver(this);

    // The heading carries a file name, which is never read as markup.
    QFont headingFont = _ui->conflictMessage->font();
    // A font is sized either in points or in pixels, and the unused measure reads -1. A 10 point
    // font becomes 15 points; a 12 pixel font becomes 18 pixels.
    if (headingFont.pointSizeF() > 0)
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    else
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.5));
    _ui->conflictMessage->setFont(headingFont);
    _ui->conflictMessage->setTextFormat(Qt::PlainText);

    QPushButton *okButton = _ui->buttonBox->button(QDialogButtonBox::Ok);
    okButton->setEnabled(false);
    okButton->setText(tr("Keep selected version"));

    // These are check boxes, so both can be ticked at once; that combination means keeping both
    // versions.
    connect(_ui->localVersionRadio, &QCheckBox::toggled, this, &ConflictDialog::updateAcceptButton);
    connect(_ui->remoteVersionRadio, &QCheckBox::toggled, this,
            &ConflictDialog::updateAcceptButton);
    connect(_ui->localVersionButton, &QToolButton::clicked, this,
            [this] { openFile(_solver->localVersionFilename()); });
    connect(_ui->remoteVersionButton, &QToolButton::clicked, this,
            [this] { openFile(_solver->remoteVersionFilename()); });
    // The solver emits these only when a path really changes, so setting the same path again
    // refreshes nothing.
    connect(_solver, &ConflictSolver::localVersionFilenameChanged, this,
            &ConflictDialog::refreshVersionGroups);
    connect(_solver, &ConflictSolver::remoteVersionFilenameChanged, this,
            &ConflictDialog::refreshVersionGroups);
}

ConflictDialog::~ConflictDialog() = default;

void ConflictDialog::setBaseFilename(const QString &baseFilename)
{
    if (_baseFilename == baseFilename)
        return;
    _baseFilename = baseFilename;
    const QString heading = tr("Conflicting versions of %1.");
    _ui->conflictMessage->setText(_baseFilename.isEmpty() ? heading : heading.arg(_baseFilename));
    // The name is one of the conditions for OK, so the button is re-evaluated whenever it changes.
    updateAcceptButton();
}

void ConflictDialog::setLocalVersionFilename(const QString &localVersionFilename)
{
    _solver->setLocalVersionFilename(localVersionFilename);
}

void ConflictDialog::setRemoteVersionFilename(const QString &remoteVersionFilename)
{
    _solver->setRemoteVersionFilename(remoteVersionFilename);
}

// Repeats the conditions of updateAcceptButton(), because a caller can invoke this slot without
// the button. With nothing ticked or no name, it returns and the dialog stays open.
void ConflictDialog::accept()
{
    const bool keepLocal = _ui->localVersionRadio->isChecked();
    const bool keepRemote = _ui->remoteVersionRadio->isChecked();
    if ((!keepLocal && !keepRemote) || !hasBaseFilename())
        return;

    // At least one box is ticked here, so the last branch can only mean the remote version alone.
    const auto solution = keepLocal && keepRemote ? ConflictSolver::KeepBothVersions
        : keepLocal                               ? ConflictSolver::KeepLocalVersion
                                                  : ConflictSolver::KeepRemoteVersion;
    // A false result, for example after answering No to the deletion question or after a failed
    // move, leaves the dialog open for another choice.
    if (_solver->exec(solution))
        QDialog::accept();
}

bool ConflictDialog::hasBaseFilename() const
{
    // A name made of blanks alone counts as missing.
    return !_baseFilename.trimmed().isEmpty();
}

void ConflictDialog::updateAcceptButton()
{
    const bool keepLocal = _ui->localVersionRadio->isChecked();
    const bool keepRemote = _ui->remoteVersionRadio->isChecked();

    QPushButton *okButton = _ui->buttonBox->button(QDialogButtonBox::Ok);
    okButton->setEnabled((keepLocal || keepRemote) && hasBaseFilename());
    // The caption follows the ticks even while a missing name keeps the button disabled.
    if (keepLocal && keepRemote)
        okButton->setText(tr("Keep both versions"));
    else if (keepLocal)
        okButton->setText(tr("Keep local version"));
    else if (keepRemote)
        okButton->setText(tr("Keep server version"));
    else
        okButton->setText(tr("Keep selected version"));
}

// Runs once per changed path, so after the first setter the other path may still be empty. Both
// columns are refilled each time because the bold date depends on comparing the two.
void ConflictDialog::refreshVersionGroups()
{
    const QString localPath = _solver->localVersionFilename();
    const QString remotePath = _solver->remoteVersionFilename();
    fillVersionGroup(localPath, tr("Open local version"), _ui->localVersionLink,
                     _ui->localVersionMtime, _ui->localVersionSize, _ui->localVersionButton);
    fillVersionGroup(remotePath, tr("Open server version"), _ui->remoteVersionLink,
                     _ui->remoteVersionMtime, _ui->remoteVersionSize, _ui->remoteVersionButton);

    const QDateTime localMtime = QFileInfo(localPath).lastModified();
    const QDateTime remoteMtime = QFileInfo(remotePath).lastModified();
    // The strictly newer date is shown in bold; with equal times neither is.
    setBold(_ui->localVersionMtime, localMtime > remoteMtime);
    setBold(_ui->remoteVersionMtime, remoteMtime > localMtime);

    // The form's height leaves half of it empty under the two versions, and its width is too
    // narrow for two dates: before the dialog is first shown it takes the height its content
    // needs, and at least the width, with the spacers' room beside each column.
    if (!isVisible()) {
        const QSize hint = sizeHint();
        // Runs after the labels are filled, since their text determines the hint. A 600 wide
        // dialog with a hint of 720 by 260 becomes 720 by 260; with a hint of 480 by 260 it stays
        // 600 wide. Once visible, its size is left alone.
        resize(qMax(width(), hint.width()), hint.height());
    }
}

void ConflictDialog::fillVersionGroup(const QString &path, const QString &linkText,
                                      QLabel *linkLabel, QLabel *mtimeLabel, QLabel *sizeLabel,
                                      QToolButton *button)
{
    // The null argument skips the file name label, as the heading already names the file.
    // MatchDefault may look at the content as well as the name to find the type for the icon.
    FileWidgetGroup::fill(path, linkText, locale(), QMimeDatabase::MatchDefault, nullptr, linkLabel,
                          mtimeLabel, sizeLabel, button);
}

} // namespace ZAV
