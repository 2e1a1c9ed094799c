#pragma once

#include "tarvolib.h"

#include "syncenums.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <tuple>

class QFile;
class TestExcludedFiles;

// Why a local item is left out of the sync. The values are shared with the discovery,
// which assigns some of them itself, and are stored, so they never change.
enum TARVO_EXCLUDE_TYPE {
    TARVO_EXCLUDE_NONE = 0,
    TARVO_EXCLUDE_SILENT = 1,
    TARVO_EXCLUDE_REMOVABLE = 2,
    TARVO_EXCLUDE_IGNORE_LIST = 3,
    TARVO_EXCLUDE_INVALID_CHARS = 4,
    TARVO_EXCLUDE_TRAILING_SPACE = 5,
    TARVO_EXCLUDE_LONG_FILENAME = 6,
    TARVO_EXCLUDE_HIDDEN = 7,
    TARVO_EXCLUDE_STAT_FAILED = 8,
    TARVO_EXCLUDE_CONFLICT_FILE = 9,
    TARVO_EXCLUDE_CASE_CLASH_CONFLICT = 10,
    TARVO_EXCLUDE_CANNOT_ENCODE = 11,
    TARVO_EXCLUDE_SERVER_BLACKLISTED = 12,
    TARVO_EXCLUDE_LEADING_SPACE = 13,
    TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE = 14,
};

// Replaces the backslash escapes of an exclude-list line by the bytes they stand for.
TARVO_EXPORT void tarvo_exclude_expand_escapes(QByteArray &input);

// Whether Windows refuses the name: a drive ("C:"), a device name (CON, COM1, ... also
// with an extension) or one of the folders the shell reserves.
TARVO_EXPORT bool tarvo_is_windows_reserved_word(QStringView name);

// The exclude rules of one sync folder: the built-in rules plus the patterns of the
// exclude lists and of code, compiled per folder that brings patterns of its own.
class TARVO_EXPORT ExcludedFiles : public QObject
{
    Q_OBJECT

public:
    using Version = std::tuple<int, int, int>;

    // localPath is the folder's root and ends in '/'.
    explicit ExcludedFiles(const QString &localPath);
    ~ExcludedFiles() override;

    // Registers an exclude list; it is read by the next reloadExcludeFiles().
    void addExcludeFilePath(const QString &path);

    void addManualExclude(const QString &expr);
    void addManualExclude(const QString &expr, const QString &basePath);
    void clearManualExcludes();

    void setExcludeConflictFiles(bool onoff);
    void setWildcardsMatchSlash(bool onoff);
    void setClientVersion(Version version);

    // The check for one absolute path; basePath is the folder's root.
    bool isExcluded(const QString &filePath, const QString &basePath, bool excludeHidden) const;

    // The check during discovery: path is relative to the root, without leading '/'.
    // Meeting a directory that holds a ".sync-exclude.lst" reads that list.
    TARVO_EXCLUDE_TYPE traversalPatternMatch(const QString &path, TarvoEnums::ItemType filetype);

    // The same check for a path met outside discovery (relative to the root, without leading
    // '/'): it reads no list of its own.
    TARVO_EXCLUDE_TYPE fullPatternMatch(const QString &path, TarvoEnums::ItemType filetype) const;

    // The name of a download under way: ".<name>.~<hex>", for an encrypted file with "_dec"
    // after. Such a file goes with its folder, also where another rule takes its name.
    static bool isPartialDownloadName(const QString &path);

    // The longest name, in bytes, that the folder's file system takes: a longer one is
    // excluded as too long, whatever its length in characters.
    int maxNameBytes() const;

public slots:
    // Rebuilds every pattern and expression; false when a listed file exists but cannot
    // be opened (the others are read all the same).
    bool reloadExcludeFiles();
    void loadExcludeFilePatterns(const QString &basePath, QFile &file);

private:
    friend class ::TestExcludedFiles;

    void prepare();
    void prepare(const QString &basePath);
    struct PatternGroups;
    PatternGroups groupPatterns(const QString &basePath) const;
    void compileGroups(const QString &basePath, const PatternGroups &groups);

    static QString convertToRegexpSyntax(const QString &exclude, bool wildcardsMatchSlash);
    static QString extractBnameTrigger(const QString &exclude, bool wildcardsMatchSlash);

    bool versionDirectiveKeepNextLine(const QByteArray &directive) const;

    // The folders from the item's parent up to the root whose expressions take part.
    QStringList levelsOf(const QString &relativePath,
                         const QMap<QString, QRegularExpression> &exprs) const;

    QString localPath;
    QMap<QString, QStringList> excludeFilesByBase;
    QMap<QString, QStringList> manualPatternsByBase;
    QMap<QString, QStringList> allPatternsByBase;

    QMap<QString, QRegularExpression> traversalNameExprFile;
    QMap<QString, QRegularExpression> traversalNameExprDir;
    QMap<QString, QRegularExpression> traversalPathExprFile;
    QMap<QString, QRegularExpression> traversalPathExprDir;
    QMap<QString, QRegularExpression> fullExprFile;
    QMap<QString, QRegularExpression> fullExprDir;

    bool excludeConflictFiles = true;
    // Read from the file system on first use; 0 until then.
    mutable int _maxNameBytes = 0;
    bool wildcardsMatchSlash = true;
    Version clientVersion;
};
