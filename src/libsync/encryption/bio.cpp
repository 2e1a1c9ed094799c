/*
 * Wraps an OpenSSL memory BIO so that PEM and DER data pass between OpenSSL and QByteArray; a
 * moved-from object holds null, which reading and writing test first.
 */
#include "encryption/bio.h"

#include <openssl/bio.h>

#include <utility>

namespace ZAV {

Bio::Bio()
    : _bio(BIO_new(BIO_s_mem()))
{ }

Bio::~Bio()
{
    BIO_free_all(_bio);
}

Bio::Bio(Bio &&other) noexcept
    : _bio(std::exchange(other._bio, nullptr))
{ }

Bio &Bio::operator=(Bio &&other) noexcept
{
    if (this != &other) {
        BIO_free_all(_bio);
        _bio = std::exchange(other._bio, nullptr);
    }
    return *this;
}

QByteArray Bio::readAll()
{
    if (!_bio)
        return {};
    const auto pending = BIO_ctrl_pending(_bio);
    QByteArray data(int(pending), Qt::Uninitialized);
    // BIO_read() can return zero or a negative value, so the size is clamped before the array is
    // cut.
    const int read = pending ? BIO_read(_bio, data.data(), int(pending)) : 0;
    data.resize(qMax(read, 0));
    return data;
}

bool Bio::write(const QByteArray &data)
{
    if (!_bio)
        return false;
    if (data.isEmpty())
        return true;
    return BIO_write(_bio, data.constData(), int(data.size())) == int(data.size());
}

} // namespace ZAV
