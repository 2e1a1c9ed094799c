// The QML image providers: built-in icons tinted to a colour (pre-coloured copies for black and
// white, the base drawing painted for any other colour), and the tray provider's candidates
// from resources, file icons and the test server, fetched only through the account that the
// server's URL belongs to.

#include "loopbackaccount.h"
#include "tray/asyncimageresponse.h"
#include "tray/iconutils.h"
#include "tray/svgimageprovider.h"
#include "tray/trayimageprovider.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;

namespace {

const QString probe = QStringLiteral("tavrel-test-probe.svg");

// Where the three drawings of the probe differ (at 32 x 32): the base covers the left half and,
// half transparent, the bottom-right quarter; the black copy only the top-right quarter; the
// white copy only the bottom-left quarter.
const QPoint topLeft(4, 4), topRight(28, 4), bottomLeft(4, 28), bottomRight(28, 28);

QByteArray png(const QColor &colour, const QSize &size = QSize(20, 10))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage renderedSvg(const QString &path, const QSize &size)
{
    QSvgRenderer renderer(path);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// The pixel at a point given on the 32 x 32 grid of the probe.
QColor at(const QImage &image, QPoint point)
{
    return image.pixelColor(point.x() * image.width() / 32, point.y() * image.height() / 32);
}

bool opaqueIn(const QImage &image, QPoint point, const QColor &colour)
{
    const QColor pixel = at(image, point);
    return pixel.alpha() == 255 && pixel.rgb() == colour.rgb();
}

bool transparentAt(const QImage &image, QPoint point)
{
    return at(image, point).alpha() == 0;
}

// The rows of the request log for that path.
int requestsFor(FakeServer::FakeServerHandler &handler, const QString &path)
{
    return int(handler.requests("GET", path).size());
}

} // namespace

class TestImageProviders : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackAccount> _server;
    QList<AccountPtr> _accounts;

    FakeServer::FakeServerHandler &handler() { return _server->handler(); }

    QString serverUrl(const QString &path) const
    {
        QUrl url = _server->serverUrl();
        url.setPath(_server->handler().basePath() + path);
        return url.toString();
    }

