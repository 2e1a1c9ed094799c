#pragma once

#include <QByteArray>

#include <sys/stat.h>

// What the directory reader knows of an entry before it classifies it: the platform's find
// data. A virtual-files plug-in sees it first (Vfs::statTypeVirtualFile) and may adjust it;
// the reader then takes the type from `st.st_mode` and the hidden flag from `isHidden`.
struct tarvo_vio_find_data_s
{
    // The open folder, for calls relative to it (fstatat, openat, ...).
    int dirFd = -1;
    // The entry's name and its full path, in the file-system encoding.
    QByteArray name;
    QByteArray path;
    // The entry itself, links not followed. When it could not be read (statErrno set) only
    // the file type bits of st_mode are known, from the folder listing.
    struct stat st
    { };
    int statErrno = 0;
    // The entry carries the hidden mark (as FileSystem::isFileHidden decides).
    bool isHidden = false;
};
