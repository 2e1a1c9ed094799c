#include "tray/trayimageprovider.h"

#include "tray/asyncimageresponse.h"

#include <QThread>

namespace ZAV {

TrayImageProvider::TrayImageProvider(AccountsSource accounts)
    : _accounts(std::move(accounts))
{ }

QQuickImageResponse *TrayImageProvider::requestImageResponse(const QString &id,
                                                             const QSize &requestedSize)
{
    // The engine asks on its image loader thread; the response does its work on ours, where
    // the accounts and their network access managers live.
    return new AsyncImageResponse(id, requestedSize, _accounts, thread(), QThread::currentThread());
}

} // namespace ZAV
