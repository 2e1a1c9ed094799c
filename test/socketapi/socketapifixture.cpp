/*
 * Drives the program's local socket from a test, with the client and the folder manager in one
 * process. LineClient gathers the received bytes in a buffer, cuts them into lines and keeps these
 * in one list, which the waiting methods search and the taking ones empty. The waits run the event
 * loop, since the program's side needs it to read and answer. SocketApiFixture owns the manager
 * whose socket is tested; a folder has to be added to it before it can be synced, and a sync goes
 * through the manager's queue.
 */
#include "socketapifixture.h"

#include "encryption/clientsideencryption.h"
#include "folders/folderman.h"
#include "socketapi/socketapi.h"
#include "testutils.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace ZAV;

// ---- the peer

LineClient::LineClient(const QString &serverPath)
{
    // Connected to the signal before the socket connects, so the first bytes are not missed. A
    // failed connection is not reported here; isConnected() tells.
    connect(&_socket, &QLocalSocket::readyRead, this, &LineClient::readLines);
    _socket.connectToServer(serverPath);
    _socket.waitForConnected(5000);
}

void LineClient::write(const QByteArray &bytes)
{
    _socket.write(bytes);
    // Hands the bytes to the system now, without waiting for the event loop to run.
    _socket.flush();
}

void LineClient::readLines()
{
    _buffer += _socket.readAll();
    qsizetype end = 0;
    // After "ab\ncd" the line "ab" is stored and "cd" stays in the buffer until its line feed
    // comes. Decoding whole lines only keeps a UTF-8 character from being cut between two reads.
    while ((end = _buffer.indexOf('\n')) >= 0) {
        _lines.append(QString::fromUtf8(_buffer.left(end)));
        _buffer.remove(0, end + 1);
    }
}

bool LineClient::waitForLine(const std::function<bool(const QString &)> &accept, int timeoutMs)
{
    // Lines that arrived earlier and were not taken count as well, so a wait can succeed at once
    // on an old line.
    return QTest::qWaitFor(
        [this, &accept] {
            readLines();
            return std::any_of(_lines.cbegin(), _lines.cend(), accept);
        },
        timeoutMs);
}

bool LineClient::waitForLineStartingWith(const QString &prefix, int timeoutMs)
{
    return waitForLine([&prefix](const QString &line) { return line.startsWith(prefix); },
                       timeoutMs);
}

QStringList LineClient::request(const QString &line, const QString &endPrefix, int timeoutMs)
{
    // Reading before clearing also drops what is still waiting in the socket; otherwise an old
    // line could pass for the answer.
    readLines();
    _lines.clear();
    send(line);
    // After a timeout the caller gets everything received so far, with the folder pushes still in
    // it.
    if (!waitForLineStartingWith(endPrefix, timeoutMs))
        return _lines;
    QStringList answer;
    // Lines after the end line stay in the list for later calls. Pushes are skipped before the end
    // is tested, so endPrefix must not be one of their prefixes.
    while (!_lines.isEmpty()) {
        const QString next = _lines.takeFirst();
        // What the server tells every peer of the folders is no answer to anything.
        if (next.startsWith(QLatin1String("REGISTER_PATH:"))
            || next.startsWith(QLatin1String("UNREGISTER_PATH:"))
            || next.startsWith(QLatin1String("UPDATE_VIEW:")))
            continue;
        answer.append(next);
        if (next.startsWith(endPrefix))
            break;
    }
    return answer;
}

