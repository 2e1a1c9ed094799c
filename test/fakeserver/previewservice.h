#pragma once

#include "fakeresponse.h"

#include <QString>

#include <map>
#include <optional>

namespace FakeServer {

// Thumbnails of files ("/index.php/core/preview?fileId=N&x=..&y=..") and the file-type icons of
// the theming app ("/index.php/apps/theming/img/core/filetypes/<type>.svg"). A file without a
// thumbnail gets 404 with the empty list the server answers then.
class PreviewService
{
public:
    static constexpr char previewPath[] = "/index.php/core/preview";
    static constexpr char fileTypeIconRoot[] = "/index.php/apps/theming/img/core/filetypes/";

    // The thumbnail for a path below the server's base path (previewPath only).
    FakeResponse respond(const FakeRequest &request) const;
    // A file-type icon, for everyone; nothing for other paths.
    static std::optional<FakeResponse> respondFileTypeIcon(const QString &path);

    // Bytes served as the file's thumbnail, whatever size is asked for; empty bytes are served
    // as an empty answer.
    void setPreview(int fileId, const QByteArray &image,
                    const QByteArray &contentType = QByteArrayLiteral("image/png"));
    void removePreview(int fileId) { _previews.erase(fileId); }

    // The icon is a square in the type's colour, written as the server writes its SVG files:
    // with an XML declaration in front.
    static QByteArray fileTypeIcon(const QString &type);

private:
    struct Preview
    {
        QByteArray image;
        QByteArray contentType;
    };
    std::map<int, Preview> _previews;
};

} // namespace FakeServer
