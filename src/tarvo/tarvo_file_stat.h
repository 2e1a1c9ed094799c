#pragma once

#include "syncenums.h"

#include <QByteArray>

#include <cstdint>

// One entry of a local folder as the directory reader reports it.
struct tarvo_file_stat_s
{
    tarvo_file_stat_s()
        : type(ItemTypeSkip)
        , isHidden(false)
        , isNotPlaceholder(false)
        , isPermissionsInvalid(false)
    { }
    tarvo_file_stat_s(const tarvo_file_stat_s &) = default;
    tarvo_file_stat_s(tarvo_file_stat_s &&) = default;
    tarvo_file_stat_s &operator=(const tarvo_file_stat_s &) = default;
    tarvo_file_stat_s &operator=(tarvo_file_stat_s &&) = default;

    // Whole seconds since 1970-01-01 UTC, rounded down (negative before 1970).
    int64_t modtime = 0;
    // Bytes; folders report 0.
    int64_t size = 0;
    // The file index within the volume, its low 48 bits; 0 until the entry was queried.
    uint64_t inode = 0;
    ItemType type : 5;
    bool isHidden : 1;
    // Set by a virtual-files plug-in for an entry that is not one of its placeholders (its
    // placeholder metadata is missing); the reader never sets it.
    bool isNotPlaceholder : 1;
    // Room for a backend to ask that the local permissions be applied again; the reader
    // never sets it.
    bool isPermissionsInvalid : 1;
    // The entry's name (one path component) as the file system stores it: UTF-8.
    QByteArray path;
};
