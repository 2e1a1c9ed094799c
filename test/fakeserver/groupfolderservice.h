#pragma once

#include "fakeresponse.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace FakeServer {

// The group folders app: "/index.php/apps/groupfolders/folders" lists, with "format=json",
// the folders applicable to the user, keyed by folder id, each with its mount point. The app
// refuses requests without the "OCS-APIREQUEST: true" header, as the real one does. Whether
// the server announces the app is the capabilities' business ("groupfolders").
class GroupFolderService
{
public:
    static constexpr char path[] = "/index.php/apps/groupfolders/folders";

    // The answer for a path below the server's base path; nothing when it is not the app's.
    std::optional<FakeResponse> respond(const FakeRequest &request) const;

    // The mount points, in the order of their ids (1, 2, ...).
    void setMountPoints(const QStringList &mountPoints) { _mountPoints = mountPoints; }
    QStringList mountPoints() const { return _mountPoints; }
    // The next answers are this one instead (a failure, a body that is not JSON).
    void setAnswer(const std::optional<FakeResponse> &answer) { _answer = answer; }
    // The capability object that announces the app.
    static QJsonObject capabilities(bool hasGroupFolders = true);

private:
    QStringList _mountPoints;
    std::optional<FakeResponse> _answer;
};

} // namespace FakeServer
