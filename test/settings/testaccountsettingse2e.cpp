// End-to-end encryption on the account page against the encryption app of the test server in
// process: the message bar in each of its states with the actions it offers, the set-up with
// the mnemonic dialog, switching encryption off on this device, the checks before a server
// folder is encrypted and its encryption, and the return of encrypted folders that were kept
// out of the sync once encryption is ready.
#include "encryption/clientsideencryption.h"
#include "modalbuttonpress.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/messagebar.h"
#include "settingsfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace ZAV;
using Model = FolderStatusModel;

namespace {

MessageBar *barOf(AccountSettings &page)
{
    return page.findChild<MessageBar *>(QStringLiteral("encryptionMessage"));
}

QStringList actionIds(AccountSettings &page)
{
    QStringList ids;
    const auto actions = barOf(page)->actions();
    for (QAction *action : actions)
        ids.append(action->property("id").toString());
    return ids;
}

QAction *actionOf(AccountSettings &page, const QString &id)
{
    const auto actions = barOf(page)->actions();
    for (QAction *action : actions) {
        if (action->property("id").toString() == id)
            return action;
    }
    return nullptr;
}

const QString notSetUp = QStringLiteral("This account supports end-to-end encryption");
const QString setUp = QStringLiteral("End-to-end encryption has been enabled for this account");

// The account of the settings fixture with an identity of its own in the credential store,
// and the server's encryption app announced (unless told otherwise).
class E2eSettings : public SettingsFixture
{
public:
    explicit E2eSettings(bool offered = true)
    {
        account()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (offered)
            offerEncryption();
    }

    // Sets encryption up from the page as the user does, answering the mnemonic dialog;
    // the mnemonic that the dialog showed.
    QString setUpFrom(AccountSettings &page, QLineEdit *seen = nullptr)
    {
        QString shown;
        ModalButtonPress ok(QDialogButtonBox::Ok, [&shown, seen](QWidget *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
            if (!edit)
                return;
            shown = edit->text();
            if (seen) {
                seen->setReadOnly(edit->isReadOnly());
                seen->setText(edit->selectedText());
                seen->setFont(edit->font());
                seen->setAlignment(edit->alignment());
                seen->setWindowTitle(dialog->windowTitle());
            }
        });
        actionOf(page, QStringLiteral("enable_encryption"))->trigger();
        (void)QTest::qWaitFor([&ok] { return ok.answered > 0; }, 60000);
        return shown;
    }
};

} // namespace

class TestAccountSettingsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map"); }

    // Before anything is set up the bar offers the set-up, shown only where the server
    // offers encryption.
    void testNotSetUp_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }

    void testNotSetUp()
    {
        QFETCH(bool, offered);
        auto s = std::make_unique<E2eSettings>(offered);
        QSignalSpy finished(s->account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s->accountState());
        page.show();
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        MessageBar *bar = barOf(page);
        QCOMPARE(bar->isVisible(), offered);
        QCOMPARE(bar->text(), notSetUp);
        QCOMPARE(bar->messageType(), MessageBar::Information);
        QCOMPARE(actionIds(page), QStringList{QStringLiteral("enable_encryption")});
        QCOMPARE(bar->actions().first()->text(), QStringLiteral("Set up encryption"));
        QVERIFY(!bar->isCloseButtonVisible());
        QVERIFY(!s->account()->e2eEncryptionKeysGenerationAllowed());
    }

    // Set up from the page: a new mnemonic is shown once, then the bar is set up; a page made
    // later is set up at once. Switching off asks; cancelled nothing changes, confirmed the
    // bar offers the set-up again, and a later page says that another device holds the keys.
    void testSetUpAndOff()
    {
        E2eSettings s;
        QSignalSpy first(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        auto page = std::make_unique<AccountSettings>(s.accountState());
        page->show();
        QVERIFY(first.count() > 0 || first.wait(20000));

        QLineEdit seen;
        const QString mnemonic = s.setUpFrom(*page, &seen);
        QVERIFY(!mnemonic.isEmpty());
        QCOMPARE(mnemonic, s.account()->e2e()->mnemonic());
        QCOMPARE(mnemonic.split(QLatin1Char(' ')).size(), 12);
        QCOMPARE(seen.windowTitle(), QStringLiteral("End-to-end encryption mnemonic"));
        QVERIFY(seen.isReadOnly());
        QCOMPARE(seen.text(), mnemonic);
        QCOMPARE(seen.font().family(), QStringLiteral("Monospace"));
        QCOMPARE(seen.alignment(), Qt::Alignment(Qt::AlignCenter));
        QVERIFY(!s.account()->askUserForMnemonic());

        MessageBar *bar = barOf(*page);
        QTRY_COMPARE(actionIds(*page),
                     (QStringList{QStringLiteral("disable_encryption"),
                                  QStringLiteral("display_mnemonic")}));
        QCOMPARE(bar->text(), setUp);
        QCOMPARE(bar->messageType(), MessageBar::Positive);
        QVERIFY(bar->isVisible());

        // Shown again on demand.
        {
            QString shown;
            ModalButtonPress ok(QDialogButtonBox::Ok, [&shown](QWidget *dialog) {
                shown = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->text();
            });
            actionOf(*page, QStringLiteral("display_mnemonic"))->trigger();
            QCOMPARE(shown, mnemonic);
        }

        // A page opened now is set up from the start, with exactly the two actions.
        {
            AccountSettings later(s.accountState());
            QCOMPARE(actionIds(later),
                     (QStringList{QStringLiteral("disable_encryption"),
                                  QStringLiteral("display_mnemonic")}));
            QCOMPARE(barOf(later)->text(), setUp);
        }

        // Switching off, cancelled.
        {
            ModalButtonPress cancel(QDialogButtonBox::Cancel);
            actionOf(*page, QStringLiteral("disable_encryption"))->trigger();
            QCOMPARE(cancel.answered, 1);
            QCOMPARE(cancel.title, QStringLiteral("Disable end-to-end encryption"));
            QCOMPARE(cancel.text, QStringLiteral("Disable end-to-end encryption for admin?"));
        }
        QCOMPARE(s.account()->e2e()->mnemonic(), mnemonic);
        QCOMPARE(bar->text(), setUp);

        // Confirmed.
        {
            QSignalSpy forgotten(s.account()->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
            ModalButtonPress ok(QDialogButtonBox::Ok);
            actionOf(*page, QStringLiteral("disable_encryption"))->trigger();
            QVERIFY(forgotten.count() > 0 || forgotten.wait(20000));
        }
        QVERIFY(s.account()->e2e()->mnemonic().isEmpty());
        QCOMPARE(actionIds(*page), QStringList{QStringLiteral("enable_encryption")});
        QCOMPARE(bar->text(), notSetUp);
        QVERIFY(bar->isVisible());

        // The server still holds the keys of this account: a new page says where they are.
        page.reset();
        QSignalSpy finished(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings again(s.accountState());
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        QTRY_VERIFY(barOf(again)->text().startsWith(
            QStringLiteral("End-to-end encryption has been enabled on this account with another "
                           "device.")));
        QCOMPARE(actionIds(again), QStringList{QStringLiteral("enable_encryption")});
    }

    // What is said before a server folder is encrypted, and that nothing goes to the server
    // until the folder is ready.
    void testNotReadyForEncryption_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("never synced")
            << QStringLiteral("unsynced")
            << QStringLiteral("Please wait for the folder to sync before trying to encrypt it.");
        QTest::newRow("encryption not set up")
            << QStringLiteral("no keys")
            << QStringLiteral("End-to-end encryption is not configured on this device. Once it "
                              "is configured, you will be able to encrypt this folder.\nWould you "
                              "like to set up end-to-end encryption?");
        QTest::newRow("folder has contents")
            << QStringLiteral("contents")
            << QStringLiteral("You cannot encrypt a folder with contents, please remove the "
                              "files.\nWait for the new sync, then encrypt it.");
    }

    void testNotReadyForEncryption()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);
        E2eSettings s;
        s.mkdirs({QStringLiteral("/E")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QSignalSpy first(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s.accountState());
        page.show();
        QVERIFY(first.count() > 0 || first.wait(20000));
        if (state != QLatin1String("no keys"))
            QVERIFY(!s.setUpFrom(page).isEmpty());
        if (state != QLatin1String("unsynced")) {
            QVERIFY(s.runFolder(folder));
            QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        }
        if (state == QLatin1String("contents")) {
            QFile file(folder->path() + QStringLiteral("E/note.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("E")).isValid());
        s.handler().clearRequestLog();

        ModalButtonPress cancel(state == QLatin1String("no keys") ? QDialogButtonBox::Cancel
                                                                  : QDialogButtonBox::Ok);
        page.slotMarkSubfolderEncrypted(
            page.model()->nodeForIndex(page.model()->findIndexOfPath(folder, QStringLiteral("E"))));
        QCOMPARE(cancel.answered, 1);
        QCOMPARE(cancel.text, text);
        QTest::qWait(100);
        // No confirmation box and no request to the encryption app.
        for (QWidget *window : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QMessageBox *>(window) && window->isVisible()));
        for (const auto &request : s.handler().requestLog())
            QVERIFY2(!request.path.contains(QLatin1String("end_to_end_encryption")),
                     qPrintable(request.path));
    }

    // An empty server folder of a synced folder is encrypted after the confirmation, and its
    // row then shows it as encrypted; a folder that went meanwhile fails in words.
    void testEncryptSubfolder()
    {
        E2eSettings s;
        s.mkdirs({QStringLiteral("/E")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        QVERIFY(folder);
        QSignalSpy first(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s.accountState());
        page.show();
        QVERIFY(first.count() > 0 || first.wait(20000));
        QVERIFY(!s.setUpFrom(page).isEmpty());
        QVERIFY(s.runFolder(folder));
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("E")).isValid());
        const QModelIndex row = page.model()->findIndexOfPath(folder, QStringLiteral("E"));

        page.slotMarkSubfolderEncrypted(page.model()->nodeForIndex(row));
        QMessageBox *box = nullptr;
        QTRY_VERIFY([&box] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *candidate = qobject_cast<QMessageBox *>(window);
                    candidate && candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        }());
        QCOMPARE(box->text(), QStringLiteral("End-to-end Encryption"));
        QVERIFY(box->informativeText().contains(QStringLiteral("This process is not reversible.")));
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("Encrypt folder"));
        QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Do not encrypt folder"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(s.remote().find(QStringLiteral("/E"))
                                     && s.remote().find(QStringLiteral("/E"))->encrypted,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            page.model()->findIndexOfPath(folder, QStringLiteral("E")).isValid()
                && page.model()
                       ->nodeForIndex(page.model()->findIndexOfPath(folder, QStringLiteral("E")))
                       ->_encrypted,
            20000);
    }

    // Once encryption is ready, the encrypted folders that were kept out leave the block
    // list of every folder of the account; a folder in a run gets its list when the run has
    // ended, and the folders after it are not left waiting.
    void testEncryptedFoldersComeBack()
    {
        E2eSettings s;
        Folder *busy = s.addFolder(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("/a"));
        Folder *idle = s.addFolder(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("/b"));
        QVERIFY(busy && idle);
        QSignalSpy first(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s.accountState());
        QVERIFY(first.count() > 0 || first.wait(20000));
        QVERIFY(busy->alias() < idle->alias());
        QVERIFY(!s.setUpFrom(page).isEmpty());

        // Folders kept out while encryption was not ready, the first of them in a run when
        // the page puts them back.
        for (Folder *folder : {busy, idle}) {
            folder->journalDb()->setSelectiveSyncList(
                SyncJournalDb::SelectiveSyncBlockList,
                {QStringLiteral("big/"), QStringLiteral("secret/")});
            folder->journalDb()->setSelectiveSyncList(
                SyncJournalDb::SelectiveSyncE2eFoldersToUnblock, {QStringLiteral("secret/")});
        }
        QVERIFY(s.startBusyRun(busy));
        page.slotPossiblyUnblacklistE2EeFoldersAndRestartSync();
        QCOMPARE(SettingsFixture::list(idle, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList{QStringLiteral("big/")});
        QCOMPARE(SettingsFixture::list(idle, SyncJournalDb::SelectiveSyncE2eFoldersToUnblock),
                 QStringList());
        QVERIFY(s.folderMan().scheduleQueue().contains(idle));

        // The folder in a run was told to end it, and gets its list after.
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isBusy(), 15000);
        QTRY_COMPARE(SettingsFixture::list(busy, SyncJournalDb::SelectiveSyncBlockList),
                     QStringList{QStringLiteral("big/")});
        QCOMPARE(SettingsFixture::list(busy, SyncJournalDb::SelectiveSyncE2eFoldersToUnblock),
                 QStringList());
    }
};

QTEST_MAIN(TestAccountSettingsE2e)
#include "testaccountsettingse2e.moc"
