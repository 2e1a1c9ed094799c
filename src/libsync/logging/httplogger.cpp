/*
 * Builds one log line for an outgoing request and one for its reply, replacing credentials while
 * the line is put together. logRequest logs the request at once and hooks the reply's finished
 * signal for the response; both end in logHttp, which joins verb, URL, headers and body. URLs pass
 * through loggedUrl, header values through loggedHeaderValue and text bodies through redactBody,
 * which picks a form, JSON or XML pass by content type. These passes share isSecretName, so a word
 * added there affects queries and bodies alike.
 */
#include "logging/httplogger.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The default threshold is warning, so the info lines written here stay off until a filter rule
// enables them.
Q_LOGGING_CATEGORY(lcNetworkHttp, "sync.httplogger", QtWarningMsg)

constexpr qint64 PeekSize = 1048576;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

const QLatin1String redacted("[redacted]");

// A field, parameter or element whose name carries one of these words holds a credential
// (passwords, app passwords, login and share tokens, client secrets, private keys). The name is
// compared without case and punctuation, so "appPassword", "app_password" and "private-key"
// all count.
bool isSecretName(QStringView name)
{
    // Folding drops everything but letters and digits, so the words below must be lower case and
    // free of punctuation or they could not match.
    QString folded;
    folded.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            folded += c.toLower();
    }
    static const QLatin1String words[]
        = {QLatin1String("password"), QLatin1String("passwd"), QLatin1String("secret"),
           QLatin1String("token"), QLatin1String("privatekey")};
    // A substring is enough: "X-Request-Token" folds to "xrequesttoken" and matches "token". This
    // errs towards hiding too much.
    for (const QLatin1String &word : words) {
        if (folded.contains(word))
            return true;
    }
    return false;
}

// "a=1&password=x" keeps its shape, only the values of secret names are replaced.
QString redactForm(const QString &text)
{
    // Splitting happens before decoding, so an escaped "%26" inside a value does not start a new
    // parameter.
    QStringList parts = text.split(QLatin1Char('&'));
    for (QString &part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // Only this copy of the name is decoded; the output keeps the original spelling.
        // "client%5Fsecret=abc" is checked as "client_secret" and becomes
        // "client%5Fsecret=[redacted]".
        QByteArray rawName = part.left(equals).toUtf8();
        rawName.replace('+', ' ');
        if (isSecretName(QUrl::fromPercentEncoding(rawName)))
            part = part.left(equals + 1) + redacted;
    }
    return parts.join(QLatin1Char('&'));
}

// A public link's address ends in its token ("https://host/s/<token>", slashes escaped in
// JSON): anyone holding it reaches the share, so it is as secret as the token member beside it.
QString withoutShareLinkToken(QStringView name, QStringView value)
{
    // An empty result means "leave the value alone"; redactMatches relies on that to copy the
    // original text unchanged.
    if (name.compare(QLatin1String("url"), Qt::CaseInsensitive) != 0)
        return {};
    static const QRegularExpression linkToken(QStringLiteral(R"re(((?:\\?/)s\\?/)[^/\\"<\s]+)re"));
    QString text = value.toString();
    if (!linkToken.match(text).hasMatch())
        return {};
    text.replace(linkToken, QStringLiteral("\\1") + redacted);
    return text;
}

// Replaces the value group of every match whose name group is a secret name.
QString redactMatches(const QString &text, const QRegularExpression &pattern, int nameGroup,
                      int valueGroup)
{
    QString result;
    // End of the last replaced value in the source text. Text between replacements, including
    // skipped matches, is copied when the next replacement or the end is reached, so skipping a
    // match loses nothing.
    qsizetype copiedUpTo = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(valueGroup) == 0)
            continue;
        QString replacement;
        if (isSecretName(match.capturedView(nameGroup)))
            replacement = redacted;
        else
            replacement = withoutShareLinkToken(match.capturedView(nameGroup),
                                                match.capturedView(valueGroup));
        if (replacement.isEmpty())
            continue;
        result += QStringView(text).mid(copiedUpTo, match.capturedStart(valueGroup) - copiedUpTo);
        result += replacement;
        copiedUpTo = match.capturedEnd(valueGroup);
    }
    // A replaced value is never empty, so its end is above zero; zero therefore means that nothing
    // was replaced.
    if (copiedUpTo == 0)
        return text;
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

// Group 1 is the member name and group 2 its value. Backslash pairs are consumed together, so in
// "token":"ab\"cd" the value runs past the escaped quote and is replaced whole.
QString redactJson(const QString &text)
{
    // A string member; the value may be cut off by the size limit, hence the end anchor.
    static const QRegularExpression member(
        QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*:\s*"((?:[^"\\]|\\.)*)(?:"|$))re"));
    return redactMatches(text, member, 1, 2);
}

// Group 1 is the full tag name, needed to find the matching closing tag; group 2 is the name
// without prefix, which is what gets judged. For <d:token> they are "d:token" and "token". Values
// cannot contain "<", so an element with children is not matched itself, but its leaves are.
QString redactXml(const QString &text)
{
    // A leaf element, with or without a namespace prefix: <d:token>value</d:token>.
    static const QRegularExpression leaf(
        QStringLiteral(R"re(<((?:[\w.-]+:)?([\w.-]+))(?:\s[^<>]*)?>([^<]*)</\1\s*>)re"));
    return redactMatches(text, leaf, 2, 3);
}

