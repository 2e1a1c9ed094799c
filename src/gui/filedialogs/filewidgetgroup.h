#pragma once

#include <QIcon>
#include <QMimeDatabase>
#include <QString>

class QLabel;
class QLocale;
class QToolButton;

namespace ZAV {

// One column of the single-file dialogs that shows a local file: its name, modification time,
// size, a link to it and a button with its file-type icon.
namespace FileWidgetGroup {

// The icon theme's icon for the file's type or its generic kind; else a page that names the
// file's extension.
QIcon fileTypeIcon(const QString &path, QMimeDatabase::MatchMode mode);

// "<a href='URL'>text</a>" for the file.
QString fileLink(const QString &path, const QString &linkText);

// Fills the labels and the button from the file on disk; the name label may be null.
void fill(const QString &path, const QString &linkText, const QLocale &locale,
          QMimeDatabase::MatchMode mode, QLabel *filenameLabel, QLabel *linkLabel,
          QLabel *mtimeLabel, QLabel *sizeLabel, QToolButton *button);

} // namespace FileWidgetGroup

} // namespace ZAV
