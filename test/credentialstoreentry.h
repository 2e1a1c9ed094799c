#pragma once

#include <QByteArray>
#include <QString>

#include <qt6keychain/keychain.h>

// One entry of the real credential store under the program's service name, read or written
// now (the test waits on the event loop meanwhile).
struct CredentialStoreEntry
{
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;

    static CredentialStoreEntry read(const QString &key);
    static void write(const QString &key, const QByteArray &data);
    // Reads until the entry answers with that error (NoError: until it is there).
    static bool waitFor(const QString &key, QKeychain::Error expected, int timeoutMs = 10000);
};
