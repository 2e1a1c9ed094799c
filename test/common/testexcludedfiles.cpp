/*
 * Checks which paths are left out of a sync, by built-in rules, by patterns added by hand and by
 * list files. Most tests build a fresh ExcludedFiles, feed it patterns or lists, and ask it
 * through traversalPatternMatch(), fullPatternMatch() and isExcluded(), whose answers have to fit
 * together. The first two give a numeric code, with 0 for an item that stays in, and the third a
 * plain yes or no. Traversal expects a folder to be asked about before its contents, while the
 * other two judge a path with its parents. List files take effect through reloadExcludeFiles() or,
 * for a folder's own list, when traversal comes to that folder.
 */
#include "excludedfiles.h"
#include "filesystembase.h"
#include "testutils.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using TarvoEnums::ItemType;
using TarvoEnums::ItemTypeDirectory;
using TarvoEnums::ItemTypeFile;

// The temporary folder and _root live as long as the test object. Tests that need their own files
// on disk make a separate temporary tree, so nothing they write shows up in another test.
class TestExcludedFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Paths are built as _root + name without a separator, so the slash has to be there. Set in
    // initTestCase() and only read afterwards.
    QString _root; // the sync folder's root, with a trailing '/'

    // Patterns added by hand work at once, without a reload, so callers can match straight away.
    // Their order is kept, which the rows with two patterns rely on.
    std::unique_ptr<ExcludedFiles> withPatterns(const QStringList &patterns)
    {
        auto excluded = std::make_unique<ExcludedFiles>(_root);
        for (const QString &pattern : patterns)
            excluded->addManualExclude(pattern);
        return excluded;
    }

    // The exclude list of the whole folder, stored outside it like the user's own list.
    QString writeUserList(const QByteArray &content)
    {
        // Each call overwrites the same file, so one list exists at a time. A file of this name
        // applies to the whole sync folder although it lies in config/, as
        // testExcludeFilePathBase() shows. A failed write gives an empty path.
        const QString path = _dir.path() + QStringLiteral("/config/sync-exclude.lst");
        return TestUtils::writeFile(path, content) ? path : QString();
    }

    static TARVO_EXCLUDE_TYPE fullMatch(const ExcludedFiles &excluded, const QString &path,
                                        ItemType type)
    {
        return excluded.fullPatternMatch(path, type);
    }

    // Expects one warning. Qt Test also fails a test in which an announced message doesn't appear,
    // so this checks that the warning is given as well as keeping it out of the log.
    static void ignoreBadPatternWarning()
    {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Ignoring exclude pattern")));
    }

    // Visits a tree the way discovery does: a directory before its contents, and nothing
    // below an excluded directory. Records the code of every item it visits.
    static void traverse(ExcludedFiles &excluded, const QString &root, const QString &relative,
                         QMap<QString, int> &codes)
    {
        const QDir dir(root + relative);
        // Hidden entries are asked for because the folder lists start with a dot and the expected
        // results name them.
        const auto entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
        for (const QFileInfo &entry : entries) {
            // Items at the top get no leading slash: "x.tmp", not "/x.tmp". Deeper ones are
            // joined, as in "A/x.log".
            const QString path = relative.isEmpty()
                ? entry.fileName()
                : relative + QLatin1Char('/') + entry.fileName();
            const auto type = entry.isDir() ? ItemTypeDirectory : ItemTypeFile;
            // Asked before going down, so that a folder's own list is known by the time its
            // contents are matched.
            const int code = excluded.traversalPatternMatch(path, type);
            codes.insert(path, code);
            // Any code but none stops the descent, so items below an excluded folder don't appear
            // in the result.
            if (type == ItemTypeDirectory && code == TARVO_EXCLUDE_NONE)
                traverse(excluded, root, path, codes);
        }
    }