bool LineClient::waitUntilHandled(int timeoutMs)
{
    // The answer of the version line; earlier ones may be among the lines already.
    const auto answers = [this] {
        readLines();
        return _lines.filter(QRegularExpression(QStringLiteral("^VERSION:"))).size();
    };
    // The number of answers is compared, not their presence: with one old VERSION line in the
    // list, the wait ends at the second.
    const qsizetype before = answers();
    send(QStringLiteral("VERSION:"));
    if (!QTest::qWaitFor([&] { return answers() > before; }, timeoutMs))
        return false;
    // Searched from the back, so the newest answer is removed and those to earlier requests stay.
    for (qsizetype i = _lines.size() - 1; i >= 0; --i) {
        if (_lines.at(i).startsWith(QLatin1String("VERSION:"))) {
            _lines.removeAt(i);
            break;
        }
    }
    return true;
}

QStringList LineClient::takeLines()
{
    readLines();
    return std::exchange(_lines, {});
}

void LineClient::collectFor(int milliseconds)
{
    QTest::qWait(milliseconds);
    readLines();
}

bool LineClient::waitForDisconnected(int timeoutMs)
{
    // Reads on while waiting, so lines sent just before the connection closes are kept.
    return QTest::qWaitFor(
        [this] {
            readLines();
            return _socket.state() == QLocalSocket::UnconnectedState;
        },
        timeoutMs);
}

// ---- the folders

SocketApiFixture::SocketApiFixture()
    : _folderMan(std::make_unique<FolderMan>())
{
    // Only the tests start runs; the manager's own timers would start them at random moments.
    _folderMan->setTimerIntervalsForTesting(24 * 3600 * 1000, 24 * 3600 * 1000);
}

SocketApiFixture::~SocketApiFixture()
{
    // The manager goes while _folders, whose account state its folders were added with, still
    // exists.
    _folderMan.reset();
}

SocketApi &SocketApiFixture::socketApi()
{
    return *_folderMan->socketApi();
}

QString SocketApiFixture::socketPath() const
{
    return SocketApi::serverPath();
}

Folder *SocketApiFixture::addFolder(const QString &alias, const QString &name,
                                    const QString &remotePath, bool sync, Vfs::Mode mode)
{
    // The server tree takes paths without the leading slash, so "/Docs" becomes "Docs"; remotePath
    // must begin with one.
    if (!remote().exists(remotePath.mid(1)))
        remote().mkdir(remotePath.mid(1));
    Folder *folder = _folderMan->addFolder(_folders.accountState(),
                                           _folders.definition(alias, name, remotePath, mode));
    // As a folder of virtual files is set up: its files stay on the server until wanted.
    if (folder && mode != Vfs::Off)
        folder->setRootPinState(PinState::OnlineOnly);
    if (!folder || !sync)
        return folder;
    // The parameter hides the method of the same name, hence this->sync. On failure null is
    // returned, though the folder has already been added to the manager.
    if (!_folders.connectAccount() || !this->sync(folder))
        return nullptr;
    return folder;
}

bool SocketApiFixture::sync(Folder *folder)
{
    // The spy must exist before the run is scheduled, or a quick finish would go unnoticed.
    QSignalSpy finished(folder, &Folder::syncFinished);
    _folderMan->scheduleFolderForImmediateSync(folder);
    if (!finished.wait(TestUtils::syncRunWaitMs()))
        return false;
    return FolderFixture::settle(_folderMan.get(), folder);
}

QString SocketApiFixture::pathOf(Folder *folder, const QString &relative)
{
    // Joined without a separator, so relative is given without a leading slash.
    return folder->path() + relative;
}

bool SocketApiFixture::setUpEncryption()
{
    const AccountPtr account = _folders.account();
    // Entries of separate test programs never meet in the credential store.
    account->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Has to be allowed before initialize() is called. The finished signal alone is not taken as
    // success: the mnemonic must be there as well.
    account->setE2eEncryptionKeysGenerationAllowed(true);
    QSignalSpy finished(account->e2e(), &ClientSideEncryption::initializationFinished);
    account->e2e()->initialize(account);
    // Making the keys takes a few seconds here, a minute under the sanitizers.
    return finished.wait(int(TestUtils::timeBudgetMs(30000)))
        && !account->e2e()->mnemonic().isEmpty();
}
