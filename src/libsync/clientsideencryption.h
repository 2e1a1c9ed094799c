#pragma once

#include "tavrelsynclib.h"

#include <QObject>

namespace ZAV {

// The end-to-end encryption state of one account (key pair, certificate, mnemonic). The
// account holds it by value, so it lives and dies with the account and has no parent.
class TAVRELSYNC_EXPORT ClientSideEncryption : public QObject
{
    Q_OBJECT

public:
    ClientSideEncryption();
};

} // namespace ZAV
