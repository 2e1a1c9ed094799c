#include "consoleencryptionkeys.h"

#include "consolelog.h"
#include "encryption/clientsideencryption.h"

#include <QEventLoop>
#include <QTimer>

namespace ZAV {

bool loadConsoleEncryptionKeys(const AccountPtr &account, std::chrono::milliseconds timeout)
{
    if (!account->capabilities().clientSideEncryptionAvailable())
        return false;

    // Neither made here nor restored with a mnemonic typed on the console.
    account->setE2eEncryptionKeysGenerationAllowed(false);
    QEventLoop loop;
    QObject::connect(account->e2e(), &ClientSideEncryption::initializationFinished, &loop,
                     &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    account->e2e()->initialize(account);
    loop.exec();

    const bool haveKeys = !account->e2e()->privateKey().isEmpty();
    if (!haveKeys) {
        // Not a half-set-up identity that would take the encrypted folders off the list of
        // synced folders for good: an account without keys, whose encrypted folders each run
        // reports as not synced.
        account->e2e()->forgetPublicKeyWithoutPrivateKey();
        qCWarning(lcCmd) << "No end-to-end encryption keys of this account in the credential "
                            "store: encrypted folders are not synced";
    }
    return haveKeys;
}

} // namespace ZAV
