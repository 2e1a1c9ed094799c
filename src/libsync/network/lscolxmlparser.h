#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkReply;

namespace ZAV {

// The listing's log category: the parser logs as the job that runs it.
Q_DECLARE_LOGGING_CATEGORY(lcLsColJob)

// What a listing learns about each entry beyond its properties.
struct TAVRELSYNC_EXPORT ExtraFolderInfo
{
    QByteArray fileId;
    qint64 size = -1;
};

// Reads a depth-1 multistatus body as a stream: one signal per entry with its status-200
// properties, then the collections among the entries. One parse per object.
class TAVRELSYNC_EXPORT LsColXMLParser : public QObject
{
    Q_OBJECT

public:
    LsColXMLParser();

    // expectedPath is the decoded path of the listed collection; every entry must lie in
    // it. False when the body is broken, holds an entry outside that path or is not a
    // multistatus; nothing more is emitted then.
    bool parse(const QByteArray &xml, QHash<QString, ExtraFolderInfo> *folderInfos,
               const QString &expectedPath);
    // Why the last parse answered false, for the user; empty after a good one.
    QString errorString() const { return _errorString; }

private:
    // Where the parse stands: the entry it is in and what it gathered.
    struct ListingState
    {
        QString href;
        QMap<QString, QString> tmpProperties;
        QMap<QString, QString> http200Properties;
        QStringList folders;
        bool insidePropstat = false;
        bool insideProp = false;
        bool propsHaveHttp200 = false;
        bool insideMultiStatus = false;
    };

    // The same for both readers of XML.
    template<typename Reader>
    bool parseWith(Reader &reader, const QByteArray &xml,
                   QHash<QString, ExtraFolderInfo> *folderInfos, const QString &expectedPath);
    void takeProperty(ListingState *state, const QString &propertyName,
                      const QString &propertyContent, QHash<QString, ExtraFolderInfo> *folderInfos);
    void endResponse(ListingState *state);
    void endPropstat(ListingState *state);

signals:
    void directoryListingSubfolders(const QStringList &items);
    void directoryListingIterated(const QString &name, const QMap<QString, QString> &properties);
    void finishedWithError(QNetworkReply *reply);
    void finishedWithoutError();

private:
    QString _errorString;
};

} // namespace ZAV
