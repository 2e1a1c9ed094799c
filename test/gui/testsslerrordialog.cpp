// The certificate error handler and its dialog: certificates the account approved pass
// silently, unknown ones are reported once each with all their errors, fingerprints and names,
// and the user's decision comes back to the account. Certificates with chosen names and dates
// are made with python3-cryptography, an implementation that is not ours.
#include "accounts/accountmanager.h"
#include "accounts/ssldialogerrorhandler.h"
#include "accounts/sslerrordialog.h"
#include "modalbuttonpress.h"
#include "utility.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

using ZAV::SslErrorDialog;

namespace {

// Takes seven arguments in the order makeCertificate() passes them. An empty organization, unit or
// country is left out of the name, and the issuer is never given a unit or country. Every run
// makes a new key and a random serial number, so equal names still give different certificates.
const char certificateScript[] = R"(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

cn, org, unit, country, issuer_cn, issuer_org, not_before = sys.argv[1:8]
def name(common, organization, unit_name='', country_name=''):
    attributes = [x509.NameAttribute(NameOID.COMMON_NAME, common)]
    if organization:
        attributes.append(x509.NameAttribute(NameOID.ORGANIZATION_NAME, organization))
    if unit_name:
        attributes.append(x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, unit_name))
    if country_name:
        attributes.append(x509.NameAttribute(NameOID.COUNTRY_NAME, country_name))
    return x509.Name(attributes)
start = datetime.datetime.fromisoformat(not_before).replace(tzinfo=datetime.timezone.utc)
key = ec.generate_private_key(ec.SECP256R1())
certificate = (x509.CertificateBuilder()
    .subject_name(name(cn, org, unit, country))
    .issuer_name(name(issuer_cn, issuer_org))
    .public_key(key.public_key())
    .serial_number(x509.random_serial_number())
    .not_valid_before(start)
    .not_valid_after(start + datetime.timedelta(days=4000))
    .sign(key, hashes.SHA256()))
sys.stdout.write(certificate.public_bytes(serialization.Encoding.PEM).decode())
)";

// Defaults for a complete certificate, so that a test changes only the field it is about. The
// ampersand in the organization is there for the escaping check.
struct Names
{
    QString commonName = QStringLiteral("cloud.example");
    QString organization = QStringLiteral("Example & Co");
    QString unit = QStringLiteral("Ops");
    QString country = QStringLiteral("DE");
    QString issuerName = QStringLiteral("Example CA");
    QString issuerOrganization = QStringLiteral("Example CA Org");
    // Read as UTC by the script. The default lies after the start of 2016, from where the report
    // no longer shows a SHA1 fingerprint.
    QString notBefore = QStringLiteral("2020-06-01T00:00:00");
};

QSslCertificate makeCertificate(const Names &names = {})
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(certificateScript), names.commonName,
                  names.organization, names.unit, names.country, names.issuerName,
                  names.issuerOrganization, names.notBefore});
    // qFatal() ends the whole program: without certificates none of the checks would mean
    // anything. Python's own error text goes into the message.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("python3 failed: %s", python.readAllStandardError().constData());
    return QSslCertificate(python.readAllStandardOutput(), QSsl::Pem);
}

ZAV::AccountPtr account()
{
    ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
    // The report names the host alone, cloud.example, without scheme or port.
    account->setUrl(QUrl(QStringLiteral("https://cloud.example:8443/")));
    return account;
}

QString report(SslErrorDialog &dialog)
{
    // The document's own HTML, rewritten from what the dialog set. It serves to count rules, while
    // reportText() serves to look for wording.
    return dialog.findChild<QTextBrowser *>(QStringLiteral("_tbErrors"))->document()->toHtml();
}

QString reportText(SslErrorDialog &dialog)
{
    return dialog.findChild<QTextBrowser *>(QStringLiteral("_tbErrors"))->document()->toPlainText();
}

// The report as the dialog builds it, before the rich-text document rewrites it.
QString rawBlock(SslErrorDialog &dialog, const QSslCertificate &certificate)
{
    return dialog.certificateDetailsHtml(certificate);
}

} // namespace

class TestSslErrorDialog : public QObject
{
    Q_OBJECT

    QSslCertificate _certificate;
    // Differs from the first in common name and key, for the tests that need a second certificate.
    QSslCertificate _other;

private slots:
    // Runs once before the tests. Each certificate costs a Python process, so these two are shared
    // and the tests only read them.
    void initTestCase()
    {
        _certificate = makeCertificate();
        Names other;
        other.commonName = QStringLiteral("other.example");
        _other = makeCertificate(other);
        QVERIFY(!_certificate.isNull());
        QVERIFY(!_other.isNull());
    }

