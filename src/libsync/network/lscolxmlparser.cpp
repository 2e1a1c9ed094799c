#include "network/lscolxmlparser.h"

#include "network/utf8xmlreader.h"
#include "webdavnamespaces.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <optional>

namespace ZAV {

Q_LOGGING_CATEGORY(lcLsColJob, "brennicdrive.sync.networkjob.lscol", QtInfoMsg)

namespace {

const QLatin1String davNamespace(WebDav::davNamespace);

// A property's value up to its own end tag: text as it is, nested elements as bare
// "<name>" and "</name>" tags.
// What the listing parser needs of a reader, for the toolkit's and for the one of UTF-8
// documents alike.
bool isDavElement(const QXmlStreamReader &reader)
{
    return reader.namespaceUri() == davNamespace;
}
bool isDavElement(const Utf8XmlReader &reader)
{
    return reader.namespaceUri() == QByteArrayView(WebDav::davNamespace);
}
bool nameIs(const QXmlStreamReader &reader, const char *name)
{
    return reader.name() == QLatin1String(name);
}
bool nameIs(const Utf8XmlReader &reader, const char *name)
{
    return reader.name() == QByteArrayView(name);
}
QString nameOf(const QXmlStreamReader &reader)
{
    return reader.name().toString();
}
QString nameOf(const Utf8XmlReader &reader)
{
    return QString::fromUtf8(reader.name());
}

template<typename Reader>
QString readContentsAsString(Reader &reader)
{
    QString result;
    int level = 0;
    do {
        const auto type = reader.readNext();
        if (type == QXmlStreamReader::StartElement) {
            ++level;
            result += QLatin1Char('<') + nameOf(reader) + QLatin1Char('>');
        } else if (type == QXmlStreamReader::Characters) {
            result += reader.text();
        } else if (type == QXmlStreamReader::EndElement) {
            if (--level < 0)
                break;
            result += QLatin1String("</") + nameOf(reader) + QLatin1Char('>');
        }
    } while (!reader.atEnd());
    return result;
}

// The start of a body for the log: a broken listing can be megabytes long.
QByteArray loggedBody(const QByteArray &body)
{
    constexpr qsizetype logged = 1024;
    if (body.size() <= logged)
        return body;
    return body.left(logged) + "... (" + QByteArray::number(body.size()) + " bytes)";
}

// Whether an entry's path lies in the listed collection (given without a trailing "/"): the
// collection itself or below it, on a segment boundary, so that a sibling sharing the name's
// beginning is refused.
bool liesIn(const QString &path, const QString &base)
{
    return path.startsWith(base)
        && (path.size() == base.size() || path.at(base.size()) == QLatin1Char('/'));
}

// An href as a plain local path, so that "#" and "?" stay part of it, with "." and ".."
// segments resolved. Most hrefs need none of that: a listing of many entries took a large
// share of its time in the general way.
QString pathOfHref(const QString &href)
{
    const QString decoded
        = href.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(href.toUtf8()) : href;
    bool plain = decoded.startsWith(QLatin1Char('/')) && !decoded.contains(QLatin1String("//"))
        && !decoded.contains(QLatin1String("/./")) && !decoded.contains(QLatin1String("/../"))
        && !decoded.endsWith(QLatin1String("/.")) && !decoded.endsWith(QLatin1String("/.."));
    for (qsizetype i = 0; plain && i < decoded.size(); ++i)
        plain = decoded.at(i).unicode() >= 0x20;
    if (plain)
        return decoded;
    return QUrl::fromLocalFile(decoded)
        .adjusted(QUrl::NormalizePathSegments)
        .path(QUrl::FullyDecoded);
}

} // namespace

LsColXMLParser::LsColXMLParser() = default;

bool LsColXMLParser::parse(const QByteArray &xml, QHash<QString, ExtraFolderInfo> *folderInfos,
                           const QString &expectedPath)
{
    _errorString.clear();
    // The toolkit's reader takes every document; the other one is several times faster on
    // the plain UTF-8 that servers send.
    if (Utf8XmlReader::canRead(xml)) {
        Utf8XmlReader reader(xml);
        reader.addExtraNamespaceDeclaration("d", WebDav::davNamespace);
        return parseWith(reader, xml, folderInfos, expectedPath);
    }
    QXmlStreamReader reader(xml);
    reader.addExtraNamespaceDeclaration(
        QXmlStreamNamespaceDeclaration(QStringLiteral("d"), davNamespace));
    return parseWith(reader, xml, folderInfos, expectedPath);
}

template<typename Reader>
bool LsColXMLParser::parseWith(Reader &reader, const QByteArray &xml,
                               QHash<QString, ExtraFolderInfo> *folderInfos,
                               const QString &expectedPath)
{
    ListingState state;
    QString base = expectedPath;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);

