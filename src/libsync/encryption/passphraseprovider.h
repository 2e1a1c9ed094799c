#pragma once

#include "tavrelsynclib.h"

#include <QString>

#include <optional>

namespace ZAV {

// Asks the user for the end-to-end encryption passphrase (the mnemonic). The sync library
// never opens a window itself: the desktop program hands in one that shows a dialog, the
// console program none, so that it never asks.
class TAVRELSYNC_EXPORT PassphraseProvider
{
public:
    struct Request
    {
        QString title;
        QString label; // rich text
        QString previousEntry; // put into the field when not empty
    };

    virtual ~PassphraseProvider();

    // The text as the user typed it, or nothing when the user cancelled. It may wait for the
    // user (a modal dialog runs a nested event loop).
    virtual std::optional<QString> askForPassphrase(const Request &request) = 0;
};

} // namespace ZAV
