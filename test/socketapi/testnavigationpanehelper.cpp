// The folders' entries in the file manager's navigation pane, read back from the registry
// stand-in (in the test's own home): the values of each entry, the titles, the replacement of
// every entry when the option goes off and on, other programs' entries, and the batching.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "folders/folderman.h"
#include "folders/navigationpanehelper.h"
#include "platform/registry.h"
#include "serveraccount.h"
#include "socketapifixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace ZAV;
using Platform::Registry;
using Platform::RegistryScope;
using Platform::RegistryValue;
using Platform::RegistryValueType;

namespace {

// Ends in a backslash, as do the two CLSID paths below, so that an id can be appended directly to
// name a subkey. In a raw string that last backslash is a plain character.
const QString nameSpace
    = QStringLiteral(R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Desktop\NameSpace\)");
// No backslash at the end: here the id is the name of a value inside this one key, not a subkey.
const QString newStartPanel = QStringLiteral(
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\HideDesktopIcons\NewStartPanel)");
const QString classes = QStringLiteral(R"(Software\Classes\CLSID\)");
// The second copy of the class entry, under Wow6432Node. The tests expect it to match the first
// one, both when an entry is written and when it goes.
const QString classes32 = QStringLiteral(R"(Software\Classes\Wow6432Node\CLSID\)");

// The value, or one of type Binary with the error number as its bytes when it cannot be read.
RegistryValue valueOf(const QString &key, const QString &name = QString())
{
    // A failed read gives a value that cannot equal the strings and numbers the tests expect, so a
    // plain QCOMPARE also catches a missing value. Error 2, for example, comes back as Binary
    // holding the text "2". The Binary type alone can therefore serve as a check for absence.
    RegistryValue value;
    if (const int error = Registry(RegistryScope::CurrentUser).readValue(key, name, &value))
        return RegistryValue::fromBinary(QByteArray::number(error));
    return value;
}

// Tells whether a key can be found; an error of whatever kind counts as absent. It cannot see a
// single value inside a key, for which valueOf is needed.
bool keyExists(const QString &key)
{
    return Registry(RegistryScope::CurrentUser).checkKey(key) == 0;
}

// Formats the id that the folder carries at this moment. Switching the option off clears it and
// switching it on gives a new one, so a test that needs the earlier id must keep the returned
// string.
QString idOf(Folder *folder)
{
    return folder->definition().navigationPaneClsid.toString(QUuid::WithBraces);
}

// Waits for the pass that a request started.
bool waitForPass(NavigationPaneHelper *helper)
{
    // The spy counts from here on, so a pass that ended before the call goes unnoticed. Call this
    // straight after the request, without running the event loop in between. It returns as soon as
    // the signal comes, or false after five seconds.
    QSignalSpy updated(helper, &NavigationPaneHelper::registryUpdated);
    return updated.wait(5000);
}

// Puts accounts into the global AccountManager for the length of a scope. The destructor also runs
// when a failed QVERIFY leaves the test early, so the accounts don't leak into the next test. It
// shuts down the whole manager, not just the accounts given here.
class ManagedAccounts
{
public:
    explicit ManagedAccounts(const QList<AccountStatePtr> &accounts)
    {
        for (const AccountStatePtr &account : accounts)
            AccountManager::instance()->addAccountState(account);
    }
    ~ManagedAccounts() { AccountManager::instance()->shutdown(); }
};

} // namespace

