/*
 * Keeps the weak pointer behind instance(), set on construction and reset on destruction.
 */
#include "accounts/foldermanaccountinterface.h"

#include <QPointer>

namespace ZAV {

namespace {
QPointer<FolderManAccountInterface> registered;
} // namespace

FolderManAccountInterface::FolderManAccountInterface(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

FolderManAccountInterface::~FolderManAccountInterface()
{
    // If a second object has registered since, destroying the older one must leave the newer
    // registered.
    if (registered == this)
        registered.clear();
}

FolderManAccountInterface *FolderManAccountInterface::instance()
{
    return registered.data();
}

} // namespace ZAV
