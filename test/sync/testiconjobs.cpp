// Avatars and icons fetched from the test server: the avatar URL by server version, decoding
// and its failures, the circular avatar, and the icon job with its credential rule.

#include "config/configfile.h"
#include "loopbackaccount.h"
#include "ocs/avatarjob.h"
#include "ocs/iconjob.h"

#include "hovercardservice.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Encodes an image in memory. Tests use the result as the body of injected responses, so that
// those carry a picture which does decode.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The format has no alpha channel, so any transparency in a circular avatar made from it must come
// from the conversion.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A URL of the test server; "localhost" reaches it under a name that is not the account's.
QUrl serverUrl(LoopbackAccount &server, const QString &path,
               const QString &host = QStringLiteral("127.0.0.1"))
{
    // Starting from the account's URL keeps the scheme and port. An empty path yields just the
    // base path, which testAvatarRequest() uses as the account URL.
    QUrl url = server.serverUrl();
    url.setHost(host);
    url.setPath(server.handler().basePath() + path);
    return url;
}

} // namespace

// Each test gets its own server and account from init(). Two helpers run a job to its end and
// report what it emitted, and the server's request log shows what was really sent.
class TestIconJobs : public QObject
{
    Q_OBJECT

private:
    // Keeps the configuration of the test away from the user's own; the directory is deleted
    // together with this object.
    QTemporaryDir _configDir;
    std::unique_ptr<LoopbackAccount> _server;

    FakeServerHandler &handler() { return _server->handler(); }

    // Runs an avatar job; the one image it reported, or a marked image when it reported
    // anything but exactly one.
    QImage fetchAvatar(const QString &userId, int size)
    {
        // The job has no owner here and is expected to delete itself; the guarded pointer below
        // shows whether it did.
        auto *job = new AvatarJob(_server->account(), userId, size);
        QSignalSpy images(job, &AvatarJob::avatarPixmap);
        QPointer<AvatarJob> guard(job);
        job->start();
        // If the signal came already during start(), wait() looks for a further one and times out,
        // but the spy is not empty. That case must not count as a failure.
        if (!images.wait() && images.isEmpty())
            return filled(1, 1, Qt::magenta);
        // Leaves a moment for a second report to arrive, which the size check below would then
        // reject.
        QTest::qWait(20);
        // The magenta image is neither null nor of an expected size, so it fails both the tests
        // that want a picture and those that want a null image.
        if (images.size() != 1 || !QTest::qWaitFor([&guard] { return guard.isNull(); }))
            return filled(1, 1, Qt::magenta);
        return images.first().first().value<QImage>();
    }

    // Counts signals instead of setting flags, so that a job reporting twice, or reporting both
    // success and error, is noticed.
    struct IconOutcome
    {
        int finished = 0;
        int errors = 0;
        QByteArray data;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    IconOutcome fetchIcon(const QUrl &url)
    {
        IconOutcome outcome;
        // There is no call to start(): the job has to run from its construction. Both signals are
        // connected before the event loop gets a chance to deliver anything.
        QPointer<IconJob> job = new IconJob(_server->account(), url);
        connect(job, &IconJob::jobFinished, this, [&outcome](const QByteArray &data) {
            ++outcome.finished;
            outcome.data = data;
        });
        connect(job, &IconJob::error, this, [&outcome](QNetworkReply::NetworkError error) {
            ++outcome.errors;
            outcome.error = error;
        });
        // Waits for the job to be deleted and not for one of its signals, so both outcomes end the
        // wait and late signals are still counted. The lambdas write into the local outcome, which
        // is why the function stays until the job is gone.
        if (!QTest::qWaitFor([&] { return job.isNull(); }, 5000))
            qWarning() << "the icon job is still there";
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        // Set before init() creates the first account.
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
    }

    void init()
    {
        // A new server per data row empties the request log and drops injected errors, so the
        // tests can count requests exactly.
        _server = std::make_unique<LoopbackAccount>();
        _server->takeServerState();
        handler().addUser(QStringLiteral("bob"), QStringLiteral("secret"));
    }

    void cleanup() { _server.reset(); }

    // Server versions below 10.0.0 use the avatar page, later ones the WebDAV path; 9.255.255 and
    // 10.0.0 sit on either side of that limit. In the row with x%2y, filling the placeholders one
    // after the other would turn the id into x32y.
    void testAvatarRequest_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("path");

