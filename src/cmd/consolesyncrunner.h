#pragma once

#include "account/account.h"
#include "consoleoptions.h"

#include <QStringList>
#include <QUrl>

namespace ZAV {

// Runs the engine on the console's folder until no further run is needed or the restarts
// are used up. Every run builds its journal, options and engine anew and reads the
// unsynced-folders file again; the account stays.
class ConsoleSyncRunner
{
public:
    // url is the server URL without user name and password; user is the login.
    ConsoleSyncRunner(const ConsoleOptions &options, AccountPtr account, const QUrl &url,
                      const QString &user);

    // Runs inside the application's event loop; answers the exit status of the last run
    // (0 when it succeeded). Ends the process when the exclude lists cannot be loaded.
    int run();

    int restartCount() const { return _restartCount; }

private:
    // One run; true through anotherSyncNeeded when the engine asks for a follow-up.
    int runOnce(bool *anotherSyncNeeded);
    QStringList unsyncedFolders() const;

    ConsoleOptions _options;
    AccountPtr _account;
    QUrl _url;
    QString _user;
    int _restartCount = 0;
};

} // namespace ZAV
