#pragma once

#include "propagation/propagatorjob.h"

#include <QHash>
#include <QString>

namespace ZAV {

// A run's migration of a whole top-level encrypted folder to the latest metadata generation:
// the user is added to the folder's metadata again, which writes it anew, and the metadata of
// every encrypted folder below it follows with the new keys.
class TAVRELSYNC_EXPORT UpdateMigratedE2eeMetadataJob : public PropagatorJob
{
    Q_OBJECT

public:
    // path is the top-level folder's full remote path, folderRemotePath the remote root of
    // the synchronised folder.
    UpdateMigratedE2eeMetadataJob(TesselPropagator *propagator, const SyncFileItemPtr &item,
                                  const QString &path, const QString &folderRemotePath);

    // A nested folder's item, brought up to date when its metadata is written; keyed by its
    // path below the synchronised folder as the server knows it.
    void addSubJobItem(const QString &key, const SyncFileItemPtr &syncFileItem);

    JobParallelism parallelism() const override { return WaitForFinished; }

public slots:
    bool scheduleSelfOrChild() override;
    void start();

private:
    SyncFileItemPtr _item;
    QHash<QString, SyncFileItemPtr> _subJobItems;
    QString _path;
    QString _folderRemotePath;
};

} // namespace ZAV
