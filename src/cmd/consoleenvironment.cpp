#include "consoleenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace ZAV {

namespace {

bool writableByOthers(const QString &path, bool mustBeFile)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return true;
    if (mustBeFile && !S_ISREG(status.st_mode))
        return true;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

QString openSslConfigBesideProgram(const QString &applicationDir)
{
    const QString path = applicationDir + QStringLiteral("/openssl.cnf");
    if (writableByOthers(applicationDir, false) || writableByOthers(path, true))
        return {};
    return path;
}

void prepareConsoleEnvironment()
{
    QStringList paths = QCoreApplication::libraryPaths();
    paths.removeIf([](const QString &path) { return QDir::isRelativePath(path); });
    QCoreApplication::setLibraryPaths(paths);

    const QString config = openSslConfigBesideProgram(QCoreApplication::applicationDirPath());
    if (!config.isEmpty())
        qputenv("OPENSSL_CONF", config.toLocal8Bit());
}

} // namespace ZAV
