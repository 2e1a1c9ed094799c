#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// What a simulated user wrote, version by version. Every version has content of its own
// ("v<n> of <tag>" on its first line), so a content tells which version it is. A version the
// user wrote must stay somewhere (on a side, or kept as a conflict copy) until the user
// overwrites or deletes a file that holds it; the ledger knows which versions are owed in
// that sense, and which contents were ever whole, so that a cut-off copy stands out.
// Empty files all have the same content and are never owed.
class VersionLedger
{
public:
    explicit VersionLedger(const QByteArray &tag);

    // The content of a new version, with a payload of `size` bytes drawn from `pick`.
    QByteArray newVersion(qsizetype size, const std::function<int(int)> &pick);

    // The user wrote `content` over a file that held `replaced` (null when the file is new).
    void written(const QByteArray &content, const QByteArray &replaced = {});
    // The user deleted or overwrote a file that held the content.
    void released(const QByteArray &content);

    bool isOwed(const QByteArray &content) const { return _owed.contains(content); }
    // Owed versions, oldest first.
    QList<QByteArray> owed() const;
    // Written by the user at some time (or empty).
    bool isWhole(const QByteArray &content) const;

    // "v12" for a version, "empty" or "unknown (<size> bytes)" otherwise.
    static QString nameOf(const QByteArray &content);

private:
    QByteArray _tag;
    int _lastVersion = 0;
    QSet<QByteArray> _whole;
    QSet<QByteArray> _owed;
};
