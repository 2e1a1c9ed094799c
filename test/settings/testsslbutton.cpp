// The certificate button with accounts of the test server, connected through their real
// connection check over plain HTTP and over TLS with a generated chain (root, intermediate,
// server) and a self-signed certificate: its icon and tool tip, and the menu it builds, with the
// chain cut, completed from the trusted roots and shown root first. The trusted roots are the
// test's own; the fingerprints are checked against the openssl command line.
#include "desktopaccountfixture.h"
#include "settings/sslbutton.h"
#include "testcertificate.h"
#include "testcertificatechain.h"
#include "testutils.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSslCipher>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

using ZAV::AccountPtr;
using ZAV::AccountState;
using ZAV::AccountStatePtr;
using ZAV::SslButton;

namespace {

// The menu as a person sees it when it opens: each entry's text ("-" before a disabled one) and
// each submenu's title.
QStringList openMenu(SslButton &button)
{
    // Emitting the signal by hand lets the button build its entries without a popup on the screen.
    // The helpers below read what this left behind.
    QMenu *menu = button.menu();
    emit menu->aboutToShow();
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // An entry with a submenu gives its title alone, with no "-" even if it is disabled.
        if (action->menu())
            texts.append(action->menu()->title());
        else
            texts.append((action->isEnabled() ? QString() : QStringLiteral("-")) + action->text());
    }
    return texts;
}

// Does not build the menu: it reads the entries of the last openMenu() call, which has to come
// first.
QStringList submenuTitles(SslButton &button)
{
    QStringList titles;
    for (const QAction *action : button.menu()->actions()) {
        if (action->menu())
            titles.append(action->menu()->title());
    }
    return titles;
}

// The details sheet of the submenu with that title.
QString detailsOf(SslButton &button, const QString &title)
{
    // Works on the menu as openMenu() last left it. The title must match exactly, including the
    // leading spaces that show the depth in the chain. A sheet of unexpected shape comes back as a
    // text in angle brackets, so that the failing check can be traced to its reason.
    for (const QAction *action : button.menu()->actions()) {
        if (!action->menu() || action->menu()->title() != title)
            continue;
        const QList<QAction *> inner = action->menu()->actions();
        if (inner.size() != 1)
            return QStringLiteral("<%1 entries>").arg(inner.size());
        auto *widgetAction = qobject_cast<QWidgetAction *>(inner.first());
        // Either cast may give null, for an ordinary action or for a widget that is not a label;
        // both end in the same answer.
        auto *label
            = widgetAction ? qobject_cast<QLabel *>(widgetAction->defaultWidget()) : nullptr;
        if (!label)
            return QStringLiteral("<no label>");
        if (label->styleSheet() != QLatin1String("QLabel { padding: 8px; }"))
            return QStringLiteral("<unstyled>");
        return label->text();
    }
    // No submenu has that title. The empty text then fails the callers' checks for the sheet's
    // start or end.
    return {};
}

QString row(const QString &label, const QString &value)
{
    // Label and value are matched as neighbouring cells with their markup, so a right value under
    // a wrong label does not pass. Both are filled in by one arg() call, which leaves a percent
    // sign inside the label alone.
    return QStringLiteral("<tr><td style=\"vertical-align: top;\"><b>%1</b></td><td "
                          "style=\"vertical-align: bottom;\">%2</td></tr>")
        .arg(label, value);
}

// "AB:CD:..." as the openssl command line prints the fingerprint, lower-cased.
QString opensslFingerprint(const QSslCertificate &certificate, const char *digest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.pem"));
    TestUtils::writeFile(path, certificate.toPem());
    QProcess openssl;
    // The openssl program must be found on the path. If it cannot start, the output and so the
    // result are empty, and the comparisons in testChain() fail.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-in"), path, QStringLiteral("-noout"),
                   QStringLiteral("-fingerprint"), QLatin1Char('-') + QLatin1String(digest)});
    openssl.waitForFinished();
    const QString out = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // Drops everything up to the equals sign, whatever the digest is called there: "SHA1
    // Fingerprint=AB:CD" becomes "ab:cd". Without an equals sign indexOf() gives -1, and the whole
    // output is kept.
    return out.mid(out.indexOf(QLatin1Char('=')) + 1).toLower();
}

} // namespace

