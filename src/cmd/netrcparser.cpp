/*
 * Turns a netrc file into a lookup from machine name to login and password. The text is cut into
 * words, parse() walks them as keywords and values into local tables, and the members are filled
 * only after the checks on the way have passed. loginForHost() reads those members, so it answers
 * with empty strings until parse() has stored something.
 */
#include "netrcparser.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcNetrc, "brennicdrive.cmd.netrc", QtInfoMsg)

namespace {

const QString defaultKeyword = QStringLiteral("default");
const QString machineKeyword = QStringLiteral("machine");
const QString loginKeyword = QStringLiteral("login");
const QString passwordKeyword = QStringLiteral("password");

// Only blanks, tabs and line feeds separate words, so an entry may span lines; quotes and "#" have
// no special meaning.
QStringList tokenize(const QString &text)
{
    QStringList tokens;
    QString token;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (!token.isEmpty())
                tokens.append(std::exchange(token, QString()));
        } else {
            token.append(c);
        }
    }
    if (!token.isEmpty())
        tokens.append(token);
    return tokens;
}

// Passwords in a file that the group or others may read are as good as published; like
// other netrc readers we refuse such a file rather than use what it holds.
bool accessibleByOthers(const QFile &file)
{
    struct stat status = {};
    if (::fstat(file.handle(), &status) != 0)
        return false;
    // One bit for the group or others is enough: mode 0640 counts as accessible, 0600 does not.
    return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

} // namespace

NetrcParser::NetrcParser(const QString &fileName)
    : _fileName(fileName.isEmpty() ? QDir::homePath() + QStringLiteral("/.netrc") : fileName)
{ }

bool NetrcParser::parse()
{
    // A file that is refused leaves nothing behind, not even the entries before its fault.
    _machines.clear();
    _defaultLogin = LoginPair();

    QFile file(_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool exposed = accessibleByOthers(file);
    const QStringList tokens = tokenize(QString::fromUtf8(file.readAll()));

    QHash<QString, LoginPair> machines;
    LoginPair defaultLogin;
    QString machine;
    LoginPair pair;
    bool isDefault = false;
    // An entry has no end mark: the next "machine" or "default", or the end of the words, closes
    // it. A machine without a login is dropped, and a repeated machine name replaces the earlier
    // entry.
    const auto closePendingEntry = [&] {
        if (isDefault)
            defaultLogin = pair;
        else if (!machine.isEmpty() && !pair.first.isEmpty())
            machines.insert(machine, pair);
        machine.clear();
        pair = LoginPair();
        isDefault = false;
    };

    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &keyword = tokens.at(i);
        if (keyword == defaultKeyword) {
            closePendingEntry();
            isDefault = true;
            continue;
        }
        // In "machine a login" the last word has no value, which refuses the whole file, machine a
        // included.
        if (i + 1 >= tokens.size()) {
            qCDebug(lcNetrc) << "error fetching value for" << keyword;
            return false;
        }
        // Stepping over the value here keeps a password that happens to read "default" or
        // "machine" from being taken for a keyword.
        const QString &value = tokens.at(++i);
        if (keyword == machineKeyword) {
            closePendingEntry();
            machine = value;
        } else if (keyword == loginKeyword) {
            pair.first = value;
        } else if (keyword == passwordKeyword) {
            pair.second = value;
        }
    }
    closePendingEntry();

    // Decided only after parsing, because a file that others may read is still used when it holds
    // login names but no password.
    if (exposed) {
        const auto holdsPassword = [](const LoginPair &entry) { return !entry.second.isEmpty(); };
        if (holdsPassword(defaultLogin)
            || std::any_of(machines.cbegin(), machines.cend(), holdsPassword)) {
            qCWarning(lcNetrc).noquote()
                << "Not using" << _fileName
                << "because others may read its passwords; make it readable by its owner only"
                   " (chmod 600)";
            return false;
        }
    }

    _machines = std::move(machines);
    _defaultLogin = std::move(defaultLogin);
    return !_machines.isEmpty() || !_defaultLogin.first.isEmpty()
        || !_defaultLogin.second.isEmpty();
}

NetrcParser::LoginPair NetrcParser::loginForHost(const QString &host) const
{
    const auto it = _machines.constFind(host);
    if (it != _machines.constEnd())
        return *it;
    return _defaultLogin;
}

} // namespace ZAV
