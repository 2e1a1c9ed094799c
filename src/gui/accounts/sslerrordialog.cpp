#include "accounts/sslerrordialog.h"

#include "base/guiutility.h"
#include "config/theme.h"
#include "utility.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeZone>
#include <QtMath>

namespace ZAV {

Q_LOGGING_CATEGORY(lcSslErrorDialog, "brennicdrive.gui.sslerrordialog", QtInfoMsg)

namespace {

QString escapedField(const QStringList &values)
{
    return Utility::escape(values.join(QLatin1Char(';')));
}

// A fingerprint has no place where a line may break, so the report broke it anywhere, in the
// middle of a pair: it starts on a line of its own, in rows of 16 pairs that line up.
QString fingerprint(const QSslCertificate &cert, QCryptographicHash::Algorithm algorithm)
{
    const QString colonSeparated = Utility::formatFingerprint(cert.digest(algorithm).toHex(), true);
    constexpr qsizetype rowLength = 16 * 3;
    QStringList rows;
    for (qsizetype at = 0; at < colonSeparated.size(); at += rowLength)
        rows.append(colonSeparated.mid(at, rowLength));
    // At the report's own size: the small type the style sheet gives fixed-pitch text makes
    // the digits hard to compare.
    return QStringLiteral("<br/><span style=\"font-size: medium\">")
        + rows.join(QStringLiteral("<br/>")) + QStringLiteral("</span>");
}

const char styleSheetC[]
    = "#cert {margin-left: 5px;} #ca_error { color:#a00011; margin-left:5px; margin-right:5px; "
      "}#ca_error p { margin-top: 2px; margin-bottom:2px; }#ccert { margin-left: 5px; }#issuer { "
      "margin-left: 5px; }tt { font-size: small; }";

} // namespace

SslErrorDialog::SslErrorDialog(AccountPtr account, QWidget *parent)
    : QDialog(parent)
    , _account(account)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setupForm();
    setWindowTitle(tr("Untrusted Certificate"));

