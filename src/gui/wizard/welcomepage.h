#pragma once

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

private:
    void setupSlideShow();

    std::unique_ptr<Ui::WelcomePage> _ui;
    TesselWizard *_tesselWizard;
    int _nextPage = 1;
};

} // namespace ZAV
