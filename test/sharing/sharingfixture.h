#pragma once

#include "filedetails/sharemodel.h"
#include "folderfixture.h"
#include "sharingservice.h"

#include <QAbstractItemModelTester>
#include <QString>

#include <memory>

namespace ZAV {
class DateTimeProvider;
}

// A sync folder of an account of the test server in process, the server offering sharing: the
// folder "Sync" holds the server's root. Files go on the server and into the folder's journal
// at once, as after a run; share lists are models of the program's own making, watched by a
// model tester.
class SharingFixture
{
public:
    SharingFixture();
    ~SharingFixture();

    FolderFixture &folders() { return *_folders; }
    FakeServer::FakeServerHandler &handler() { return _folders->handler(); }
    FakeServer::SharingService &sharing() { return handler().sharing(); }
    ZAV::AccountPtr account() const { return _folders->account(); }
    ZAV::AccountState *accountState() const { return _folders->accountState(); }
    ZAV::Folder *folder() const { return _folder; }

    // The server's policy changed: the account hears the new capabilities.
    void applyPolicy();

    // The local path of a path in the folder.
    QString localPath(const QString &relative) const;

    struct Record
    {
        bool directory = false;
        QString remotePermissions = QStringLiteral("WDNVCKR");
        ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus encryption
            = ZAV::EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
        QByteArray mangledName;
        ItemType type = ItemTypeSkip; // from directory when left so
    };
    // A file or folder on the server, locally and in the journal, as after a run. The server's
    // share permissions of it are the policy's default unless given.
    void addItem(const QString &relative, const Record &record, int sharePermissions = -1);
    void addFile(const QString &relative) { addItem(relative, Record{}); }
    void addFolder(const QString &relative)
    {
        Record record;
        record.directory = true;
        addItem(relative, record);
    }

    // A share list of the path (in the folder), its first load done, watched by a tester.
    std::unique_ptr<ZAV::ShareModel> loadedModel(const QString &relative,
                                                 std::unique_ptr<ZAV::DateTimeProvider> clock = {});
    // Waits for the property request and the share list (or the manager's error).
    static bool waitForLoad(ZAV::ShareModel &model, int timeoutMs = 10000);

    // The row of the share id, -1 when there is none.
    static int rowOf(const ZAV::ShareModel &model, const QString &shareId);
    static QStringList shareIds(const ZAV::ShareModel &model);

    // A share the server holds, owned by the account's user, on a path of the folder.
    QString addServerShare(FakeServer::SharingService::Share share);

private:
    std::unique_ptr<FolderFixture> _folders;
    ZAV::Folder *_folder = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> _testers;
};

// A clock fixed at a date and time.
class FixedClock : public ZAV::DateTimeProvider
{
public:
    explicit FixedClock(const QDateTime &now)
        : _now(now)
    { }
    QDateTime currentDateTime() const override { return _now; }
    QDate currentDate() const override { return _now.date(); }

private:
    QDateTime _now;
};

// The share of a row.
ZAV::SharePtr shareAt(const ZAV::ShareModel &model, int row);
