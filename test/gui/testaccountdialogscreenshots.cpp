// What a person sees of the dialogs an account asks with: the certificate the server's
// connection does not trust, the password asked for when the server refuses the stored one,
// and the browser login run again when the server no longer takes the app password; in a
// light and a dark palette, each window taken from the screen with its frame and saved under
// TAVREL_SCREENSHOT_DIR for review. The checks look at the geometry and at a few pixels: the
// fingerprints break only between their pairs, the issuer's missing names read as the
// subject's, the report fills its area, the check box's frame is seen on a dark window.
#include "accounts/accountmanager.h"
#include "accounts/sslerrordialog.h"
#include "creds/httpcredentialsgui.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "testutils.h"
#include "widgetshots.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

using Screenshots::darkPalette;
using WidgetShots::Shot;
using WidgetShots::takeShot;
using WidgetShots::verifyColours;
using WidgetShots::verifyIndicatorSeen;
using WidgetShots::verifyLayout;

namespace {

void addPaletteRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void usePalette(bool dark)
{
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
}

// The visible top-level window of a type (and name).
template<typename T>
T *visibleWindow(const QString &name = {})
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<T *>(widget);
        if (window && window->isVisible() && (name.isEmpty() || window->objectName() == name))
            return window;
    }
    return nullptr;
}

} // namespace

class TestAccountDialogScreenshots : public QObject
{
    Q_OBJECT

    QSslCertificate _certificate;
    QSslCertificate _intermediate;
    QList<QUrl> _opened;

public slots:
    void open(const QUrl &url) { _opened.append(url); }

private slots:
    void initTestCase()
    {
        // The program's own style, as main() installs it.
        WidgetShots::useProgramLook();
        for (auto [name, certificate] : {std::pair{"untrusted-certificate.pem", &_certificate},
                                         std::pair{"untrusted-intermediate.pem", &_intermediate}}) {
            QFile pem(QStringLiteral(TAVREL_TEST_DATA "/gui/") + QLatin1String(name));
            QVERIFY(pem.open(QIODevice::ReadOnly));
            *certificate = QSslCertificate(pem.readAll(), QSsl::Pem);
            QVERIFY(!certificate->isNull());
        }
        // The browser login hands the user to the browser: the test keeps the address.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        removeAllAccounts();
        waitForAccountsMadeToGo();
    }

