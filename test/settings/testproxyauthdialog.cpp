// The dialog that asks for a proxy's login: its form, its fields after a reset, the address as
// plain text, and what OK and Cancel give.
#include "accounts/proxyauthdialog.h"
#include "testutils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using TestUtils::namedChild;
using ZAV::ProxyAuthDialog;

// Drives the proxy login dialog through its public calls and its named child widgets, with no
// proxy behind it. Every test builds its own dialog, so typed text cannot pass from one test to
// the next. The tests that need focus or keys reset the dialog, open it and wait for its window to
// become active, in that order. The child names are part of the contract: the lookups here depend
// on them.
class TestProxyAuthDialog : public QObject
{
    Q_OBJECT

private slots:
    void testForm()
    {
        ProxyAuthDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy authentication required"));
        QCOMPARE(dialog.size(), QSize(351, 141));
        QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(namedChild<QLineEdit>(&dialog, "passwordEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(namedChild<QLineEdit>(&dialog, "usernameEdit")->echoMode(), QLineEdit::Normal);
        const auto *buttons = namedChild<QDialogButtonBox>(&dialog, "buttonBox");
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QStringList texts;
        // Labels are found by their text, so their order, their object names and further labels do
        // not matter.
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            texts.append(label->text());
        for (const char *text : {"The proxy server needs a username and password.",
                                 "Proxy:", "Username:", "Password:"})
            QVERIFY2(texts.contains(QLatin1String(text)), text);
    }

    // Each request shows empty fields with the focus in the user name, even after the last one
    // was typed into.
    void testResetBetweenRequests()
    {
        ProxyAuthDialog dialog;
        auto *user = namedChild<QLineEdit>(&dialog, "usernameEdit");
        auto *password = namedChild<QLineEdit>(&dialog, "passwordEdit");
        // The first round leaves both fields filled and the focus moved on from the user name, so
        // the second passes only if reset() and open() undo that.
        for (int request = 0; request < 2; ++request) {
            dialog.reset();
            dialog.setProxyAddress(QStringLiteral("proxy.example:3128"));
            dialog.open();
            // QApplication::focusWidget() is null while no window of the program is active, so the
            // focus check below needs this wait.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QVERIFY(user->text().isEmpty());
            QVERIFY(password->text().isEmpty());
            QCOMPARE(QApplication::focusWidget(), user);
            QTest::keyClicks(user, QStringLiteral("anna"));
            QTest::keyClick(user, Qt::Key_Tab);
            QTest::keyClicks(password, QStringLiteral("secret"));
            QCOMPARE(dialog.username(), QStringLiteral("anna"));
            QCOMPARE(dialog.password(), QStringLiteral("secret"));
            namedChild<QPushButton>(&dialog, "okButton")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // What was typed stays until the next reset.
            QCOMPARE(dialog.username(), QStringLiteral("anna"));
        }
    }

    // The address comes from the network: markup in it is shown as it is.
    void testAddressIsPlainText()
    {
        ProxyAuthDialog dialog;
        // With automatic format detection a label would render these tags. text() returns the raw
        // string in either case, so the format has to be compared as well.
        const QString address = QStringLiteral("<b>proxy</b>.example:<i>8080</i>");
        dialog.setProxyAddress(address);
        auto *label = namedChild<QLabel>(&dialog, "proxyAddress");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), address);
    }

    void testResults_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("result");
        QTest::newRow("ok with empty fields") << "okButton" << QString() << int(QDialog::Accepted);
        QTest::newRow("ok") << "okButton"
                            << "anna" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "cancelButton"
                                << "anna" << int(QDialog::Rejected);
        // An empty button name makes testResults() press Escape instead of clicking.
        QTest::newRow("escape") << QString() << "anna" << int(QDialog::Rejected);
    }

    void testResults()
    {
        QFETCH(QString, button);
        QFETCH(QString, user);
        QFETCH(int, result);
        ProxyAuthDialog dialog;
        dialog.reset();
        // open() returns at once, where exec() would block before the test could press anything.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        namedChild<QLineEdit>(&dialog, "usernameEdit")->setText(user);
        if (button.isEmpty())
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            namedChild<QPushButton>(&dialog, button.toLatin1().constData())->click();
        // Rejected is 0, which is also the result of a dialog still open, so for the cancel and
        // escape rows this check shows that it really closed.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        // The user name outlives a rejection too, so a caller has to go by the result and not by
        // whether the field is filled.
        QCOMPARE(dialog.username(), user);
        QVERIFY(dialog.password().isEmpty());
    }
};

QTEST_MAIN(TestProxyAuthDialog)
#include "testproxyauthdialog.moc"