// Two separate lists of trusted roots are in play: the default TLS configuration decides whether
// an account connects, the list set on SslButton decides how the menu shows the chain. Both are
// process-wide, so each test sets what it needs.
class TestSslButton : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    FakeServer::TestCertificateChain _chain;
    FakeServer::TestCertificate _selfSigned;

    // An account of the server, connected through its real check: the process trusts the given
    // roots besides the system's (the connection check starts from the default configuration),
    // and the account has approved the given certificates by hand.
    static AccountStatePtr connectedAccount(DesktopAccountServer &server,
                                            const QList<QSslCertificate> &trusted,
                                            const QList<QSslCertificate> &approved = {})
    {
        QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
        // Built from the system's list each time, not from the previous default, so roots given by
        // an earlier test are dropped and do not pile up.
        defaults.setCaCertificates(QSslConfiguration::systemCaCertificates() + trusted);
        QSslConfiguration::setDefaultConfiguration(defaults);
        AccountPtr account = server.makeAccount();
        // Approved before the connection check runs, because the check is what has to accept the
        // certificate.
        account->setApprovedCerts(approved);
        AccountStatePtr state(new AccountState(account));
        // A function with a result cannot use QVERIFY, so a failed connection is handed back as a
        // null state, and the callers verify it before use.
        if (!waitForState(state, AccountState::Connected))
            return {};
        return state;
    }

