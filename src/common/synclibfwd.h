#pragma once

#include <QSharedPointer>

// Types of the sync library that the low-level library only passes along: the sync
// library defines them, this library must not depend on it.
namespace ZAV {

class SyncFileItem;
class Account;
using AccountPtr = QSharedPointer<Account>;

} // namespace ZAV
