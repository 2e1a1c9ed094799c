#pragma once

#include "account/account.h"

#include <QList>
#include <QQuickAsyncImageProvider>

#include <functional>

namespace ZAV {

// "image://tray-image-provider/<source>;<source>...[/<colour>]": the first of the candidate
// sources that yields a picture. Built-in resources (":/client/...") and system file icons
// (":/fileicon<local path>") end the search with their result; server URLs are fetched through
// the account they belong to, and an empty answer hands over to the next candidate. SVG answers
// are tinted in the colour when the id ends in one.
class TrayImageProvider : public QQuickAsyncImageProvider
{
public:
    // The accounts whose servers images may be fetched from, in the account list's order.
    // Asked on the thread the provider was made on, for every server candidate.
    using AccountsSource = std::function<QList<AccountPtr>()>;

    explicit TrayImageProvider(AccountsSource accounts = {});

    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override;

private:
    AccountsSource _accounts;
};

} // namespace ZAV
