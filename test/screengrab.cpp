// Saves what an X screen shows as a PNG, the way a person would take a screenshot: the whole
// screen, or one window by its X id (as xdotool names it). The demo script uses it to keep
// pictures of the desktop program's windows on its virtual screen.
//
//   tavrel_screengrab <file.png> [window id]

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream err(stderr);
    if (arguments.size() < 2 || arguments.size() > 3) {
        err << "usage: tavrel_screengrab <file.png> [window id]" << Qt::endl;
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        err << "tavrel_screengrab needs an X display" << Qt::endl;
        return 1;
    }
    WId window = 0;
    if (arguments.size() == 3) {
        bool ok = false;
        window = WId(arguments.at(2).toULongLong(&ok, 0));
        if (!ok) {
            err << "not a window id: " << arguments.at(2) << Qt::endl;
            return 2;
        }
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(window) : QPixmap();
    if (shot.isNull()) {
        err << "nothing to grab" << Qt::endl;
        return 1;
    }
    if (!shot.toImage().save(arguments.at(1), "PNG")) {
        err << "cannot write " << arguments.at(1) << Qt::endl;
        return 1;
    }
    return 0;
}
