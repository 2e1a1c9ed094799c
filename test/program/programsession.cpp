#include "programsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ProgramSession {

namespace {

const char userC[] = "anna";
const char appPasswordC[] = "app-password-of-this-machine";

std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const std::string &change : changes)
            changed = changed || change.substr(0, change.find('=')) == name;
        if (!changed)
            entries.push_back(text);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

void printFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        fprintf(stderr, "%s\n", file.readAll().constData());
}

QString baseFolder()
{
    return QDir::homePath() + QStringLiteral("/program-windows");
}

} // namespace

QString programFolder()
{
    char programPath[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
    if (length <= 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(programPath)).absolutePath();
}

pid_t spawn(const std::vector<std::string> &arguments, const std::string &outputFile,
            const std::vector<std::string> &environmentChanges)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environmentWith(environmentChanges);
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitForExit(pid_t pid, int seconds)
{
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool setUpServerAndAccount(Setup &setup)
{
    setup.programFolder = programFolder();
    const QString base = baseFolder();
    const QString seed = base + QStringLiteral("/server");
    setup.localFolder = base + QStringLiteral("/Tavrel");
    QDir().mkpath(seed + QStringLiteral("/Documents"));
    for (const auto &[name, text] :
         {std::pair{"/notes.txt", "to share\n"}, {"/Documents/report.txt", "Q3 figures\n"}}) {
        QFile file(seed + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return false;
    }

    const QString serverLog = base + QStringLiteral("/server.log");
    setup.serverPid
        = spawn({QString(setup.programFolder + QStringLiteral("/tavrel_test_server")).toStdString(),
                 "--port", "0", "--user", userC, "--password", "the-users-password",
                 "--app-password", appPasswordC, "--sharing", "--seed", seed.toStdString()},
                serverLog.toStdString());
    if (setup.serverPid < 0)
        return false;
    for (int tenths = 0; tenths < 100 && setup.serverUrl.isEmpty(); ++tenths) {
        usleep(100000);
        QFile log(serverLog);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray first = log.readLine().trimmed();
        if (first.startsWith("Listening on "))
            setup.serverUrl = QString::fromUtf8(first.mid(int(qstrlen("Listening on "))));
    }
    if (setup.serverUrl.isEmpty()) {
        printFile(serverLog);
        return false;
    }

    // The set-up start shows no window and ends once the account is stored.
    return runProgramOnce(setup,
                          {"--serverurl", setup.serverUrl.toStdString(), "--userid", userC,
                           "--apppassword", appPasswordC, "--localdirpath",
                           setup.localFolder.toStdString()},
                          QStringLiteral("setup.out"));
}

bool runProgramOnce(const Setup &setup, const std::vector<std::string> &arguments,
                    const QString &outputName)
{
    std::vector<std::string> command{
        QString(setup.programFolder + QStringLiteral("/Tavrel")).toStdString()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const QString output = baseFolder() + QLatin1Char('/') + outputName;
    const pid_t program = spawn(command, output.toStdString(), {"QT_QPA_PLATFORM=offscreen"});
    if (program < 0 || waitForExit(program, 120) != 0) {
        printFile(output);
        return false;
    }
    return true;
}

void stopServer(Setup &setup)
{
    if (setup.serverPid <= 0)
        return;
    kill(setup.serverPid, SIGTERM);
    waitForExit(setup.serverPid, 10);
    setup.serverPid = -1;
}

} // namespace ProgramSession
