#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

namespace ZAV {

namespace Ui {
class TesselConnectionMethodDialog;
}

// Asks how to go on after a secure connection to the server failed: another address, the same
// one over plain HTTP, or a TLS client certificate. Its result code is the choice.
class TesselConnectionMethodDialog : public QDialog
{
    Q_OBJECT

public:
    enum Method {
        Closed = 0,
        NoTLS = 1,
        ClientSideTLS = 2,
        Back = 3,
    };
    Q_ENUM(Method)

    explicit TesselConnectionMethodDialog(QWidget *parent = nullptr);
    ~TesselConnectionMethodDialog() override;

    void setFailedUrl(const QUrl &url);

public slots:
    void returnNoTLS();
    void returnClientSideTLS();
    void returnBack();

private:
    std::unique_ptr<Ui::TesselConnectionMethodDialog> _ui;
};

} // namespace ZAV
