// The account page as a person sees it, in a light and a dark palette: an account of the test
// server with two folders, the first opened to its server folders with one box changed (so
// the apply bar shows), the quota, the end-to-end encryption bar and the notice about folders
// left out for their size; and the red banner of a failed connection check. Each picture goes to
// TAVREL_SCREENSHOT_DIR for review; the checks look at the geometry (each text has its room, the
// parts lie in their order) and at the palette's colours.
#include "accounts/accountstate.h"
#include "accounts/connectionvalidator.h"
#include "app/programmakers.h"
#include "config/configfile.h"
#include "encryption/clientsideencryption.h"
#include "screenshots.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/messagebar.h"
#include "settingsfixture.h"
#include "testutils.h"
#include "widgetshots.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <cmath>

using namespace ZAV;

namespace {

template<typename T>
T *part(QWidget &page, const char *name)
{
    return page.findChild<T *>(QLatin1String(name));
}

// The action of the encryption bar with that id.
QAction *barAction(QWidget &page, const QString &id)
{
    const auto actions = part<MessageBar>(page, "encryptionMessage")->actions();
    for (QAction *action : actions) {
        if (action->property("id").toString() == id)
            return action;
    }
    return nullptr;
}

// Takes the picture of the next modal dialog once it stands, and closes it with the button.
class ModalShot
{
public:
    explicit ModalShot(QDialogButtonBox::StandardButton button)
        : _button(button)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start(20);
    }

    bool taken = false;
    WidgetShots::Shot shot;
    QPointer<QWidget> dialog;
    // What the test looks at in the dialog, read while it stands.
    std::function<void(QWidget *)> look;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        _timer.stop();
        dialog = modal;
        shot = WidgetShots::takeShot(modal);
        if (look)
            look(modal);
        taken = true;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->button(QMessageBox::StandardButton(int(_button)))->click();
        else
            modal->findChild<QDialogButtonBox *>()->button(_button)->click();
    }

    QDialogButtonBox::StandardButton _button;
    QTimer _timer;
};

} // namespace

class TestAccountSettingsScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        WidgetShots::useProgramLook();
    }

    // The page's dialogs as the program makes them (the fixture forgets them as it goes).
    void init() { installWindowMakers(); }

    void testPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void testPage()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? Screenshots::darkPalette() : Screenshots::lightPalette();
        QApplication::setPalette(palette);

        SettingsFixture s;
        s.offerEncryption();
        QVERIFY(s.account()->capabilities().clientSideEncryptionAvailable());
        s.mkdirs({QStringLiteral("/Documents"), QStringLiteral("/Photos/2024"),
                  QStringLiteral("/Videos"), QStringLiteral("/Music")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Home"));
        QVERIFY(s.addFolder(QStringLiteral("g"), QStringLiteral("Work"), QStringLiteral("/Work")));
        QVERIFY(folder);
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                  {QStringLiteral("Videos/")});
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList,
                                                  {QStringLiteral("Videos/")});

        // The look for keys reloads the tree once it ends: the box is changed after that.
        QSignalSpy looked(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s.accountState());
        page.resize(800, 620);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, TestUtils::roundTripWaitMs()));
        page.slotUpdateQuota(10LL << 30, 3LL << 30);
        QVERIFY(looked.count() > 0 || looked.wait(20000));
        QTest::qWait(100);
        auto *list = part<FolderStatusView>(page, "_folderList");
        const QModelIndex home = page.model()->index(0);
        list->expand(home);
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("Music")).isValid());
        page.model()->setData(page.model()->findIndexOfPath(folder, QStringLiteral("Music")),
                              Qt::Unchecked, Qt::CheckStateRole);
        auto *status = part<QWidget>(page, "selectiveSyncStatus");
        QTRY_COMPARE(status->maximumHeight(), QWIDGETSIZE_MAX);
        QTRY_VERIFY(part<MessageBar>(page, "encryptionMessage")->isVisible());
        QTRY_VERIFY(part<QWidget>(page, "bigFolderUi")->isVisible());
        QTest::qWait(200);

        const QImage shot = page.grab().toImage();
        QVERIFY(
            Screenshots::save(shot, QStringLiteral("accountsettings-") + QTest::currentDataTag()));

        // Top to bottom: status line, encryption bar, quota, the folders, the apply bar and
        // the notice.
        const QList<QWidget *> order{part<QWidget>(page, "accountStatus"),
                                     part<QWidget>(page, "encryptionMessage"),
                                     part<QWidget>(page, "quotaInfoLabel"),
                                     part<QWidget>(page, "tabWidget"),
                                     status,
                                     part<QWidget>(page, "bigFolderUi")};
        for (int i = 1; i < order.size(); ++i) {
            QVERIFY2(order.at(i)->isVisible(), order.at(i)->objectName().toUtf8());
            const int above
                = order.at(i - 1)->mapTo(&page, QPoint(0, order.at(i - 1)->height())).y();
            const int top = order.at(i)->mapTo(&page, QPoint()).y();
            QVERIFY2(top >= above, qPrintable(order.at(i)->objectName()));
        }
        // Texts that do not wrap have their room.
        for (const char *name : {"quotaInfoLabel", "selectiveSyncApply", "selectiveSyncCancel",
                                 "bigFolderSyncAll", "bigFolderSyncNone", "bigFolderApply"}) {
            QWidget *widget = part<QWidget>(page, name);
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name);
            QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), name);
        }
        // The page's background is the palette's.
        const QColor background = shot.pixelColor(2, shot.height() - 2);
        QVERIFY2(Screenshots::colourDistance(background, palette.color(QPalette::Window)) < 40,
                 qPrintable(background.name()));
        QCOMPARE(part<QProgressBar>(page, "quotaProgressBar")->value(), 30);

        // The status line's certificate button shows its lock (a broken one: the test server
        // speaks plain HTTP), not an empty button before the text; black on a light window,
        // white on a dark one.
        auto *ssl = part<QToolButton>(page, "sslButton");
        QVERIFY(ssl->isVisible());
        const int lock = Screenshots::pixelsStandingOut(
            shot, QRect(ssl->mapTo(&page, QPoint()), ssl->size()), palette.color(QPalette::Window));
        QVERIFY2(lock > 20, qPrintable(QString::number(lock)));
        const QImage icon = ssl->icon().pixmap(ssl->iconSize()).toImage();
        int inked = 0;
        int lightness = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor colour = icon.pixelColor(x, y);
                if (colour.alpha() > 200) {
                    ++inked;
                    lightness += colour.toHsl().lightness();
                }
            }
        }
        QVERIFY(inked > 20);
        const int window = palette.color(QPalette::Window).toHsl().lightness();
        QVERIFY2(qAbs(lightness / inked - window) > 120,
                 qPrintable(QStringLiteral("lock %1 on %2").arg(lightness / inked).arg(window)));
        QCOMPARE(ssl->toolTip(),
                 QStringLiteral("This connection is NOT secure as it is not encrypted.\n"));

        // Every server folder's check box has a frame one sees, checked or not: an unchecked
        // one is nothing but its frame.
        const QColor field = list->palette().color(QPalette::Base);
        for (const QString &path :
             {QStringLiteral("Videos"), QStringLiteral("Music"), QStringLiteral("Documents")}) {
            const QModelIndex index = page.model()->findIndexOfPath(folder, path);
            const QRect box = WidgetShots::indicatorArea(list, index)
                                  .translated(list->viewport()->mapTo(&page, QPoint()));
            const int frame = Screenshots::framePercentStandingOut(shot, box, field);
            QVERIFY2(frame >= 30,
                     qPrintable(path + QStringLiteral(": ") + QString::number(frame)
                                + QStringLiteral("% of the frame stand out")));
        }
        QCOMPARE(page.model()
                     ->data(page.model()->findIndexOfPath(folder, QStringLiteral("Music")),
                            Qt::CheckStateRole)
                     .toInt(),
                 int(Qt::Unchecked));
    }

    // The red banner of an account whose check failed, as the page shows it when it opens: its
    // text and the server's link in it are read on the red (4.5:1), in either palette (the
    // palette's link colour, or the pale one a dark palette takes, is not).
    void testErrorBanner_data() { testPage_data(); }

    void testErrorBanner()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? Screenshots::darkPalette() : Screenshots::lightPalette();
        QApplication::setPalette(palette);

        SettingsFixture s;
        s.accountState()->slotConnectionValidatorResult(
            ConnectionValidator::ServerVersionMismatch,
            {QStringLiteral("The configured server for this client is too old"),
             QStringLiteral("Please update to the latest server and restart the client.")});
        QCOMPARE(s.accountState()->state(), AccountState::ConfigurationError);
        AccountSettings page(s.accountState());
        page.resize(800, 620);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, TestUtils::roundTripWaitMs()));
        auto *status = part<QLabel>(page, "connectLabel");
        QVERIFY(status->isVisible());
        QVERIFY(!status->styleSheet().isEmpty());
        QVERIFY(status->text().contains(QLatin1String("<a ")));

        const QColor banner(0xbb, 0x4d, 0x4d);
        const auto luminance = [](const QColor &colour) {
            const auto channel = [](double value) {
                return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
                + 0.0722 * channel(colour.blueF());
        };
        const auto contrast = [&luminance](const QColor &a, const QColor &b) {
            const double la = luminance(a);
            const double lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        QVERIFY(contrast(Qt::white, banner) >= 4.5);
        static const QRegularExpression colours(QStringLiteral("color:(#[0-9a-fA-F]{6})"));
        auto found = colours.globalMatch(status->text());
        QVERIFY(found.hasNext());
        while (found.hasNext()) {
            const QColor link(found.next().captured(1));
            QVERIFY2(contrast(link, banner) >= 4.5,
                     qPrintable(QStringLiteral("the link %1 reaches %2:1 on the banner")
                                    .arg(link.name())
                                    .arg(contrast(link, banner), 0, 'f', 2)));
        }

        QTest::qWait(100);
        const QImage shot = page.grab().toImage();
        QVERIFY(Screenshots::save(
            shot, QStringLiteral("accountsettings-error-banner-") + QTest::currentDataTag()));
        // On the picture: the red is there, and no pixel of a blue link on it.
        const QRect area(status->mapTo(&page, QPoint()), status->size());
        int red = 0;
        int bluish = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += Screenshots::colourDistance(c, banner) < 20 ? 1 : 0;
                bluish += c.blue() > c.red() + 30 ? 1 : 0;
            }
        }
        QVERIFY2(red > area.width() * area.height() / 3, qPrintable(QString::number(red)));
        QVERIFY2(bluish < 5, qPrintable(QStringLiteral("%1 pixels of a blue link").arg(bluish)));
    }

    void testEncryptionDialogs_data() { testPage_data(); }

    // Setting encryption up shows the new mnemonic once; switching it off asks first.
    void testEncryptionDialogs()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? Screenshots::darkPalette() : Screenshots::lightPalette());
        SettingsFixture s;
        s.account()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        s.offerEncryption();
        // The page's own look for keys ends before the user asks for new ones.
        QSignalSpy looked(s.account()->e2e(), &ClientSideEncryption::initializationFinished);
        AccountSettings page(s.accountState());
        page.resize(800, 620);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, TestUtils::roundTripWaitMs()));
        QVERIFY(looked.count() > 0 || looked.wait(20000));
        QTRY_VERIFY(barAction(page, QStringLiteral("enable_encryption")));

        // The twelve words are all in view: the selected text (all of it) ends inside the
        // field, with the field's own ground at both ends.
        QString mnemonic;
        QStringList cut;
        const auto look = [&](QWidget *dialog, const WidgetShots::Shot &shot) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
            mnemonic = edit->text();
            const QColor selection = edit->palette().color(QPalette::Highlight);
            const int y = edit->height() / 2;
            for (const int x : {4, edit->width() - 5}) {
                const QColor seen = shot.at(dialog, edit, QPoint(x, y));
                if (Screenshots::colourDistance(seen, selection) < 60)
                    cut << QStringLiteral("%1 at x %2").arg(seen.name()).arg(x);
            }
            WidgetShots::verifyLayout(dialog);
        };
        {
            ModalShot mnemonicShot(QDialogButtonBox::Ok);
            mnemonicShot.look = [&](QWidget *dialog) { look(dialog, mnemonicShot.shot); };
            barAction(page, QStringLiteral("enable_encryption"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(mnemonicShot.taken, 60000);
            QVERIFY(Screenshots::save(mnemonicShot.shot.image,
                                      QStringLiteral("accountsettings-mnemonic-")
                                          + QTest::currentDataTag()));
        }
        QCOMPARE(mnemonic.split(QLatin1Char(' ')).size(), 12);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        // Words of narrow letters, far wider in the type-writer face than in the default one.
        const QString narrow
            = QStringLiteral("ill lilt fill tilt still little illicit lift limit silk lily jilt");
        {
            ModalShot narrowShot(QDialogButtonBox::Ok);
            narrowShot.look = [&](QWidget *dialog) { look(dialog, narrowShot.shot); };
            page.displayMnemonic(narrow);
            QVERIFY(narrowShot.taken);
        }
        QCOMPARE(mnemonic, narrow);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));

        QTRY_VERIFY(barAction(page, QStringLiteral("disable_encryption")));
        ModalShot question(QDialogButtonBox::Cancel);
        question.look = [](QWidget *dialog) { WidgetShots::verifyLayout(dialog); };
        barAction(page, QStringLiteral("disable_encryption"))->trigger();
        QTRY_VERIFY(question.taken);
        QVERIFY(Screenshots::save(question.shot.image,
                                  QStringLiteral("accountsettings-disable-encryption-")
                                      + QTest::currentDataTag()));
    }
};

QTEST_MAIN(TestAccountSettingsScreenshots)
#include "testaccountsettingsscreenshots.moc"
