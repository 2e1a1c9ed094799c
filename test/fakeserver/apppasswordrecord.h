#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace FakeServer {

// The app passwords that a server on a folder holds, kept in a side file of that folder, so
// that the server started again on the same folder still takes the logins it granted through
// the browser, as a real server does: without it every client that logged in through the
// browser would be signed out by a restart. The file holds the passwords' digests with their
// logins, never a password, and is readable by its owner alone.
class AppPasswordRecord
{
public:
    // In the folder's root; the mirror neither serves nor overwrites it.
    static constexpr char fileName[] = ".tavrel-mirror-logins";

    explicit AppPasswordRecord(const QString &folder);

    // Digest -> login, as the last run left them; empty without a record.
    QMap<QByteArray, QString> load();
    // Writes the record when it differs from what was loaded or written last; false when it
    // cannot be written.
    bool save(const QMap<QByteArray, QString> &digests);

    QString errorString() const { return _errorString; }

private:
    QString _folder;
    QString _errorString;
    QMap<QByteArray, QString> _recorded;
};

// Whether a path below a mirrored folder's root names one of the server's own records there
// (ids and ETags, the logins it granted, what a write of one left when it was cut short): no
// file of the user's, never served, never written by a client.
bool isServerRecordPath(const QString &relativePath);

} // namespace FakeServer
