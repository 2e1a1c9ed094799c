#pragma once

#include <QDialog>

#include <memory>

namespace ZAV {

namespace Ui {
class LegalNotice;
}

// The legal notice of the program, shown from the general settings page.
class LegalNotice : public QDialog
{
    Q_OBJECT

public:
    explicit LegalNotice(QWidget *parent = nullptr);
    ~LegalNotice() override;

private:
    std::unique_ptr<Ui::LegalNotice> _ui;
};

} // namespace ZAV