private slots:
    // Runs once before the tests. The sync folder is one level down, which leaves room beside it
    // for the list in config/ and for paths that must count as outside.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _root = _dir.path() + QStringLiteral("/sync/");
        QVERIFY(QDir().mkpath(_root));
    }

    void testReservedWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reserved");

        QTest::newRow("drive") << "C:" << true;
        QTest::newRow("lower drive") << "z:" << true;
        // A drive is a letter followed by a colon; a digit in its place doesn't count.
        QTest::newRow("digit colon") << "1:" << false;
        // An extension doesn't free a reserved name, but a longer word does: con.txt is reserved
        // and console isn't.
        QTest::newRow("con with extension") << "con.txt" << true;
        QTest::newRow("nul any case") << "Nul" << true;
        QTest::newRow("lpt3 with extension") << "lpt3.log" << true;
        // The number is a single digit from 1 on, so COM9 is reserved while COM10 and COM0 are
        // ordinary names.
        QTest::newRow("com9") << "COM9" << true;
        QTest::newRow("com10") << "COM10" << false;
        QTest::newRow("com0") << "COM0" << false;
        QTest::newRow("console") << "console" << false;
        QTest::newRow("con space") << "CON " << false;
        QTest::newRow("clock") << "clock$" << true;
        QTest::newRow("recycle bin") << "$RECYCLE.BIN" << true;
        QTest::newRow("plain") << "readme" << false;
        QTest::newRow("empty") << "" << false;
    }
    void testReservedWords()
    {
        QFETCH(QString, name);
        QFETCH(bool, reserved);
        QCOMPARE(tarvo_is_windows_reserved_word(name), reserved);
    }

    // Built-in rules hold with no pattern at all, in both checks.
    void testBuiltInRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("excludeConflicts");
        // The numeric exclude code. Different rules give different numbers, so a row also checks
        // which rule answered, not just that one did.
        QTest::addColumn<int>("expected");

        // Journal names start with ._sync_ or .sync_ and go on to .db, with a suffix such as -wal
        // allowed. The folder they lie in makes no difference.
        QTest::newRow("journal") << "._sync_a1b2.db" << true << 1;
        QTest::newRow("journal wal below") << "dir/.sync_00ff.db-wal" << true << 1;
        // Nine characters, with nothing between prefix and ending. The eight of .sync_ab below
        // can't hold both and must not be taken for a journal.
        QTest::newRow("journal shortest") << ".sync_.db" << true << 1;
        QTest::newRow("own journal name") << ".TARVO_JOURNAL.db" << true << 1;
        QTest::newRow("no .db") << ".sync_test" << true << 0;
        QTest::newRow("eight characters") << ".sync_ab" << true << 0;
        QTest::newRow("log") << ".BRENNICDRIVE.log.1" << true << 1;
        // The limit lies between these two rows: a name of 254 characters passes and one of 255 is
        // refused.
        QTest::newRow("255 characters") << QString(255, QLatin1Char('n')) << true << 6;
        QTest::newRow("254 characters") << QString(254, QLatin1Char('n')) << true << 0;
        // A dot at the end is refused, but a path that is only a dot is let through.
        QTest::newRow("trailing dot") << "file." << true << 4;
        QTest::newRow("dot alone") << "." << true << 0;
        QTest::newRow("colon") << "a:b" << true << 4;
        // The colon alone would give 4, as in a:b. Code 1 shows that the reserved name is
        // recognised first.
        QTest::newRow("drive name") << "sub/C:" << true << 1;
        QTest::newRow("invalid in the name") << "dir/x<y" << true << 4;
        // Invalid characters count in parent folders too. The conflict rule differs: in "conflict
        // folder above" the mark is in the parent's name and the file stays in.
        QTest::newRow("invalid in a parent") << "x|y/z" << true << 4;
        // z is no hexadecimal digit, so the escape ends after 01 and the name has three
        // characters.
        QTest::newRow("control character") << "a\x01z" << true << 4;
        QTest::newRow("reserved") << "dir/con.txt" << true << 1;
        QTest::newRow("desktop.ini") << "Desktop.INI" << true << 1;
        QTest::newRow("conflict") << "a (conflicted copy 2024-01-02 030405).txt" << true << 9;
        QTest::newRow("old conflict") << "a_conflict-20240102-030405.txt" << true << 9;
        QTest::newRow("case clash") << "A (case clash from 2024-01-02 030405).txt" << true << 10;
        QTest::newRow("conflict folder above") << "a (conflicted copy x)/b.txt" << true << 0;
        // With the switch off, the names that gave 9 and 10 above give 0, so one setting governs
        // both conflict copies and case clashes.
        QTest::newRow("conflict allowed")
            << "a (conflicted copy 2024-01-02 030405).txt" << false << 0;
        QTest::newRow("case clash allowed")
            << "A (case clash from 2024-01-02 030405).txt" << false << 0;
        QTest::newRow("ordinary") << "dir/readme.txt" << true << 0;
    }
    void testBuiltInRules()
    {
        QFETCH(QString, path);
        QFETCH(bool, excludeConflicts);
        QFETCH(int, expected);

        ExcludedFiles excluded(_root);
        excluded.setExcludeConflictFiles(excludeConflicts);
        QCOMPARE(int(excluded.traversalPatternMatch(path, ItemTypeFile)), expected);
        QCOMPARE(int(fullMatch(excluded, path, ItemTypeFile)), expected);
        // Nothing is created on disk for these rows, so isExcluded() has to answer for missing
        // items too. The last argument leaves hidden items alone; otherwise the journal rows could
        // be excluded merely for their leading dot.
        QCOMPARE(excluded.isExcluded(_root + path, _root, false), expected != 0);
    }

    // One table for the pattern syntax; traversal and full-path matching must agree.
    void testPatterns_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("path");
        QTest::addColumn<ItemType>("type");
        QTest::addColumn<int>("expected");

        // Paths are converted from UTF-8 because one of them has an umlaut.
        const auto add = [](const char *row, const QStringList &patterns, const char *path,
                            ItemType type, int expected) {
            QTest::newRow(row) << patterns << QString::fromUtf8(path) << type << expected;
        };
        // Without a slash a pattern is held against names at any depth, so *.tmp hits both x.tmp
        // and dir/x.tmp.
        add("name pattern below root", {"*.tmp"}, "dir/x.tmp", ItemTypeFile, 3);
        add("name pattern in root", {"*.tmp"}, "x.tmp", ItemTypeFile, 3);
        add("name pattern no match", {"*.tmp"}, "x.tmpl", ItemTypeFile, 0);
        add("name pattern on a directory", {"*.tmp"}, "d.tmp", ItemTypeDirectory, 3);
        add("dot is literal", {"a.b"}, "aXb", ItemTypeFile, 0);
        add("question mark", {"a?c"}, "abc", ItemTypeFile, 3);
        add("question mark needs one", {"a?c"}, "ac", ItemTypeFile, 0);
        // A leading ] isn't part of the pattern. It changes the code from 3 to 2, for directory
        // and path patterns as well.
        add("removable", {"]*.bak"}, "x.bak", ItemTypeFile, 2);
        add("removable directory", {"]cache/"}, "cache", ItemTypeDirectory, 2);
        // A slash at the end limits the pattern to directories. It doesn't anchor it; only a slash
        // further in makes a path pattern.
        add("directory only", {"build/"}, "build", ItemTypeDirectory, 3);
        add("directory only, file", {"build/"}, "build", ItemTypeFile, 0);
        add("path pattern", {"docs/*.pdf"}, "docs/a.pdf", ItemTypeFile, 3);
        add("path pattern is anchored", {"docs/*.pdf"}, "other/docs/a.pdf", ItemTypeFile, 0);
        // By default a star also runs across slashes, so it covers sub/a here.
        // testWildcardsMatchSlash() turns this off.
        add("path pattern across folders", {"docs/*.pdf"}, "docs/sub/a.pdf", ItemTypeFile, 3);
        add("path pattern dir", {"a/b/"}, "a/b", ItemTypeDirectory, 3);
        add("path pattern dir, file", {"a/b/"}, "a/b", ItemTypeFile, 0);
        add("path pattern removable", {"]a/b"}, "a/b", ItemTypeFile, 2);
        add("path pattern without wildcard", {"a/bc"}, "a/bc", ItemTypeFile, 3);
        add("path pattern trailing wildcard", {"a/bc*"}, "a/bcd", ItemTypeFile, 3);
        add("bracket", {"[ab]x"}, "bx", ItemTypeFile, 3);
        add("bracket no match", {"[ab]x"}, "cx", ItemTypeFile, 0);
        add("negated bracket", {"[!ab]x"}, "cx", ItemTypeFile, 3);
        add("negated bracket no match", {"[!ab]x"}, "ax", ItemTypeFile, 0);
        // With no closing bracket there is no set, so the [ stands for itself.
        add("unclosed bracket is literal", {"x["}, "x[", ItemTypeFile, 3);
        // The C++ string holds one backslash: the pattern is a\[b], and the escaped bracket
        // matches the name a[b] letter for letter.
        add("escaped bracket", {"a\\[b]"}, "a[b]", ItemTypeFile, 3);
        add("escaped star is literal", {"a\\*"}, "ab", ItemTypeFile, 0);
        add("other escape stays literal", {"a\\b"}, "ab", ItemTypeFile, 0);
        add("wildcard in a bracketed path pattern", {"a/[*x]"}, "a/x", ItemTypeFile, 3);
        // %1 is a place marker for QString::arg(), so this text would be damaged if patterns were
        // put together with arg() carelessly.
        add("percent text", {"100%1x"}, "100%1x", ItemTypeFile, 3);
        add("non-ASCII", {"Übersicht*"}, "dir/Übersicht.txt", ItemTypeFile, 3);
        add("second pattern", {"*.a", "*.b"}, "x.b", ItemTypeFile, 3);
        // Both patterns hit f.x. The answer is 3 and not 2 although the removable one was added
        // first, so strength decides and not order.
        add("exclude wins over removable", {"]*.x", "*.x"}, "f.x", ItemTypeFile, 3);
        // The star would match any name, but a symbolic link isn't held against patterns.
        add("links use no patterns", {"*"}, "link", TarvoEnums::ItemTypeSoftLink, 0);
        // The star also matches this name and would give 3; the built-in rule's 1 has to win.
        add("built-in rules first", {"*"}, "Desktop.ini", ItemTypeFile, 1);
    }
    void testPatterns()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QString, path);
        QFETCH(ItemType, type);
        QFETCH(int, expected);

        auto excluded = withPatterns(patterns);
        QCOMPARE(int(excluded->traversalPatternMatch(path, type)), expected);
        QCOMPARE(int(fullMatch(*excluded, path, type)), expected);
    }

    // Full-path matching sees the whole path: what lies below an excluded folder is
    // excluded too, where traversal never gets.
    void testFullPathBelowExcludedFolder_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");

        QTest::newRow("name pattern") << "*.tmp"
                                      << "x.tmp/inner.txt" << 3;
        QTest::newRow("directory-only name") << "build/"
                                             << "src/build/out.o" << 3;
        // The parent's code is passed on: cache is removable, so the file inside gets 2 rather
        // than 3.
        QTest::newRow("removable directory") << "]cache/"
                                             << "cache/a" << 2;
        QTest::newRow("path pattern") << "docs/old"
                                      << "docs/old/a.txt" << 3;
        // The pattern has to match the whole name, so a folder that merely begins with build
        // doesn't count.
        QTest::newRow("not below") << "build/"
                                   << "src/builds/out.o" << 0;
    }
    void testFullPathBelowExcludedFolder()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(int, expected);

        auto excluded = withPatterns({pattern});
        // The item is given as a file even for directory-only patterns. In src/build/out.o it is
        // the parent build that matches, and a parent is taken to be a directory.
        QCOMPARE(int(fullMatch(*excluded, path, ItemTypeFile)), expected);
    }

    void testWildcardsMatchSlash_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matchSlash");
        QTest::addColumn<int>("expected");

        QTest::newRow("star across, on") << "docs/*.pdf"
                                         << "docs/sub/a.pdf" << true << 3;
        // With the switch off the star stops at a slash, so sub/a.pdf is no longer covered while
        // docs/a.pdf in the next row still is.
        QTest::newRow("star across, off") << "docs/*.pdf"
                                          << "docs/sub/a.pdf" << false << 0;
        QTest::newRow("star within, off") << "docs/*.pdf"
                                          << "docs/a.pdf" << false << 3;
        // The question mark follows the same switch: it stands for the slash in a/b only when
        // wildcards may match one.
        QTest::newRow("question across, on") << "docs/a?b"
                                             << "docs/a/b" << true << 3;
        QTest::newRow("question across, off") << "docs/a?b"
                                              << "docs/a/b" << false << 0;
        QTest::newRow("path star at end, off") << "docs/x*"
                                               << "docs/xy" << false << 3;
    }
    void testWildcardsMatchSlash()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matchSlash);
        QFETCH(int, expected);

        // The switch rebuilds the expressions of patterns added before it.
        auto excluded = withPatterns({pattern});
        excluded->setWildcardsMatchSlash(matchSlash);
        QCOMPARE(int(excluded->traversalPatternMatch(path, ItemTypeFile)), expected);
        QCOMPARE(int(fullMatch(*excluded, path, ItemTypeFile)), expected);
    }

    void testCaseSensitivity()
    {
        auto excluded = withPatterns({"*.TMP", "Docs/A*"});
        // The expected code depends on the platform: 3 where letter case is ignored, 0 where *.TMP
        // and x.tmp are different. The exact spelling at the end matches in both cases.
        const int expected = Utility::fsCasePreserving() ? 3 : 0;
        QCOMPARE(int(excluded->traversalPatternMatch("x.tmp", ItemTypeFile)), expected);
        QCOMPARE(int(fullMatch(*excluded, "x.tmp", ItemTypeFile)), expected);
        QCOMPARE(int(excluded->traversalPatternMatch("docs/abc", ItemTypeFile)), expected);
        QCOMPARE(int(fullMatch(*excluded, "docs/abc", ItemTypeFile)), expected);
        QCOMPARE(int(excluded->traversalPatternMatch("x.TMP", ItemTypeFile)), 3);

        // A path whose case differs from the folder's lies inside it only where case
        // does not count.
        ExcludedFiles plain(_root);
        // The whole path is upper-cased, down to the temporary folder. Where case counts that is
        // another place, and a path outside the base is reported as excluded.
        QCOMPARE(plain.isExcluded(_root.toUpper() + "a.txt", _root, false),
                 !Utility::fsCasePreserving());
    }

    // Lists at two levels: traversal and isExcluded agree on every item, and a folder's
    // own list does not switch off the lists above it.
    void testNestedLists()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        const QMap<QString, int> expected{
            {"x.tmp", 3},
            {"x.log", 0},
            {"w.bak", 0},
            {"docs", 0},
            {"docs/a.pdf", 0},
            {"A", 0},
            {"A/.sync-exclude.lst", 0},
            {"A/x.log", 3},
            {"A/keep.txt", 0},
            {"A/w.bak", 0},
            {"A/y.tmp", 3},
            {"A/sub", 3},
            {"A/docs", 0},
            {"A/docs/a.pdf", 3},
            {"A/docs/a.txt", 0},
            {"A/B", 0},
            {"A/B/.sync-exclude.lst", 0},
            {"A/B/y.log", 3},
            {"A/B/w.bak", 3},
            {"A/B/z.tmp", 3},
            {"A/B/keep.txt", 0},
            {"A/B/sub", 3},
            {"A/B/docs", 0},
            {"A/B/docs/a.pdf", 0},
        };
        // The lists are written before the loop below, which fills only files that don't exist yet
        // and so leaves their contents alone.
        QVERIFY(TestUtils::writeFile(root + "A/.sync-exclude.lst", "*.log\nsub/\ndocs/*.pdf\n"));
        QVERIFY(TestUtils::writeFile(root + "A/B/.sync-exclude.lst", "*.bak\n"));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString path = root + it.key();
            // Folders of this tree are the names without a dot.
            if (!it.key().section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
                QVERIFY(QDir().mkpath(path));
            else if (!QFile::exists(path))
                QVERIFY(TestUtils::writeFile(path, "x"));
        }
        // Not in the expected map on purpose: A/sub is excluded, so traverse() must not get here.
        // isExcluded() is asked about it separately.
        QVERIFY(TestUtils::writeFile(root + "A/sub/inside.txt", "x"));

        ExcludedFiles excluded(root);
        excluded.addExcludeFilePath(writeUserList("*.tmp\n"));
        QVERIFY(excluded.reloadExcludeFiles());

        QMap<QString, int> codes;
        traverse(excluded, root, QString(), codes);
        // Compares the whole maps, so an item visited by mistake fails the test just like a wrong
        // code.
        QCOMPARE(codes, expected);

        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // isExcluded() gives no code, so only zero or not zero can be compared.
            QVERIFY2(excluded.isExcluded(root + it.key(), root, false) == (it.value() != 0),
                     qPrintable(it.key()));
        }
        // Below an excluded folder, where traversal does not go.
        QVERIFY(excluded.isExcluded(root + "A/sub/inside.txt", root, false));

        // A list that disappeared is forgotten at the next reload.
        QVERIFY(QFile::remove(root + "A/B/.sync-exclude.lst"));
        QVERIFY(excluded.reloadExcludeFiles());
        // Only B's own pattern is gone. The list of A still reaches into B, so y.log keeps its 3.
        QCOMPARE(int(excluded.traversalPatternMatch("A/B/w.bak", ItemTypeFile)), 0);
        QCOMPARE(int(excluded.traversalPatternMatch("A/B/y.log", ItemTypeFile)), 3);
    }

    // A folder's own list is read even when no other list brings a pattern.
    void testFolderListWithoutOtherLists()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(TestUtils::writeFile(root + "A/.sync-exclude.lst", "*.log\n"));

        ExcludedFiles excluded(root);
        // This call stands for discovery reaching the folder. There is no reload, so it is the
        // visit that brings in A's list for the next line.
        QCOMPARE(int(excluded.traversalPatternMatch("A", ItemTypeDirectory)), 0);
        QCOMPARE(int(excluded.traversalPatternMatch("A/x.log", ItemTypeFile)), 3);
        // The list belongs to A, so the same name one level up stays in.
        QCOMPARE(int(excluded.traversalPatternMatch("x.log", ItemTypeFile)), 0);
    }

    // A folder name that looks like a wildcard still anchors its list's path patterns.
    void testBracketFolderAnchorsPathPatterns()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(TestUtils::writeFile(root + "[old]/.sync-exclude.lst", "docs/*.pdf\n"));

        ExcludedFiles excluded(root);
        // Read as a wildcard, [old] would be a single character o, l or d and never the folder's
        // real name, so the name has to be taken literally when the list's patterns are anchored.
        QCOMPARE(int(excluded.traversalPatternMatch("[old]", ItemTypeDirectory)), 0);
        QCOMPARE(int(excluded.traversalPatternMatch("[old]/docs/a.pdf", ItemTypeFile)), 3);
        QCOMPARE(int(fullMatch(excluded, "[old]/docs/a.pdf", ItemTypeFile)), 3);
        // Shows that the .pdf pattern made the hit above and not the folder as a whole.
        QCOMPARE(int(excluded.traversalPatternMatch("[old]/docs/a.txt", ItemTypeFile)), 0);
    }

    void testVersionDirective_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");

        // The client is 3.0.0 here. A condition that holds keeps the next line, and one that fails
        // drops it: 3.0.0 < 3.1.0 is true, so *.a works, while >= 3.1.0 in the next row switches
        // it off.
        QTest::newRow("less holds") << QByteArray("#!version < 3.1.0\n*.a\n") << 3 << "x.a" << 3;
        QTest::newRow("greater-equal fails")
            << QByteArray("#!version >= 3.1.0\n*.a\n") << 3 << "x.a" << 0;
        QTest::newRow("newer client") << QByteArray("#!version >= 3.1.0\n*.a\n") << 4 << "x.a" << 3;
        QTest::newRow("equal") << QByteArray("#!version == 3.0.0\n*.a\n") << 3 << "x.a" << 3;
        QTest::newRow("less-equal fails")
            << QByteArray("#!version <= 2.9.9\n*.a\n") << 3 << "x.a" << 0;
        QTest::newRow("greater fails") << QByteArray("#!version > 3.0.0\n*.a\n") << 3 << "x.a" << 0;
        QTest::newRow("only one line dropped")
            << QByteArray("#!version > 9.0.0\n*.a\n*.b\n") << 3 << "x.b" << 3;
        // The line dropped by the first directive is itself a directive, so it never gets to drop
        // *.a.
        QTest::newRow("dropped line is unseen")
            << QByteArray("#!version > 9.0.0\n#!version > 9.0.0\n*.a\n") << 3 << "x.a" << 3;
        // The x is read as 0, so 3.0.x equals the client's 3.0.0 and the pattern stays.
        QTest::newRow("non-numeric part is 0")
            << QByteArray("#!version == 3.0.x\n*.a\n") << 3 << "x.a" << 3;
        // Read as a condition this would fail and drop *.a. The second space makes the line a mere
        // comment, and a version of two parts or an unknown operator has the same effect.
        QTest::newRow("two spaces keep")
            << QByteArray("#!version  >= 3.1.0\n*.a\n") << 3 << "x.a" << 3;
        QTest::newRow("two version parts keep")
            << QByteArray("#!version >= 3.1\n*.a\n") << 3 << "x.a" << 3;
        QTest::newRow("unknown operator keeps")
            << QByteArray("#!version != 3.0.0\n*.a\n") << 3 << "x.a" << 3;
        // Blanks around a line and the carriage return are cut off before the directive is looked
        // for, so this one does work and drops *.a.
        QTest::newRow("indented directive")
            << QByteArray("  #!version > 9.0.0\r\n*.a\r\n") << 3 << "x.a" << 0;
        QTest::newRow("directive is no pattern")
            << QByteArray("#!version == 3.0.0\n") << 3 << "#!version == 3.0.0" << 0;
        QTest::newRow("white space trimmed") << QByteArray(" \t*.a \r\n") << 3 << "x.a" << 3;
        QTest::newRow("comment") << QByteArray("# *.a\n*.b\n") << 3 << "x.a" << 0;
        // The backslash keeps the line from being a comment, and the pattern that remains is
        // #notacomment.
        QTest::newRow("escaped hash") << QByteArray("\\#notacomment\n") << 3 << "#notacomment" << 3;
        // The file holds ab\?, and the escape is expanded before the pattern is read. What is left
        // is ab?, where the question mark is a wildcard again and matches the c.
        QTest::newRow("escape then wildcard") << QByteArray("ab\\?\n") << 3 << "abc" << 3;
    }
    void testVersionDirective()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, major);
        QFETCH(QString, path);
        QFETCH(int, expected);

        ExcludedFiles excluded(_root);
        // Set before the reload, since the directives are judged while the list is read.
        excluded.setClientVersion({major, 0, 0});
        excluded.addExcludeFilePath(writeUserList(content));
        QVERIFY(excluded.reloadExcludeFiles());
        QCOMPARE(int(excluded.traversalPatternMatch(path, ItemTypeFile)), expected);
    }

    void testExpandEscapes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");

        QTest::newRow("hash") << QByteArray("\\#x") << QByteArray("#x");
        QTest::newRow("quotes") << QByteArray("\\\"\\'") << QByteArray("\"'");
        QTest::newRow("question") << QByteArray("a\\?") << QByteArray("a?");
        QTest::newRow("controls") << QByteArray("\\a\\b\\f\\n\\r\\t\\v")
                                  << QByteArray("\a\b\f\n\r\t\v");
        // Two backslashes stay two. They are taken as a pair, so in the next row the second one
        // can't go on to escape the #.
        QTest::newRow("doubled backslash stays") << QByteArray("a\\\\b") << QByteArray("a\\\\b");
        QTest::newRow("pair consumed") << QByteArray("\\\\#") << QByteArray("\\\\#");
        // Sequences outside the known set keep their backslash, which leaves \* for the pattern
        // code to treat as a literal star.
        QTest::newRow("unknown stays") << QByteArray("\\x\\*") << QByteArray("\\x\\*");
        // A single backslash at the end has nothing to escape and is kept.
        QTest::newRow("backslash at end") << QByteArray("end\\") << QByteArray("end\\");
        QTest::newRow("plain") << QByteArray("plain") << QByteArray("plain");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void testExpandEscapes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        // Expands in place, so input holds the result afterwards.
        tarvo_exclude_expand_escapes(input);
        QCOMPARE(input, output);
    }

    // A pattern that does not form an expression is dropped alone; its neighbours in
    // the same list keep working.
    void testBadPatternKeepsNeighbours_data()
    {
        QTest::addColumn<QString>("bad");
        // A range has to run upwards, so z-a is an error in a regular expression.
        QTest::newRow("reversed range") << "[z-a]x";
        // In a regular expression a ] straight after [ is a member of the set and not its end, so
        // the set runs on into the text that follows.
        QTest::newRow("bracket swallows") << "[]x]";
        QTest::newRow("bad path pattern") << "docs/[b-a]";
        // The pattern text is [\\])(]. After the set, the ) and ( would close and reopen a
        // surrounding group, so it looks balanced between its neighbours and is broken only when
        // taken alone.
        QTest::newRow("leaks out of its group") << "[\\\\])(]";
        // \Q makes the text after it literal, so within a joined expression it would silence the
        // patterns that follow.
        QTest::newRow("quotes the rest") << "[\\\\]\\Q]";
    }
    void testBadPatternKeepsNeighbours()
    {
        QFETCH(QString, bad);

        ignoreBadPatternWarning();
        ExcludedFiles excluded(_root);
        // The bad line stands between a name pattern and a path pattern, so harm to either side or
        // either kind would show.
        excluded.addExcludeFilePath(writeUserList("*.tmp\n" + bad.toUtf8() + "\ndocs/*.pdf\n"));
        QVERIFY(excluded.reloadExcludeFiles());

        // Both types are tried, as a bad pattern could spoil the matching of files and of
        // directories separately.
        for (const auto type : {ItemTypeFile, ItemTypeDirectory}) {
            QCOMPARE(int(excluded.traversalPatternMatch("x.tmp", type)), 3);
            QCOMPARE(int(fullMatch(excluded, "x.tmp", type)), 3);
            QCOMPARE(int(excluded.traversalPatternMatch("docs/a.pdf", type)), 3);
            QCOMPARE(int(fullMatch(excluded, "docs/a.pdf", type)), 3);
            QCOMPARE(int(excluded.traversalPatternMatch("keep.txt", type)), 0);
            QCOMPARE(int(fullMatch(excluded, "keep.txt", type)), 0);
        }
    }

    void testHiddenItems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hidden");

        QTest::newRow("hidden file") << "dir/.secret" << true;
        // The file's own name has no dot; the hidden parent two levels up is enough.
        QTest::newRow("below hidden folder") << ".config/dir/f.txt" << true;
        QTest::newRow("hidden folder") << ".config" << true;
        QTest::newRow("visible") << "dir/visible.txt" << false;
        // A folder's own exclude list is spared although its name starts with a dot.
        QTest::newRow("folder list") << "dir/.sync-exclude.lst" << false;
    }
    void testHiddenItems()
    {
        QFETCH(QString, path);
        QFETCH(bool, hidden);

        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(TestUtils::writeFile(root + "dir/.secret", "x"));
        QVERIFY(TestUtils::writeFile(root + "dir/visible.txt", "x"));
        QVERIFY(TestUtils::writeFile(root + "dir/.sync-exclude.lst", "\n"));
        QVERIFY(TestUtils::writeFile(root + ".config/dir/f.txt", "x"));

        ExcludedFiles excluded(root);
        QCOMPARE(excluded.isExcluded(root + path, root, true), hidden);
        // The same paths with the switch off: no pattern or built-in rule hits them, so the result
        // above came from the hidden check alone.
        QVERIFY(!excluded.isExcluded(root + path, root, false));
    }

    // The hidden mark of the file system counts like a leading dot, also on a parent.
    void testHiddenAttribute()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(TestUtils::writeFile(root + "marked/inner.txt", "x"));
        FileSystem::setFileHidden(root + "marked", true);
        // Reads the mark back, because a file system may not be able to store it and the checks
        // below would then mean nothing.
        if (!FileSystem::isFileHidden(root + "marked"))
            QSKIP("this file system keeps no hidden mark");

        ExcludedFiles excluded(root);
        // Neither name starts with a dot, so only the mark on the parent can be the reason.
        QVERIFY(excluded.isExcluded(root + "marked/inner.txt", root, true));
        QVERIFY(!excluded.isExcluded(root + "marked/inner.txt", root, false));
    }

    void testOutsideBaseIsExcluded()
    {
        ExcludedFiles excluded(_root);
        // No pattern is set, so lying outside the base is enough to be excluded.
        QVERIFY(excluded.isExcluded(_dir.path() + "/elsewhere/a.txt", _root, false));
        QVERIFY(!excluded.isExcluded(_root + "a.txt", _root, false));
    }

    // isExcluded takes the item's type from the disk: a directory-only pattern hits a
    // real folder, not a file of that name.
    void testIsExcludedUsesRealType()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root + "a/build"));
        QVERIFY(TestUtils::writeFile(root + "b/build", "x"));

        ExcludedFiles excluded(root);
        excluded.addManualExclude("build/");
        QVERIFY(excluded.isExcluded(root + "a/build", root, false));
        // A slash at the end of the asked path changes nothing; the folder is still found on disk.
        QVERIFY(excluded.isExcluded(root + "a/build/", root, false));
        QVERIFY(!excluded.isExcluded(root + "b/build", root, false));
    }

    void testExcludeFilePathBase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base"); // relative to the temp folder; "=" is the root

        // A file named sync-exclude.lst, in any letter case, applies to the whole sync folder.
        // Other lists, with or without the leading dot, apply to the folder they lie in.
        QTest::newRow("user list") << "config/sync-exclude.lst"
                                   << "=";
        QTest::newRow("user list any case") << "config/Sync-Exclude.LST"
                                            << "=";
        QTest::newRow("folder list") << "sync/A/.sync-exclude.lst"
                                     << "sync/A/";
        QTest::newRow("system list") << "share/exclude.lst"
                                     << "share/";
    }
    void testExcludeFilePathBase()
    {
        QFETCH(QString, file);
        QFETCH(QString, base);

        const QString prefix = _dir.path() + QLatin1Char('/');
        ExcludedFiles excluded(_root);
        excluded.addExcludeFilePath(prefix + file);
        // Added twice on purpose: the comparison below allows only one entry. The files needn't
        // exist at this point, as nothing is read yet.
        excluded.addExcludeFilePath(prefix + file);
        const QString expectedBase = base == QLatin1String("=") ? _root : prefix + base;
        QCOMPARE(excluded.excludeFilesByBase.keys(), QStringList{expectedBase});
        QCOMPARE(excluded.excludeFilesByBase.value(expectedBase), QStringList{prefix + file});
    }

    void testReloadFailures()
    {
        // Lists in the root folder apply to the whole folder.
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path() + QLatin1Char('/');
        QVERIFY(TestUtils::writeFile(root + "good.lst", "*.good\n"));
        QVERIFY(TestUtils::writeFile(root + "locked.lst", "*.locked\n"));

        ExcludedFiles excluded(root);
        excluded.addExcludeFilePath(root + "missing.lst");
        excluded.addExcludeFilePath(root + "good.lst");
        QVERIFY(excluded.reloadExcludeFiles());
        // The missing list has been dropped from the map, and its absence doesn't count as a
        // failure of the reload.
        QCOMPARE(excluded.excludeFilesByBase.value(root), QStringList{root + "good.lst"});
        QCOMPARE(int(excluded.traversalPatternMatch("x.good", ItemTypeFile)), 3);

        // Placed after the checks that work for any user, since root could open the locked file
        // and no failure would occur.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file; run the tests as an unprivileged user");
        excluded.addExcludeFilePath(root + "locked.lst");
        QVERIFY(QFile::setPermissions(root + "locked.lst", QFileDevice::Permissions()));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^System exclude list file could not be opened:")));
        const bool reloaded = excluded.reloadExcludeFiles();
        // Given back before the checks, because a failed check leaves the function at once.
        QFile::setPermissions(root + "locked.lst",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(!reloaded);
        // A list that can't be opened makes the reload report failure, but the readable list still
        // takes effect.
        QCOMPARE(int(excluded.traversalPatternMatch("x.good", ItemTypeFile)), 3);
        QCOMPARE(int(excluded.traversalPatternMatch("x.locked", ItemTypeFile)), 0);
    }

    void testClearManualExcludesKeepsLists()
    {
        ExcludedFiles excluded(_root);
        excluded.addExcludeFilePath(writeUserList("*.list\n"));
        QVERIFY(excluded.reloadExcludeFiles());
        excluded.addManualExclude("*.manual");
        // The second argument is the folder the pattern belongs to, with its trailing slash. So
        // A/x.deep is hit and x.deep in the root isn't.
        excluded.addManualExclude("*.deep", _root + "A/");
        QCOMPARE(int(excluded.traversalPatternMatch("x.manual", ItemTypeFile)), 3);
        QCOMPARE(int(excluded.traversalPatternMatch("A/x.deep", ItemTypeFile)), 3);
        QCOMPARE(int(excluded.traversalPatternMatch("x.deep", ItemTypeFile)), 0);

        // Manual patterns survive a reload of the lists.
        QVERIFY(excluded.reloadExcludeFiles());
        QCOMPARE(int(excluded.traversalPatternMatch("x.manual", ItemTypeFile)), 3);

        // Removes the manual patterns of both folders. There is no reload afterwards, so the
        // list's *.list has to keep working by itself.
        excluded.clearManualExcludes();
        QCOMPARE(int(excluded.traversalPatternMatch("x.manual", ItemTypeFile)), 0);
        QCOMPARE(int(excluded.traversalPatternMatch("A/x.deep", ItemTypeFile)), 0);
        QCOMPARE(int(excluded.traversalPatternMatch("x.list", ItemTypeFile)), 3);
    }
};

QTEST_GUILESS_MAIN(TestExcludedFiles)
#include "testexcludedfiles.moc"
