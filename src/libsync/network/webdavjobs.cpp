/*
 * WebDAV requests as asynchronous jobs: a start method sends the request, with an XML body where
 * one is needed, and then starts the job; finished() looks at the reply and passes the outcome on
 * by signal. The jobs that query or patch properties count 207 as the one good status; the others
 * go by the network error or hand the reply to the receiver. Property names are given as namespace
 * URI, colon and local name, or as a bare name, and splitPropertyName takes them apart.
 * fetchPrivateLinkUrl is built on PropfindJob and falls back to links made from a file id.
 */
#include "network/webdavjobs.h"

#include "base/httpdate.h"

#include "account/account.h"
#include "network/accessmanager.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDomDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QXmlStreamReader>

#include <optional>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropfindJob, "brennicdrive.sync.networkjob.propfind", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProppatchJob, "brennicdrive.sync.networkjob.proppatch", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEtagJob, "brennicdrive.sync.networkjob.etag", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMkColJob, "brennicdrive.sync.networkjob.mkcol", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSimpleFileJob, "brennicdrive.sync.networkjob.simplefilejob", QtInfoMsg)

namespace {

const QLatin1String davNamespace(WebDav::davNamespace);

// Gives 0 without a reply and also for a reply that never got an HTTP status, such as a failed
// connection, since the attribute is then an invalid QVariant.
int httpStatus(const QNetworkReply *reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// The body stays readable from the start, so that a resend can rewind it.
QBuffer *bodyDevice(const QByteArray &body, QObject *parent)
{
    auto *buffer = new QBuffer(parent);
    // Set before open(), because QBuffer does not accept new data while it is open. As a child of
    // parent the buffer goes when the job does.
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// A property name of a request list: namespace URI (empty for bare names) and local name.
std::pair<QByteArray, QByteArray> splitPropertyName(const QByteArray &name)
{
    // The last colon separates, since a namespace URI can hold colons itself: "DAV::getetag" gives
    // "DAV:" and "getetag". A bare name gives a null URI, which the PROPFIND jobs test for.
    const auto colon = name.lastIndexOf(':');
    if (colon < 0)
        return {QByteArray(), name};
    return {name.left(colon), name.mid(colon + 1)};
}

// The whole body of a finished reply. readAll() asks for one piece more past a fully buffered
// body, and that growth doubles the array: a 140 MB listing would hold 280 MB while parsed.
QByteArray readFinishedBody(QIODevice *device)
{
    // The array is allocated at the size already buffered; read() then fills it in place and
    // resize cuts it to what was delivered, or to nothing when read() returns -1.
    QByteArray body(device->bytesAvailable(), Qt::Uninitialized);
    body.resize(qMax<qint64>(device->read(body.data(), body.size()), 0));
    if (device->bytesAvailable() > 0)
        body += device->readAll();
    return body;
}

QString localNameOf(const QDomNode &node)
{
    const QString local = node.localName();
    return local.isEmpty() ? node.nodeName() : local;
}

// Every element of the tree below node with that local name, in document order.
void collectElements(const QDomNode &node, const QString &name, QList<QDomElement> *found)
{
    for (auto child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            continue;
        if (localNameOf(child) == name)
            found->append(child.toElement());
        collectElements(child, name, found);
    }
}

// Flattens the answer into one map from local name to value; namespaces are dropped, and a later
// property of the same name replaces an earlier one.
QVariantMap processPropfindDomDocument(const QDomDocument &document)
{
    QVariantMap map;
    if (!document.hasChildNodes())
        return map;

    QList<QDomElement> props;
    collectElements(document.documentElement(), QStringLiteral("prop"), &props);
    // Takes the prop of each propstat whatever its status, so a property that the server lists as
    // not found, with an empty element, appears with an empty text.
    for (const auto &prop : props) {
        for (auto child = prop.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const QString name = localNameOf(child);
            if (name == QLatin1String("tags")) {
                QList<QDomElement> tags;
                // Searched in the whole document rather than in this prop; PropfindJob asks with
                // Depth 0, so the answer is about one resource.
                collectElements(document, QStringLiteral("tag"), &tags);
                QStringList list;
                for (const auto &tag : tags)
                    list.append(tag.text());
                map.insert(name, list);
            } else if (name == QLatin1String("system-tags")) {
                QList<QDomElement> tags;
                collectElements(document, QStringLiteral("system-tag"), &tags);
                QVariantList list;
                for (const auto &tag : tags) {
                    // One map per tag: the text under "tag" and each attribute under its local
                    // name, so a system-tag with id="7" and the text x gives tag = x and id = 7.
                    QVariantMap tagMap;
                    tagMap.insert(QStringLiteral("tag"), tag.text());
                    const auto attributes = tag.attributes();
                    for (int i = 0; i < attributes.count(); ++i) {
                        const auto attribute = attributes.item(i).toAttr();
                        tagMap.insert(localNameOf(attribute), attribute.value());
                    }
                    list.append(tagMap);
                }
                map.insert(name, list);
            } else {
                // text() joins the text of all descendants, so a value made only of empty
                // elements, such as a resourcetype with a collection in it, becomes an empty
                // string.
                map.insert(name, child.text());
            }
        }
    }
    return map;
}

// Takes the category as a function because Q_LOGGING_CATEGORY defines one and qCWarning calls it.
// The target of a redirect is added only for 302.
void logUnsuccessful(const QLoggingCategory &category(), const QNetworkReply *reply)
{
    const int code = httpStatus(reply);
    qCWarning(category) << "*not* successful, http result code is" << code
                        << (code == 302 ? reply->header(QNetworkRequest::LocationHeader).toString()
                                        : QString());
}

} // namespace

// ---------------------------------------------------------------------------------------

LsColJob::LsColJob(AccountPtr account, const QString &path)
    : AbstractNetworkJob(account, path, nullptr)
{ }

LsColJob::LsColJob(AccountPtr account, const QUrl &url)
    : AbstractNetworkJob(account, QString(), nullptr)
    , _url(url)
{ }

void LsColJob::setProperties(QList<QByteArray> properties)
{
    _properties = std::move(properties);
}

QList<QByteArray> LsColJob::properties() const
{
    return _properties;
}

QString LsColJob::errorString() const
{
    // A listing can fail although the network request went well, through its status or its XML;
    // that message then comes before the one of the base class.
    return _listingError.isEmpty() ? AbstractNetworkJob::errorString() : _listingError;
}

void LsColJob::start()
{
    if (_properties.isEmpty())
        qCWarning(lcLsColJob) << "Propfind with no properties!";

    const QByteArray tlNamespace(WebDav::tlNamespace);
    QByteArray propertyLines;
    for (const auto &property : std::as_const(_properties)) {
        const auto [ns, localName] = splitPropertyName(property);
        // A bare "getetag" is written as d:getetag, a name in tlNamespace gets the prefix tl that
        // the root declares, and any other carries its namespace itself, as "DAV::getetag" does
        // with xmlns="DAV:".
        if (ns.isNull())
            propertyLines += "    <d:" + localName + " />\n";
        else if (ns == tlNamespace)
            propertyLines += "    <tl:" + localName + " />\n";
        else
            propertyLines += "    <" + localName + " xmlns=\"" + ns + "\" />\n";
    }
    const QByteArray xml = "<?xml version=\"1.0\" ?>\n"
                           "<d:propfind xmlns:d=\"DAV:\" xmlns:tl=\""
        + tlNamespace + "\">\n  <d:prop>\n" + propertyLines + "  </d:prop>\n</d:propfind>\n";

    QNetworkRequest request;
    request.setRawHeader("Depth", "1");
    sendRequest("PROPFIND", _url.isValid() ? _url : makeDavUrl(path()), request,
                bodyDevice(xml, this));
    AbstractNetworkJob::start();
}

bool LsColJob::finished()
{
    qCInfo(lcLsColJob) << "LSCOL of" << reply()->request().url() << "FINISHED WITH STATUS"
                       << replyStatusString();

    const QString contentType = QString::fromUtf8(reply()->rawHeader("Content-Type"));
    const int code = httpStatus(reply());
    // The type is compared as text, in four accepted spellings; an answer that announces another
    // type or no UTF-8 takes the error branch even with status 207.
    const bool xmlContent = contentType.contains(QLatin1String("application/xml; charset=utf-8"))
        || contentType.contains(QLatin1String("application/xml; charset=\"utf-8\""))
        || contentType.contains(QLatin1String("text/xml; charset=utf-8"))
        || contentType.contains(QLatin1String("text/xml; charset=\"utf-8\""));
    if (code == 207 && xmlContent) {
        LsColXMLParser parser;
        // The end of the listing is passed on once the body is gone: what it starts (the
        // discovery of a large folder) can take long and much memory of its own.
        QStringList subfolders;
        // The lambda may write to the local list because the parser lives in the same function and
        // the connection ends with it.
        connect(&parser, &LsColXMLParser::directoryListingSubfolders, this,
                [&subfolders](const QStringList &folders) { subfolders = folders; });
        connect(&parser, &LsColXMLParser::directoryListingIterated, this,
                &LsColJob::directoryListingIterated);
        connect(&parser, &LsColXMLParser::finishedWithError, this, &LsColJob::finishedWithError);

        // Anything may run in this window, even what disposes of the reply; so body and
        // URL are taken first.
        const QPointer<QNetworkReply> finishedReply = reply();
        const QString expectedPath = finishedReply->request().url().path(QUrl::FullyDecoded);
        // In the form the entries' paths take, so that a reader can tell the collection's
        // own entry from its children.
        _listedPath = QUrl::fromLocalFile(expectedPath)
                          .adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash)
                          .path(QUrl::FullyDecoded);
        QByteArray body = readFinishedBody(finishedReply);
        const QPointer<LsColJob> self(this);
        // A set value gives an exact number of passes, and 0 none; unset, events are processed
        // until none are left or 100 ms are over.
        if (eventLoopPassesBeforeParsing) {
            for (int pass = 0; pass < *eventLoopPassesBeforeParsing; ++pass)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
        // Its owner may have let the job go in that window (a tree that was cleared): the
        // answer has nobody left to go to.
        if (!self)
            return false;
        if (!parser.parse(body, &folderInfos, expectedPath)) {
            _listingError = parser.errorString();
            emit finishedWithError(finishedReply);
        } else if (self) {
            // Assigning an empty array releases this function's hold on the bytes before the two
            // signals, which go out in this order: the subfolders first, then the end.
            body = QByteArray();
            emit directoryListingSubfolders(subfolders);
            emit finishedWithoutError();
        }
    } else {
        // The message is set only when there is no network error; otherwise _listingError stays
        // empty and errorString() falls back to the base class.
        if (reply()->error() == QNetworkReply::NoError) {
            // A redirect that was not followed, or an answer that is no listing at all.
            _listingError = !redirectRefusal().isEmpty()
                ? redirectRefusal()
                : tr("The server answered the listing with status %1 instead of a WebDAV "
                     "listing.")
                      .arg(code);
        }
        emit finishedWithError(reply());
    }

    // This job arranges its own deletion and returns false, unlike the other jobs here, whose
    // finished() returns true.
    deleteLater();
    return false;
}

// ---------------------------------------------------------------------------------------

std::optional<int> LsColJob::eventLoopPassesBeforeParsing;

PropfindJob::PropfindJob(AccountPtr account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

// Names take the form splitPropertyName expects; the list is read in start(), so a later call has
// no effect on the request.
void PropfindJob::setProperties(QList<QByteArray> properties)
{
    _properties = std::move(properties);
}

QList<QByteArray> PropfindJob::properties() const
{
    return _properties;
}

void PropfindJob::start()
{
    if (_properties.isEmpty())
        qCWarning(lcLsColJob) << "Propfind with no properties!";

    QByteArray propertyLines;
    for (const auto &property : std::as_const(_properties)) {
        const auto [ns, localName] = splitPropertyName(property);
        if (ns.isNull())
            propertyLines += "    <d:" + localName + " />\n";
        else
            propertyLines += "    <" + localName + " xmlns=\"" + ns + "\" />\n";
    }
    const QByteArray xml = "<?xml version=\"1.0\" ?>\n"
                           "<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n"
        + propertyLines + "  </d:prop>\n</d:propfind>\n";

    QNetworkRequest request;
    // Depth 0 limits the answer to the resource itself, which processPropfindDomDocument counts on
    // when it searches for tags.
    request.setRawHeader("Depth", "0");
    request.setPriority(QNetworkRequest::HighPriority);
    sendRequest("PROPFIND", makeDavUrl(path()), request, bodyDevice(xml, this));
    AbstractNetworkJob::start();
}

// Emits exactly one of result and finishedWithError: the first needs both status 207 and XML that
// can be parsed.
bool PropfindJob::finished()
{
    qCInfo(lcPropfindJob) << "PROPFIND of" << reply()->request().url() << "FINISHED WITH STATUS"
                          << replyStatusString();

    if (httpStatus(reply()) == 207) {
        QDomDocument document;
        QString errorMessage;
        int errorLine = -1;
        int errorColumn = -1;
        // The true turns namespace processing on, without which localName() would be empty and
        // names would keep their prefix.
        if (document.setContent(reply(), true, &errorMessage, &errorLine, &errorColumn)) {
            emit result(processPropfindDomDocument(document));
        } else {
            qCWarning(lcPropfindJob)
                << "XML parser error: " << errorMessage << errorLine << errorColumn;
            emit finishedWithError(reply());
        }
    } else {
        logUnsuccessful(lcPropfindJob, reply());
        emit finishedWithError(reply());
    }
    return true;
}

// ---------------------------------------------------------------------------------------

ProppatchJob::ProppatchJob(AccountPtr account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void ProppatchJob::setProperties(QMap<QByteArray, QByteArray> properties)
{
    _properties = std::move(properties);
}

QMap<QByteArray, QByteArray> ProppatchJob::properties() const
{
    return _properties;
}

void ProppatchJob::start()
{
    if (_properties.isEmpty())
        qCWarning(lcProppatchJob) << "Proppatch with no properties!";

    QByteArray propertyLines;
    for (auto it = _properties.cbegin(); it != _properties.cend(); ++it) {
        const auto [ns, localName] = splitPropertyName(it.key());
        propertyLines += "    <" + localName;
        // The key "DAV::displayname" becomes a displayname element with xmlns="DAV:". A bare name
        // is written without a namespace here, whereas the two PROPFIND jobs with a property list
        // put it into DAV: through the prefix d.
        if (!ns.isEmpty())
            propertyLines += " xmlns=\"" + ns + "\" ";
        propertyLines += ">" + it.value() + "</" + localName + ">\n";
    }
    const QByteArray xml = "<?xml version=\"1.0\" ?>\n"
                           "<d:propertyupdate xmlns:d=\"DAV:\">\n  <d:set><d:prop>\n"
        + propertyLines + "  </d:prop></d:set>\n</d:propertyupdate>\n";

    sendRequest("PROPPATCH", makeDavUrl(path()), QNetworkRequest(), bodyDevice(xml, this));
    AbstractNetworkJob::start();
}

bool ProppatchJob::finished()
{
    qCInfo(lcProppatchJob) << "PROPPATCH of" << reply()->request().url() << "FINISHED WITH STATUS"
                           << replyStatusString();

    if (httpStatus(reply()) == 207) {
        emit success();
    } else {
        logUnsuccessful(lcProppatchJob, reply());
        emit finishedWithError();
    }
    return true;
}

// ---------------------------------------------------------------------------------------

RequestEtagJob::RequestEtagJob(AccountPtr account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void RequestEtagJob::start()
{
    QNetworkRequest request;
    request.setRawHeader("Depth", "0");
    const QByteArray xml = "<?xml version=\"1.0\" ?>\n"
                           "<d:propfind xmlns:d=\"DAV:\">\n"
                           "  <d:prop>\n"
                           "    <d:getetag/>\n"
                           "  </d:prop>\n"
                           "</d:propfind>\n";
    sendRequest("PROPFIND", makeDavUrl(path()), request, bodyDevice(xml, this));
    // An error may be known right after sending; it is logged here, and the outcome is still
    // reported by finished().
    if (reply()->error() != QNetworkReply::NoError)
        qCWarning(lcEtagJob) << "request network error: " << reply()->errorString();
    AbstractNetworkJob::start();
}

// finishedWithResult is emitted once on each path, with either an HttpError or the ETag;
// etagRetrieved goes out only on success and before it.
bool RequestEtagJob::finished()
{
    qCInfo(lcEtagJob) << "Request Etag of" << reply()->request().url() << "FINISHED WITH STATUS"
                      << replyStatusString();

    const int code = httpStatus(reply());
    if (code != 207) {
        emit finishedWithResult(HttpError{code, errorString()});
        return true;
    }

    QByteArray etag;
    QXmlStreamReader reader(reply());
    // Makes the prefix d known even if the answer uses it without declaring it, which would
    // otherwise be an error.
    reader.addExtraNamespaceDeclaration(
        QXmlStreamNamespaceDeclaration(QStringLiteral("d"), davNamespace));
    // A parse error also makes atEnd() true, so the loop ends there and hasError() below tells the
    // two cases apart.
    while (!reader.atEnd()) {
        const auto type = reader.readNext();
        if (type == QXmlStreamReader::StartElement && reader.namespaceUri() == davNamespace
            && reader.name() == QLatin1String("getetag")) {
            const QByteArray text = reader.readElementText().toUtf8();
            const QByteArray parsed = parseEtag(text.constData());
            // Text that parseEtag gives nothing for is taken as it stands. Appending suits the
            // single getetag that Depth 0 leads to; several would run together.
            etag += parsed.isEmpty() ? text : parsed;
        }
    }
    // A body that breaks off (a lost connection, a server fault) tells no ETag; an empty or
    // partial one must not pass for the answer.
    if (reader.hasError()) {
        qCWarning(lcEtagJob) << "XML error in " << reply()->request().url() << reader.errorString();
        // A network error says more about a body that breaks off than the XML message does, so it
        // goes first. The code passed on is still 207.
        const QString message = reply()->error() != QNetworkReply::NoError
            ? errorString()
            : tr("The server's answer could not be read: %1").arg(reader.errorString());
        emit finishedWithResult(HttpError{code, message});
        return true;
    }
    const QDateTime time = parseHttpDate(QString::fromLatin1(reply()->rawHeader("Date")));
    emit etagRetrieved(etag, time);
    emit finishedWithResult(etag);
    return true;
}

// ---------------------------------------------------------------------------------------

MkColJob::MkColJob(AccountPtr account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

MkColJob::MkColJob(AccountPtr account, const QString &path,
                   const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
    , _extraHeaders(extraHeaders)
{ }

MkColJob::MkColJob(AccountPtr account, const QUrl &url,
                   const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent)
    : AbstractNetworkJob(account, QString(), parent)
    , _url(url)
    , _extraHeaders(extraHeaders)
{ }

void MkColJob::start()
{
    QNetworkRequest request;
    // The request has no body. Extra headers are set afterwards, so one with the same name
    // replaces this value, because setRawHeader overwrites.
    request.setRawHeader("Content-Length", "0");
    for (auto it = _extraHeaders.cbegin(); it != _extraHeaders.cend(); ++it)
        request.setRawHeader(it.key(), it.value());

    sendRequest("MKCOL", _url.isValid() ? _url : makeDavUrl(path()), request);
    AbstractNetworkJob::start();
}

bool MkColJob::finished()
{
    qCInfo(lcMkColJob) << "MKCOL of" << reply()->request().url() << "FINISHED WITH STATUS"
                       << replyStatusString();

    // Judged by the network error and not by a status: a created collection is answered with 201,
    // not with 207.
    if (reply()->error() != QNetworkReply::NoError)
        emit finishedWithError(reply());
    else
        emit finishedWithoutError();
    return true;
}

// ---------------------------------------------------------------------------------------

EntityExistsJob::EntityExistsJob(AccountPtr account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void EntityExistsJob::start()
{
    // HEAD brings the status without the content. The path is resolved by makeAccountUrl, where
    // the other jobs with a path use makeDavUrl.
    sendRequest("HEAD", makeAccountUrl(path()));
    AbstractNetworkJob::start();
}

bool EntityExistsJob::finished()
{
    // Emitted for any outcome, a missing entity included; the receiver has to read the status from
    // the reply.
    emit exists(reply());
    return true;
}

// ---------------------------------------------------------------------------------------

SimpleFileJob::SimpleFileJob(AccountPtr account, const QString &filePath, QObject *parent)
    : AbstractNetworkJob(account, filePath, parent)
{ }

QNetworkReply *SimpleFileJob::startRequest(const QByteArray &verb, QNetworkRequest request,
                                           QIODevice *requestBody)
{
    return startRequest(verb, makeDavUrl(path()), std::move(request), requestBody);
}

QNetworkReply *SimpleFileJob::startRequest(const QByteArray &verb, const QUrl &url,
                                           QNetworkRequest request, QIODevice *requestBody)
{
    _verb = verb;
    auto *reply = sendRequest(verb, url, request, requestBody);
    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcSimpleFileJob) << verb << " Network error: " << reply->errorString();
    AbstractNetworkJob::start();
    return reply;
}

bool SimpleFileJob::finished()
{
    qCInfo(lcSimpleFileJob) << _verb << "for" << reply()->request().url() << "FINISHED WITH STATUS"
                            << replyStatusString();
    // Success and failure take the same signal, so the receiver checks the reply's error itself.
    emit finishedSignal(reply());
    return true;
}

// ---------------------------------------------------------------------------------------

SimpleNetworkJob::SimpleNetworkJob(AccountPtr account, QObject *parent)
    : AbstractNetworkJob(account, QString(), parent)
{ }

QNetworkReply *SimpleNetworkJob::startRequest(const QByteArray &verb, const QUrl &url,
                                              QNetworkRequest request, QIODevice *requestBody)
{
    auto *reply = sendRequest(verb, url, request, requestBody);
    start();
    return reply;
}

bool SimpleNetworkJob::finished()
{
    emit finishedSignal(reply());
    return true;
}

// ---------------------------------------------------------------------------------------

void fetchPrivateLinkUrl(AccountPtr account, const QString &remotePath,
                         const QByteArray &numericFileId, QObject *target,
                         const std::function<void(const QString &url)> &targetFun)
{
    // The last resort, made from the id known beforehand; it stays empty without one, and
    // targetFun then receives an empty string if the server cannot help either.
    QString oldUrl;
    if (!numericFileId.isEmpty())
        oldUrl = account->deprecatedPrivateLinkUrl(numericFileId).toString(QUrl::FullyEncoded);

    // target is both parent of the job and context of the connections: when it is destroyed the
    // job goes too and targetFun is not called any more.
    auto *job = new PropfindJob(account, remotePath, target);
    job->setProperties({WebDav::tlProperty("fileid"), WebDav::tlProperty("privatelink")});
    job->setTimeout(10 * 1000);
    // Captured by value, since this function returns before the answer comes. A private link from
    // the server is preferred, then a link made from the file id it sent, then oldUrl.
    QObject::connect(job, &PropfindJob::result, target, [=](const QVariantMap &result) {
        const QString privateLinkUrl = result.value(QStringLiteral("privatelink")).toString();
        const QByteArray fileId = result.value(QStringLiteral("fileid")).toByteArray();
        if (!privateLinkUrl.isEmpty())
            targetFun(privateLinkUrl);
        else if (!fileId.isEmpty())
            targetFun(account->deprecatedPrivateLinkUrl(fileId).toString(QUrl::FullyEncoded));
        else
            targetFun(oldUrl);
    });
    // A failed request also ends in targetFun, so the caller gets an answer either way.
    QObject::connect(job, &PropfindJob::finishedWithError, target,
                     [=](QNetworkReply *) { targetFun(oldUrl); });
    job->start();
}

} // namespace ZAV