    QPushButton *okButton = _dialogButtonBox->button(QDialogButtonBox::Ok);
    okButton->setEnabled(false);
    _cbTrustConnect->setEnabled(!Theme::instance()->forbidBadSSL());
    connect(_cbTrustConnect, &QAbstractButton::clicked, okButton, &QWidget::setEnabled);
    okButton->setDefault(true);
    connect(_dialogButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_dialogButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SslErrorDialog::~SslErrorDialog() = default;

void SslErrorDialog::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZAV__SslErrorDialog"));
    resize(640, 560);
    setWindowTitle(QStringLiteral("Form"));

    _gridLayout = new QGridLayout(this);
    _gridLayout->setObjectName(QStringLiteral("gridLayout"));

    _cbTrustConnect = new QCheckBox(this);
    _cbTrustConnect->setObjectName(QStringLiteral("_cbTrustConnect"));
    QFont font;
    font.setPointSize(11);
    _cbTrustConnect->setFont(font);
    _cbTrustConnect->setText(tr("Trust this certificate anyway"));
    _gridLayout->addWidget(_cbTrustConnect, 1, 0, 1, 1);

    _dialogButtonBox = new QDialogButtonBox(this);
    _dialogButtonBox->setObjectName(QStringLiteral("_dialogButtonBox"));
    _dialogButtonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    _dialogButtonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    _dialogButtonBox->button(QDialogButtonBox::Cancel)
        ->setObjectName(QStringLiteral("cancelButton"));
    _gridLayout->addWidget(_dialogButtonBox, 2, 0, 1, 1);

    _tbErrors = new QTextBrowser(this);
    _tbErrors->setObjectName(QStringLiteral("_tbErrors"));
    _tbErrors->setOpenExternalLinks(true);
    _gridLayout->addWidget(_tbErrors, 0, 0, 1, 1);
}

QList<QSslCertificate> SslErrorDialog::unknownCertificates() const
{
    return _unknownCerts;
}

bool SslErrorDialog::checkFailingCertificates(const QList<QSslError> &errors)
{
    _unknownCerts.clear();
    QStringList errorStrings;
    QStringList additionalErrorStrings;

    const QList<QSslCertificate> trustedCerts = _account->approvedCerts();
    for (const QSslError &error : errors) {
        if (trustedCerts.contains(error.certificate())
            || _unknownCerts.contains(error.certificate()))
            continue;
        errorStrings += error.errorString();
        if (!error.certificate().isNull())
            _unknownCerts.append(error.certificate());
        else
            additionalErrorStrings.append(error.errorString());
    }

    if (errorStrings.isEmpty()) {
        _allTrusted = true;
        return true;
    }

    QString msg = QStringLiteral("<html><head>");
    msg += QStringLiteral("<link rel='stylesheet' type='text/css' href='format.css'>");
    msg += QStringLiteral("</head><body>");
    const QString host = _account->url().host(QUrl::FullyDecoded);
    msg += QStringLiteral("<h3>") + tr("Cannot connect securely to <i>%1</i>:").arg(host)
        + QStringLiteral("</h3>");
    msg += QStringLiteral("<div id=\"ca_errors\">");
    for (const QSslCertificate &cert : std::as_const(_unknownCerts)) {
        msg += QStringLiteral("<div id=\"ca_error\">");
        for (const QSslError &error : errors) {
            if (error.certificate() == cert)
                msg += QStringLiteral("<p>") + error.errorString() + QStringLiteral("</p>");
        }
        msg += QStringLiteral("</div>");
        msg += certificateDetailsHtml(cert);
        if (_unknownCerts.count() > 1)
            msg += QStringLiteral("<hr/>");
    }
    if (!additionalErrorStrings.isEmpty()) {
        msg += QStringLiteral("<h4>") + tr("Additional errors:") + QStringLiteral("</h4>");
        for (const QString &errorString : std::as_const(additionalErrorStrings)) {
            msg += QStringLiteral("<div id=\"ca_error\">");
            msg += QStringLiteral("<p>") + errorString + QStringLiteral("</p>");
            msg += QStringLiteral("</div>");
        }
    }
    msg += QStringLiteral("</div></body></html>");

    auto *doc = new QTextDocument(this);
    doc->addResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("format.css")),
                     QString::fromLatin1(styleSheetC));
    // The fingerprints in the system's fixed-pitch font, not a typewriter face the font
    // configuration may not have.
    doc->setDefaultStyleSheet(
        QStringLiteral("tt { font-family: \"%1\"; }")
            .arg(QFontDatabase::systemFont(QFontDatabase::FixedFont).family()));
    doc->setHtml(msg);
    _tbErrors->setDocument(doc);
    _tbErrors->show();
    keepErrorsReadable(doc);
    fitHeightToReport();
    return false;
}

void SslErrorDialog::keepErrorsReadable(QTextDocument *doc)
{
    // The errors' dark red is meant for a light page: on a dark one it is lightened.
    const QColor base = _tbErrors->palette().color(QPalette::Base);
    if (base.lightness() >= 128)
        return;
    const QColor errorRed(0xa0, 0x00, 0x11);
    const QColor lightRed(0xff, 0x7a, 0x85);
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().foreground().color() != errorRed)
                continue;
            QTextCharFormat format;
            format.setForeground(lightRed);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
}

void SslErrorDialog::fitHeightToReport()
{
    // The form's height leaves a band of empty page under a short report: the dialog takes the
    // height the report needs, and keeps the form's height for a longer one, which scrolls.
    if (isVisible())
        return;
    layout()->activate();
    QTextDocument *doc = _tbErrors->document();
    // The viewport takes its size only when shown; the frame's inside is its size then.
    doc->setTextWidth(_tbErrors->contentsRect().width());
    const int needed = qCeil(doc->size().height()) + 2 * _tbErrors->frameWidth() + 2;
    const int spare = _tbErrors->height() - needed;
    if (spare > 0)
        resize(width(), height() - spare);
}

