#pragma once

#include "fakeresponse.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include <optional>

namespace FakeServer {

// The server's remote wipe: an administrator marks an app password (a device's login) to be
// wiped. From then on every request with it is refused, the device's check
// ("/index.php/core/wipe/check", form "token=") answers {"wipe": true}, and its report
// ("/index.php/core/wipe/success") ends the wipe and the app password with it.
class RemoteWipeService
{
public:
    using TokenKnown = std::function<bool(const QString &token)>;

    // The answer for a path below the server's base path; nothing when it is none of these.
    std::optional<FakeResponse> respond(const FakeRequest &request, const TokenKnown &known);

    void markForWipe(const QString &appPassword) { _marked.insert(appPassword); }
    bool isMarked(const QString &appPassword) const { return _marked.contains(appPassword); }

    // The tokens checked and reported wiped, oldest first.
    QStringList checkedTokens() const { return _checked; }
    QStringList wipedTokens() const { return _wiped; }

private:
    QSet<QString> _marked;
    QStringList _checked;
    QStringList _wiped;
};

} // namespace FakeServer