    // One certificate, whose report fits the page; then a chain of two, whose report is longer
    // than the page and scrolls.
    void testCertificateDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("chain");
        for (const bool chain : {false, true}) {
            for (const bool dark : {false, true})
                QTest::addRow("%s%s", dark ? "dark" : "light", chain ? "-chain" : "")
                    << dark << chain;
        }
    }

    void testCertificateDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, chain);
        usePalette(dark);

        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(QUrl(QStringLiteral("https://cloud.example:8443/")));
        ZAV::SslErrorDialog dialog(account);
        QList<QSslError> errors{QSslError(QSslError::SelfSignedCertificate, _certificate),
                                QSslError(QSslError::HostNameMismatch, _certificate)};
        if (chain)
            errors.append(QSslError(QSslError::UnableToGetIssuerCertificate, _intermediate));
        QVERIFY(!dialog.checkFailingCertificates(errors));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        auto *trust = dialog.findChild<QCheckBox *>(QStringLiteral("_cbTrustConnect"));
        QVERIFY(trust);

        const Shot shot = takeShot(&dialog);
        QVERIFY(Screenshots::save(shot.image,
                                  QStringLiteral("sslerrordialog-") + QTest::currentDataTag()));
        verifyLayout(&dialog);
        verifyIndicatorSeen(shot, &dialog, trust);

        auto *report = dialog.findChild<QTextBrowser *>(QStringLiteral("_tbErrors"));
        QTextDocument *document = report->document();
        // Every line that holds fingerprint digits ends after a whole pair.
        const QRegularExpression pairs(QStringLiteral("^([0-9a-f]{2}:)*[0-9a-f]{2}:?$"));
        int fingerprintLines = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout *layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QString text = block.text()
                                         .mid(line.textStart(), line.textLength())
                                         .remove(QChar::LineSeparator)
                                         .trimmed();
                if (text.contains(QRegularExpression(QStringLiteral("^[0-9a-f]{2}:")))) {
                    QVERIFY2(pairs.match(text).hasMatch(), qPrintable(text));
                    ++fingerprintLines;
                }
            }
        }
        // SHA-1 (a certificate from 2015), SHA-256 and SHA-512, in rows of 16 pairs; the
        // intermediate certificate is from 2023, without SHA-1.
        QCOMPARE(fingerprintLines, 2 + 2 + 4 + (chain ? 2 + 4 : 0));
        // The fingerprints are in a fixed-pitch font as large as the rest of the report.
        QTextCursor cursor = document->find(QStringLiteral("Fingerprint (SHA-256):"));
        QVERIFY(!cursor.isNull());
        cursor.movePosition(QTextCursor::NextCharacter);
        cursor.movePosition(QTextCursor::Down);
        const QFont fingerprintFont = cursor.charFormat().font();
        QVERIFY2(QFontInfo(fingerprintFont).fixedPitch(), qPrintable(fingerprintFont.family()));
        QVERIFY2(QFontInfo(fingerprintFont).pixelSize()
                     >= QFontInfo(document->defaultFont()).pixelSize(),
                 qPrintable(QString::number(QFontInfo(fingerprintFont).pixelSize())));

        // The issuer's missing names read as the subject's missing names would.
        const QString text = document->toPlainText();
        QVERIFY(text.contains(QLatin1String("Issuer: Example Root CA")));
        QCOMPARE(text.count(QLatin1String("<not specified>")), chain ? 5 : 3);
        QVERIFY(text.contains(QLatin1String("Unit: Operations")));

        // A short report fills its area: no band of empty page under it, nor a scroll bar for
        // a few lines. A long one keeps the dialog's own height and scrolls.
        const int documentHeight = qCeil(document->size().height());
        const int viewHeight = report->viewport()->height();
        if (chain) {
            QCOMPARE(dialog.height(), 560);
            QVERIFY(report->verticalScrollBar()->maximum() > 0);
        } else {
            QVERIFY2(viewHeight - documentHeight < 20,
                     qPrintable(QStringLiteral("%1 px empty").arg(viewHeight - documentHeight)));
            QCOMPARE(report->verticalScrollBar()->maximum(), 0);
        }

        // The errors are readable on the page: their red stands out from its ground.
        QTextCursor error = document->find(QStringLiteral("self-signed"));
        QVERIFY(!error.isNull());
        const QColor red = error.charFormat().foreground().color();
        const QColor page = report->palette().color(QPalette::Base);
        QVERIFY2(qAbs(red.lightness() - page.lightness()) > 70, qPrintable(red.name()));
        QVERIFY(red.red() > red.green() + 60);

        // Trusting enables OK.
        QTest::mouseClick(trust, Qt::LeftButton, {}, QPoint(4, trust->height() / 2));
        QVERIFY(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled());
    }

    // The password the server refused, asked for again with the account's names and the link
    // to the page where app passwords are made.
    void testPasswordDialog_data() { addPaletteRows(); }

    void testPasswordDialog()
    {
        QFETCH(bool, dark);
        usePalette(dark);

        DesktopAccountServer server;
        server.handler().setRootRequiresAuthentication(true);
        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(server.url());
        account->setId(QStringLiteral("7"));
        auto *credentials = new ZAV::HttpCredentialsGui(server.login(), QStringLiteral("old"));
        account->setCredentials(credentials);
        account->setCredentialSetting(QStringLiteral("user"), server.login());
        account->setServerVersion(QStringLiteral("30.0.0"));
        credentials->askFromUser();
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow<QInputDialog>(QStringLiteral("passwordDialog")),
                                 10000);
        auto *dialog = visibleWindow<QInputDialog>(QStringLiteral("passwordDialog"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()));
        dialog->setTextValue(QStringLiteral("a new password"));

        const Shot shot = takeShot(dialog);
        QVERIFY(Screenshots::save(shot.image,
                                  QStringLiteral("passworddialog-") + QTest::currentDataTag()));
        verifyLayout(dialog);
        auto *label = dialog->findChild<QLabel *>();
        verifyColours(shot, dialog, label);
        QVERIFY(label->text().contains(QLatin1String("Click here")));

        QSignalSpy asked(credentials, &ZAV::AbstractCredentials::asked);
        dialog->reject();
        QVERIFY(asked.count() == 1 || asked.wait(5000));
    }

    // The browser login run again for an account whose app password the server refuses: the
    // dialog waits for the login in the browser.
    void testReloginDialog_data() { addPaletteRows(); }

    void testReloginDialog()
    {
        QFETCH(bool, dark);
        usePalette(dark);

        DesktopAccountServer server;
        ZAV::AccountPtr account = server.makeAccount(QStringLiteral("refused"));
        auto *credentials = qobject_cast<ZAV::WebFlowCredentials *>(account->credentials());
        QVERIFY(credentials);
        _opened.clear();
        credentials->askFromUser();
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow<ZAV::WebFlowCredentialsDialog>(), 10000);
        auto *dialog = visibleWindow<ZAV::WebFlowCredentialsDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()));
        // The login page went to the browser; the dialog waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!_opened.isEmpty(), 10000);

        const Shot shot = takeShot(dialog);
        QVERIFY(Screenshots::save(shot.image,
                                  QStringLiteral("relogindialog-") + QTest::currentDataTag()));
        verifyLayout(dialog);
        verifyColours(shot, dialog, dialog->findChild<QLabel *>(QStringLiteral("infoLabel")));

        QSignalSpy asked(credentials, &ZAV::AbstractCredentials::asked);
        dialog->close();
        QVERIFY(asked.count() == 1 || asked.wait(5000));
    }
};

QTEST_MAIN(TestAccountDialogScreenshots)
#include "testaccountdialogscreenshots.moc"
