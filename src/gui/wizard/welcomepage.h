#pragma once

#include <QPixmap>
#include <QString>
#include <QWizardPage>

#include <memory>

namespace ZAV {

namespace Ui {
class WelcomePage;
}

class TesselWizard;

// The start page of the account set-up: the brand's picture and "Log in".
class WelcomePage : public QWizardPage
{
public:
    explicit WelcomePage(TesselWizard *wizard);
    ~WelcomePage() override;

    void initializePage() override;
    int nextId() const override;

    void setLoginButtonDefault();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupSlideShow();
    // The brand's picture for the page's window colour (the light one on a dark window).
    QPixmap brandPicture() const;
    // The failure of the last account set-up from the command line, when one is kept.
    void showCommandLineSetupFailure();

    std::unique_ptr<Ui::WelcomePage> _ui;
    TesselWizard *_tesselWizard;
    int _nextPage = 1;
    // Read once from the configuration (which then forgets it), shown for the wizard's life.
    QString _commandLineSetupFailure;
};

} // namespace ZAV
