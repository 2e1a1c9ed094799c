/*
 * Defines the provider's virtual destructor out of line, outside its header.
 */
#include "passphraseprovider.h"

namespace ZAV {

PassphraseProvider::~PassphraseProvider() = default;

} // namespace ZAV
