/*
 * Turns the asynchronous keychain jobs into blocking calls by running each one in a nested event
 * loop, and builds the polling for an expected result on top of the read.
 */
#include "credentialstoreentry.h"

#include "theme.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

namespace {

template<typename Job>
void runToEnd(Job &job)
{
    QEventLoop loop;
    // Connected before the start, so that the end of the job cannot be missed.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

CredentialStoreEntry CredentialStoreEntry::read(const QString &key)
{
    QKeychain::ReadPasswordJob job(ZAV::Theme::instance()->appName());
    // The job lives on the stack and is still read after it finishes, so it must not delete
    // itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    runToEnd(job);
    return {job.error(), job.binaryData()};
}

void CredentialStoreEntry::write(const QString &key, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(ZAV::Theme::instance()->appName());
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setBinaryData(data);
    runToEnd(job);
}

bool CredentialStoreEntry::waitFor(const QString &key, QKeychain::Error expected, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (read(key).error != expected) {
        // Checked after a read, so even a timeout of 0 reads once.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
