/*
 * Runs the set-up wizard as a user would, with a folder manager of its own joined to the accounts.
 * start() opens the wizard and waits for its window; the typing and clicking methods then act on
 * its fields and buttons, and the waiting methods run the event loop until a page or a result is
 * there. The end of the wizard arrives in slotDone(), which keeps the result and the log.
 */
#include "wizarddriver.h"

#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "wizard/tesselsetupwizard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWizardPage>

WizardDriver::WizardDriver()
{
    // A root set from outside is kept. It has to be in the environment before the folder manager
    // is made.
    if (qEnvironmentVariableIsEmpty("TESSEL_PLATFORM_ROOT"))
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
    _folderMan = std::make_unique<ZAV::FolderMan>();
    // As the application joins them: the folders of an account sync once it is connected.
    connect(ZAV::AccountManager::instance(), &ZAV::AccountManager::accountAdded, this,
            [this](ZAV::AccountState *accountState) {
                connect(accountState, &ZAV::AccountState::stateChanged, _folderMan.get(),
                        &ZAV::FolderMan::slotAccountStateChanged);
            });
}

WizardDriver::~WizardDriver()
{
    // A test that failed half way can leave the wizard open.
    if (_wizard && _wizard->isVisible())
        _wizard->reject();
    // The controller and its window go on the next turns of the event loop.
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _folderMan->unloadAndDeleteAllFolders();
    _folderMan.reset();
}

bool WizardDriver::start()
{
    ZAV::TesselSetupWizard::runWizard(this, SLOT(slotDone(int)));
    _wizard = ZAV::TesselSetupWizard::runningWizard();
    return _wizard && QTest::qWaitForWindowExposed(_wizard);
}

void WizardDriver::slotDone(int result)
{
    results.append(result);
    // Copied now, because the window may be gone when a test reads the log.
    if (_wizard)
        setupLog = _wizard->setupLog();
    // As the application does when the set-up ends.
    _folderMan->setSyncEnabled(true);
}

bool WizardDriver::waitForPage(int id, int timeoutMs) const
{
    // The wizard is looked up anew at each try, so one that goes away meanwhile ends in a timeout.
    return QTest::qWaitFor([this, id] { return _wizard && _wizard->currentId() == id; }, timeoutMs);
}

bool WizardDriver::waitForResult(int timeoutMs) const
{
    return QTest::qWaitFor([this] { return !results.isEmpty(); }, timeoutMs);
}

QAbstractButton *WizardDriver::wizardButton(int which) const
{
    return _wizard ? _wizard->button(static_cast<QWizard::WizardButton>(which)) : nullptr;
}

void WizardDriver::click(QAbstractButton *button)
{
    // A failed check returns from this method only; the test that called it is marked as failed
    // but runs on.
    QVERIFY(button);
    QVERIFY2(button->isVisible(), qPrintable(button->objectName() + " is not shown"));
    QVERIFY2(button->isEnabled(), qPrintable(button->objectName() + " is disabled"));
    QTest::mouseClick(button, Qt::LeftButton);
}

void WizardDriver::clickLogIn()
{
    click(child<QAbstractButton>("loginButton"));
}

void WizardDriver::typeServerAddress(const QString &address)
{
    auto *field = child<QLineEdit>("leUrl");
    QVERIFY(field);
    field->clear();
    QTest::keyClicks(field, address);
    // Leaving the field finishes the editing, as the user's next click does.
    QMetaObject::invokeMethod(field, "editingFinished");
}

void WizardDriver::typeCredentials(const QString &user, const QString &password)
{
    auto *userField = child<QLineEdit>("leUsername");
    auto *passwordField = child<QLineEdit>("lePassword");
    QVERIFY(userField && passwordField);
    userField->clear();
    QTest::keyClicks(userField, user);
    passwordField->clear();
    QTest::keyClicks(passwordField, password);
}

void WizardDriver::clickNext()
{
    QAbstractButton *next = wizardButton(QWizard::NextButton);
    // On a commit page the wizard shows Commit in place of Next.
    if (next && !next->isVisible())
        next = wizardButton(QWizard::CommitButton);
    click(next);
}

void WizardDriver::clickConnect()
{
    click(wizardButton(QWizard::FinishButton));
}

QString WizardDriver::errorOf(int pageId) const
{
    QWizardPage *page = _wizard ? _wizard->page(pageId) : nullptr;
    if (!page)
        return {};
    const auto labels = page->findChildren<QLabel *>(QStringLiteral("errorLabel"));
    // Several labels of a page may bear this name; the first that is not hidden counts.
    for (QLabel *label : labels) {
        if (!label->isHidden())
            return label->text();
    }
    return {};
}
