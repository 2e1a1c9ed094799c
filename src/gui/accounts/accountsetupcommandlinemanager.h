#pragma once

#include "vfs.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcAccountSetupCommandLineManager)

// Collects the account options of a command line (server, user, app password, folders,
// virtual files) while it is parsed, and starts the set-up of that account on request. One
// manager lives from one parse to the release that follows it.
class AccountSetupCommandLineManager : public QObject
{
    Q_OBJECT
public:
    static AccountSetupCommandLineManager *instance();
    // The next instance() starts again with no options.
    static void release();

    // Takes one of the account options with its value, the next argument, and moves the
    // iterator past it. False for any other option (error message left empty), and for an
    // account option without value (error message set).
    bool parseOption(const QString &option, QStringListIterator &optionsIterator,
                     QString &errorMessage);
    bool hasAccountSetupData() const;
    bool isVfsEnabled() const;
    // The virtual-files mode of the folder: off, the best available one, or (with the value 2)
    // the suffix mode when its plug-in is there.
    Vfs::Mode virtualFilesMode() const;
    // Why the folder got the mode instead of the one asked for; empty when nothing needs
    // saying.
    QString virtualFilesNotice(Vfs::Mode mode) const;

public slots:
    void setupAccountFromCommandLine();

private:
    explicit AccountSetupCommandLineManager(QObject *parent = nullptr);
    void clearOptions();

    QString _appPassword;
    QString _userId;
    QUrl _serverUrl;
    QString _remoteDirPath;
    QString _localDirPath;
    bool _isVfsEnabled = false;
    bool _vfsWithSuffix = false;

    static AccountSetupCommandLineManager *_instance;
};

} // namespace ZAV
