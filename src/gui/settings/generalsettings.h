#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ZAV {

class IgnoreListEditor;

namespace Ui {
class GeneralSettings;
}

// The "General" page of the settings window: the brand's about text and the switches kept in
// the configuration file, each written as soon as it changes; start at login; the navigation-pane
// entries; the global ignore-list editor; and, as slots, the debug archive, the legal notice and
// the chat and call notification switches.
class GeneralSettings : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettings(QWidget *parent = nullptr);
    ~GeneralSettings() override;

    QSize sizeHint() const override;

    // Writes the debug archive to the file and tells the user how it went; true when written.
    bool createDebugArchive(const QString &fileName);

    // What else follows the navigation-pane switch once it is stored: the shell integration's
    // entries of every folder. Empty: only the setting changes.
    static void setNavigationPaneSwitch(std::function<void(bool show)> apply);
    static bool hasNavigationPaneSwitch();

public slots:
    void slotStyleChanged();

private slots:
    void saveMiscSettings();
    void slotToggleLaunchOnStartup(bool enable);
    void slotToggleOptionalServerNotifications(bool enable);
    void slotToggleChatNotifications(bool enable);
    void slotToggleCallNotifications(bool enable);
    void slotShowInExplorerNavigationPane(bool show);
    void slotIgnoreFilesEditor();
    void slotCreateDebugArchive();
    void loadMiscSettings();
    void slotShowLegalNotice();

private:
    void customizeStyle();

    std::unique_ptr<Ui::GeneralSettings> _ui;
    QPointer<IgnoreListEditor> _ignoreEditor;
    bool _currentlyLoading = false;
};

} // namespace ZAV