        QTest::newRow("9.1.0") << QString() << QStringLiteral("9.1.0") << QStringLiteral("bob")
                               << 64 << QStringLiteral("/index.php/avatar/bob/64");
        QTest::newRow("9.255.255")
            << QString() << QStringLiteral("9.255.255") << QStringLiteral("bob") << 48
            << QStringLiteral("/index.php/avatar/bob/48");
        QTest::newRow("10.0.0") << QString() << QStringLiteral("10.0.0") << QStringLiteral("bob")
                                << 64 << QStringLiteral("/remote.php/dav/avatars/bob/64.png");
        QTest::newRow("below a base path")
            << QStringLiteral("/cloud") << QStringLiteral("30.0.1") << QStringLiteral("bob") << 128
            << QStringLiteral("/cloud/remote.php/dav/avatars/bob/128.png");
        // Both placeholders are filled at once; the id is not read again.
        QTest::newRow("placeholder in the id")
            << QString() << QStringLiteral("30.0.1") << QStringLiteral("x%2y") << 32
            << QStringLiteral("/remote.php/dav/avatars/x%2y/32.png");
        // The question mark belongs to the id. Sent unencoded it would start a query and cut the
        // path, so the test also requires an empty query.
        QTest::newRow("id with blanks and a question mark")
            << QString() << QStringLiteral("30.0.1") << QStringLiteral("Jo Do?") << 32
            << QStringLiteral("/remote.php/dav/avatars/Jo Do?/32.png");
    }

