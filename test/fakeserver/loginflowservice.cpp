/*
 * Runs a browser login as a small state machine over the flows held in memory. Starting a flow
 * creates an id for the browser's page and a separate token for the polling client. The posted
 * form is checked and, if right, grant() stores the login and app password in the flow; poll()
 * then finds the flow by its token, hands the result out and erases it. The two override URLs
 * change only what the client is told, not which paths are answered.
 */
#include "loginflowservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace FakeServer {

namespace {

const char flowPathC[] = "/index.php/login/v2";
const char pagePrefixC[] = "/index.php/login/v2/flow/";
const char grantPathC[] = "/index.php/login/v2/grant";
const char pollPathC[] = "/index.php/login/v2/poll";

// Gives two hex digits per byte, so 16 bytes make 32 characters. bytes must be a multiple of 4:
// the fill works in 32-bit words, and a remainder would keep uninitialised memory.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Trailing slashes of the base path are dropped because path brings its own: /cloud/ with
// /index.php/login/v2 gives /cloud/index.php/login/v2.
QUrl below(const QUrl &serverUrl, const QString &path)
{
    QUrl url = serverUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

FakeResponse json(int status, const QJsonObject &object)
{
    return FakeResponse(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

FakeResponse html(int status, const QString &body)
{
    return FakeResponse(status, body.toUtf8(), "text/html; charset=utf-8");
}

// A form body as the browser posts it.
QUrlQuery formFields(const QByteArray &body)
{
    // QUrlQuery leaves a plus sign alone, while forms use it for a space. Replacing it before the
    // percent-decoding keeps real plus signs, which arrive as %2B: a+b%2Bc is read as "a b+c".
    QByteArray plus = body;
    plus.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(plus));
}

} // namespace

QString LoginFlowService::flowIdFromLoginUrl(const QUrl &url)
{
    const QString path = url.path();
    // The prefix is searched for anywhere in the path, as the server may sit below a base path;
    // everything after it is taken as the id.
    const auto at = path.indexOf(QLatin1String(pagePrefixC));
    return at < 0 ? QString() : path.mid(at + int(qstrlen(pagePrefixC)));
}

std::optional<FakeResponse> LoginFlowService::respond(const FakeRequest &request,
                                                      const QUrl &serverUrl,
                                                      const Authenticator &authenticate,
                                                      const AppPasswordMaker &makeAppPassword)
{
    // Path and verb must both fit. A GET of the poll path, for example, falls through to nullopt
    // and is left to the caller.
    const QString &path = request.serverPath;
    if (path == QLatin1String(flowPathC) && request.verb == "POST")
        return start(serverUrl);
    if (path == QLatin1String(pollPathC) && request.verb == "POST")
        return poll(request, serverUrl);
    if (path == QLatin1String(grantPathC) && request.verb == "POST")
        return submit(request, authenticate, makeAppPassword);
    if (path.startsWith(QLatin1String(pagePrefixC)) && request.verb == "GET") {
        const QString flowId = path.mid(int(qstrlen(pagePrefixC)));
        if (_flows.find(flowId) == _flows.end())
            return html(404,
                        QStringLiteral("<!DOCTYPE html><html><body><h1>This login is not "
                                       "valid any more</h1></body></html>"));
        return loginPage(flowId);
    }
    return std::nullopt;
}

FakeResponse LoginFlowService::start(const QUrl &serverUrl)
{
    const QString flowId = randomToken(16);
    Flow flow;
    // The token goes out only in this answer, whereas the id is part of the login URL, so knowing
    // the page is not enough to collect the app password.
    flow.pollToken = randomToken(32);
    _flows.insert_or_assign(flowId, flow);

    const QUrl endpoint = _pollEndpointOverride.isEmpty()
        ? below(serverUrl, QLatin1String(pollPathC))
        : _pollEndpointOverride;
    return json(200,
                QJsonObject{
                    {QStringLiteral("poll"),
                     QJsonObject{{QStringLiteral("token"), flow.pollToken},
                                 {QStringLiteral("endpoint"), endpoint.toString()}}},
                    {QStringLiteral("login"),
                     below(serverUrl, QLatin1String(pagePrefixC) + flowId).toString()},
                });
}

// Serves both the first view (200) and the retry after a refused password (403). The error text
// and the flow id are HTML-escaped before they go into the page.
FakeResponse LoginFlowService::loginPage(const QString &flowId, const QString &error) const
{
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Connect to your "
        "account</title></head><body>\n<h1>Connect to your account</h1>\n");
    if (!error.isEmpty())
        page += QStringLiteral("<p id=\"error\">%1</p>\n").arg(error.toHtmlEscaped());
    page += QStringLiteral("<form id=\"login\" method=\"post\" action=\"%1\">\n"
                           "<input type=\"hidden\" name=\"flow\" value=\"%2\">\n"
                           "<label>Login <input id=\"user\" name=\"user\" type=\"text\"></label>\n"
                           "<label>Password <input id=\"password\" name=\"password\" "
                           "type=\"password\"></label>\n"
                           "<button id=\"grantButton\" type=\"submit\">Grant access</button>\n"
                           "</form>\n</body></html>\n")
                .arg(QLatin1String(grantPathC), flowId.toHtmlEscaped());
    return html(error.isEmpty() ? 200 : 403, page);
}

FakeResponse LoginFlowService::submit(const FakeRequest &request, const Authenticator &authenticate,
                                      const AppPasswordMaker &makeAppPassword)
{
    const QUrlQuery fields = formFields(request.body);
    const QString flowId = fields.queryItemValue(QStringLiteral("flow"), QUrl::FullyDecoded);
    const QString login = fields.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    const QString password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (_flows.find(flowId) == _flows.end())
        return html(404,
                    QStringLiteral("<!DOCTYPE html><html><body><h1>This login is not "
                                   "valid any more</h1></body></html>"));
    // A wrong password leaves the flow untouched, so the user can try again with the same id.
    // makeAppPassword runs only after this check, so a failed try creates no app password.
    if (!authenticate(login, password))
        return loginPage(flowId, QStringLiteral("Wrong login or password."));
    grant(flowId, login, makeAppPassword(login));
    return html(200,
                QStringLiteral("<!DOCTYPE html><html><body><h1 id=\"granted\">Account "
                               "connected</h1><p>You may close this window.</p></body>"
                               "</html>"));
}

// Also used by the form. Granting a flow again before it is polled replaces the stored login and
// password, and _grantedCount goes up once more.
bool LoginFlowService::grant(const QString &flowId, const QString &login,
                             const QString &appPassword)
{
    const auto it = _flows.find(flowId);
    if (it == _flows.end())
        return false;
    it->second.login = login;
    it->second.appPassword = appPassword;
    it->second.granted = true;
    ++_grantedCount;
    return true;
}

FakeResponse LoginFlowService::poll(const FakeRequest &request, const QUrl &serverUrl)
{
    const QString token = QUrlQuery(QString::fromLatin1(request.body))
                              .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // The map is keyed by flow id, so finding a token takes a walk over the flows. An unknown
    // token and a flow still waiting for its grant end in the same 404.
    for (auto it = _flows.begin(); it != _flows.end(); ++it) {
        if (it->second.pollToken != token)
            continue;
        if (!it->second.granted)
            break;
        // Copied first because erase() destroys the flow that the iterator points to.
        const Flow flow = it->second;
        // A granted login is handed out once.
        _flows.erase(it);
        const QUrl server = _serverUrlOverride.isEmpty() ? serverUrl : _serverUrlOverride;
        return json(200,
                    QJsonObject{
                        {QStringLiteral("server"), server.toString()},
                        {QStringLiteral("loginName"), flow.login},
                        {QStringLiteral("appPassword"), flow.appPassword},
                    });
    }
    return FakeResponse(404, "[]", "application/json; charset=utf-8");
}

} // namespace FakeServer
