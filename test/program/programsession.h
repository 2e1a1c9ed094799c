#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

// The steps before a test of the whole desktop program becomes the program: the test server
// started as a program of its own over loopback HTTP with a few files, and an account with its
// folder stored by Tavrel's own command line, as a user sets one up. They run before any Qt
// object exists; the test's main() then starts a real ZAV::Application. The server keeps its
// files in a folder across its restarts, so that a test can stop it and start it again as a real
// server goes down and comes back.
namespace ProgramSession {

// The user of the account, the password of the person (a browser's login) and the one the
// program was given for this machine.
inline constexpr char userC[] = "anna";
inline constexpr char userPasswordC[] = "the-users-password";
inline constexpr char appPasswordC[] = "app-password-of-this-machine";

// What the steps set up.
struct Setup
{
    QString programFolder;
    QString serverUrl;
    QString localFolder;
    QString serverFolder; // what the server serves, kept across its restarts
    quint16 serverPort = 0;
    pid_t serverPid = -1;
    // Options of every start of the server beside the user's and the folder's.
    std::vector<std::string> serverOptions;
};

// The folder of this program, where Tavrel and the test server are built too; empty when it
// cannot be read.
QString programFolder();

// Starts a program with its output going to a file; -1 when it cannot be started. The
// environment is this process's with the given variables ("NAME=value") set otherwise.
pid_t spawn(const std::vector<std::string> &arguments, const std::string &outputFile,
            const std::vector<std::string> &environmentChanges = {});

// The exit status of the child, waiting for it at most that long (it is killed then).
int waitForExit(pid_t pid, int seconds);

// The test server and the account with its folder, as said above; false (with what the
// programs printed) when either failed.
bool setUpServerAndAccount(Setup &setup);

// One start of Tavrel with these arguments that shows no window and must end with 0, as the
// account's set-up does; false (with its output) otherwise.
bool runProgramOnce(const Setup &setup, const std::vector<std::string> &arguments,
                    const QString &outputName);

// Starts the server again on the port it had (0: any free one); false when it does not listen
// within ten seconds. Its log is printed then.
bool startServer(Setup &setup, quint16 port = 0);
// Stops it as a machine going down does: the connections drop, the port refuses.
void stopServer(Setup &setup);

// A file put onto the server as another client of the user does (blocking; the program's own
// event loop is not needed): true for an answer of 2xx.
bool putFile(const Setup &setup, const QString &path, const QByteArray &content);

// A form posted to the server as a person's browser posts it (a login page's): true for an
// answer of 2xx.
bool postForm(const Setup &setup, const QString &path, const QByteArray &form);

} // namespace ProgramSession
