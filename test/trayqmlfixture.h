#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// What the tray's QML needs from the program to load in a test: the program's QML module with
// the real Theme singleton and a user model (the tray's account list is not built yet: a small
// one with a current user that carries the account colours stands in), the import path of the
// style, and the image providers.
namespace TrayQmlFixture {

// The account colours the style reads of the current user.
class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor accentColor MEMBER accentColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor headerColor MEMBER headerColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor headerTextColor MEMBER headerTextColor NOTIFY coloursChanged)

public:
    QColor accentColor;
    QColor headerColor;
    QColor headerTextColor;

signals:
    void coloursChanged();
};

class UserModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *currentUser READ currentUser NOTIFY currentUserChanged)

public:
    static UserModel *instance();
    QObject *currentUser() const { return _currentUser; }
    // Null: no account.
    void setCurrentUser(User *user);

signals:
    void currentUserChanged();

private:
    QPointer<User> _currentUser;
};

// Registers the module's types once per process.
void registerTypes();

// A fresh engine with the style's import path and the image providers installed.
std::unique_ptr<QQmlApplicationEngine> makeEngine();

// Loads a window from QML text into the engine; null (with a warning) when it fails.
QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QByteArray &qml);
QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QUrl &file);

// The item of that object name below the window's content, or null.
QQuickItem *item(QQuickWindow *window, const QString &objectName);

} // namespace TrayQmlFixture