    // Names are compared where the reader has them; only a property's name is copied.
    while (!reader.atEnd()) {
        const auto type = reader.readNext();
        if (type == QXmlStreamReader::StartElement) {
            // Read before the reader moves on.
            const bool inProperties = state.insidePropstat && state.insideProp;
            const QString propertyName = inProperties ? nameOf(reader) : QString();
            // The value of a property that happens to be one of the elements read here.
            std::optional<QString> readValue;
            if (isDavElement(reader)) {
                if (nameIs(reader, "href")) {
                    const QString text = reader.readElementText();
                    readValue = text;
                    const QString hrefString = pathOfHref(text);
                    if (!liesIn(hrefString, base)) {
                        qCWarning(lcLsColJob) << "Invalid href" << hrefString
                                              << "expected starting with" << expectedPath;
                        _errorString = tr("The server listed \"%1\", which is not inside the "
                                          "requested folder \"%2\".")
                                           .arg(hrefString, expectedPath);
                        return false;
                    }
                    state.href = hrefString;
                } else if (nameIs(reader, "response")) {
                } else if (nameIs(reader, "propstat")) {
                    state.insidePropstat = true;
                } else if (nameIs(reader, "status") && state.insidePropstat) {
                    const QString text = reader.readElementText();
                    readValue = text;
                    state.propsHaveHttp200 = text.startsWith(QLatin1String("HTTP/1.1 200"));
                } else if (nameIs(reader, "prop")) {
                    state.insideProp = true;
                    continue;
                } else if (nameIs(reader, "multistatus")) {
                    state.insideMultiStatus = true;
                    continue;
                }
            }

            if (inProperties)
                takeProperty(&state, propertyName,
                             readValue ? *readValue : readContentsAsString(reader), folderInfos);
        } else if (type == QXmlStreamReader::EndElement && isDavElement(reader)) {
            if (nameIs(reader, "response"))
                endResponse(&state);
            else if (nameIs(reader, "propstat"))
                endPropstat(&state);
            else if (nameIs(reader, "prop"))
                state.insideProp = false;
        }
    }

    if (reader.hasError()) {
        qCWarning(lcLsColJob) << "ERROR" << reader.errorString() << loggedBody(xml);
        _errorString = xml.isEmpty()
            ? tr("The server sent an empty listing.")
            : tr("The server's listing is not well-formed XML (line %1, column %2: %3).")
                  .arg(QString::number(reader.lineNumber()), QString::number(reader.columnNumber()),
                       reader.errorString());
        return false;
    }
    if (!state.insideMultiStatus) {
        qCWarning(lcLsColJob) << "ERROR no WebDAV response?" << loggedBody(xml);
        _errorString = tr("The server's reply is not a WebDAV listing.");
        return false;
    }
    emit directoryListingSubfolders(state.folders);
    emit finishedWithoutError();
    return true;
}

void LsColXMLParser::takeProperty(ListingState *state, const QString &propertyName,
                                  const QString &propertyContent,
                                  QHash<QString, ExtraFolderInfo> *folderInfos)
{
    if (propertyName == QLatin1String("resourcetype")
        && propertyContent.contains(QLatin1String("collection"))) {
        state->folders.append(state->href);
    } else if (propertyName == QLatin1String("size")) {
        bool ok = false;
        const qint64 size = propertyContent.toLongLong(&ok);
        if (ok && folderInfos)
            (*folderInfos)[state->href].size = size;
    } else if (propertyName == QLatin1String("fileid")) {
        if (folderInfos)
            (*folderInfos)[state->href].fileId = propertyContent.toUtf8();
    }
    state->tmpProperties.insert(propertyName, propertyContent);
}

void LsColXMLParser::endResponse(ListingState *state)
{
    if (state->href.endsWith(QLatin1Char('/')))
        state->href.chop(1);
    emit directoryListingIterated(state->href, state->http200Properties);
    state->href.clear();
    state->http200Properties.clear();
}

// Only the properties of a status-200 block count.
void LsColXMLParser::endPropstat(ListingState *state)
{
    state->insidePropstat = false;
    if (state->propsHaveHttp200)
        state->http200Properties.swap(state->tmpProperties);
    state->tmpProperties.clear();
    state->propsHaveHttp200 = false;
}

} // namespace ZAV