    void testAvatarRequest()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, version);
        QFETCH(QString, userId);
        QFETCH(int, size);
        QFETCH(QString, path);

        // Must precede setUrl(), because serverUrl() reads the base path from the handler.
        handler().setBasePath(basePath);
        handler().setServerVersion(version);
        _server->account()->setUrl(serverUrl(*_server, QString()));
        // Repeated here since init() called it before this row's version was set.
        _server->takeServerState();
        // The returned image is ignored, because only the request matters here and bob is the one
        // user that init() adds.
        fetchAvatar(userId, size);

        const auto requests = handler().requestLog();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().verb, QByteArray("GET"));
        QCOMPARE(requests.first().path, path);
        QCOMPARE(requests.first().url.query(), QString());
        QVERIFY(requests.first().hasHeader("Authorization"));
    }

    void testAvatarImage_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("avatar page") << QStringLiteral("9.1.0");
        QTest::newRow("WebDAV avatars") << QStringLiteral("30.0.1");
    }

    void testAvatarImage()
    {
        QFETCH(QString, version);
        handler().setServerVersion(version);
        _server->takeServerState();

        const QImage image = fetchAvatar(QStringLiteral("bob"), 64);
        QCOMPARE(image.size(), QSize(64, 64));
        // Setting the top eight bits makes the pixel opaque, so the comparison depends on the
        // colour alone.
        QCOMPARE(image.pixel(10, 10) | 0xff000000u,
                 AvatarService::generatedColour(QStringLiteral("bob")));

        // Whatever format the server sends, as long as it decodes.
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(filled(20, 20, Qt::darkGreen).save(&buffer, "BMP"));
        handler().avatars().setAvatar(QStringLiteral("bob"), bmp, "image/bmp");
        // A 20 by 20 picture comes back in its own size although 64 was asked for, so the job does
        // not scale it.
        QCOMPARE(fetchAvatar(QStringLiteral("bob"), 64).size(), QSize(20, 20));
    }

    void testAvatarFailures_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("fault");
        // 0 avatar removed, 1 unknown user, 2 empty 200, 3 not an image, 4 server error,
        // 5 no answer, 6 a 201 with an image
        QTest::newRow("404") << QStringLiteral("bob") << 0;
        QTest::newRow("unknown user") << QStringLiteral("nobody") << 1;
        QTest::newRow("empty 200") << QStringLiteral("bob") << 2;
        QTest::newRow("not an image") << QStringLiteral("bob") << 3;
        QTest::newRow("server error") << QStringLiteral("bob") << 4;
        QTest::newRow("connection dropped") << QStringLiteral("bob") << 5;
        QTest::newRow("another success status") << QStringLiteral("bob") << 6;
    }

    // Prepares one fault and expects a single null image. Fault 1 has no case because the unknown
    // user id is enough to cause it.
    void testAvatarFailures()
    {
        QFETCH(QString, userId);
        QFETCH(int, fault);

        // The injected faults apply to this exact path, so their rows must use bob and size 64.
        const QString path = QStringLiteral("/remote.php/dav/avatars/bob/64.png");
        switch (fault) {
        case 0:
            handler().avatars().removeAvatar(userId);
            break;
        case 2:
            handler().injectError("GET", path, 200);
            break;
        case 3:
            // The text starts like a GIF but holds no picture, so the failure comes from decoding
            // and not from the status.
            handler().avatars().setAvatar(userId, "GIF89a but not really");
            break;
        case 4:
            // The body is a valid picture, so the status alone can make the job fail. The 201 case
            // works the same way.
            handler().injectError("GET", path, 500, png(filled(64, 64, Qt::red)));
            break;
        case 5:
            handler().injectDrop("GET", path, FakeResponse::Drop::BeforeHeaders);
            break;
        case 6:
            handler().injectError("GET", path, 201, png(filled(64, 64, Qt::red)));
            break;
        }
        const QImage image = fetchAvatar(userId, 64);
        // The job has to report the failure as a null image; saying nothing would give the magenta
        // image and fail here.
        QVERIFY(image.isNull());
        // Shows that the request did go out. The upper limit is open, as a dropped connection may
        // lead to the request being sent again.
        QVERIFY(handler().requestLog().size() >= 1);
    }

    void testAvatarOfNoUserId_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::newRow("empty") << QString();
        // Put into the path, this id would turn /remote.php/dav/avatars/../files/bob into
        // /remote.php/dav/files/bob, which is no avatar at all.
        QTest::newRow("another path") << QStringLiteral("../files/bob");
        QTest::newRow("a slash") << QStringLiteral("bob/64.png?");
        QTest::newRow("dot-dot") << QStringLiteral("..");
        QTest::newRow("backslash") << QStringLiteral("..\\admin");
    }

    void testAvatarOfNoUserId()
    {
        // An id that would send the request elsewhere on the server is not asked for.
        QFETCH(QString, userId);
        // Has to be registered before the job runs. The test also fails if the warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Not a user id")));
        const QImage image = fetchAvatar(userId, 64);
        QVERIFY(image.isNull());
        // The id is refused before anything is sent, yet fetchAvatar() still gets its one null
        // image.
        QCOMPARE(handler().requestLog().size(), 0);
    }

    // The result is a square with the width of the source: 40 by 60 becomes 40 by 40, and 60 by 40
    // becomes 60 by 60.
    void testCircularAvatar_data()
    {
        QTest::addColumn<QImage>("base");
        QTest::addColumn<QSize>("size");

        QTest::newRow("null") << QImage() << QSize();
        QTest::newRow("square") << filled(64, 64, Qt::red) << QSize(64, 64);
        QTest::newRow("taller than wide") << filled(40, 60, Qt::red) << QSize(40, 40);
        QTest::newRow("wider than tall") << filled(60, 40, Qt::red) << QSize(60, 60);
        QTest::newRow("with alpha")
            << filled(32, 32, Qt::red).convertToFormat(QImage::Format_ARGB32_Premultiplied)
            << QSize(32, 32);
    }

    void testCircularAvatar()
    {
        QFETCH(QImage, base);
        QFETCH(QSize, size);

        const QImage avatar = AvatarJob::makeCircularAvatar(base);
        if (base.isNull()) {
            QVERIFY(avatar.isNull());
            return;
        }
        QCOMPARE(avatar.size(), size);
        QCOMPARE(avatar.format(), QImage::Format_ARGB32);
        const int last = size.width() - 1;
        // The corners lie outside the circle, so they must be fully transparent even though the
        // source is opaque there.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QCOMPARE(qAlpha(avatar.pixel(corner)), 0);
        // The middle of the visible picture, not of the square. For 60 by 40 this is (30, 20),
        // while the last check reads (30, 55), below the 40 picture rows but still within the
        // circle.
        const QPoint centre(size.width() / 2, qMin(size.width(), base.height()) / 2);
        // qRgb() includes full alpha, so the pixel must be opaque as well as red.
        QCOMPARE(avatar.pixel(centre), qRgb(255, 0, 0));
        // Where the picture ends inside the circle, the square stays transparent.
        if (base.height() < base.width())
            QCOMPARE(qAlpha(avatar.pixel(size.width() / 2, size.height() - 5)), 0);
    }

    void testIconData_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("SVG icon") << QStringLiteral("/core/img/actions/profile.svg")
                                  << HovercardService::svgIcon(QStringLiteral("profile"));
        QTest::newRow("PNG icon") << QStringLiteral("/core/img/actions/mail.png")
                                  << HovercardService::pngIcon(QStringLiteral("mail"));
        // Handed on unchecked, whatever it is.
        QTest::newRow("HTML page")
            << QStringLiteral("/")
            << QByteArray(
                   "<!DOCTYPE html>\n<html><body><h1>Tavrel test server</h1></body></html>\n");
    }

    // Compares the bytes exactly: the job neither decodes nor converts what it downloads.
    void testIconData()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, data);
        const IconOutcome outcome = fetchIcon(serverUrl(*_server, path));
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.errors, 0);
        QCOMPARE(outcome.data, data);
    }

    void testIconErrors()
    {
        IconOutcome outcome
            = fetchIcon(serverUrl(*_server, QStringLiteral("/core/img/actions/x.gif")));
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(outcome.errors, 1);
        QCOMPARE(outcome.error, QNetworkReply::ContentNotFoundError);

        // Listens only to obtain a port that is free.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl refused = serverUrl(*_server, QStringLiteral("/icon.svg"));
        // The port has to be read before close(), since a closed server reports 0. After closing,
        // nothing accepts connections there and the request is refused.
        refused.setPort(closed.serverPort());
        closed.close();
        outcome = fetchIcon(refused);
        QCOMPARE(outcome.errors, 1);
        QCOMPARE(outcome.error, QNetworkReply::ConnectionRefusedError);

        // A relative URL without scheme and host. It must still end in exactly one error signal;
        // the code of that error is left open.
        outcome = fetchIcon(QUrl(QStringLiteral("no-icon")));
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(outcome.errors, 1);
    }

    // Both host names reach the same server, so only the name decides whether credentials are
    // sent. Once a chain has started at another host, the redirect back to the account's own host
    // goes without them too.
    void testIconCredentials_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("redirectHost"); // empty: no redirect
        QTest::addColumn<QList<bool>>("authorized"); // per request, in order

        QTest::newRow("account's server")
            << QStringLiteral("127.0.0.1") << QString() << QList<bool>{true};
        QTest::newRow("another server")
            << QStringLiteral("localhost") << QString() << QList<bool>{false};
        QTest::newRow("redirect on the account's server")
            << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1")
            << QList<bool>{true, true};
        QTest::newRow("redirect to another server")
            << QStringLiteral("127.0.0.1") << QStringLiteral("localhost")
            << QList<bool>{true, false};
        QTest::newRow("redirect from another server")
            << QStringLiteral("localhost") << QStringLiteral("127.0.0.1")
            << QList<bool>{false, false};
    }

    void testIconCredentials()
    {
        QFETCH(QString, host);
        QFETCH(QString, redirectHost);
        QFETCH(QList<bool>, authorized);

        const QString iconPath = QStringLiteral("/core/img/actions/profile.svg");
        QString requestPath = iconPath;
        if (!redirectHost.isEmpty()) {
            // A path different from the icon's, so the last logged path proves that the redirect
            // was followed.
            requestPath = QStringLiteral("/apps/icon/profile");
            handler().injectRedirect("GET", requestPath, 302,
                                     serverUrl(*_server, iconPath, redirectHost).toEncoded());
        }
        const IconOutcome outcome = fetchIcon(serverUrl(*_server, requestPath, host));
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.data, HovercardService::svgIcon(QStringLiteral("profile")));

        const auto requests = handler().requestLog();
        // One request without a redirect and two with one. Comparing the sizes first also keeps
        // the index in the loop valid for both lists.
        QCOMPARE(requests.size(), authorized.size());
        for (int i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests.at(i).hasHeader("Authorization"), authorized.at(i));
        }
        QCOMPARE(requests.last().path, iconPath);
        // The host as the server received it, which confirms that the last request really used the
        // other name.
        QCOMPARE(requests.last().url.host(), redirectHost.isEmpty() ? host : redirectHost);
    }
};

// Creates the application object for the GUI modules, as this test works with images.
QTEST_MAIN(TestIconJobs)
#include "testiconjobs.moc"
