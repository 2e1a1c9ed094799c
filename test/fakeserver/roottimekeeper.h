#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

namespace FakeServer {

// Writing a record of the server's own into a mirrored folder's root changes the root's time,
// which the folder shows to a person (and the mirror sets from the tree): it is put back when
// the keeper goes.
class RootTimeKeeper
{
public:
    explicit RootTimeKeeper(const QString &folder)
        : _path(QFile::encodeName(folder))
    {
        struct stat status = {};
        _known = ::stat(_path.constData(), &status) == 0;
        _times[0] = status.st_atim;
        _times[1] = status.st_mtim;
    }
    ~RootTimeKeeper()
    {
        if (_known)
            ::utimensat(AT_FDCWD, _path.constData(), _times, 0);
    }
    RootTimeKeeper(const RootTimeKeeper &) = delete;
    RootTimeKeeper &operator=(const RootTimeKeeper &) = delete;

private:
    QByteArray _path;
    struct timespec _times[2] = {};
    bool _known = false;
};

} // namespace FakeServer
