/*
 * Gives tests a QML engine able to load the tray's windows, loads windows into it and finds items
 * inside them. Making an engine registers the module's types first, so the QML can import them at
 * once. Theme and UserModel are single objects of the process that every engine shares, so a user
 * set in one test stays set until changed. The engine owns the windows it loads and must outlive
 * their use.
 */
#include "trayqmlfixture.h"

#include "qmlmodule.h"
#include "svgimageprovider.h"
#include "theme.h"
#include "trayimageprovider.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml>

namespace TrayQmlFixture {

UserModel *UserModel::instance()
{
    static UserModel model;
    return &model;
}

void UserModel::setCurrentUser(User *user)
{
    // Without this, a replaced user's colour changes would still be announced, and setting the
    // same user twice would connect it twice.
    if (_currentUser)
        disconnect(_currentUser, nullptr, this, nullptr);
    _currentUser = user;
    // New colours are announced as a new current user, so bindings that go through currentUser are
    // evaluated again.
    if (user)
        connect(user, &User::coloursChanged, this, &UserModel::currentUserChanged);
    emit currentUserChanged();
}

void registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using namespace ZAV::QmlModule;
    // Every test makes engines of its own; the same process-wide objects serve all of them and
    // stay ours.
    qmlRegisterSingletonType<ZAV::Theme>(
        uri, versionMajor, versionMinor, "Theme", [](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *theme = ZAV::Theme::instance();
            QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
            return theme;
        });
    qmlRegisterSingletonType<UserModel>(
        uri, versionMajor, versionMinor, "UserModel", [](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *model = UserModel::instance();
            // The model is a function-local static; an engine that took ownership would delete an
            // object that never came from new.
            QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
            return model;
        });
}

std::unique_ptr<QQmlApplicationEngine> makeEngine()
{
    registerTypes();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qml/theme"));
    // The engine takes ownership of its providers, so each engine gets new ones.
    engine->addImageProvider(QStringLiteral("svgimage-custom-color"),
                             new ZAV::Ui::SvgImageProvider);
    engine->addImageProvider(QStringLiteral("tray-image-provider"), new ZAV::TrayImageProvider);
    return engine;
}

QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QByteArray &qml)
{
    // A failed load adds no root object, so the count is compared; an engine may already hold
    // earlier windows, and the newest is last.
    const int before = int(engine.rootObjects().size());
    engine.loadData(qml, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/TestWindow.qml")));
    if (engine.rootObjects().size() <= before) {
        qWarning("The test window did not load");
        return nullptr;
    }
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
}

QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QUrl &file)
{
    const int before = int(engine.rootObjects().size());
    engine.load(file);
    if (engine.rootObjects().size() <= before) {
        qWarning("%s did not load", qPrintable(file.toString()));
        return nullptr;
    }
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
}

QQuickItem *item(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    // Items declared in the window are the window's children; those of a component's own file
    // are children of the component's root.
    if (auto *found = window->findChild<QQuickItem *>(objectName))
        return found;
    // Delegates of views and repeaters have only a visual parent.
    QList<QQuickItem *> pending{window->contentItem()};
    // Breadth first: children join the end of the queue, so the match nearest the content item
    // wins.
    while (!pending.isEmpty()) {
        QQuickItem *candidate = pending.takeFirst();
        if (candidate->objectName() == objectName)
            return candidate;
        pending.append(candidate->childItems());
    }
    return nullptr;
}

} // namespace TrayQmlFixture
