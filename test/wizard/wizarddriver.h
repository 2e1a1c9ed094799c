#pragma once

#include "folders/folderman.h"
#include "wizard/tesselwizard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QAbstractButton;
class QLabel;

// The account set-up as a user goes through it: the wizard started as the tray starts it, and
// its pages filled in and moved on by typing and clicking. A folder manager lives with the
// driver, joined to the accounts as the application joins them; the end of the set-up switches
// synchronisation on again, as the application does. The platform layer's files go to a
// folder of the driver's own.
class WizardDriver : public QObject
{
    Q_OBJECT

public:
    WizardDriver();
    ~WizardDriver() override;

    // Starts the set-up; false when no wizard came up.
    bool start();
    ZAV::TesselWizard *wizard() const { return _wizard; }
    ZAV::FolderMan &folderMan() { return *_folderMan; }
    // The results the set-up reported (1 added, 0 cancelled), and its log as it stood then
    // (the window goes right after).
    QList<int> results;
    QStringList setupLog;

    bool waitForPage(int id, int timeoutMs = 30000) const;
    bool waitForResult(int timeoutMs = 30000) const;

    // The controls of the pages, by their names.
    template<typename T>
    T *child(const char *name) const
    {
        return _wizard ? _wizard->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QAbstractButton *wizardButton(int which) const;

    // Page by page, as a user would.
    void clickLogIn();
    void typeServerAddress(const QString &address);
    void typeCredentials(const QString &user, const QString &password);
    void click(QAbstractButton *button);
    void clickNext();
    void clickConnect();
    // The error a page shows, empty when it shows none.
    QString errorOf(int pageId) const;

private slots:
    void slotDone(int result);

private:
    QTemporaryDir _platformRoot;
    std::unique_ptr<ZAV::FolderMan> _folderMan;
    QPointer<ZAV::TesselWizard> _wizard;
};
