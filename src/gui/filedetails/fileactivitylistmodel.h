#pragma once

#include "tray/activitylistmodel.h"

#include <QPointer>
#include <QString>

namespace ZAV {

class JsonApiJob;

// The server's activities of one synchronised file, for the file-details page: the tray's
// activity list, fed by one request of the activity app filtered to the file's id (from the
// folder's journal), newest first, without paging.
class FileActivityListModel : public ActivityListModel
{
    Q_OBJECT
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY localPathChanged)

public:
    explicit FileActivityListModel(QObject *parent = nullptr);
    ~FileActivityListModel() override;

    QString localPath() const { return _localPath; }
    int fileId() const { return _fileId; }

    // The one request is the whole list: there is never more to fetch.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

public slots:
    void setLocalPath(const QString &localPath);
    void load();

signals:
    void localPathChanged();

protected:
    // The file's own page shows the times, whether the tray window is open or not.
    bool timeTextsShown() const override { return true; }

protected slots:
    void startFetchJob() override;

private:
    // Empties the list of what an earlier file or account brought, a request still under
    // way included (its answer is dropped).
    void forgetEarlierFile();

    QString _localPath;
    int _fileId = -1;
    QPointer<JsonApiJob> _job;
};

} // namespace ZAV
