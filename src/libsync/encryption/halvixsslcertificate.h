#pragma once

#include "tavrelsynclib.h"

#include <QSslCertificate>

namespace ZAV {

// A user's certificate as a plain value, the value type of the certificate hashes that end-to-
// end encryption hands around. Default-constructed it holds a null certificate.
class TAVRELSYNC_EXPORT HalvixSslCertificate
{
public:
    HalvixSslCertificate();
    HalvixSslCertificate(const QSslCertificate &certificate);
    HalvixSslCertificate(QSslCertificate &&certificate);
    HalvixSslCertificate(const HalvixSslCertificate &other);
    HalvixSslCertificate(HalvixSslCertificate &&other) noexcept;
    ~HalvixSslCertificate();
    HalvixSslCertificate &operator=(const HalvixSslCertificate &other);
    HalvixSslCertificate &operator=(HalvixSslCertificate &&other) noexcept;

    QSslCertificate &get() { return _certificate; }
    const QSslCertificate &get() const { return _certificate; }

    operator QSslCertificate() const { return _certificate; }

private:
    QSslCertificate _certificate;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::HalvixSslCertificate)
