#pragma once

#include <QUrl>

namespace ZAV {

// Whether the URL lies on the account's own server: the same scheme, host and port (default
// ports filled in), and a path inside the account's path, ending at a segment boundary. A plain
// text prefix would let "https://host.evil.test" or "https://host@evil.test" pass for
// "https://host"; requests to such a URL would carry the account's credentials.
bool urlIsOnAccountServer(const QUrl &url, const QUrl &accountUrl);

} // namespace ZAV
