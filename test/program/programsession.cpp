/*
 * Prepares the surroundings of a whole-program test with plain POSIX processes and blocking
 * sockets, so no Qt event loop is needed. setUpServerAndAccount() writes the served files, starts
 * the server, learns its address from the log and passes that to one run of the program that
 * stores the account. Setup carries the result between the calls: startServer() fills in the URL,
 * port and process id that stopServer() and the request functions use. Both child programs go
 * through spawn(), with their output in files that are printed on failure.
 */
#include "programsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ProgramSession {

namespace {

// Drops the inherited entries whose name is among the changes, then appends the changes, so no
// name appears with both values. With QT_QPA_PLATFORM=offscreen as the change, an inherited
// QT_QPA_PLATFORM=xcb is left out.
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
    // readlink() writes no closing zero. The zeroed buffer, filled to at most 4095 bytes, supplies
    // it.
    char programPath[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
    if (length <= 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(programPath)).absolutePath();
}

pid_t spawn(const std::vector<std::string> &arguments, const std::string &outputFile,
            const std::vector<std::string> &environmentChanges)
{
    // The pointers borrow the strings' storage, so `arguments` and `environment` must stay
    // unchanged until posix_spawn() returns.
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
    // The child carries these out in the order added: standard output goes to the emptied file,
    // then standard error joins it. Sharing one open file keeps the two from overwriting each
    // other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn() does not search PATH, so the first argument must be a path to the program. It
    // returns an error number, not -1.
    if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitForExit(pid_t pid, int seconds)
{
    // Checks ten times a second, so 120 seconds means up to 1200 checks. A child ended by a signal
    // gives -1, the same as one that ran out of time.
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

bool setUpServerAndAccount(Setup &setup)
{
    setup.programFolder = programFolder();
    const QString base = baseFolder();
    setup.serverFolder = base + QStringLiteral("/server");
    setup.localFolder = base + QStringLiteral("/Tavrel");
    // Creates the server folder along the way. The two files are written anew at each set-up, so
    // changes from an earlier run do not last in them.
    QDir().mkpath(setup.serverFolder + QStringLiteral("/Documents"));
    for (const auto &[name, text] :
         {std::pair{"/notes.txt", "to share\n"}, {"/Documents/report.txt", "Q3 figures\n"}}) {
        QFile file(setup.serverFolder + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return false;
    }
    // Has to come before the program's run, whose command line needs the server's URL.
    if (!startServer(setup))
        return false;

    // The set-up start shows no window and ends once the account is stored.
    return runProgramOnce(setup,
                          {"--serverurl", setup.serverUrl.toStdString(), "--userid", userC,
                           "--apppassword", appPasswordC, "--localdirpath",
                           setup.localFolder.toStdString()},
                          QStringLiteral("setup.out"));
}

bool startServer(Setup &setup, quint16 port)
{
    const QString serverLog = baseFolder() + QStringLiteral("/server.log");
    std::vector<std::string> arguments{
        QString(programFolder() + QStringLiteral("/tavrel_test_server")).toStdString(),
        "--port",
        std::to_string(port),
        "--user",
        userC,
        "--password",
        userPasswordC,
        "--app-password",
        appPasswordC,
        "--sharing",
        "--folder",
        setup.serverFolder.toStdString()};
    arguments.insert(arguments.end(), setup.serverOptions.begin(), setup.serverOptions.end());
    // Each start writes its log anew: the address in its first line is this start's.
    setup.serverUrl.clear();
    setup.serverPid = spawn(arguments, serverLog.toStdString());
    if (setup.serverPid < 0)
        return false;
    // Up to 100 looks, a tenth of a second apart, make the ten seconds. The log may not exist yet
    // or still be empty, so neither ends the wait.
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
        stopServer(setup);
        return false;
    }
    // The port is what follows the last colon: a URL ending in :8080 gives 8080. Keeping it lets a
    // test pass it back in to restart on the same port.
    setup.serverPort = quint16(setup.serverUrl.section(QLatin1Char(':'), -1).toUInt());
    return true;
}

bool runProgramOnce(const Setup &setup, const std::vector<std::string> &arguments,
                    const QString &outputName)
{
    std::vector<std::string> command{
        QString(setup.programFolder + QStringLiteral("/Tavrel")).toStdString()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const QString output = baseFolder() + QLatin1Char('/') + outputName;
    // The offscreen platform lets the program run without a display.
    const pid_t program = spawn(command, output.toStdString(), {"QT_QPA_PLATFORM=offscreen"});
    if (program < 0 || waitForExit(program, 120) != 0) {
        printFile(output);
        return false;
    }
    return true;
}

void stopServer(Setup &setup)
{
    // More than a shortcut: kill() with 0 or -1 would signal a whole group of processes, not one
    // child.
    if (setup.serverPid <= 0)
        return;
    kill(setup.serverPid, SIGTERM);
    // Gives the server ten seconds to end before it is killed, and returns only once it is gone.
    // Resetting the id makes a second call do nothing.
    waitForExit(setup.serverPid, 10);
    setup.serverPid = -1;
}

namespace {

// One request over a connection of its own; true when the answer's status is 2xx.
bool request(const Setup &setup, const QByteArray &head, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), setup.serverPort);
    if (!socket.waitForConnected(5000))
        return false;
    // `head` must end its last header line with a line break but hold no blank line; the blank
    // line that closes the headers is added here, after the length.
    socket.write(head + "Host: 127.0.0.1:" + QByteArray::number(setup.serverPort)
                 + "\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\nConnection: close\r\n\r\n" + body);
    if (!socket.waitForBytesWritten(5000))
        return false;
    // Waits for a whole status line, giving up when five seconds bring no data or the connection
    // ends. The prefix then matches 200, 201 or 204, and an empty line counts as failure.
    while (!socket.canReadLine() && socket.waitForReadyRead(5000)) { }
    return socket.readLine().startsWith("HTTP/1.1 2");
}

} // namespace

bool putFile(const Setup &setup, const QString &path, const QByteArray &content)
{
    const QByteArray auth = QByteArray(userC) + ':' + appPasswordC;
    // The path is given without a leading slash, as one is added here. Slashes are left unencoded:
    // "Documents/a b.txt" becomes "Documents/a%20b.txt".
    return request(setup,
                   "PUT /remote.php/dav/files/" + QByteArray(userC) + '/'
                       + QUrl::toPercentEncoding(path, "/") + " HTTP/1.1\r\nAuthorization: Basic "
                       + auth.toBase64() + "\r\n",
                   content);
}

bool postForm(const Setup &setup, const QString &path, const QByteArray &form)
{
    // Path and form are sent as they are, so the caller must have encoded them already. No login
    // goes along, unlike in putFile().
    return request(setup,
                   "POST " + path.toUtf8()
                       + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   form);
}

} // namespace ProgramSession
