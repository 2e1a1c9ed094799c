#pragma once

#include "syncenums.h"

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>

class QAbstractButton;
class QEvent;
class QWidget;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcGuiUtility)

// The few helpers of the desktop program that hand the user to another program (browser,
// mail, file manager), and the texts of the virtual-file menu actions.
namespace Utility {

// Only http and https addresses are opened. An error box appears only with a parent widget.
bool openBrowser(const QUrl &url, QWidget *errorWidgetParent = nullptr);
bool openEmailComposer(const QString &subject, const QString &body,
                       QWidget *errorWidgetParent = nullptr);

QString vfsCurrentAvailabilityText(VfsItemAvailability availability);
QString vfsPinActionText();
QString vfsFreeSpaceActionText();

// Shows a folder in the file manager, or a file selected in its folder. Nothing happens for
// a path that does not exist.
void showInFileManager(const QString &localPath);

// Quitting never waits for an open question, nor answers it with a choice that loses data.
// The marked button is the answer a quit gives to its box (for a box whose escape button, if
// any, is not the safe choice).
void markAsAnswerOnQuit(QAbstractButton *button);
// Answers every open dialog: a message box with its marked button, else with its escape
// button; any other dialog, or a box with neither, is rejected. The number answered.
int answerOpenDialogsForQuit();

// A window's change event: `restyle` runs when the desktop's look changed (palette, style or
// theme), `activated` when the window became the active one (back from the browser, say).
// The window hands the event on to its base class itself.
void onWindowChange(const QEvent *event, const QWidget *window,
                    const std::function<void()> &restyle, const std::function<void()> &activated);

} // namespace Utility

} // namespace ZAV
