/*
 * Starts Chromium as a child process, finds its debugging endpoint in what it writes to standard
 * error, and exchanges JSON with it over two web sockets: one to the browser, which creates pages,
 * and one to the page opened last, which runs script. start() has to succeed before openPage(),
 * and openPage() before evaluate() or waitUntil(). Commands go through call(), which turns the
 * event loop until slotMessage() has stored the answer under the command's id.
 */
#include "chromiumdriver.h"

#include "testutils.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

ChromiumDriver::ChromiumDriver()
{
    connect(&_browser, &QWebSocket::textMessageReceived, this, &ChromiumDriver::slotMessage);
    connect(&_page, &QWebSocket::textMessageReceived, this, &ChromiumDriver::slotMessage);
}

// The browser is stopped in the body because the members are destroyed after it: _profile, the
// folder the browser writes to, has to outlive the process. terminate() gets 5 seconds before
// kill().
ChromiumDriver::~ChromiumDriver()
{
    _page.close();
    _browser.close();
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

QString ChromiumDriver::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

bool ChromiumDriver::start(Display display)
{
    QStringList arguments{QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + _profile.path(),
                          QStringLiteral("--remote-debugging-port=0")};
    if (display == Display::Headless)
        arguments.prepend(QStringLiteral("--headless"));
    else
        arguments << QStringLiteral("--window-position=0,0")
                  << QStringLiteral("--window-size=1100,760");
    // Its sandbox refuses to run as root; the tests run unprivileged, where it stays on.
    if (TestUtils::runningAsRoot())
        arguments.append(QStringLiteral("--no-sandbox"));
    arguments.append(QStringLiteral("about:blank"));
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its endpoint comes on the error channel; the waits below are for that one.
    _process.setReadChannel(QProcess::StandardError);
    _process.start(program(), arguments);
    if (!_process.waitForStarted(10000)) {
        _error = _process.errorString();
        return false;
    }

    // Port 0 lets the browser take a free port, so the address is known only from this line of its
    // output. An address with port 41234 makes _port 41234, which openPage() needs later.
    static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
    QByteArray seen;
    QDeadlineTimer deadline(30000);
    QUrl endpoint;
    while (!deadline.hasExpired() && endpoint.isEmpty()) {
        // The wait is kept at 1 ms or more, since waitForReadyRead() takes -1 as no limit.
        if (!_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
            && _process.state() == QProcess::NotRunning)
            break;
        // Output can arrive in pieces, so it is gathered and searched as a whole; it also becomes
        // the error text when no address turns up.
        seen += _process.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch())
            endpoint = QUrl(match.captured(1));
    }
    if (endpoint.isEmpty()) {
        _error = QStringLiteral("no remote-debugging endpoint: ") + QString::fromUtf8(seen);
        return false;
    }
    _port = quint16(endpoint.port());

    _browser.open(endpoint);
    QDeadlineTimer connected(10000);
    while (_browser.state() != QAbstractSocket::ConnectedState && !connected.hasExpired())
        QTest::qWait(10);
    if (_browser.state() != QAbstractSocket::ConnectedState) {
        _error = QStringLiteral("cannot connect to ") + endpoint.toString() + QLatin1Char(' ')
            + _browser.errorString();
        return false;
    }
    return true;
}

bool ChromiumDriver::openPage(const QUrl &url)
{
    const QJsonObject created = call(_browser, QStringLiteral("Target.createTarget"),
                                     {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    const QString targetId = created.value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("targetId"))
                                 .toString();
    // A refused command and a timeout both end here, as neither answer holds a target id.
    if (targetId.isEmpty()) {
        _error = QStringLiteral("no page: ")
            + QString::fromUtf8(QJsonDocument(created).toJson(QJsonDocument::Compact));
        return false;
    }
    // The one page socket is reused, so its link to the previous page is dropped first; that page
    // itself stays open in the browser.
    _page.close();
    _page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/devtools/page/%2").arg(_port).arg(targetId)));
    QDeadlineTimer connected(10000);
    while (_page.state() != QAbstractSocket::ConnectedState && !connected.hasExpired())
        QTest::qWait(10);
    return _page.state() == QAbstractSocket::ConnectedState;
}

QJsonValue ChromiumDriver::evaluate(const QString &expression, int timeoutMs)
{
    const QJsonObject answer = call(
        _page, QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}},
        timeoutMs);
    // The value lies two results deep: {"result":{"result":{"value":3}}} gives 3. After a timeout
    // the answer is empty and the value undefined.
    return answer.value(QStringLiteral("result"))
        .toObject()
        .value(QStringLiteral("result"))
        .toObject()
        .value(QStringLiteral("value"));
}

bool ChromiumDriver::waitUntil(const QString &expression, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only a JSON true ends the wait: toBool() reads the number 1, a string or an undefined
        // value as false. The short limit lets a page that does not answer be asked again.
        if (evaluate(expression, 2000).toBool())
            return true;
        QTest::qWait(100);
    }
    return false;
}

QJsonObject ChromiumDriver::call(QWebSocket &socket, const QString &method,
                                 const QJsonObject &params, int timeoutMs)
{
    // Both sockets draw from this counter, so their answers can share one map, and an answer that
    // comes after its call timed out is not taken for a later one.
    const int id = ++_nextId;
    const QJsonObject command{{QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    // The test server answers the page on this thread too: keep the loop turning.
    QDeadlineTimer deadline(timeoutMs);
    while (_answers.find(id) == _answers.end() && !deadline.hasExpired())
        QTest::qWait(10);
    const auto it = _answers.find(id);
    if (it == _answers.end())
        return {};
    const QJsonObject answer = it->second;
    _answers.erase(it);
    return answer;
}

void ChromiumDriver::slotMessage(const QString &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    // Events carry no id; only answers to commands are kept.
    if (object.contains(QStringLiteral("id")))
        _answers[object.value(QStringLiteral("id")).toInt()] = object;
}
