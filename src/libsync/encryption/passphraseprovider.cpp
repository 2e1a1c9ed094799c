/*
 * Defines the virtual destructor, so implementations can be deleted through this interface.
 */
#include "encryption/passphraseprovider.h"

namespace ZAV {

PassphraseProvider::~PassphraseProvider() = default;

} // namespace ZAV
