#include "welcomepage.h"
#include "ui_welcomepage.h"

#include "tesselwizard.h"
#include "theme.h"

namespace ZAV {

WelcomePage::WelcomePage(TesselWizard *wizard)
    : QWizardPage()
    , _ui(std::make_unique<Ui::WelcomePage>())
    , _tesselWizard(wizard)
{
    _ui->setupUi(this);
    setupSlideShow();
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

void WelcomePage::initializePage()
{
    const QColor window = palette().color(QPalette::Window);
    const QString picture = Theme::hidpiFileName(QStringLiteral("wizard-halvix.png"), window);
    // Sixteen blanks: the picture carries no caption but keeps the caption's room.
    _ui->slideShow->addSlide(QPixmap(picture), QString(16, QLatin1Char(' ')));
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
