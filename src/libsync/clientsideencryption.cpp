/*
 * Defines a constructor that sets nothing up and takes no parent.
 */
#include "clientsideencryption.h"

namespace ZAV {

ClientSideEncryption::ClientSideEncryption() = default;

} // namespace ZAV
