#pragma once

#include "accounts/accountstate.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcEditLocallyManager)

class EditLocallyJob;
class EditLocallyVerificationJob;

// The parts of an edit-locally link; all empty for a link that cannot be read.
struct EditLocallyInputData
{
    QString userId;
    QString relPath;
    QString token;
};

// Takes the edit-locally links the program is given: reads each, has its token verified by the
// server and then hands the file to an edit-locally job, one per token at a time. Every failure
// of the feature is shown through showError.
class EditLocallyManager : public QObject
{
    Q_OBJECT

public:
    static EditLocallyManager *instance();
    ~EditLocallyManager() override;

    static EditLocallyInputData parseEditLocallyUrl(const QUrl &url);
    // A tray notice and a message box of their own for each call.
    static void showError(const QString &title, const QString &message);

public slots:
    void handleRequest(const QUrl &url);
    void verify(const ZAV::AccountStatePtr &accountState, const QString &relPath,
                const QString &token);
    void editLocally(const ZAV::AccountStatePtr &accountState, const QString &relPath,
                     const QString &token);

private:
    EditLocallyManager();

    // Dropped once control is back in the event loop: a job may be dropped while it emits.
    template<typename Job>
    static void release(QHash<QString, QSharedPointer<Job>> &jobs, const QString &token,
                        const Job *job);

    QHash<QString, QSharedPointer<EditLocallyVerificationJob>> _pendingVerifications;
    QHash<QString, QSharedPointer<EditLocallyJob>> _runningEditJobs;
};

} // namespace ZAV
