#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace ZAV {

namespace Ui {
class VfsDownloadErrorDialog;
}

// Tells the user that the content of a virtual file could not be downloaded; the detail text
// stays hidden until asked for.
class VfsDownloadErrorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VfsDownloadErrorDialog(const QString &fileName, const QString &errorMessage,
                                    QWidget *parent = nullptr);
    ~VfsDownloadErrorDialog() override;

private:
    std::unique_ptr<Ui::VfsDownloadErrorDialog> _ui;
};

} // namespace ZAV
