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

// This process's environment with some variables set otherwise ("NAME=value").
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

} // namespace

QString programFolder()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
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
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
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

bool startServer(Server &server, quint16 port)
{
    QDir().mkpath(server.folder);
    // Each start writes its first line anew: the address of this start is the last one.
    QFile(server.log).remove();
    std::vector<std::string> arguments{
        QString(programFolder() + QStringLiteral("/tavrel_test_server")).toStdString(), "--port",
        std::to_string(port), "--folder", server.folder.toStdString()};
    arguments.insert(arguments.end(), server.options.begin(), server.options.end());
    server.pid = spawn(arguments, server.log.toStdString());
    if (server.pid < 0)
        return false;
    for (int tenths = 0; tenths < 100; ++tenths) {
        usleep(100000);
        QFile log(server.log);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray first = log.readLine().trimmed();
        if (!first.startsWith("Listening on "))
            continue;
        server.url = QString::fromUtf8(first.mid(int(qstrlen("Listening on "))));
        server.port = quint16(server.url.section(QLatin1Char(':'), -1).toUInt());
        return true;
    }
    printFile(server.log);
    stopServer(server);
    return false;
}

void stopServer(Server &server)
{
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGTERM);
    waitForExit(server.pid, 10);
    server.pid = -1;
}

bool setUpAccount(const Server &server, const QString &user, const QString &appPassword,
                  const QString &localFolder)
{
    const QString setupLog = QFileInfo(server.log).absolutePath() + QStringLiteral("/setup.out");
    const pid_t program
        = spawn({QString(programFolder() + QStringLiteral("/Tavrel")).toStdString(), "--serverurl",
                 server.url.toStdString(), "--userid", user.toStdString(), "--apppassword",
                 appPassword.toStdString(), "--localdirpath", localFolder.toStdString()},
                setupLog.toStdString(), {"QT_QPA_PLATFORM=offscreen"});
    if (program < 0 || waitForExit(program, 120) != 0) {
        printFile(setupLog);
        return false;
    }
    return true;
}

namespace {

// One request over a connection of its own; true when the answer's status is 2xx.
bool request(const Server &server, const QByteArray &head, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(head + "Host: 127.0.0.1:" + QByteArray::number(server.port)
                 + "\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\nConnection: close\r\n\r\n" + body);
    if (!socket.waitForBytesWritten(5000))
        return false;
    while (!socket.canReadLine() && socket.waitForReadyRead(5000)) { }
    return socket.readLine().startsWith("HTTP/1.1 2");
}

} // namespace

bool putFile(const Server &server, const QString &user, const QString &password,
             const QString &path, const QByteArray &content)
{
    const QByteArray auth = QString(user + QLatin1Char(':') + password).toUtf8().toBase64();
    return request(server,
                   "PUT /remote.php/dav/files/" + user.toUtf8() + '/'
                       + QUrl::toPercentEncoding(path, "/") + " HTTP/1.1\r\nAuthorization: Basic "
                       + auth + "\r\n",
                   content);
}

bool postForm(const Server &server, const QString &path, const QByteArray &form)
{
    return request(server,
                   "POST " + path.toUtf8()
                       + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   form);
}

} // namespace ProgramSession
