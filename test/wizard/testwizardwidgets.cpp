// The small pieces of the account set-up, each on its own: the common looks of the pages, the
// address field with its suffix, the slide show, the link label, the connection-method and
// client-certificate dialogs, and the question before virtual files.
#include "base/linklabel.h"
#include "base/wizardcommon.h"
#include "creds/flow2authwidget.h"
#include "modalbuttonpress.h"
#include "qprogressindicator.h"
#include "vfs.h"
#include "wizard/addcertificatedialog.h"
#include "wizard/postfixlineedit.h"
#include "wizard/slideshow.h"
#include "wizard/tesselconnectionmethoddialog.h"
#include "wizard/tesselwizard.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace ZAV;

namespace {

// A pixmap made with a size holds undefined pixels until it is filled. The non-zero size is also
// what makes it count as a picture in these tests, where a plain QPixmap() is null.
QPixmap filledPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::red);
    return pixmap;
}

// The question of the given title that is open now, or null.
QMessageBox *openQuestion(const QString &title)
{
    // A message box with a parent is still a window of its own, so it is found among the top-level
    // widgets. The visibility test passes over a box that was closed but not deleted yet.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

// The text has to match to the letter, so the names in the test table must be the ones the box
// shows. Null comes back when no button has it.
QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The library paths with only one test plug-in of virtual files on them while it lives: the
// mode it serves is the best available one.
class OnlyVfsPlugin
{
public:
    // The current paths are saved in the initializer, before the body replaces the whole list. For
    // the variant "suffix" the only path left is testvfsplugins/suffix beside the test program.
    explicit OnlyVfsPlugin(const QString &variant)
        : _saved(QCoreApplication::libraryPaths())
    {
        QCoreApplication::setLibraryPaths({QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/testvfsplugins/") + variant});
    }
    // The library paths belong to the whole process. Putting them back in the destructor covers
    // the early return of a failed check too, so the next row starts from the usual paths.
    ~OnlyVfsPlugin() { QCoreApplication::setLibraryPaths(_saved); }

private:
    QStringList _saved;
};

} // namespace

// Qt Test calls the private slots one by one; a slot ending in _data fills the table for the slot
// of the same name, which then runs once for each row. A failed QVERIFY or QCOMPARE returns from
// its slot at once, so objects live on the stack or have a parent there, and are gone before the
// next test begins.
class TestWizardWidgets : public QObject
{
    Q_OBJECT

private slots:
    // ---- the common looks

    void testErrorLabel()
    {
        QLabel label(QStringLiteral("an error"));
        // A new top-level label counts as hidden anyway. Showing it first makes the check below
        // prove that initErrorLabel() hides it.
        label.show();
        WizardCommon::initErrorLabel(&label);
        QCOMPARE(label.text(), QStringLiteral("an error"));
        QVERIFY(label.isHidden());
        QVERIFY(label.wordWrap());
        // With this policy a layout keeps the room of the hidden label, so the page does not jump
        // when an error appears.
        QVERIFY(label.sizePolicy().retainSizeWhenHidden());
        QVERIFY(label.styleSheet().contains(QStringLiteral("background-color: #f2dede")));
    }

    void testHeaderFormats()
    {
        QCOMPARE(WizardCommon::headerTitleFormat(),
                 QStringLiteral("<font color=\"#ffffff\" size=\"5\">%1</font>"));
        QCOMPARE(WizardCommon::headerSubTitleFormat(),
                 QStringLiteral("<font color=\"#ffffff\">%1</font>"));
        // The formats are used through arg(), so the %1 has to survive in them; this traces one
        // whole title.
        QCOMPARE(WizardCommon::headerTitleFormat().arg(QStringLiteral("Connect")),
                 QStringLiteral("<font color=\"#ffffff\" size=\"5\">Connect</font>"));
    }

    void testCustomMedia_data()
    {
        QTest::addColumn<QVariant>("media");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("picture");
        QTest::newRow("nothing") << QVariant() << false << false;
        // This variant is valid but holds a null pixmap, so a test of the variant's validity alone
        // would wrongly show the label.
        QTest::newRow("a null picture") << QVariant::fromValue(QPixmap()) << false << false;
        QTest::newRow("empty text") << QVariant(QString()) << false << false;
        QTest::newRow("a picture") << QVariant::fromValue(filledPixmap(20, 10)) << true << true;
        QTest::newRow("a text") << QVariant(QStringLiteral("<a href=\"https://x.invalid\">x</a>"))
                                << true << false;
    }

    void testCustomMedia()
    {
        QFETCH(QVariant, media);
        QFETCH(bool, shown);
        QFETCH(bool, picture);
        QWidget page;
        auto *label = new QLabel(&page);
        // A child of a page that was never shown does not count as hidden by itself. Without this
        // call the rows that expect no label would fail, whatever placeCustomMedia() did.
        label->hide();
        WizardCommon::placeCustomMedia(media, label);
        // A page may have no label for the media: the call with null has to return without
        // touching anything.
        WizardCommon::placeCustomMedia(media, nullptr);
        // isHidden() tells the label's own state, while isVisible() would be false here for every
        // row because the page is never shown.
        QCOMPARE(!label->isHidden(), shown);
        if (!shown)
            return;
        if (picture) {
            QCOMPARE(label->pixmap().size(), QSize(20, 10));
            QCOMPARE(label->alignment(), Qt::AlignTop | Qt::AlignRight);
        } else {
            // The text is taken as markup, and a click on its link is handed to the desktop
            // instead of being reported by a signal.
            QCOMPARE(label->textFormat(), Qt::RichText);
            QVERIFY(label->openExternalLinks());
            QCOMPARE(label->text(), media.toString());
        }
    }

    void testDimHint()
    {
        QWidget page;
        auto *label = new QLabel(QStringLiteral("hint"), &page);
        WizardCommon::dimHintLabel(label);
        // The second call must change nothing. Halving the present alpha each time would go from
        // 255 to about 128 and then to about 64, and the checks for 128 would fail.
        WizardCommon::dimHintLabel(label);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // A label draws in the window-text role: that is what becomes half transparent.
            QCOMPARE(label->palette().color(group, QPalette::WindowText).alpha(), 128);
            QCOMPARE(label->palette().color(group, QPalette::Text).alpha(), 128);
            // rgb() leaves the alpha out, so this compares the colour alone: dimming may change
            // how opaque the text is, but not its colour.
            QCOMPARE(label->palette().color(group, QPalette::WindowText).rgb(),
                     page.palette().color(group, QPalette::WindowText).rgb());
        }
    }

    // ---- the address field

    void testPostfixMargin()
    {
        PostfixLineEdit edit;
        // The margin before any suffix is set is the base for both fields below, so the test does
        // not depend on the margin a line edit starts with.
        const int before = edit.textMargins().right();
        edit.setPostfix(QString());
        // Even an empty suffix takes the fixed gap of 4 pixels.
        QCOMPARE(edit.textMargins().right(), before + 4);

        PostfixLineEdit other;
        const QString postfix = QStringLiteral(".cloud.example.org");
        other.setPostfix(postfix);
        // The width is measured in fractions and rounded once at the end. A suffix 103.6 pixels
        // wide counts as 104, so the right margin grows by 108 with the gap. Cutting the fraction
        // off would be one pixel short in this case.
        const int advance
            = static_cast<int>(std::round(QFontMetricsF(other.font()).horizontalAdvance(postfix)));
        QCOMPARE(other.textMargins().right(), before + advance + 4);
        QCOMPARE(other.textMargins().left(), edit.textMargins().left());
        // grab() runs the paint code without a window on the screen. Nothing is compared; it shows
        // that painting works while the field is empty.
        other.grab(); // paints the suffix beside an empty text
    }

    void testPostfixText_data()
    {
        // "full" is what is handed to setFullText(), "text" is what the field should hold
        // afterwards.
        QTest::addColumn<QString>("postfix");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("text");
        QTest::newRow("ends with the suffix") << ".example.org"
                                              << "cloud.example.org"
                                              << "cloud";
        // An address that does not end with the suffix stays whole in the field, and fullText()
        // still appends the suffix: the result is "cloud.example.com.example.org".
        QTest::newRow("does not end with it") << ".example.org"
                                              << "cloud.example.com"
                                              << "cloud.example.com";
        // The suffix is compared with regard to case, so capitals are not cut off.
        QTest::newRow("in capitals") << ".example.org"
                                     << "cloud.EXAMPLE.ORG"
                                     << "cloud.EXAMPLE.ORG";
        // Every text ends with an empty suffix. Cutting off its zero characters must leave the
        // address whole.
        QTest::newRow("no suffix") << ""
                                   << "https://cloud"
                                   << "https://cloud";
    }

    void testPostfixText()
    {
        QFETCH(QString, postfix);
        QFETCH(QString, full);
        QFETCH(QString, text);
        PostfixLineEdit edit;
        edit.setPostfix(postfix);
        edit.setFullText(full);
        QCOMPARE(edit.text(), text);
        // fullText() is the text in the field plus the suffix. It gives back the address that was
        // set only when that ended with the suffix, as in "cloud" + ".example.org".
        QCOMPARE(edit.fullText(), text + postfix);
    }

    // ---- the slide show

    void testOneSlideStays()
    {
        SlideShow show;
        QSignalSpy changed(&show, &SlideShow::currentSlideChanged);
        // With no slides there is nothing to step to: the index has to stay 0 and no change may be
        // reported. The same is asked again below with a single slide, where a step would lead
        // back to itself.
        show.nextSlide();
        show.prevSlide();
        QCOMPARE(show.currentSlide(), 0);
        show.addSlide(filledPixmap(10, 10), QStringLiteral("one"));
        show.nextSlide();
        show.prevSlide();
        QCOMPARE(show.currentSlide(), 0);
        QVERIFY(!show.isAnimating());
        QCOMPARE(changed.count(), 0);
    }

    void testSlidesWrapInTheButtonsDirection()
    {
        SlideShow show;
        show.addSlide(filledPixmap(10, 10), QStringLiteral("one"));
        show.addSlide(filledPixmap(10, 10), QStringLiteral("two"));
        // The spy starts after the slides are added, so it counts nothing but the three steps
        // below.
        QSignalSpy changed(&show, &SlideShow::currentSlideChanged);

        // With two slides, next and previous lead to the same index, so the index cannot tell the
        // direction; movesBackward() has to. The steps are 0 to 1, 1 to 0 and 0 to 1 again. The
        // second and third come while the change before them is still running, and must take
        // effect at once.
        show.nextSlide();
        QCOMPARE(show.currentSlide(), 1);
        QVERIFY(!show.movesBackward());
        QVERIFY(show.isAnimating());
        // From the last one on: the first, still moving forward (to the left).
        show.nextSlide();
        QCOMPARE(show.currentSlide(), 0);
        QVERIFY(!show.movesBackward());
        // Back from the first one: the last, moving backward (to the right).
        show.prevSlide();
        QCOMPARE(show.currentSlide(), 1);
        QVERIFY(show.movesBackward());
        QCOMPARE(changed.count(), 3);
        show.grab(); // paints the change half way
        // The change needs the event loop to reach its end. The wait stops as soon as it has, and
        // five seconds is just the limit for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!show.isAnimating(), 5000);
    }

    void testShowTimer()
    {
        SlideShow show;
        QSignalSpy intervalChanged(&show, &SlideShow::intervalChanged);
        // An interval of 0 does not mean a timer without pause: 3500 ms is in force then.
        show.startShow(0);
        QCOMPARE(show.interval(), 3500);
        QVERIFY(show.isActive());
        show.startShow(50);
        QCOMPARE(show.interval(), 50);
        // startShow() took over 50 ms without reporting it. setInterval() does report, but only a
        // real change: 50 again is silent, 40 gives the one signal.
        QCOMPARE(intervalChanged.count(), 0);
        show.setInterval(50);
        QCOMPARE(intervalChanged.count(), 0);
        show.setInterval(40);
        QCOMPARE(intervalChanged.count(), 1);

        // The timer is already running, but no event has been handled since it was started, so the
        // first step comes after both slides are there and the spy is listening.
        show.addSlide(filledPixmap(10, 10), QString());
        show.addSlide(filledPixmap(10, 10), QString());
        QSignalSpy changed(&show, &SlideShow::currentSlideChanged);
        // wait() returns at the first change, a single step from 0 to 1, which is why the index
        // further down is known.
        QVERIFY(changed.wait(2000));
        show.stopShow();
        QVERIFY(!show.isActive());

        show.reset();
        QCOMPARE(show.slideCount(), 0);
        QCOMPARE(show.currentSlide(), 1);
    }

    void testClicks_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("animating");
        QTest::addColumn<bool>("clicked");
        // The limit is taken from the platform, so the rows fit any setting. With a distance of
        // 10, a release 9 pixels away is still a click and one 11 pixels away is a drag.
        const int drag = QGuiApplication::styleHints()->startDragDistance();
        QTest::newRow("in place") << 0 << false << true;
        QTest::newRow("a little") << drag - 1 << false << true;
        QTest::newRow("a drag") << drag + 1 << false << false;
        QTest::newRow("during a change") << 0 << true << false;
    }

    void testClicks()
    {
        QFETCH(int, distance);
        QFETCH(bool, animating);
        QFETCH(bool, clicked);
        SlideShow show;
        show.resize(300, 200);
        show.addSlide(filledPixmap(10, 10), QString());
        show.addSlide(filledPixmap(10, 10), QString());
        // The press and release follow at once, while this change is still running; a click then
        // must not be reported.
        if (animating)
            show.nextSlide();
        QSignalSpy clicks(&show, &SlideShow::clicked);
        QTest::mousePress(&show, Qt::LeftButton, {}, QPoint(100, 100));
        // The show is 300 pixels wide, so that the release still lands inside it and the distance
        // alone decides.
        QTest::mouseRelease(&show, Qt::LeftButton, {}, QPoint(100 + distance, 100));
        QCOMPARE(clicks.count(), clicked ? 1 : 0);
    }

    void testSlideShowSizeHint()
    {
        SlideShow show;
        // The caption is wrapped to the width of the show, so the size has to be set before the
        // text is measured below.
        show.resize(400, 300);
        show.addSlide(filledPixmap(120, 80), QStringLiteral("caption"));
        show.addSlide(filledPixmap(60, 90), QString());
        const QSize text
            = show.fontMetrics()
                  .boundingRect(show.rect(), Qt::TextWordWrap, QStringLiteral("caption"))
                  .size();
        // Width and height are the largest over the slides, taken apart: 120 comes from the first
        // picture and 90 from the second. With a caption 50 wide and 16 high the hint is 120 by
        // 112, with 6 pixels between picture and text.
        QCOMPARE(show.sizeHint(), QSize(qMax(120, text.width()), text.height() + 90 + 6));
    }

    // ---- the link label

    void testLinkLabel()
    {
        LinkLabel label;
        label.setText(QStringLiteral("Copy Link"));
        label.resize(100, 20);
        QSignalSpy clicked(&label, &LinkLabel::clicked);

        // The enter and leave events are sent by hand, so the result does not depend on where the
        // real pointer is. sendEvent() has finished when it returns, so the font and the cursor
        // can be checked directly.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&label, &enter);
        QVERIFY(label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
        QVERIFY(!label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
    }

    // ---- the browser login widget

    // What the login flow reports shows on the status line; after "Copy Link" that notice
    // stays for three ticks of the countdown, with the links off.
    void testBrowserLoginStatus()
    {
        Flow2AuthWidget widget;
        // The parts of the widget are looked up by object name, so renaming them in the form
        // breaks these tests at the check for null below.
        auto *status = widget.findChild<QLabel *>(QStringLiteral("statusLabel"));
        auto *copyLink = widget.findChild<LinkLabel *>(QStringLiteral("copyLinkLabel"));
        auto *openLink = widget.findChild<LinkLabel *>(QStringLiteral("openLinkLabel"));
        QVERIFY(status && copyLink && openLink);
        QCOMPARE(copyLink->text(), QStringLiteral("Copy Link"));
        QCOMPARE(openLink->text(), QStringLiteral("Reopen Browser"));
        QVERIFY(status->isHidden());

        // The reports of the flow are given by calling the slot directly; no flow and no server
        // take part. The number is shown only with the countdown.
        widget.slotStatusChanged(Flow2Auth::FetchToken, 0);
        QCOMPARE(status->text(), QStringLiteral("Starting authorization\u2026"));
        QVERIFY(!copyLink->isEnabled() && !openLink->isEnabled());
        widget.slotStatusChanged(Flow2Auth::PollCountdown, 30);
        QCOMPARE(status->text(), QStringLiteral("Waiting for authorization\u2026 (30)"));
        QVERIFY(copyLink->isEnabled() && openLink->isEnabled());
        widget.slotStatusChanged(Flow2Auth::PollNow, 0);
        QCOMPARE(status->text(), QStringLiteral("Polling for authorization\u2026"));
        QVERIFY(!status->isHidden());

        widget.slotStatusChanged(Flow2Auth::LinkCopied, 0);
        QCOMPARE(status->text(), QStringLiteral("Link copied to clipboard."));
        // The ticks 29, 28 and 27 are swallowed by the notice, and 26 is the first to be shown
        // again.
        for (int tick = 29; tick > 26; --tick) {
            widget.slotStatusChanged(Flow2Auth::PollCountdown, tick);
            QCOMPARE(status->text(), QStringLiteral("Link copied to clipboard."));
            QVERIFY(!copyLink->isEnabled());
        }
        widget.slotStatusChanged(Flow2Auth::PollCountdown, 26);
        QCOMPARE(status->text(), QStringLiteral("Waiting for authorization\u2026 (26)"));
        QVERIFY(copyLink->isEnabled() && openLink->isEnabled());
    }

    // A poll or a new token within the three ticks after "Copy Link" ends the notice: the
    // countdown after it shows again, the spinner stops and the links can be used.
    void testBrowserLoginBusyAfterLinkCopied_data()
    {
        QTest::addColumn<Flow2Auth::PollStatus>("busy");
        QTest::addColumn<QString>("busyText");
        QTest::newRow("poll") << Flow2Auth::PollNow
                              << QStringLiteral("Polling for authorization\u2026");
        QTest::newRow("new token")
            << Flow2Auth::FetchToken << QStringLiteral("Starting authorization\u2026");
    }

    void testBrowserLoginBusyAfterLinkCopied()
    {
        QFETCH(Flow2Auth::PollStatus, busy);
        QFETCH(QString, busyText);
        Flow2AuthWidget widget;
        auto *status = widget.findChild<QLabel *>(QStringLiteral("statusLabel"));
        auto *copyLink = widget.findChild<LinkLabel *>(QStringLiteral("copyLinkLabel"));
        auto *openLink = widget.findChild<LinkLabel *>(QStringLiteral("openLinkLabel"));
        auto *spinner = widget.findChild<QProgressIndicator *>();
        QVERIFY(status && copyLink && openLink && spinner);

        widget.slotStatusChanged(Flow2Auth::LinkCopied, 0);
        // One of the three ticks is used up here, so two are left when the poll or the new token
        // arrives. If they were kept, the countdown of 30 below would be swallowed too: the busy
        // text would stay, the spinner would go on and the links would remain off.
        widget.slotStatusChanged(Flow2Auth::PollCountdown, 2);
        QCOMPARE(status->text(), QStringLiteral("Link copied to clipboard."));
        widget.slotStatusChanged(busy, 0);
        QCOMPARE(status->text(), busyText);
        QVERIFY(spinner->isAnimated());
        QVERIFY(!copyLink->isEnabled() && !openLink->isEnabled());

        widget.slotStatusChanged(Flow2Auth::PollCountdown, 30);
        QCOMPARE(status->text(), QStringLiteral("Waiting for authorization\u2026 (30)"));
        QVERIFY(!spinner->isAnimated());
        QVERIFY(copyLink->isEnabled() && openLink->isEnabled());
    }

    // Without a flow the links only take a shown error away; the outcome is told in the
    // error label, the browser's failure with the way out.
    void testBrowserLoginResults()
    {
        Flow2AuthWidget widget;
        // isVisible() is true only when the window around the label is shown too, so the widget
        // has to be on the screen for the checks below.
        widget.show();
        auto *error = widget.findChild<QLabel *>(QStringLiteral("errorLabel"));
        QSignalSpy results(&widget, &Flow2AuthWidget::authResult);
        widget.startAuth(nullptr);
        QVERIFY(!widget.flow());

        widget.slotAuthResult(Flow2Auth::NotSupported, {}, {}, {});
        QCOMPARE(
            error->text(),
            QStringLiteral("Unable to open the Browser, please copy the link to your Browser."));
        QVERIFY(error->isVisible());
        auto *copyLink = widget.findChild<LinkLabel *>(QStringLiteral("copyLinkLabel"));
        QTest::mouseClick(copyLink, Qt::LeftButton);
        QVERIFY(!error->isVisible());
        QVERIFY(!widget.flow());

        widget.slotAuthResult(Flow2Auth::Error, QStringLiteral("<em>refused</em>"), {}, {});
        QCOMPARE(error->text(), QStringLiteral("<em>refused</em>"));
        // A message from the flow may carry markup, so the label has to render it rather than
        // print the tags.
        QCOMPARE(error->textFormat(), Qt::RichText);
        widget.slotAuthResult(Flow2Auth::LoggedIn, {}, QStringLiteral("anna"),
                              QStringLiteral("pw"));
        QVERIFY(!error->isVisible());
        // Each outcome is passed on through authResult, the two failures as well as the login. The
        // user name is the third argument, hence index 2.
        QCOMPARE(results.count(), 3);
        QCOMPARE(results.last().at(2).toString(), QStringLiteral("anna"));
    }

    // ---- the dialogs after a failed secure connection

    void testConnectionMethods_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // The second column is the object name of the button and the third the number exec() gives
        // back. The row name is just a label and is not compared with the button's text.
        QTest::newRow("Select a different URL") << "btnBack" << 3;
        QTest::newRow("Retry unencrypted over HTTP (insecure)") << "btnNoTLS" << 1;
        QTest::newRow("Configure client-side TLS certificate") << "btnClientSideTLS" << 2;
    }

    void testConnectionMethods()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        TesselConnectionMethodDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Connection failed"));
        // The tags in the path have to appear percent-encoded, as %3Cb%3E, or the label would take
        // them for its own markup and print the x in bold.
        dialog.setFailedUrl(QUrl(QStringLiteral("https://cloud.example.org/<b>x</b>")));
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(label->text().contains(
            QStringLiteral("<em>https://cloud.example.org/%3Cb%3Ex%3C/b%3E</em>")));
        // exec() blocks until the dialog is closed, so the helper that presses the button has to
        // be set up before it.
        ModalButtonPress press(button);
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(press.answered, 1);
    }

    void testConnectionMethodClosed()
    {
        TesselConnectionMethodDialog dialog;
        // The timer fires once exec() runs its own event loop, when the dialog is there to take
        // the key. The same dialog is then run again, and closing its window must give 0 as Escape
        // does, apart from the numbers 1 to 3 of the buttons.
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), 0);
        QTimer::singleShot(0, &dialog, &QWidget::close);
        QCOMPARE(dialog.exec(), 0);
    }

    void testCertificateDialog()
    {
        AddCertificateDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SSL client certificate authentication"));
        auto *path = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditCertificatePath"));
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPWDCertificate"));
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("labelErrorCertif"));
        QVERIFY(path && password && error);
        QVERIFY(error->text().isEmpty());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(error->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(error->palette().color(QPalette::Disabled, QPalette::Text), QColor(127, 127, 127));

        QTest::keyClicks(path, QStringLiteral("/tmp/client.p12"));
        QTest::keyClicks(password, QStringLiteral("pw"));
        QCOMPARE(dialog.certificatePath(), QStringLiteral("/tmp/client.p12"));
        QCOMPARE(dialog.certificatePassword(), QStringLiteral("pw"));
        dialog.showErrorMessage(
            QStringLiteral("Could not load certificate. Maybe wrong password?"));
        QCOMPARE(error->text(),
                 QStringLiteral("Could not load certificate. Maybe wrong password?"));
        // The error goes away along with the path and the password, so a dialog shown again does
        // not start with the old message.
        dialog.resetFields();
        QVERIFY(path->text().isEmpty() && password->text().isEmpty() && error->text().isEmpty());
    }

    // The chooser's choice replaces the path; cancelling it empties the path.
    void testCertificateChooser()
    {
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("client.p12"));
        // An empty file is enough, as the test only chooses it and never loads it. It has to exist
        // before the chooser lists the folder, and it goes with the temporary directory.
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        AddCertificateDialog dialog;
        auto *path = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditCertificatePath"));
        auto *browse
            = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonBrowseCertificate"));
        QCOMPARE(browse->text(), QStringLiteral("Browse …"));
        {
            // Answered as a person types the name and presses Enter: the Open button waits for
            // the dialog's own listing of the folder, which a busy machine may give late.
            QStringList seen;
            // click() below does not return while the chooser is open, so the answer comes from a
            // timer that fires inside the chooser's own event loop. A tick that comes too early
            // does nothing, and the next one, 10 ms later, tries again.
            QTimer answer;
            connect(&answer, &QTimer::timeout, this, [&] {
                auto *fileDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!fileDialog || !fileDialog->isVisible())
                    return;
                // As a person types the name: selectFile() leaves the name field alone while
                // it has the focus, which the dialog gives it as soon as it is active.
                auto *name = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (!name)
                    return;
                name->setText(bundle);
                // The name is typed again at each tick until the dialog reports exactly this file
                // as selected; accepting before that could return another choice or none.
                if (fileDialog->selectedFiles() != QStringList{bundle})
                    return;
                // Stopped before accepting: that may run the event loop, and another tick would
                // then answer the same dialog a second time.
                answer.stop();
                seen = QStringList{fileDialog->windowTitle()} + fileDialog->nameFilters();
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(fileDialog, "accept"); // as Enter in the name field
                // Without this the refused dialog would stay open and click() would never return;
                // the test would hang instead of failing.
                if (fileDialog->isVisible())
                    fileDialog->reject(); // refused: the path check below says so
            });
            answer.start(10);
            browse->click();
            QCOMPARE(seen,
                     (QStringList{QStringLiteral("Select a certificate"),
                                  QStringLiteral("Certificate files (*.p12 *.pfx)")}));
        }
        QCOMPARE(path->text(), bundle);
        {
            ModalButtonPress cancel(QDialogButtonBox::Cancel);
            browse->click();
            QCOMPARE(cancel.answered, 1);
        }
        QVERIFY(path->text().isEmpty());
    }

    // ---- the question before virtual files

    void testVirtualFilesQuestion_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("button"); // empty: no question
        QTest::addColumn<bool>("answer");
        QTest::newRow("Cloud Files: yes without a question") << "cfapi"
                                                             << "" << true;
        QTest::newRow("suffix: the user enables it")
            << "suffix"
            << "Enable experimental placeholder mode" << true;
        QTest::newRow("suffix: the user stays safe") << "suffix"
                                                     << "Stay safe" << false;
        QTest::newRow("suffix: Escape") << "suffix"
                                        << "escape" << false;
        QTest::newRow("none at all: no") << "none"
                                         << "" << false;
    }

    void testVirtualFilesQuestion()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, button);
        QFETCH(bool, answer);
        OnlyVfsPlugin only(plugin);
        QWidget receiver;
        // The optional keeps "not answered yet" apart from "answered no", which a plain bool could
        // not.
        std::optional<bool> answered;
        // The warning has to be announced before the call that causes it. If it does not come, the
        // test fails, so this line is a check too.
        if (plugin == QLatin1String("none"))
            QTest::ignoreMessage(QtWarningMsg, "No virtual files mode is available to ask about");
        TesselWizard::askExperimentalVirtualFilesFeature(&receiver,
                                                         [&](bool enable) { answered = enable; });
        if (button.isEmpty()) {
            // Without a question the callback has run before the call returns, so there is nothing
            // to wait for.
            QCOMPARE(answered, std::optional(answer));
            QVERIFY(!openQuestion(QStringLiteral("Enable experimental feature?")));
            return;
        }
        // With a question the call returns while the box is still open, and the answer may not be
        // given before the user has chosen.
        QVERIFY(!answered);
        QMessageBox *box = openQuestion(QStringLiteral("Enable experimental feature?"));
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &receiver);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(box->text().contains(QStringLiteral("a tiny \".brennicdrive\" file")));
        if (button == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            buttonWithText(box, button)->click();
        // The answer may come on a later turn of the event loop, so it is waited for.
        QTRY_COMPARE(answered, std::optional(answer));
    }
};

// Makes the application object and runs the test class. The moc file is included because the class
// with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestWizardWidgets)
#include "testwizardwidgets.moc"
