#include "creds/credentialsfactory.h"

#include "creds/dummycredentials.h"
#include "creds/httpcredentialsgui.h"
#include "creds/webflowcredentials.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcGuiCredentials, "brennicdrive.gui.credentials", QtInfoMsg)

AbstractCredentials *CredentialsFactory::create(const QString &type)
{
    // The names are compared exactly.
    if (type == QLatin1String("http") || type.isEmpty())
        return new HttpCredentialsGui;
    if (type == QLatin1String("dummy"))
        return new DummyCredentials;
    if (type == QLatin1String("webflow"))
        return new WebFlowCredentials;
    qCWarning(lcGuiCredentials, "Unknown credentials type: %s", qPrintable(type));
    return new DummyCredentials;
}

} // namespace ZAV