    // One answer of the tray provider: its image, after exactly one finished signal.
    QImage trayImage(const QString &id, const QSize &size = QSize(32, 32))
    {
        TrayImageProvider provider([this] { return _accounts; });
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, size));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        if (!finished.wait(10000) && finished.isEmpty()) {
            qWarning("The response never finished");
            return QImage(1, 1, QImage::Format_Mono);
        }
        QTest::qWait(20);
        if (finished.size() != 1) {
            qWarning("The response finished %d times", int(finished.size()));
            return QImage(1, 1, QImage::Format_Mono);
        }
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        return factory ? factory->image() : QImage();
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<LoopbackAccount>();
        _accounts = {_server->account()};
    }

    void init()
    {
        _accounts = {_server->account()};
        handler().clearRequestLog();
    }

    // Pure black and pure white, whatever their alpha, take the pre-coloured copies; any other
    // colour paints the base drawing.
    void testSvgProviderPicksTheDrawing_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QList<QPoint>>("opaque");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("black") << QStringLiteral("#000000") << QList<QPoint>{topRight}
                               << QColor(Qt::black);
        QTest::newRow("black, half transparent")
            << QStringLiteral("#80000000") << QList<QPoint>{topRight} << QColor(Qt::black);
        QTest::newRow("white") << QStringLiteral("#ffffff") << QList<QPoint>{bottomLeft}
                               << QColor(Qt::white);
        QTest::newRow("white by name")
            << QStringLiteral("white") << QList<QPoint>{bottomLeft} << QColor(Qt::white);
        QTest::newRow("grey") << QStringLiteral("#808080") << QList<QPoint>{topLeft, bottomLeft}
                              << QColor(0x80, 0x80, 0x80);
        QTest::newRow("named red")
            << QStringLiteral("red") << QList<QPoint>{topLeft, bottomLeft} << QColor(Qt::red);
        QTest::newRow("almost black")
            << QStringLiteral("#010000") << QList<QPoint>{topLeft, bottomLeft} << QColor(1, 0, 0);
    }

    void testSvgProviderPicksTheDrawing()
    {
        QFETCH(QString, colour);
        QFETCH(QList<QPoint>, opaque);
        QFETCH(QColor, expected);

        Ui::SvgImageProvider provider;
        QSize size;
        const QImage image
            = provider.requestImage(probe + QLatin1Char('/') + colour, &size, QSize(32, 32));
        QCOMPARE(image.size(), QSize(32, 32));
        for (const QPoint &point : {topLeft, topRight, bottomLeft, bottomRight}) {
            if (opaque.contains(point))
                QVERIFY2(opaqueIn(image, point, expected),
                         qPrintable(at(image, point).name(QColor::HexArgb)));
            else if (point != bottomRight || expected.rgb() == QColor(Qt::black).rgb()
                     || expected.rgb() == QColor(Qt::white).rgb())
                QVERIFY2(transparentAt(image, point),
                         qPrintable(at(image, point).name(QColor::HexArgb)));
        }
    }

    // A tint keeps exactly the base drawing's shape and alpha.
    void testTintKeepsTheShape_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QSize>("size");
        QTest::newRow("grey") << QColor(0x80, 0x80, 0x80) << QSize(32, 32);
        QTest::newRow("translucent blue, larger") << QColor(0, 0, 255, 0x80) << QSize(96, 64);
    }

    void testTintKeepsTheShape()
    {
        QFETCH(QColor, colour);
        QFETCH(QSize, size);

        const QString base = QStringLiteral(":/client/theme/") + probe;
        QSize original;
        const QImage tinted
            = Ui::IconUtils::createSvgImageWithCustomColor(probe, colour, &original, size);
        QCOMPARE(tinted.size(), size);
        QCOMPARE(original, QSize(32, 32));
        const QImage drawing = renderedSvg(base, size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor pixel = tinted.pixelColor(x, y);
                const int expectedAlpha
                    = qRound(drawing.pixelColor(x, y).alpha() * colour.alphaF());
                QVERIFY2(qAbs(pixel.alpha() - expectedAlpha) <= 1,
                         qPrintable(
                             QStringLiteral("alpha %1 at %2,%3").arg(pixel.alpha()).arg(x).arg(y)));
                if (pixel.alpha() > 0) {
                    QCOMPARE(pixel.red(), colour.red());
                    QCOMPARE(pixel.green(), colour.green());
                    QCOMPARE(pixel.blue(), colour.blue());
                }
            }
        }
    }

    // The size a drawing is made at.
    void testSvgProviderSizes_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("no size asked, tinted")
            << QStringLiteral("#808080") << QSize() << QSize(64, 64);
        QTest::newRow("no size asked, pre-coloured")
            << QStringLiteral("#000000") << QSize() << QSize(64, 64);
        QTest::newRow("asked for") << QStringLiteral("#808080") << QSize(20, 10) << QSize(20, 10);
        QTest::newRow("zero width, tinted: the drawing's own size")
            << QStringLiteral("#808080") << QSize(0, 16) << QSize(32, 32);
        QTest::newRow("zero width, pre-coloured: the file's natural size")
            << QStringLiteral("#ffffff") << QSize(0, 16) << QSize(32, 32);
    }

    void testSvgProviderSizes()
    {
        QFETCH(QString, colour);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);

        Ui::SvgImageProvider provider;
        QSize size;
        const QImage image
            = provider.requestImage(probe + QLatin1Char('/') + colour, &size, requested);
        QCOMPARE(image.size(), expected);
    }

    void testSvgProviderRefusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("warnings");

        const QStringList incorrect{QStringLiteral("Image id is incorrect!")};
        QTest::newRow("empty") << QString() << incorrect;
        QTest::newRow("slashes only") << QStringLiteral("//") << incorrect;
        QTest::newRow("no colour") << probe + QStringLiteral("/not-a-colour") << incorrect;
        QTest::newRow("missing icon")
            << QStringLiteral("tavrel-no-such-icon.svg/#123456")
            << QStringList{
                   QStringLiteral("Failed to find base SVG file for \"tavrel-no-such-icon.svg\"")};
        QTest::newRow("unreadable drawing")
            << QStringLiteral("tavrel-test-broken.svg/#123456")
            << QStringList{QStringLiteral("Could no load initial SVG image"),
                           QStringLiteral("Failed to load pixmap for \"tavrel-test-broken.svg\"")};
    }

    void testSvgProviderRefusals()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, warnings);

        Ui::SvgImageProvider provider;
        for (const QString &warning : qAsConst(warnings))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QRegularExpression::escape(warning)));
        QSize size;
        QVERIFY(provider.requestImage(id, &size, QSize(16, 16)).isNull());
    }

    // The project's own icons that models and QML hand out exist as a base drawing and in both
    // monochrome sets.
    void testBuiltInIcons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"add", "delete", "change", "close", "clear", "search", "folder", "wizard-talk",
              "deck", "wizard-groupware", "calendar", "email", "edit", "comment"}) {
            QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".svg");
        }
    }

    void testBuiltInIcons()
    {
        QFETCH(QString, name);
        Ui::SvgImageProvider provider;
        for (const QString &colour :
             {QStringLiteral("#000000"), QStringLiteral("#ffffff"), QStringLiteral("#4b67a8")}) {
            QSize size;
            const QImage image
                = provider.requestImage(name + QLatin1Char('/') + colour, &size, QSize(32, 32));
            QVERIFY2(!image.isNull(), qPrintable(colour));
            int inked = 0;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() > 200) {
                        QCOMPARE(pixel.rgb(), QColor::fromString(colour).rgb());
                        ++inked;
                    }
                }
            }
            // A drawing, not an empty or a full square.
            QVERIFY2(inked > 40 && inked < 32 * 32 - 40, qPrintable(QString::number(inked)));
        }
    }

    void testColourSetName_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("name");
        QTest::newRow("black") << QColor(0, 0, 0) << QStringLiteral("black");
        QTest::newRow("black, transparent") << QColor(0, 0, 0, 0) << QStringLiteral("black");
        QTest::newRow("white, half") << QColor(255, 255, 255, 128) << QStringLiteral("white");
        QTest::newRow("other") << QColor(0x4b, 0x67, 0xa8) << QStringLiteral("#4b67a8");
    }

    void testColourSetName()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, name);
        QCOMPARE(Ui::IconUtils::colourSetName(colour), name);
    }

    // Built-in resources and file icons end the search, drawn at the asked size.
    void testLocalCandidates()
    {
        const QImage folder
            = trayImage(QStringLiteral(":/client/theme/white/folder.svg"), QSize(24, 24));
        QCOMPARE(folder.size(), QSize(24, 24));
        QVERIFY(opaqueIn(folder, QPoint(16, 20), Qt::white));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        const QImage icon = trayImage(QStringLiteral(":/fileicon") + file, QSize(16, 16));
        QCOMPARE(icon.size(), QSize(16, 16));

        // A resource that is not there still ends the search: its (null) result is the answer.
        QVERIFY(trayImage(
                    QStringLiteral(":/client/theme/white/none.svg;:/client/theme/white/folder.svg"))
                    .isNull());
        QVERIFY(trayImage(QString()).isNull());
        QVERIFY(trayImage(QStringLiteral(";;")).isNull());
    }

    // A thumbnail that the server cannot give hands over to the next candidate.
    void testThumbnailWithFallback_data()
    {
        QTest::addColumn<QByteArray>("preview"); // empty: none stored
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QColor>("centre");

        QTest::newRow("no thumbnail: the empty list") << QByteArray() << false << QColor(Qt::white);
        QTest::newRow("empty answer") << QByteArray() << true << QColor(Qt::white);
        QTest::newRow("picture") << png(QColor(200, 30, 40)) << true << QColor(200, 30, 40);
    }

    void testThumbnailWithFallback()
    {
        QFETCH(QByteArray, preview);
        QFETCH(bool, stored);
        QFETCH(QColor, centre);

        handler().previews().removePreview(7);
        if (stored)
            handler().previews().setPreview(7, preview);
        const QString thumbnail = serverUrl(QStringLiteral("/index.php/core/preview"))
            + QStringLiteral("?fileId=7&x=32&y=32");
        const QImage image
            = trayImage(thumbnail + QStringLiteral(";:/client/theme/white/folder.svg"));
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() * 5 / 8).rgb(), centre.rgb());
        QCOMPARE(requestsFor(handler(), QStringLiteral("/index.php/core/preview")), 1);
    }

    // An SVG answer is drawn at the asked size and tinted when the id ends in a colour; the
    // colour piece is taken off every source before the id is split.
    void testSvgAnswers_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QColor>("expected");
        const QColor own
            = QImage::fromData(FakeServer::HovercardService::pngIcon(QStringLiteral("share")))
                  .pixelColor(0, 0);
        QTest::newRow("untinted") << QString() << own;
        QTest::newRow("red") << QStringLiteral("/red") << QColor(Qt::red);
        QTest::newRow("hex") << QStringLiteral("/#00ff00") << QColor(Qt::green);
    }

    void testSvgAnswers()
    {
        QFETCH(QString, suffix);
        QFETCH(QColor, expected);

        const QString icon = serverUrl(QStringLiteral("/core/img/actions/share.svg"));
        const QImage image = trayImage(icon + suffix, QSize(40, 24));
        QCOMPARE(image.size(), QSize(40, 24));
        QCOMPARE(image.pixelColor(20, 12).rgb(), expected.rgb());
        QCOMPARE(image.pixelColor(20, 12).alpha(), 255);
        // The server was asked for the icon itself, not for a path with the colour in it.
        QCOMPARE(requestsFor(handler(), QStringLiteral("/core/img/actions/share.svg")), 1);
    }

    // SVG files that start with an XML declaration are no "<svg" answer: the picture decoder
    // reads them, untinted.
    void testXmlDeclaredSvgGoesToTheDecoder()
    {
        const QString icon
            = serverUrl(QStringLiteral("/index.php/apps/theming/img/core/filetypes/text.svg"));
        const QImage image = trayImage(icon + QStringLiteral("/red"));
        QVERIFY(!image.isNull());
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY(centre.alpha() > 0);
        QVERIFY2(centre.rgb() != QColor(Qt::red).rgb(), qPrintable(centre.name()));
    }

    // Server images are fetched only through an account whose server they lie on: same scheme,
    // host and port, inside its path. Anything else is not fetched at all.
    void testAccountOfAUrl_data()
    {
        QTest::addColumn<QString>("accountUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");

        const QString server = QStringLiteral("https://cloud.example.test");
        QTest::newRow("own server") << server << server + QStringLiteral("/a.png") << true;
        QTest::newRow("default port written out")
            << server << QStringLiteral("https://cloud.example.test:443/a.png") << true;
        QTest::newRow("host in another case")
            << server << QStringLiteral("https://CLOUD.example.test/a.png") << true;
        QTest::newRow("longer host")
            << server << QStringLiteral("https://cloud.example.test.evil.test/a.png") << false;
        QTest::newRow("user info in front of another host")
            << server << QStringLiteral("https://cloud.example.test@evil.test/a.png") << false;
        QTest::newRow("other port")
            << server << QStringLiteral("https://cloud.example.test:8443/a") << false;
        QTest::newRow("other scheme")
            << server << QStringLiteral("http://cloud.example.test/a.png") << false;
        QTest::newRow("inside the path")
            << server + QStringLiteral("/nc") << server + QStringLiteral("/nc/a.png") << true;
        QTest::newRow("the path itself")
            << server + QStringLiteral("/nc/") << server + QStringLiteral("/nc") << true;
        QTest::newRow("path that only starts alike")
            << server + QStringLiteral("/nc") << server + QStringLiteral("/ncx/a.png") << false;
        QTest::newRow("outside the path")
            << server + QStringLiteral("/nc") << server + QStringLiteral("/a.png") << false;
    }

    void testAccountOfAUrl()
    {
        QFETCH(QString, accountUrl);
        QFETCH(QString, url);
        QFETCH(bool, fetched);

        auto account = Account::create();
        account->setUrl(QUrl(accountUrl));
        QCOMPARE(AsyncImageResponse::accountForUrl(QUrl(url), {account}) == account, fetched);
        QVERIFY(!AsyncImageResponse::accountForUrl(QUrl(url), {}));
    }

    // Over the wire: a URL that only starts like the account's server text is never asked for,
    // so the account's credentials do not go to another host.
    void testNoRequestToAnotherHost()
    {
        const QUrl own = _server->serverUrl();
        // Text-wise "http://127.0.0.1:<port>" is a prefix, but the host is "localhost", which
        // reaches the same test server under another name.
        const QString elsewhere
            = QStringLiteral("http://127.0.0.1:%1@localhost:%1/core/img/actions/share.svg")
                  .arg(own.port());
        QVERIFY(trayImage(elsewhere).isNull());
        const QString otherName
            = QStringLiteral("http://localhost:%1/core/img/actions/share.svg").arg(own.port());
        QVERIFY(trayImage(otherName).isNull());
        QVERIFY(handler().requestLog().isEmpty());
    }

    // Of two accounts on the same server, the later one in the list fetches.
    void testLaterAccountWins()
    {
        handler().addUser(QStringLiteral("bert"), QStringLiteral("bert-secret"));
        handler().previews().setPreview(8, png(Qt::blue));
        const AccountPtr bert
            = _server->accountFor(QStringLiteral("bert"), QStringLiteral("bert-secret"));
        _accounts = {_server->account(), bert};
        const QString thumbnail
            = serverUrl(QStringLiteral("/index.php/core/preview")) + QStringLiteral("?fileId=8");
        const QImage image = trayImage(thumbnail);
        QCOMPARE(image.pixelColor(1, 1).rgb(), QColor(Qt::blue).rgb());
        const auto requests = handler().requests("GET", QStringLiteral("/index.php/core/preview"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).header("Authorization"),
                 QByteArray("Basic ") + QByteArray("bert:bert-secret").toBase64());
    }

    // A server URL of no known account, a body that is no picture, or a server that does not
    // answer: no picture, and one finished signal.
    void testServerFailures()
    {
        _accounts.clear();
        QVERIFY(trayImage(serverUrl(QStringLiteral("/core/img/actions/share.svg"))).isNull());
        QVERIFY(handler().requestLog().isEmpty());

        _accounts = {_server->account()};
        const QString broken
            = serverUrl(QStringLiteral("/index.php/core/preview")) + QStringLiteral("?fileId=9");
        handler().previews().setPreview(9, "<html>error page</html>", "text/html");
        QVERIFY(trayImage(broken).isNull());
        handler().previews().setPreview(9, "<svg this is not svg", "image/svg+xml");
        QVERIFY(trayImage(broken + QStringLiteral(";:/client/theme/white/folder.svg")).size()
                == QSize(32, 32));

        _accounts = {LoopbackAccount::unreachableAccount()};
        QUrl unreachable = _accounts.constFirst()->url();
        unreachable.setPath(QStringLiteral("/a.png"));
        QVERIFY(trayImage(unreachable.toString()).isNull());
    }

    // As the QML engine uses the providers: from its image loader thread, for Image items.
    void testInQmlEngine()
    {
        handler().previews().setPreview(10, png(Qt::blue, QSize(20, 10)));
        QQmlEngine engine;
        engine.addImageProvider(QStringLiteral("tray-image-provider"),
                                new TrayImageProvider([this] { return _accounts; }));
        engine.addImageProvider(QStringLiteral("svgimage-custom-color"), new Ui::SvgImageProvider);
        const QString thumbnail
            = serverUrl(QStringLiteral("/index.php/core/preview")) + QStringLiteral("?fileId=10");
        QQmlComponent component(&engine);
        // "\/" is "/" in QML's strings; a double slash would read as a comment to the
        // meta-object compiler.
        component.setData(QStringLiteral(R"(
            import QtQuick
            Item {
                property alias thumbnail: thumbnail
                property alias missing: missing
                property alias tinted: tinted
                Image { id: thumbnail; asynchronous: true; source: "image:\/\/tray-image-provider/%1" }
                Image { id: missing; asynchronous: true
                        source: "image:\/\/tray-image-provider/https:\/\/elsewhere.test/a.png" }
                Image { id: tinted; source: "image:\/\/svgimage-custom-color/folder.svg/#4b67a8" }
            })")
                              .arg(thumbnail)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        const auto item
            = [&root](const char *name) { return root->property(name).value<QQuickItem *>(); };
        QTRY_COMPARE_WITH_TIMEOUT(item("thumbnail")->property("status").toInt(), 1, 10000); // Ready
        QCOMPARE(item("thumbnail")->implicitWidth(), 20.0);
        QCOMPARE(item("thumbnail")->implicitHeight(), 10.0);
        // A response without a picture leaves the item empty.
        QTRY_COMPARE_WITH_TIMEOUT(item("missing")->property("status").toInt(), 1, 10000);
        QCOMPARE(item("missing")->implicitWidth(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(item("tinted")->property("status").toInt(), 1, 10000);
        QCOMPARE(item("tinted")->implicitWidth(), 64.0);
    }

    // An image that goes while its server request still runs: dropped with the engine still
    // there, the request stops and the engine lets the answer go; with the engine gone first, the
    // answer goes by itself. Either way nothing waits for the server, and the provider, which
    // the engine keeps as long as an answer of it lives, goes too.
    void testImageGoneWhileLoading_data()
    {
        QTest::addColumn<bool>("engineFirst");
        QTest::newRow("image dropped, engine kept") << false;
        QTest::newRow("engine deleted first") << true;
    }

    void testImageGoneWhileLoading()
    {
        QFETCH(bool, engineFirst);
        const QString path = QStringLiteral("/core/img/actions/slow.png");
        const int delay = handler().injectDelay("GET", handler().basePath() + path, 20000);

        auto engine = std::make_unique<QQmlEngine>();
        auto *provider = new TrayImageProvider([this] { return _accounts; });
        const QPointer<TrayImageProvider> alive(provider);
        engine->addImageProvider(QStringLiteral("tray-image-provider"), provider);
        QQmlComponent component(engine.get());
        component.setData(QStringLiteral(R"(
            import QtQuick
            Image { asynchronous: true; source: "image:\/\/tray-image-provider/%1" })")
                              .arg(serverUrl(path))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(handler(), handler().basePath() + path), 1, 10000);
        QCOMPARE(root->property("status").toInt(), 2); // Loading

        if (engineFirst) {
            engine.reset();
            root.reset();
        } else {
            engine->removeImageProvider(QStringLiteral("tray-image-provider"));
            root.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
        handler().removeInjection(delay);
    }

    // A response dropped while its request runs goes away quietly.
    void testDroppedResponse()
    {
        const int delay = handler().injectDelay(
            "GET", handler().basePath() + QStringLiteral("/core/img/actions/share.svg"), 300);
        {
            TrayImageProvider provider([this] { return _accounts; });
            std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(
                serverUrl(QStringLiteral("/core/img/actions/share.svg")), QSize(16, 16)));
            QTest::qWait(50);
        }
        QTest::qWait(500);
        handler().removeInjection(delay);
    }
};

QTEST_MAIN(TestImageProviders)
#include "testimageproviders.moc"
