#include "accounts/accountfolderhost.h"

#include <QPointer>

namespace ZAV {

namespace {
QPointer<AccountFolderHost> registered;
} // namespace

AccountFolderHost::AccountFolderHost(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

AccountFolderHost::~AccountFolderHost()
{
    if (registered == this)
        registered.clear();
}

AccountFolderHost *AccountFolderHost::instance()
{
    return registered.data();
}

} // namespace ZAV
