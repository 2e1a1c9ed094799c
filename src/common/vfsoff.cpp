/*
 * Defines the constructor and destructor; the behaviour is inline in the header.
 */
#include "vfsoff.h"

namespace ZAV {

VfsOff::VfsOff(QObject *parent)
    : Vfs(parent)
{ }

VfsOff::~VfsOff() = default;

} // namespace ZAV
