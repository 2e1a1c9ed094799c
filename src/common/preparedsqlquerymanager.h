#pragma once

#include "ownsql.h"
#include "tarvolib.h"

namespace ZAV {

// A handle on one of the manager's statements. Handing it back (destroying it) resets the
// statement and clears its bindings but keeps it prepared for the next user of the key.
// It moves but never copies, so that only its last holder hands the statement back.
class TARVO_EXPORT PreparedSqlQuery
{
public:
    PreparedSqlQuery(PreparedSqlQuery &&other) noexcept;
    PreparedSqlQuery(const PreparedSqlQuery &) = delete;
    PreparedSqlQuery &operator=(const PreparedSqlQuery &) = delete;
    PreparedSqlQuery &operator=(PreparedSqlQuery &&) = delete;
    ~PreparedSqlQuery();

    explicit operator bool() const { return _ok; }

    SqlQuery *operator->() const { return _query; }
    SqlQuery &operator*() const { return *_query; }

private:
    PreparedSqlQuery(SqlQuery *query, bool ok);

    SqlQuery *_query;
    bool _ok;

    friend class PreparedSqlQueryManager;
};

// The journal's fixed table of statements, each prepared once per connection and reused.
// A slot is bound to a database on first use and keeps that binding.
class TARVO_EXPORT PreparedSqlQueryManager
{
    Q_DISABLE_COPY_MOVE(PreparedSqlQueryManager)

public:
    // The values index the table; keep them as they are.
    enum Key {
        SelectFileRecordByPhash = 0,
        SelectFileRecordByMangledName = 1,
        SelectFileRecordByInode = 2,
        SelectFileRecordsByFileId = 3,
        SelectFileRecordsBelowPath = 4,
        SelectAllFileRecords = 5,
        SelectFileRecordsByParent = 6,
        UpsertFileRecord = 7,
        UpdateFileRecordChecksum = 8,
        UpdateFileRecordLocalMetadata = 9,
        SelectDownloadInfo = 10,
        UpsertDownloadInfo = 11,
        DeleteDownloadInfo = 12,
        SelectUploadInfo = 13,
        UpsertUploadInfo = 14,
        DeleteUploadInfo = 15,
        DeleteFileRecordByPhash = 16,
        DeleteFileRecordsBelowPath = 17,
        SelectBlacklistEntry = 18,
        UpsertBlacklistEntry = 19,
        SelectSelectiveSyncList = 20,
        SelectChecksumTypeId = 21,
        SelectChecksumTypeName = 22,
        InsertChecksumType = 23,
        SelectDataFingerprint = 24,
        DeleteDataFingerprint = 25,
        InsertDataFingerprint = 26,
        UpsertKeyValue = 27,
        SelectKeyValue = 28,
        DeleteKeyValue = 29,
        SelectConflictRecord = 30,
        UpsertConflictRecord = 31,
        SelectCaseConflictByBasePath = 32,
        SelectCaseConflictByPath = 33,
        UpsertCaseConflict = 34,
        DeleteCaseConflictByPath = 35,
        SelectCaseConflictPaths = 36,
        DeleteConflictRecord = 37,
        SelectRawPinState = 38,
        SelectEffectivePinState = 39,
        SelectPinStatesBelowPath = 40,
        SelectItemTypesBelowPath = 41,
        UpsertPinState = 42,
        DeletePinStatesBelowPath = 43,
        UpsertE2EeLockedFolder = 44,
        SelectE2EeLockedFolderToken = 45,
        SelectAllE2EeLockedFolders = 46,
        DeleteE2EeLockedFolder = 47,
        SelectE2eeFoldersBelowStatus = 48,
        SelectVirtualFileOfSize = 49,
    };
    static constexpr int keyCount = SelectVirtualFileOfSize + 1;

    PreparedSqlQueryManager() = default;

    // The statement of the key, prepared from the text on the database when it is not
    // prepared yet. Once prepared, the text of later calls is not looked at.
    PreparedSqlQuery get(Key key, const QByteArray &sql, SqlDatabase &db);
    // The statement of the key, which must already be prepared.
    PreparedSqlQuery get(Key key);

private:
    SqlQuery _queries[keyCount];
};

} // namespace ZAV
