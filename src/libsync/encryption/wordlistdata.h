#pragma once

namespace ZAV::WordList {

// The 2048 words of the mnemonic list as one text, separated by blanks and line ends.
extern const char englishWords[];

} // namespace ZAV::WordList
