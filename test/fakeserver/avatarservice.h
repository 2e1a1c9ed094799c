#pragma once

#include "fakeresponse.h"

#include <functional>
#include <map>
#include <optional>

namespace FakeServer {

// Users' avatars, as the WebDAV avatar root ("/remote.php/dav/avatars/<user>/<size>.png")
// and the older page ("/index.php/avatar/<user>/<size>") hand them out. A user without a
// picture of their own gets a square of a colour derived from the user id; an unknown user,
// or one whose avatar was removed, gets 404.
class AvatarService
{
public:
    using UserExists = std::function<bool(const QString &userId)>;

    // The answer for a path below the server's base path; nothing when it is no avatar path.
    std::optional<FakeResponse> respond(const FakeRequest &request, const UserExists &exists) const;

    // The bytes (and their content type) served for a user, at every size.
    void setAvatar(const QString &userId, const QByteArray &image,
                   const QByteArray &contentType = QByteArrayLiteral("image/png"));
    // Answers 404 for the user from now on.
    void removeAvatar(const QString &userId);
    // Back to the generated picture.
    void resetAvatar(const QString &userId) { _avatars.erase(userId); }

    // 0xffRRGGBB, as QRgb has it.
    static quint32 generatedColour(const QString &userId);
    static QByteArray generatedAvatar(const QString &userId, int size);

private:
    struct Avatar
    {
        QByteArray image; // empty: removed
        QByteArray contentType;
    };

    std::map<QString, Avatar> _avatars;
};

} // namespace FakeServer