QString redactBody(const QString &contentType, const QString &body)
{
    const QString type = contentType.toLower();
    if (type.contains(QLatin1String("x-www-form-urlencoded")))
        return redactForm(body);
    if (type.contains(QLatin1String("json")))
        return redactJson(body);
    if (type.contains(QLatin1String("xml")))
        return redactXml(body);
    // Other text may carry either form.
    return redactXml(redactJson(body));
}

// The query is stripped first and added back through redactForm, because its secrets are
// recognised by parameter name while those in the path are recognised by position.
QString loggedUrl(const QUrl &url)
{
    QString text = ZAV::HttpLogger::redactPathSecrets(
        url.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment));
    if (url.hasQuery())
        text += QLatin1Char('?') + redactForm(url.query());
    if (url.hasFragment())
        text += QLatin1Char('#') + url.fragment();
    return text;
}

QString loggedHeaderValue(const QByteArray &name, const QByteArray &value)
{
    // Header names are case-insensitive in HTTP. The scheme label stays for diagnosis, the
    // credential itself is dropped.
    if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
        return (value.startsWith("Bearer ") ? QLatin1String("Bearer") : QLatin1String("Basic"))
            + QLatin1String(" [redacted]");
    }
    if (name.compare("Cookie", Qt::CaseInsensitive) == 0
        || name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
        return redacted;
    }
    return QString::fromUtf8(value);
}

// The device decides the direction: a QNetworkReply makes this a response line with a status code,
// anything else a request line. A null device, as for a request without a body, gives a request
// line with empty data.
void logHttp(const QByteArray &verb, const QString &url, const QByteArray &requestId,
             const QString &contentType, const HeaderList &header, QIODevice *device)
{
    const auto reply = qobject_cast<QNetworkReply *>(device);
    QString line = QString::fromUtf8(requestId) + QLatin1String(": ")
        + (reply ? QLatin1String("Response: ") : QLatin1String("Request: "))
        + QString::fromUtf8(verb);
    if (reply)
        line += QLatin1Char(' ')
            + QString::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    line += QLatin1Char(' ') + url + QLatin1String(" Header: { ");
    for (const auto &[name, value] : header)
        line += QString::fromUtf8(name) + QLatin1String(": ") + loggedHeaderValue(name, value)
            + QLatin1String(", ");
    line += QLatin1String("} Data: [");

    if (device && device->size() > 0) {
        // Parameters after the type are accepted, so "application/json; charset=utf-8" is printed
        // as text, while "application/octet-stream" is logged only by size and type.
        static const QRegularExpression textType(
            QStringLiteral("^(text/.*|(application/(xml|json|x-www-form-urlencoded)(;|$)))"));
        if (textType.match(contentType).hasMatch()) {
            if (!device->isOpen())
                device->open(QIODevice::ReadOnly);
            // peek leaves the data in the device, so the upload or the reply's reader still gets
            // the whole body. The limit counts bytes: a body of 1048676 bytes prints the first
            // 1048576 and reports 100 elided.
            line += redactBody(contentType, QString::fromUtf8(device->peek(PeekSize)));
            if (device->size() > PeekSize)
                line += QLatin1String("...(") + QString::number(device->size() - PeekSize)
                    + QLatin1String("bytes elided)");
        } else {
            line += QString::number(device->size()) + QLatin1String(" bytes of ") + contentType
                + QLatin1String(" data");
        }
    }
    line += QLatin1Char(']');

    qCInfo(lcNetworkHttp).noquote() << line;
}

} // namespace

namespace ZAV::HttpLogger {

// Logger::doLog runs this for each message, so the plain search for the marker spares most text
// the regular expression. The secret ends at a slash, "?", "#" or white space:
// "/openlocaleditor/abc?x=1" becomes "/openlocaleditor/[redacted]?x=1".
QString redactPathSecrets(const QString &text)
{
    // The segment after it is the edit-locally token.
    static const QLatin1String marker("/openlocaleditor/");
    if (!text.contains(marker))
        return text;
    static const QRegularExpression secretSegment(QStringLiteral("(/openlocaleditor/)[^/?#\\s]+"));
    QString result = text;
    result.replace(secretSegment, QStringLiteral("\\1") + redacted);
    return result;
}

void logRequest(QNetworkReply *reply, QNetworkAccessManager::Operation operation, QIODevice *device)
{
    // Checked once per request: if the level is off now, the reply is not hooked either, and
    // enabling it later affects only new requests.
    if (!lcNetworkHttp().isInfoEnabled() || !reply)
        return;

    const QNetworkRequest request = reply->request();
    HeaderList header;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names)
        header.append({name, request.rawHeader(name)});

    logHttp(requestVerb(operation, request), loggedUrl(request.url()),
            request.rawHeader("X-Request-ID"),
            request.header(QNetworkRequest::ContentTypeHeader).toString(), header, device);

    // Slots run in the order they were connected, so hooking the reply early lets this peek at the
    // body before later finished handlers read it. The reply is also the context object, so the
    // connection ends with it. The request ID comes from the same request as above, which lets the
    // two lines be paired.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        logHttp(requestVerb(reply->operation(), reply->request()), loggedUrl(reply->url()),
                reply->request().rawHeader("X-Request-ID"),
                reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                reply->rawHeaderPairs(), reply);
    });
}

QByteArray requestVerb(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return QByteArrayLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QByteArrayLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QByteArrayLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QByteArrayLiteral("DELETE");
    case QNetworkAccessManager::CustomOperation:
        // Custom verbs such as PROPFIND exist only as an attribute of the request, which is why
        // the request is passed along with the operation.
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return QByteArrayLiteral("HEAD");
}

} // namespace ZAV::HttpLogger
