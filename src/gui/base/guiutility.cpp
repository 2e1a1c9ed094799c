/*
 * Links the program's windows to the desktop: it opens links, mails and folders, words the states
 * of virtual files, and reacts to quitting and window changes. The opening functions hand their
 * request to the desktop and fall back to a log line, with a message box where the caller gave a
 * parent for it. For quitting, markAsAnswerOnQuit() leaves a property on a button, which
 * answerOpenDialogsForQuit() later looks for. The functions keep no state of their own between
 * calls.
 */
#include "base/guiutility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QUrlQuery>
#include <QWidget>

namespace ZAV {

Q_LOGGING_CATEGORY(lcGuiUtility, "brennicdrive.gui.utility", QtInfoMsg)

namespace {

const char fileManagerServiceC[] = "org.freedesktop.FileManager1";
const char fileManagerPathC[] = "/org/freedesktop/FileManager1";

// The desktop's file manager speaks the freedesktop.org interface when it runs or can be
// started on the session bus.
bool fileManagerServiceAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QLatin1String(fileManagerServiceC);
    if (bus.interface()->isServiceRegistered(service))
        return true;
    // A service that is not running but can be activated counts too, since the bus starts it on
    // the first message. An invalid reply counts as not available.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

} // namespace

bool Utility::openBrowser(const QUrl &url, QWidget *errorWidgetParent)
{
    const QString scheme = url.scheme();
    // Only web addresses go on to the desktop, which would otherwise open a "file" URL or another
    // scheme with whatever program is registered for it. A refused URL is logged and brings up no
    // box, even with a parent given.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(lcGuiUtility) << "URL format is not supported, or it has been compromised for:"
                                << url.toString();
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;

    // Without a parent the failure shows only in the log and the return value. With one, the call
    // blocks until the user closes the box.
    if (errorWidgetParent) {
        QMessageBox::warning(
            errorWidgetParent, QCoreApplication::translate("utility", "Could not open browser"),
            QCoreApplication::translate("utility",
                                        "There was an error when launching the browser to go to "
                                        "URL %1. Maybe no default browser is configured?")
                .arg(url.toString()));
    }
    qCWarning(lcGuiUtility) << "QDesktopServices::openUrl failed for" << url;
    return false;
}

bool Utility::openEmailComposer(const QString &subject, const QString &body,
                                QWidget *errorWidgetParent)
{
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    // An empty text is written as "subject=", never as a bare name: both items are always
    // there for the mail program.
    const auto value
        = [](const QString &text) { return text.isNull() ? QStringLiteral("") : text; };
    // A subject "Log" with a null body gives "mailto:?subject=Log&body=".
    query.setQueryItems(
        {{QStringLiteral("subject"), value(subject)}, {QStringLiteral("body"), value(body)}});
    url.setQuery(query);
    if (QDesktopServices::openUrl(url))
        return true;

    if (errorWidgetParent) {
        QMessageBox::warning(
            errorWidgetParent,
            QCoreApplication::translate("utility", "Could not open email client"),
            QCoreApplication::translate("utility",
                                        "There was an error when launching the email client to "
                                        "create a new message. Maybe no default email client is "
                                        "configured?"));
    }
    qCWarning(lcGuiUtility) << "QDesktopServices::openUrl failed for" << url;
    return false;
}

QString Utility::vfsCurrentAvailabilityText(VfsItemAvailability availability)
{
    // There is no default branch, so the compiler can warn when a new availability is not handled.
    // The two online-only states leave the switch and share the text below it.
    switch (availability) {
    case VfsItemAvailability::AlwaysLocal:
        return QCoreApplication::translate("utility", "Always available locally");
    case VfsItemAvailability::AllHydrated:
        return QCoreApplication::translate("utility", "Currently available locally");
    case VfsItemAvailability::Mixed:
        return QCoreApplication::translate("utility", "Some available online only");
    case VfsItemAvailability::AllDehydrated:
    case VfsItemAvailability::OnlineOnly:
        break;
    }
    return QCoreApplication::translate("utility", "Available online only");
}

QString Utility::vfsPinActionText()
{
    return QCoreApplication::translate("utility", "Make always available locally");
}

QString Utility::vfsFreeSpaceActionText()
{
    return QCoreApplication::translate("utility", "Free up local space");
}

void Utility::showInFileManager(const QString &localPath)
{
    const QFileInfo info(localPath);
    // The canonical path is empty when nothing exists at the path, and then nothing is opened. It
    // also resolves symbolic links, so the target is shown in its real folder.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return;
    const bool isFolder = QFileInfo(canonical).isDir();
    const QUrl url = QUrl::fromLocalFile(canonical);

    if (fileManagerServiceAvailable()) {
        // A folder is opened itself; a file is shown selected in its folder.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(fileManagerServiceC), QLatin1String(fileManagerPathC),
            QLatin1String(fileManagerServiceC),
            isFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
        // Both methods take a list of URIs and a start-up id, so even a single path travels as a
        // list and the second argument cannot be dropped.
        call << QStringList{url.toString()} << QString();
        // Nobody waits for the file manager; it may take its time to come up.
        if (QDBusConnection::sessionBus().send(call))
            return;
        qCWarning(lcGuiUtility) << "Could not ask the file manager to show" << canonical;
    }
    // Without that interface the folder opens in whatever the desktop opens folders with.
    const QString folder = isFolder ? canonical : QFileInfo(canonical).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qCWarning(lcGuiUtility) << "QDesktopServices::openUrl failed for" << folder;
}

namespace {
// The name of the dynamic property that marks a button. It is written and read through this one
// constant, so the two sides cannot drift apart.
const char answerOnQuitC[] = "tavrelAnswerOnQuit";

// The button that Escape presses, as the box finds it when none was set: its Cancel button,
// its only button, or its one button of the reject role, else of the "no" role.
QAbstractButton *escapeButtonOf(QMessageBox *box)
{
    if (QAbstractButton *set = box->escapeButton())
        return set;
    if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
        return cancel;
    const auto buttons = box->buttons();
    if (buttons.size() == 1)
        return buttons.first();
    // A role counts only if exactly one button has it. With two reject buttons and one "no"
    // button, the "no" button is found; with two of each the result is null, and the caller
    // rejects the dialog instead.
    for (const QMessageBox::ButtonRole role : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
        QAbstractButton *found = nullptr;
        int count = 0;
        for (QAbstractButton *button : buttons) {
            if (box->buttonRole(button) == role) {
                found = button;
                ++count;
            }
        }
        if (count == 1)
            return found;
    }
    return nullptr;
}
} // namespace

// The mark matters only for a button of a QMessageBox, as other dialogs are rejected without a
// look at their buttons. It goes before the button that Escape would press. A null button is
// ignored.
void Utility::markAsAnswerOnQuit(QAbstractButton *button)
{
    if (button)
        button->setProperty(answerOnQuitC, true);
}

// Returns how many dialogs were answered, not how many were open at the start: if answering the
// first of three also closes the second, the result is 2.
int Utility::answerOpenDialogsForQuit()
{
    // Answering one dialog may close or open others: the list is taken once, and each dialog
    // is looked at only while it still exists and shows.
    QList<QPointer<QDialog>> dialogs;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    int answered = 0;
    for (const QPointer<QDialog> &dialog : std::as_const(dialogs)) {
        if (!dialog || !dialog->isVisible())
            continue;
        QAbstractButton *answer = nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(dialog.data())) {
            const auto buttons = box->buttons();
            for (QAbstractButton *button : buttons) {
                // The loop runs to the end, so of several marked buttons the last one in the box's
                // list is taken.
                if (button->property(answerOnQuitC).toBool())
                    answer = button;
            }
            if (!answer)
                answer = escapeButtonOf(box);
        }
        // Logged before the answer is given, since the click may delete the dialog and its
        // buttons.
        qCInfo(lcGuiUtility).noquote()
            << "Quitting: answering" << dialog->metaObject()->className() << dialog->objectName()
            << (answer ? QStringLiteral("with \"%1\"").arg(answer->text())
                       : QStringLiteral("by rejecting it"));
        // A click, rather than a plain close, lets the code behind the box receive the answer as
        // if the user had pressed the button.
        if (answer)
            answer->click();
        // The click may have deleted the dialog, which sets the QPointer to null. A dialog that
        // still shows, because it had no answer button or the click did not close it, is rejected.
        if (dialog && dialog->isVisible())
            dialog->reject();
        ++answered;
    }
    return answered;
}

// Meant to be called from a window's own event handling. Both callbacks must be set, as calling an
// empty std::function throws.
void Utility::onWindowChange(const QEvent *event, const QWidget *window,
                             const std::function<void()> &restyle,
                             const std::function<void()> &activated)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        // A restyle that sets the window's own palette or style sheet can cause such an event
        // again, so the callback has to guard against calling itself without end.
        restyle();
        break;
    case QEvent::ActivationChange:
        // This event comes both when a window gains and when it loses activation; only the gain is
        // passed on.
        if (window->isActiveWindow())
            activated();
        break;
    default:
        break;
    }
}

} // namespace ZAV
