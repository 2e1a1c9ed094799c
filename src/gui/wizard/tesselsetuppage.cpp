/*
 * The address step of the set-up wizard takes an address, tidies it and lets the user go on only
 * after the server has been checked. Typed text passes through slotUrlChanged() and
 * slotUrlEditFinished(). validatePage() then emits determineAuthType() and keeps the page where it
 * is until setAuthType() or setErrorString() brings the answer. _authTypeKnown says that the
 * answer for the present address is in, and _checking blocks the Next button while it is awaited.
 * A failed https check can start another round, over http or with a client certificate.
 */
#include "wizard/tesselsetuppage.h"
#include "ui_tesselsetuppage.h"

#include "base/colourcontrast.h"
#include "base/wizardcommon.h"
#include "config/theme.h"
#include "qprogressindicator.h"
#include "wizard/addcertificatedialog.h"
#include "wizard/tesselconnectionmethoddialog.h"
#include "wizard/tesselwizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <QUrl>

namespace ZAV {

namespace {

// The asterisk is QWizard's mark for a mandatory field and no part of the name, so the controller
// sets the field as "TLUrl". The base class would test such fields in isComplete(); the override
// here decides without that test.
const char fieldUrlC[] = "TLUrl*";

// The address field in the desktop's colours of a field: the wizard gives its own fields the
// window's colour, and a white field with black text, as the brand has it, stays white on a
// dark desktop. The hint is light grey on a dark field, dark grey on a light one, and nearer
// the text where that grey would not stand out of the field.
void applyAddressFieldColours(QWidget *field)
{
    // The colours come from the application's palette, since the field's own one already carries
    // what the wizard gave it.
    const QPalette desktop = QApplication::palette();
    QPalette palette = field->palette();
    // All three groups are set because a forced address leaves the field disabled, and it is then
    // drawn from the Disabled group.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = desktop.color(group, QPalette::Base);
        const QColor text = desktop.color(group, QPalette::Text);
        const QColor grey = Theme::isDarkColor(base) ? Qt::lightGray : Qt::darkGray;
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(
            group, QPalette::PlaceholderText,
            ColourContrast::hintOn(grey, desktop.color(QPalette::Active, QPalette::Text), base));
    }
    field->setPalette(palette);
}

} // namespace

