#pragma once

#include "tarvolib.h"

#include "tarvo_file_stat.h"
#include "tarvo_vio_find_data.h"

#include <QString>

#include <memory>

#include <dirent.h>
#include <sys/time.h>

namespace ZAV {
class Vfs;
}

// An open local folder, owned by the caller from tarvo_vio_local_opendir until
// tarvo_vio_local_closedir.
struct tarvo_vio_handle_t
{
    // The entry being classified.
    tarvo_vio_find_data_s findData;
    DIR *dh = nullptr;
    // The folder's path with a trailing '/', and the same in the file-system encoding.
    QString path;
    QByteArray encodedPath;
};

// Opens a folder for reading; null with errno ENOENT when it does not exist and EACCES for
// every other failure.
TARVO_EXPORT tarvo_vio_handle_t *tarvo_vio_local_opendir(const QString &name);

// The next entry ("." and ".." skipped), or null at the end (errno 0) or on a read error
// (errno EACCES). The virtual-files backend, when given, classifies each entry first. An
// entry that cannot be queried is still returned, as ItemTypeSkip, with errno set.
TARVO_EXPORT std::unique_ptr<tarvo_file_stat_s> tarvo_vio_local_readdir(tarvo_vio_handle_t *handle,
                                                                        ZAV::Vfs *vfs);

// Closes and frees the handle; 0, or -1 with errno EBADF.
TARVO_EXPORT int tarvo_vio_local_closedir(tarvo_vio_handle_t *handle);

// Fills modtime, size and inode of the entry at the path (a link itself, not its target);
// type and flags stay as they are. 0, or -1 with errno set to the system's error.
TARVO_EXPORT int tarvo_vio_local_stat(const QString &uri, tarvo_file_stat_s *buf);

// Sets the access time (times[0]) and modification time (times[1]) of a file or folder,
// both to now without times. 0, or -1 with errno ENOTDIR, EACCES or ENOENT.
TARVO_EXPORT int c_utimes(const QString &uri, const struct timeval *times);
