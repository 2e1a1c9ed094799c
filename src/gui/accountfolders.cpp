#include "accountfolders.h"

#include <QPointer>

namespace ZAV {

namespace {
QPointer<AccountFolders> registered;
} // namespace

AccountFolders::AccountFolders(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

AccountFolders::~AccountFolders()
{
    if (registered == this)
        registered.clear();
}

AccountFolders *AccountFolders::instance()
{
    return registered.data();
}

} // namespace ZAV
