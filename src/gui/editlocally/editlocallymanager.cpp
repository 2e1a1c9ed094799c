/*
 * Turns a request URL into a verified edit job. handleRequest splits the URL and finds the
 * account, verify runs a verification job, and on its success editLocally runs an EditLocallyJob.
 * Both kinds of job are held by shared pointers in hashes keyed by the request's token, and
 * release takes them out once they report an outcome.
 */
#include "editlocally/editlocallymanager.h"

#include "accounts/accountmanager.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "editlocally/editlocallyjob.h"
#include "editlocally/editlocallyverificationjob.h"

#include <QMessageBox>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcEditLocallyManager, "brennicdrive.gui.editlocallymanager", QtInfoMsg)

EditLocallyManager::EditLocallyManager() = default;

EditLocallyManager::~EditLocallyManager() = default;

EditLocallyManager *EditLocallyManager::instance()
{
    // Lives as long as the process.
    static auto *manager = new EditLocallyManager;
    return manager;
}

// The first path segment is the user id and the rest is the file: "/user1/Documents/a.txt" gives
// "user1" and "Documents/a.txt". Empty segments are skipped, so relPath never starts with a slash,
// as EditLocallyJob requires. With fewer than two segments the result is empty; a missing token is
// only logged here, and the other fields are still returned.
EditLocallyInputData EditLocallyManager::parseEditLocallyUrl(const QUrl &url)
{
    const QStringList segments
        = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2) {
        qCWarning(lcEditLocallyManager).noquote()
            << "Invalid URL for file local editing: " + segments.join(QLatin1Char('/'));
        return {};
    }

    EditLocallyInputData data;
    data.userId = segments.first();
    data.relPath = segments.mid(1).join(QLatin1Char('/'));
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("token")))
        data.token = query.queryItemValue(QStringLiteral("token"));
    else
        qCWarning(lcEditLocallyManager) << "Invalid URL for file local editing: missing token";
    return data;
}

// A URL that could not be parsed is not turned away here: it goes on to verify with a null account
// state, and the verification job decides the outcome.
void EditLocallyManager::handleRequest(const QUrl &url)
{
    const EditLocallyInputData data = parseEditLocallyUrl(url);
    const AccountStatePtr accountState = data.userId.isEmpty()
        ? AccountStatePtr()
        : AccountManager::instance()->accountFromUserId(data.userId);
    verify(accountState, data.relPath, data.token);
}

// Takes a job out of its hash without destroying it on the spot. A second signal from the same job
// finds no entry and changes nothing.
template<typename Job>
void EditLocallyManager::release(QHash<QString, QSharedPointer<Job>> &jobs, const QString &token,
                                 const Job *job)
{
    const auto it = jobs.find(token);
    // A newer request with the same token may have taken the entry.
    if (it == jobs.end() || it->data() != job)
        return;
    // This runs inside a slot of the job's own signal, and the lambda that called it is stored in
    // the job's connection. Destroying the job here would pull both away while they are in use, so
    // the reference is kept until the event loop runs.
    QSharedPointer<Job> held = it.value();
    jobs.erase(it);
    // The last reference goes with the event loop, not during the emission.
    QMetaObject::invokeMethod(
        instance(), [held]() mutable { held.reset(); }, Qt::QueuedConnection);
}

void EditLocallyManager::verify(const AccountStatePtr &accountState, const QString &relPath,
                                const QString &token)
{
    Systray::instance()->createEditFileLocallyLoadingDialog(QString());

    const auto job
        = QSharedPointer<EditLocallyVerificationJob>::create(accountState, relPath, token);
    // For verifications the newer request wins. The earlier job is silenced and released while the
    // entry still names it, since release compares the pointers.
    if (const auto earlier = _pendingVerifications.value(token)) {
        // The earlier request's outcome is never seen.
        earlier->disconnect(this);
        release(_pendingVerifications, token, earlier.data());
    }
    _pendingVerifications.insert(token, job);

    // The lambdas hold a raw pointer for comparison only. A shared pointer inside the job's own
    // connections would keep the job alive for good.
    const EditLocallyVerificationJob *jobPointer = job.data();
    connect(job.data(), &EditLocallyVerificationJob::error, this,
            [this, token, jobPointer](const QString &, const QString &) {
                Systray::instance()->destroyEditFileLocallyLoadingDialog();
                release(_pendingVerifications, token, jobPointer);
                showError(tr("Could not validate the request to open a file from server."),
                          tr("Please try again."));
            });
    connect(job.data(), &EditLocallyVerificationJob::finished, this,
            [this, token, jobPointer, accountState, relPath] {
                Systray::instance()->destroyEditFileLocallyLoadingDialog();
                // The verification is released before the edit job starts; token, account state
                // and path remain valid, because the job that holds these captures is not
                // destroyed yet.
                release(_pendingVerifications, token, jobPointer);
                qCDebug(lcEditLocallyManager) << "Starting to edit file locally" << relPath;
                editLocally(accountState, relPath, token);
            });
    job->start();
}

void EditLocallyManager::editLocally(const AccountStatePtr &accountState, const QString &relPath,
                                     const QString &token)
{
    // For edit jobs the running one wins, the reverse of verify: a repeated request with the same
    // token is ignored until that job has ended.
    if (_runningEditJobs.contains(token))
        return;
    qCDebug(lcEditLocallyManager) << "Starting to edit file locally" << relPath;

    const auto job = QSharedPointer<EditLocallyJob>::create(accountState, relPath);
    // Stored and connected before startSetup, which can fail at once and emit error; the entry
    // must exist by then for release to find it.
    _runningEditJobs.insert(token, job);
    const EditLocallyJob *jobPointer = job.data();
    const auto removeJob
        = [this, token, jobPointer] { release(_runningEditJobs, token, jobPointer); };
    // The job has shown its errors itself.
    connect(job.data(), &EditLocallyJob::error, this, removeJob);
    connect(job.data(), &EditLocallyJob::finished, this, removeJob);
    job->startSetup();
}

// Shows the failure twice, as a tray message and as a box. The box is not modal, so the call
// returns at once and the job can go on to emit its signal; the box deletes itself when closed.
void EditLocallyManager::showError(const QString &title, const QString &message)
{
    Systray::instance()->showMessage(title, message, QSystemTrayIcon::Critical);

    // The title says what failed in the box itself; the title bar, too narrow for a
    // sentence, names the program.
    auto *box = new QMessageBox(QMessageBox::Warning, Theme::instance()->appNameGUI(), title,
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(message);
    box->setModal(false);
    box->show();
    box->activateWindow();
    box->raise();

    qCWarning(lcEditLocallyManager) << title << message;
}

} // namespace ZAV
