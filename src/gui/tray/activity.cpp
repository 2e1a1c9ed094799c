#include "tray/activity.h"

#include <QJsonArray>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace ZAV {

namespace {

const QString fileTypeIconFolder = QStringLiteral("/index.php/apps/theming/img/core/filetypes/");

bool inheritsAny(const QMimeType &type, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (type.inherits(QLatin1String(name)))
            return true;
    }
    return false;
}

QString text(const QJsonObject &json, const char *key)
{
    return json.value(QLatin1String(key)).toString();
}

} // namespace

bool Activity::operator==(const Activity &other) const
{
    return type == other.type && id == other.id && accountName == other.accountName;
}

bool Activity::operator<(const Activity &other) const
{
    return dateTime > other.dateTime;
}

namespace {

// The rich subject with its parameters, and the subject shown with the placeholders filled in.
void readRichSubject(Activity &activity, const QJsonObject &json, const QUrl &accountUrl)
{
    const QJsonArray subjectRich = json.value(QLatin1String("subject_rich")).toArray();
    if (subjectRich.size() <= 1)
        return;
    activity.richSubject = subjectRich.at(0).toString();
    const QJsonObject parameters = subjectRich.at(1).toObject();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        const QJsonObject object = it.value().toObject();
        RichSubjectParameter parameter;
        parameter.link = resolveActivityLink(text(object, "link"), accountUrl);
        parameter.type = text(object, "type");
        parameter.id = text(object, "id");
        parameter.name = text(object, "name");
        if (object.contains(QLatin1String("path")))
            parameter.path = text(object, "path");
        activity.subjectRichParameters.insert(it.key(), QVariant::fromValue(parameter));
        // A calendar entry often has no link of its own: its first linked parameter leads
        // to the event.
        if (activity.objectType == QLatin1String("calendar") && activity.link.isEmpty())
            activity.link = parameter.link;
    }

    static const QRegularExpression placeholder(QStringLiteral("({[a-zA-Z0-9]*})"));
    static const QRegularExpression braces(QStringLiteral("[{}]"));
    QString display = activity.richSubject;
    auto matches = placeholder.globalMatch(activity.richSubject);
    while (matches.hasNext()) {
        const QString captured = matches.next().captured(1);
        const QString key = QString(captured).remove(braces);
        const auto parameter
            = activity.subjectRichParameters.value(key).value<RichSubjectParameter>();
        display.replace(captured, parameter.name, Qt::CaseSensitive);
    }
    activity.displaySubject = display;
}

PreviewData previewOfJson(const QJsonObject &object, const QUrl &accountUrl)
{
    PreviewData preview;
    preview.link = text(object, "link");
    preview.mimeType = text(object, "mimeType");
    preview.fileId = object.value(QLatin1String("fileId")).toInt();
    preview.view = text(object, "view");
    preview.filename = text(object, "filename");
    // The server has no thumbnails of texts and documents worth showing: the type's icon
    // says more.
    if (preview.mimeType.contains(QLatin1String("text/"))
        || preview.mimeType.contains(QLatin1String("/pdf"))) {
        preview.source = accountUrl.toString()
            + fileTypeIconPath(QMimeDatabase().mimeTypeForName(preview.mimeType));
        preview.isMimeTypeIcon = true;
    } else {
        preview.source = text(object, "source");
        preview.isMimeTypeIcon = object.value(QLatin1String("isMimeTypeIcon")).toBool(false);
    }
    return preview;
}

QString badgeIconOverPreviews(const QString &icon)
{
    if (icon.contains(QLatin1String("add-color.svg")))
        return QStringLiteral("image://svgimage-custom-color/add.svg");
    if (icon.contains(QLatin1String("delete.svg")))
        return QStringLiteral("image://svgimage-custom-color/delete.svg");
    if (icon.contains(QLatin1String("change.svg")))
        return QStringLiteral("image://svgimage-custom-color/change.svg");
    return icon;
}

} // namespace

