#include "wizard/welcomepage.h"
#include "ui_welcomepage.h"

#include "base/wizardcommon.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "wizard/tesselwizard.h"

#include <QDateTime>
#include <QEvent>
#include <QLocale>

namespace ZAV {

WelcomePage::WelcomePage(TesselWizard *wizard)
    : QWizardPage()
    , _ui(std::make_unique<Ui::WelcomePage>())
    , _tesselWizard(wizard)
{
    _ui->setupUi(this);
    setupSlideShow();
    WizardCommon::initErrorLabel(_ui->commandLineFailureLabel);
    // Without a failure to tell, the page keeps no room for one.
    QSizePolicy failurePolicy = _ui->commandLineFailureLabel->sizePolicy();
    failurePolicy.setRetainSizeWhenHidden(false);
    _ui->commandLineFailureLabel->setSizePolicy(failurePolicy);
    connect(_ui->loginButton, &QAbstractButton::clicked, this, [this] {
        _nextPage = TesselWizard::Page_ServerSetup;
        if (_tesselWizard)
            _tesselWizard->next();
    });
}

WelcomePage::~WelcomePage() = default;

void WelcomePage::setupSlideShow()
{
    connect(_ui->slideShow, &SlideShow::clicked, _ui->slideShow, &SlideShow::stopShow);
    connect(_ui->slideShowNextButton, &QAbstractButton::clicked, _ui->slideShow,
            &SlideShow::nextSlide);
    connect(_ui->slideShowPreviousButton, &QAbstractButton::clicked, _ui->slideShow,
            &SlideShow::prevSlide);
}

namespace {
// Sixteen blanks: the picture carries no caption but keeps the caption's room.
QString slideCaption()
{
    return QString(16, QLatin1Char(' '));
}
} // namespace

QPixmap WelcomePage::brandPicture() const
{
    const QColor window = palette().color(QPalette::Window);
    return QPixmap(Theme::hidpiFileName(QStringLiteral("wizard-halvix.png"), window));
}

void WelcomePage::initializePage()
{
    _ui->slideShow->addSlide(brandPicture(), slideCaption());
    showCommandLineSetupFailure();
}

void WelcomePage::showCommandLineSetupFailure()
{
    ConfigFile config;
    const QString failure = config.commandLineSetupFailure();
    if (!failure.isEmpty()) {
        const QDateTime when = config.commandLineSetupFailureTime();
        _commandLineSetupFailure = when.isValid()
            ? tr("The account could not be set up from the command line on %1:\n%2")
                  .arg(QLocale().toString(when, QLocale::ShortFormat), failure)
            : tr("The account could not be set up from the command line:\n%1").arg(failure);
        // Said once: the next start of the wizard begins afresh.
        config.clearCommandLineSetupFailure();
    }
    _ui->commandLineFailureLabel->setText(_commandLineSetupFailure);
    _ui->commandLineFailureLabel->setVisible(!_commandLineSetupFailure.isEmpty());
}

void WelcomePage::changeEvent(QEvent *event)
{
    // The picture was chosen for the window colour it was first shown on: a dark window
    // needs the light one, whose ring stands out from it.
    if (event->type() == QEvent::PaletteChange) {
        const int slides = _ui->slideShow->slideCount();
        if (slides > 0) {
            // (The show keeps its current slide through a reset.)
            _ui->slideShow->reset();
            for (int i = 0; i < slides; ++i)
                _ui->slideShow->addSlide(brandPicture(), slideCaption());
        }
    }
    QWizardPage::changeEvent(event);
}

int WelcomePage::nextId() const
{
    return _nextPage;
}

void WelcomePage::setLoginButtonDefault()
{
    _ui->loginButton->setDefault(true);
    _ui->loginButton->setFocus();
}

} // namespace ZAV
