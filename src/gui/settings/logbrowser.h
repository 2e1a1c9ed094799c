#pragma once

#include <QDialog>

class QCloseEvent;

namespace ZAV {

// The small window about debug logging: where the temporary log folder is, the lasting choice
// to log there, and a button that opens the folder. It shows no log text itself. The GUI object
// makes one and hides or shows it on each request.
class LogBrowser : public QDialog
{
    Q_OBJECT

public:
    explicit LogBrowser(QWidget *parent = nullptr);
    ~LogBrowser() override;

public slots:
    void togglePermanentLogging(bool enabled);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void openLogFolder();
};

} // namespace ZAV
