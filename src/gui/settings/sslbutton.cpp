/*
 * Shows whether an account's connection is encrypted and which certificates stand behind it.
 * refreshAccountState() stores the account state and picks the lock and tool tip; it leaves the
 * menu alone. When the menu is about to open, slotUpdateMenu() empties it, reads the session data
 * from the stored state's account, cuts or completes the certificate chain against the system's
 * roots, and has makeCertificateMenu() build one submenu per certificate. The list of roots comes
 * through systemCaCertificates(), which a test can override for all buttons at once.
 */
#include "settings/sslbutton.h"

#include "accounts/accountstate.h"
#include "config/theme.h"
#include "utility.h"

#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QWidgetAction>

namespace ZAV {

Q_LOGGING_CATEGORY(lcSsl, "brennicdrive.gui.ssl", QtInfoMsg)

namespace {
// Shared by all buttons of the process. An empty list counts as set and means no roots at all;
// only std::nullopt falls through to the system's list.
std::optional<QList<QSslCertificate>> testCaCertificates;

// A certificate may carry the same name attribute several times, so Qt returns a list: "A" and "B"
// become "A;B", and a missing attribute gives an empty string, which the callers test for.
QString joined(const QStringList &values)
{
    return values.join(QLatin1Char(';'));
}

// The certificate's name in menu titles: its common name, else its organisational unit.
QString certificateName(const QSslCertificate &cert)
{
    const QString commonName = joined(cert.subjectInfo(QSslCertificate::CommonName));
    return commonName.isEmpty() ? joined(cert.subjectInfo(QSslCertificate::OrganizationalUnitName))
                                : commonName;
}

// Compares the names of issuer and subject, common name and organisational unit both; the
// signature is not examined. The result only chooses the wording of a menu title.
bool isSelfSigned(const QSslCertificate &cert)
{
    return cert.issuerInfo(QSslCertificate::CommonName)
        == cert.subjectInfo(QSslCertificate::CommonName)
        && cert.issuerInfo(QSslCertificate::OrganizationalUnitName)
        == cert.subjectInfo(QSslCertificate::OrganizationalUnitName);
}
} // namespace

SslButton::SslButton(QWidget *parent)
    : QToolButton(parent)
    , _menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setMenu(_menu);
    // aboutToShow comes before the menu is drawn, so the entries are in place when it appears and
    // reflect the account at that moment.
    connect(_menu, &QMenu::aboutToShow, this, &SslButton::slotUpdateMenu);
}

SslButton::~SslButton() = default;

void SslButton::setSystemCaCertificatesForTesting(
    const std::optional<QList<QSslCertificate>> &certificates)
{
    testCaCertificates = certificates;
}

QList<QSslCertificate> SslButton::systemCaCertificates()
{
    if (testCaCertificates)
        return *testCaCertificates;
    return QSslConfiguration::systemCaCertificates();
}

// The value goes into the HTML as it is, so callers escape it first. An empty value yields no row
// at all, which spares the callers a test for each optional attribute.
QString SslButton::certificateDetailRow(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return {};
    return QStringLiteral("<tr><td style=\"vertical-align: top;\"><b>") + label
        + QStringLiteral("</b></td><td style=\"vertical-align: bottom;\">") + value
        + QStringLiteral("</td></tr>");
}

