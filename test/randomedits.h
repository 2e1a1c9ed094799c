#pragma once

#include "versionledger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

class SyncEngineFixture;

// The edits of a simulated user on both sides of a fixture: new, changed, moved, renamed
// (also in case only) and deleted files and folders, files that become folders and back, the
// same file changed on both sides. Names come from a small pool, odd characters included, so
// that they meet the other side's; contents are versions of the ledger, which learns of every
// edit. All choices come from the generator handed in, so a seed gives the same edits.
class RandomEdits
{
public:
    enum class Side { Server, Local };

    struct Kinds
    {
        bool typeChanges = true; // a file becomes a folder of the same name, or the reverse
        bool caseRenames = true;
        bool largeFiles = true;
        // Which of the type changes (both off leaves none).
        bool localFileToFolder = true;
        bool serverFolderToFile = true;
        bool localFolderToFile = true;
        bool serverFileToFolder = true;
    };

    // `clock` gives the modification time of each write; `largeSize` is the size from which
    // on a file counts as large (chunked uploads).
    RandomEdits(SyncEngineFixture &fixture, VersionLedger &ledger, std::mt19937_64 &random,
                std::function<qint64()> clock, qint64 largeSize, const Kinds &kinds);

    // The starting trees of both sides.
    void fillInitialTrees();
    // One to `maxEdits` edits, each on a side picked at random.
    void edit(int maxEdits);
    // An edit on the server only, as another client makes it.
    void serverEdit();
    // An edit on the local side only.
    void localEdit();

    // What was done since the last take, one line per edit.
    QStringList takeLog();

    // Files of a side (conflict copies, partial downloads and the journal left out).
    QStringList files(Side side) const;
    QStringList folders(Side side) const; // with "" for the root

    static bool isConflictCopy(const QString &path);
    // Partial downloads and other names of the engine's own.
    static bool isEngineName(const QString &path);

private:
    int below(int n);
    bool chance(int percent) { return below(100) < percent; }
    const QString &pick(const QStringList &list) { return list.at(below(int(list.size()))); }

    QByteArray newContent();
    QByteArray contentOf(Side side, const QString &path) const;
    QList<QByteArray> contentsBelow(Side side, const QString &folder) const;
    bool exists(Side side, const QString &path) const;
    bool nameTaken(Side side, const QString &path, const QString &except = {}) const;
    bool replacesTheOtherType(Side side, const QString &path, bool folder) const;
    QString freeName(Side side, const QString &folder, bool forFolder);
    QString folderForNewEntry(Side side);
    void write(Side side, const QString &path, const QByteArray &content, bool replaceByRename);
    void note(const QString &line) { _log.append(line); }

    bool randomEdit(Side side);
    bool createFile(Side side);
    bool createFolder(Side side);
    bool modifyFile(Side side);
    bool remove(Side side, const QString &path);
    bool removeFile(Side side);
    bool removeFolder(Side side);
    bool move(Side side, bool folder);
    bool caseRename(Side side);
    bool typeChange(Side side);
    bool contestedEdit();

    SyncEngineFixture &_f;
    VersionLedger &_ledger;
    std::mt19937_64 &_random;
    std::function<qint64()> _clock;
    qint64 _largeSize;
    Kinds _kinds;
    QStringList _log;
};
