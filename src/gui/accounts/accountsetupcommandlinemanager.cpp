/*
 * Gathers the account options of a command line into one lazily created object and then hands them
 * as a whole to a job that does the set-up. The parser feeds it option by option; the values stay
 * in the fields until the set-up starts, which reads them, starts the job and empties the fields.
 * All parsing therefore has to come before the set-up call.
 */
#include "accounts/accountsetupcommandlinemanager.h"

#include "accounts/accountsetupfromcommandlinejob.h"

#include <QDir>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAccountSetupCommandLineManager,
                   "brennicdrive.gui.accountsetupcommandlinemanager", QtInfoMsg)

AccountSetupCommandLineManager *AccountSetupCommandLineManager::_instance = nullptr;

AccountSetupCommandLineManager::AccountSetupCommandLineManager(QObject *parent)
    : QObject(parent)
{ }

AccountSetupCommandLineManager *AccountSetupCommandLineManager::instance()
{
    if (!_instance)
        _instance = new AccountSetupCommandLineManager;
    return _instance;
}

void AccountSetupCommandLineManager::release()
{
    if (_instance) {
        // Destruction waits for the event loop, but the pointer is reset at once, so an instance()
        // call in between makes a fresh object instead of returning the dying one.
        _instance->deleteLater();
        _instance = nullptr;
    }
}

bool AccountSetupCommandLineManager::parseOption(const QString &option,
                                                 QStringListIterator &optionsIterator,
                                                 QString &errorMessage)
{
    struct AccountOption
    {
        const char *name;
        const char *missing;
    };
    // Each name here needs its own branch in the chain below. The last else serves --isvfsenabled,
    // so an entry added without a branch would have its value read as the virtual-files number.
    static const AccountOption options[] = {
        {"--apppassword", "apppassword not specified"},
        {"--localdirpath", "basedir not specified"},
        {"--remotedirpath", "remotedir not specified"},
        {"--serverurl", "serverurl not specified"},
        {"--userid", "userid not specified"},
        {"--isvfsenabled", "isvfsenabled not specified"},
    };
    const AccountOption *known = nullptr;
    for (const AccountOption &candidate : options) {
        if (option == QLatin1String(candidate.name))
            known = &candidate;
    }
    if (!known)
        return false;

    // An argument that begins with two dashes counts as the next option, not as a value: "--userid
    // --serverurl" reports a missing userid. Peeking leaves the iterator in front of --serverurl.
    if (!optionsIterator.hasNext() || optionsIterator.peekNext().startsWith(QLatin1String("--"))) {
        errorMessage = QString::fromLatin1(known->missing);
        return false;
    }
    const QString value = optionsIterator.next();
    if (option == QLatin1String("--apppassword"))
        _appPassword = value;
    else if (option == QLatin1String("--localdirpath"))
        _localDirPath = value;
    else if (option == QLatin1String("--remotedirpath"))
        _remoteDirPath = value;
    else if (option == QLatin1String("--serverurl"))
        _serverUrl = QUrl(value);
    else if (option == QLatin1String("--userid"))
        _userId = value;
    else {
        // Text that is no number converts to 0 and leaves virtual files off, so "true" does not
        // enable them. 1 asks for the best mode, 2 also sets the suffix wish.
        _isVfsEnabled = value.toInt() != 0;
        _vfsWithSuffix = value.toInt() == 2;
    }
    return true;
}

bool AccountSetupCommandLineManager::hasAccountSetupData() const
{
    // The folders and the virtual-files value are optional; without a local folder the job sets up
    // the account alone.
    return !_appPassword.isEmpty() && !_userId.isEmpty() && _serverUrl.isValid();
}

bool AccountSetupCommandLineManager::isVfsEnabled() const
{
    return _isVfsEnabled;
}

Vfs::Mode AccountSetupCommandLineManager::virtualFilesMode() const
{
    if (!_isVfsEnabled)
        return Vfs::Off;
    if (_vfsWithSuffix && isVfsPluginAvailable(Vfs::WithSuffix))
        return Vfs::WithSuffix;
    if (_vfsWithSuffix)
        qCWarning(lcAccountSetupCommandLineManager)
            << "Virtual files with the suffix are not available; using" << bestAvailableVfsMode();
    return bestAvailableVfsMode();
}

QString AccountSetupCommandLineManager::virtualFilesNotice(Vfs::Mode mode) const
{
    // The best mode was asked for, and whoever asked must learn why it is not the Cloud Files
    // one (the program runs as root, for example), not only from the log.
    if (!_isVfsEnabled || _vfsWithSuffix || _localDirPath.isEmpty() || mode == Vfs::WindowsCfApi)
        return {};
    const QString withheld = vfsModeWithheldReason(Vfs::WindowsCfApi);
    // No known reason means no notice, even though the mode differs from Cloud Files.
    if (withheld.isEmpty())
        return {};
    const QString folder = QDir::toNativeSeparators(_localDirPath);
    if (mode == Vfs::WithSuffix) {
        return tr("%1 The folder %2 has virtual files of the suffix mode instead.")
            .arg(withheld, folder);
    }
    return tr("%1 The folder %2 has no virtual files.").arg(withheld, folder);
}

void AccountSetupCommandLineManager::setupAccountFromCommandLine()
{
    if (!hasAccountSetupData()) {
        qCInfo(lcAccountSetupCommandLineManager)
            << "No account setup parameters have been found, or they are invalid. Proceed with "
               "normal startup...";
        return;
    }
    qCInfo(lcAccountSetupCommandLineManager).noquote()
        << QStringLiteral("Command line has been parsed and account setup parameters have been "
                          "found. Attempting setup a new account %1...")
               .arg(_userId);
    // Worked out once, so the folder's mode and the notice about it cannot disagree.
    const Vfs::Mode vfsMode = virtualFilesMode();
    auto *job = new AccountSetupFromCommandLineJob(_appPassword, _userId, _serverUrl, _localDirPath,
                                                   vfsMode, _remoteDirPath, parent());
    job->setVirtualFilesNotice(virtualFilesNotice(vfsMode));
    job->handleAccountSetupFromCommandLine();
    // The job took its own copies in its constructor, so clearing here does not disturb its
    // pending requests, and a second call finds nothing to set up.
    clearOptions();
}

void AccountSetupCommandLineManager::clearOptions()
{
    _appPassword.clear();
    _userId.clear();
    _serverUrl.clear();
    _remoteDirPath.clear();
    _localDirPath.clear();
    _isVfsEnabled = false;
    _vfsWithSuffix = false;
}

} // namespace ZAV