class TestNavigationPaneHelper : public QObject
{
    Q_OBJECT

private slots:
    void testEntryOfAFolder()
    {
        SocketApiFixture f;
        NavigationPaneHelper *helper = f.folderMan().navigationPaneHelper();
        // The option comes first: with it on, the new folder has an id as soon as addFolder
        // returns, while the registry is written later, in the pass.
        helper->setShowInExplorerNavigationPane(true);
        Folder *folder = f.addFolder(QStringLiteral("d"), QStringLiteral("Docs"),
                                     QStringLiteral("/Docs"), false);
        QVERIFY(folder);
        QVERIFY(!folder->definition().navigationPaneClsid.isNull());
        QVERIFY(waitForPass(helper));

        const QString id = idOf(folder);
        // Key names and the value name are built from this same text, so its spelling is pinned
        // down to lower case.
        QCOMPARE(id, id.toLower());
        const QString target = QDir::toNativeSeparators(folder->cleanPath());
        // The icon is the running executable, which here is the test program itself.
        const QString icon = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        // The explicit QString gives the braced list one element type, even where string
        // concatenation yields a builder expression instead of a QString.
        for (const QString &key : {QString(classes + id), QString(classes32 + id)}) {
            QCOMPARE(valueOf(key), RegistryValue::fromString(QStringLiteral("Docs")));
            QCOMPARE(valueOf(key + QStringLiteral("\\DefaultIcon")),
                     RegistryValue::fromString(icon));
            QCOMPARE(valueOf(key, QStringLiteral("System.IsPinnedToNameSpaceTree")),
                     RegistryValue::fromDWord(1));
            QCOMPARE(valueOf(key, QStringLiteral("SortOrderIndex")),
                     RegistryValue::fromDWord(0x41));
            // The value's type is compared along with its text: the path holds a %systemroot%
            // variable, which readers expand only for ExpandString.
            QCOMPARE(
                valueOf(key + QStringLiteral("\\InProcServer32")),
                RegistryValue::fromString(QStringLiteral(R"(%systemroot%\system32\shell32.dll)"),
                                          RegistryValueType::ExpandString));
            QCOMPARE(valueOf(key + QStringLiteral("\\Instance"), QStringLiteral("CLSID")),
                     RegistryValue::fromString(
                         QStringLiteral("{0E5AAE11-A475-4c5b-AB00-C66DE400274E}")));
            QCOMPARE(valueOf(key + QStringLiteral("\\Instance\\InitPropertyBag"),
                             QStringLiteral("Attributes")),
                     RegistryValue::fromDWord(0x11));
            QCOMPARE(valueOf(key + QStringLiteral("\\Instance\\InitPropertyBag"),
                             QStringLiteral("TargetFolderPath")),
                     RegistryValue::fromString(target));
            QCOMPARE(
                valueOf(key + QStringLiteral("\\ShellFolder"), QStringLiteral("FolderValueFlags")),
                RegistryValue::fromDWord(0x28));
            // A different value from the Attributes under InitPropertyBag above, though the name
            // is the same. With its top bit set it is too large for a signed 32-bit int, so it has
            // to stay unsigned all the way.
            QCOMPARE(valueOf(key + QStringLiteral("\\ShellFolder"), QStringLiteral("Attributes")),
                     RegistryValue::fromDWord(0xF080004D));
        }
        QCOMPARE(valueOf(nameSpace + id), RegistryValue::fromString(QStringLiteral("Docs")));
        QCOMPARE(valueOf(nameSpace + id, QStringLiteral("ApplicationName")),
                 RegistryValue::fromString(QStringLiteral("Tavrel")));
        QCOMPARE(valueOf(newStartPanel, id), RegistryValue::fromDWord(1));

        // The id is saved with the folder's definition, so the entry survives a restart.
        auto settings = f.folders().accountSettings();
        // Looks through two levels, the groups and the aliases within them, as the test doesn't
        // assume the group's name. The ids are compared as QUuid, so the way the settings spell
        // them doesn't matter.
        bool found = false;
        for (const QString &group : settings->childGroups()) {
            settings->beginGroup(group);
            for (const QString &alias : settings->childGroups()) {
                if (settings->value(alias + QStringLiteral("/navigationPaneClsid")).toUuid()
                    == folder->definition().navigationPaneClsid)
                    found = true;
            }
            // Goes back to the outer level; without it the next beginGroup would open a group
            // nested in this one.
            settings->endGroup();
        }
        QVERIFY(found);
    }

    // With one account, the folder on the remote root is titled "Tavrel" and the other by its own
    // name, "Docs". With two accounts, " - " and the account's name are added to both.
    void testTitles()
    {
        SocketApiFixture f;
        NavigationPaneHelper *helper = f.folderMan().navigationPaneHelper();
        helper->setShowInExplorerNavigationPane(true);
        Folder *root
            = f.addFolder(QStringLiteral("r"), QStringLiteral("Root"), QStringLiteral("/"), false);
        Folder *docs = f.addFolder(QStringLiteral("d"), QStringLiteral("Docs"),
                                   QStringLiteral("/Docs"), false);
        QVERIFY(root && docs);
        QVERIFY(waitForPass(helper));
        QCOMPARE(valueOf(classes + idOf(root)),
                 RegistryValue::fromString(QStringLiteral("Tavrel")));
        QCOMPARE(valueOf(nameSpace + idOf(docs)),
                 RegistryValue::fromString(QStringLiteral("Docs")));

        // A second account: every title names its account.
        AccountPtr second
            = inProcessAccount(&f.handler(), QUrl(QStringLiteral("http://second.test")));
        second->setId(QStringLiteral("2"));
        // The fixture's own account has to be added as well, or the manager would not hold two.
        // Declared after the fixture, this object is destroyed first, so the shutdown runs while
        // the fixture still exists.
        ManagedAccounts managed(
            {f.folders().accountStatePtr(), AccountStatePtr(new AccountState(second))});
        // The test asks for the pass itself, so it doesn't depend on a change of accounts starting
        // one.
        helper->requestRegistryUpdate();
        QVERIFY(waitForPass(helper));
        const QString pretty = f.folders().account()->prettyName();
        QCOMPARE(valueOf(classes + idOf(root)),
                 RegistryValue::fromString(QStringLiteral("Tavrel - ") + pretty));
        QCOMPARE(valueOf(nameSpace + idOf(docs)),
                 RegistryValue::fromString(QStringLiteral("Docs - ") + pretty));
    }

