// Folder records in the configuration file: every key written and read back, older record
// versions and legacy keys, path preparation, alias escaping, and which of the three
// containers a folder's record lands in.

#include "folderfixture.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

using KeyValues = QList<QPair<QString, QVariant>>;

// Used by both the save and the load tests. A string that did not parse would give a null id, and
// testNullClsidRemovesKey shows that saving a null id takes the key away, so the count of eight
// keys would no longer hold.
const QUuid clsid(QStringLiteral("{0e1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));

// The containers that hold a record of the alias, in a fixed order.
QStringList containersOf(QSettings &settings, const QString &escapedAlias)
{
    // The alias must already be escaped, because childGroups() returns group names as stored.
    // Settings must stand at the account's group, so that the containers are direct children.
    // Callers compare the whole list, so a record left behind in a second container fails the test
    // as surely as a missing one.
    QStringList found;
    for (const QString &container : {QStringLiteral("Folders"), QStringLiteral("Multifolders"),
                                     QStringLiteral("FoldersWithPlaceholders")}) {
        settings.beginGroup(container);
        if (settings.childGroups().contains(escapedAlias))
            found.append(container);
        // Balances beginGroup() before the next round; otherwise the next container would be
        // looked up inside this one, and the caller would get its settings back in another group.
        settings.endGroup();
    }
    return found;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with the row's name as its data tag.
class TestFolderDefinition : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole test object, deleted with it. Files made by one test are still
    // there for the next, so the names passed to freshSettings() must differ between tests that
    // need an empty start.
    QTemporaryDir _dir;

    std::unique_ptr<QSettings> freshSettings(const QString &name)
    {
        // Nothing is cleared here: the settings are empty only if the name has not been used
        // before. The INI format keeps the records in a plain file in the temporary directory on
        // every platform, not in a system store.
        return std::make_unique<QSettings>(_dir.filePath(name + QStringLiteral(".cfg")),
                                           QSettings::IniFormat);
    }

private slots:
    void testSaveWritesEveryKey_data()
    {
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<int>("version");
        QTest::newRow("off") << Vfs::Off << "off" << 2;
        QTest::newRow("suffix") << Vfs::WithSuffix << "suffix" << 2;
        // The only mode here saved as version 3; the others give version 2.
        QTest::newRow("cloud files") << Vfs::WindowsCfApi << "wincfapi" << 3;
        // Saving writes this text, but loading does not take it back: the "xattr is not a stored
        // mode" row of testLoad expects it to turn into off with a warning.
        QTest::newRow("xattr") << Vfs::XAttr << "xattr" << 2;
    }

    void testSaveWritesEveryKey()
    {
        QFETCH(Vfs::Mode, mode);
        QFETCH(QString, modeText);
        QFETCH(int, version);

        FolderDefinition definition;
        definition.alias = QStringLiteral("docs");
        definition.localPath = QStringLiteral("/home/anna/Docs/");
        definition.journalPath = QStringLiteral(".sync_0123456789ab.db");
        definition.targetPath = QStringLiteral("/Shared/Docs");
        // Paused and the hidden files flag are both set to the opposite of what testLoad expects
        // when the keys are missing (false and true).
        definition.paused = true;
        definition.ignoreHiddenFiles = false;
        definition.virtualFilesMode = mode;
        definition.navigationPaneClsid = clsid;
        definition.upgradeVfsMode = true;

        // The row's name becomes the file name, so it must be usable as one and must not match a
        // row name of testLoad, which names its files the same way.
        auto settings = freshSettings(QString::fromLatin1(QTest::currentDataTag()));
        // No group is open, so the keys land at the top level of the file, where allKeys() counts
        // them without a prefix.
        FolderDefinition::save(*settings, definition);
        settings->sync();

        QSettings reread(settings->fileName(), QSettings::IniFormat);
        QCOMPARE(reread.allKeys().size(), 8); // neither the alias nor the upgrade flag
        QCOMPARE(reread.value("localPath").toString(), definition.localPath);
        QCOMPARE(reread.value("journalPath").toString(), definition.journalPath);
        QCOMPARE(reread.value("targetPath").toString(), definition.targetPath);
        QCOMPARE(reread.value("paused").toBool(), true);
        // A missing key would also read as false here. The count of eight above is what shows that
        // the key was really written.
        QCOMPARE(reread.value("ignoreHiddenFiles").toBool(), false);
        QCOMPARE(reread.value("virtualFilesMode").toString(), modeText);
        QCOMPARE(reread.value("version").toInt(), version);
        QCOMPARE(reread.value("navigationPaneClsid").toUuid(), clsid);
    }

    void testNullClsidRemovesKey()
    {
        auto settings = freshSettings(QStringLiteral("clsid"));
        // The key is put there first, so that the test tells removing it from merely not writing
        // it: a save that just skipped a null id would leave the old one behind.
        settings->setValue("navigationPaneClsid", clsid);
        FolderDefinition definition;
        definition.localPath = QStringLiteral("/tmp/x/");
        FolderDefinition::save(*settings, definition);
        QVERIFY(!settings->contains("navigationPaneClsid"));
        // Shows that the save did write the record and that only the id went away.
        QVERIFY(settings->contains("localPath"));
    }

    void testLoad_data()
    {
        QTest::addColumn<KeyValues>("keys");
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("ignoreHiddenFiles");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::addColumn<bool>("upgradeVfsMode");
        QTest::addColumn<bool>("warns");

        // The paths are deliberately not in their final form: the local path lacks its trailing
        // slash, and the target path lacks the leading slash and has a trailing one. Rows built on
        // this list therefore also check that loading gives "/home/anna/Docs/" and "/Shared/Docs".
        const KeyValues base{{"localPath", "/home/anna/Docs"},
                             {"journalPath", ".sync_0123456789ab.db"},
                             {"targetPath", "Shared/Docs/"}};
        // Returns a new list and leaves base unchanged. The added pairs come last and testLoad
        // sets them in order, so a repeated key would take the added value.
        auto with = [&base](const KeyValues &more) { return base + more; };

        QTest::newRow("version 2, every key")
            << with({{"paused", true},
                     {"ignoreHiddenFiles", false},
                     {"virtualFilesMode", "suffix"},
                     {"version", 2},
                     {"navigationPaneClsid", clsid}})
            << "/home/anna/Docs/"
            << "/Shared/Docs" << true << false << Vfs::WithSuffix << false << false;
        QTest::newRow("version 3, Cloud Files")
            << with({{"virtualFilesMode", "wincfapi"}, {"version", 3}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::WindowsCfApi << false << false;
        // No version key at all, and the record still loads. This row fixes the defaults: not
        // paused, hidden files ignored, virtual files off.
        QTest::newRow("version 1, nothing but the paths")
            << base << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::Off << false << false;
        // The upgrade flag is set only when the mode was derived from the old key. A stored
        // "suffix", as in the first row, gives the same mode without the flag.
        QTest::newRow("legacy placeholders")
            << with({{"usePlaceholders", true}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::WithSuffix << true << false;
        QTest::newRow("legacy placeholders off")
            << with({{"usePlaceholders", false}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::Off << false << false;
        // An empty string counts as no mode, so it gives no warning and the old key decides.
        QTest::newRow("an empty mode reads the legacy key")
            << with({{"virtualFilesMode", ""}, {"usePlaceholders", true}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::WithSuffix << true << false;
        QTest::newRow("a mode wins over the legacy key")
            << with({{"virtualFilesMode", "off"}, {"usePlaceholders", true}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::Off << false << false;
        QTest::newRow("xattr is not a stored mode")
            << with({{"virtualFilesMode", "xattr"}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::Off << false << true;
        // Mode names are matched with their case: "Suffix" is not "suffix", so it falls back to
        // off and warns.
        QTest::newRow("unknown mode")
            << with({{"virtualFilesMode", "Suffix"}}) << "/home/anna/Docs/"
            << "/Shared/Docs" << false << true << Vfs::Off << false << true;
        // Has no journalPath key either, so the journal path must come out empty. An empty target
        // path becomes "/", and a local path that already ends in a slash does not get a second
        // one.
        QTest::newRow("server root")
            << KeyValues{{"localPath", "/srv/all/"}, {"targetPath", ""}} << "/srv/all/"
            << "/" << false << true << Vfs::Off << false << false;
    }

    void testLoad()
    {
        // The type alias is needed here: QFETCH is a macro, and the comma in QPair<QString,
        // QVariant> would split its argument in two.
        QFETCH(KeyValues, keys);
        QFETCH(QString, localPath);
        QFETCH(QString, targetPath);
        QFETCH(bool, paused);
        QFETCH(bool, ignoreHiddenFiles);
        QFETCH(Vfs::Mode, mode);
        QFETCH(bool, upgradeVfsMode);

        auto settings = freshSettings(QString::fromLatin1(QTest::currentDataTag()));
        for (const auto &[key, value] : keys)
            settings->setValue(key, value);

        QFETCH(bool, warns);
        FolderDefinition definition;
        // Must be registered before load() runs, since messages are matched as they arrive. An
        // expected message that never arrives fails the test, so these rows prove the warning as
        // well as the fallback.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("Unknown virtualFilesMode:.*assuming 'off'"));
        // The second argument is the escaped group name, not the alias. Loading unescapes it, so
        // "My__SLASH__Docs" becomes "My/Docs". The keys are read from the group that is current,
        // here the top level.
        QVERIFY(FolderDefinition::load(*settings, QStringLiteral("My__SLASH__Docs"), &definition));
        QCOMPARE(definition.alias, QStringLiteral("My/Docs"));
        QCOMPARE(definition.localPath, localPath);
        QCOMPARE(definition.targetPath, targetPath);
        // The journal path is taken as stored, without any path preparation. For a record without
        // the key both sides are empty.
        QCOMPARE(definition.journalPath, settings->value("journalPath").toString());
        QCOMPARE(definition.paused, paused);
        QCOMPARE(definition.ignoreHiddenFiles, ignoreHiddenFiles);
        QCOMPARE(definition.virtualFilesMode, mode);
        QCOMPARE(definition.upgradeVfsMode, upgradeVfsMode);
        QCOMPARE(definition.navigationPaneClsid,
                 settings->contains("navigationPaneClsid") ? clsid : QUuid());
    }

    void testSavedRecordLoadsAsItWas()
    {
        FolderDefinition saved;
        // Both special characters need a token, so the group is named "a__COLON__b__STAR__c" and
        // the alias is right only if both are turned back.
        saved.alias = QStringLiteral("a:b*c");
        saved.localPath = QStringLiteral("/home/anna/Docs/");
        // Absolute and outside the local folder, so absoluteJournalPath() has to return it
        // unchanged at the end of the test.
        saved.journalPath = QStringLiteral("/elsewhere/journal.db");
        saved.targetPath = QStringLiteral("/");
        saved.paused = true;
        saved.ignoreHiddenFiles = true;
        saved.virtualFilesMode = Vfs::WindowsCfApi;
        saved.navigationPaneClsid = clsid;

        auto settings = freshSettings(QStringLiteral("roundtrip"));
        // save() writes into whatever group is current and does not open one for the alias, so the
        // caller opens and closes it.
        settings->beginGroup(FolderManInterface::escapeAlias(saved.alias));
        FolderDefinition::save(*settings, saved);
        settings->endGroup();
        settings->sync();

        QSettings reread(settings->fileName(), QSettings::IniFormat);
        // The name is taken from the stored settings and not computed again, so the alias is
        // rebuilt from what was really stored. value(0) gives an empty string if there is no
        // group, where indexing would not be allowed.
        const QString group = reread.childGroups().value(0);
        reread.beginGroup(group);
        FolderDefinition loaded;
        QVERIFY(FolderDefinition::load(reread, group, &loaded));
        QCOMPARE(loaded.alias, saved.alias);
        QCOMPARE(loaded.localPath, saved.localPath);
        QCOMPARE(loaded.journalPath, saved.journalPath);
        QCOMPARE(loaded.targetPath, saved.targetPath);
        QCOMPARE(loaded.paused, saved.paused);
        QCOMPARE(loaded.ignoreHiddenFiles, saved.ignoreHiddenFiles);
        QCOMPARE(loaded.virtualFilesMode, saved.virtualFilesMode);
        QCOMPARE(loaded.navigationPaneClsid, saved.navigationPaneClsid);
        QCOMPARE(loaded.absoluteJournalPath(), saved.journalPath);
    }

    void testPrepareTargetPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "/";
        QTest::newRow("root") << "/"
                              << "/";
        // Slashes are dropped at both ends and one is put in front, so nothing but slashes comes
        // down to the root. Only the root may end in a slash.
        QTest::newRow("two slashes") << "//"
                                     << "/";
        QTest::newRow("relative with trailing slash") << "a/b/"
                                                      << "/a/b";
        // A path already in its final form comes back unchanged, so preparing it twice does no
        // harm.
        QTest::newRow("leading slash only") << "/a/b"
                                            << "/a/b";
        QTest::newRow("both slashes") << "/a/"
                                      << "/a";
    }

    void testPrepareTargetPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FolderDefinition::prepareTargetPath(path), expected);
    }

    void testPrepareLocalPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no trailing slash") << "/home/anna/Docs"
                                           << "/home/anna/Docs/";
        QTest::newRow("trailing slash") << "/home/anna/Docs/"
                                        << "/home/anna/Docs/";
    }

    void testPrepareLocalPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FolderDefinition::prepareLocalPath(path), expected);
    }

    void testJournalPaths()
    {
        FolderDefinition definition;
        definition.localPath = QStringLiteral("/home/anna/Docs/");
        definition.journalPath = QStringLiteral(".sync_abc.db");
        // A relative journal path is resolved against the local folder;
        // testSavedRecordLoadsAsItWas covers the absolute one.
        QCOMPARE(definition.absoluteJournalPath(), QStringLiteral("/home/anna/Docs/.sync_abc.db"));

        FolderFixture f;
        const FolderDefinition made
            = f.definition(QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("/Photos"));
        // The name is a bare file name without a slash, so the journal lies directly in the local
        // folder.
        QVERIFY(made.journalPath.startsWith(QLatin1String(".sync_")));
        QVERIFY(made.journalPath.endsWith(QLatin1String(".db")));
        QVERIFY(!made.journalPath.contains(QLatin1Char('/')));
        // Another server folder of the same local folder gets a journal of its own.
        QVERIFY(made.journalPath
                != f.definition(QStringLiteral("k"), QStringLiteral("j"), QStringLiteral("/"))
                       .journalPath);
    }

    void testEscapeAlias_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "Docs"
                               << "Docs";
        QTest::newRow("slash") << "a/b"
                               << "a__SLASH__b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a__BSLASH__b";
        // Neighbouring tokens do not share underscores: each brings its own two at both ends,
        // which leaves four between them.
        QTest::newRow("every character")
            << "/\\?%*:|\"<>[]"
            << "__SLASH____BSLASH____QMARK____PERCENT____STAR____COLON____PIPE____QUOTE____"
               "LESS_THAN____GREATER_THAN____PAR_OPEN____PAR_CLOSE__";
        QTest::newRow("repeated") << "a::b"
                                  << "a__COLON____COLON__b";
        // Text that looks like a token stays the alias's own text.
        QTest::newRow("token text") << "a__STAR__b"
                                    << "a__UNDERSCORES__STAR__UNDERSCORES__b";
        // The first two underscores become a token, "SLASH" stays as text and the real slash
        // becomes a token: "__UNDERSCORES__" + "SLASH" + "__SLASH__". Reading back must go from
        // left to right and consume whole tokens, as the closing underscores of one token could
        // otherwise be taken for the start of another.
        QTest::newRow("token text before a character") << "__SLASH/"
                                                       << "__UNDERSCORES__SLASH__SLASH__";
        // Underscores are replaced in pairs from the left, and the third stays: "a" +
        // "__UNDERSCORES__" + "_b".
        QTest::newRow("odd underscores") << "a___b"
                                         << "a__UNDERSCORES___b";
        // A single underscore is not replaced, even beside a token. Reading "___SLASH___" back
        // must therefore skip the first underscore, which starts no token, and find "__SLASH__"
        // one place further on.
        QTest::newRow("single underscores") << "_a_/_"
                                            << "_a___SLASH___";
    }

    // Group names written before "__" had a token of its own read back as they did.
    void testUnescapeOlderGroupNames_data()
    {
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<QString>("alias");
        // escapeAlias() would not produce this name, since it replaces the pair of underscores.
        // That is why these rows are checked only in the reading direction.
        QTest::newRow("underscores") << "a__b"
                                     << "a__b";
        QTest::newRow("token") << "a__COLON__b"
                               << "a:b";
        // Text shaped like a token but not a known one is kept, not dropped.
        QTest::newRow("unknown token") << "__NOPE__"
                                       << "__NOPE__";
    }

    void testUnescapeOlderGroupNames()
    {
        QFETCH(QString, groupName);
        QFETCH(QString, alias);
        QCOMPARE(FolderManInterface::unescapeAlias(groupName), alias);
    }

    void testEscapeAlias()
    {
        QFETCH(QString, alias);
        QFETCH(QString, escaped);
        QCOMPARE(FolderManInterface::escapeAlias(alias), escaped);
        // The escaping must be reversible, or a folder would come back under another alias than
        // the one it was saved with.
        QCOMPARE(FolderManInterface::unescapeAlias(escaped), alias);
        // The group name survives the settings file as it is.
        auto settings = freshSettings(QStringLiteral("escape"));
        // A slash in a key separates groups, so a slash left in the escaped name would split it
        // into nested groups and the check below would not find it. The rows share this file and
        // their groups pile up, hence contains() and not a comparison of the whole list.
        settings->setValue(escaped + QStringLiteral("/localPath"), QStringLiteral("x"));
        settings->sync();
        QSettings reread(settings->fileName(), QSettings::IniFormat);
        QVERIFY(reread.childGroups().contains(escaped));
    }

    // Which container a folder's record goes to, and that it is only ever in one.
    void testContainers()
    {
        FolderFixture f;
        auto settings = f.accountSettings();

        // The second argument names the local folder and the first the alias. While no other
        // folder uses "shared", the record belongs in "Folders".
        Folder *first
            = f.addFolder(f.definition(QStringLiteral("first"), QStringLiteral("shared")));
        first->saveToSettings();
        settings->sync();
        QCOMPARE(containersOf(*settings, "first"), QStringList{"Folders"});

        // A second folder of the same local folder (another server folder).
        Folder *second = f.addFolder(
            f.definition(QStringLiteral("second"), QStringLiteral("shared"), "/Other"));
        second->saveToSettings();
        // The first folder's record is still in "Folders" from its earlier save. Saving it again
        // now that it has a twin must write it to "Multifolders" and also remove the old copy.
        first->saveToSettings();
        settings->sync();
        QCOMPARE(containersOf(*settings, "second"), QStringList{"Multifolders"});
        QCOMPARE(containersOf(*settings, "first"), QStringList{"Multifolders"});

        // One loaded from "Folders" stays there.
        first->setSaveInFoldersGroup();
        first->saveToSettings();
        settings->sync();
        QCOMPARE(containersOf(*settings, "first"), QStringList{"Folders"});

        // Once its twin is gone, the other moves to "Folders" and leaves "Multifolders".
        first->removeFromSettings();
        f.removeFolder(first);
        // The second folder's record is checked only after it has saved itself again, now without
        // a twin.
        second->saveToSettings();
        settings->sync();
        QCOMPARE(containersOf(*settings, "first"), QStringList());
        QCOMPARE(containersOf(*settings, "second"), QStringList{"Folders"});

        // Loaded from the placeholders container: stays there even without virtual files.
        Folder *third
            = f.addFolder(f.definition(QStringLiteral("th/ird"), QStringLiteral("third")));
        third->setSaveInFoldersWithPlaceholdersGroup();
        third->saveToSettings();
        settings->sync();
        // The alias has a slash, so the lookup needs the escaped name. Unescaped, the record would
        // sit in a group "ird" inside "th".
        QCOMPARE(containersOf(*settings, "th__SLASH__ird"), QStringList{"FoldersWithPlaceholders"});
        third->removeFromSettings();
        settings->sync();
        QCOMPARE(containersOf(*settings, "th__SLASH__ird"), QStringList());
    }

    // A record another program version wrote is left alone by the folders of this one.
    void testTooNewRecordIsLeftAlone()
    {
        FolderFixture f;
        auto settings = f.accountSettings();
        // The slash opens two levels with one call, and the single endGroup() below closes both.
        settings->beginGroup(QStringLiteral("Folders/future"));
        settings->setValue("localPath", "/somewhere/");
        // Higher than the versions 2 and 3 that save() writes, and accompanied by a key that the
        // saved records here do not have.
        settings->setValue("version", 6);
        settings->setValue("newKey", "kept");
        settings->endGroup();
        settings->sync();

        Folder *folder = f.addFolder(f.definition(QStringLiteral("now"), QStringLiteral("now")));
        // Saving, removing and saving again covers both ways in which a folder changes the
        // containers. The removal must take out only the folder's own group and not the whole
        // container it shares with "future".
        folder->saveToSettings();
        folder->removeFromSettings();
        folder->saveToSettings();

        // No sync is needed for the changes made through settings: QSettings objects on the same
        // file within one process see each other's changes at once.
        QSettings reread(settings->fileName(), QSettings::IniFormat);
        // accountSettings() already stands in the account's group, while this object starts at the
        // top of the file and needs the full path to the same record.
        reread.beginGroup(QStringLiteral("Accounts/1/Folders/future"));
        QCOMPARE(reread.value("version").toInt(), 6);
        QCOMPARE(reread.value("newKey").toString(), QStringLiteral("kept"));
        QCOMPARE(reread.value("localPath").toString(), QStringLiteral("/somewhere/"));
    }
};

// Supplies main(), which creates the application object and runs the slots. The class has Q_OBJECT
// inside a .cpp file, so its generated moc code has to be included below.
QTEST_MAIN(TestFolderDefinition)
#include "testfolderdefinition.moc"
