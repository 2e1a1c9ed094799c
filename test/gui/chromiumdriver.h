#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <map>
#include <memory>

// A Chromium (headless, or in a window) driven through its remote-debugging protocol: it opens
// pages, and runs script in them to read them and to fill and send forms. It starts with a
// fresh profile and without any of its own network traffic, and ends with the object.
class ChromiumDriver : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<void(const QJsonObject &result)>;

    ChromiumDriver();
    ~ChromiumDriver() override;

    // The browser program, or empty when there is none.
    static QString program();

    // Where the browser shows its pages: nowhere, or in a window of its own on the display,
    // where a person looks at it (the screen tests).
    enum class Display { Headless, Window };

    // Starts the browser and connects to it; false (see errorString) when that fails.
    bool start(Display display = Display::Headless);
    QString errorString() const { return _error; }

    // Opens the URL in a new page and connects to that page.
    bool openPage(const QUrl &url);
    // Evaluates the expression in the page and returns its value; waits up to the timeout.
    QJsonValue evaluate(const QString &expression, int timeoutMs = 10000);
    // Evaluates the expression until it is true; false after the timeout.
    bool waitUntil(const QString &expression, int timeoutMs = 20000);

private:
    // Sends a command on the socket and waits for its answer.
    QJsonObject call(QWebSocket &socket, const QString &method, const QJsonObject &params,
                     int timeoutMs = 10000);
    void slotMessage(const QString &message);

    QTemporaryDir _profile;
    QProcess _process;
    QWebSocket _browser;
    QWebSocket _page;
    quint16 _port = 0;
    int _nextId = 0;
    std::map<int, QJsonObject> _answers;
    QString _error;
};
