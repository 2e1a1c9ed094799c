#pragma once

#include <QMetaType>
#include <QString>

namespace ZAV {

// One entry of the tray's folder menu: the account's local sync folder or one of its group
// folders on the server.
class TrayFolderInfo
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString parentPath MEMBER parentPath)
    Q_PROPERTY(QString fullPath MEMBER fullPath)
    Q_PROPERTY(bool isGroupFolder READ isGroupFolder CONSTANT)

public:
    enum EntryKind { LocalFolderEntry = 0, GroupFolderEntry = 1 };
    Q_ENUM(EntryKind)

    TrayFolderInfo() = default;
    TrayFolderInfo(const QString &name, const QString &parentPath, const QString &fullPath,
                   EntryKind kind)
        : name(name)
        , parentPath(parentPath)
        , fullPath(fullPath)
        , kind(kind)
    { }

    bool isGroupFolder() const { return kind == GroupFolderEntry; }

    QString name;
    QString parentPath;
    QString fullPath;
    EntryKind kind = LocalFolderEntry;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::TrayFolderInfo)
