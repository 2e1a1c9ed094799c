#pragma once

#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

// The steps before a test of the whole desktop program becomes the program: the test server
// started as a program of its own over loopback HTTP with a few files, and an account with its
// folder stored by Tavrel's own command line, as a user sets one up. They run before any Qt
// object exists; the test's main() then starts a real ZAV::Application.
namespace ProgramSession {

// What the steps set up.
struct Setup
{
    QString programFolder;
    QString serverUrl;
    QString localFolder;
    pid_t serverPid = -1;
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

void stopServer(Setup &setup);

} // namespace ProgramSession
