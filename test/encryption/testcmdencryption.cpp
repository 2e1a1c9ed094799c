// The console program over an end-to-end encrypted folder: the real Tavrelcmd against the
// test server over loopback HTTP, with the account's identity in the credential store (made
// as the desktop program makes it, under the key the console program looks for), and without
// one. What the server holds is decrypted by Python's cryptography.

#include "e2eesyncfixture.h"

#include "e2eemetadatafixture.h"

#include "cryptocheck.h"
#include "encryption/clientsideencryption.h"
#include "loopbackaccount.h"
#include "propagation/encryptfolderjob.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

const QString secret = QStringLiteral("Secret");

} // namespace

class TestCmdEncryption : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    std::unique_ptr<LoopbackAccount> _server;

    QString folder(const QString &name) const { return _temp.filePath(name); }

    // One run of the program into the folder; its exit code (-1 when it did not end).
    int runCmd(const QString &local)
    {
        const auto &user = _server->handler().users().constFirst();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrelcmd"),
                      {QStringLiteral("--non-interactive"), QStringLiteral("-u"), user.login,
                       QStringLiteral("-p"), user.password, local,
                       _server->serverUrl().toString()});
        if (!finished.wait(60000)) {
            process.kill();
            return -1;
        }
        _output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QByteArray _output;