QString SslErrorDialog::certificateDetailsHtml(const QSslCertificate &cert) const
{
    const auto subject = [&cert](QSslCertificate::SubjectInfo info) {
        return escapedField(cert.subjectInfo(info));
    };
    const auto issuer = [&cert](QSslCertificate::SubjectInfo info) {
        return escapedField(cert.issuerInfo(info));
    };
    const auto orNotSpecified = [](const QString &value) {
        return value.isEmpty() ? tr("&lt;not specified&gt;") : value;
    };

    QString msg = QStringLiteral("<div id=\"cert\">");
    msg += QStringLiteral("<h3>")
        + tr("with Certificate %1").arg(subject(QSslCertificate::CommonName))
        + QStringLiteral("</h3>");
    msg += QStringLiteral("<div id=\"ccert\">");
    QStringList subjectLines;
    subjectLines
        << tr("Organization: %1").arg(orNotSpecified(subject(QSslCertificate::Organization)));
    subjectLines
        << tr("Unit: %1").arg(orNotSpecified(subject(QSslCertificate::OrganizationalUnitName)));
    subjectLines << tr("Country: %1").arg(orNotSpecified(subject(QSslCertificate::CountryName)));
    msg += QStringLiteral("<p>") + subjectLines.join(QStringLiteral("<br/>"))
        + QStringLiteral("</p>");

    msg += QStringLiteral("<p>");
    // Certificates from before 2016 may still be told apart by their SHA-1 fingerprint.
    if (cert.effectiveDate() < QDateTime(QDate(2016, 1, 1), QTime(), QTimeZone::utc())) {
        msg += tr("Fingerprint (SHA1): <tt>%1</tt>")
                   .arg(fingerprint(cert, QCryptographicHash::Sha1))
            + QStringLiteral("<br/>");
    }
    msg += tr("Fingerprint (SHA-256): <tt>%1</tt>")
               .arg(fingerprint(cert, QCryptographicHash::Sha256))
        + QStringLiteral("<br/>");
    msg += tr("Fingerprint (SHA-512): <tt>%1</tt>")
               .arg(fingerprint(cert, QCryptographicHash::Sha512))
        + QStringLiteral("<br/>");
    msg += QStringLiteral("<br/>");
    msg += tr("Effective Date: %1").arg(cert.effectiveDate().toString()) + QStringLiteral("<br/>");
    msg += tr("Expiration Date: %1").arg(cert.expiryDate().toString()) + QStringLiteral("</p>");
    msg += QStringLiteral("</div>");

    msg += QStringLiteral("<h3>") + tr("Issuer: %1").arg(issuer(QSslCertificate::CommonName))
        + QStringLiteral("</h3>");
    msg += QStringLiteral("<div id=\"issuer\">");
    QStringList issuerLines;
    // The issuer's missing fields read as the subject's do, not as blanks.
    issuerLines
        << tr("Organization: %1").arg(orNotSpecified(issuer(QSslCertificate::Organization)));
    issuerLines
        << tr("Unit: %1").arg(orNotSpecified(issuer(QSslCertificate::OrganizationalUnitName)));
    issuerLines << tr("Country: %1").arg(orNotSpecified(issuer(QSslCertificate::CountryName)));
    msg += QStringLiteral("<p>") + issuerLines.join(QStringLiteral("<br/>"))
        + QStringLiteral("</p>");
    msg += QStringLiteral("</div>");
    msg += QStringLiteral("</div>");
    return msg;
}

bool SslErrorDialog::trustConnection()
{
    if (_allTrusted)
        return true;
    const bool stat = _cbTrustConnect->checkState() == Qt::Checked;
    qCInfo(lcSslErrorDialog) << "SSL-Connection is trusted: " << stat;
    return stat;
}

} // namespace ZAV