// Builds the submenu of one certificate: collects its fields, renders them as an HTML page in a
// label, and titles the menu by name. The depth is the distance from the top of the chain and only
// indents the title.
QMenu *SslButton::makeCertificateMenu(QWidget *parent, const QSslCertificate &cert,
                                      const QList<QSslCertificate> &userApproved, int depth,
                                      const QList<QSslCertificate> &systemCaCertificates)
{
    const QString commonName = joined(cert.subjectInfo(QSslCertificate::CommonName));
    const QString organisationalUnit
        = joined(cert.subjectInfo(QSslCertificate::OrganizationalUnitName));
    const QString organisation = joined(cert.subjectInfo(QSslCertificate::Organization));
    const QString country = joined(cert.subjectInfo(QSslCertificate::CountryName));
    const QString state = joined(cert.subjectInfo(QSslCertificate::StateOrProvinceName));
    QString issuer = joined(cert.issuerInfo(QSslCertificate::CommonName));
    // The same fallback as in certificateName(), here applied to the issuer.
    if (issuer.isEmpty())
        issuer = joined(cert.issuerInfo(QSslCertificate::OrganizationalUnitName));

    const QString sha1 = Utility::formatFingerprint(cert.digest(QCryptographicHash::Sha1).toHex());
    const QByteArray sha256 = cert.digest(QCryptographicHash::Sha256).toHex();
    // The 64 hex digits of a SHA-256 digest are formatted as two halves of 32 with a line break
    // between them. Each half is escaped by itself so that the break stays markup; the row below
    // therefore takes this text without escaping it again.
    const QString sha256Text
        = Utility::escape(Utility::formatFingerprint(sha256.left(sha256.size() / 2)))
        + QStringLiteral("<br/>")
        + Utility::escape(Utility::formatFingerprint(sha256.mid(sha256.size() / 2)));

    const QString serial = QString::fromUtf8(cert.serialNumber());
    const QString effectiveDate = cert.effectiveDate().date().toString(Qt::TextDate);
    const QString expiryDate = cert.expiryDate().date().toString(Qt::TextDate);
    const QString alternativeNames
        = QStringList(cert.subjectAlternativeNames().values()).join(QLatin1Char(' '));

    QString details = QStringLiteral("<html><body>");
    details += tr("<h3>Certificate Details</h3>");
    details += QStringLiteral("<table>");
    details += certificateDetailRow(tr("Common Name (CN):"), Utility::escape(commonName));
    // The names are escaped first and the separating spaces turned into line breaks afterwards;
    // the other way round the breaks would be escaped too and shown as text.
    details += certificateDetailRow(
        tr("Subject Alternative Names:"),
        Utility::escape(alternativeNames).replace(QLatin1Char(' '), QStringLiteral("<br/>")));
    details += certificateDetailRow(tr("Organization (O):"), Utility::escape(organisation));
    details += certificateDetailRow(tr("Organizational Unit (OU):"),
                                    Utility::escape(organisationalUnit));
    details += certificateDetailRow(tr("State/Province:"), Utility::escape(state));
    details += certificateDetailRow(tr("Country:"), Utility::escape(country));
    details += certificateDetailRow(tr("Serial:"), Utility::escape(serial));
    details += QStringLiteral("</table>");

    details += tr("<h3>Issuer</h3>");
    details += QStringLiteral("<table>");
    details += certificateDetailRow(tr("Issuer:"), Utility::escape(issuer));
    details += certificateDetailRow(tr("Issued on:"), Utility::escape(effectiveDate));
    details += certificateDetailRow(tr("Expires on:"), Utility::escape(expiryDate));
    details += QStringLiteral("</table>");

    details += tr("<h3>Fingerprints</h3>");
    details += QStringLiteral("<table>");
    details += certificateDetailRow(tr("SHA-256:"), sha256Text);
    details += certificateDetailRow(tr("SHA-1:"), Utility::escape(sha1));
    details += QStringLiteral("</table>");

    // The comparison is of whole certificates, so the note appears only for one that is itself in
    // the account's approved list, not for others issued by it.
    if (userApproved.contains(cert))
        details += tr("<p><b>Note:</b> This certificate was manually approved</p>");
    details += QStringLiteral("</body></html>");

    QString name = certificateName(cert);
    // A system root is normally self-signed as well, so the remark is kept for certificates that
    // are not among the system's roots.
    if (!systemCaCertificates.contains(cert))
        name = isSelfSigned(cert) ? tr("%1 (self-signed)").arg(name) : tr("%1").arg(name);
    // Two spaces per level: depth 0 starts at the edge, depth 2 after four spaces, so the list of
    // submenus reads as a tree.
    const QString title = QString(depth * 2, QLatin1Char(' ')) + name;

    auto *menu = new QMenu(parent);
    menu->setTitle(title);
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel { padding: 8px; }"));
    label->setTextFormat(Qt::RichText);
    label->setText(details);
    // A plain menu entry cannot show rich text, hence the label inside a widget action. The action
    // takes ownership of the label once it is its default widget.
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    menu->addAction(action);
    return menu;
}

