#pragma once

#include "tray/activity.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QLoggingCategory>
#include <QUrl>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSyncConflictsModel)

// The rows of the conflicts dialog: per conflict activity, the server's version (the file under
// its own name) and the local conflict copy as they lie on disk, each with a tick; applying the
// ticks settles each ticked conflict through the conflict solver.
class SyncConflictsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ZAV::ActivityList conflictActivities READ conflictActivities WRITE
                   setConflictActivities NOTIFY conflictActivitiesChanged)
    Q_PROPERTY(
        bool allExistingsSelected READ allExistingsSelected NOTIFY allExistingsSelectedChanged)
    Q_PROPERTY(bool allConflictingSelected READ allConflictingSelected NOTIFY
                   allConflictingSelectedChanged)

    struct ConflictInfo
    {
        QString mExistingFileName;
        QString mExistingSize;
        QString mConflictSize;
        QString mExistingDate;
        QString mConflictDate;
        QUrl mExistingPreviewUrl;
        QUrl mConflictPreviewUrl;
        bool mExistingSelected = false;
        bool mConflictSelected = false;
        QString mExistingFilePath;
        QString mConflictingFilePath;
    };

public:
    enum class SyncConflictRoles : int {
        ExistingFileName = Qt::UserRole,
        ExistingSize,
        ConflictSize,
        ExistingDate,
        ConflictDate,
        ExistingSelected,
        ConflictSelected,
        ExistingPreviewUrl,
        ConflictPreviewUrl,
    };
    Q_ENUM(SyncConflictRoles)

    explicit SyncConflictsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    ActivityList conflictActivities() const { return _data; }
    bool allExistingsSelected() const { return _allExistingsSelected; }
    bool allConflictingSelected() const { return _allConflictingSelected; }

    // The two full paths of a row (not offered to QML): the server's version, the local copy.
    QString existingFilePath(int row) const { return _conflictData.value(row).mExistingFilePath; }
    QString conflictingFilePath(int row) const
    {
        return _conflictData.value(row).mConflictingFilePath;
    }

signals:
    void conflictActivitiesChanged();
    void allExistingsSelectedChanged();
    void allConflictingSelectedChanged();

public slots:
    void setConflictActivities(const ZAV::ActivityList &conflicts);
    void selectAllExisting(bool selected);
    void selectAllConflicting(bool selected);
    void applySolution();

private:
    void updateConflictsData();
    void setExistingSelected(bool value, const QModelIndex &index, int role);
    void setConflictingSelected(bool value, const QModelIndex &index, int role);
    ConflictInfo conflictInfoFor(const Activity &activity) const;

    ActivityList _data;
    QList<ConflictInfo> _conflictData;
    QLocale _locale;
    bool _allExistingsSelected = false;
    bool _allConflictingSelected = false;
};

} // namespace ZAV
