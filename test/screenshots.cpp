/*
 * Builds fixed colours for windows under test, and takes, measures and saves pictures of Qt Quick
 * windows. A picture from grab() goes to the pixel functions with an item of the same window; they
 * turn the item's coordinates into scene coordinates and then, by the picture's device pixel
 * ratio, into image pixels. The item's position is read at the time of the call, so it must not
 * have moved since the picture was taken.
 */
#include "screenshots.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <QDir>

namespace Screenshots {

QPalette lightPalette()
{
    // This constructor derives the roles not set below from the button colour, so it has to come
    // first.
    QPalette palette(QColor(239, 239, 239));
    palette.setColor(QPalette::Window, QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(20, 20, 20));
    palette.setColor(QPalette::ButtonText, QColor(20, 20, 20));
    palette.setColor(QPalette::Midlight, QColor(190, 190, 190));
    palette.setColor(QPalette::Dark, QColor(160, 160, 160));
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor disabledText(127, 127, 127);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(70, 70, 70));
    palette.setColor(QPalette::Mid, QColor(40, 40, 40));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(110, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    // setColor() without a group sets the role in every group, so the disabled colours must follow
    // the calls above, or disabled text would stay white.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

int colourDistance(const QColor &a, const QColor &b)
{
    // Ranges from 0 to 765 and ignores alpha: (20, 20, 20) and (53, 53, 53) lie 99 apart.
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

int pixelsNear(const QImage &shot, QQuickItem *item, const QColor &colour, int tolerance)
{
    // Scene coordinates are logical, those of the picture are device pixels: at ratio 2 an item
    // from x 10 to 30 covers the columns 20 to 59.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal scale = shot.devicePixelRatio();
    int count = 0;
    for (int y = int(area.top() * scale); y < int(area.bottom() * scale); ++y) {
        for (int x = int(area.left() * scale); x < int(area.right() * scale); ++x) {
            if (colourDistance(shot.pixelColor(x, y), colour) <= tolerance)
                ++count;
        }
    }
    return count;
}

int colourfulPixels(const QImage &shot, QQuickItem *item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal scale = shot.devicePixelRatio();
    int count = 0;
    for (int y = int(area.top() * scale); y < int(area.bottom() * scale); ++y) {
        for (int x = int(area.left() * scale); x < int(area.right() * scale); ++x) {
            const QColor colour = shot.pixelColor(x, y);
            // Grey, black and white have saturation 0. A dark red (100, 0, 0) is fully saturated,
            // but its value of 100 keeps it out.
            if (colour.hsvSaturation() > 120 && colour.value() > 120)
                ++count;
        }
    }
    return count;
}

QColor pixelAt(const QImage &shot, QQuickItem *item, QPointF point)
{
    return shot.pixelColor((item->mapToScene(point) * shot.devicePixelRatio()).toPoint());
}

QImage grab(QQuickWindow *window)
{
    // The event loop runs during the pause, so loading and animations go on; the layout they leave
    // behind is polished before the grab.
    QTest::qWait(700);
    QQuickTest::qWaitForPolish(window);
    return window->grabWindow();
}

bool save(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR",
                                             QDir::currentPath() + QStringLiteral("/screenshots"));
    // mkpath() also succeeds for a folder that exists; when it fails, no picture is written.
    return QDir().mkpath(dir) && image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace Screenshots