void SslButton::refreshAccountState(AccountState *accountState)
{
    // A missing or disconnected state hides the button and ends here, so the code below can rely
    // on a live connection.
    if (!accountState || !accountState->isConnected()) {
        setVisible(false);
        return;
    }
    setVisible(true);
    _accountState = accountState;

    const AccountPtr account = accountState->account();
    // The scheme of the account's URL decides between the two locks; the cipher is only used for
    // the wording. _lock has to be set before showLock(), which reads it.
    if (account->url().scheme() == QLatin1String("https")) {
        _lock = QStringLiteral(":/client/theme/lock-https.svg");
        showLock();
        const QSslCipher cipher = account->_sessionCipher;
        setToolTip(tr("This connection is encrypted using %1 bit %2.\n")
                       .arg(cipher.usedBits())
                       .arg(cipher.name()));
    } else {
        _lock = QStringLiteral(":/client/theme/lock-broken.svg");
        showLock();
        setToolTip(tr("This connection is NOT secure as it is not encrypted.\n"));
    }
}

void SslButton::showLock()
{
    setIcon(Theme::createColorAwareIcon(_lock, palette()));
}

void SslButton::changeEvent(QEvent *event)
{
    // The icon is drawn in palette colours, so a new palette needs a new icon. Before the first
    // refresh _lock is empty and there is nothing to redraw. The base class gets the event in
    // either case.
    if (event->type() == QEvent::PaletteChange && !_lock.isEmpty())
        showLock();
    QToolButton::changeEvent(event);
}

void SslButton::slotUpdateMenu()
{
    _menu->clear();
    // The pointer is null before the first refresh and again once the state object has been
    // destroyed; the menu then stays empty.
    if (!_accountState)
        return;
    const AccountPtr account = _accountState->account();

    // The information lines are disabled actions: they can be read but not chosen.
    _menu->addAction(tr("Server version: %1").arg(account->serverVersion()))->setEnabled(false);
    if (account->isHttp2Supported())
        _menu->addAction(QStringLiteral("HTTP/2"))->setEnabled(false);

    // Without TLS there is neither cipher nor chain to describe, so the menu ends after this line.
    if (account->url().scheme() != QLatin1String("https")) {
        _menu->addAction(tr("The connection is not secure"))->setEnabled(false);
        return;
    }

    const QSslCipher cipher = account->_sessionCipher;
    _menu
        ->addAction(QStringList{cipher.protocolString(), cipher.authenticationMethod(),
                                cipher.keyExchangeMethod(), cipher.encryptionMethod()}
                        .join(QStringLiteral(", ")))
        ->setEnabled(false);
    if (account->_sessionTicket.isEmpty())
        _menu->addAction(tr("No support for SSL session tickets/identifiers"))->setEnabled(false);

    QList<QSslCertificate> chain = account->_peerCertificateChain;
    // Besides logging, this return guarantees that the chain has a last element for constLast()
    // further down.
    if (chain.isEmpty()) {
        qCWarning(lcSsl) << "Empty certificate chain";
        return;
    }
    _menu->addAction(tr("Certificate information:"))->setEnabled(false);

    const QList<QSslCertificate> systemCerts = systemCaCertificates();

    // What the server sent beyond a root of the system's is not part of the trust path.
    QList<QSslCertificate> tmpChain;
    // The certificate is appended before the test, so the matching root itself stays in the list
    // and only what follows it is dropped.
    for (const QSslCertificate &cert : std::as_const(chain)) {
        tmpChain.append(cert);
        if (systemCerts.contains(cert))
            break;
    }
    chain = tmpChain;

    // The root that the server did not send, found among the system's.
    const QSslCertificate last = chain.constLast();
    for (const QSslCertificate &root : systemCerts) {
        // A root names itself as issuer, so equal issuers mean that this root's name is the one
        // the last certificate was issued under. If the server sent the root too, the match is
        // that same certificate, and the inequality test keeps it from being listed twice.
        if (root.issuerInfo(QSslCertificate::CommonName)
                == last.issuerInfo(QSslCertificate::CommonName)
            && root.issuerInfo(QSslCertificate::Organization)
                == last.issuerInfo(QSslCertificate::Organization)) {
            if (root != last)
                chain.append(root);
            break;
        }
    }

    const QList<QSslCertificate> approved = account->approvedCerts();
    int depth = 0;
    // The chain runs from the server's certificate up to the root, and the menu shows it the other
    // way round. With server, intermediate and root, the root gets depth 0, the intermediate 1 and
    // the server 2.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it, ++depth)
        _menu->addMenu(makeCertificateMenu(_menu, *it, approved, depth, systemCerts));
}

} // namespace ZAV
