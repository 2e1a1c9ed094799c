#pragma once

#include "tavrelsynclib.h"

#include <QString>
#include <QStringList>

namespace ZAV::WordList {

// count distinct words of the mnemonic list, in the order they were drawn; empty when the
// random source fails, never words from stale bytes. count must lie between 0 and 2048.
TAVRELSYNC_EXPORT QStringList getRandomWords(int count);
// The words joined in order, without a separator.
TAVRELSYNC_EXPORT QString getUnifiedString(const QStringList &words);

} // namespace ZAV::WordList