private slots:
    void initTestCase()
    {
        // Each generator gets a directory of its own, so their files cannot overwrite each other.
        QVERIFY(QDir(_dir.path()).mkdir(QStringLiteral("chain")));
        QVERIFY(QDir(_dir.path()).mkdir(QStringLiteral("self")));
        QVERIFY2(_chain.generate(_dir.filePath(QStringLiteral("chain"))),
                 qPrintable(_chain.errorString()));
        QVERIFY2(_selfSigned.generate(_dir.filePath(QStringLiteral("self"))),
                 qPrintable(_selfSigned.errorString()));
    }

    // Takes the test's list away again, also after a failure. No list is not the same as an empty
    // one: testChain() sets an empty list to mean that no root is trusted.
    void cleanup() { SslButton::setSystemCaCertificatesForTesting(std::nullopt); }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void testHiddenWithoutAConnection()
    {
        SslButton button;
        button.show();
        QCOMPARE(button.popupMode(), QToolButton::InstantPopup);
        QVERIFY(button.autoRaise());
        button.refreshAccountState(nullptr);
        QVERIFY(!button.isVisible());
        // This account has no address and no connection check is run for it, so its state is there
        // but not connected, the second way to have nothing to show.
        AccountStatePtr offline(new AccountState(ZAV::Account::create()));
        button.refreshAccountState(offline.data());
        QVERIFY(!button.isVisible());
        // The menu is opened although the button is hidden: it must have no entries either.
        QVERIFY(openMenu(button).isEmpty());
    }

    void testPlainHttp_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::newRow("http/1.1") << false;
        QTest::newRow("http/2") << true;
    }

    void testPlainHttp()
    {
        QFETCH(bool, http2);
        DesktopAccountServer server;
        const AccountStatePtr state = connectedAccount(server, {});
        QVERIFY(state);
        const AccountPtr account = state->account();
        // Set by hand after connecting, so the rows test what the button makes of the flag and not
        // what the server negotiated.
        account->setHttp2Supported(http2);
        SslButton button;
        button.refreshAccountState(state.data());
        // A new button without a parent starts out hidden, so this passes only if the refresh has
        // shown it.
        QVERIFY(!button.isHidden());
        QCOMPARE(button.toolTip(),
                 QStringLiteral("This connection is NOT secure as it is not encrypted.\n"));
        QStringList expected{QStringLiteral("-Server version: ") + account->serverVersion()};
        // With an empty version the expected line would still match a menu that shows none, so the
        // version itself is checked too.
        QVERIFY(!account->serverVersion().isEmpty());
        if (http2)
            expected.append(QStringLiteral("-HTTP/2"));
        expected.append(QStringLiteral("-The connection is not secure"));
        // Compares the whole list, which also fixes the order of the entries and rules out further
        // ones.
        QCOMPARE(openMenu(button), expected);
    }

    // The chain as the server sends it, with or without its root, against trusted roots that
    // hold that root or not.
    void testChain_data()
    {
        QTest::addColumn<bool>("sendRoot");
        QTest::addColumn<bool>("rootTrusted");
        QTest::addColumn<QStringList>("titles");
        // Each level is indented by two more spaces, and the server's certificate comes last.
        // testChain() uses the first and last titles to find the sheets.
        const QStringList full{"Tavrel Test Root", "  Tavrel Test Intermediate", "    127.0.0.1"};
        QTest::newRow("root sent and trusted") << true << true << full;
        QTest::newRow("trusted root added") << false << true << full;
        // With the root neither sent nor known the chain starts at the intermediate, and the
        // server's title moves one level to the left.
        QTest::newRow("unknown root")
            << false << false << QStringList{"Tavrel Test Intermediate", "  127.0.0.1"};
        // The same three levels as the full chain, but a root that is not in the trusted list is
        // marked as self-signed.
        QTest::newRow("root sent, not trusted")
            << true << false
            << QStringList{"Tavrel Test Root (self-signed)", "  Tavrel Test Intermediate",
                           "    127.0.0.1"};
    }

    void testChain()
    {
        QFETCH(bool, sendRoot);
        QFETCH(bool, rootTrusted);
        QFETCH(QStringList, titles);
        DesktopAccountServer server(_chain.serverConfiguration(sendRoot));
        // The connection trusts the root in every row; without that the rows with an untrusted
        // root would not connect at all. Only the button's own list, set below, follows the row.
        const AccountStatePtr state = connectedAccount(server, {_chain.root()});
        QVERIFY(state);
        const AccountPtr account = state->account();
        QVERIFY(account->url().scheme() == QLatin1String("https"));
        // Three certificates when the root is sent, two (server and intermediate) when not. This
        // shows that a third title in the "trusted root added" row comes from the button and not
        // from the server.
        QCOMPARE(account->_peerCertificateChain.size(), sendRoot ? 3 : 2);
        SslButton::setSystemCaCertificatesForTesting(
            rootTrusted ? QList<QSslCertificate>{_chain.root()} : QList<QSslCertificate>{});

        SslButton button;
        button.refreshAccountState(state.data());
        const QSslCipher cipher = account->_sessionCipher;
        // A null cipher has an empty name, and the tool tip could then agree with the expected
        // text without saying anything.
        QVERIFY(!cipher.isNull());
        QCOMPARE(button.toolTip(),
                 QStringLiteral("This connection is encrypted using %1 bit %2.\n")
                     .arg(cipher.usedBits())
                     .arg(cipher.name()));

        const QStringList menu = openMenu(button);
        // The expected lines are put together from the account's own session, so the test holds
        // for whichever protocol and cipher the two sides agree on.
        QStringList expected{
            QStringLiteral("-Server version: ") + account->serverVersion(),
            QLatin1Char('-')
                + QStringList{cipher.protocolString(), cipher.authenticationMethod(),
                              cipher.keyExchangeMethod(), cipher.encryptionMethod()}
                      .join(QStringLiteral(", "))};
        // Whether a ticket has arrived depends on the TLS session, so both outcomes are accepted,
        // each with its matching menu.
        if (account->_sessionTicket.isEmpty())
            expected.append(QStringLiteral("-No support for SSL session tickets/identifiers"));
        expected.append(QStringLiteral("-Certificate information:"));
        QCOMPARE(menu, expected + titles);

        // The server's sheet: its names, no organisational unit, the issuer, the fingerprints.
        const QSslCertificate serverCertificate = _chain.server();
        const QString sheet = detailsOf(button, titles.last());
        QVERIFY(sheet.startsWith(QLatin1String("<html><body><h3>Certificate Details</h3><table>")));
        QVERIFY(sheet.endsWith(QLatin1String("</table></body></html>")));
        QVERIFY(
            sheet.contains(row(QStringLiteral("Common Name (CN):"), QStringLiteral("127.0.0.1"))));
        QVERIFY(sheet.contains(
            row(QStringLiteral("Organization (O):"), QStringLiteral("Tavrel Test Servers"))));
        // The server's certificate has neither a unit nor a country: such rows must be left out,
        // not shown empty.
        QVERIFY(!sheet.contains(QLatin1String("Organizational Unit (OU):")));
        QVERIFY(!sheet.contains(QLatin1String("Country:")));
        QVERIFY(sheet.contains(
            row(QStringLiteral("Issuer:"), QStringLiteral("Tavrel Test Intermediate"))));
        QVERIFY(
            sheet.contains(row(QStringLiteral("Issued on:"),
                               serverCertificate.effectiveDate().date().toString(Qt::TextDate))));
        QVERIFY(sheet.contains(row(QStringLiteral("Expires on:"),
                                   serverCertificate.expiryDate().date().toString(Qt::TextDate))));
        // The first section() takes what follows the heading's cell, the second cuts at the end of
        // the value's cell. If the heading is missing, the result is empty and the comparison
        // below fails.
        const QString names = sheet
                                  .section(QStringLiteral("Subject Alternative Names:</b></td><td "
                                                          "style=\"vertical-align: bottom;\">"),
                                           1)
                                  .section(QStringLiteral("</td>"), 0, 0);
        QStringList alternativeNames = names.split(QStringLiteral("<br/>"));
        // Sorted because only the set of names matters here, not their order in the certificate.
        alternativeNames.sort();
        QCOMPARE(alternativeNames,
                 (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}));
        QVERIFY(sheet.contains(
            row(QStringLiteral("SHA-1:"), opensslFingerprint(serverCertificate, "sha1"))));
        const QString sha256 = opensslFingerprint(serverCertificate, "sha256");
        // 32 bytes make 64 hex digits with 31 colons between them, 95 characters. This also
        // catches an openssl call that printed nothing.
        QCOMPARE(sha256.size(), 95);
        // The sheet breaks the line after 16 bytes: 32 digits and 15 colons are the left 47
        // characters. The colon at index 47 gives way to the line break, and the other 47
        // characters start at 48.
        QVERIFY(sheet.contains(row(QStringLiteral("SHA-256:"),
                                   sha256.left(47) + QStringLiteral("<br/>") + sha256.mid(48))));
        QVERIFY(!sheet.contains(QLatin1String("manually approved")));

        // The root's sheet has its organisational unit and country.
        if (titles.first().startsWith(QLatin1String("Tavrel Test Root"))) {
            // Reached in the rows whose chain shows the root, marked as self-signed or not; the
            // "unknown root" row begins with the intermediate and skips this.
            const QString rootSheet = detailsOf(button, titles.first());
            QVERIFY(rootSheet.contains(
                row(QStringLiteral("Organizational Unit (OU):"), QStringLiteral("Test Roots"))));
            QVERIFY(rootSheet.contains(row(QStringLiteral("Country:"), QStringLiteral("DE"))));
        }
    }

    // A certificate the user approved by hand: titled as self-signed, with the note.
    void testApprovedSelfSigned()
    {
        DesktopAccountServer server(_selfSigned.serverConfiguration());
        // No extra root is trusted here, so the connection rests on the approval alone.
        const AccountStatePtr state = connectedAccount(server, {}, {_selfSigned.certificate()});
        QVERIFY(state);
        // The button's list holds a root that has nothing to do with this certificate, so the
        // title cannot come from a match in the list.
        SslButton::setSystemCaCertificatesForTesting(QList<QSslCertificate>{_chain.root()});
        SslButton button;
        button.refreshAccountState(state.data());
        // The result is not needed, but the call is: it fills the menu that the next two helpers
        // read.
        openMenu(button);
        QCOMPARE(submenuTitles(button), QStringList{"127.0.0.1 (self-signed)"});
        const QString sheet = detailsOf(button, QStringLiteral("127.0.0.1 (self-signed)"));
        // Matching the end of the sheet also fixes the note's place, after the table.
        QVERIFY(sheet.endsWith(QLatin1String(
            "</table><p><b>Note:</b> This certificate was manually approved</p></body></html>")));
        QVERIFY(sheet.contains(row(QStringLiteral("Issuer:"), QStringLiteral("127.0.0.1"))));
    }

    // Without a chain there is nothing to show but a warning in the log; without its account
    // state the menu stays empty.
    void testEmptyChainAndGoneState()
    {
        DesktopAccountServer server(_chain.serverConfiguration(false));
        AccountStatePtr state = connectedAccount(server, {_chain.root()});
        QVERIFY(state);
        // Cleared only after the connection stands, so the account is still connected over TLS and
        // just the chain is missing.
        state->account()->_peerCertificateChain.clear();
        SslButton button;
        button.refreshAccountState(state.data());
        // Has to be announced before the menu is opened. The test also fails if the warning does
        // not come.
        QTest::ignoreMessage(QtWarningMsg, "Empty certificate chain");
        const QStringList menu = openMenu(button);
        // The other entries about the connection stay; only the heading and the certificates'
        // submenus are left out.
        QVERIFY(!menu.isEmpty());
        QVERIFY(!menu.contains(QStringLiteral("-Certificate information:")));
        QVERIFY(submenuTitles(button).isEmpty());

        // Gives up the test's hold on the state while the button still has its menu from before.
        // Opening it again must clear the old entries and not use the state that is gone.
        state.reset();
        QVERIFY(openMenu(button).isEmpty());
    }
};

QTEST_MAIN(TestSslButton)
#include "testsslbutton.moc"
