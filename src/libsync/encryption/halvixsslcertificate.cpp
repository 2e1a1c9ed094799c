/*
 * Wraps a single QSslCertificate so that it can be built, copied, moved and assigned as a value.
 * The two converting constructors take a Qt certificate by copy or by move, and the wrapped
 * certificate is the only state.
 */
#include "encryption/halvixsslcertificate.h"

#include <utility>

namespace ZAV {

HalvixSslCertificate::HalvixSslCertificate()
    : _certificate(QByteArray(), QSsl::Pem)
{ }

HalvixSslCertificate::HalvixSslCertificate(const QSslCertificate &certificate)
    : _certificate(certificate)
{ }

HalvixSslCertificate::HalvixSslCertificate(QSslCertificate &&certificate)
    : _certificate(std::move(certificate))
{ }

HalvixSslCertificate::HalvixSslCertificate(const HalvixSslCertificate &other) = default;

HalvixSslCertificate::HalvixSslCertificate(HalvixSslCertificate &&other) noexcept
    : _certificate(std::move(other._certificate))
{ }

HalvixSslCertificate::~HalvixSslCertificate() = default;

HalvixSslCertificate &HalvixSslCertificate::operator=(const HalvixSslCertificate &other)
{
    // Assigning an object to itself changes nothing; the move assignment below keeps the same
    // rule.
    if (this != &other)
        _certificate = other._certificate;
    return *this;
}

HalvixSslCertificate &HalvixSslCertificate::operator=(HalvixSslCertificate &&other) noexcept
{
    if (this != &other)
        _certificate = std::move(other._certificate);
    return *this;
}

} // namespace ZAV
