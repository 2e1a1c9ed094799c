#pragma once

#include "tarvolib.h"

#include <QString>

// The attributes the product reads and sets through the Windows file API, on this system:
// the entry itself is examined (links are not followed), "hidden" is an extended attribute
// of the user namespace, and a name that starts with a dot counts as hidden too.
namespace ZAV::Platform {

// The extended attribute that marks an entry hidden.
TARVO_EXPORT extern const char hiddenAttributeName[];

// Whether the entry itself (not a link's target) exists and its attributes can be read.
TARVO_EXPORT bool attributesReadable(const QString &path);

// Whether the entry itself is a folder (a link to a folder is not).
TARVO_EXPORT bool isDirectoryEntry(const QString &path);

// Whether the entry carries the hidden mark; false where the file system has no user
// attributes.
TARVO_EXPORT bool hasHiddenAttribute(const QString &path);

// The readable attributes include "hidden": the mark, or a dot-name.
TARVO_EXPORT bool isHidden(const QString &path);

// Sets or removes the mark, writing only when it changes. Quietly does nothing where the
// file system or the entry type (links) has no user attributes; false on other failures.
TARVO_EXPORT bool setHiddenAttribute(const QString &path, bool hidden);

// A folder on which another volume is mounted: the counterpart of a mount-point reparse
// point. Links and plain folders are not.
TARVO_EXPORT bool isMountPoint(const QString &path);

} // namespace ZAV::Platform
