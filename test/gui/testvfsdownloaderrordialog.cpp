// The notice of a virtual file whose download failed: its form, names shown as they are, the
// details revealed on request, and the life of the dialog as a folder shows it (modeless,
// deleted on close, one per failure).
#include "folders/vfsdownloaderrordialog.h"
#include "testutils.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using TestUtils::namedChild;
using ZAV::VfsDownloadErrorDialog;

namespace {

// As the folder shows it: no parent, deleted on close, shown, activated, raised.
VfsDownloadErrorDialog *showAsFolderDoes(const QString &fileName, const QString &details)
{
    auto *dialog = new VfsDownloadErrorDialog(fileName, details, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->activateWindow();
    dialog->raise();
    return dialog;
}

} // namespace

class TestVfsDownloadErrorDialog : public QObject
{
    Q_OBJECT

private slots:
    void testForm()
    {
        VfsDownloadErrorDialog dialog(QStringLiteral("plan.odt"), QStringLiteral("details"));
        QCOMPARE(dialog.objectName(), QStringLiteral("ZAV__VfsDownloadErrorDialog"));
        QCOMPARE(dialog.size(), QSize(397, 155));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Download error"));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

        for (const char *name : {"descriptionLabel", "explanationLabel"}) {
            auto *label = namedChild<QLabel>(&dialog, name);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->wordWrap());
            QCOMPARE(label->alignment() & (Qt::AlignLeft | Qt::AlignTop),
                     Qt::AlignLeft | Qt::AlignTop);
        }
        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->text(),
                 QStringLiteral("Error downloading plan.odt"));
        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->text(),
                 QStringLiteral("plan.odt could not be downloaded."));

        auto *button = namedChild<QPushButton>(&dialog, "moreDetailsButton");
        QCOMPARE(button->text(), QStringLiteral("> More details"));
        QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

        auto *details = namedChild<QLabel>(&dialog, "moreDetailsLabel");
        QCOMPARE(details->text(), QStringLiteral("details"));
        QVERIFY(details->wordWrap());
        QCOMPARE(details->textFormat(), Qt::AutoText);
        QVERIFY(details->isHidden());

        auto *buttons = namedChild<QDialogButtonBox>(&dialog, "buttonBox");
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok);

        auto *error = namedChild<QLabel>(&dialog, "errorLabel");
        QVERIFY(error->text().isEmpty());
        QCOMPARE(error->textFormat(), Qt::PlainText);
        const QPalette palette = error->palette();
        QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0, 200));
        QCOMPARE(palette.color(QPalette::Inactive, QPalette::WindowText), QColor(255, 0, 0, 200));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText),
                 QColor(255, 255, 255, 115));
    }

    void testNamesShownAsTheyAre_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("markup") << "<b>bold</b> &amp; <i>x</i>.txt";
        QTest::newRow("placeholders") << "%1 %2.txt";
        QTest::newRow("rich-text start") << "<html><body>x</body></html>";
    }

    void testNamesShownAsTheyAre()
    {
        QFETCH(QString, fileName);
        VfsDownloadErrorDialog dialog(fileName, QStringLiteral("details"));
        dialog.show();
        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->text(),
                 "Error downloading " + fileName);
        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->text(),
                 fileName + " could not be downloaded.");
        QCOMPARE(namedChild<QLabel>(&dialog, "descriptionLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(namedChild<QLabel>(&dialog, "explanationLabel")->textFormat(), Qt::PlainText);
    }

    void testMoreDetails()
    {
        const QString details = QStringLiteral(
            "Virtual file download failed with code \"2\", status \"503\" and error message \"The "
            "server is in maintenance mode and cannot answer requests for file contents until an "
            "administrator turns that mode off again; try again later\"");
        VfsDownloadErrorDialog dialog(QStringLiteral("plan.odt"), details);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *button = namedChild<QPushButton>(&dialog, "moreDetailsButton");
        auto *label = namedChild<QLabel>(&dialog, "moreDetailsLabel");
        QVERIFY(!label->isVisible());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(label->isVisible());
        QVERIFY(button->isHidden());
        QCOMPARE(label->text(), details);

        // The long text wraps inside the dialog: its lines fit the label, and the label is tall
        // enough for all of them.
        QTRY_VERIFY(label->geometry().right() <= dialog.contentsRect().right());
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->height() > 2 * label->fontMetrics().height());
        QVERIFY(dialog.height() >= dialog.layout()->minimumSize().height());

        // The button is gone for good, the details stay.
        dialog.hide();
        dialog.show();
        QVERIFY(button->isHidden());
        QVERIFY(label->isVisible());
    }

    void testOkClosesAndDeletes()
    {
        QPointer<VfsDownloadErrorDialog> dialog
            = showAsFolderDoes(QStringLiteral("plan.odt"), QStringLiteral("details"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->isModal());
        QTest::mouseClick(
            namedChild<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
    }

    // Each failure gets a dialog of its own.
    void testTwoDialogsAreIndependent()
    {
        QPointer<VfsDownloadErrorDialog> first
            = showAsFolderDoes(QStringLiteral("a.odt"), QStringLiteral("first"));
        QPointer<VfsDownloadErrorDialog> second
            = showAsFolderDoes(QStringLiteral("b.odt"), QStringLiteral("second"));
        QVERIFY(first != second);
        QVERIFY(first->isVisible() && second->isVisible());

        QTest::mouseClick(namedChild<QPushButton>(first, "moreDetailsButton"), Qt::LeftButton);
        QVERIFY(namedChild<QLabel>(first, "moreDetailsLabel")->isVisible());
        QVERIFY(!namedChild<QLabel>(second, "moreDetailsLabel")->isVisible());
        QVERIFY(namedChild<QPushButton>(second, "moreDetailsButton")->isVisible());

        first->close();
        QTRY_VERIFY(first.isNull());
        QVERIFY(second->isVisible());
        QCOMPARE(namedChild<QLabel>(second, "explanationLabel")->text(),
                 QStringLiteral("b.odt could not be downloaded."));
        second->close();
        QTRY_VERIFY(second.isNull());
    }
};

QTEST_MAIN(TestVfsDownloadErrorDialog)
#include "testvfsdownloaderrordialog.moc"