    void testApprovedCertificatesPassSilently()
    {
        const ZAV::AccountPtr acc = account();
        acc->setApprovedCerts({_certificate});
        ZAV::SslDialogErrorHandler handler;
        // Filled beforehand, so that an empty list afterwards proves that the handler cleared it.
        QList<QSslCertificate> certs{_other};
        // Would press OK if a dialog did appear, so a failure shows as a count of 1 and not as a
        // test that hangs.
        ModalButtonPress answer(QStringLiteral("okButton"));
        QVERIFY(handler.handleErrors({QSslError(QSslError::SelfSignedCertificate, _certificate),
                                      QSslError(QSslError::HostNameMismatch, _certificate)},
                                     QSslConfiguration(), &certs, acc));
        QVERIFY(certs.isEmpty());
        // Gives a dialog opened with a delay the chance to show up before the count is read.
        QTest::qWait(50);
        QCOMPARE(answer.answered, 0);
    }

    void testEachCertificateOnceWithAllItsErrors()
    {
        SslErrorDialog dialog(account());
        const QList<QSslError> errors{QSslError(QSslError::SelfSignedCertificate, _certificate),
                                      QSslError(QSslError::HostNameMismatch, _certificate)};
        // False means that a certificate the account has not approved is among the errors, so the
        // user has to be asked.
        QVERIFY(!dialog.checkFailingCertificates(errors));
        // Two errors name the same certificate, yet it is listed once.
        QCOMPARE(dialog.unknownCertificates(), QList<QSslCertificate>{_certificate});
        const QString text = reportText(dialog);
        // Both errors have to appear under that one entry, neither dropped nor repeated.
        for (const QSslError &error : errors)
            QCOMPARE(text.count(error.errorString()), 1);
        // One certificate: no rule after it.
        QVERIFY(!report(dialog).contains(QLatin1String("<hr")));
        QVERIFY(text.contains(QLatin1String("Cannot connect securely to cloud.example:")));
        QVERIFY(text.contains(QLatin1String("with Certificate cloud.example")));
    }

    void testSeveralCertificatesAreSeparated()
    {
        SslErrorDialog dialog(account());
        QVERIFY(!dialog.checkFailingCertificates(
            {QSslError(QSslError::SelfSignedCertificate, _certificate),
             QSslError(QSslError::SelfSignedCertificate, _other)}));
        // The certificates keep the order in which their errors came. The extra parentheses stop
        // the macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(dialog.unknownCertificates(), (QList<QSslCertificate>{_certificate, _other}));
        // Rich text turns each rule into an empty table of its own.
        QCOMPARE(report(dialog).count(QLatin1String("<hr />")), 2);
    }

    void testErrorsWithoutCertificateAreListedApart()
    {
        SslErrorDialog dialog(account());
        // This error carries no certificate, so there is nothing to list as unknown, but the check
        // must fail all the same.
        QVERIFY(!dialog.checkFailingCertificates({QSslError(QSslError::UnspecifiedError)}));
        QVERIFY(dialog.unknownCertificates().isEmpty());
        QVERIFY(reportText(dialog).contains(QLatin1String("Additional errors:")));
        // Trusted anyway: the connection goes on, with no certificate to remember.
        dialog.findChild<QCheckBox *>(QStringLiteral("_cbTrustConnect"))->setChecked(true);
        QVERIFY(dialog.trustConnection());
    }

    void testFingerprintsByAge_data()
    {
        QTest::addColumn<QString>("notBefore");
        QTest::addColumn<bool>("sha1");
        // The two rows are one second apart: the last second of 2015 still gets the SHA1 line, the
        // first of 2016 does not.
        QTest::newRow("2015") << "2015-12-31T23:59:59" << true;
        QTest::newRow("2016-01-01") << "2016-01-01T00:00:00" << false;
    }

