#pragma once

#include "syncenums.h"

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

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

// On a dark window the style draws a check box's frame in nearly the window's own colour, so an
// empty box is not seen: there the frame is drawn between the window and its text colour.
void keepIndicatorVisible(QWidget *checkBox);

} // namespace Utility

} // namespace ZAV
