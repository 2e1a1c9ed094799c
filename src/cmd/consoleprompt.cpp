#include "consoleprompt.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace ZAV {

namespace {

// The terminal settings to restore, reachable from a signal handler.
struct termios savedTerminal = {};
volatile sig_atomic_t terminalSaved = 0;

constexpr int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(interruptingSignals)] = {};

// Gives the terminal back before the signal takes its usual course.
void restoreTerminalAndReraise(int signalNumber)
{
    if (terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    for (size_t i = 0; i < std::size(interruptingSignals); ++i) {
        if (interruptingSignals[i] == signalNumber)
            ::sigaction(signalNumber, &previousActions[i], nullptr);
    }
    ::raise(signalNumber);
}

// Switches the echo of a terminal on standard input off for its lifetime. Standard input
// from a file or a pipe is left as it is.
class EchoOff
{
public:
    EchoOff()
    {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        terminalSaved = 1;
        struct sigaction action = {};
        action.sa_handler = restoreTerminalAndReraise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(interruptingSignals); ++i)
            ::sigaction(interruptingSignals[i], &action, &previousActions[i]);

        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        _active = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }

    ~EchoOff()
    {
        if (!terminalSaved)
            return;
        if (_active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        for (size_t i = 0; i < std::size(interruptingSignals); ++i)
            ::sigaction(interruptingSignals[i], &previousActions[i], nullptr);
        terminalSaved = 0;
    }

    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool _active = false;
};

void writePrompt(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

QString readConsoleLine()
{
    // Byte by byte: a buffered read could swallow the lines meant for the next prompt.
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line.append(c);
    }
    return QString::fromUtf8(line);
}

QString promptUserName()
{
    writePrompt("Please enter username: ");
    return readConsoleLine();
}

QString promptPassword(const QString &user)
{
    const EchoOff echoOff;
    writePrompt("Password for account with username " + user.toLocal8Bit() + ": ");
    return readConsoleLine();
}

} // namespace ZAV
