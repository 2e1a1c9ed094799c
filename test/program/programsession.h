#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

// The world around the desktop program when a test starts it as a user does: the test server as
// a program of its own over loopback HTTP, serving a folder that it keeps across its restarts
// (so that it can be stopped and started again as a real server goes down and comes back), and
// the account with its sync folder stored by the program's own command-line set-up. Everything
// here runs before the program's application object exists, or beside it.
namespace ProgramSession {

struct Server
{
    QString folder; // what the server serves, kept across its restarts
    QString log;
    QString url; // "http://127.0.0.1:<port>"
    quint16 port = 0;
    pid_t pid = -1;
    std::vector<std::string> options; // the options of every start, beside the port and folder
};

// The path of the running program's folder (where Tavrel and the test server are).
QString programFolder();

// Starts a program with its output going to a file; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string> &arguments, const std::string &outputFile,
            const std::vector<std::string> &environmentChanges = {});
// The exit status of the child, waiting for it at most that long (it is killed then).
int waitForExit(pid_t pid, int seconds);

// Starts the server on the port (0: any free one, which is then kept for the restarts); false
// when it does not listen within ten seconds. The log is printed then.
bool startServer(Server &server, quint16 port = 0);
// Stops it as a machine going down does: the connections drop, the port refuses.
void stopServer(Server &server);

// The account of the user with its sync folder, stored by Tavrel's own set-up start (which
// shows no window and ends once the account is stored).
bool setUpAccount(const Server &server, const QString &user, const QString &appPassword,
                  const QString &localFolder);

// A file put onto the server as another client of the user does (blocking; the program's own
// event loop is not needed): true for an answer of 2xx.
bool putFile(const Server &server, const QString &user, const QString &password,
             const QString &path, const QByteArray &content);

// A form posted to the server as a person's browser posts it (a login page's): true for an
// answer of 2xx.
bool postForm(const Server &server, const QString &path, const QByteArray &form);

} // namespace ProgramSession