    void testFingerprintsByAge()
    {
        QFETCH(QString, notBefore);
        QFETCH(bool, sha1);
        Names names;
        names.notBefore = notBefore;
        const QSslCertificate certificate = makeCertificate(names);
        SslErrorDialog dialog(account());
        const QString block = rawBlock(dialog, certificate);
        QCOMPARE(block.contains(QLatin1String("Fingerprint (SHA1):")), sha1);
        const QString sha256 = ZAV::Utility::formatFingerprint(
            certificate.digest(QCryptographicHash::Sha256).toHex());
        // SHA-256 has 32 bytes, which make 32 pairs of hex digits with 31 colons between them, 95
        // characters in all. Sixteen pairs with a colon after each take 48, hence the split at 48
        // below.
        QCOMPARE(sha256.count(QLatin1Char(':')), 31);
        // On a line of its own, in two rows of 16 pairs (the first row keeps its last colon).
        QVERIFY(block.contains(QStringLiteral("Fingerprint (SHA-256): <tt><br/><span "
                                              "style=\"font-size: medium\">%1<br/>%2</span></tt>")
                                   .arg(sha256.left(48), sha256.mid(48))));
        QVERIFY(block.contains(QLatin1String("Fingerprint (SHA-512): <tt>")));
    }

    void testNamesInTheReport()
    {
        Names names;
        // An empty string makes the script omit the attribute, so the certificate has no
        // organization at all rather than an empty one.
        names.organization.clear();
        names.issuerOrganization.clear();
        const QSslCertificate certificate = makeCertificate(names);
        SslErrorDialog dialog(account());
        const QString block = rawBlock(dialog, certificate);
        // The subject's missing organization is said so, and the issuer's the same way.
        QVERIFY(block.contains(QLatin1String("Organization: &lt;not specified&gt;<br/>Unit: Ops")));
        // Only the issuer can match this: the subject has Ops as its unit and DE as its country,
        // while the script gives the issuer neither.
        QVERIFY(block.contains(QLatin1String(
            "Organization: &lt;not specified&gt;<br/>Unit: &lt;not specified&gt;<br/>Country: "
            "&lt;not specified&gt;</p>")));
        QVERIFY(!block.contains(QLatin1String("Organization: <br/>")));
        QVERIFY(block.contains(QLatin1String("<h3>with Certificate cloud.example</h3>")));
        QVERIFY(block.contains(QLatin1String("<h3>Issuer: Example CA</h3>")));

        // Outside text is escaped.
        const QString escaped = rawBlock(dialog, _certificate);
        // Uses the default organization, Example & Co. Put into the HTML as it is, a name from a
        // certificate could change the markup of the report.
        QVERIFY(escaped.contains(QLatin1String("Organization: Example &amp; Co")));
    }

    void testOkFollowsTheCheckBox()
    {
        SslErrorDialog dialog(account());
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("_cbTrustConnect"));
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>(QStringLiteral("_dialogButtonBox"))
                              ->button(QDialogButtonBox::Ok);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Untrusted Certificate"));
        QVERIFY(box->isEnabled());
        QVERIFY(!ok->isEnabled());
        // click() goes the way a user's click does, and the second one shows that OK is disabled
        // again when the tick is taken away.
        box->click();
        QVERIFY(ok->isEnabled());
        box->click();
        QVERIFY(!ok->isEnabled());
    }

    void testUsersDecision_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("trusted");
        // The box is ticked here too, so the row shows that a tick without OK does not count as
        // trust.
        QTest::newRow("cancel") << "cancelButton" << true << false;
        QTest::newRow("trusted") << "okButton" << true << true;
    }

    void testUsersDecision()
    {
        QFETCH(QString, button);
        QFETCH(bool, tick);
        QFETCH(bool, trusted);
        ZAV::SslDialogErrorHandler handler;
        QList<QSslCertificate> certs;
        // Has to exist before handleErrors(), which returns only after the dialog is answered. The
        // callback must tick the box before the button is pressed, because OK stays disabled until
        // then.
        ModalButtonPress answer(button, [tick](QWidget *dialog) {
            if (tick)
                dialog->findChild<QCheckBox *>(QStringLiteral("_cbTrustConnect"))->click();
        });
        QCOMPARE(handler.handleErrors({QSslError(QSslError::SelfSignedCertificate, _certificate)},
                                      QSslConfiguration(), &certs, account()),
                 trusted);
        QCOMPARE(answer.answered, 1);
        // The certificate is handed back for the account to remember only if the user trusted it;
        // after a cancel the list stays empty.
        QCOMPARE(certs, trusted ? QList<QSslCertificate>{_certificate} : QList<QSslCertificate>());
    }

    void testMissingOutputList()
    {
        ZAV::SslDialogErrorHandler handler;
        QTest::ignoreMessage(QtCriticalMsg, "Certs parameter required but is NULL!");
        // The missing list alone makes the call fail, even with no errors to handle. No button
        // press is prepared, so a dialog opened here would be left without an answer.
        QVERIFY(!handler.handleErrors({}, QSslConfiguration(), nullptr, account()));
    }
};

// The dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestSslErrorDialog)
#include "testsslerrordialog.moc"