// The wizard is kept as a plain pointer, not as parent. With a widget of another type the cast
// gives null, so the methods that use _tesselWizard test it first.
TesselSetupPage::TesselSetupPage(QWidget *wizard)
    : QWizardPage()
    , _ui(std::make_unique<Ui::TesselSetupPage>())
    , _progressIndicator(new QProgressIndicator(this))
    , _tesselWizard(qobject_cast<TesselWizard *>(wizard))
{
    _ui->setupUi(this);

    Theme *theme = Theme::instance();
    // The name the program shows in its titles, not the unbranded one.
    //: %1 will be replaced with the application name
    _ui->serverAddressDescriptionLabel->setText(
        tr("The link to your %1 web interface when you open it in the browser.")
            .arg(theme->appNameGUI()));

    // The theme decides between three forms: no preset address gives a free text field, a forced
    // list gives the combo box, and a single preset address gives the text field, locked if the
    // address is forced.
    if (theme->overrideServerUrl().isEmpty()) {
        _ui->comboBox->hide();
        _ui->leUrl->setPostfix(theme->wizardUrlPostfix());
        _ui->leUrl->setPlaceholderText(theme->wizardUrlHint());
    } else if (theme->multipleOverrideServers() && theme->forceOverrideServerUrl()) {
        _ui->leUrl->hide();
        // Here the override is a JSON array of objects with "name" and "url". Text that does not
        // parse gives an empty array, so the box stays empty and adds nothing that would let
        // isComplete() return true.
        const QJsonArray servers
            = QJsonDocument::fromJson(theme->overrideServerUrl().toUtf8()).array();
        for (const QJsonValue &server : servers) {
            const QJsonObject object = server.toObject();
            _ui->comboBox->addItem(object.value(QLatin1String("name")).toString(),
                                   object.value(QLatin1String("url")).toString());
        }
    } else {
        _ui->comboBox->hide();
        if (theme->forceOverrideServerUrl())
            _ui->leUrl->setEnabled(false);
    }

    registerField(QLatin1String(fieldUrlC), _ui->leUrl);

    // The hidden spinner keeps its place in the layout, so the page does not jump when a check
    // starts or ends.
    QSizePolicy indicatorPolicy = _progressIndicator->sizePolicy();
    indicatorPolicy.setRetainSizeWhenHidden(true);
    _progressIndicator->setSizePolicy(indicatorPolicy);
    _ui->progressLayout->addWidget(_progressIndicator);
    stopSpinner();

    setupCustomization();

    slotUrlChanged(QString());
    connect(_ui->leUrl, &QLineEdit::textChanged, this, &TesselSetupPage::slotUrlChanged);
    connect(_ui->leUrl, &QLineEdit::editingFinished, this, &TesselSetupPage::slotUrlEditFinished);

    // One dialog serves every attempt and is owned by the page. It is shown without blocking, so
    // its result arrives through the accepted signal.
    _addCertDial = new AddCertificateDialog(this);
    connect(_addCertDial, &QDialog::accepted, this, &TesselSetupPage::slotCertificateAccepted);
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TesselSetupPage::~TesselSetupPage() = default;

void TesselSetupPage::setupCustomization()
{
    _ui->topLabel->hide();
    _ui->bottomLabel->hide();

    Theme *theme = Theme::instance();
    const QVariant top = theme->customMedia(Theme::SetupTop);
    if (!top.isNull())
        WizardCommon::placeCustomMedia(top, _ui->topLabel);
    WizardCommon::placeCustomMedia(theme->customMedia(Theme::SetupBottom), _ui->bottomLabel);

    applyAddressFieldColours(_ui->leUrl);
}

void TesselSetupPage::customizeStyle()
{
    const QPixmap logo = Theme::instance()->wizardApplicationLogo();
    _ui->logoLabel->setPixmap(logo);
    // The picture keeps its room whatever else the page shows (an error below it): a label
    // smaller than its picture cuts it at both ends.
    _ui->logoLabel->setMinimumSize(logo.deviceIndependentSize().toSize());
    _progressIndicator->setColor(Theme::isDarkColor(palette().color(QPalette::Window)) ? Qt::white
                                                                                       : Qt::black);
    WizardCommon::dimHintLabel(_ui->serverAddressDescriptionLabel);
}

void TesselSetupPage::slotStyleChanged()
{
    customizeStyle();
    // A desktop that changes its colours changes those of the field.
    applyAddressFieldColours(_ui->leUrl);
}

// Entering the page forgets an earlier answer, so that the address is checked again.
void TesselSetupPage::initializePage()
{
    customizeStyle();
    WizardCommon::initErrorLabel(_ui->errorLabel);
    _authTypeKnown = false;
    _checking = false;

    if (QWizard *w = wizard()) {
        if (auto *nextButton = qobject_cast<QPushButton *>(w->button(QWizard::NextButton)))
            nextButton->setDefault(true);
    }
    _ui->leUrl->setFocus();

    Theme *theme = Theme::instance();
    if (theme->overrideServerUrl().isEmpty())
        return;

    if (theme->forceOverrideServerUrl()) {
        if (theme->multipleOverrideServers())
            return;
        // One forced address: the page checks it by itself and is never seen.
        setCommitPage(true);
        // A commit page shows the Commit button in place of Next, so that button gets the label of
        // a next step.
        setButtonText(QWizard::CommitButton, tr("次へ>"));
        // The result is not needed: _authTypeKnown was reset above, so this call returns false and
        // serves to start the check.
        validatePage();
        setVisible(false);
        return;
    }
    if (QWizard *w = wizard())
        w->button(QWizard::NextButton)->setFocus();
}

// QWizard asks again only on completeChanged(), so code that changes _checking must emit it. A
// combo box without entries has invalid data, which reads as an empty string.
bool TesselSetupPage::isComplete() const
{
    if (_checking)
        return false;
    return !_ui->leUrl->text().isEmpty() || !_ui->comboBox->currentData().toString().isEmpty();
}

// Until an answer is in, _authType is Basic, so QWizard can ask for the next page at any time and
// gets the user name and password page.
int TesselSetupPage::nextId() const
{
    switch (_authType) {
    case DetermineAuthTypeJob::LoginFlowV2:
        return TesselWizard::Page_Flow2AuthCreds;
    case DetermineAuthTypeJob::NoAuthType:
    case DetermineAuthTypeJob::Basic:
        break;
    }
    return TesselWizard::Page_HttpCreds;
}

// The condition matches the one in the constructor that fills the combo box. simplified() drops
// spaces around a pasted address.
QString TesselSetupPage::url() const
{
    Theme *theme = Theme::instance();
    if (theme->multipleOverrideServers() && theme->forceOverrideServerUrl())
        return _ui->comboBox->currentData().toString();
    return _ui->leUrl->fullText().simplified();
}

void TesselSetupPage::setServerUrl(const QString &text)
{
    if (text.isEmpty())
        _ui->leUrl->clear();
    else
        _ui->leUrl->setText(text);
}

// This does not turn the page. It lets the next validatePage() return true, and that call also
// clears _checking.
void TesselSetupPage::setAuthType(DetermineAuthTypeJob::AuthType type)
{
    _authType = type;
    _authTypeKnown = true;
    stopSpinner();
}

// Any change of the text makes the known login type void. The setText() at the end calls this slot
// again with the shortened text, and the recursion stops once nothing is left to cut.
// "host/index.php" loses 9 characters and becomes "host/".
void TesselSetupPage::slotUrlChanged(const QString &text)
{
    if (QWizard *w = wizard()) {
        if (auto *nextButton = qobject_cast<QPushButton *>(w->button(QWizard::NextButton)))
            nextButton->setDefault(true);
    }
    _authTypeKnown = false;

    // The address of the web interface or of the WebDAV root, as a user may paste it, is
    // taken back to the server's own address.
    QString newUrl = text;
    if (text.endsWith(QLatin1String("index.php")))
        newUrl.chop(9);
    // The path is tried with and without its last slash. For a path "/dav/", the text "host/dav/"
    // matches the first test and "host/dav" the second, and both become "host".
    if (_tesselWizard && _tesselWizard->account()) {
        QString webDavPath = _tesselWizard->account()->davPath();
        if (text.endsWith(webDavPath))
            newUrl.chop(webDavPath.length());
        if (webDavPath.endsWith(QLatin1Char('/'))) {
            webDavPath.chop(1);
            if (text.endsWith(webDavPath))
                newUrl.chop(webDavPath.length());
        }
    }
    if (newUrl != text)
        _ui->leUrl->setText(newUrl);
}

void TesselSetupPage::slotUrlEditFinished()
{
    QString url = _ui->leUrl->fullText();
    if (url.isEmpty())
        return;
    // "host:port" reads as a URL of the scheme "host"; an address without "://" has no scheme
    // the user meant.
    if (QUrl(url, QUrl::TolerantMode).isRelative() || !url.contains(QLatin1String("://"))) {
        url.prepend(QLatin1String("https://"));
        _ui->leUrl->setFullText(url);
    }
}

// This must run after the scheme was added: "user:pw@host" alone would be read as a URL of the
// scheme "user", without user info to find. A hidden field means that the combo box supplies the
// address.
void TesselSetupPage::takeUserInfoOfAddress()
{
    if (!_tesselWizard || _ui->leUrl->isHidden())
        return;
    QUrl address(_ui->leUrl->fullText(), QUrl::TolerantMode);
    if (address.userInfo().isEmpty())
        return;
    _tesselWizard->takeUrlUserInfo(&address);
    _ui->leUrl->setFullText(address.toString());
}

// Runs twice for one successful step. The first call starts the check and returns false, which
// holds the wizard on the page; once setAuthType() has been called, the second returns true and
// lets it go on.
bool TesselSetupPage::validatePage()
{
    if (_authTypeKnown) {
        stopSpinner();
        _checking = false;
        emit completeChanged();
        return true;
    }

    slotUrlEditFinished();
    takeUserInfoOfAddress();
    const QString address = url();
    const QUrl qurl(address);
    // A URL can be valid without naming a host, for example with a path alone, hence the second
    // test.
    if (!qurl.isValid() || qurl.host().isEmpty()) {
        setErrorString(tr("Server address does not seem to be valid"), false);
        return false;
    }

    // Clearing the error also resets _checking and stops the spinner, so it has to come before
    // both are turned on.
    setErrorString(QString(), false);
    _checking = true;
    startSpinner();
    emit completeChanged();
    // Emitted last, so that a handler answering at once with an error finds the busy state set and
    // can undo it.
    emit determineAuthType(address);
    return false;
}

// Every error ends the check, and so does an empty message, which just hides the label. With
// retryHTTPonly an https address first brings up the dialog of other ways to connect, and the
// message appears once that dialog is closed.
void TesselSetupPage::setErrorString(const QString &message, bool retryHTTPonly)
{
    if (message.isEmpty()) {
        _ui->errorLabel->setVisible(false);
    } else {
        if (retryHTTPonly) {
            QUrl url(this->url());
            if (url.scheme() == QLatin1String("https")) {
                TesselConnectionMethodDialog dialog;
                dialog.setFailedUrl(url);
                switch (dialog.exec()) {
                case TesselConnectionMethodDialog::NoTLS:
                    url.setScheme(QStringLiteral("http"));
                    _ui->leUrl->setFullText(url.toString());
                    // The new check starts once this error is through, so that it runs with
                    // the page busy and the old message gone.
                    QTimer::singleShot(0, this, [this] {
                        // The changed address has reset _authTypeKnown, so next() ends in a
                        // validatePage() that starts a new check instead of leaving the page.
                        if (QWizard *w = wizard())
                            w->next();
                    });
                    break;
                case TesselConnectionMethodDialog::ClientSideTLS:
                    _addCertDial->show();
                    break;
                default:
                    break;
                }
            }
        }
        _ui->errorLabel->setVisible(true);
        _ui->errorLabel->setText(message);
    }
    _checking = false;
    emit completeChanged();
    stopSpinner();
}

void TesselSetupPage::startSpinner()
{
    WizardCommon::setSpinning(_ui->progressLayout, _progressIndicator, true);
}

void TesselSetupPage::stopSpinner()
{
    WizardCommon::setSpinning(_ui->progressLayout, _progressIndicator, false);
}

// Reads the chosen PKCS#12 file and hands its contents to the wizard, where the controller picks
// them up for the next check. A file that cannot be opened leaves certData empty, so the import
// fails and the user sees the same message as for a wrong password.
void TesselSetupPage::slotCertificateAccepted()
{
    QFile certFile(_addCertDial->certificatePath());
    QByteArray certData;
    if (certFile.open(QIODevice::ReadOnly))
        certData = certFile.readAll();
    // importPkcs12() reads from a device, while the wizard also gets the raw bytes, so the file is
    // loaded once and wrapped in a buffer.
    QBuffer certDataBuffer(&certData);
    certDataBuffer.open(QIODevice::ReadOnly);
    const QByteArray certPassword = _addCertDial->certificatePassword().toLocal8Bit();

    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> caCertificates;
    if (QSslCertificate::importPkcs12(&certDataBuffer, &key, &certificate, &caCertificates,
                                      certPassword)) {
        if (_tesselWizard)
            _tesselWizard->setClientCertificate(certData, certPassword, key, certificate,
                                                caCertificates);
        _addCertDial->resetFields();
        // A new server check, now with the certificate.
        validatePage();
    } else {
        // Accepting has closed the dialog, so it is shown again for another try.
        _addCertDial->showErrorMessage(tr("Could not load certificate. Maybe wrong password?"));
        _addCertDial->show();
    }
}

} // namespace ZAV
