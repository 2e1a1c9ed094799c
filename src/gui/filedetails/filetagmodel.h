#pragma once

#include "account/account.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QNetworkReply;

namespace ZAV {

// The tags the server keeps for one file: the user's own tags, then the system tags, as one
// PROPFIND returns them. The rows can be limited to a maximum (maxTags above 0); totalTags
// still counts them all, and overflowTagsString names the ones left out.
class FileTagModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString serverRelativePath READ serverRelativePath WRITE setServerRelativePath NOTIFY
                   serverRelativePathChanged)
    Q_PROPERTY(ZAV::AccountPtr account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(int maxTags READ maxTags WRITE setMaxTags NOTIFY maxTagsChanged)
    Q_PROPERTY(int totalTags READ totalTags NOTIFY totalTagsChanged)
    Q_PROPERTY(QString overflowTagsString READ overflowTagsString NOTIFY overflowTagsStringChanged)

public:
    // Starts fetching the tags at once.
    FileTagModel(const QString &serverRelativePath, const AccountPtr &account,
                 QObject *parent = nullptr);
    ~FileTagModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QString serverRelativePath() const { return _serverRelativePath; }
    AccountPtr account() const { return _account; }
    int maxTags() const { return _maxTags; }
    int totalTags() const { return int(_tags.size()); }
    QString overflowTagsString() const { return _overflowTagsString; }

public slots:
    void setServerRelativePath(const QString &serverRelativePath);
    void setAccount(const ZAV::AccountPtr &account);
    void setMaxTags(int maxTags);
    void updateOverflowTagsString();
    void resetForNewFile();

signals:
    void serverRelativePathChanged();
    void accountChanged();
    void maxTagsChanged();
    void totalTagsChanged();
    void overflowTagsStringChanged();

private slots:
    void fetchFileTags();
    void processFileTagRequestFinished(const QVariantMap &result);
    void processFileTagRequestFinishedWithError();

private:
    void clearTags();

    QString _serverRelativePath;
    AccountPtr _account;
    QStringList _tags;
    int _maxTags = 0;
    QString _overflowTagsString;
};

} // namespace ZAV
