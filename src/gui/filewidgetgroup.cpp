#include "filewidgetgroup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QToolButton>
#include <QUrl>

namespace ZAV::FileWidgetGroup {

QIcon fileTypeIcon(const QString &path, QMimeDatabase::MatchMode mode)
{
    // No path, no file to ask about: the generic icon.
    const QMimeType mimeType
        = path.isEmpty() ? QMimeType() : QMimeDatabase().mimeTypeForFile(path, mode);
    if (mimeType.isValid() && QIcon::hasThemeIcon(mimeType.iconName()))
        return QIcon::fromTheme(mimeType.iconName());
    return QIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-128.png"));
}

QString fileLink(const QString &path, const QString &linkText)
{
    // A quote in the file name would end the link's address early and leave the rest of the
    // name to the markup; "<", ">" and '"' are already encoded in the URL's text form.
    QString address = QUrl::fromLocalFile(path).toString();
    address.replace(QLatin1Char('\''), QLatin1String("%27"));
    return QStringLiteral("<a href='%1'>%2</a>").arg(address, linkText);
}

void fill(const QString &path, const QString &linkText, const QLocale &locale,
          QMimeDatabase::MatchMode mode, QLabel *filenameLabel, QLabel *linkLabel,
          QLabel *mtimeLabel, QLabel *sizeLabel, QToolButton *button)
{
    const QFileInfo info(path);
    if (filenameLabel)
        filenameLabel->setText(info.fileName());
    mtimeLabel->setText(info.lastModified().toString(Qt::TextDate));
    sizeLabel->setText(locale.formattedDataSize(info.size(), 2, QLocale::DataSizeIecFormat));
    linkLabel->setText(fileLink(path, linkText));
    button->setIcon(fileTypeIcon(path, mode));
}

} // namespace ZAV::FileWidgetGroup
