// What a person sees of the boxes the file manager's menu entries bring up, in a light and a
// dark palette and the program's own style: the question before leaving a share of another
// user, the refusal to encrypt a folder of an account without keys, the question before
// encrypting one of an account with keys and the box after it, and the question before
// uploading a folder. The menu's commands come over the shell extensions' socket, as a file
// manager sends them; the pictures are saved under TAVREL_SCREENSHOT_DIR for review.
#include "folders/folder.h"
#include "folders/folderman.h"
#include "screenshots.h"
#include "socketapi/socketapi.h"
#include "socketapifixture.h"
#include "widgetshots.h"

#include "accounts/accountmanager.h"
#include "e2eemetadatafixture.h"
#include "e2eeservice.h"
#include "encryption/clientsideencryption.h"
#include "testutils.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using WidgetShots::checkedBoxShot;
using WidgetShots::shownBox;
using ZAV::Folder;
using ZAV::SocketApi;

class TestShellQuestionScreenshots : public QObject
{
    Q_OBJECT

    // Takes the picture of the named box once it shows (also from within the box's own event
    // loop) and answers it with the button.
    void pictureAndAnswer(const QString &boxName, const QString &picture,
                          QMessageBox::StandardButton answer, bool *done)
    {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [=] {
            QMessageBox *box = shownBox(boxName);
            if (!box)
                return;
            poll->stop();
            poll->deleteLater();
            checkedBoxShot(box, picture);
            box->button(answer)->click();
            *done = true;
        });
        poll->start(20);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ZAV::Folder *>("ZAV::Folder*");
        // The program's own style, as main() installs it.
        WidgetShots::useProgramLook();
    }

    void testLeaveShareQuestion_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testLeaveShareQuestion()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette()
                                      : QApplication::style()->standardPalette());

        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("Holiday photos from Bob/lake.jpg"), "jpg");
        f.remote().find(QStringLiteral("Holiday photos from Bob"))->permissions
            = QStringLiteral("SRDNVCK");
        f.handler().mergeCapabilities(f.handler().sharing().capabilities());
        Folder *folder = f.addFolder(QStringLiteral("s"), QStringLiteral("Shared"));
        QVERIFY(folder);
        f.folderMan().setSyncEnabled(false);
        LineClient client(SocketApi::serverPath());

        bool done = false;
        pictureAndAnswer(QStringLiteral("leaveShareQuestion"),
                         QStringLiteral("leavesharequestion-") + QTest::currentDataTag(),
                         QMessageBox::Cancel, &done);
        client.send(QStringLiteral("LEAVESHARE:")
                    + f.pathOf(folder, QStringLiteral("Holiday photos from Bob")));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(f.remote().find(QStringLiteral("Holiday photos from Bob")));
    }

    void testEncryptWithoutKeys_data() { testLeaveShareQuestion_data(); }

    void testEncryptWithoutKeys()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette()
                                      : QApplication::style()->standardPalette());

        SocketApiFixture f;
        f.handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        f.remote().mkdir(QStringLiteral("Contracts"));
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("Work"));
        QVERIFY(folder);
        LineClient client(SocketApi::serverPath());

        bool done = false;
        pictureAndAnswer(QStringLiteral("encryptFolderErrorBox"),
                         QStringLiteral("encryptfoldererror-") + QTest::currentDataTag(),
                         QMessageBox::Ok, &done);
        client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QStringLiteral("Contracts")));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(!f.remote().find(QStringLiteral("Contracts"))->encrypted);
    }

    // With keys the user is asked first, and told afterwards. Making the keys is slow under the
    // sanitizers, so one account serves both palettes, each encrypting a folder of its own.
    void testEncryptQuestionAndDone()
    {
        SocketApiFixture f;
        f.handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        const std::pair<bool, QString> rounds[]
            = {{false, QStringLiteral("Contracts")}, {true, QStringLiteral("Tax returns 2024")}};
        for (const auto &[dark, name] : rounds)
            f.remote().mkdir(name);
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("Work"));
        QVERIFY(folder);
        QVERIFY(f.setUpEncryption());
        LineClient client(SocketApi::serverPath());

        for (const auto &[dark, name] : rounds) {
            const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            QApplication::setPalette(dark ? Screenshots::darkPalette()
                                          : QApplication::style()->standardPalette());
            bool asked = false;
            pictureAndAnswer(QStringLiteral("encryptFolderQuestion"),
                             QStringLiteral("encryptfolderquestion") + suffix, QMessageBox::Yes,
                             &asked);
            client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, name));
            QTRY_VERIFY_WITH_TIMEOUT(asked, TestUtils::timeBudgetMs(10000));
            bool told = false;
            pictureAndAnswer(QStringLiteral("encryptFolderDoneBox"),
                             QStringLiteral("encryptfolderdone") + suffix, QMessageBox::Ok, &told);
            QTRY_VERIFY_WITH_TIMEOUT(told, TestUtils::timeBudgetMs(30000));

            // Encrypted on the server: flagged, its lock given back, and its metadata, stored
            // under the id the client knows it by, opens with the account's private key and
            // names nothing yet. The journal knows it too.
            const FakeServer::ServerItem *item = f.remote().find(name);
            QVERIFY(item && item->encrypted);
            const ZAV::SyncJournalFileRecord record = FolderFixture::record(folder, name);
            QVERIFY(record.isE2eEncrypted());
            QVERIFY(!f.handler().e2ee().lock(record.numericFileId()));
            const ZAV::AccountPtr account = f.folders().account();
            const QJsonObject read{
                {QStringLiteral("op"), QStringLiteral("read2")},
                {QStringLiteral("document"),
                 QString::fromUtf8(f.handler().e2ee().metadata(record.numericFileId()))},
                {QStringLiteral("userId"), account->davUser()},
                {QStringLiteral("privateKey"), QString::fromLatin1(account->e2e()->privateKey())}};
            QString error;
            const QJsonObject inner = E2eeMetadataFixture::runDocuments(read, &error)
                                          .value(QStringLiteral("inner"))
                                          .toObject();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(inner.contains(QStringLiteral("keyChecksums")));
            QVERIFY(inner.value(QStringLiteral("files")).toObject().isEmpty());
        }
    }

    // Another program asks to upload a folder of this computer: the user decides first.
    void testUploadQuestion_data() { testLeaveShareQuestion_data(); }

    void testUploadQuestion()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette()
                                      : QApplication::style()->standardPalette());

        SocketApiFixture f;
        ZAV::AccountManager::instance()->addAccountState(f.folders().accountStatePtr());
        const auto forget = qScopeGuard([] { ZAV::AccountManager::instance()->shutdown(); });
        QVERIFY(f.folders().connectAccount());
        QTemporaryDir source;
        QVERIFY(TestUtils::writeFile(source.filePath(QStringLiteral("Invoice 2024-03.pdf")), "a"));
        LineClient client(SocketApi::serverPath());

        bool done = false;
        pictureAndAnswer(QStringLiteral("uploadFolderQuestion"),
                         QStringLiteral("uploadfolderquestion-") + QTest::currentDataTag(),
                         QMessageBox::Cancel, &done);
        const QJsonObject arguments{
            {QStringLiteral("localPath"), source.path()},
            {QStringLiteral("remotePath"), QStringLiteral("/Scans/Invoices")},
            {QStringLiteral("pattern"), QStringLiteral(".*\\.pdf")},
            {QStringLiteral("account"),
             QJsonObject{{QStringLiteral("name"), f.folders().account()->displayName()}}}};
        const QJsonObject request{{QStringLiteral("id"), QStringLiteral("up")},
                                  {QStringLiteral("arguments"), arguments}};
        const QString prefix = QStringLiteral("V2/UPLOAD_FILES_FROM_RESULT:");
        const QStringList lines = client.request(
            QStringLiteral("V2/UPLOAD_FILES_FROM:")
                + QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
            prefix, 30000);
        QVERIFY(done);
        QVERIFY(!lines.isEmpty() && lines.constLast().startsWith(prefix));
        QVERIFY(lines.constLast().contains(QStringLiteral("The user declined the upload")));
        QVERIFY(!f.remote().exists(QStringLiteral("Scans")));
    }
};

QTEST_MAIN(TestShellQuestionScreenshots)
#include "testshellquestionscreenshots.moc"
