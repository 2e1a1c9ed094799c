/*
 * Puts sharing into the server's capabilities, connects an account and opens one sync folder for
 * the tests. An added item goes in turn to the server's tree, the disk and the sync journal, so
 * the three agree without a sync run. A loaded share model belongs to the caller, while its tester
 * stays with the fixture. Setup failures only warn, and the test goes on.
 */
#include "sharingfixture.h"

#include "ocs/datetimeprovider.h"
#include "remotepermissions.h"
#include "syncjournaldb.h"
#include "webdavnamespaces.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

SharingFixture::SharingFixture()
    : _folders(std::make_unique<FolderFixture>())
{
    // Merged before the account connects, so that sharing is already on offer at that moment.
    handler().mergeCapabilities(sharing().capabilities());
    if (!_folders->connectAccount())
        qWarning("The account did not connect");
    _folder
        = _folders->addFolder(_folders->definition(QStringLiteral("sync"), QStringLiteral("Sync")));
}

SharingFixture::~SharingFixture()
{
    _testers.clear();
}

void SharingFixture::applyPolicy()
{
    handler().mergeCapabilities(sharing().capabilities());
    _folders->refreshCapabilities();
}

QString SharingFixture::localPath(const QString &relative) const
{
    return _folder->cleanPath() + QLatin1Char('/') + relative;
}

void SharingFixture::addItem(const QString &relative, const Record &record, int sharePermissions)
{
    FakeServer::ServerItem &item = record.directory
        ? handler().tree().mkdir(relative)
        : handler().tree().insertFile(relative, QByteArray("content of ") + relative.toUtf8());
    // Zero is a value of its own and is stored as "0"; only a negative one, such as the default
    // -1, falls back to the policy.
    const int permissions
        = sharePermissions >= 0 ? sharePermissions : sharing().policy().defaultPermissions;
    item.properties.insert(QLatin1String(WebDav::ocsNamespace)
                               + QStringLiteral(":share-permissions"),
                           QString::number(permissions));

    const QString local = localPath(relative);
    if (record.directory) {
        QDir().mkpath(local);
    } else {
        // QFile does not create missing parents: for "a/b.txt" the folder "a" must exist before
        // the open.
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile file(local);
        if (file.open(QIODevice::WriteOnly))
            file.write(item.content);
    }

    SyncJournalFileRecord journalRecord;
    journalRecord._path = relative.toUtf8();
    journalRecord._type = record.type != ItemTypeSkip
        ? record.type
        : (record.directory ? ItemTypeDirectory : ItemTypeFile);
    journalRecord._etag = item.etag;
    journalRecord._fileId = item.id;
    journalRecord._modtime = item.mtime;
    journalRecord._fileSize = item.size();
    journalRecord._remotePerm = RemotePermissions::fromDbValue(record.remotePermissions.toUtf8());
    journalRecord._e2eEncryptionStatus = record.encryption;
    journalRecord._e2eMangledName = record.mangledName;
    if (!_folder->journalDb()->setFileRecord(journalRecord))
        qWarning("The journal did not take the record of %s", qPrintable(relative));
}

std::unique_ptr<ShareModel> SharingFixture::loadedModel(const QString &relative,
                                                        std::unique_ptr<DateTimeProvider> clock)
{
    auto model = std::make_unique<ShareModel>();
    // The tester attaches before the model has an account or a path, so it checks the changes of
    // the first load too; its failures fail the running test.
    _testers.push_back(std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    if (clock)
        model->setDateTimeProvider(std::move(clock));
    model->setAccountState(accountState());
    model->setLocalPath(localPath(relative));
    if (!waitForLoad(*model))
        qWarning("The share list of %s did not load", qPrintable(relative));
    return model;
}

bool SharingFixture::waitForLoad(ShareModel &model, int timeoutMs)
{
    // Both are asked, since the absence of a running fetch alone would not tell a finished load
    // from one not yet begun.
    return QTest::qWaitFor(
        [&] { return !model.fetchOngoing() && model.hasInitialShareFetchCompleted(); }, timeoutMs);
}

int SharingFixture::rowOf(const ShareModel &model, const QString &shareId)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(ShareModel::ShareIdRole).toString() == shareId)
            return row;
    }
    return -1;
}

QStringList SharingFixture::shareIds(const ShareModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row).data(ShareModel::ShareIdRole).toString());
    return ids;
}

QString SharingFixture::addServerShare(FakeServer::SharingService::Share share)
{
    // Needs at least one user on the server. A share that already names an owner keeps it.
    const auto &user = handler().users().constFirst();
    if (share.owner.isEmpty()) {
        share.owner = user.id;
        share.ownerDisplayName = user.displayName;
    }
    return sharing().addShare(share);
}

SharePtr shareAt(const ShareModel &model, int row)
{
    // A row outside the list, such as the -1 of rowOf(), has an invalid index, whose data is an
    // empty QVariant; the result is then a default-constructed SharePtr.
    return model.index(row).data(ShareModel::ShareRole).value<SharePtr>();
}