private slots:
    void initTestCase()
    {
        QVERIFY(CryptoCheck::havePythonCryptography());
        QVERIFY(_temp.isValid());
    }

    void init()
    {
        _server = std::make_unique<LoopbackAccount>();
        _server->handler().mergeCapabilities(E2eeService::capabilities(QStringLiteral("2.0")));
        _server->takeServerState();
        // The identity as a user's first start makes and stores it: under the account's
        // server, user and (empty) id, the key the console program looks for.
        const AccountPtr account = _server->account();
        account->setE2eEncryptionKeysGenerationAllowed(true);
        QSignalSpy initialized(account->e2e(), &ClientSideEncryption::initializationFinished);
        account->e2e()->initialize(account);
        QVERIFY(initialized.wait(60000));
        QVERIFY(!account->e2e()->privateKey().isEmpty());
    }

    void cleanup() { _server.reset(); }

    void testEncryptedFolderWithKeysFromTheCredentialStore()
    {
        const QString first = folder(QStringLiteral("first"));
        QVERIFY(QDir().mkpath(first + QLatin1Char('/') + secret));
        QCOMPARE(runCmd(first), 0);

        // The folder is encrypted as the desktop program does it, with the console's journal.
        const QStringList journals
            = QDir(first).entryList({QStringLiteral(".sync_*.db")}, QDir::Files | QDir::Hidden);
        QCOMPARE(journals.size(), 1);
        {
            SyncJournalDb journal(first + QLatin1Char('/') + journals.constFirst());
            const ServerItem *item = _server->handler().tree().find(secret);
            QVERIFY(item);
            EncryptFolderJob job(_server->account(), &journal, secret, {}, QStringLiteral("/"),
                                 QByteArray::number(item->fileId));
            QSignalSpy encrypted(&job, &EncryptFolderJob::finished);
            job.start();
            QVERIFY(encrypted.wait(30000));
            QCOMPARE(encrypted.first().first().toInt(), int(EncryptFolderJob::Success));
        }

        QVERIFY(TestUtils::writeFile(first + QStringLiteral("/Secret/plan.txt"),
                                     "the plan, which the server never reads"));
        QVERIFY(TestUtils::writeFile(first + QStringLiteral("/Secret/Inner/detail.txt"),
                                     "the details below it, as secret"));
        QVERIFY(TestUtils::writeFile(first + QStringLiteral("/open.txt"), "for everybody"));
        QCOMPARE(runCmd(first), 0);

        const auto local = E2eeSyncFixture::localTree(first + QLatin1Char('/') + secret);
        QString error;
        QCOMPARE(E2eeSyncFixture::serverClearTree(_server->handler(), _server->account(), secret,
                                                  &error),
                 local);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList leaks = E2eeSyncFixture::plainLeaks(_server->handler(), secret, local);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));

        // Another folder of the same account brings it all down in clear.
        const QString second = folder(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(second));
        QCOMPARE(runCmd(second), 0);
        QCOMPARE(E2eeSyncFixture::localTree(second + QLatin1Char('/') + secret), local);
        QCOMPARE(TestUtils::readFile(second + QStringLiteral("/open.txt")),
                 QByteArray("for everybody"));
    }

    // A document the console refuses says why on the console, not only that the metadata was
    // refused: here a user the server never issued a certificate for signed it.
    void testRefusedDocumentSaysWhy()
    {
        const QString local = folder(QStringLiteral("refused"));
        QVERIFY(QDir().mkpath(local + QLatin1Char('/') + secret));
        QCOMPARE(runCmd(local), 0);
        const QStringList journals
            = QDir(local).entryList({QStringLiteral(".sync_*.db")}, QDir::Files | QDir::Hidden);
        QCOMPARE(journals.size(), 1);
        const ServerItem *item = _server->handler().tree().find(secret);
        QVERIFY(item);
        const QByteArray folderId = QByteArray::number(item->fileId);
        {
            SyncJournalDb journal(local + QLatin1Char('/') + journals.constFirst());
            EncryptFolderJob job(_server->account(), &journal, secret, {}, QStringLiteral("/"),
                                 folderId);
            QSignalSpy encrypted(&job, &EncryptFolderJob::finished);
            job.start();
            QVERIFY(encrypted.wait(30000));
        }
        QVERIFY(TestUtils::writeFile(local + QStringLiteral("/Secret/plan.txt"), "the plan"));
        QCOMPARE(runCmd(local), 0);

        const AccountPtr account = _server->account();
        const E2eeMetadataFixture::OtherUser eve
            = E2eeMetadataFixture::makeSelfSignedUser(QStringLiteral("eve"));
        const QJsonObject written = E2eeMetadataFixture::documents(
            {{QStringLiteral("op"), QStringLiteral("write2")},
             {QStringLiteral("metadataKey"), QStringLiteral("00112233445566778899aabbccddeeff")},
             {QStringLiteral("nonce"), QStringLiteral("0f0e0d0c0b0a09080706050403020100")},
             {QStringLiteral("counter"), 1000},
             {QStringLiteral("users"),
              QJsonArray{
                  E2eeMetadataFixture::userEntry(
                      account->davUser(),
                      QString::fromLatin1(account->e2e()->certificate().toPem()),
                      QString::fromLatin1(account->e2e()->publicKey().toPem())),
                  E2eeMetadataFixture::userEntry(eve.userId, eve.certificate, eve.publicKey)}},
             {QStringLiteral("signer"), E2eeMetadataFixture::signer(eve)}});
        QVERIFY(!written.value(QStringLiteral("document")).toString().isEmpty());
        _server->handler().e2ee().setMetadata(
            folderId, written.value(QStringLiteral("document")).toString().toUtf8(),
            written.value(QStringLiteral("signature")).toString().toLatin1());
        E2eeService::renewEtagsOf(_server->handler().tree(), folderId);

        QCOMPARE(runCmd(local), 1);
        QVERIFY2(_output.contains("Encrypted metadata setup error! The certificate listed for the "
                                  "user \\\"eve\\\" was not issued by the server for that user."),
                 _output.constData());
        QCOMPARE(TestUtils::readFile(local + QStringLiteral("/Secret/plan.txt")),
                 QByteArray("the plan"));
    }

    // Without the identity in the credential store the console neither makes one nor asks for
    // the mnemonic: the encrypted folder is reported as not synced, everything else is.
    void testEncryptedFolderWithoutKeys()
    {
        const AccountPtr account = _server->account();
        ServerItem &folderItem = _server->handler().tree().mkdir(secret);
        folderItem.encrypted = true;
        _server->handler().tree().insertFile(
            secret + QStringLiteral("/0123456789abcdef0123456789abcdef"), QByteArray(40, 'c'));
        _server->handler().tree().insertFile(QStringLiteral("open.txt"), "for everybody");
        QSignalSpy forgotten(account->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
        account->e2e()->forgetSensitiveData(account);
        QVERIFY(forgotten.wait(10000));

        const QString local = folder(QStringLiteral("nokeys"));
        QVERIFY(QDir().mkpath(local));
        _server->handler().clearRequestLog();
        QCOMPARE(runCmd(local), 1);
        QCOMPARE(TestUtils::readFile(local + QStringLiteral("/open.txt")),
                 QByteArray("for everybody"));
        QCOMPARE(E2eeSyncFixture::localTree(local + QLatin1Char('/') + secret),
                 (QMap<QString, QByteArray>()));
        QVERIFY2(_output.contains("encryption keys of this account are not set up"),
                 _output.constData());
        // No new identity asked for, no folder locked.
        QVERIFY(_server->handler().requests("POST").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCmdEncryption)
#include "testcmdencryption.moc"
