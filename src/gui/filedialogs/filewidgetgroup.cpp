#include "filedialogs/filewidgetgroup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QUrl>

namespace ZAV::FileWidgetGroup {

namespace {

// The band's colour by the kind of file, so that a page tells a picture from a table at a glance.
QColor kindColour(const QMimeType &type)
{
    const QString name = type.name();
    const QString generic = type.genericIconName();
    if (name == QLatin1String("application/pdf"))
        return QColor(0xc6, 0x28, 0x28);
    if (name.startsWith(QLatin1String("image/")))
        return QColor(0x2e, 0x7d, 0x32);
    if (name.startsWith(QLatin1String("audio/")))
        return QColor(0x6a, 0x1b, 0x9a);
    if (name.startsWith(QLatin1String("video/")))
        return QColor(0xe6, 0x51, 0x00);
    if (generic == QLatin1String("x-office-spreadsheet"))
        return QColor(0x1b, 0x5e, 0x20);
    if (generic == QLatin1String("x-office-presentation"))
        return QColor(0xbf, 0x36, 0x0c);
    if (generic == QLatin1String("package-x-generic"))
        return QColor(0x79, 0x55, 0x48);
    if (generic == QLatin1String("x-office-document"))
        return QColor(0x15, 0x65, 0xc0);
    return QColor(0x54, 0x6e, 0x7a);
}

// The toolkit's blank page with the file's extension on a coloured band: without an icon
// theme every file would otherwise look the same, and like an empty one.
QIcon labelledPage(const QString &path, const QMimeType &type)
{
    const QPixmap page(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-128.png"));
    QString label = QFileInfo(path).suffix().toUpper();
    if (label.isEmpty() && type.isValid() && !type.preferredSuffix().isEmpty())
        label = type.preferredSuffix().toUpper();
    if (page.isNull())
        return QIcon(page);
    if (label.size() > 4)
        label = label.left(4);

    QPixmap drawn = page;
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The page of the resource fills its middle; the band sits across its lower half.
    const QRect band(qRound(drawn.width() * 0.14), qRound(drawn.height() * 0.52),
                     qRound(drawn.width() * 0.72), qRound(drawn.height() * 0.24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kindColour(type));
    painter.drawRoundedRect(band, band.height() * 0.15, band.height() * 0.15);
    if (!label.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(qMax(1, qRound(band.height() * (label.size() > 3 ? 0.5 : 0.62))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, label);
    }
    painter.end();
    return QIcon(drawn);
}

} // namespace

QIcon fileTypeIcon(const QString &path, QMimeDatabase::MatchMode mode)
{
    // No path, no file to ask about: the generic icon.
    const QMimeType mimeType
        = path.isEmpty() ? QMimeType() : QMimeDatabase().mimeTypeForFile(path, mode);
    if (mimeType.isValid()) {
        // Themes draw few exact types; the type's generic icon (a document, a spreadsheet, a
        // picture) is the next best.
        for (const QString &name : {mimeType.iconName(), mimeType.genericIconName()}) {
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
        }
    }
    if (path.isEmpty())
        return QIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-128.png"));
    return labelledPage(path, mimeType);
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
