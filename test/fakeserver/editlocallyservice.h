#pragma once

#include "fakeresponse.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace FakeServer {

// The files app's check of edit-locally links: the web interface hands out a token for one
// user's file, and "POST /ocs/v2.php/apps/files/api/v1/openlocaleditor/<token>?path=/<path>"
// answers 200 while that token is valid for that user and path, 404 otherwise. A token can be
// used any number of times until it is revoked.
class EditLocallyService
{
public:
    struct Check
    {
        QString user;
        QString token;
        // The query item as it was sent, still percent-encoded.
        QByteArray rawPath;
        // Decoded.
        QString path;
        int status = 0;
    };

    // A new token of 128 letters and digits for the user's file (path below the user's files
    // root, with or without a leading "/").
    QString issueToken(const QString &userId, const QString &path);
    void revokeToken(const QString &token) { _tokens.remove(token); }

    // The answer for an OCS endpoint (below "/ocs/v2.php"); nothing when it is none of these.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint);

    // Every check the server answered, oldest first.
    QList<Check> checks() const { return _checks; }

private:
    struct Grant
    {
        QString user;
        QString path;
    };
    QMap<QString, Grant> _tokens;
    QList<Check> _checks;
};

} // namespace FakeServer
