/*
 * Gives the throttling interfaces their virtual destructors out of line, each of them defaulted.
 */
#include "transfers/throttledtransfer.h"

namespace ZAV {

ThrottledTransfer::~ThrottledTransfer() = default;
ThrottledUpload::~ThrottledUpload() = default;
ThrottledDownload::~ThrottledDownload() = default;
TransferThrottle::~TransferThrottle() = default;

} // namespace ZAV