Activity Activity::fromServerJson(const QJsonObject &json, const AccountPtr &account)
{
    const QString user = text(json, "user");
    const QUrl accountUrl = account ? account->url() : QUrl();

    Activity activity;
    activity.type = ActivityType;
    activity.objectType = text(json, "object_type");
    activity.objectId = json.value(QLatin1String("object_id")).toInt();
    activity.objectName = text(json, "object_name");
    activity.id = json.value(QLatin1String("activity_id")).toInt();
    activity.activityKind = text(json, "type");
    activity.accountName = account ? account->displayName() : QString();
    activity.subject = text(json, "subject");
    activity.message = text(json, "message");
    activity.filePath = text(json, "object_name");
    activity.link = resolveActivityLink(text(json, "link"), accountUrl);
    activity.dateTime = QDateTime::fromString(text(json, "datetime"), Qt::ISODate);
    activity.icon = text(json, "icon");
    activity.isCurrentUserFileActivity
        = activity.objectType == QLatin1String("files") && account && user == account->davUser();
    activity.hasMultipleObjects = json.value(QLatin1String("objects")).toObject().size() > 1;

    readRichSubject(activity, json, accountUrl);

    const QJsonArray previews = json.value(QLatin1String("previews")).toArray();
    for (const QJsonValue &value : previews)
        activity.previews.append(previewOfJson(value.toObject(), accountUrl));

    // Rows with thumbnails show the kind of change as a small badge over them, tinted to the
    // palette.
    if (!previews.isEmpty())
        activity.icon = badgeIconOverPreviews(activity.icon);

    const QJsonArray actions = json.value(QLatin1String("actions")).toArray();
    for (const QJsonValue &value : actions)
        activity.links.append(ActivityLink::fromJson(value.toObject()));

    return activity;
}

QUrl resolveActivityLink(const QString &link, const QUrl &accountUrl)
{
    // A bare path would be taken for a local file by the user-input reading, with its query
    // folded into the path.
    const QString trimmed = link.trimmed();
    QUrl url = trimmed.startsWith(QLatin1Char('/'))
        ? QUrl(trimmed)
        : QUrl::fromUserInput(link, QString(), QUrl::UserInputResolutionOptions());
    if (!url.isValid())
        return {};
    if (url.host(QUrl::FullyDecoded).isEmpty()) {
        url.setScheme(accountUrl.scheme());
        url.setHost(accountUrl.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    }
    if (url.port() == -1)
        url.setPort(accountUrl.port());
    return url;
}

QString fileTypeIconPath(const QMimeType &mimeType)
{
    const auto icon
        = [](const char *name) -> QString { return fileTypeIconFolder + QLatin1String(name); };
    if (!mimeType.isValid())
        return icon("file.svg");
    const QString name = mimeType.name();
    if (mimeType.inherits(QStringLiteral("text/plain")))
        return icon("text.svg");
    if (name.startsWith(QLatin1String("image")))
        return icon("image.svg");
    if (name.startsWith(QLatin1String("audio")))
        return icon("audio.svg");
    if (name.startsWith(QLatin1String("video")))
        return icon("video.svg");
    if (inheritsAny(mimeType,
                    {"application/vnd.oasis.opendocument.text", "application/msword",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
                     "application/vnd.ms-word.document.macroEnabled.12",
                     "application/vnd.ms-word.template.macroEnabled.12",
                     "application/vnd.apple.pages"}))
        return icon("x-office-document.svg");
    if (mimeType.inherits(QStringLiteral("application/vnd.oasis.opendocument.graphics")))
        return icon("x-office-drawing.svg");
    if (inheritsAny(mimeType,
                    {"application/vnd.oasis.opendocument.presentation",
                     "application/vnd.ms-powerpoint",
                     "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                     "application/vnd.openxmlformats-officedocument.presentationml.template",
                     "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
                     "application/vnd.ms-powerpoint.addin.macroEnabled.12",
                     "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
                     "application/vnd.ms-powerpoint.template.macroEnabled.12",
                     "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
                     "application/vnd.apple.keynote"}))
        return icon("x-office-presentation.svg");
    // Spreadsheets share the document icon: the server has none of their own.
    if (inheritsAny(mimeType,
                    {"application/vnd.oasis.opendocument.spreadsheet", "application/vnd.ms-excel",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
                     "application/vnd.ms-excel.sheet.macroEnabled.12",
                     "application/vnd.ms-excel.template.macroEnabled.12",
                     "application/vnd.ms-excel.addin.macroEnabled.12",
                     "application/vnd.ms-excel.sheet.binary.macroEnabled.12",
                     "application/vnd.apple.numbers"}))
        return icon("x-office-document.svg");
    if (mimeType.inherits(QStringLiteral("application/pdf")))
        return icon("application-pdf.svg");
    return icon("file.svg");
}

} // namespace ZAV