    void testOffAndOnReplacesEveryEntry()
    {
        SocketApiFixture f;
        NavigationPaneHelper *helper = f.folderMan().navigationPaneHelper();
        helper->setShowInExplorerNavigationPane(true);
        Folder *folder = f.addFolder(QStringLiteral("d"), QStringLiteral("Docs"),
                                     QStringLiteral("/Docs"), false);
        QVERIFY(folder);
        QVERIFY(waitForPass(helper));
        // Kept now, because switching the option off clears the id in the definition.
        const QString old = idOf(folder);
        QVERIFY(keyExists(classes + old));

        helper->setShowInExplorerNavigationPane(false);
        // Checked before waiting: the id goes at once, the registry keys only with the pass that
        // follows.
        QVERIFY(folder->definition().navigationPaneClsid.isNull());
        QVERIFY(waitForPass(helper));
        for (const QString &key :
             {QString(classes + old), QString(classes32 + old), QString(nameSpace + old)})
            QVERIFY2(!keyExists(key), qPrintable(key));
        // The id is a value in a key shared with other icons, so the key's existence would say
        // nothing.
        QVERIFY(valueOf(newStartPanel, old).type == RegistryValueType::Binary);

        helper->setShowInExplorerNavigationPane(true);
        QVERIFY(waitForPass(helper));
        const QString fresh = idOf(folder);
        // The folder doesn't get its earlier id back; the entry is a new one.
        QVERIFY(fresh != old);
        QVERIFY(keyExists(classes + fresh) && keyExists(classes32 + fresh)
                && keyExists(nameSpace + fresh));
        QVERIFY(!keyExists(classes + old));

        // Removing the folder takes its entry away.
        f.folderMan().removeFolder(folder);
        // From here on the test uses the saved id and no longer touches the removed folder.
        QVERIFY(waitForPass(helper));
        QVERIFY(!keyExists(nameSpace + fresh));
    }

    // Entries are told apart by their ApplicationName, compared with case: "tavrel" counts as
    // another program's, "Tavrel" as this one's. The ids are random, so none of them belongs to a
    // folder.
    void testEntriesOfOtherProgramsStay()
    {
        SocketApiFixture f;
        Registry registry(RegistryScope::CurrentUser);
        const QString lowerCase = QUuid::createUuid().toString(QUuid::WithBraces);
        const QString other = QUuid::createUuid().toString(QUuid::WithBraces);
        const QString ours = QUuid::createUuid().toString(QUuid::WithBraces);
        QCOMPARE(registry.writeValue(nameSpace + lowerCase, QStringLiteral("ApplicationName"),
                                     RegistryValue::fromString(QStringLiteral("tavrel"))),
                 0);
        QCOMPARE(registry.writeValue(nameSpace + other, QStringLiteral("ApplicationName"),
                                     RegistryValue::fromString(QStringLiteral("Other Cloud"))),
                 0);
        QCOMPARE(registry.writeValue(nameSpace + ours, QStringLiteral("ApplicationName"),
                                     RegistryValue::fromString(QStringLiteral("Tavrel"))),
                 0);
        // Seeded in the first class path but not under Wow6432Node, so the clean-up also has to
        // cope with an entry that is only partly there.
        QCOMPARE(registry.writeValue(classes + ours, QString(),
                                     RegistryValue::fromString(QStringLiteral("stale"))),
                 0);

        NavigationPaneHelper *helper = f.folderMan().navigationPaneHelper();
        helper->setShowInExplorerNavigationPane(true);
        QVERIFY(waitForPass(helper));
        QVERIFY(keyExists(nameSpace + lowerCase));
        QVERIFY(keyExists(nameSpace + other));
        // A stale entry of this program that no folder carries goes.
        QVERIFY(!keyExists(nameSpace + ours));
        QVERIFY(!keyExists(classes + ours));
    }

    void testRequestsAreBatched()
    {
        SocketApiFixture f;
        NavigationPaneHelper *helper = f.folderMan().navigationPaneHelper();
        // A pass comes without this test having asked for one. It is waited out before the spy is
        // made, or it would be counted below.
        QVERIFY(waitForPass(helper));
        QSignalSpy updated(helper, &NavigationPaneHelper::registryUpdated);
        QElapsedTimer timer;
        timer.start();
        helper->setShowInExplorerNavigationPane(true);
        QVERIFY(
            f.addFolder(QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("/"), false));
        // Runs the event loop between the two requests, so they are separate in time and not
        // merged merely by sharing one turn of the loop.
        QTest::qWait(100);
        QVERIFY(
            f.addFolder(QStringLiteral("2"), QStringLiteral("Two"), QStringLiteral("/"), false));
        QVERIFY(updated.wait(5000));
        // The pass came well after the second request at about 100 ms, so it could cover both.
        QVERIFY(timer.elapsed() >= 450);
        // Leaves time for a surplus pass to show up. If the second request had a delay of 450 ms
        // of its own, its pass would come at about 550 ms, well inside this wait.
        QTest::qWait(800);
        QCOMPARE(updated.size(), 1);
    }
};

// Supplies main(), which runs the private slots as tests. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNavigationPaneHelper)
#include "testnavigationpanehelper.moc"
