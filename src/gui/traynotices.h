#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace ZAV {

// What the flows around one file ask of the tray: its small loading dialog (at most one at a
// time) and its notices. The tray registers itself as the one instance while it exists;
// without one, the dialog is not shown and notices go to the log only.
class TrayNotices : public QObject
{
    Q_OBJECT

public:
    explicit TrayNotices(QObject *parent = nullptr);
    ~TrayNotices() override;

    // The registered instance, or null.
    static TrayNotices *instance();

    // Nothing when a loading dialog is already there.
    virtual void createEditFileLocallyLoadingDialog(const QString &fileName) = 0;
    // Nothing when there is none.
    virtual void destroyEditFileLocallyLoadingDialog() = 0;
    virtual void showMessage(const QString &title, const QString &message,
                             QSystemTrayIcon::MessageIcon icon)
        = 0;

    // The same through the registered instance, when there is one.
    static void createLoadingDialog(const QString &fileName);
    static void destroyLoadingDialog();
    static void notify(const QString &title, const QString &message,
                       QSystemTrayIcon::MessageIcon icon);
};

} // namespace ZAV
